#include "core/facade/delay_reply.h"

#include <cmath>
#include <limits>

namespace kestivo {

int measuredDelayOf(const Json& reply)
{
    if (!reply.is_object() || !reply.contains("delay") || !reply["delay"].is_number())
        return -1;
    const double delay = reply["delay"].get<double>();
    if (!std::isfinite(delay) || delay < 0)
        return -1;
    // A core on the same host can answer in under a millisecond; that is a
    // measurement, not a test still running.
    constexpr double kMax = std::numeric_limits<int>::max();
    return std::max(1, static_cast<int>(std::min(std::floor(delay), kMax)));
}

} // namespace kestivo
