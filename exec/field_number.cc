#include "exec/field_number.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>

#include "engine/little_endian.h"

namespace {

std::size_t encoding_size(char data_type) {
  switch (data_type) {
    case 'B':
    case 'S':
    case 'U':
      return 1;
    case 'I':
      return 2;
    case 'L':
    case 'F':
      return 4;
    case 'D':
      return 8;
    default:
      return 0;
  }
}

std::uint64_t le64(std::span<const std::uint8_t> b) {
  return static_cast<std::uint64_t>(le32(b, 0)) | (static_cast<std::uint64_t>(le32(b, 4)) << 32);
}

}  // namespace

float ODBC_SQL_not_blank(float number) noexcept {
  return (std::bit_cast<std::uint32_t>(number) >> 24) == 0x80 ? 0.0f : number;
}

double ODBC_SQL_not_blank(double number) noexcept {
  return (std::bit_cast<std::uint64_t>(number) >> 56) == 0x80 ? 0.0 : number;
}

bool ODBC_SQL_is_number_type(char data_type) noexcept { return encoding_size(data_type) != 0; }

bool ODBC_SQL_read_number(const COL* col, FieldNumber& number) noexcept {
  std::size_t size = encoding_size(col->data_type);
  // A field longer than its encoding is accepted and only the leading bytes are read, but an 'I'
  // of field_size 1 is refused. On refusal `number` keeps its old contents.
  if (size == 0 || col->value == nullptr || col->field_size < static_cast<std::int32_t>(size)) return false;
  std::span<const std::uint8_t> b(static_cast<const std::uint8_t*>(col->value), size);
  number = FieldNumber{true, 0, 0.0};
  switch (col->data_type) {
    case 'B':
    case 'S':
      // The cast carries the sign: byte 0xFF gives -1 here and 255 under 'U'.
      number.integer = static_cast<std::int8_t>(b[0]);
      break;
    case 'U':
      number.integer = b[0];
      break;
    case 'I':
      number.integer = static_cast<std::int16_t>(le16(b, 0));
      break;
    case 'L':
      number.integer = static_cast<std::int32_t>(le32(b, 0));
      break;
    case 'F':
      number.integral = false;
      number.real = static_cast<double>(std::bit_cast<float>(le32(b, 0)));
      break;
    case 'D':
      number.integral = false;
      number.real = std::bit_cast<double>(le64(b));
      break;
    default:
      return false;
  }
  return true;
}

Fit ODBC_SQL_integer_in_range(const FieldNumber& number, std::int64_t low, std::int64_t high,
                              std::int64_t& out) noexcept {
  if (number.integral) {
    if (number.integer < low || number.integer > high) return Fit::kOutOfRange;
    out = number.integer;
    return Fit::kFits;
  }
  // The fraction is cut toward zero before the test, so 127.9 fits a high of 127. The negated
  // comparisons below also refuse NaN, which compares false with everything.
  double cut = std::trunc(number.real);
  // Compared as doubles: low and high of every target up to 32 bits are
  // exact, and the 64-bit bounds are taken as the powers of two they round to.
  if (!(cut >= static_cast<double>(low)) || !(cut <= static_cast<double>(high))) return Fit::kOutOfRange;
  // INT64_MAX rounds up to 2^63 as a double, so the test above lets 2^63 through, and converting
  // that to int64_t is undefined.
  if (high == std::numeric_limits<std::int64_t>::max() && cut >= 9223372036854775808.0)
    return Fit::kOutOfRange;
  out = static_cast<std::int64_t>(cut);
  return Fit::kFits;
}

Fit ODBC_SQL_write_number(COL* col, const FieldNumber& number) noexcept {
  std::span<std::uint8_t> b(static_cast<std::uint8_t*>(col->value), encoding_size(col->data_type));
  std::int64_t v = 0;
  switch (col->data_type) {
    case 'B':
    case 'S':
      if (ODBC_SQL_integer_in_range(number, INT8_MIN + 1, INT8_MAX, v) != Fit::kFits) return Fit::kOutOfRange;
      b[0] = static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
      return Fit::kFits;
    case 'U':
      if (ODBC_SQL_integer_in_range(number, 0, UINT8_MAX, v) != Fit::kFits) return Fit::kOutOfRange;
      b[0] = static_cast<std::uint8_t>(v);
      return Fit::kFits;
    case 'I':
      if (ODBC_SQL_integer_in_range(number, INT16_MIN + 1, INT16_MAX, v) != Fit::kFits)
        return Fit::kOutOfRange;
      put_le16(b, 0, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
      return Fit::kFits;
    case 'L':
      if (ODBC_SQL_integer_in_range(number, INT32_MIN + 1, INT32_MAX, v) != Fit::kFits)
        return Fit::kOutOfRange;
      put_le32(b, 0, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
      return Fit::kFits;
    case 'F': {
      double d = number_as_double(number);
      if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return Fit::kOutOfRange;
      // Checked in the field's width: a double too small for a float
      // becomes -0.0 there, the cleared image.
      const float f = ODBC_SQL_not_blank(static_cast<float>(d));
      put_le32(b, 0, std::bit_cast<std::uint32_t>(f));
      return Fit::kFits;
    }
    case 'D': {
      const double d = ODBC_SQL_not_blank(number_as_double(number));
      std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
      put_le32(b, 0, static_cast<std::uint32_t>(bits));
      put_le32(b, 4, static_cast<std::uint32_t>(bits >> 32));
      return Fit::kFits;
    }
    default:
      return Fit::kOutOfRange;
  }
}
