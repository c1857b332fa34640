#pragma once

#include <QByteArray>
#include <QNetworkRequest>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The process's one HTTP client. It lives on the main thread, so every reply is delivered there.
class Network
{
public:
    static QNetworkAccessManager &manager();

    // Starts a request on the shared client. The caller owns the reply.
    static QNetworkReply *send(QNetworkRequest request, const QByteArray &verb,
                               const QByteArray &body = {});

    // Sees every request just before it leaves. Tests use it to read the configured time-out
    // and to shorten it; an empty function removes it.
    using RequestHook = std::function<void(QNetworkRequest &)>;
    static void setRequestHook(RequestHook hook);
};
