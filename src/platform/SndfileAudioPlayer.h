#pragma once

#include "platform/AudioPlayer.h"

#include <QElapsedTimer>

#include <memory>

class PcmQueue;
class QAudioSink;
class QIODevice;
class QTimer;
struct sonicStreamStruct;

// The audio player on this system: libsndfile decodes (on a worker), sonic changes the speed
// without the pitch, QAudioSink plays. Lives on the main thread.
class SndfileAudioPlayer final : public AudioPlayer
{
    Q_OBJECT

public:
    // WAV, MP3 and whatever else libsndfile reads, from memory. None when the bytes are no
    // audio it knows or no sound output can be opened.
    static std::unique_ptr<AudioPlayer> open(const QByteArray &data);
    // Plays the queue's samples as its producer adds them. None when no sound output opens.
    static std::unique_ptr<SndfileAudioPlayer> openStream(std::shared_ptr<PcmQueue> queue);
    // Whether a sound output can be opened at all (a sound server answers).
    static bool outputAvailable();

    ~SndfileAudioPlayer() override;

    void play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override { return m_playing; }
    double duration() const override;
    double currentTime() const override;
    void setRate(double rate) override;

Q_SIGNALS:
    // The first samples went to the sound output.
    void audioStarted();

private:
    SndfileAudioPlayer(std::shared_ptr<PcmQueue> queue, qint64 knownFrames);
    bool openOutput();
    // Output bytes from the queue, through sonic when the speed is not 1.
    qint64 produce(char *data, qint64 maxBytes);
    void pump();
    void checkEnd();
    qint64 heardOutputFrames() const;

    std::shared_ptr<PcmQueue> m_queue;
    qint64 m_knownFrames; // 0 while the length is unknown
    QAudioSink *m_sink = nullptr;
    QIODevice *m_output = nullptr; // the sink's input, once started
    QByteArray m_pending;          // output the sink had no room for
    QTimer *m_timer = nullptr;
    sonicStreamStruct *m_sonic = nullptr;
    bool m_sonicFlushed = false;
    double m_rate = 1.0;
    qint64 m_read = 0;    // source frames taken from the queue
    qint64 m_written = 0; // output frames handed to the sink
    // Where the current speed began: output frames written and source frames then heard.
    qint64 m_markOutput = 0;
    double m_markSource = 0;
    qint64 m_heardAtEnd = -1; // output frames heard, once the end was played
    bool m_playing = false;
    bool m_started = false;
    bool m_done = false;
};
