/*
 * Derives the developer text from the kind: anything but cancelled reads "no usable reply".
 */
#include "engines/TransportError.h"

TransportError::TransportError(Kind kind)
    : std::runtime_error(kind == Kind::cancelled ? "request cancelled" : "no usable reply")
    , m_kind(kind)
{
}
