/*
 * Streams a file into a hidden temporary file, verifies it on disk and moves it to a free name.
 * start() refuses bad input before any request, then the reply's signals drive onMetaData(),
 * onReadyRead() and onFinished(). A step that wants to stop early records its cause in
 * m_stopReason before aborting the reply, and onFinished() reports that cause rather than the
 * abort's own error. The end is reported by fail() or by the success branch of onFinished(), and
 * m_done keeps finished() to a single emission.
 */
#include "app/UpdateDownload.h"

#include "app/DebianPackage.h"
#include "app/HttpsFetch.h"
#include "platform/Network.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTemporaryFile>

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxNames = 100;

// Moves the file to a name nothing holds; 0, or the error (EEXIST: the name is taken).
int moveWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two errors are taken to mean that the flag is not supported; anything else,
    // EEXIST included, goes to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without that flag: a hard link never replaces a name either.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

std::optional<QByteArray> decodeSignature(const QString &text)
{
    // An Ed25519 signature has 64 bytes, so 88 Base64 characters with padding. toLatin1() turns
    // characters outside Latin-1 into '?', which strict decoding rejects.
    const QByteArray ascii = text.trimmed().toLatin1();
    if (ascii.size() % 4 != 0)
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_BYTES)
        return std::nullopt;
    return *decoded;
}

// The last path segment of the address, never hidden and never a path.
QString safeName(const QString &wanted)
{
    // "../a.deb" becomes ".._a.deb" and then "_a.deb".
    QString name = wanted;
    name.replace(u'/', u'_');
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("Velmoranth-update") : name;
}

} // namespace

UpdateDownload::UpdateDownload(Request request, QObject *parent)
    : QObject(parent)
    , m_request(std::move(request))
{
}

