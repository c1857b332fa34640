// The read-aloud command over a real reader window and a speech controller with a fake system
// voice, offscreen: what it reads, in which language, when it only stops, and the re-read of the
// screen from the reader window.
#include "Reader/ReaderWindowController.h"
#include "Reader/Voices.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "app/ReadAloud.h"
#include "engines/SignalWake.h"
#include "platform/UserDefaults.h"

#include <QTest>

namespace {

using OptionalText = std::optional<QString>;
using Outcome = OCRReader::Outcome;

// Finishes without suspending, so a command that awaits it is past its selection read before
// speakSelection returns. The tests can then check the counters without running the event loop.
QCoro::Task<OptionalText> ready(OptionalText text)
{
    co_return text;
}

QCoro::Task<Outcome> readyOutcome(Outcome outcome)
{
    co_return outcome;
}

// A selection read that ends when the gate object is renamed.
QCoro::Task<OptionalText> afterGate(QObject *gate)
{
    // The signal fires only when the name really changes, so the test has to give the gate a name
    // other than its initial empty one.
    auto opened = nextSignal(gate, &QObject::objectNameChanged);
    co_await opened;
    co_return OptionalText(u"Tardi."_qs);
}

// Ignores the requested time, so the command's waits end at once.
QCoro::Task<> noWait(std::chrono::milliseconds)
{
    co_return;
}

} // namespace

// The command reaches its surroundings through replaceable functions, and each one set in init
// answers from a member here or records the call in one. A test sets the answers, runs the
// command, then checks what was recorded.
class TestReadAloud : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SystemVoiceSpeech> m_speech;
    std::unique_ptr<ReaderWindowController> m_reader;
    std::unique_ptr<ReadAloud> m_command;

    // Handed out at the moment of the call, so a test may set it after init has built the command.
    OptionalText m_selection;
    int m_selectionReads = 0;
    Outcome m_screen = Outcome::nothing();
    QList<QPointF> m_screenReads;
    OptionalText m_language;
    QStringList m_recognized;
    int m_beeps = 0;
    // Keeps the requests in order, so a test can tell hiding and then showing from the reverse.
    QList<bool> m_conceals;
    std::optional<QPointF> m_lastScreenPoint;

    SpeechController &speech() { return m_speech->controller(); }

