/*
 * Formats local time as text and supplies a monotonic tick and a sleep, both of which go to a
 * replacement function while one is installed. The time text and the UTC offset read the system's
 * time zone and ignore the replacements.
 */
#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

std::atomic<TickFunction> g_tick{nullptr};
std::atomic<SleepFunction> g_sleep{nullptr};

}  // namespace

std::string time_text(std::time_t when) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  // The fallback has the same 25 characters as a normal time text, so fixed-width log lines keep
  // their layout.
  if (localtime_r(&when, &tm) == nullptr) return "??? ??? 00 00:00:00 0000\n";
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d\n", kDays[tm.tm_wday % 7],
                kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
  return text;
}

std::string time_text_now() { return time_text(std::time(nullptr)); }

long local_utc_offset(std::time_t when) {
  std::tm tm{};
  if (localtime_r(&when, &tm) == nullptr) return 0;
  return tm.tm_gmtoff;
}

std::uint64_t tick_ms() {
  if (TickFunction f = g_tick.load()) return f();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void sleep_ms(unsigned milliseconds) {
  if (SleepFunction f = g_sleep.load()) return f(milliseconds);
  // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep stores the unslept time in ts, so the next pass
  // waits only for the remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void clock_set_for_testing(TickFunction tick, SleepFunction sleep) {
  g_tick = tick;
  g_sleep = sleep;
}

}  // namespace platform
