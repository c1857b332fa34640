/*
 * Tallies requests from the shared network hook and replies from the manager's finished signal.
 */
#include "NetworkCounter.h"

#include "platform/Network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

NetworkCounter::NetworkCounter()
{
    Network::setRequestHook([this](QNetworkRequest &) { ++m_sent; });
    QObject::connect(&Network::manager(), &QNetworkAccessManager::finished, &m_watch,
                     [this] { ++m_finished; });
}

NetworkCounter::~NetworkCounter()
{
    // The hook captures this object and must not outlive it.
    Network::setRequestHook({});
}
