#include "platform/SndfileAudioPlayer.h"

#include "platform/PcmQueue.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <sndfile.h>
#include <sonic.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int pumpMs = 10;
// Far longer than the sound server takes to answer a stream's disconnection.
constexpr int sinkAfterlifeMs = 5000;
constexpr qint64 decodeChunkFrames = 4096;

// libsndfile's virtual I/O over bytes in memory.
struct MemoryFile
{
    QByteArray data;
    sf_count_t position = 0;

    static sf_count_t length(void *self) { return static_cast<MemoryFile *>(self)->data.size(); }
    static sf_count_t seek(sf_count_t offset, int whence, void *self)
    {
        auto *file = static_cast<MemoryFile *>(self);
        sf_count_t target = offset;
        if (whence == SEEK_CUR)
            target += file->position;
        else if (whence == SEEK_END)
            target += file->data.size();
        if (target < 0 || target > file->data.size())
            return -1;
        file->position = target;
        return target;
    }
    static sf_count_t read(void *buffer, sf_count_t count, void *self)
    {
        auto *file = static_cast<MemoryFile *>(self);
        const sf_count_t n = std::clamp<sf_count_t>(file->data.size() - file->position, 0, count);
        std::memcpy(buffer, file->data.constData() + file->position, size_t(n));
        file->position += n;
        return n;
    }
    static sf_count_t write(const void *, sf_count_t, void *) { return 0; }
    static sf_count_t tell(void *self) { return static_cast<MemoryFile *>(self)->position; }

    SNDFILE *open(SF_INFO &info)
    {
        static SF_VIRTUAL_IO io{&length, &seek, &read, &write, &tell};
        info = {};
        return sf_open_virtual(&io, SFM_READ, &info, this);
    }
};

void decode(QByteArray data, std::shared_ptr<PcmQueue> queue)
{
    MemoryFile file{std::move(data)};
    SF_INFO info;
    SNDFILE *sound = file.open(info);
    if (sound) {
        std::vector<int16_t> buffer(size_t(decodeChunkFrames * info.channels));
        while (!queue->isCancelled()) {
            const sf_count_t got = sf_readf_short(sound, buffer.data(), decodeChunkFrames);
            if (got <= 0)
                break;
            queue->append(buffer.data(), got);
        }
        sf_close(sound);
    }
    queue->finish();
}

bool socketAnswers(const QByteArray &path)
{
    sockaddr_un address{};
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

// Whether the sound server's socket takes a connection (PipeWire serves the same one). Asked
// before Qt's audio layer is touched: that layer connects to the server once, at its first
// use, and never tries again when that first connection failed, so touching it while no
// server runs would leave the program mute until it restarts.
bool soundServerAnswers()
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    if (!server.isEmpty()) {
        for (const QByteArray &entry : server.split(' ')) {
            if (entry.isEmpty())
                continue;
            const QByteArray path = entry.startsWith("unix:") ? entry.mid(5) : entry;
            if (!path.startsWith('/'))
                return true; // a network server: left to Qt
            if (socketAnswers(path))
                return true;
        }
        return false;
    }
    QByteArray folder = qgetenv("PULSE_RUNTIME_PATH");
    if (folder.isEmpty()) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return true; // nowhere to look: left to Qt
        folder = runtime + "/pulse";
    }
    return socketAnswers(folder + "/native");
}

