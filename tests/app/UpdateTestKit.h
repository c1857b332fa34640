#pragma once

#include "MockHttpServer.h"
#include "app/HttpsFetch.h"
#include "platform/Network.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>

#include <sodium.h>

// An Ed25519 key pair made for one test, and the trust of the mock server's test certificate
// for every request the program sends while the object lives.
class UpdateTestKit
{
public:
    UpdateTestKit()
    {
        if (sodium_init() < 0)
            qFatal("libsodium cannot start");
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        unsigned char sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        m_publicKey = QByteArray(reinterpret_cast<const char *>(pk), sizeof pk);
        m_secretKey = QByteArray(reinterpret_cast<const char *>(sk), sizeof sk);
        Network::setRequestHook([](QNetworkRequest &request) { MockHttpServer::trust(request); });
    }
    ~UpdateTestKit() { Network::setRequestHook({}); }

    QByteArray publicKey() const { return m_publicKey; }

    // From now on each request's overall deadline is noted by path and replaced by `to`, so a
    // test sees it pass without waiting for the real one.
    void shortenDeadlines(std::chrono::milliseconds to)
    {
        Network::setRequestHook([this, to](QNetworkRequest &request) {
            MockHttpServer::trust(request);
            const QVariant asked = request.attribute(HttpsFetch::kDeadlineAttribute);
            if (!asked.isValid())
                return;
            m_deadlines.insert(request.url().path(), std::chrono::milliseconds(asked.toLongLong()));
            request.setAttribute(HttpsFetch::kDeadlineAttribute, qlonglong(to.count()));
        });
    }
    // The deadline each path's request was sent with; none when it had none.
    std::optional<std::chrono::milliseconds> deadline(const QString &path) const
    {
        if (!m_deadlines.contains(path))
            return std::nullopt;
        return m_deadlines.value(path);
    }

    // A body sent a byte at a time, one every 50 ms, for longer than any test runs: never
    // silent long enough for a transfer time-out.
    static MockHttpServer::Reply trickle()
    {
        return MockHttpServer::Reply::stream(QList<QByteArray>(4000, QByteArray("x")), 50);
    }

    // The Base64 text of the signature over the exact bytes.
    QByteArray sign(const QByteArray &data) const
    {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(
            sig, nullptr, reinterpret_cast<const unsigned char *>(data.constData()),
            quint64(data.size()), reinterpret_cast<const unsigned char *>(m_secretKey.constData()));
        return QByteArray(reinterpret_cast<const char *>(sig), sizeof sig).toBase64();
    }

    // A Debian package built by dpkg-deb whose control file states `version`, with `payload`
    // as one file inside; `compression` is dpkg-deb's -Z (xz, gzip, none, zstd).
    static QByteArray package(const QString &version, const QByteArray &payload = {},
                              const QString &compression = QStringLiteral("xz"))
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("root"));
        QDir().mkpath(root + QStringLiteral("/DEBIAN"));
        QDir().mkpath(root + QStringLiteral("/usr/share/velmoranth"));
        QFile control(root + QStringLiteral("/DEBIAN/control"));
        if (!control.open(QIODevice::WriteOnly))
            qFatal("cannot write a control file");
        control.write("Package: velmoranth\nVersion: " + version.toUtf8() +
                      "\nArchitecture: all\nMaintainer: Velmoranth <dev@velmoranth.invalid>\n"
                      "Description: test package\n");
        control.close();
        QFile file(root + QStringLiteral("/usr/share/velmoranth/payload"));
        if (!file.open(QIODevice::WriteOnly) || file.write(payload) != payload.size())
            qFatal("cannot write the payload");
        file.close();
        const QString deb = dir.filePath(QStringLiteral("p.deb"));
        QProcess build;
        build.start(QStringLiteral("dpkg-deb"),
                    {u"-Z"_qs + compression, u"--root-owner-group"_qs, u"--build"_qs, root, deb});
        if (!build.waitForFinished(-1) || build.exitCode() != 0)
            qFatal("dpkg-deb failed: %s", build.readAllStandardError().constData());
        QFile built(deb);
        if (!built.open(QIODevice::ReadOnly))
            qFatal("dpkg-deb made no package");
        return built.readAll();
    }

private:
    QByteArray m_publicKey;
    QByteArray m_secretKey;
    QHash<QString, std::chrono::milliseconds> m_deadlines;
};
