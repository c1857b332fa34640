#pragma once

#include <QByteArray>
#include <QString>

// Writing and setting aside the program's own data files.
class SafeFile
{
public:
    // Writes the bytes to a temporary file beside `path` that has `mode` from the moment it
    // exists, flushes it to disk and renames it over `path`: the file holds either the old or
    // the new content, never a mix. False when anything failed (the old file is then intact).
    static bool writeAtomically(const QString &path, const QByteArray &data, int mode = 0600);

    // Renames an unreadable file to "<path>.illeggibile" (".illeggibile.2", ... when taken) so
    // the next write cannot destroy what the user had. Returns the new path, or empty.
    static QString moveAside(const QString &path);
};