void chooseBackend()
{
    // Qt's ffmpeg media backend crashes here; the GStreamer one serves PulseAudio well.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

QAudioFormat formatOf(const PcmQueue &queue)
{
    QAudioFormat format;
    format.setSampleRate(queue.sampleRate());
    format.setChannelCount(queue.channels());
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

} // namespace

std::unique_ptr<AudioPlayer> SndfileAudioPlayer::open(const QByteArray &data)
{
    MemoryFile probe{data};
    SF_INFO info;
    SNDFILE *sound = probe.open(info);
    if (!sound)
        return nullptr;
    sf_close(sound);
    if (info.channels < 1 || info.samplerate < 1)
        return nullptr;
    auto queue = std::make_shared<PcmQueue>(info.samplerate, info.channels);
    std::unique_ptr<SndfileAudioPlayer> player(
        new SndfileAudioPlayer(queue, std::max<sf_count_t>(info.frames, 0)));
    if (!player->openOutput())
        return nullptr;
    // Decoding runs on a worker; the queue outlives the player if need be.
    (void)QtConcurrent::run(decode, data, queue);
    return player;
}

std::unique_ptr<SndfileAudioPlayer> SndfileAudioPlayer::openStream(std::shared_ptr<PcmQueue> queue)
{
    std::unique_ptr<SndfileAudioPlayer> player(new SndfileAudioPlayer(std::move(queue), 0));
    if (!player->openOutput())
        return nullptr;
    return player;
}

bool SndfileAudioPlayer::outputAvailable()
{
    chooseBackend();
    return soundServerAnswers() && !QMediaDevices::defaultAudioOutput().isNull();
}

SndfileAudioPlayer::SndfileAudioPlayer(std::shared_ptr<PcmQueue> queue, qint64 knownFrames)
    : m_queue(std::move(queue))
    , m_knownFrames(knownFrames)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(pumpMs);
    connect(m_timer, &QTimer::timeout, this, &SndfileAudioPlayer::pump);
}

SndfileAudioPlayer::~SndfileAudioPlayer()
{
    m_queue->cancel();
    if (m_sink) {
        m_sink->stop();
        // Qt 6.4's PulseAudio sink can still receive the answer to its stream's drain on the
        // sound server's thread after stop(), and calls itself with it: deleted at once, it
        // crashes the program now and then at the end of a reading. It outlives the player by a
        // little; left over when the program ends, it goes with the process.
        QTimer::singleShot(sinkAfterlifeMs, m_sink, &QObject::deleteLater);
    }
    if (m_sonic)
        sonicDestroyStream(m_sonic);
}

bool SndfileAudioPlayer::openOutput()
{
    // A fresh sink on the default output of now, for every reading.
    chooseBackend();
    if (!soundServerAnswers())
        return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    // No parent: Qt 6.4 gives the sink's backend the same parent, which would take the backend
    // down with the player while the sink lives on (see the destructor).
    m_sink = new QAudioSink(device, formatOf(*m_queue));
    connect(m_queue.get(), &PcmQueue::dataAdded, this, &SndfileAudioPlayer::pump,
            Qt::QueuedConnection);
    return true;
}

void SndfileAudioPlayer::play()
{
    if (m_playing || m_done || !m_sink)
        return;
    m_playing = true;
    m_timer->start();
    if (m_sink->state() == QAudio::SuspendedState) {
        m_sink->resume();
    } else if (!m_output) {
        m_output = m_sink->start();
        if (!m_output || m_sink->error() != QAudio::NoError) {
            // The sound server went away since the player was made: end rather than hang.
            m_queue->cancel();
            m_heardAtEnd = m_written;
            m_playing = false;
            m_done = true;
            m_timer->stop();
            Q_EMIT finished();
            return;
        }
    }
    pump();
}

void SndfileAudioPlayer::pause()
{
    if (!m_playing)
        return;
    m_playing = false;
    m_timer->stop();
    m_sink->suspend();
}

void SndfileAudioPlayer::stop()
{
    m_playing = false;
    m_done = true;
    m_timer->stop();
    m_queue->cancel();
    if (m_sink)
        m_sink->stop();
}

double SndfileAudioPlayer::duration() const
{
    const qint64 frames = m_knownFrames > 0 ? m_knownFrames : m_queue->frames();
    return double(frames) / m_queue->sampleRate();
}

qint64 SndfileAudioPlayer::heardOutputFrames() const
{
    if (m_heardAtEnd >= 0)
        return m_heardAtEnd;
    if (!m_output)
        return 0;
    const qint64 frames = m_sink->processedUSecs() * m_queue->sampleRate() / 1'000'000;
    return std::min(frames, m_written);
}

