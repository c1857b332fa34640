#pragma once

#include "engines/Target.h"
#include "panel/HistoryEntry.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class CancelToken;
class EngineClients;

// The observable model of one translation: source, result, state, notes, target and engine
// choice. Main thread only. Change signals are emitted once an operation is complete, so an
// observer always sees the fields of that operation consistent with each other.
class PanelModel : public QObject
{
    Q_OBJECT

public:
    enum class State { idle, working, done, failed };
    Q_ENUM(State)

    explicit PanelModel(EngineClients *clients = nullptr, QObject *parent = nullptr);
    ~PanelModel() override;

    // Fields.
    QString source() const { return m_source; }
    QString result() const { return m_result; }
    QString engine() const { return m_engine; }
    QStringList notes() const { return m_notes; }
    State state() const { return m_state; }
    // Nothing on Linux: there is no on-device translation session to configure.
    QVariant appleConfig() const { return m_appleConfig; }
    qint64 appleToken() const { return m_appleToken; }
    Target target() const { return m_target; }
    bool autoTarget() const { return m_autoTarget; }
    std::optional<QString> forcedEngine() const { return m_forcedEngine; }
    bool fromOCR() const { return m_fromOCR; }
    QString activeEngine() const { return m_activeEngine; }
    std::optional<QString> sourceOverride() const { return m_sourceOverride; }
    QString detectedSource() const { return m_detectedSource; }
    qint64 showToken() const { return m_showToken; }
    QString lastStarted() const { return m_lastStarted; }
    qint64 generation() const { return m_generation; }
    std::function<void()> rereadOCR;

    // Direct assignments by the views, menus and triggers.
    void setSource(const QString &source);
    void setResult(const QString &result);
    // Setting done always schedules the history record, even when the state was done already.
    void setState(State state);
    void setAutoTarget(bool autoTarget);
    void setForcedEngine(const std::optional<QString> &id);
    void setSourceOverride(const std::optional<QString> &code);
    void setFromOCR(bool fromOCR);
    void setLastStarted(const QString &text) { m_lastStarted = text; }
    void raiseShowToken();

    // Operations.
    void start(const QString &text);
    void loadPlain(const QString &text, const QString &language);
    // Takes over the other model's content. A run still at work there is not left behind: it is
    // cancelled in the other model (which falls back to idle) and run again here, so exactly one
    // engine call is in flight and its result lands in the model that is shown.
    void adopt(PanelModel &other);
    void message(const QString &text);
    void reading();
    void appleFailed(const QString &description);
    // Appends a note under the result (a re-read that found nothing).
    void addNote(const QString &note);
    void setTarget(const Target &target);
    void setEngine(const std::optional<QString> &id);
    void swapTexts();
    void load(const HistoryEntry &entry);

    QString sourceLanguage() const;
    bool canSwap() const;

    // Offers of the menus.
    static QStringList availableEngines();
    QString label(const QString &base) const;
    QList<Target> languagesForMenu() const;

    // How long a finished translation waits before it is recorded in the history.
    void setHistoryDelay(std::chrono::milliseconds delay) { m_historyTimer.setInterval(delay); }
    std::chrono::milliseconds historyDelay() const { return m_historyTimer.intervalAsDuration(); }

Q_SIGNALS:
    void sourceChanged();
    void resultChanged();
    void engineChanged();
    void notesChanged();
    void stateChanged();
    void appleConfigChanged();
    void appleTokenChanged();
    void targetChanged();
    void autoTargetChanged();
    void forcedEngineChanged();
    void fromOCRChanged();
    void activeEngineChanged();
    void sourceOverrideChanged();
    void detectedSourceChanged();
    void showTokenChanged();

private:
    enum Field : quint32 {
        FSource = 1 << 0,
        FResult = 1 << 1,
        FEngine = 1 << 2,
        FNotes = 1 << 3,
        FState = 1 << 4,
        FAppleConfig = 1 << 5,
        FAppleToken = 1 << 6,
        FTarget = 1 << 7,
        FAutoTarget = 1 << 8,
        FForcedEngine = 1 << 9,
        FFromOCR = 1 << 10,
        FActiveEngine = 1 << 11,
        FSourceOverride = 1 << 12,
        FDetectedSource = 1 << 13,
        FShowToken = 1 << 14,
    };

    // Gathers the change signals of one operation and emits them when it ends.
    class Batch
    {
    public:
        explicit Batch(PanelModel *model);
        ~Batch();

    private:
        PanelModel *m_model;
    };
    friend class Batch;

    struct Run;

    void touch(Field field) { m_changed |= field; }
    void emitChanges();
    void beginNewContent();
    void abandonRun();
    void setEngineName(const QString &name);
    void setNotes(const QStringList &notes);
    void appendNote(const QString &note);
    void setAppleConfig(const QVariant &config);
    void setTargetField(const Target &target);
    void setActiveEngine(const QString &id);
    void setDetectedSource(const QString &code);
    void scheduleHistory();
    void recordHistory();

    static QCoro::Task<void> runChain(QPointer<PanelModel> model, Run run);

    EngineClients *m_clients;
    QString m_source;
    QString m_result;
    QString m_engine;
    QStringList m_notes;
    State m_state = State::idle;
    QVariant m_appleConfig;
    qint64 m_appleToken = 0;
    Target m_target;
    bool m_autoTarget = true;
    std::optional<QString> m_forcedEngine;
    bool m_fromOCR = false;
    QString m_activeEngine;
    std::optional<QString> m_sourceOverride;
    QString m_detectedSource;
    qint64 m_showToken = 0;
    QString m_lastStarted;
    qint64 m_generation = 0;
    // Aborts the running chain's request when it goes; replaced by every new run.
    QPointer<CancelToken> m_task;

    QTimer m_historyTimer;
    struct HistoryCapture
    {
        QString source, result, targetCode, engine;
    } m_historyCapture;

    int m_batchDepth = 0;
    quint32 m_changed = 0;
};