UpdateDownload::~UpdateDownload()
{
    if (m_reply) {
        // Disconnected first, since abort() would otherwise call onFinished() on an object being
        // destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void UpdateDownload::start()
{
    const std::optional<QByteArray> signature = decodeSignature(m_request.signature);
    // sodium_init() gives 1 when already initialised, so only a negative result is a failure.
    if (!signature || m_request.publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
        sodium_init() < 0) {
        fail(Failure::Unsigned);
        return;
    }
    m_signature = *signature;
    if (!HttpsFetch::isHttps(m_request.url)) {
        fail(Failure::Insecure);
        return;
    }
    // An announced 10 MiB sets the limit to 10 MiB; 0 leaves it at kMaxBytes.
    if (m_request.announcedLength > 0)
        m_limit = std::min(m_request.announcedLength, kMaxBytes);
    m_total = m_request.announcedLength;

    // Placed in the target folder itself, so the final rename stays within one file system.
    m_file = std::make_unique<QTemporaryFile>(
        QDir(m_request.folder).filePath(QStringLiteral(".Velmoranth-download-XXXXXX.part")));
    if (!QDir().mkpath(m_request.folder) || !m_file->open()) {
        fail(Failure::CannotSave);
        return;
    }

    m_reply = Network::send(
        HttpsFetch::request(m_request.url, kStallTimeout, deadlineFor(m_request.announcedLength)),
        "GET");
    HttpsFetch::guardRedirects(m_reply, [this] { m_stopReason = Failure::Insecure; });
    HttpsFetch::keepDeadline(m_reply, [this] {
        // An earlier reason wins over the deadline.
        if (m_stopReason == Failure::None)
            m_stopReason = Failure::Transport;
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &UpdateDownload::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownload::onFinished);
}

std::chrono::milliseconds UpdateDownload::deadlineFor(qint64 announcedLength)
{
    // 512 MiB at 32 KiB per second gives 16384 s, about 4.5 hours; 1 MiB would give 32 s and is
    // raised to the two-minute floor. The division rounds up to whole milliseconds.
    const qint64 size = announcedLength > 0 ? std::min(announcedLength, kMaxBytes) : kMaxBytes;
    const std::chrono::milliseconds bySize((size * 1000 + kSlowestBytesPerSecond - 1) /
                                           kSlowestBytesPerSecond);
    return std::max<std::chrono::milliseconds>(kDeadlineFloor, bySize);
}

void UpdateDownload::cancel()
{
    if (m_done)
        return;
    m_stopReason = Failure::Cancelled;
    // Without a reply, as before start(), nothing would lead to onFinished(), so fail() is called
    // directly.
    if (m_reply)
        m_reply->abort();
    else
        fail(Failure::Cancelled);
}

void UpdateDownload::onMetaData()
{
    const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid() || (code.toInt() >= 300 && code.toInt() < 400))
        return; // a redirect on its way
    if (code.toInt() != 200) {
        m_stopReason = Failure::HttpStatus;
        abortLater();
        return;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // Refuses on the declared length before the body is taken; onReadyRead() still counts bytes,
    // as the header may be absent or wrong.
    if (length.isValid() && length.toLongLong() > m_limit) {
        m_stopReason = Failure::TooLarge;
        abortLater();
        return;
    }
    if (m_total <= 0 && length.isValid())
        m_total = length.toLongLong();
}

void UpdateDownload::abortLater()
{
    // Aborting inside the reply's own head signal makes it report its end twice.
    QMetaObject::invokeMethod(
        m_reply.data(),
        [reply = m_reply] {
            // The reply may be gone by the time the queued call runs.
            if (reply)
                reply->abort();
        },
        Qt::QueuedConnection);
}

void UpdateDownload::onReadyRead()
{
    if (m_stopReason != Failure::None)
        return;
    const QByteArray bytes = m_reply->readAll();
    // Tested before writing, so the temporary file never grows past m_limit.
    if (m_received + bytes.size() > m_limit) {
        m_stopReason = Failure::TooLarge;
        m_reply->abort();
        return;
    }
    if (m_file->write(bytes) != bytes.size()) {
        m_stopReason = Failure::CannotSave;
        m_reply->abort();
        return;
    }
    m_received += bytes.size();
    Q_EMIT progress(m_received, m_total);
}

void UpdateDownload::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (m_stopReason == Failure::None && reply->error() == QNetworkReply::NoError)
        onReadyRead(); // whatever arrived with the end
    // Cleared so that the destructor leaves the ended reply alone; deleteLater() waits for the
    // event loop, so the local pointer stays usable below.
    m_reply = nullptr;
    reply->deleteLater();
    if (m_stopReason != Failure::None) {
        fail(m_stopReason);
        return;
    }
    if (!HttpsFetch::isHttps(reply->url())) {
        fail(Failure::Insecure);
        return;
    }
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // HTTP errors such as 404 also set reply->error(), so it means a broken transfer only beside a
    // 200; with no status at all, no HTTP answer came.
    if (!code.isValid() || (code.toInt() == 200 && reply->error() != QNetworkReply::NoError)) {
        fail(Failure::Transport);
        return;
    }
    if (code.toInt() != 200) {
        fail(Failure::HttpStatus);
        return;
    }
    // Writes are buffered; without the flush the mapping could lack the last bytes.
    if (!m_file->flush()) {
        fail(Failure::CannotSave);
        return;
    }

    // The whole file is checked as it lies on disk, which is what will be kept.
    const qint64 size = m_file->size();
    const uchar *data = size > 0 ? m_file->map(0, size) : nullptr;
    if (size > 0 && !data) {
        fail(Failure::CannotSave);
        return;
    }
    // A zero-length file cannot be mapped, so verification gets a real address with length 0.
    static const unsigned char empty = 0;
    const bool valid =
        crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char *>(m_signature.constData()), data ? data : &empty,
            quint64(size),
            reinterpret_cast<const unsigned char *>(m_request.publicKey.constData())) == 0;
    // Only signed bytes are read as a package.
    const bool rightVersion =
        !valid || m_request.packageVersion.isEmpty() ||
        DebianPackage::version(QByteArrayView(reinterpret_cast<const char *>(data),
                                              data ? size : 0)) == m_request.packageVersion;
    // Only after both checks, which read through this pointer.
    if (data)
        m_file->unmap(const_cast<uchar *>(data));
    if (!valid) {
        fail(Failure::BadSignature);
        return;
    }
    if (!rightVersion) {
        fail(Failure::WrongVersion);
        return;
    }

    // The verified file takes the first free name and never replaces anything that holds one,
    // a link to nowhere included; a name taken between the look and the move passes on to the
    // next.
    const QByteArray from = QFile::encodeName(m_file->fileName());
    for (int attempt = 0; attempt < kMaxNames; ++attempt) {
        const QString path = finalPath(attempt);
        const QByteArray to = QFile::encodeName(path);
        struct stat holder = {};
        if (::lstat(to.constData(), &holder) == 0)
            continue;
        // ENOENT means the name is free; another error, such as a missing permission, ends the
        // search as CannotSave.
        if (errno != ENOENT)
            break;
        const int error = moveWithoutReplacing(from, to);
        if (error == EEXIST)
            continue;
        if (error != 0)
            break;
        m_file->setAutoRemove(false);
        m_file->close();
        m_file.reset();
        // Set before the signal, so a slot calling cancel() changes nothing.
        m_done = true;
        Q_EMIT finished(Failure::None, path);
        return;
    }
    fail(Failure::CannotSave);
}

void UpdateDownload::fail(Failure failure)
{
    if (m_done)
        return;
    m_done = true;
    m_file.reset(); // deletes the partial file
    Q_EMIT finished(failure, QString());
}

QString UpdateDownload::finalPath(int attempt) const
{
    const QString name = safeName(m_request.fileName);
    if (attempt == 0)
        return QDir(m_request.folder).filePath(name);
    // "Velmoranth-1.5.tar.gz" -> "Velmoranth-1.5 (2).tar.gz"
    const QFileInfo info(name);
    QString suffix = info.suffix();
    if (!suffix.isEmpty() && info.completeBaseName().endsWith(u".tar"))
        suffix.prepend(u"tar."_qs);
    // In the example the suffix is tar.gz, 6 of 21 characters; with its dot 7 go, leaving the 14
    // of the stem. The second try has attempt 1 and gets (2).
    const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    const QString dotted = suffix.isEmpty() ? QString() : u"."_qs + suffix;
    return QDir(m_request.folder)
        .filePath(stem + QStringLiteral(" (%1)").arg(attempt + 1) + dotted);
}
