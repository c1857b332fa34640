#pragma once

#include "platform/KeyPoster.h"

#include <chrono>

class X11Connection;

// Posts keys with XTest. Keys posted while the user still holds a hot key's modifiers would
// reach our own grab or become Ctrl+Alt+C, so posting waits until every key is up.
class X11KeyPoster final : public KeyPoster
{
public:
    explicit X11KeyPoster(X11Connection &connection);

    QCoro::Task<bool> post(quint32 keysym, quint32 modifiers) override;

    // How long to wait for the user's keys to go up before giving up.
    void setReleaseTimeout(std::chrono::milliseconds timeout) { m_releaseTimeout = timeout; }
    bool anyKeyDown() const;

private:
    X11Connection &m_connection;
    std::chrono::milliseconds m_releaseTimeout{1500};
};
