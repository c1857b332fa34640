/*
 * Builds a one-line description from the os-release file and uname(). The file's text goes through
 * valueOf(), which finds a key's line, and unquote(), which undoes the shell quoting. Each source
 * that fails has a fallback, so current() does not return an empty string.
 */
#include "settings/SystemDescription.h"

#include <QFile>
#include <QStringList>

#include <sys/utsname.h>

namespace {

// os-release values are shell words: one pair of quotes around them, backslash escapes inside.
QString unquote(const QString &raw)
{
    QString value = raw.trimmed();
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // The backslash is skipped and the next character is kept as it stands, so a\$b becomes
        // a$b. A backslash at the very end stays.
        if (value.at(i) == u'\\' && i + 1 < value.size())
            ++i;
        out.append(value.at(i));
    }
    return out;
}

// The first line with the key wins, even when its value is empty. The whole text before the equals
// sign must match, so NAME does not find PRETTY_NAME.
QString valueOf(const QByteArray &osRelease, QStringView key)
{
    const QStringList lines = QString::fromUtf8(osRelease).split(u'\n');
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'#'))
            continue;
        const qsizetype equals = trimmed.indexOf(u'=');
        if (equals > 0 && QStringView(trimmed).left(equals) == key)
            return unquote(trimmed.mid(equals + 1)).simplified();
    }
    return {};
}

QByteArray readOsRelease()
{
    // /etc/os-release is usually a link into /usr/lib; the second is the documented fallback.
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        // The first file that opens ends the search; the read is capped at 64 KiB.
        if (file.open(QIODevice::ReadOnly))
            return file.read(64 * 1024);
    }
    return {};
}

} // namespace

QString SystemDescription::prettyName(const QByteArray &osRelease)
{
    const QString pretty = valueOf(osRelease, u"PRETTY_NAME");
    return pretty.isEmpty() ? valueOf(osRelease, u"NAME") : pretty;
}

QString SystemDescription::current()
{
    QString name = prettyName(readOsRelease());
    if (name.isEmpty())
        name = QStringLiteral("Linux");
    utsname uts{};
    if (uname(&uts) != 0)
        return name;
    return name + QStringLiteral(", ") + QString::fromUtf8(uts.sysname) + u' ' +
           QString::fromUtf8(uts.release);
}
