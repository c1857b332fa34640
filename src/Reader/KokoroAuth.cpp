#include "Reader/KokoroAuth.h"

#include "engines/Edition.h"
#include "platform/SafeFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray randomBytes(int size)
{
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), size);
}

// The secret in the file, or empty when the file is missing or cannot be trusted.
QByteArray readSecret(const QString &path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray secret;
    struct stat info = {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) == 0 && info.st_size == KokoroAuth::secretSize) {
        secret.resize(KokoroAuth::secretSize);
        ssize_t n;
        do {
            n = ::read(fd, secret.data(), size_t(secret.size()));
        } while (n < 0 && errno == EINTR);
        if (n != secret.size())
            secret.clear();
    }
    ::close(fd);
    return secret;
}

QByteArray hmac(const QByteArray &secret, const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, secret, QCryptographicHash::Sha256).toHex();
}

} // namespace

QString KokoroAuth::secretPath()
{
    return Edition::supportDir() + QStringLiteral("/kokoro.secret");
}

QByteArray KokoroAuth::secret()
{
    // Used when the folder cannot be written: this run keeps one secret all the same.
    static QHash<QString, QByteArray> unsaved;
    const QString path = secretPath();
    QByteArray secret = readSecret(path);
    if (!secret.isEmpty())
        return secret;
    if (const auto it = unsaved.constFind(path); it != unsaved.constEnd())
        return *it;
    secret = randomBytes(secretSize);
    if (!SafeFile::writeAtomically(path, secret, 0600))
        unsaved.insert(path, secret);
    return secret;
}

QByteArray KokoroAuth::challenge()
{
    return randomBytes(32).toHex();
}

QByteArray KokoroAuth::proof(const QByteArray &secret, const QByteArray &challenge)
{
    // Each kind of message has its own prefix, so a challenge can never be made to look like a
    // request and have our server sign it.
    return hmac(secret, "velmoranth-kokoro version\n" + challenge);
}

QByteArray KokoroAuth::signature(const QByteArray &secret, const QByteArray &verb,
                                 const QString &path, const QByteArray &body)
{
    return hmac(secret, "velmoranth-kokoro request\n" + verb + '\n' + path.toUtf8() + '\n' + body);
}

bool KokoroAuth::sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}
