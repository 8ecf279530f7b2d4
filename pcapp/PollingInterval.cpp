/*
 * Multiplies in 64 bits, so 2147484 seconds or more are refused rather than wrapping.
 */
#include "pcapp/PollingInterval.h"

#include <limits>

std::optional<int> PollingIntervalMs(int seconds) {
    if (seconds <= 0) return std::nullopt;
    const long long ms = static_cast<long long>(seconds) * 1000;
    if (ms > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(ms);
}
