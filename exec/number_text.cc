#include "exec/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// What a number that from_chars finds out of range reads as: an overflow
// as infinity, an underflow as zero (what strtod gives), told apart by the
// sign of the exponent. `p` is the number's start, `next` its end.
double out_of_range(const char* p, const char* next) {
  const bool negative = *p == '-';
  for (const char* c = p; c < next; ++c) {
    if (*c == 'e' || *c == 'E') {
      if (c + 1 < next && c[1] == '-') return negative ? -0.0 : 0.0;
      break;
    }
  }
  return negative ? -HUGE_VAL : HUGE_VAL;
}

}  // namespace

bool ODBC_SQL_read_text_number(const char* text, std::size_t length, bool integer,
                               FieldNumber& number) noexcept {
  const char* p = text;
  const char* end = text + length;
  while (p < end && is_space(*p)) ++p;
  // from_chars takes a minus but no plus.
  bool plus = p < end && *p == '+';
  if (plus) ++p;
  if (plus && p < end && *p == '-') return false;
  if (integer) {
    std::int64_t v = 0;
    std::errc error = std::from_chars(p, end, v).ec;
    if (error == std::errc{}) {
      number = FieldNumber{true, v, 0.0};
      return true;
    }
    if (error != std::errc::result_out_of_range) return false;
    // Too many digits for 64 bits: the value as a double, certain to be out
    // of every integer range.
    const char* digits_end = p;
    if (digits_end < end && *digits_end == '-') ++digits_end;
    while (digits_end < end && *digits_end >= '0' && *digits_end <= '9') ++digits_end;
    double d = 0;
    std::errc real_error = std::from_chars(p, digits_end, d).ec;
    if (real_error != std::errc{} && real_error != std::errc::result_out_of_range) return false;
    if (real_error == std::errc::result_out_of_range) d = *p == '-' ? -HUGE_VAL : HUGE_VAL;
    number = FieldNumber{false, 0, d};
    return true;
  }
  double d = 0;
  auto [next, error] = std::from_chars(p, end, d, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    d = out_of_range(p, next);
  } else if (error != std::errc{}) {
    return false;
  }
  number = FieldNumber{false, 0, d};
  return true;
}

bool ODBC_SQL_read_whole_text_number(const char* text, std::size_t length, FieldNumber& number) noexcept {
  const char* p = text;
  const char* end = text + length;
  while (p < end && is_space(*p)) ++p;
  while (end > p && is_space(end[-1])) --end;
  // from_chars takes a minus but no plus.
  if (p < end && *p == '+') {
    ++p;
    if (p < end && *p == '-') return false;
  }
  if (p == end) return false;
  std::int64_t integer = 0;
  auto [integer_end, integer_error] = std::from_chars(p, end, integer);
  if (integer_error == std::errc{} && integer_end == end) {
    number = FieldNumber{true, integer, 0.0};
    return true;
  }
  double d = 0;
  auto [next, error] = std::from_chars(p, end, d, std::chars_format::general);
  if (next != end) return false;
  if (error == std::errc::result_out_of_range) {
    d = out_of_range(p, next);
    if (d == 0) d = 0.0;  // an underflow stores no negative zero
  } else if (error != std::errc{}) {
    return false;
  }
  number = FieldNumber{false, 0, d};
  return true;
}

std::size_t ODBC_SQL_integer_text(std::int64_t value, char* out, std::size_t size) noexcept {
  auto [end, error] = std::to_chars(out, out + size, value);
  return error == std::errc{} ? static_cast<std::size_t>(end - out) : 0;
}

std::size_t ODBC_SQL_number_text(double value, int display_size, int significant_digits, char* out) noexcept {
  char* const limit = out + kNumberTextSize;
  if (!std::isfinite(value)) {
    auto [end, error] = std::to_chars(out, limit, value);
    return error == std::errc{} ? static_cast<std::size_t>(end - out) : 0;
  }
  int decimals = 0;
  if (significant_digits == display_size) {
    decimals = 0;
  } else if (significant_digits == 0) {
    decimals = display_size;
  } else {
    decimals = display_size - 1 - significant_digits;
    if (decimals < 0) decimals = 6;
  }
  auto [end, error] = std::to_chars(out, limit, value, std::chars_format::fixed, decimals);
  if (error != std::errc{}) return 0;
  std::size_t length = static_cast<std::size_t>(end - out);
  if (significant_digits != 0 || significant_digits == display_size) return length;

  // Cut to the display size, but keep the whole integer part: a number
  // wider than its display shows all its digits rather than wrong ones.
  std::size_t point = 0;
  while (point < length && out[point] != '.') ++point;
  std::size_t keep = display_size > 0 ? static_cast<std::size_t>(display_size) : 0;
  if (keep < point) keep = point;
  if (keep < length) length = keep;
  if (point < length) {
    while (length > point && out[length - 1] == '0') --length;
    if (length == point + 1) --length;  // the point itself
  }
  return length;
}
