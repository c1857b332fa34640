/*
 * Sets the flag before emitting, so connected slots already find the token cancelled; repeats emit
 * nothing.
 */
#include "engines/CancelToken.h"

#include "engines/TransportError.h"

void CancelToken::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

void CancelToken::Watch::check() const
{
    if (stopped())
        throw TransportError(TransportError::Kind::cancelled);
}
