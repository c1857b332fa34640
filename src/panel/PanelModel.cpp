/*
 * Holds the state of one translation and runs the chain of engines that fills it. start() raises
 * m_generation, resets the fields and launches runChain(), which tries engines in order until one
 * gives a text and ends in done or failed. Work left from earlier content finds its generation
 * outdated and stops. Setters mark the changed fields, and a Batch sends their signals together
 * when the outermost one closes. Reaching done through setState() also starts the timer that
 * records the translation in the shared history.
 */
#include "panel/PanelModel.h"

#include "Reader/Voices.h"
#include "engines/CancelToken.h"
#include "engines/EngineCatalog.h"
#include "engines/Engines.h"
#include "engines/Settings.h"
#include "panel/EngineClients.h"
#include "panel/HistoryStore.h"
#include "platform/LanguageRecognizer.h"
#include "platform/UserDefaults.h"

namespace {
// How long a finished translation must stand before it is recorded; each new one starts the wait
// again.
constexpr auto kHistoryDelay = std::chrono::milliseconds(1200);

const QString kForcedFailed = QStringLiteral("Il motore scelto non è riuscito a tradurre.");
// Linux has no translator built into the system: only a network engine can translate.
const QString kNothingWorked = QStringLiteral(
    "Nessun motore è riuscito a tradurre. Linux non ha un traduttore integrato nel sistema: apri "
    "Impostazioni → Traduzione e accendi un motore di rete (per esempio «Google Daruviriru "
    "(gratuito)» o «MyMemory», che non chiedono nessuna chiave).");

// The first row of the table whose code has this base code.
std::optional<Target> rowForBase(const QString &base)
{
    for (const Target &t : Target::all())
        if (Voices::base(t.code) == base)
            return t;
    return std::nullopt;
}
} // namespace

// What one run works on, fixed when it starts: a later change of the engine order, target or
// forced engine affects the next run and not this one.
struct PanelModel::Run
{
    // The model's m_generation at the start; once the two differ, the run is stale.
    qint64 generation = 0;
    QStringList order;
    // The trimmed text, while the model's source keeps its outer spaces.
    QString text;
    Target target;
    // Empty when the language is neither overridden nor detected.
    QString sourceBase;
    std::optional<QString> sourceName;
    std::optional<QString> forced;
};

// Batches nest. start() opens one (depth 1) and the setSource() inside it another (depth 2);
// closing the inner one returns to 1 and sends nothing, and only the fall to 0 emits.
PanelModel::Batch::Batch(PanelModel *model)
    : m_model(model)
{
    ++m_model->m_batchDepth;
}

PanelModel::Batch::~Batch()
{
    if (--m_model->m_batchDepth == 0)
        m_model->emitChanges();
}

// Without clients of its own the model uses the shared network ones.
PanelModel::PanelModel(EngineClients *clients, QObject *parent)
    : QObject(parent)
    , m_clients(clients ? clients : &EngineClients::network())
    , m_target(Target::italian())
{
    m_historyTimer.setSingleShot(true);
    m_historyTimer.setInterval(kHistoryDelay);
    connect(&m_historyTimer, &QTimer::timeout, this, &PanelModel::recordHistory);
}

PanelModel::~PanelModel()
{
    // The generation goes first: the cancelled call ends inside cancel(), and its chain must
    // find itself stale there, not carry on through a dying model.
    ++m_generation;
    if (m_task)
        m_task->cancel();
}

// Sends one signal per changed field, however often the field was set. The marks are taken out
// before any signal goes out, so a slot that changes the model again sets new marks: its own Batch
// sends those, or the loop does, and none of the old ones is sent twice.
void PanelModel::emitChanges()
{
    while (m_changed) {
        const quint32 changed = std::exchange(m_changed, 0);
        // The table's order is the order of the signals. By then all fields hold their new values,
        // so a slot on sourceChanged already reads the new state.
        const std::pair<Field, void (PanelModel::*)()> signalOf[] = {
            {FSource, &PanelModel::sourceChanged},
            {FResult, &PanelModel::resultChanged},
            {FEngine, &PanelModel::engineChanged},
            {FNotes, &PanelModel::notesChanged},
            {FState, &PanelModel::stateChanged},
            {FAppleConfig, &PanelModel::appleConfigChanged},
            {FAppleToken, &PanelModel::appleTokenChanged},
            {FTarget, &PanelModel::targetChanged},
            {FAutoTarget, &PanelModel::autoTargetChanged},
            {FForcedEngine, &PanelModel::forcedEngineChanged},
            {FFromOCR, &PanelModel::fromOCRChanged},
            {FActiveEngine, &PanelModel::activeEngineChanged},
            {FSourceOverride, &PanelModel::sourceOverrideChanged},
            {FDetectedSource, &PanelModel::detectedSourceChanged},
            {FShowToken, &PanelModel::showTokenChanged},
        };
        for (const auto &[field, signal] : signalOf)
            if (changed & field)
                (this->*signal)();
    }
}

