// Resident memory over a scripted day of use, run twice: 200 translations of short and long
// texts in many languages through the panel's model and the real engine clients (DeepL's, on
// the in-process mock server), 50 screen reads in every mode through OCRReader::readNear on a
// rendered screen of prose (the resident Tesseract engines), 20 readings with the system voice,
// and the session window opened and searched. Prints VmRSS (anonymous and file-backed) after
// every phase, what the allocator keeps but no longer uses, and the growth from the first day
// to the second. Each day ends idle: the release of the engines that OCRReader schedules after
// a read runs as it would after OCRReader::idleRelease without one. Goal: at most 120 MB at the
// end, no growth between days. The voice needs a sound server: run under
// tests/support/with-pulseaudio (a null sink) and xvfb-run.
#include "MockHttpServer.h"
#include "ProcessMemory.h"
#include "ProseScreen.h"
#include "Reader/SpeechController.h"
#include "TestEnvironment.h"
#include "engines/EngineEndpoints.h"
#include "engines/Keychain.h"
#include "ocr/OCRReader.h"
#include "panel/HistoryStore.h"
#include "panel/PanelModel.h"
#include "panel/SessionController.h"
#include "platform/EspeakSystemVoice.h"
#include "platform/SndfileAudioPlayer.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <utility>

using Reply = MockHttpServer::Reply;

