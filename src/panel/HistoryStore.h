#pragma once

#include "panel/HistoryEntry.h"
#include "panel/HistoryWriter.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

// The history of translations and readings, newest first, kept in "cronologia.json" in the
// support folder. Main thread only; every change rewrites the whole file atomically, on a
// writing thread (HistoryWriter) so that recording never waits on the disk. What is still
// unwritten is written at quit and when the store goes.
class HistoryStore : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    explicit HistoryStore(const QString &filePath, QObject *parent = nullptr);
    ~HistoryStore() override;

    // The process's store, created on first use in the support folder.
    static HistoryStore &shared();
    // Drops the process's store so the next shared() reads the file of the current folders
    // (tests give each case its own).
    static void resetShared();

    // The user default "historyEnabled": true unless stored as the Boolean false.
    static bool enabled();

    const QList<HistoryEntry> &entries() const { return m_entries; }
    QString filePath() const { return m_filePath; }

    void addTranslation(const QString &source, const QString &result, const QString &sourceLang,
                        const QString &targetLang, const QString &engine);
    void addReading(const QString &text, const QString &language);
    void remove(const QUuid &id);
    void clear();

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Tests replace the final write to see what is written, and when.
    void setWriteFunction(HistoryWriter::WriteFunction write);

    // Returns once every change made so far is on disk (or its write has failed).
    void flush();

    // The entries the history list shows: kind filter 0 all, 1 translations, other readings;
    // a non-empty query must be in the source or the result, ignoring case.
    static QList<HistoryEntry> matching(const QList<HistoryEntry> &entries, int filter,
                                        const QString &query);

Q_SIGNALS:
    void entriesChanged();

private:
    void load();
    void trimAndSave();
    void save();

    QString m_filePath;
    QList<HistoryEntry> m_entries;
    Clock m_clock;
    // The file held entries that could not be decoded: keep it aside before overwriting it.
    bool m_setAsideBeforeWrite = false;
    std::unique_ptr<HistoryWriter> m_writer;
};