// --- setters

void PanelModel::setSource(const QString &source)
{
    Batch batch(this);
    if (m_source != source) {
        m_source = source;
        touch(FSource);
    }
}

void PanelModel::setResult(const QString &result)
{
    Batch batch(this);
    if (m_result != result) {
        m_result = result;
        touch(FResult);
    }
}

// Unlike the other setters it signals even when the state is the same, and each done restarts the
// history timer. Source, result, target and engine must be set before it, because done captures
// them at once.
void PanelModel::setState(State state)
{
    Batch batch(this);
    m_state = state;
    touch(FState);
    if (state == State::done)
        scheduleHistory();
}

void PanelModel::setAutoTarget(bool autoTarget)
{
    Batch batch(this);
    if (m_autoTarget != autoTarget) {
        m_autoTarget = autoTarget;
        touch(FAutoTarget);
    }
}

void PanelModel::setForcedEngine(const std::optional<QString> &id)
{
    Batch batch(this);
    if (m_forcedEngine != id) {
        m_forcedEngine = id;
        touch(FForcedEngine);
    }
}

void PanelModel::setSourceOverride(const std::optional<QString> &code)
{
    Batch batch(this);
    if (m_sourceOverride != code) {
        m_sourceOverride = code;
        touch(FSourceOverride);
    }
}

void PanelModel::setFromOCR(bool fromOCR)
{
    Batch batch(this);
    if (m_fromOCR != fromOCR) {
        m_fromOCR = fromOCR;
        touch(FFromOCR);
    }
}

void PanelModel::raiseShowToken()
{
    Batch batch(this);
    // A counter and not a flag, so that two requests in a row both count as a change.
    ++m_showToken;
    touch(FShowToken);
}

// Opens no Batch, like the other plain setters below: the caller must hold one for the signal to
// go out.
void PanelModel::setEngineName(const QString &name)
{
    if (m_engine != name) {
        m_engine = name;
        touch(FEngine);
    }
}

void PanelModel::setNotes(const QStringList &notes)
{
    if (m_notes != notes) {
        m_notes = notes;
        touch(FNotes);
    }
}

void PanelModel::addNote(const QString &note)
{
    Batch batch(this);
    appendNote(note);
}

void PanelModel::appendNote(const QString &note)
{
    m_notes.append(note);
    touch(FNotes);
}

void PanelModel::setAppleConfig(const QVariant &config)
{
    if (m_appleConfig != config) {
        m_appleConfig = config;
        touch(FAppleConfig);
    }
}

void PanelModel::setTargetField(const Target &target)
{
    if (!(m_target == target)) {
        m_target = target;
        touch(FTarget);
    }
}

void PanelModel::setActiveEngine(const QString &id)
{
    if (m_activeEngine != id) {
        m_activeEngine = id;
        touch(FActiveEngine);
    }
}

void PanelModel::setDetectedSource(const QString &code)
{
    if (m_detectedSource != code) {
        m_detectedSource = code;
        touch(FDetectedSource);
    }
}

// --- operations

void PanelModel::beginNewContent()
{
    // The generation is raised before the request is aborted: the aborted call ends inside
    // cancel(), and its chain must already be stale there.
    ++m_generation;
    if (m_task) {
        m_task->cancel();
        m_task->deleteLater();
    }
}

void PanelModel::loadPlain(const QString &text, const QString &language)
{
    Batch batch(this);
    beginNewContent();
    setSource(text);
    setResult(QString());
    setEngineName(QString());
    setNotes({});
    setAppleConfig({});
    setSourceOverride(std::nullopt);
    // The caller knows the language, so sourceLanguage() can answer from this without guessing
    // from the text.
    setDetectedSource(Voices::base(language));
    m_lastStarted = text;
    setState(State::idle);
}

// Shows a notice in place of a translation. The state is failed and not done, so the notice cannot
// be swapped and does not reach the history.
void PanelModel::message(const QString &text)
{
    Batch batch(this);
    beginNewContent();
    setSource(QString());
    setResult(text);
    setEngineName(QString());
    setNotes({});
    setAppleConfig({});
    setState(State::failed);
}

