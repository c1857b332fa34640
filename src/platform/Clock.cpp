/*
 * Provides one stateless monotonic clock for the whole process, made on the first call of steady
 * and shared by its callers.
 */
#include "platform/Clock.h"

namespace {
class SteadyClock final : public Clock
{
public:
    std::chrono::milliseconds now() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};
} // namespace

const Clock &Clock::steady()
{
    static const SteadyClock clock;
    return clock;
}
