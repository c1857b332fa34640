#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

#include <malloc.h>

// This process's memory now, in MiB.
struct ProcessMemory
{
    double rss = 0;
    double anon = 0;
    double file = 0;
    // The heap the program uses (a leak grows it; freed memory the allocator keeps does not).
    double heapInUse = 0;
    // Heap the allocator holds as free chunks, resident or already given back to the system.
    double heapFree = 0;

    static ProcessMemory now()
    {
        ProcessMemory m;
        const struct mallinfo2 info = mallinfo2();
        m.heapInUse = double(info.uordblks) / (1024.0 * 1024.0);
        m.heapFree = double(info.fordblks) / (1024.0 * 1024.0);
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return m;
        for (const QByteArray &line : status.readAll().split('\n')) {
            const double mib =
                line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
            if (line.startsWith("VmRSS:"))
                m.rss = mib;
            else if (line.startsWith("RssAnon:"))
                m.anon = mib;
            else if (line.startsWith("RssFile:"))
                m.file = mib;
        }
        return m;
    }
};
