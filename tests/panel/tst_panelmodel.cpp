/*
 * Drives PanelModel through whole translations, with fake engine clients in place of the network,
 * and checks the texts, notes, state, languages and history that result. A test scripts the fake
 * with a reply per engine id, may hold an engine back, starts the model, and then reads both the
 * model and the list of recorded calls. Calls that are not held are answered inside start(), so
 * most results can be checked at once; held ones wait for release() or for a cancellation. History
 * records come later, through the event loop, and end in the shared HistoryStore, so those checks
 * must wait. Settings, keys and history are shared by the whole process, which is why each test
 * gets its own environment.
 */
#include "FakeEngineClients.h"
#include "TestEnvironment.h"
#include "engines/Keychain.h"
#include "panel/HistoryStore.h"
#include "panel/PanelModel.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using State = PanelModel::State;

namespace {
// The tables below expect these three sentences to be detected as it, fr and en. With the
// automatic target, Italian goes into English and the other two go into Italian.
const QString kItalian = QStringLiteral("Domani mattina andiamo al mercato a comprare la frutta.");
const QString kFrench =
    QStringLiteral("Nous avons passé une excellente soirée avec nos amis au restaurant.");
const QString kEnglish = QStringLiteral("The weather is lovely today and we are going out.");

// Finds a target by its exact code. An unknown code gives a default-built Target, so a typing
// error here shows up as a wrong target instead of a crash.
Target row(const QString &code)
{
    for (const Target &t : Target::all())
        if (t.code == code)
            return t;
    return {};
}

// A history entry as if DeepL had made it, passed straight to load() without going through the
// store.
HistoryEntry translationEntry(const QString &source, const QString &result,
                              const QString &sourceLang, const QString &targetLang)
{
    return {QUuid::createUuid(),
            QDateTime::currentDateTimeUtc(),
            HistoryEntry::Kind::translation,
            source,
            result,
            sourceLang,
            targetLang,
            u"DeepL"_qs};
}
} // namespace

class TestPanelModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // The model keeps using this object through a plain pointer, so the clients must outlive it;
    // cleanup() resets the model first.
    std::unique_ptr<FakeEngineClients> m_clients;
    std::unique_ptr<PanelModel> m_model;

    // The JSON type matters: the model tells a Boolean false from a string such as "no", as
    // availableEngines() shows.
    static void store(const QString &key, const QJsonValue &value)
    {
        UserDefaults::standard().setValue(key, value);
    }

    // A finished translation, as a successful run leaves it.
    void finish(const QString &source, const QString &result)
    {
        // Relies on ollama being the first engine in the default order and on the fake answering
        // at once. On return the state is done, but the history record is still pending until the
        // event loop runs.
        m_clients->replies[u"ollama"_qs] = EngineOutcome::success(result);
        m_model->start(source);
        QCOMPARE(m_model->state(), State::done);
    }

    // Reads the shared store, newest first. It shows what has been recorded so far, so call it
    // after the event loop has had its turn.
    QStringList historySources() const
    {
        QStringList out;
        for (const HistoryEntry &e : HistoryStore::shared().entries())
            out.append(e.source);
        return out;
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_clients = std::make_unique<FakeEngineClients>();
        m_model = std::make_unique<PanelModel>(m_clients.get());
        // With no delay the record is written at the next pass of the event loop, instead of after
        // the default 1200 ms. It is still not written inside start().
        m_model->setHistoryDelay(0ms);
    }

    void cleanup()
    {
        // The model goes first, while the clients it may have to cancel still exist. The
        // environment goes last, as the other two work on its settings.
        m_model.reset();
        m_clients.reset();
        m_env.reset();
    }

    void initialValues()
    {
        // A model of its own, because init() has already changed the history delay of m_model.
        PanelModel model(m_clients.get());
        QCOMPARE(model.state(), State::idle);
        QCOMPARE(model.target(), Target::italian());
        QVERIFY(model.autoTarget());
        QVERIFY(!model.forcedEngine());
        QCOMPARE(model.historyDelay(), 1200ms);
    }

    // --- start and the chain

    void blankTextStopsEverything()
    {
        // An engine listed in "held" receives its call but does not answer, so the run stays at
        // work until release().
        m_clients->held << u"ollama"_qs;
        m_model->start(kFrench);
        QCOMPARE(m_model->state(), State::working);
        // Blank text replaces the running translation instead of being ignored. It is kept as the
        // source exactly as given, untrimmed, and no engine is called for it.
        m_model->start(u" \n\t "_qs);
        QCOMPARE(m_model->state(), State::idle);
        QCOMPARE(m_model->source(), u" \n\t "_qs);
        QCOMPARE(m_model->result(), QString());
        QVERIFY(m_model->notes().isEmpty());
        QCOMPARE(m_clients->calls.size(), 1);
        m_clients->replies[u"ollama"_qs] = EngineOutcome::success(u"late"_qs);
        m_clients->release();
        // Waiting for the answer to be counted keeps the next checks from passing merely because
        // nothing has arrived yet.
        QTRY_COMPARE(m_clients->answered, 1);
        QCOMPARE(m_model->state(), State::idle); // the superseded run wrote nothing
        QCOMPARE(m_model->result(), QString());
    }

    void automaticTarget_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("override"); // null: none
        QTest::addColumn<bool>("autoTarget");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("detected");

        QTest::newRow("italian into english")
            << kItalian << QString() << true << u"en"_qs << u"it"_qs;
        QTest::newRow("french into italian")
            << kFrench << QString() << true << u"it"_qs << u"fr"_qs;
        QTest::newRow("nothing detected into italian")
            << u"12345"_qs << QString() << true << u"it"_qs << QString();
        // An override takes part in choosing the target but leaves detection alone: French text
        // treated as Italian goes to English, while detectedSource() still says fr.
        QTest::newRow("override it sends french to english")
            << kFrench << u"it"_qs << true << u"en"_qs << u"fr"_qs;
        // The reverse case: treated as English, the text goes to Italian, although it is Italian
        // already.
        QTest::newRow("override en keeps italian in italian")
            << kItalian << u"en"_qs << true << u"it"_qs << u"it"_qs;
        QTest::newRow("fixed target stays")
            << kItalian << QString() << false << u"de"_qs << u"it"_qs;
    }

    void automaticTarget()
    {
        QFETCH(QString, text);
        QFETCH(QString, override);
        QFETCH(bool, autoTarget);
        QFETCH(QString, target);
        QFETCH(QString, detected);
        // The null test, not isEmpty(), stands for "no override", because an empty string is a
        // valid override of its own; see sourceLanguage().
        if (!override.isNull())
            m_model->setSourceOverride(override);
        if (!autoTarget) {
            m_clients->replies[u"ollama"_qs] = EngineOutcome::success(u"x"_qs);
            // Choosing a target by hand switches the automatic choice off, so the Italian text
            // goes to German instead of English.
            m_model->setTarget(row(u"de"_qs));
        }
        m_model->start(text);
        QCOMPARE(m_model->target().code, target);
        QCOMPARE(m_model->detectedSource(), detected);
        // In rows without a scripted reply the fake reports a failure and the chain moves on, so
        // the last call may be a later engine's. The target is the same for the whole run.
        QCOMPARE(m_clients->calls.last().target, target);
    }

    void freshInstallEndsWithNotes()
    {
        // The two failures differ: otherFailure() carries no text, so the model writes the note
        // itself, while failure() brings a note that is shown as it is.
        m_clients->replies[u"ollama"_qs] = EngineOutcome::otherFailure(); // not running
        m_clients->replies[u"deepl"_qs] = EngineOutcome::failure(u"DeepL: chiave non impostata"_qs);
        m_model->start(kFrench);
        QCOMPARE(m_model->notes(),
                 (QStringList{u"Ollama non risponde"_qs, u"DeepL: chiave non impostata"_qs}));
        QCOMPARE(m_model->state(), State::failed);
        QCOMPARE(
            m_model->result(),
            u"Nessun motore è riuscito a tradurre. Linux non ha un traduttore integrato nel "
            u"sistema: apri Impostazioni → Traduzione e accendi un motore di rete (per esempio "
            u"«Google Daruviriru (gratuito)» o «MyMemory», che non chiedono nessuna chiave)."_qs);
        // After a failed chain, engine() names the last engine tried.
        QCOMPARE(m_model->engine(), u"DeepL"_qs);
        QCOMPARE(m_clients->calls.size(), 2); // the engines that are off were passed over
        QCOMPARE(m_clients->calls.at(1).keyOrModel, QString()); // tried without a key
    }

    void failureNotes_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("note");
        // The wording depends on the engine: the local one "non risponde", the network ones are
        // "non raggiungibile", with their display name and not their id.
        QTest::newRow("ollama") << u"ollama"_qs << u"Ollama non risponde"_qs;
        QTest::newRow("deepl") << u"deepl"_qs << u"DeepL non raggiungibile"_qs;
        QTest::newRow("catalogue") << u"groq"_qs << u"Groq non raggiungibile"_qs;
    }

    void failureNotes()
    {
        QFETCH(QString, id);
        QFETCH(QString, note);
        m_clients->replies[id] = EngineOutcome::otherFailure();
        // setSource() just stores the text; it is setEngine() that starts the run, with the chosen
        // engine alone. One note at the end proves there was no fallback to the others.
        m_model->setSource(kFrench);
        m_model->setEngine(id);
        QCOMPARE(m_model->notes(), QStringList{note});
        QCOMPARE(m_model->result(), u"Il motore scelto non è riuscito a tradurre."_qs);
        QCOMPARE(m_model->state(), State::failed);
    }

    void userOrderSwitchesAndKeys()
    {
        store(u"engineOrder"_qs, QJsonArray{u"groq"_qs, u"mymemory"_qs, u"deepl"_qs});
        // Being switched on is not enough: groq is passed over without a call and without a note.
        // DeepL, by contrast, is called even though no key is stored.
        store(u"eng.groq.enabled"_qs, true); // no key: not usable
        store(u"eng.mymemory.enabled"_qs, true);
        store(u"ollamaEnabled"_qs, false);
        m_clients->replies[u"deepl"_qs] = EngineOutcome::success(u"Bonjour"_qs);
        m_model->start(kItalian);
        QStringList tried;
        for (const auto &c : m_clients->calls)
            tried.append(c.id);
        // mymemory has no scripted reply, so it fails with the note "mymemory: no" and the chain
        // goes on to deepl, whose success ends it.
        QCOMPARE(tried, (QStringList{u"mymemory"_qs, u"deepl"_qs}));
        QCOMPARE(m_clients->calls.first().source, u"it"_qs); // the base code for services
        // A later success does not erase the notes of the engines that failed before it.
        QCOMPARE(m_model->notes(), QStringList{u"mymemory: no"_qs});
        QCOMPARE(m_model->result(), u"Bonjour"_qs);
        QCOMPARE(m_model->activeEngine(), u"deepl"_qs);
        QCOMPARE(m_model->engine(), u"DeepL"_qs);
        QCOMPARE(m_model->state(), State::done);
    }

    void forcedEngineIsTriedWhateverItsSwitch()
    {
        // A forced engine ignores its switch. This test stores no key for it either, and the call
        // is still made.
        store(u"eng.gemini.enabled"_qs, false);
        m_model->setSourceOverride(u"fr"_qs);
        m_clients->replies[u"gemini"_qs] = EngineOutcome::success(u"Ciao"_qs);
        m_model->setSource(kItalian);
        m_model->setEngine(u"gemini"_qs);
        QCOMPARE(m_clients->calls.size(), 1);
        // The text is Italian, but the override says fr, and the override is what the engine is
        // told.
        QCOMPARE(m_clients->calls.first().sourceName, u"French"_qs); // names for models
        QCOMPARE(m_model->result(), u"Ciao"_qs);
    }

    void forcedEngineThatIsNoEngine_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("unknown") << u"nonesuch"_qs;
        // No on-device translation here: it ends at once instead of staying at work.
        QTest::newRow("apple") << u"apple"_qs;
    }

    void forcedEngineThatIsNoEngine()
    {
        QFETCH(QString, id);
        m_model->setSource(kFrench);
        m_model->setEngine(id);
        // An id that leads to no engine ends the run with the general message. There is no note,
        // since nothing was tried.
        QVERIFY(m_clients->calls.isEmpty());
        QVERIFY(m_model->notes().isEmpty());
        QCOMPARE(m_model->result(), u"Il motore scelto non è riuscito a tradurre."_qs);
        QCOMPARE(m_model->state(), State::failed);
    }

    void supersededRunWritesNothing()
    {
        m_clients->held << u"ollama"_qs;
        m_model->start(kFrench);
        const qint64 first = m_model->generation();
        // Applies to calls made from now on: the second run is answered at once, while the first
        // call was already held when it was made.
        m_clients->held.clear();
        m_clients->replies[u"ollama"_qs] = EngineOutcome::success(u"seconda"_qs);
        m_clients->chunks[u"ollama"_qs] = {};
        m_model->start(kEnglish);
        // The generation grows with each run. Comparing it tells a run whether it has been
        // replaced since it began.
        QVERIFY(m_model->generation() > first);
        QCOMPARE(m_model->result(), u"seconda"_qs);
        // The first run's late answer changes nothing.
        m_clients->replies[u"ollama"_qs] = EngineOutcome::success(u"prima"_qs);
        m_clients->release();
        // Two answers mean that both calls have ended, so the checks below really look at the
        // model after the first one is over.
        QTRY_COMPARE(m_clients->answered, 2);
        QCOMPARE(m_model->result(), u"seconda"_qs);
        QCOMPARE(m_model->source(), kEnglish);
        QVERIFY(m_model->notes().isEmpty());
    }

    // A run replaced mid-chain (or whose model goes) stops where it was: its cancelled call
    // ends at once, yet it calls no further engine and writes no note, result or state.
    void supersededRunStopsItsChain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("calls"); // engines called once the run is replaced
        // The new run makes one ollama call of its own. The other three ways of replacing a run
        // call no engine, so the list stays empty.
        QTest::newRow("start") << u"start"_qs << QStringList{u"ollama"_qs};
        QTest::newRow("reading") << u"reading"_qs << QStringList();
        QTest::newRow("message") << u"message"_qs << QStringList();
        QTest::newRow("model deleted") << u"delete"_qs << QStringList();
    }

    void supersededRunStopsItsChain()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, calls);

        // Two more usable engines stand after ollama. If the replaced run went on after its
        // cancelled call, they would appear among the calls.
        store(u"engineOrder"_qs, QJsonArray{u"ollama"_qs, u"deepl"_qs, u"mymemory"_qs});
        store(u"eng.mymemory.enabled"_qs, true);
        m_clients->held << u"ollama"_qs;
        m_model->start(kFrench);
        QCOMPARE(m_clients->calls.size(), 1);

        QStringList changes;
        // Used as the context of the connections below: its destruction breaks them. The slots
        // refer to the local list "changes", while in most rows the model lives on until
        // cleanup().
        QObject scope; // the recording ends with this test function
        // Logs each signal as "name=value", with the value read at the moment of the signal. A
        // brief wrong value is thus caught even if a later one covers it.
        const auto record = [&](void (PanelModel::*signal)(), const QString &name,
                                std::function<QString()> value) {
            connect(m_model.get(), signal, &scope,
                    [&changes, name, value] { changes.append(name + u'=' + value()); });
        };
        // The getters hold the plain pointer because unique_ptr::reset() empties m_model before
        // deleting the object. A signal sent during the destruction would otherwise go through
        // null.
        PanelModel *model = m_model.get();
        record(&PanelModel::resultChanged, u"result"_qs, [model] { return model->result(); });
        record(&PanelModel::engineChanged, u"engine"_qs, [model] { return model->engine(); });
        record(&PanelModel::notesChanged, u"notes"_qs,
               [model] { return model->notes().join(u'|'); });
        record(&PanelModel::stateChanged, u"state"_qs,
               [model] { return QString::number(int(model->state())); });
        record(&PanelModel::activeEngineChanged, u"active"_qs,
               [model] { return model->activeEngine(); });

        if (how == u"start")
            m_model->start(kEnglish);
        else if (how == u"reading")
            m_model->reading();
        else if (how == u"message")
            m_model->message(u"Niente da leggere"_qs);
        else
            m_model.reset();

        QStringList called;
        // Starts from 1 to leave out the first call, which belongs to the run being replaced.
        for (qsizetype i = 1; i < m_clients->calls.size(); ++i)
            called.append(m_clients->calls.at(i).id);
        QCOMPARE(called, calls);
        QCOMPARE(m_clients->answered, 1); // the old call ended inside cancel()
        for (const QString &change : std::as_const(changes)) {
            QVERIFY2(!change.startsWith(u"notes="_qs), qPrintable(change));
            // message() itself ends in the failed state, so that change is allowed there. In the
            // other rows it could only come from the old run.
            QVERIFY2(change != u"state="_qs + QString::number(int(State::failed)) ||
                         how == u"message",
                     qPrintable(change));
            QVERIFY2(!change.startsWith(u"active="_qs), qPrintable(change));
        }
        if (!m_model) {
            QCOMPARE(changes, QStringList()); // a model that goes says nothing more
            return;
        }
        QVERIFY(m_model->notes().isEmpty());
        // start() and reading() both leave the model at work with an empty result; message()
        // leaves its own text.
        QCOMPARE(m_model->state(), how == u"message" ? State::failed : State::working);
        QCOMPARE(m_model->result(), how == u"message" ? u"Niente da leggere"_qs : QString());
    }

    void streamingGrowsThenEndsTrimmed()
    {
        // The pieces are joined untrimmed, so the partial result is " Buongiorno " with both
        // spaces. The empty piece adds nothing and must do no harm.
        m_clients->chunks[u"ollama"_qs] = {u" Buon"_qs, u"giorno "_qs, QString()};
        // Holding the engine keeps back its final answer but not its pieces, so the partial text
        // can be checked in between.
        m_clients->held << u"ollama"_qs;
        QStringList seen;
        connect(m_model.get(), &PanelModel::resultChanged, this,
                [&] { seen.append(m_model->result()); });
        m_model->start(kEnglish);
        QCOMPARE(m_model->state(), State::working);
        QCOMPARE(m_model->result(), u" Buongiorno "_qs);
        // The reply is looked up at release, so it can still be set after the call was made. The
        // complete text replaces the pieces and is trimmed at that point.
        m_clients->replies[u"ollama"_qs] = EngineOutcome::success(u" Buongiorno \n"_qs);
        m_clients->release();
        QTRY_COMPARE(m_model->result(), u"Buongiorno"_qs);
        QCOMPARE(seen.last(), u"Buongiorno"_qs);
        QCOMPARE(m_model->state(), State::done);
        QCOMPARE(m_clients->calls.first().keyOrModel, u"gemma3:4b"_qs);
    }

    // --- operations that replace the content

    void replacingOperations()
    {
        m_model->setSourceOverride(u"de"_qs);
        // Loading a read text drops the override, cuts en-GB to en and marks the text as already
        // started, without translating it.
        m_model->loadPlain(u"Testo letto"_qs, u"en-GB"_qs);
        QCOMPARE(m_model->source(), u"Testo letto"_qs);
        QCOMPARE(m_model->detectedSource(), u"en"_qs);
        QVERIFY(!m_model->sourceOverride());
        QCOMPARE(m_model->lastStarted(), u"Testo letto"_qs);
        QCOMPARE(m_model->state(), State::idle);

        // A message replaces source and result and sets the failed state, even with an empty text.
        // It is not a run, so the detected language and the last started text stay.
        m_model->message(QString());
        QCOMPARE(m_model->source(), QString());
        QCOMPARE(m_model->result(), QString());
        QCOMPARE(m_model->state(), State::failed);
        QCOMPARE(m_model->detectedSource(), u"en"_qs); // left as it was
        QCOMPARE(m_model->lastStarted(), u"Testo letto"_qs);

        m_model->reading();
        QCOMPARE(m_model->state(), State::working);

        // Adds the note with its "Apple: " prefix and ends with the short failure text, without
        // the advice about the settings that a fresh install gets.
        m_model->appleFailed(u"boom"_qs);
        QCOMPARE(m_model->notes(), QStringList{u"Apple: boom"_qs});
        QCOMPARE(m_model->result(), u"Nessun motore è riuscito a tradurre."_qs);
    }

    void swapNeedsAFinishedPair_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("done");
        QTest::newRow("not done") << u"a"_qs << u"b"_qs << false;
        QTest::newRow("empty result") << u"a"_qs << QString() << true;
        QTest::newRow("empty source") << QString() << u"b"_qs << true;
    }

    void swapNeedsAFinishedPair()
    {
        QFETCH(QString, source);
        QFETCH(QString, result);
        QFETCH(bool, done);
        // The fields are set one by one, so that each row lacks exactly one of the three
        // conditions: finished, a source, a result.
        m_model->setSource(source);
        m_model->setResult(result);
        m_model->setState(done ? State::done : State::idle);
        const qint64 generation = m_model->generation();
        QVERIFY(!m_model->canSwap());
        m_model->swapTexts();
        // A refused swap must change nothing, and the unchanged generation shows that it did not
        // count as a new operation either.
        QCOMPARE(m_model->generation(), generation);
        QCOMPARE(m_model->source(), source);
    }

    void swapAndItsHistoryRecord()
    {
        finish(kItalian, kEnglish);
        QCOMPARE(m_model->target(), Target::english());
        // Both texts and both languages change places. The target is then fixed by hand, since the
        // automatic choice would no longer follow from what the user sees.
        m_model->swapTexts();
        QCOMPARE(m_model->source(), kEnglish);
        QCOMPARE(m_model->result(), kItalian);
        QCOMPARE(m_model->target(), Target::italian());
        QCOMPARE(m_model->detectedSource(), u"en"_qs);
        QVERIFY(!m_model->autoTarget());
        QCOMPARE(m_model->state(), State::done);
        QTRY_COMPARE(historySources().size(), 1); // the swap replaced the pending record
        const HistoryEntry &e = HistoryStore::shared().entries().first();
        QCOMPARE(e.source, kEnglish);
        QCOMPARE(e.result, kItalian);
        QCOMPARE(e.sourceLang, u"en"_qs);
        QCOMPARE(e.targetLang, u"it"_qs);
    }

    void loadHistoryEntry_data()
    {
        QTest::addColumn<QString>("sourceLang");
        QTest::addColumn<QString>("targetLang");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("autoTarget");
        // The automatic choice stays on when the recorded target is the one it would have made:
        // Italian goes into English. French would go into Italian, so in the next row English
        // counts as a fixed target.
        QTest::newRow("italian into english") << u"it"_qs << u"en"_qs << u"en"_qs << true;
        QTest::newRow("french into english") << u"fr"_qs << u"en"_qs << u"en"_qs << false;
        QTest::newRow("chinese target") << u"en"_qs << u"zh-Hans"_qs << u"zh-Hans"_qs << false;
        // A target code that is not in the list is ignored, and the model keeps its initial
        // Italian and its automatic choice.
        QTest::newRow("unknown target") << u"fr"_qs << u"xx"_qs << u"it"_qs << true;
    }

    void loadHistoryEntry()
    {
        QFETCH(QString, sourceLang);
        QFETCH(QString, targetLang);
        QFETCH(QString, target);
        QFETCH(bool, autoTarget);
        m_model->load(translationEntry(u"src"_qs, u"res"_qs, sourceLang, targetLang));
        QCOMPARE(m_model->target().code, target);
        QCOMPARE(m_model->autoTarget(), autoTarget);
        QCOMPARE(m_model->state(), State::done);
        QCOMPARE(m_model->engine(), u"DeepL"_qs);
        QCOMPARE(m_model->lastStarted(), u"src"_qs);
        QVERIFY(m_clients->calls.isEmpty()); // loading never translates
    }

    // A picked translation is shown as it was recorded; it is not recorded a second time.
    void loadedEntryIsNotRecordedAgain()
    {
        HistoryStore::shared().addTranslation(kFrench, u"Abbiamo passato"_qs, u"fr"_qs, u"it"_qs,
                                              u"DeepL"_qs);
        HistoryStore::shared().addTranslation(kEnglish, u"Il tempo"_qs, u"en"_qs, u"it"_qs,
                                              u"DeepL"_qs);
        const QStringList before = historySources();
        QCOMPARE(before, (QStringList{kEnglish, kFrench}));
        // The last entry is the older one, the French text. If it were recorded again it would
        // come to the front and the comparison with "before" would fail.
        m_model->load(HistoryStore::shared().entries().last());
        QCOMPARE(m_model->state(), State::done);
        QTest::qWait(5);
        QCOMPARE(historySources(), before);
    }

    void loadReadingEntry()
    {
        // A reading has no target language, so the one chosen earlier must survive the loading.
        // The state is idle, not done, because there is no translation to show.
        m_model->setTarget(row(u"de"_qs));
        m_model->load({QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                       HistoryEntry::Kind::reading, u"letto"_qs, std::nullopt, u"it"_qs,
                       std::nullopt, std::nullopt});
        QCOMPARE(m_model->target().code, u"de"_qs);
        QCOMPARE(m_model->state(), State::idle);
        QTest::qWait(0);
        QCOMPARE(historySources(), QStringList{});
    }

    // Observers run after the whole operation: the fields they read agree with each other.
    void observersSeeFinishedOperations()
    {
        // The starting values differ from the expected ones, so the test also fails if
        // sourceChanged is never sent.
        QString lastStartedSeen;
        State stateSeen = State::idle;
        connect(m_model.get(), &PanelModel::sourceChanged, this, [&] {
            lastStartedSeen = m_model->lastStarted();
            stateSeen = m_model->state();
        });
        m_model->load(translationEntry(u"Ciao"_qs, u"Hello"_qs, u"it"_qs, u"en"_qs));
        QCOMPARE(lastStartedSeen, u"Ciao"_qs);
        QCOMPARE(stateSeen, State::done);
    }

    void adoptCopiesContent()
    {
        PanelModel other(m_clients.get());
        other.setHistoryDelay(0ms);
        m_clients->replies[u"ollama"_qs] = EngineOutcome::success(u"Bonjour"_qs);
        other.setSourceOverride(u"it"_qs);
        other.start(u"Buongiorno"_qs);
        // Lets the other model write its own record, which is then cleared away. The record that
        // appears after adopt() can therefore come just from m_model.
        QTest::qWait(0);
        HistoryStore::shared().clear();

        m_model->adopt(other);
        QCOMPARE(m_model->source(), u"Buongiorno"_qs);
        QCOMPARE(m_model->result(), u"Bonjour"_qs);
        QCOMPARE(m_model->sourceOverride(), u"it"_qs);
        QCOMPARE(m_model->activeEngine(), u"ollama"_qs);
        QCOMPARE(m_model->lastStarted(), u"Buongiorno"_qs);
        QCOMPARE(m_model->state(), State::done);
        QTRY_COMPARE(historySources(), QStringList{u"Buongiorno"_qs});
        QCOMPARE(other.source(), u"Buongiorno"_qs); // untouched
    }

    // A translation still at work moves with its content: the adopting model runs it again and
    // shows its result; the adopted model's call is cancelled, so one call is ever in flight.
    void adoptTakesOverARunningTranslation_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("succeeds") << true;
        QTest::newRow("fails") << false;
    }
    void adoptTakesOverARunningTranslation()
    {
        QFETCH(bool, succeeds);
        PanelModel other(m_clients.get());
        other.setHistoryDelay(0ms);
        // Stays in force for the second call as well, so the adopted run can be seen at work
        // before release() lets it answer.
        m_clients->held << u"ollama"_qs;
        other.setTarget(row(u"de"_qs));
        other.start(kFrench);
        QCOMPARE(other.state(), State::working);
        QCOMPARE(m_clients->calls.size(), 1);

        m_model->adopt(other);
        QCOMPARE(m_clients->answered, 1); // the adopted call ended inside the adoption
        QCOMPARE(m_clients->calls.size(), 2);
        QCOMPARE(m_clients->calls.last().text, kFrench);
        // The target chosen by hand in the other model moves along with the text; the automatic
        // choice would have sent French into Italian.
        QCOMPARE(m_clients->calls.last().target, u"de"_qs);
        QCOMPARE(m_model->state(), State::working);
        QCOMPARE(m_model->source(), kFrench);
        QCOMPARE(other.state(), State::idle);

        // Without a scripted reply the engines fail, so the same steps end in the failed state and
        // nothing is recorded.
        if (succeeds)
            m_clients->replies[u"ollama"_qs] = EngineOutcome::success(u"Wir hatten"_qs);
        m_clients->release();
        QTRY_COMPARE(m_model->state(), succeeds ? State::done : State::failed);
        if (succeeds)
            QCOMPARE(m_model->result(), u"Wir hatten"_qs);
        QCOMPARE(other.state(), State::idle);
        QCOMPARE(other.result(), QString());
        QTRY_COMPARE(historySources(), succeeds ? QStringList{kFrench} : QStringList{});
    }

    // --- the delayed history record

    void historyRecord_data()
    {
        QTest::addColumn<int>("what"); // 0: done twice, 1: source edited, 2: state changed
        QTest::addColumn<int>("records");
        QTest::newRow("done twice, one record") << 0 << 1;
        QTest::newRow("source changed in between") << 1 << 0;
        QTest::newRow("state changed in between") << 2 << 0;
    }

    void historyRecord()
    {
        QFETCH(int, what);
        QFETCH(int, records);
        // Leaves a record pending. It is written later, if the translation is still the one on
        // show: an edited source or another state in the meantime drops it.
        finish(kFrench, u"Abbiamo passato"_qs);
        // Being done a second time must not add a second record for the same translation.
        if (what == 0)
            m_model->setState(State::done);
        else if (what == 1)
            m_model->setSource(u"altro"_qs);
        else
            m_model->setState(State::idle);
        // Two passes of the event loop, so that a record queued during the first one would also be
        // written before the count.
        QTest::qWait(0);
        QTest::qWait(0);
        QCOMPARE(historySources().size(), records);
        if (records) {
            const HistoryEntry &e = HistoryStore::shared().entries().first();
            QCOMPARE(e.sourceLang, u"fr"_qs);
            QCOMPARE(e.targetLang, u"it"_qs);
            QCOMPARE(e.engine, u"Ollama"_qs);
        }
    }

    // --- language and offers

    void sourceLanguage()
    {
        QCOMPARE(m_model->sourceLanguage(), u"it"_qs); // nothing at all
        m_model->setSource(kFrench);
        QCOMPARE(m_model->sourceLanguage(), u"fr"_qs);
        // Only the first 2000 characters count.
        m_model->setSource(kEnglish.repeated(60) + kFrench.repeated(200));
        QCOMPARE(m_model->sourceLanguage(), u"en"_qs);
        m_model->loadPlain(u"x"_qs, u"de-AT"_qs);
        QCOMPARE(m_model->sourceLanguage(), u"de"_qs);
        // An empty string is a set override, unlike std::nullopt, so neither the loaded language
        // nor detection takes its place.
        m_model->setSourceOverride(QString());
        QCOMPARE(m_model->sourceLanguage(), QString()); // an override wins, even empty
    }

    void setEngineTurnsAutoTargetOnForMissingLanguage()
    {
        m_model->setTarget(row(u"hi"_qs));
        QVERIFY(!m_model->autoTarget());
        // DeepL's list has no Hindi here, so the fixed target cannot be kept and the choice goes
        // back to automatic. Without a forced engine, below, the target stays fixed.
        m_model->setEngine(u"deepl"_qs);
        QVERIFY(m_model->autoTarget());
        m_model->setTarget(row(u"hi"_qs));
        m_model->setEngine(std::nullopt);
        QVERIFY(!m_model->autoTarget());
    }

    void availableEngines()
    {
        // DeepL needs a key to be listed here, although the chain in freshInstallEndsWithNotes()
        // tries it without one.
        QCOMPARE(PanelModel::availableEngines(), QStringList{u"ollama"_qs});
        QVERIFY(Keychain::set(u"deepl"_qs, u"k"_qs));
        // A value of the wrong type does not count as a choice, so ollama keeps its default, which
        // is on.
        store(u"ollamaEnabled"_qs, u"no"_qs); // not a Boolean: stays
        // The stored order is followed literally, and an id written twice is listed twice.
        store(u"engineOrder"_qs, QJsonArray{u"deepl"_qs, u"ollama"_qs, u"deepl"_qs});
        QCOMPARE(PanelModel::availableEngines(),
                 (QStringList{u"deepl"_qs, u"ollama"_qs, u"deepl"_qs}));
        // The switches decide in the end: DeepL has a key and a place in the order, and is still
        // left out.
        store(u"ollamaEnabled"_qs, false);
        store(u"deeplEnabled"_qs, false);
        QCOMPARE(PanelModel::availableEngines(), QStringList{});
    }

    void labels_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("label");
        QTest::newRow("chinese") << u"zh"_qs << u"Cinese"_qs;
        QTest::newRow("swedish") << u"sv"_qs << u"Svedese"_qs;
        // A code without a name is shown in capitals. The lookup is case-sensitive, so "IT" is not
        // found as "it" and comes back as "IT", not as the language's name.
        QTest::newRow("unknown") << u"eo"_qs << u"EO"_qs;
        QTest::newRow("upper case") << u"IT"_qs << u"IT"_qs;
    }

    void labels()
    {
        QFETCH(QString, base);
        QFETCH(QString, label);
        QCOMPARE(m_model->label(base), label);
    }

    void languagesForMenu()
    {
        QCOMPARE(m_model->languagesForMenu().size(), 26);
        // Makes ollama the active engine, which decides the list once no engine is forced.
        finish(kFrench, u"x"_qs);
        m_clients->replies[u"deepl"_qs] = EngineOutcome::success(u"x"_qs);
        m_model->setForcedEngine(u"deepl"_qs);
        // A forced engine narrows the menu to the languages it offers, 23 of the 26, even though
        // another engine made the text on show.
        QCOMPARE(m_model->languagesForMenu().size(), 23);
        m_model->setForcedEngine(std::nullopt);
        QCOMPARE(m_model->languagesForMenu().size(), 26); // active: ollama
    }
};

// The model needs no window, so a QCoreApplication is enough; its event loop still runs the
// delayed records and the retrying checks.
QTEST_GUILESS_MAIN(TestPanelModel)
#include "tst_panelmodel.moc"
