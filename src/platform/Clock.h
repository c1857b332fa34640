#pragma once

#include <chrono>

// A monotonic clock: intervals never jump with the wall clock. Tests pass their own.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual std::chrono::milliseconds now() const = 0;

    // std::chrono::steady_clock.
    static const Clock &steady();
};
