// Reading aloud: how soon the system voice's first audio reaches the sound output after a
// reading starts, and the cost of preparing a long text (reflow and sentence split).
// The first figure needs a sound server: run under tests/support/with-pulseaudio if none runs.
#include "Reader/SpeechController.h"
#include "Reader/SpeechText.h"
#include "platform/EspeakSystemVoice.h"
#include "platform/SndfileAudioPlayer.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Takes its own copy of the values, so sorting leaves the caller's samples in order. There must be
// at least one value. With an even count the upper of the two middle values is returned: 20
// samples give index 10, the eleventh smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void benchSystemVoice()
{
    if (!SndfileAudioPlayer::outputAvailable()) {
        std::printf("system voice: no sound server (run under tests/support/with-pulseaudio)\n");
        return;
    }
    UserDefaults::standard().setValue(QStringLiteral("voiceEngine"), QStringLiteral("system"));
    // The voice gets qApp as its parent and is not deleted here, so it is still there when the
    // controller, a local holding a plain pointer to it, is destroyed at the end of this function.
    auto *voice = new EspeakSystemVoice(qApp);
    SpeechController::Dependencies deps;
    deps.makePlayer = &SndfileAudioPlayer::open;
    deps.systemVoice = voice;
    SpeechController speech(std::move(deps));

    const QString sentence =
        QStringLiteral("Il treno per Milano partirà dal binario tre con dieci minuti di ritardo.");
    std::vector<double> samples;
    for (int round = 0; round < 21; ++round) {
        QEventLoop loop;
        QElapsedTimer clock;
        const auto connection =
            QObject::connect(voice, &EspeakSystemVoice::audioStarted, &loop, &QEventLoop::quit);
        // The loop is the timer's context object: a timer still pending when the round ends dies
        // with that round's loop and cannot cut a later round short. It also keeps a reading
        // without audio from blocking the run.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        clock.start();
        speech.start(QStringLiteral("reader"), sentence, QStringLiteral("it"), 0);
        loop.exec();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        QObject::disconnect(connection);
        speech.stop();
        if (round > 0) // the first round loads the voice
            samples.push_back(ms);
    }
    std::printf("system voice, start to first audio handed to the sink: median %.1f ms, "
                "max %.1f ms (%zu rounds)\n",
                median(samples), *std::max_element(samples.begin(), samples.end()), samples.size());
}

// Times only reflow and sentence split; the text is built once, outside the clock.
void benchTextPreparation()
{
    const QString line = QStringLiteral(
        "Questa è una riga di un testo lungo, spezzato a capo come fanno i programmi di ");
    QString text;
    int lines = 0;
    while (text.size() < 100 * 1024) {
        text += line.left(60 + (lines * 7) % 20) + QLatin1Char('\n');
        if (++lines % 12 == 0)
            text += QStringLiteral("Fine del paragrafo.\n\n");
    }
    std::vector<double> samples;
    qsizetype sentences = 0;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer clock;
        clock.start();
        const QString flowed = SpeechText::reflow(text);
        sentences = SpeechText::sentences(flowed.trimmed()).size();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("text preparation, reflow + sentence split of %lld KB (%lld sentences): "
                "median %.1f ms, max %.1f ms\n",
                (long long)(text.size() / 1024), (long long)sentences, median(samples),
                *std::max_element(samples.begin(), samples.end()));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Set before either benchmark runs, since benchSystemVoice writes a setting: configuration and
    // data go to a temporary folder that is removed when main returns.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    benchTextPreparation();
    benchSystemVoice();
    return 0;
}
