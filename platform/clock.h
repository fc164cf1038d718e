// Time: time text, tick counts and sleeping.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// The time text of the logs: "Fri Dec 18 11:54:18 2026\n" — English weekday
// and month abbreviations, two-digit day, hh:mm:ss, four-digit year, newline
// (25 characters), in local time whatever the process's locale.
std::string time_text(std::time_t when);
std::string time_text_now();

// Seconds east of UTC of the local time zone at `when`.
long local_utc_offset(std::time_t when);

// Milliseconds of a monotonic clock.
std::uint64_t tick_ms();
void sleep_ms(unsigned milliseconds);

// Tests replace the clock so that retry loops run without real waiting.
// Passing nullptr for both restores the real clock.
using TickFunction = std::uint64_t (*)();
using SleepFunction = void (*)(unsigned milliseconds);
void clock_set_for_testing(TickFunction tick, SleepFunction sleep);

}  // namespace platform
