#pragma once

#include "MockHttpServer.h"

#include <QByteArray>

// The local speech server's side of its proof and signatures, written apart from the client's
// so that mock servers check the client rather than echo it.
class KokoroProof
{
public:
    // The secret the program keeps in the support folder; empty while there is none.
    static QByteArray storedSecret();

    static QByteArray proof(const QByteArray &secret, const QByteArray &challenge);
    static QByteArray signature(const QByteArray &secret, const QByteArray &method,
                                const QByteArray &path, const QByteArray &body);

    // What our own server answers to "version": "2" with the proof of the request's
    // challenge under the stored secret.
    static MockHttpServer::Reply versionReply(const MockHttpServer::Request &request);
    // The request carries a valid signature under the stored secret.
    static bool isSigned(const MockHttpServer::Request &request);
};
