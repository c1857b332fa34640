#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <optional>

class QTimer;

// The program's settings store: a JSON object in one file, typed on read.
//
// JSON types are kept apart: a string stored under a Boolean key reads as absent, so every
// caller falls back to its default. Reads and writes are safe from any thread; writes are
// coalesced into one atomic save a moment later (a window drag writes on every mouse move) and
// flushed at quit; `changed` is always emitted on the thread the store lives on (the main one).
class UserDefaults : public QObject
{
    Q_OBJECT

public:
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    // The process-wide store at $XDG_CONFIG_HOME/Velmoranth/defaults.json.
    static UserDefaults &standard();
    static QString standardPath();
    // Saves and drops the process-wide store; the next standard() opens the file anew from the
    // current environment. Used by tests that give each case its own folders.
    static void resetStandard();

    QString filePath() const { return m_filePath; }

    bool contains(const QString &key) const;
    // The stored JSON value; undefined when absent.
    QJsonValue value(const QString &key) const;
    // Only a stored JSON Boolean.
    std::optional<bool> boolValue(const QString &key) const;
    // A stored string, or a stored number as its text.
    std::optional<QString> stringValue(const QString &key) const;
    // Only a stored JSON number.
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<qint64> intValue(const QString &key) const;
    // Only an array made entirely of strings.
    std::optional<QStringList> stringList(const QString &key) const;

    // A null or undefined value removes the key.
    void setValue(const QString &key, const QJsonValue &value);
    void remove(const QString &key);
    // Writes several keys at once: no reader, on any thread, sees some of them written and
    // others not. `changed` follows for each key that changed, in the object's key order.
    void setValues(const QJsonObject &values);

    // How long writes are gathered before one save.
    void setSaveDelay(std::chrono::milliseconds delay);
    // Writes pending changes now. False when the file could not be written (the values stay in
    // memory and are written again with the next change or flush).
    bool flush();
    bool hasPendingSave() const;

Q_SIGNALS:
    void changed(const QString &key);

private:
    void load();
    void afterWrite(const QString &key);
    void scheduleSave();

    const QString m_filePath;
    mutable QMutex m_mutex;
    QJsonObject m_values;
    bool m_dirty = false;
    QMutex m_writeMutex;
    QTimer *m_saveTimer = nullptr;
};
