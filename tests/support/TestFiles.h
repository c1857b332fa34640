#pragma once

#include <QByteArray>
#include <QString>

// Small file helpers for tests that look at what the program wrote.
class TestFiles
{
public:
    // The whole file, or empty when it cannot be read.
    static QByteArray read(const QString &path);
    // Writes the file, creating its folder; false when it could not.
    static bool write(const QString &path, const QByteArray &bytes);
    // The POSIX permission bits, or -1 when the path does not exist.
    static int mode(const QString &path);
};
