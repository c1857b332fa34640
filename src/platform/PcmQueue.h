#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <cstdint>

// 16-bit interleaved samples handed from the thread that makes them (a decoder, a synthesizer)
// to the player on the main thread. The producer appends and finishes; the player reads on.
class PcmQueue : public QObject
{
    Q_OBJECT

public:
    PcmQueue(int sampleRate, int channels);

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }

    // Producer side, any thread.
    void append(const int16_t *samples, qsizetype frames);
    void finish();
    // Set by the player when it stops: the producer should give up.
    bool isCancelled() const { return m_cancelled.load(); }
    void cancel() { m_cancelled.store(true); }

    // Consumer side: up to maxFrames frames from frame `from`.
    QByteArray read(qint64 from, qint64 maxFrames) const;
    qint64 frames() const;
    bool isFinished() const;

Q_SIGNALS:
    // Emitted on the producer's thread; a queued connection brings it to the player.
    void dataAdded();

private:
    const int m_sampleRate;
    const int m_channels;
    mutable QMutex m_mutex;
    QByteArray m_data;
    bool m_finished = false;
    std::atomic<bool> m_cancelled{false};
};
