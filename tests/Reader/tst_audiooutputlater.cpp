// Started while no sound server answers, the program plays once one does: its first look at
// the sound output must not leave it mute for the rest of its life.
#include "AudioTestMain.h"
#include "platform/SndfileAudioPlayer.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <cmath>

namespace {

// Half a second of a 440 Hz tone as a 16-bit mono WAV file.
QByteArray toneWav()
{
    const int rate = 16000;
    QByteArray samples;
    for (int i = 0; i < rate / 2; ++i) {
        const qint16 value = qint16(6000 * std::sin(2 * M_PI * 440 * i / rate));
        samples.append(reinterpret_cast<const char *>(&value), 2);
    }
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char *>(&v), 4);
    };
    const auto u16 = [&wav](quint16 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char *>(&v), 2);
    };
    wav.append("RIFF");
    u32(quint32(36 + samples.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(samples.size()));
    return wav + samples;
}

} // namespace

class TestAudioOutputLater : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void playsOnceAServerAnswers()
    {
        // Asked without Qt's audio layer, which must stay untouched until the test's first look.
        if (QProcess::execute(u"pactl"_qs, {u"info"_qs}) != 0)
            QSKIP("no sound server could be reached (tests/support/with-pulseaudio starts one)");
        const QByteArray server = qgetenv("PULSE_SERVER");
        const QByteArray wav = toneWav();

        qputenv("PULSE_SERVER", "unix:" + QDir::tempPath().toUtf8() + "/no-sound-server-here");
        QVERIFY(!SndfileAudioPlayer::outputAvailable());
        QVERIFY(!SndfileAudioPlayer::open(wav));

        if (server.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", server);
        QVERIFY(SndfileAudioPlayer::outputAvailable());
        std::unique_ptr<AudioPlayer> player = SndfileAudioPlayer::open(wav);
        QVERIFY(player);
        QSignalSpy finished(player.get(), &AudioPlayer::finished);
        player->play();
        QVERIFY(finished.wait(10000));
        QVERIFY(player->currentTime() > 0.4);
    }
};

VEL_AUDIO_TEST_MAIN(TestAudioOutputLater)
#include "tst_audiooutputlater.moc"
