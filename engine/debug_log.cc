/*
 * Writes the engine's printf-style log and controls who may turn it on. A caller's code is
 * compared with one hashed from the configured key and today's local date, and only a match opens
 * the log channel. Whether the channel is open is known to the platform layer alone, so the
 * writers here ask it each time and do nothing while it is closed. Formatted text goes through one
 * bounded buffer before it reaches the channel.
 */
#include "engine/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/profile.h"

namespace {

constexpr const char* kVersion = "2.50.58.00 (3rd April 2021)";
constexpr const char* kKeyName = "Debug Access Key";
constexpr const char* kDefaultKey = "QUENMARK";
constexpr std::size_t kMaxKeyChars = 64;

constexpr platform::LogId kLog = platform::LogId::Engine;

// Year and day of the year (1..366) of a time text such as
// "Fri Dec 18 11:54:18 2026\n", the platform's only view of local dates.
bool local_date(const std::string& text, int& year, int& day_of_year) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Days before each month in a common year; the leap day is added separately.
  static const int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  char weekday[4] = {};
  char month_name[4] = {};
  int day = 0, hour = 0, minute = 0, second = 0;
  // The width 3 leaves room for the NUL in the 4-byte arrays. All seven items must convert,
  // otherwise the text is refused.
  if (std::sscanf(text.c_str(), "%3s %3s %d %d:%d:%d %d", weekday, month_name, &day, &hour, &minute, &second,
                  &year) != 7) {
    return false;
  }
  for (int month = 0; month < 12; ++month) {
    if (std::strcmp(month_name, kMonths[month]) != 0) continue;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The leap day counts from March on (index 2): 1 March 2024 is 59 + 1 + 1 = 61, while 18
    // December 2026 is 334 + 18 = 352.
    day_of_year = kDaysBefore[month] + day + (leap && month >= 2 ? 1 : 0);
    return true;
  }
  return false;
}

std::uint32_t code_for_time_text(const std::string& text) {
  int year = 0;
  int day_of_year = 0;
  // The derivation never yields 0, so this result cannot equal a non-zero code given to
  // QM_set_debug.
  if (!local_date(text, year, day_of_year)) return 0;
  std::string key = platform::profile_get(platform::kDriverSection, kKeyName, kDefaultKey, kMaxKeyChars,
                                          platform::kOdbcinstIni);
  return QMI_derive_debug_access_code(key, year, day_of_year);
}

}  // namespace

void QMI_debug(const char* format, ...) noexcept {
  if (!platform::log_is_open(kLog)) return;
  char line[4096];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the full text would have had, so a cut line must be limited to
  // the 4095 characters actually in the buffer.
  std::size_t length =
      static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
  platform::log_write(kLog, std::string_view(line, length));
}

bool QMI_debug_is_open() noexcept { return platform::log_is_open(kLog); }

void QMI_dump_form_table(const DS* statement) noexcept {
  if (statement == nullptr || !platform::log_is_open(kLog)) return;
  for (int i = 0; i < statement->form_count; ++i) {
    const Form& form = statement->forms[i];
    // The zeroed copy is one byte longer than the field, so %s finds a NUL even when the name
    // fills its array.
    char name[sizeof form.name + 1] = {};
    std::memcpy(name, form.name, sizeof form.name);
    char data_file[sizeof form.data_file + 1] = {};
    std::memcpy(data_file, form.data_file, sizeof form.data_file);
    QMI_debug("%03d {%d} (%03d) [%02X] %-20s %4d %-14s %04X %2d %2d\n", i, form.attribute_loads,
              form.dictionary_number, static_cast<unsigned char>(form.name[0]), name, form.record_length,
              data_file, form.type, form.field_count, form.first_stored);
  }
}

std::uint32_t QMI_derive_debug_access_code(std::string_view key, int year, int day_of_year) noexcept {
  char date[32];
  // For day 352 of 2026 this gives "/2026/352"; the zero padding is part of the hashed text.
  int n = std::snprintf(date, sizeof date, "/%04d/%03d", year, day_of_year);
  std::uint32_t hash = 2166136261u;  // FNV-1a, 32 bits
  auto mix = [&hash](char c) {
    // The cast keeps a character above 127 from being sign-extended into the upper bits of the
    // hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  };
  for (char c : key) mix(c);
  for (int i = 0; i < n && i < static_cast<int>(sizeof date); ++i) mix(date[i]);
  // The remainder is 0 to 999999998, so adding 1 gives 1 to 999999999.
  return hash % 999999999u + 1u;
}

std::uint32_t QMI_debug_access_code(std::time_t when) {
  return code_for_time_text(platform::time_text(when));
}

std::uint32_t QMI_debug_access_code_today() { return code_for_time_text(platform::time_text_now()); }

std::int32_t QM_set_debug(std::uint32_t code) {
  return QMI_guarded(20261, [&]() -> std::int32_t {
    QMI_set_operation("QM_set_debug");
    // Zero never reaches the derivation: whatever the key, it closes.
    bool valid = code != 0 && code == QMI_debug_access_code_today();
    // An attempt is recorded before anything changes, so a closing call still leaves its own entry
    // in the log it closes.
    if (platform::log_is_open(kLog)) {
      QMI_debug("QM_set_debug (%lu): %d\n", static_cast<unsigned long>(code), valid ? 1 : 0);
      QMI_debug("%s", platform::time_text_now().c_str());
    }
    if (code == 0) {
      platform::log_close(kLog);
      return 0;
    }
    // A wrong code also returns 0; the caller cannot tell it from success by the result.
    if (!valid) return 0;
    if (!platform::log_open(kLog)) return 0;
    QMI_debug("QM_set_debug (%lu): %d\n", static_cast<unsigned long>(code), 1);
    QMI_debug("%s", platform::time_text_now().c_str());
    QMI_debug("WIN32\n");
    QMI_debug("Version [32 Bit]: %s\n", kVersion);
    return 0;
  });
}

std::int32_t QM_set_debug_marker(const char* text) {
  if (!platform::log_is_open(kLog)) return 0;
  // The text is passed as an argument, not as the format, so percent signs in it are written as
  // they are.
  QMI_debug("%s\n", text ? text : "");
  return 0;
}

std::int32_t QM_version(char* text, std::size_t size) {
  QMI_set_operation("QM_version");
  QMI_debug("QM_version (%p, %zu)\n", static_cast<void*>(text), size);
  if (text == nullptr || size == 0) return 0;
  std::size_t length = std::strlen(kVersion);
  // One byte is kept for the NUL: size 5 gives "2.50". The zero test above keeps size - 1 from
  // wrapping.
  if (length > size - 1) length = size - 1;
  std::memcpy(text, kVersion, length);
  text[length] = '\0';
  return 0;
}
