#pragma once

#include <QObject>

// Counts the requests sent through Network::manager() and the replies that finished, from its
// making on; a test waits until the two agree so that no reply is left running.
class NetworkCounter
{
public:
    NetworkCounter();
    ~NetworkCounter();

    int sent() const { return m_sent; }
    int finished() const { return m_finished; }

private:
    int m_sent = 0;
    int m_finished = 0;
    QObject m_watch;
};
