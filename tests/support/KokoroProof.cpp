#include "KokoroProof.h"

#include "TestFiles.h"

#include <QMessageAuthenticationCode>
#include <QStandardPaths>

QByteArray KokoroProof::storedSecret()
{
    return TestFiles::read(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           u"/Velmoranth/kokoro.secret"_qs);
}

QByteArray KokoroProof::proof(const QByteArray &secret, const QByteArray &challenge)
{
    return QMessageAuthenticationCode::hash("velmoranth-kokoro version\n" + challenge, secret,
                                            QCryptographicHash::Sha256)
        .toHex();
}

QByteArray KokoroProof::signature(const QByteArray &secret, const QByteArray &method,
                                  const QByteArray &path, const QByteArray &body)
{
    return QMessageAuthenticationCode::hash("velmoranth-kokoro request\n" + method + "\n" + path +
                                                "\n" + body,
                                            secret, QCryptographicHash::Sha256)
        .toHex();
}

MockHttpServer::Reply KokoroProof::versionReply(const MockHttpServer::Request &request)
{
    const QByteArray challenge = request.header("X-Velmoranth-Challenge");
    return MockHttpServer::Reply::text(200, "2").withHeader("X-Velmoranth-Proof",
                                                            proof(storedSecret(), challenge));
}

bool KokoroProof::isSigned(const MockHttpServer::Request &request)
{
    const QByteArray secret = storedSecret();
    return !secret.isEmpty() &&
           request.header("X-Velmoranth-Signature") ==
               signature(secret, request.method, request.path.toUtf8(), request.body);
}
