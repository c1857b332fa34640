/*
 * Plays tones made in memory and a spoken sentence through the machine's sound output, and checks
 * the positions and signals that come back. The tones are encoded by libsndfile through
 * MemoryWriter's callbacks, so no audio file is needed, and the resulting bytes go straight to the
 * player. Waits run Qt's event loop so that signals can be delivered; the timeouts are upper
 * bounds, not expected durations.
 */
#include "AudioTestMain.h"
#include "platform/EspeakSystemVoice.h"
#include "platform/SndfileAudioPlayer.h"

#include <QSignalSpy>
#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace {

// A sine tone encoded by libsndfile into memory.
struct MemoryWriter
{
    QByteArray data;
    sf_count_t position = 0;

    static sf_count_t length(void *self) { return static_cast<MemoryWriter *>(self)->data.size(); }
    // A whence other than SEEK_SET and SEEK_CUR counts from the end: with 44 bytes held, offset -4
    // gives 40. The position is not clamped, so read and write must cope with one past the end.
    static sf_count_t seek(sf_count_t offset, int whence, void *self)
    {
        auto *w = static_cast<MemoryWriter *>(self);
        w->position = whence == SEEK_SET   ? offset
                      : whence == SEEK_CUR ? w->position + offset
                                           : w->data.size() + offset;
        return w->position;
    }
    static sf_count_t read(void *buffer, sf_count_t count, void *self)
    {
        auto *w = static_cast<MemoryWriter *>(self);
        // Near the end the read is cut short: 100 bytes held, position 90 and a count of 20 give
        // 10. Past the end the difference is negative and the outer max makes it 0.
        const sf_count_t n =
            std::max<sf_count_t>(0, std::min<sf_count_t>(count, w->data.size() - w->position));
        memcpy(buffer, w->data.constData() + w->position, size_t(n));
        w->position += n;
        return n;
    }
    static sf_count_t write(const void *buffer, sf_count_t count, void *self)
    {
        auto *w = static_cast<MemoryWriter *>(self);
        // Grows the buffer just for the part beyond its end, so going back to patch a header
        // overwrites bytes in place: 4 bytes written at position 4 of 1000 leave the size at 1000.
        if (w->position + count > w->data.size())
            w->data.resize(w->position + count);
        memcpy(w->data.data() + w->position, buffer, size_t(count));
        w->position += count;
        return count;
    }
    static sf_count_t tell(void *self) { return static_cast<MemoryWriter *>(self)->position; }
};

QByteArray tone(double seconds, int format, int rate = 22050)
{
    MemoryWriter writer;
    SF_VIRTUAL_IO io{&MemoryWriter::length, &MemoryWriter::seek, &MemoryWriter::read,
                     &MemoryWriter::write, &MemoryWriter::tell};
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE *file = sf_open_virtual(&io, SFM_WRITE, &info, &writer);
    if (!file)
        return {};
    std::vector<short> samples(size_t(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = short(8000 * std::sin(2 * M_PI * 440 * double(i) / rate));
    sf_writef_short(file, samples.data(), sf_count_t(samples.size()));
    // Closing completes the file through the callbacks, so the writer must still be alive here and
    // its data is taken only afterwards.
    sf_close(file);
    return writer.data;
}

} // namespace

class TestAudioPlayback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!SndfileAudioPlayer::outputAvailable())
            QSKIP("no sound server could be reached (tests/support/with-pulseaudio starts one)");
    }

    void undecodableBytes()
    {
        QVERIFY(!SndfileAudioPlayer::open("not audio at all, just some text bytes"));
        QVERIFY(!SndfileAudioPlayer::open({}));
    }

    void playsToTheEnd_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<double>("rate");
        QTest::newRow("wav") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 1.0;
        QTest::newRow("wav at double speed") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 2.0;
        QTest::newRow("mp3") << (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) << 1.0;
    }

    // A null sink plays in blocks of up to two seconds, so nothing here is timed.
    void playsToTheEnd()
    {
        QFETCH(int, format);
        QFETCH(double, rate);
        const QByteArray data = tone(1.0, format);
        if (data.isEmpty())
            QSKIP("this libsndfile cannot encode the format");
        auto player = SndfileAudioPlayer::open(data);
        QVERIFY(player);
        // The tolerance leaves room for MP3, whose whole frames and padding can make the decoded
        // length differ from the one second encoded.
        QVERIFY(std::abs(player->duration() - 1.0) < 0.1);
        QSignalSpy finished(player.get(), &AudioPlayer::finished);
        player->setRate(rate);
        player->play();
        QVERIFY(player->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.1, 3000);
        const double early = player->currentTime();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QVERIFY(player->currentTime() > early);
        QVERIFY(!player->isPlaying());
        // The position is in the audio's own time, whatever the speed.
        QVERIFY(std::abs(player->currentTime() - 1.0) < 0.05);
    }

    void pauseHoldsThePosition()
    {
        auto player = SndfileAudioPlayer::open(tone(2.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        QVERIFY(player);
        player->play();
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.2, 3000);
        player->pause();
        QVERIFY(!player->isPlaying());
        const double held = player->currentTime();
        QTest::qWait(300);
        // Playback running on through the 300 ms wait would have moved by about 0.3 s, well over
        // the 0.1 accepted here.
        QVERIFY(player->currentTime() - held < 0.1);
        QSignalSpy finished(player.get(), &AudioPlayer::finished);
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
    }

    void systemVoiceSpeaksWordByWord()
    {
        EspeakSystemVoice voice;
        QSignalSpy words(&voice, &SystemVoice::wordStarted);
        QSignalSpy finished(&voice, &SystemVoice::finished);
        const QString text = u"Ciao a tutti, la città è bella."_qs;
        voice.speak(text, QString(), u"it"_qs, 1.5, 7);
        QVERIFY(voice.isSpeaking());
        QTRY_VERIFY_WITH_TIMEOUT(words.size() >= 2, 5000);
        // Pausing once two words have started puts the break inside the sentence, so the final
        // list also shows that resuming neither repeats nor drops a word.
        voice.pause();
        QVERIFY(voice.isPaused());
        voice.resume();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished.first().at(0).toULongLong(), 7u);
        QStringList spoken;
        for (const auto &args : words) {
            QCOMPARE(args.at(0).toULongLong(), 7u);
            // Start and length count QString characters, not UTF-8 bytes: è is at 23 here but at
            // byte 24, after the two-byte à.
            spoken.append(text.mid(args.at(1).toInt(), args.at(2).toInt()));
        }
        QCOMPARE(spoken, (QStringList{u"Ciao"_qs, u"a"_qs, u"tutti"_qs, u"la"_qs, u"città"_qs,
                                      u"è"_qs, u"bella"_qs}));
        QVERIFY(!voice.isSpeaking());
    }

    void stopEndsWithoutFinished()
    {
        EspeakSystemVoice voice;
        QSignalSpy finished(&voice, &SystemVoice::finished);
        voice.speak(u"Una frase abbastanza lunga da essere interrotta a metà."_qs, QString(),
                    u"it"_qs, 1.0, 1);
        QTest::qWait(200);
        voice.stop();
        QVERIFY(!voice.isSpeaking());
        // Gives a late finished signal time to arrive before the count is checked.
        QTest::qWait(200);
        QCOMPARE(finished.size(), 0);
    }
};

VEL_AUDIO_TEST_MAIN(TestAudioPlayback)
#include "tst_audioplayback.moc"