// Working with an empty source marks a screen reading under way; adopt() relies on this to tell it
// from a running chain.
void PanelModel::reading()
{
    Batch batch(this);
    beginNewContent();
    setSource(QString());
    setResult(QString());
    setEngineName(QString());
    setNotes({});
    setAppleConfig({});
    setState(State::working);
}

// Stops the chain but keeps the source, which adopt() copies afterwards.
void PanelModel::abandonRun()
{
    Batch batch(this);
    beginNewContent();
    setResult(QString());
    setState(State::idle);
}

// Copies the content of another model. A chain cannot change models, so a running one is abandoned
// there and started afresh here.
void PanelModel::adopt(PanelModel &other)
{
    // Working with a source means the chain is at work (a screen reading has no source yet).
    const bool running = other.m_state == State::working && !other.m_source.trimmed().isEmpty();
    // Decided before this call, which sets the other model's state to idle.
    if (running)
        other.abandonRun();

    Batch batch(this);
    beginNewContent();
    setSource(other.m_source);
    setResult(other.m_result);
    setEngineName(other.m_engine);
    setNotes(other.m_notes);
    setTargetField(other.m_target);
    setAutoTarget(other.m_autoTarget);
    setState(running ? State::working : other.m_state);
    setAppleConfig({});
    setForcedEngine(other.m_forcedEngine);
    setActiveEngine(other.m_activeEngine);
    setSourceOverride(other.m_sourceOverride);
    setDetectedSource(other.m_detectedSource);
    m_lastStarted = other.m_source;
    if (running)
        start(m_source);
}

void PanelModel::appleFailed(const QString &description)
{
    Batch batch(this);
    appendNote(QStringLiteral("Apple: ") + description);
    setResult(QStringLiteral("Nessun motore è riuscito a tradurre."));
    setState(State::failed);
}

// Choosing a target by hand turns the automatic choice off first, or start() would replace it at
// once.
void PanelModel::setTarget(const Target &target)
{
    Batch batch(this);
    setTargetField(target);
    setAutoTarget(false);
    start(m_source);
}

void PanelModel::setEngine(const std::optional<QString> &id)
{
    Batch batch(this);
    setForcedEngine(id);
    // If the chosen engine cannot produce a target picked by hand, the choice goes back to
    // automatic and start() picks Italian or English.
    if (id && !m_autoTarget && !Target::supported(*id).contains(m_target))
        setAutoTarget(true);
    start(m_source);
}

bool PanelModel::canSwap() const
{
    return m_state == State::done && !m_result.isEmpty() && !m_source.isEmpty();
}

// Exchanges the texts without calling an engine. An Italian text translated into English becomes
// an English source with Italian as target. As the state is set to done again, the swapped pair is
// due for the history too.
void PanelModel::swapTexts()
{
    if (!canSwap())
        return;
    // Copied first because the setters below overwrite them, and sourceLanguage() depends on the
    // old source and override.
    const QString oldSource = m_source;
    const QString oldResult = m_result;
    const QString oldLanguage = sourceLanguage();
    const Target oldTarget = m_target;

    Batch batch(this);
    beginNewContent();
    setSource(oldResult);
    setResult(oldSource);
    setNotes({});
    setAppleConfig({});
    setSourceOverride(std::nullopt);
    setDetectedSource(Voices::base(oldTarget.code));
    // If the table has no row for the old language, the target stays as it was.
    if (const auto row = rowForBase(oldLanguage))
        setTargetField(*row);
    setAutoTarget(false);
    m_lastStarted = oldResult;
    setState(State::done);
}

void PanelModel::load(const HistoryEntry &entry)
{
    Batch batch(this);
    beginNewContent();
    setSource(entry.source);
    setResult(entry.result.value_or(QString()));
    setEngineName(entry.engine.value_or(QString()));
    setNotes({});
    setAppleConfig({});
    setSourceOverride(std::nullopt);
    setDetectedSource(entry.sourceLang.value_or(QString()));
    if (entry.targetLang)
        if (const auto row = rowForBase(Voices::base(*entry.targetLang)))
            setTargetField(*row);
    // The entry does not say whether its target was automatic, so this is inferred. Italian to
    // English matches the automatic choice and turns it on; Italian to German does not and keeps
    // the German target fixed.
    const Target automatic = Voices::base(entry.sourceLang.value_or(QString())) == u"it"
                                 ? Target::english()
                                 : Target::italian();
    setAutoTarget(m_target == automatic);
    m_lastStarted = entry.source;
    // The entry is in the history already: showing it again records nothing.
    m_state = entry.result ? State::done : State::idle;
    touch(FState);
}

