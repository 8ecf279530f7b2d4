#pragma once

#include <optional>

// The polling timer's interval in milliseconds for a setting in seconds, or nothing when the
// timer stays off: 0 turns polling off, and so does a value the timer cannot take (negative,
// or more milliseconds than a timer interval holds).
std::optional<int> PollingIntervalMs(int seconds);
