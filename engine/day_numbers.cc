/*
 * Converts between the eight characters DDMMYYYY and day numbers. Text is scanned into day, month
 * and year, which go through the header's formula; the way back uses standard calendar arithmetic
 * instead, corrected for the one number that two dates share. The date check runs both directions
 * and compares the digits. No state is kept between calls.
 */
#include "engine/day_numbers.h"

#include <cstring>

namespace {

constexpr std::size_t kDateCharacters = 8;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One scanf "%<width>d" conversion over text[at, end): blanks skipped (not
// counted in the width), then an optional sign and digits, together at most
// `width` characters. False when no digit was read.
bool scan_number(const char* text, std::size_t end, std::size_t& at, std::size_t width, std::int64_t& value) {
  while (at < end && is_blank(text[at])) ++at;
  std::size_t used = 0;
  bool negative = false;
  if (at < end && used < width && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
    ++used;
  }
  std::int64_t number = 0;
  std::size_t digits = 0;
  while (at < end && used < width && text[at] >= '0' && text[at] <= '9') {
    number = number * 10 + (text[at] - '0');
    ++at;
    ++used;
    ++digits;
  }
  if (digits == 0) return false;
  value = negative ? -number : number;
  return true;
}

// Days from 1 January 1970 of a proleptic Gregorian date, and back
// (H. Hinnant's civil-date algorithms).
constexpr std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Years are counted from March, so a leap day comes last: 1 January 1776 is day 306 of year
  // 1775.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, std::int64_t& m, std::int64_t& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out leap days before dividing. On the last day of an era, 146096, they
  // give 145999 / 365 = 399; without the final term it would be year 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

void put_digits(char* out, std::int64_t value, int count) {
  // Filled from the right; digits beyond `count` are dropped and no NUL is written.
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

constexpr std::int64_t kFirstDay = days_from_civil(1776, 1, 1);

}  // namespace

bool QMI_has_day_number(int d, int m, int y) noexcept {
  if (d < 1 || d > 31 || m < 1 || m > 12 || y < 1 || y > 9999) return false;
  // Dates before 1776 give 0 or wrap to a huge number, so the next test rejects both.
  const std::uint32_t day = QMI_day_number(d, m, y);
  if (day == 0 || day > kLastDayNumber) return false;
  char text[kDateCharacters];
  QMI_jjj2ddmmyyyy(day, text, sizeof text);
  char wanted[kDateCharacters];
  put_digits(wanted, d, 2);
  put_digits(wanted + 2, m, 2);
  put_digits(wanted + 4, y, 4);
  // 31 February 2023 reads back as 03032023, so it differs here.
  return std::memcmp(text, wanted, sizeof text) == 0;
}

std::uint32_t QMI_ddmmyyyy2jjj(const char* text) noexcept {
  if (text == nullptr) return 0;
  const std::size_t end = strnlen(text, kDateCharacters);
  std::size_t at = 0;
  std::int64_t d = 0, m = 0, y = 0;
  // `at` carries on from one number to the next, so the order matters: "1 2 1999" gives 1, 2 and
  // 1999.
  if (!scan_number(text, end, at, 2, d) || !scan_number(text, end, at, 2, m) ||
      !scan_number(text, end, at, 4, y)) {
    return 0;
  }
  return QMI_day_number(d, m, y);
}

void QMI_jjj2ddmmyyyy(std::uint32_t day, char* out, std::size_t size) noexcept {
  if (out == nullptr) return;
  const std::size_t length = size < kDateCharacters ? size : kDateCharacters;
  if (day == 0 || day > kLastDayNumber) {
    std::memset(out, 0, length);
    return;
  }
  std::int64_t n = day;
  // Undoes the formula's step down after 366: 366 becomes 367, which is 1 January 1777.
  if (n >= 366) ++n;
  std::int64_t y = 0, m = 0, d = 0;
  civil_from_days(kFirstDay + n - 1, y, m, d);
  // Within the representable range d, m and y have 2, 2 and 4 digits.
  char text[kDateCharacters];
  put_digits(text, d, 2);
  put_digits(text + 2, m, 2);
  put_digits(text + 4, y, 4);
  std::memcpy(out, text, length);
}