// The override wins, then the detected code, then a guess from the first 2000 characters, which
// bounds the work on long texts. Italian is the last resort.
QString PanelModel::sourceLanguage() const
{
    if (m_sourceOverride)
        return *m_sourceOverride;
    if (!m_detectedSource.isEmpty())
        return m_detectedSource;
    const auto detected = LanguageRecognizer::dominantLanguage(m_source.left(2000));
    return detected ? Voices::base(*detected) : QStringLiteral("it");
}

// --- the run

void PanelModel::start(const QString &text)
{
    Batch batch(this);
    beginNewContent();
    setSource(text);
    m_lastStarted = text;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        setResult(QString());
        setEngineName(QString());
        setNotes({});
        setAppleConfig({});
        setState(State::idle);
        return;
    }

    const Target::Choice choice = Target::choose(trimmed);
    setDetectedSource(choice.source ? Voices::base(*choice.source) : QString());
    const QString sourceBase = m_sourceOverride ? *m_sourceOverride : m_detectedSource;
    // Only an override gives the engines a language name; a merely detected language leaves it
    // unset.
    std::optional<QString> sourceName;
    if (m_sourceOverride)
        if (const auto row = rowForBase(*m_sourceOverride))
            sourceName = row->name;
    // Italian goes to English and everything else to Italian, an undetected language included.
    if (m_autoTarget)
        setTargetField(sourceBase == u"it" ? Target::english() : Target::italian());
    setResult(QString());
    setEngineName(QString());
    setNotes({});
    setAppleConfig({});
    setState(State::working);

    Run run;
    // Read after beginNewContent() has raised it, so this run is the current one.
    run.generation = m_generation;
    // A forced engine is the whole list: if it fails, no other is tried.
    if (m_forcedEngine) {
        run.order = {*m_forcedEngine};
    } else {
        run.order = Settings::engineOrder();
        run.order.append(QStringLiteral("apple"));
    }
    run.text = trimmed;
    run.target = m_target;
    run.sourceBase = sourceBase;
    run.sourceName = sourceName;
    run.forced = m_forcedEngine;
    m_task = new CancelToken(this);
    // The task runs at once, up to its first real wait, while this Batch is still open. If no
    // engine can be tried, the run has already failed on return and listeners see only the final
    // state.
    runChain(QPointer<PanelModel>(this), std::move(run));
}

