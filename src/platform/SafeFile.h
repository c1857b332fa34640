#pragma once

#include <QByteArray>
#include <QString>

// Reading, writing and setting aside the program's own data files, and making its folders.
class SafeFile
{
public:
    struct Contents
    {
        // absent: nothing at the path; unreadable: something is there but it is not a regular
        // file of at most the cap that could be read (a link, a pipe, a folder, a device, a
        // larger file, no permission).
        enum class Status { absent, read, unreadable };
        Status status = Status::absent;
        QByteArray bytes;
    };

    // Reads a regular file of at most `maxBytes` bytes. A link at `path` is never followed and
    // a pipe or device never opened for reading, so a hostile file can neither block the
    // caller nor make it read without end.
    static Contents readRegular(const QString &path, qint64 maxBytes);

    // True when anything is at `path`, a dangling link included.
    static bool isPresent(const QString &path);

    // Writes the bytes to a temporary file beside `path` that has `mode` from the moment it
    // exists, flushes it to disk and renames it over `path`: the file holds either the old or
    // the new content, never a mix. False when anything failed (the old file is then intact).
    static bool writeAtomically(const QString &path, const QByteArray &data, int mode = 0600);

    // Renames an unreadable file to "<path>.illeggibile" (".illeggibile.2", ... when taken) so
    // the next write cannot destroy what the user had. A link is renamed itself, never its
    // target, and nothing is opened. Returns the new path, or empty.
    static QString moveAside(const QString &path);

    // Creates `path` and every missing folder above it owner-only (0700) whatever the umask;
    // folders that already exist are left as they are. True when `path` is a folder at the end.
    static bool makePrivateDir(const QString &path);
};