namespace {

using Memory = ProcessMemory;

Memory memory()
{
    return ProcessMemory::now();
}

void report(const char *phase, const Memory &before)
{
    const Memory now = memory();
    std::printf("  %-34s VmRSS %6.1f MiB (%+6.1f)  anon %6.1f  file %5.1f  heap in use %5.1f  "
                "free %5.1f\n",
                phase, now.rss, now.rss - before.rss, now.anon, now.file, now.heapInUse,
                now.heapFree);
    std::fflush(stdout);
}

// Resident memory per mapping (file, or the kind of anonymous memory), largest first.
void residentByMapping(int count)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    QHash<QString, double> rss;
    QString current;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.at(0).contains('-') && !line.endsWith(':')) {
            current = fields.size() >= 6 ? QString::fromUtf8(fields.at(5))
                                         : QStringLiteral("[anonymous]");
        } else if (line.startsWith("Rss:")) {
            rss[current] += fields.value(1).toDouble() / 1024.0;
        }
    }
    QList<QPair<double, QString>> sorted;
    for (auto it = rss.cbegin(); it != rss.cend(); ++it)
        sorted.append({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    for (qsizetype i = 0; i < std::min<qsizetype>(count, sorted.size()); ++i)
        std::printf("  %6.1f MiB  %s\n", sorted.at(i).first, qPrintable(sorted.at(i).second));
}

// Spins the event loop until `done` or a generous cap (a benchmark, not a test).
template <typename Done>
bool spinUntil(Done done, int capMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < capMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

QList<QPair<QString, QString>> texts(const QString &file, int every)
{
    QList<QPair<QString, QString>> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    int line = 0;
    while (!f.atEnd()) {
        const QString row = QString::fromUtf8(f.readLine()).trimmed();
        if (line++ % every != 0)
            continue;
        const qsizetype tab = row.indexOf(u'\t');
        if (tab > 0)
            out.append({row.left(tab), row.mid(tab + 1)});
    }
    return out;
}

struct Day
{
    MockHttpServer &server;
    SpeechController &speech;
    QList<QPair<QString, QString>> translations;
    // The latest release step the reads scheduled.
    std::function<void()> release;
};

void translate(Day &day)
{
    PanelModel model;
    model.setHistoryDelay(std::chrono::milliseconds(0));
    int finished = 0;
    for (const auto &[language, text] : day.translations) {
        model.start(text);
        if (spinUntil([&] {
                return model.state() == PanelModel::State::done ||
                       model.state() == PanelModel::State::failed;
            }))
            ++finished;
    }
    if (finished != day.translations.size())
        std::printf("  (%lld of %lld translations did not finish)\n",
                    qint64(day.translations.size() - finished), qint64(day.translations.size()));
}

void readScreens()
{
    int answered = 0;
    for (const QString &mode : {QStringLiteral("word"), QStringLiteral("sentence"),
                                QStringLiteral("fromCursor"), QStringLiteral("paragraph")}) {
        UserDefaults::standard().setValue(QStringLiteral("ocrMode"), mode);
        for (int i = 0; i < 50; ++i) {
            const QPointF point(200 + (i * 97) % 900, 60 + (i * 53) % 600);
            const OCRReader::Outcome outcome = QCoro::waitFor(OCRReader::readNear(point));
            answered += outcome.kind == OCRReader::Outcome::Kind::Text;
        }
    }
    if (answered == 0)
        std::printf("  (no screen read gave text)\n");
}

void readAloud(SpeechController &speech)
{
    const QStringList sentences{
        QStringLiteral("Il treno per Milano parte dal binario tre."),
        QStringLiteral("The file could not be saved because the disk is full."),
        QStringLiteral("Demain matin, j'irai au marché."),
        QStringLiteral("Morgen früh gehe ich auf den Markt."),
    };
    for (int i = 0; i < 20; ++i) {
        const QString &sentence = sentences.at(i % sentences.size());
        speech.start(QStringLiteral("reader"), sentence, QStringLiteral("it"), 0);
        spinUntil([&] { return !speech.isPlaying(); }, 15000);
        speech.stop();
    }
}

void openSession(SpeechController &speech)
{
    SessionController session(nullptr, speech, HistoryStore::shared());
    session.show();
    QTest::qWait(200);
    if (auto *field = session.window()->findChild<QLineEdit *>(QStringLiteral("historySearch"))) {
        for (const char *query : {"file", "treno", "markt", "disk"}) {
            QTest::keyClicks(field, QString::fromLatin1(query));
            QTest::qWait(50);
            field->clear();
        }
    } else {
        std::printf("  (no history search field)\n");
    }
    session.window()->hide();
    QTest::qWait(50);
}

Memory runDay(Day &day, int number)
{
    std::printf("Day %d\n", number);
    const Memory start = memory();
    translate(day);
    report("200 translations", start);
    Memory before = memory();
    readScreens();
    report("200 screen reads (50 per mode)", before);
    before = memory();
    readAloud(day.speech);
    report("20 readings with the system voice", before);
    before = memory();
    openSession(day.speech);
    report("session window opened and searched", before);
    HistoryStore::shared().flush();
    before = memory();
    if (day.release) {
        std::exchange(day.release, {})();
        // The release runs on the recognition thread; it takes milliseconds.
        QTest::qWait(1000);
    }
    report("idle: the engines released", before);
    report("end of the day", start);
    return memory();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    std::printf("Start: VmRSS %.1f MiB\n", memory().rss);
    TestEnvironment env;
    MockHttpServer server;
    EngineEndpoints::setCurrent(EngineEndpoints::allAt(server.baseUrl()));
    // The local model server is off; DeepL answers every text.
    UserDefaults::standard().setValue(QStringLiteral("ollamaURL"),
                                      QStringLiteral("http://127.0.0.1:9"));
    Keychain::set(QStringLiteral("deepl"), QStringLiteral("key:fx"));
    server.setHandler([](const MockHttpServer::Request &) {
        return Reply::json(200, "{\"translations\":[{\"text\":\"Testo tradotto dal motore.\"}]}");
    });

    const QString set = QStringLiteral(VEL_LANGUAGE_SET_DIR);
    QList<QPair<QString, QString>> translations = texts(set + QStringLiteral("/short.tsv"), 26);
    translations += texts(set + QStringLiteral("/long.tsv"), 25);
    translations = translations.mid(0, 200);

    QStringList prose;
    for (const auto &[language, text] : texts(set + QStringLiteral("/long.tsv"), 1)) {
        if (language == "it" || language == "en")
            prose << text;
    }
    OCRReader::setCapture(std::make_shared<ProseScreen>(prose.mid(0, 40)));

    UserDefaults::standard().setValue(QStringLiteral("voiceEngine"), QStringLiteral("system"));
    auto *voice = new EspeakSystemVoice(&app);
    SpeechController::Dependencies deps;
    deps.makePlayer = &SndfileAudioPlayer::open;
    deps.systemVoice = voice;
    SpeechController speech(std::move(deps));
    if (!SndfileAudioPlayer::outputAvailable())
        std::printf("(no sound server: the readings make no sound; run under with-pulseaudio)\n");

    Day day{server, speech, translations, {}};
    OCRReader::setReleaseScheduler([&day](std::chrono::milliseconds, std::function<void()> step) {
        day.release = std::move(step);
    });
    std::printf("Translations: %lld texts\n", qint64(translations.size()));
    const Memory first = runDay(day, 1);
    const Memory second = runDay(day, 2);
    std::printf("\nEnd: VmRSS %.1f MiB; growth from day 1 to day 2: %+.1f MiB (anon %+.1f, "
                "file %+.1f, heap in use %+.1f)\n",
                second.rss, second.rss - first.rss, second.anon - first.anon,
                second.file - first.file, second.heapInUse - first.heapInUse);
    malloc_trim(0);
    std::printf("After returning free heap to the system: VmRSS %.1f MiB\n", memory().rss);
    std::printf("Resident by mapping:\n");
    residentByMapping(16);
    EngineEndpoints::setCurrent(EngineEndpoints::production());
    return 0;
}
