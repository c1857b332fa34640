#pragma once

#include <stdexcept>

// A request that got no usable HTTP reply: no connection, time-out, a reply cut short, or a
// call cancelled by its owner. Its text is for developers only; the engine chain words it.
class TransportError : public std::runtime_error
{
public:
    enum class Kind { failed, cancelled };

    explicit TransportError(Kind kind);

    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};
