#pragma once

#include <QByteArray>
#include <QString>

// How the program and its local speech server know each other. Both hold a per-user secret: the
// server proves it is ours by answering a random challenge with an HMAC of it, and every other
// request carries an HMAC of itself, so another user's process listening on the port is never
// sent text and another local client cannot drive our server.
class KokoroAuth
{
public:
    static constexpr int secretSize = 32;
    static constexpr char challengeHeader[] = "X-Velmoranth-Challenge";
    static constexpr char proofHeader[] = "X-Velmoranth-Proof";
    static constexpr char signatureHeader[] = "X-Velmoranth-Signature";
    static constexpr char secretVariable[] = "VELMORANTH_KOKORO_SECRET";

    // "kokoro.secret" in the support folder.
    static QString secretPath();
    // The secret, created on first use (0600 whatever the umask) and kept from then on. A file
    // that others could read or that is not a plain file of the right size is replaced.
    static QByteArray secret();

    // A fresh random challenge, in hex.
    static QByteArray challenge();
    // What our server answers to the challenge, in hex.
    static QByteArray proof(const QByteArray &secret, const QByteArray &challenge);
    // The signature of one request, in hex.
    static QByteArray signature(const QByteArray &secret, const QByteArray &verb,
                                const QString &path, const QByteArray &body);
    // Compares in a time that does not depend on where the two differ.
    static bool sameBytes(const QByteArray &a, const QByteArray &b);
};