// The model may be deleted during a wait, hence the guarded pointer; stale() tests it before the
// generation.
QCoro::Task<void> PanelModel::runChain(QPointer<PanelModel> model, Run run)
{
    const auto stale = [&] { return !model || model->m_generation != run.generation; };
    const auto forced = [&](const QString &id) { return run.forced && *run.forced == id; };

    for (const QString &id : std::as_const(run.order)) {
        // Closing a Batch emits signals, and a slot may have started other content, so each turn
        // checks again.
        if (stale())
            co_return;

        // Forcing an engine overrides its switch, but any engine other than these three must still
        // be in the catalogue. A skipped engine leaves no note.
        bool tried = false;
        if (id == u"ollama" || id == u"deepl")
            tried = Settings::flag(id + QStringLiteral("Enabled"), true) || forced(id);
        else if (id == u"apple")
            tried = Settings::appleEnabled() || forced(id);
        else
            tried = EngineCatalog::byID().contains(id) && (Engines::usable(id) || forced(id));
        if (!tried)
            continue;

        if (id == u"apple") {
            // No on-device translation exists here: the step ends like an exhausted list
            // instead of leaving the run at work for ever.
            Batch batch(model);
            model->setEngineName(QStringLiteral("Apple"));
            model->setActiveEngine(QStringLiteral("apple"));
            ++model->m_appleToken;
            model->touch(FAppleToken);
            break;
        }

        const EngineInfo info = EngineCatalog::byID().value(id);
        {
            // A scope of its own, so the new name is out before the call is awaited and the
            // partial text of a failed engine is gone.
            Batch batch(model);
            model->setEngineName(info.name);
            model->setResult(QString());
        }
        // Every argument is a named value: GCC 12 mishandles temporaries that live across
        // a co_await.
        CancelToken *cancel = model->m_task;
        QCoro::Task<EngineOutcome> call;
        if (id == u"ollama") {
            const QString modelName = UserDefaults::standard()
                                          .stringValue(QStringLiteral("ollamaModel"))
                                          .value_or(QStringLiteral("gemma3:4b"));
            // The callback holds copies and no references, so it stays valid even if a piece
            // arrives after this coroutine has ended.
            const qint64 generation = run.generation;
            // Partial output shows while the run is at work; it can never replace the end
            // result, which is written after the last piece.
            std::function<void(const QString &)> onChunk = [model,
                                                            generation](const QString &partial) {
                if (model && model->m_generation == generation && model->m_state == State::working)
                    model->setResult(partial);
            };
            call = model->m_clients->ollama(run.text, run.target, modelName, run.sourceName,
                                            onChunk, cancel);
        } else if (id == u"deepl") {
            const QString key = Engines::key(info);
            // DeepL is told the source only when it was overridden; the detected language is not
            // passed on.
            const std::optional<QString> source = model->m_sourceOverride;
            call = model->m_clients->deepl(run.text, run.target, key, source, cancel);
        } else {
            const std::optional<QString> base =
                run.sourceBase.isEmpty() ? std::nullopt : std::optional<QString>(run.sourceBase);
            call =
                model->m_clients->generic(info, run.text, run.target, base, run.sourceName, cancel);
        }
        // Other content may have replaced this run during the wait, so nothing of the model is
        // touched before the check.
        const EngineOutcome outcome = co_await std::move(call);
        if (stale())
            co_return;

        Batch batch(model);
        if (outcome.text) {
            model->setActiveEngine(id);
            model->setResult(id == u"ollama" ? outcome.text->trimmed() : *outcome.text);
            model->setState(State::done);
            co_return;
        }
        // An engine's own message is shown as it is; other failures get a fixed line. The notes
        // add up while the chain moves on.
        if (outcome.engineError)
            model->appendNote(outcome.message);
        else if (id == u"ollama")
            model->appendNote(QStringLiteral("Ollama non risponde"));
        else if (id == u"deepl")
            model->appendNote(QStringLiteral("DeepL non raggiungibile"));
        else
            model->appendNote(info.name + QStringLiteral(" non raggiungibile"));
    }

    if (stale())
        co_return;
    Batch batch(model);
    model->setResult(run.forced ? kForcedFailed : kNothingWorked);
    model->setState(State::failed);
}

// --- history

void PanelModel::scheduleHistory()
{
    m_historyTimer.stop();
    // Captured now and not when the timer fires. With results at 0 and 500 ms only the second is
    // recorded, at about 1700 ms.
    m_historyCapture = {m_source, m_result, m_target.code, m_engine};
    m_historyTimer.start();
}

void PanelModel::recordHistory()
{
    // Skips the record if the panel has moved on to another text or state during the delay.
    if (m_state != State::done || m_source != m_historyCapture.source)
        return;
    HistoryStore::shared().addTranslation(m_historyCapture.source, m_historyCapture.result,
                                          sourceLanguage(), m_historyCapture.targetCode,
                                          m_historyCapture.engine);
}

// --- offers

QStringList PanelModel::availableEngines()
{
    QStringList out;
    for (const QString &id : Settings::engineOrder()) {
        bool keep = false;
        if (id == u"ollama")
            keep = Settings::flag(QStringLiteral("ollamaEnabled"), true);
        else if (id == u"deepl")
            keep = Settings::flag(QStringLiteral("deeplEnabled"), true) &&
                   !Engines::key(EngineCatalog::byID().value(id)).isEmpty();
        else
            keep = Engines::usable(id);
        if (keep)
            out.append(id);
    }
    if (Settings::appleEnabled())
        out.append(QStringLiteral("apple"));
    return out;
}

// Tries the target table, then the general language names, and finally shows the code in capitals,
// so "xx" becomes "XX".
QString PanelModel::label(const QString &base) const
{
    for (const Target &t : Target::all())
        if (Voices::base(t.code) == base)
            return t.label;
    const auto &names = Voices::languageNames();
    if (const auto it = names.constFind(base); it != names.constEnd())
        return *it;
    return base.toUpper();
}

QList<Target> PanelModel::languagesForMenu() const
{
    if (m_forcedEngine)
        return Target::supported(*m_forcedEngine);
    // Without a forced engine the menu follows the one last active, or Ollama before any has been.
    return Target::supported(m_activeEngine.isEmpty() ? QStringLiteral("ollama") : m_activeEngine);
}
