/*
 * Creates the HTTP client on first use and passes outgoing requests through an optional hook on
 * their way to it.
 */
#include "platform/Network.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

namespace {
// Becomes null when the application object deletes the manager, so a later application in the same
// process gets a new one.
QPointer<QNetworkAccessManager> s_manager;
Network::RequestHook s_hook;
} // namespace

QNetworkAccessManager &Network::manager()
{
    if (!s_manager) {
        Q_ASSERT(QCoreApplication::instance());
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        // Owned by the application, so it goes before the event loop's objects do.
        s_manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *s_manager;
}

QNetworkReply *Network::send(QNetworkRequest request, const QByteArray &verb,
                             const QByteArray &body)
{
    // The hook edits this by-value copy, so the caller's own request stays unchanged.
    if (s_hook)
        s_hook(request);
    if (verb == "GET")
        return manager().get(request);
    return manager().sendCustomRequest(request, verb, body);
}

void Network::setRequestHook(RequestHook hook)
{
    s_hook = std::move(hook);
}
