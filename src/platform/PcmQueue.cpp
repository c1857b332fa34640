/*
 * Keeps the samples in one growing byte buffer under a mutex. Reading copies a range and removes
 * nothing, so the reader keeps its own frame position.
 */
#include "platform/PcmQueue.h"

#include <QMutexLocker>

PcmQueue::PcmQueue(int sampleRate, int channels)
    : m_sampleRate(sampleRate)
    , m_channels(channels)
{
}

void PcmQueue::append(const int16_t *samples, qsizetype frames)
{
    if (frames <= 0)
        return;
    {
        const QMutexLocker lock(&m_mutex);
        m_data.append(reinterpret_cast<const char *>(samples),
                      frames * m_channels * qsizetype(sizeof(int16_t)));
    }
    // Emitted after the lock is released: a directly connected slot may call read(), and the mutex
    // is not recursive.
    Q_EMIT dataAdded();
}

void PcmQueue::finish()
{
    {
        const QMutexLocker lock(&m_mutex);
        m_finished = true;
    }
    Q_EMIT dataAdded();
}

QByteArray PcmQueue::read(qint64 from, qint64 maxFrames) const
{
    const qint64 frameBytes = m_channels * qint64(sizeof(int16_t));
    const QMutexLocker lock(&m_mutex);
    // With two channels, 4000 bytes are 1000 frames, so from = 900 leaves 100. An empty result
    // means only "nothing yet" until isFinished() is true.
    const qint64 available = m_data.size() / frameBytes - from;
    if (available <= 0 || maxFrames <= 0)
        return {};
    return m_data.mid(from * frameBytes, std::min(available, maxFrames) * frameBytes);
}

qint64 PcmQueue::frames() const
{
    const QMutexLocker lock(&m_mutex);
    return m_data.size() / (m_channels * qint64(sizeof(int16_t)));
}

bool PcmQueue::isFinished() const
{
    const QMutexLocker lock(&m_mutex);
    return m_finished;
}
