/*
 * Hands history snapshots from the callers to one writer thread through a single slot, m_pending,
 * guarded by m_mutex. write() fills the slot and wakes run(), which empties it, marks itself busy
 * and calls save() with the lock released. flush() waits for that cycle to end, and the destructor
 * asks for a stop and joins the thread.
 */
#include "panel/HistoryWriter.h"

#include "platform/SafeFile.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <pthread.h>

HistoryWriter::HistoryWriter(const QString &filePath, bool setAsideFirst)
    : m_filePath(filePath)
    , m_writeFunction([](const QString &path, const QByteArray &bytes) {
        SafeFile::makePrivateDir(QFileInfo(path).absolutePath());
        return SafeFile::writeAtomically(path, bytes, 0600);
    })
    , m_setAsideFirst(setAsideFirst)
{
}

HistoryWriter::~HistoryWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void HistoryWriter::setWriteFunction(WriteFunction write)
{
    std::lock_guard lock(m_mutex);
    m_writeFunction = std::move(write);
}

void HistoryWriter::write(const QList<HistoryEntry> &entries)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = entries;
        // The thread starts with the first snapshot, so a writer that is given none has nothing to
        // join.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void HistoryWriter::flush()
{
    std::unique_lock lock(m_mutex);
    // Both conditions count: the slot is already empty while its snapshot is still being saved.
    m_idle.wait(lock, [this] { return !m_pending && !m_busy; });
}

void HistoryWriter::run()
{
    pthread_setname_np(pthread_self(), "history writer");
    std::unique_lock lock(m_mutex);
    for (;;) {
        // What is waiting is written even when asked to stop: nothing is lost at quit.
        m_wake.wait(lock, [this] { return m_pending || m_stop; });
        if (!m_pending)
            return;
        QList<HistoryEntry> entries = std::move(*m_pending);
        m_pending.reset();
        m_busy = true;
        // save() locks m_mutex itself, so keeping it here would deadlock; write() would also wait
        // for the disk.
        lock.unlock();
        save(entries);
        // Let go of the list before saying so: the next change then needs no copy of it.
        entries = {};
        lock.lock();
        m_busy = false;
        if (!m_pending)
            m_idle.notify_all();
    }
}

void HistoryWriter::save(const QList<HistoryEntry> &entries)
{
    QJsonArray array;
    for (const HistoryEntry &entry : entries)
        array.append(entry.toJson());
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    if (m_setAsideFirst && SafeFile::isPresent(m_filePath)) {
        // An empty result means the move failed. The flag stays set, so the next snapshot tries
        // again.
        if (SafeFile::moveAside(m_filePath).isEmpty())
            return; // never overwrite what could not be kept
    }
    m_setAsideFirst = false;
    WriteFunction writeFunction;
    {
        std::lock_guard lock(m_mutex);
        writeFunction = m_writeFunction;
    }
    writeFunction(m_filePath, bytes);
}