double SndfileAudioPlayer::currentTime() const
{
    const double source = m_markSource + double(heardOutputFrames() - m_markOutput) * m_rate;
    return std::clamp(source, 0.0, double(m_read)) / m_queue->sampleRate();
}

void SndfileAudioPlayer::setRate(double rate)
{
    if (rate <= 0 || rate == m_rate)
        return;
    m_markSource = currentTime() * m_queue->sampleRate();
    m_markOutput = heardOutputFrames();
    m_rate = rate;
    if (!m_sonic) {
        m_sonic = sonicCreateStream(m_queue->sampleRate(), m_queue->channels());
        m_sonicFlushed = false;
    }
    sonicSetSpeed(m_sonic, float(rate));
}

qint64 SndfileAudioPlayer::produce(char *data, qint64 maxBytes)
{
    const qint64 frameBytes = m_queue->channels() * qint64(sizeof(int16_t));
    const qint64 wanted = maxBytes / frameBytes;
    if (!m_playing || wanted <= 0)
        return 0;
    qint64 frames = 0;
    if (!m_sonic) {
        const QByteArray in = m_queue->read(m_read, wanted);
        frames = in.size() / frameBytes;
        std::memcpy(data, in.constData(), size_t(in.size()));
        m_read += frames;
    } else {
        // Keep sonic fed until it has enough output or the source runs dry.
        while (sonicSamplesAvailable(m_sonic) < wanted) {
            QByteArray in = m_queue->read(m_read, 1024);
            if (in.isEmpty()) {
                if (m_queue->isFinished() && !m_sonicFlushed) {
                    sonicFlushStream(m_sonic);
                    m_sonicFlushed = true;
                }
                break;
            }
            const qint64 got = in.size() / frameBytes;
            sonicWriteShortToStream(m_sonic, reinterpret_cast<short *>(in.data()), int(got));
            m_read += got;
        }
        frames = sonicReadShortFromStream(m_sonic, reinterpret_cast<short *>(data), int(wanted));
    }
    m_written += frames;
    if (frames > 0 && !m_started) {
        m_started = true;
        QMetaObject::invokeMethod(this, &SndfileAudioPlayer::audioStarted, Qt::QueuedConnection);
    }
    return frames * frameBytes;
}

void SndfileAudioPlayer::pump()
{
    if (!m_playing || !m_output)
        return;
    qint64 room = m_sink->bytesFree();
    if (!m_pending.isEmpty()) {
        const qint64 n = m_output->write(m_pending.left(room));
        m_pending.remove(0, std::max<qint64>(n, 0));
        room -= std::max<qint64>(n, 0);
    }
    if (m_pending.isEmpty() && room > 0) {
        QByteArray out(room, Qt::Uninitialized);
        out.resize(produce(out.data(), room));
        if (!out.isEmpty()) {
            const qint64 n = m_output->write(out);
            if (n < out.size())
                m_pending = out.mid(std::max<qint64>(n, 0));
        }
    }
    checkEnd();
}

void SndfileAudioPlayer::checkEnd()
{
    if (!m_playing)
        return;

    const bool sourceDone = m_queue->isFinished() && m_read >= m_queue->frames() &&
                            m_pending.isEmpty() &&
                            (!m_sonic || (m_sonicFlushed && sonicSamplesAvailable(m_sonic) == 0));
    // The sink counts whole microseconds, so allow a few frames of rounding.
    const qint64 slack = m_queue->sampleRate() / 1000;
    if (sourceDone &&
        (m_sink->state() == QAudio::IdleState || heardOutputFrames() + slack >= m_written)) {
        m_heardAtEnd = m_written;
        m_playing = false;
        m_done = true;
        m_timer->stop();
        m_sink->stop();
        Q_EMIT finished();
    }
}