private Q_SLOTS:
    // Qt Test calls this before each data row too, on the same test object, so every answer and
    // record has to be set back here.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        SystemVoiceSpeech::chooseSystemVoice();
        m_speech = std::make_unique<SystemVoiceSpeech>();
        m_reader = std::make_unique<ReaderWindowController>(speech());
        m_selection.reset();
        m_selectionReads = 0;
        m_screen = Outcome::nothing();
        m_screenReads.clear();
        m_language.reset();
        m_recognized.clear();
        m_beeps = 0;
        m_conceals.clear();
        m_lastScreenPoint.reset();
        m_command = std::make_unique<ReadAloud>(speech(), *m_reader, [this] {
            ++m_selectionReads;
            return ready(m_selection);
        });
        // A fixed position, so that a screen read caused by the command can be recognised by its
        // point.
        m_command->pointer = [] { return QPointF(300, 200); };
        m_command->readScreen = [this](QPointF point) {
            m_screenReads.append(point);
            return readyOutcome(m_screen);
        };
        m_command->recognize = [this](const QString &text) {
            m_recognized.append(text);
            return m_language;
        };
        m_command->beep = [this] { ++m_beeps; };
        m_command->sleep = noWait;
        m_command->concealReader = [this](bool conceal) { m_conceals.append(conceal); };
        m_command->lastScreenPoint = [this] { return m_lastScreenPoint; };
    }

    void cleanup()
    {
        // The command was built on the reader window and the speech controller, and the window on
        // the controller, so users are destroyed before what they use.
        m_command.reset();
        m_reader.reset();
        m_speech.reset();
        // The voice list is static and outlives the speech object, so it is emptied by hand.
        Voices::setInstalledVoices({});
        m_env.reset();
    }

    void speakSelection_data()
    {
        QTest::addColumn<OptionalText>("selection");
        QTest::addColumn<Outcome>("screen");
        QTest::addColumn<OptionalText>("recognized");
        // Empty in the rows where the command should only beep; language and fromScreen are not
        // compared there.
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("fromScreen");

        const QString german = u"Der Zug fährt um neun Uhr ab."_qs;
        QTest::newRow("a German selection")
            << OptionalText(german) << Outcome::nothing() << OptionalText(u"de"_qs) << german
            << u"de"_qs << false;
        // The recogniser gives no answer in this row, and the text is still read, with "it" as the
        // fallback.
        QTest::newRow("no language found reads Italian")
            << OptionalText(u"12 34 56"_qs) << Outcome::nothing() << OptionalText()
            << u"12 34 56"_qs << u"it"_qs << false;
        // The part after the hyphen is dropped, so "zh-Hant" reaches the reader as "zh".
        QTest::newRow("a regional code gives its base")
            << OptionalText(u"我们明天见。"_qs) << Outcome::nothing() << OptionalText(u"zh-Hant"_qs)
            << u"我们明天见。"_qs << u"zh"_qs << false;
        QTest::newRow("no selection reads the screen")
            << OptionalText() << Outcome::text(u"Testo sotto il puntatore."_qs)
            << OptionalText(u"it"_qs) << u"Testo sotto il puntatore."_qs << u"it"_qs << true;
        // An empty string is a present value, unlike the row above, but must lead to the screen in
        // the same way.
        QTest::newRow("an empty selection reads the screen")
            << OptionalText(u""_qs) << Outcome::text(u"Text on the screen."_qs)
            << OptionalText(u"en"_qs) << u"Text on the screen."_qs << u"en"_qs << true;
        QTest::newRow("nothing readable beeps")
            << OptionalText() << Outcome::nothing() << OptionalText(u"it"_qs) << QString()
            << QString() << false;
        // A failure and an empty screen end alike: one beep, no window, no speech.
        QTest::newRow("a failed screen reading beeps")
            << OptionalText() << Outcome::failed(u"cattura non riuscita"_qs)
            << OptionalText(u"it"_qs) << QString() << QString() << false;
    }

    void speakSelection()
    {
        QFETCH(OptionalText, selection);
        QFETCH(Outcome, screen);
        QFETCH(OptionalText, recognized);
        QFETCH(QString, shownText);
        QFETCH(QString, language);
        QFETCH(bool, fromScreen);
        m_selection = selection;
        m_screen = screen;
        m_language = recognized;
        // Screen reading is off in the settings: the command reads the screen all the same.
        UserDefaults::standard().setValue(u"ocrEnabled"_qs, false);

        m_command->speakSelection();

        QCOMPARE(m_selectionReads, 1);
        const bool readScreen = !selection || selection->isEmpty();
        // The screen is read once at the pointer, and not at all when the selection has text.
        QCOMPARE(m_screenReads, readScreen ? QList<QPointF>{QPointF(300, 200)} : QList<QPointF>{});
        if (shownText.isEmpty()) {
            QCOMPARE(m_beeps, 1);
            QVERIFY(!m_reader->isVisible());
            QCOMPARE(speech().ownerID(), std::nullopt);
            return;
        }
        QCOMPARE(m_beeps, 0);
        // The window may appear only once events are processed, so this check waits; the model is
        // compared after it.
        QTRY_VERIFY(m_reader->isVisible());
        QCOMPARE(m_reader->model().text(), shownText);
        QCOMPARE(m_reader->model().language(), language);
        QCOMPARE(m_reader->model().fromOCR(), fromScreen);
        QCOMPARE(speech().ownerID(), OptionalText(u"reader"_qs));
    }

    // While the reader window holds the speech, playing or paused, the command only stops it.
    void stopsTheReadersOwnReading_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("playing") << false;
        QTest::newRow("paused") << true;
    }

    void stopsTheReadersOwnReading()
    {
        QFETCH(bool, paused);
        m_reader->show(u"Una frase da leggere. Poi un'altra."_qs, u"it"_qs, true);
        QCOMPARE(speech().ownerID(), OptionalText(u"reader"_qs));
        // A paused reading keeps its owner, which is why the command must still treat it as the
        // reader's own.
        if (paused)
            speech().pauseResume();
        m_selection = u"Un altro testo."_qs;

        m_command->speakSelection();

        QCOMPARE(speech().ownerID(), std::nullopt);
        // The new selection was ready, so zero reads show that the command decided to stop before
        // asking for it.
        QCOMPARE(m_selectionReads, 0);
        QCOMPARE(m_reader->model().text(), u"Una frase da leggere. Poi un'altra."_qs);
    }

    // Another window's reading does not stop the command: the reader takes the speech over.
    void takesTheSpeechFromAnotherWindow()
    {
        speech().start(u"panel.result"_qs, u"Il pannello legge."_qs, u"it"_qs, 0);
        QCOMPARE(speech().ownerID(), OptionalText(u"panel.result"_qs));
        m_selection = u"La selezione."_qs;
        m_language = u"it"_qs;

        m_command->speakSelection();

        QTRY_COMPARE(speech().ownerID(), OptionalText(u"reader"_qs));
        QCOMPARE(m_reader->model().text(), u"La selezione."_qs);
    }

    // Only the first 2,000 characters decide the language; the whole text is read.
    void longTextLanguageSample()
    {
        QString text;
        // The sentence is 30 characters long with its space, so 334 repeats give 10,020, and
        // trimming the last space leaves 10,019. That is well beyond the language sample.
        while (text.size() < 10000)
            text += u"Una frase italiana qualunque. "_qs;
        text = text.trimmed();
        m_selection = text;
        m_language = u"it"_qs;

        m_command->speakSelection();

        QCOMPARE(m_recognized.size(), 1);
        // The recogniser is asked once and gets exactly the start of the text, while the reader
        // below gets all of it.
        QCOMPARE(m_recognized.first(), text.left(ReadAloud::languageSample));
        QTRY_VERIFY(m_reader->isVisible());
        QCOMPARE(m_reader->model().text(), text);
    }

    // The real recogniser on a German sentence.
    void recognisesGerman()
    {
        // A separate command keeps its own recogniser; the one in m_command was replaced in init.
        ReadAloud command(speech(), *m_reader, [] { return ready({}); });
        QCOMPARE(
            command.languageOf(u"Der Zug fährt heute Abend um neun Uhr vom Hauptbahnhof ab."_qs),
            u"de"_qs);
    }

    void rereadWithoutAScreenPointDoesNothing()
    {
        m_reader->show(u"Il testo di prima."_qs, u"it"_qs, true);
        // No point was set since init, so the call must return before it conceals the window or
        // stops the reading under way.
        m_command->rereadReaderOCR();
        QVERIFY(m_screenReads.isEmpty());
        QVERIFY(m_conceals.isEmpty());
        QCOMPARE(speech().ownerID(), OptionalText(u"reader"_qs));
    }

    void reread_data()
    {
        QTest::addColumn<Outcome>("screen");
        QTest::addColumn<QString>("text");
        // Tells whether the reader still holds the speech after the re-read.
        QTest::addColumn<bool>("reading");

        QTest::newRow("new text is read") << Outcome::text(u"Il testo della nuova area."_qs)
                                          << u"Il testo della nuova area."_qs << true;
        QTest::newRow("nothing found keeps the old text, stopped")
            << Outcome::nothing() << u"Il testo di prima."_qs << false;
        QTest::newRow("a failure keeps the old text, stopped")
            << Outcome::failed(u"errore"_qs) << u"Il testo di prima."_qs << false;
    }

    void reread()
    {
        QFETCH(Outcome, screen);
        QFETCH(QString, text);
        QFETCH(bool, reading);
        // The flag is set on the old text and must still be set afterwards, also when the re-read
        // brings nothing new.
        m_reader->model().setFromOCR(true);
        m_reader->show(u"Il testo di prima."_qs, u"it"_qs, true);
        // Differs from the pointer's (300, 200), so the check below shows that the stored point
        // was used.
        m_lastScreenPoint = QPointF(640, 400);
        m_screen = screen;
        m_language = u"it"_qs;

        m_command->rereadReaderOCR();

        QCOMPARE(m_screenReads, QList<QPointF>{QPointF(640, 400)});
        // Out of the picture while the screen is read, back afterwards.
        QCOMPARE(m_conceals, (QList<bool>{true, false}));
        QCOMPARE(m_reader->model().text(), text);
        QVERIFY(m_reader->model().fromOCR());
        QCOMPARE(speech().ownerID().has_value(), reading);
        // Unlike speakSelection, a re-read that finds nothing or fails stays silent.
        QCOMPARE(m_beeps, 0);
    }

    // A command that dies while its selection read runs leaves the reader window alone.
    void destroyedWhileReading()
    {
        // Declared before the command so that it outlives it: the suspended selection read still
        // waits on this object after the command is gone.
        QObject gate;
        auto command =
            std::make_unique<ReadAloud>(speech(), *m_reader, [&gate] { return afterGate(&gate); });
        command->recognize = [](const QString &) { return OptionalText(u"it"_qs); };
        command->speakSelection();
        command.reset();
        // Lets the selection read finish with a text although its command no longer exists.
        gate.setObjectName(u"open"_qs);
        // Gives queued continuations a chance to run; without this the checks below could pass
        // just because nothing had happened yet.
        QCoreApplication::processEvents();
        QVERIFY(!m_reader->isVisible());
        QCOMPARE(speech().ownerID(), std::nullopt);
    }
};

// The reader is a real window, so this test needs a GUI application object, which the guiless main
// would not create.
QTEST_MAIN(TestReadAloud)
#include "tst_readaloud.moc"
