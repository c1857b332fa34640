#pragma once

#include "MockHttpServer.h"
#include "platform/Network.h"

#include <QByteArray>
#include <QNetworkRequest>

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

    // The Base64 text of the signature over the exact bytes.
    QByteArray sign(const QByteArray &data) const
    {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(
            sig, nullptr, reinterpret_cast<const unsigned char *>(data.constData()),
            quint64(data.size()), reinterpret_cast<const unsigned char *>(m_secretKey.constData()));
        return QByteArray(reinterpret_cast<const char *>(sig), sizeof sig).toBase64();
    }

private:
    QByteArray m_publicKey;
    QByteArray m_secretKey;
};
