#pragma once

#include <QObject>
#include <QPointer>

// Lets the owner of an engine call stop it: cancel() (or deleting the token) aborts the reply
// in flight, and the call then writes nothing more and fails with a cancelled TransportError.
class CancelToken : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void cancel();
    bool isCancelled() const { return m_cancelled; }

    class Watch;

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// What an engine call keeps of its token: a call made without one can never be cancelled,
// a call whose token was deleted counts as cancelled.
class CancelToken::Watch
{
public:
    explicit Watch(CancelToken *token)
        : m_token(token)
        , m_watched(token != nullptr)
    {
    }

    CancelToken *token() const { return m_token; }
    bool stopped() const { return m_watched && (!m_token || m_token->isCancelled()); }
    // Throws the cancelled TransportError when stopped.
    void check() const;

private:
    QPointer<CancelToken> m_token;
    bool m_watched;
};
