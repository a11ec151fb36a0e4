// Board time: the one count of time on the virtual board, in which one PIT
// input clock (1/1,193,182 s) is 1,000,000 and one microsecond is 1,193,182,
// so that PIT periods, milliseconds of the key script and the 320 us of a
// MIDI byte all add up without rounding. The devices count in it; the host's
// world says what time it is.
#pragma once

#include <cstdint>

using BoardTime = int64_t;
constexpr int64_t pit_clock_hz = 1193182;
constexpr BoardTime time_per_pit_clock = 1000000;
constexpr BoardTime time_per_us = pit_clock_hz;
constexpr BoardTime time_per_ms = 1000 * time_per_us;
constexpr BoardTime time_never = INT64_MAX;
