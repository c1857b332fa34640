#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool isGone(int error)
{
    return error == ENOENT || error == ENOTDIR;
}
} // namespace

SafeFile::Contents SafeFile::readRegular(const QString &path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    {
    };
    // Looked at before opening: a pipe is never opened, not even without blocking.
    if (::lstat(name.constData(), &st) != 0)
        return {isGone(errno) ? Contents::Status::absent : Contents::Status::unreadable, {}};
    if (!S_ISREG(st.st_mode) || st.st_size > maxBytes)
        return {Contents::Status::unreadable, {}};

    // The path may have been replaced since: no link followed, no wait on a pipe, and the
    // type checked again on what was actually opened.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {isGone(errno) ? Contents::Status::absent : Contents::Status::unreadable, {}};
    Contents out{Contents::Status::unreadable, {}};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes) {
        QByteArray bytes;
        bytes.resize(qsizetype(st.st_size) + 1);
        qsizetype got = 0;
        bool ok = true;
        // A file that grows while read is cut off at the cap, never followed further.
        while (ok && got <= maxBytes) {
            if (got == bytes.size())
                bytes.resize(qMin<qsizetype>(bytes.size() * 2, qsizetype(maxBytes) + 1));
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            got += n;
        }
        if (ok && got <= maxBytes) {
            bytes.resize(got);
            out = {Contents::Status::read, bytes};
        }
    }
    ::close(fd);
    return out;
}

bool SafeFile::isPresent(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool SafeFile::writeAtomically(const QString &path, const QByteArray &data, int mode)
{
    QByteArray tmpl = QFile::encodeName(path) + ".XXXXXX";
    // mkstemp creates the file 0600, so a secret is never readable by others, not even briefly.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    qsizetype written = 0;
    while (ok && written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += n;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpl.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok)
        ::unlink(tmpl.constData());
    return ok;
}

QString SafeFile::moveAside(const QString &path)
{
    // Plain rename(2): QFile::rename falls back to copying, which would open a pipe or follow a
    // link. RENAME_NOREPLACE keeps an earlier file set aside even when the name was taken just
    // now.
    const QByteArray from = QFile::encodeName(path);
    const QString base = path + QStringLiteral(".illeggibile");
    for (int n = 1; n < 1000; ++n) {
        const QString target = n == 1 ? base : base + QLatin1Char('.') + QString::number(n);
        if (isPresent(target))
            continue;
        const QByteArray to = QFile::encodeName(target);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) ==
            0)
            return target;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return {};
        // A file system without RENAME_NOREPLACE: the name was free a moment ago.
        return ::rename(from.constData(), to.constData()) == 0 ? target : QString();
    }
    return {};
}

bool SafeFile::makePrivateDir(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QByteArray current;
    for (const QString &part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += '/' + QFile::encodeName(part);
        struct stat st
        {
        };
        // Existing folders (a linked ~/.config included) are the user's: left as they are.
        if (::stat(current.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        if (errno != ENOENT)
            return false;
        if (::mkdir(current.constData(), 0700) != 0) {
            if (errno != EEXIST)
                return false;
            continue; // made by someone else just now
        }
        // mkdir takes the umask off; a umask such as 0277 would leave it unwritable.
        const int fd = ::open(current.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::fchmod(fd, 0700) == 0;
        ::close(fd);
        if (!ok)
            return false;
    }
    return QFileInfo(absolute).isDir();
}
