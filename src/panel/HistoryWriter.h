#pragma once

#include "panel/HistoryEntry.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Writes the history file on a thread of its own, so that recording never waits on the disk.
// Snapshots are written in the order given; one given while another is still waiting replaces
// it, so a burst of changes costs one write. A failed write is dropped: the caller's list stays
// as it is and the next change writes the whole of it again.
class HistoryWriter
{
public:
    // Puts the bytes at the path for good; true when they are there.
    using WriteFunction = std::function<bool(const QString &path, const QByteArray &bytes)>;

    // setAsideFirst: the file on disk could not be read whole; it is set aside before the
    // first write, and nothing is written as long as that fails.
    HistoryWriter(const QString &filePath, bool setAsideFirst);
    // Writes what is still waiting, then stops.
    ~HistoryWriter();

    HistoryWriter(const HistoryWriter &) = delete;
    HistoryWriter &operator=(const HistoryWriter &) = delete;

    void setWriteFunction(WriteFunction write);

    // Takes a copy of the list (cheap: shared until the caller changes its own).
    void write(const QList<HistoryEntry> &entries);
    // Returns once every snapshot given so far is written or has failed.
    void flush();

private:
    void run();
    void save(const QList<HistoryEntry> &entries);

    const QString m_filePath;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<QList<HistoryEntry>> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    WriteFunction m_writeFunction;
    // Used only by the writing thread once it runs.
    bool m_setAsideFirst;
    std::thread m_thread;
};
