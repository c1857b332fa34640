/*
 * Turns opening at login on and off by writing or removing one desktop file in the user's
 * autostart folder. The file is the only record of the setting: isEnabled reads it each time and
 * nothing is cached. Before replacing or removing, setEnabled asks isOurs, which recognises the
 * program's files by the form of their Exec value. That form is made by execValue and
 * fileContents, so a change to it must be matched in isOurs, or files already written would be
 * taken for someone else's.
 */
#include "settings/LoginItem.h"

#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program reads the flag itself: `env NAME=1 <path>` would take a path holding "=" for one
// more variable and never start the program.
const QString loginArgument = QStringLiteral("--autostart");
// What earlier versions wrote; such a file is still ours.
const QString oldExecPrefix = QStringLiteral("env VELMORANTH_AUTOSTART=1 ");
constexpr qint64 maxFileBytes = 64 * 1024;

QString autostartDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

// The home folder written as "~", for messages.
QString shown(const QString &path)
{
    const QString home = QDir::homePath();
    // The slash is part of the test so that only whole folder names match: with the home /home/u,
    // /home/u/.config becomes ~/.config, while /home/u2/x stays as it is.
    if (!home.isEmpty() && path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

// The string escapes of a Desktop Entry value; they are undone before the Exec quoting is.
QString escapeValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// Undoes escapeValue in one pass from the left, so an escaped backslash followed by "n" gives a
// backslash and an "n", not a line break. An unknown escape loses its backslash, and a lone one at
// the end is kept.
QString unescapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else if (next == u's')
            out += u' ';
        else
            out += next;
    }
    return out;
}

// A folder itself, never through a link: one in the file's place cannot be written over.
bool isFolder(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

LoginItem::LoginItem(QString programPath)
    : m_programPath(std::move(programPath))
{
}

LoginItem LoginItem::forThisProgram()
{
    return LoginItem(QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath());
}

QString LoginItem::filePath()
{
    return autostartDir() + QStringLiteral("/velmoranth.desktop");
}

// Works on one character at a time: /opt/a$b becomes "/opt/a\$b" and /opt/5% becomes "/opt/5%%",
// quotes included.
QString LoginItem::quoteArgument(const QString &argument)
{
    QString quoted;
    quoted += u'"';
    for (const QChar c : argument) {
        // Inside double quotes these four take a backslash; "%" is doubled so that it is no
        // field code.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

QString LoginItem::execValue() const
{
    return quoteArgument(m_programPath) + u' ' + loginArgument;
}

// Two layers, in this order: the Exec quoting, then the escapes of the value, which a reader
// undoes first. The path /opt/a$b is quoted as "/opt/a\$b" and stands in the file as "/opt/a\\$b".
// No Hidden line is written, so writing over a hidden file of ours enables it again.
QByteArray LoginItem::fileContents() const
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Velmoranth\n"
                                        "Comment=Traduzione e lettura ad alta voce\n"
                                        "Icon=velmoranth\n") +
                         u"Exec=" % escapeValue(execValue()) % u'\n' +
                         QStringLiteral("Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool LoginItem::isEnabled() const
{
    bool hidden = false;
    return isOurs(&hidden) && !hidden;
}

// Looks at the form of the Exec value, not at the path in it, so a file written when the program
// was in another folder still counts as ours. If a key is repeated, its last line decides.
// `hidden` is changed only by a Hidden line, so the caller must set it beforehand.
bool LoginItem::isOurs(bool *hidden) const
{
    const SafeFile::Contents file = SafeFile::readRegular(filePath(), maxFileBytes);
    // What cannot be read is not ours, and so is not removed by setEnabled.
    if (file.status != SafeFile::Contents::Status::read)
        return false;
    bool ours = false;
    for (const QByteArray &rawLine : file.bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[') && line != u"[Desktop Entry]")
            break; // only the main group counts
        // Only the first "=" separates key and value, so a path holding "=" stays whole. Blank
        // lines have none and are skipped; a commented line such as "#Exec=..." gives the key
        // "#Exec", which matches nothing.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = unescapeValue(line.mid(equals + 1).trimmed());
        if (key == u"Exec")
            ours = value.startsWith(oldExecPrefix) ||
                   (value.startsWith(u'"') && value.endsWith(u"\" " % loginArgument));
        else if (key == u"Hidden" && hidden)
            *hidden = value == u"true";
    }
    return ours;
}

// Covers the errors a file operation is likely to give; others get the general text, and the
// number still tells them apart. EACCES, 13 on Linux, reads "permesso negato (codice 13)".
QString LoginItem::systemError(int error)
{
    // strerror() gives English wherever the C library has no Italian messages installed.
    const char16_t *text = u"errore di sistema";
    switch (error) {
    case EACCES:
        text = u"permesso negato";
        break;
    case EPERM:
        text = u"operazione non permessa";
        break;
    case EROFS:
        text = u"file system in sola lettura";
        break;
    case ENOENT:
        text = u"file o cartella inesistente";
        break;
    case EBUSY:
        text = u"dispositivo o risorsa occupata";
        break;
    case EIO:
        text = u"errore di input/output";
        break;
    case ENOSPC:
        text = u"spazio esaurito sul dispositivo";
        break;
    case EDQUOT:
        text = u"quota del disco superata";
        break;
    case ENOTDIR:
        text = u"un elemento del percorso non è una cartella";
        break;
    case EISDIR:
        text = u"è una cartella";
        break;
    case ENAMETOOLONG:
        text = u"nome troppo lungo";
        break;
    case ELOOP:
        text = u"troppi collegamenti simbolici";
        break;
    default:
        break;
    }
    return QString::fromUtf16(text) % u" (codice " % QString::number(error) % u')';
}

// Turning on writes the whole file again even if it is already ours, which also updates the
// program's path. Turning off with no file, or with one that is not ours, counts as success, since
// in both cases this program has no login item to remove.
QString LoginItem::setEnabled(bool on) const
{
    const QString path = filePath();
    if (on) {
        // Never replaces a file someone else put there.
        if (SafeFile::isPresent(path) && !isFolder(path) && !isOurs())
            return u"C'è già un file " % shown(path) %
                   QStringLiteral(" che non è di Velmoranth: resta com'è. Toglilo tu se vuoi "
                                  "che sia Velmoranth ad aprirsi all'accesso.");
        if (!SafeFile::makePrivateDir(autostartDir()))
            return u"Impossibile creare la cartella " % shown(autostartDir()) % u'.';
        if (!SafeFile::writeAtomically(path, fileContents(), 0644))
            return u"Impossibile scrivere " % shown(path) %
                   QStringLiteral(": controlla i permessi della cartella.");
        return {};
    }
    if (!SafeFile::isPresent(path))
        return {};
    // Never removes a file someone else put there.
    if (!isOurs())
        return {};
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        // Kept at once, because building the message may itself change errno.
        const int error = errno;
        return u"Impossibile togliere " % shown(path) % u": " % systemError(error) % u'.';
    }
    return {};
}
