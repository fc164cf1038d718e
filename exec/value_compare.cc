/*
 * Places a value in a family, by its column when it has one and otherwise by its type code, and
 * reads it in the form that family compares in: a FieldNumber, a run of code units, or six date
 * and time parts. ODBC_SQL_compare_values settles both families first, so the readers it then
 * calls can rely on the layout of the data. The column is asked before the type because column
 * data is in the field's own encoding. Nothing is kept between calls, and a text is viewed in
 * place, so the value's data must outlive the comparison.
 */
#include "exec/value_compare.h"

#include <cstdint>
#include <cstring>

#include "engine/compare.h"
#include "engine/field_types.h"
#include "exec/date_parts.h"
#include "exec/number_text.h"

namespace {

// Copies the bytes out instead of dereferencing a cast pointer, because a bound buffer need not be
// aligned for T.
template <typename T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool is_text_column(const COL* col) { return col->data_type == 'C' || col->data_type == 'M'; }

// A text value as code units: bytes, or UTF-16LE units.
struct Units {
  const unsigned char* bytes;
  // Counts code units, not bytes: the wide text "AB" has 4 bytes and a count of 2.
  std::size_t count;
  bool wide;

  unsigned at(std::size_t i) const {
    if (!wide) return bytes[i];
    // Puts the low byte first whatever the host's byte order: the bytes 41 01 give 0x0141.
    return static_cast<unsigned>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
};

Units text_units(const Value& v) {
  const auto* bytes = static_cast<const unsigned char*>(v.data);
  // Field text ends at its first NUL or fills the whole field without one, so the search must stop
  // at field_size. With a size of 5, "AB" followed by a NUL counts 2 and "HELLO" counts 5. A
  // negative size is taken as 0.
  if (v.column != nullptr) {
    std::size_t size = v.column->field_size > 0 ? static_cast<std::size_t>(v.column->field_size) : 0;
    const void* end = std::memchr(bytes, 0, size);
    return {bytes, end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - bytes) : size,
            false};
  }
  // Halving a given length drops an odd last byte: 5 bytes are 2 units. A negative length means
  // terminated text, and the scan needs both bytes of a unit to be zero, since 'A' is 41 00 and
  // already contains one zero byte.
  if (v.type == SQL_C_WCHAR) {
    std::size_t n = 0;
    if (v.length >= 0) {
      n = static_cast<std::size_t>(v.length) / 2;
    } else {
      while (bytes[2 * n] != 0 || bytes[2 * n + 1] != 0) ++n;
    }
    return {bytes, n, true};
  }
  std::size_t n =
      v.length >= 0 ? static_cast<std::size_t>(v.length) : std::strlen(reinterpret_cast<const char*>(bytes));
  return {bytes, n, false};
}

int sign(long long d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// Relies on the parts being ordered from year down to second, so that the first difference
// decides: 2023-12-31 is before 2024-01-01 although its month and day are larger.
int compare_parts(const int* a, const int* b, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Year, month, day, hour, minute, second of a date, time or timestamp
// value (the parts its family has).
void date_time_parts(const Value& v, int parts[6]) {
  // Parts that the family lacks stay 0 on both sides and so cannot decide a comparison.
  for (int i = 0; i < 6; ++i) parts[i] = 0;
  if (v.column != nullptr) {
    DateParts d{};
    TimeParts t{};
    // These readers get the column and not v.data, which works because a value with a column
    // points at that column's own buffer.
    if (v.column->field_type == kFieldDate)
      d = ODBC_SQL_date_parts(v.column);
    else if (v.column->field_type == kFieldTime)
      t = ODBC_SQL_time_parts(v.column);
    else
      ODBC_SQL_timestamp_parts(v.column, d, t);
    parts[0] = d.year, parts[1] = d.month, parts[2] = d.day;
    parts[3] = t.hour, parts[4] = t.minute, parts[5] = t.second;
    return;
  }
  switch (v.type) {
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
      auto d = load<DATE_STRUCT>(v.data);
      parts[0] = d.year, parts[1] = d.month, parts[2] = d.day;
      break;
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
      auto t = load<TIME_STRUCT>(v.data);
      parts[3] = t.hour, parts[4] = t.minute, parts[5] = t.second;
      break;
    }
    default: {
      auto ts = load<TIMESTAMP_STRUCT>(v.data);
      parts[0] = ts.year, parts[1] = ts.month, parts[2] = ts.day;
      parts[3] = ts.hour, parts[4] = ts.minute, parts[5] = ts.second;
      break;
    }
  }
}

}  // namespace

// Date and time field types are tested before data_type, so such a field is not taken for text or
// a number because of how it is stored. The data pointer is not looked at, so a NULL has a family
// too.
ValueFamily ODBC_SQL_value_family(const Value& value) noexcept {
  if (const COL* c = value.column) {
    if (c->field_type == kFieldDate) return ValueFamily::kDate;
    if (c->field_type == kFieldTime) return ValueFamily::kTime;
    if (c->field_type == kFieldDateTime) return ValueFamily::kTimestamp;
    if (c->field_type == kFieldChoice || ODBC_SQL_is_number_type(c->data_type)) return ValueFamily::kNumber;
    if (is_text_column(c)) return ValueFamily::kText;
    return ValueFamily::kOther;
  }
  switch (value.type) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
      return ValueFamily::kText;
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
      return ValueFamily::kNumber;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
      return ValueFamily::kDate;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
      return ValueFamily::kTime;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
      return ValueFamily::kTimestamp;
    default:
      return ValueFamily::kOther;
  }
}

NumberRead ODBC_SQL_value_number(const Value& value, bool from_text, FieldNumber& number) noexcept {
  // NULL leaves the caller's `number` as it was; the other outcomes overwrite it.
  if (value.is_null()) return NumberRead::kNull;
  // Starts as the integer 0, so the integer cases below need to set only `integer`, while the
  // floating ones replace the whole struct to clear `integral`.
  number = FieldNumber{true, 0, 0.0};
  if (const COL* c = value.column) {
    if (ODBC_SQL_is_number_type(c->data_type))
      return ODBC_SQL_read_number(c, number) ? NumberRead::kNumber : NumberRead::kNotNumber;
    // Text columns go on to the text branch only when the caller allows text. Date and time fields
    // are refused even when stored as text, or their leading digits could be read as a number.
    if (!from_text || !is_text_column(c) || c->field_type == kFieldDate || c->field_type == kFieldTime)
      return NumberRead::kNotNumber;
  }
  const void* p = value.data;
  switch (ODBC_SQL_value_family(value)) {
    case ValueFamily::kNumber:
      break;
    case ValueFamily::kText: {
      if (!from_text) return NumberRead::kNotNumber;
      Units u = text_units(value);
      char narrow[64];
      const char* text = reinterpret_cast<const char*>(u.bytes);
      std::size_t n = u.count;
      // The number reader takes bytes, so up to 64 units are narrowed into a local buffer, passed
      // with a count and no terminator. A unit outside ASCII becomes '?', because merely cutting
      // off its high byte could make a digit: U+0131 would turn into '1'.
      if (u.wide) {
        // Only the digits, signs, points and exponents of a number matter.
        n = u.count < sizeof narrow ? u.count : sizeof narrow;
        for (std::size_t i = 0; i < n; ++i) {
          unsigned unit = u.at(i);
          narrow[i] = unit < 0x80 ? static_cast<char>(unit) : '?';
        }
        text = narrow;
      }
      return ODBC_SQL_read_text_number(text, n, false, number) ? NumberRead::kNumber : NumberRead::kNotNumber;
    }
    default:
      return NumberRead::kNotNumber;
  }
  switch (value.type) {
    case SQL_C_BIT:
    case SQL_C_UTINYINT:
      number.integer = load<std::uint8_t>(p);
      break;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT: {
      // The signed load matters: the byte FF is -1 here but 255 for BIT and UTINYINT.
      const std::int8_t v = load<std::int8_t>(p);
      number.integer = v;
      break;
    }
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
      number.integer = load<std::int16_t>(p);
      break;
    case SQL_C_USHORT:
      number.integer = load<std::uint16_t>(p);
      break;
    case SQL_C_LONG:
    case SQL_C_SLONG:
      number.integer = load<std::int32_t>(p);
      break;
    case SQL_C_ULONG:
      number.integer = load<std::uint32_t>(p);
      break;
    case SQL_C_SBIGINT:
      number.integer = load<std::int64_t>(p);
      break;
    case SQL_C_UBIGINT: {
      auto v = load<std::uint64_t>(p);
      // Values from 2^63 up do not fit the signed `integer`, and a plain cast would make them
      // negative, so they continue as doubles.
      if (v > static_cast<std::uint64_t>(INT64_MAX))
        number = FieldNumber{false, 0, static_cast<double>(v)};
      else
        number.integer = static_cast<std::int64_t>(v);
      break;
    }
    case SQL_C_FLOAT:
      number = FieldNumber{false, 0, static_cast<double>(load<float>(p))};
      break;
    default:  // SQL_C_DOUBLE
      number = FieldNumber{false, 0, load<double>(p)};
      break;
  }
  return NumberRead::kNumber;
}

int ODBC_SQL_compare_numbers(const FieldNumber& a, const FieldNumber& b) noexcept {
  // Integers stay out of double, which cannot tell 9007199254740992 from 9007199254740993. They
  // are compared rather than subtracted, since a difference could overflow.
  if (a.integral && b.integral) return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
  return QMI_compare_doubles(number_as_double(a), number_as_double(b));
}

// `r` is set only when the answer is 1. The text and date readers use the data without a null
// test, so callers must rule out NULL first.
int ODBC_SQL_compare_values(const Value& a, const Value& b, int& r) noexcept {
  ValueFamily fa = ODBC_SQL_value_family(a), fb = ODBC_SQL_value_family(b);
  if (fa != fb || fa == ValueFamily::kOther) return 0;
  switch (fa) {
    case ValueFamily::kNumber: {
      FieldNumber x{}, y{};
      if (ODBC_SQL_value_number(a, false, x) != NumberRead::kNumber ||
          ODBC_SQL_value_number(b, false, y) != NumberRead::kNumber)
        return 0;
      r = ODBC_SQL_compare_numbers(x, y);
      return 1;
    }
    // The first differing unit decides, without case folding: "a" (97) comes after "B" (66). If
    // the shorter text is a prefix of the longer, the counts decide, so "AB" against "ABC" gives
    // -1.
    case ValueFamily::kText: {
      Units x = text_units(a), y = text_units(b);
      std::size_t n = x.count < y.count ? x.count : y.count;
      for (std::size_t i = 0; i < n; ++i) {
        unsigned p = x.at(i), q = y.at(i);
        if (p != q) {
          r = p < q ? -1 : 1;
          return 1;
        }
      }
      r = sign(static_cast<long long>(x.count) - static_cast<long long>(y.count));
      return 1;
    }
    // Only dates, times and timestamps get here, both values being of the same family.
    default: {
      int x[6], y[6];
      date_time_parts(a, x);
      date_time_parts(b, y);
      r = compare_parts(x, y, 6);
      return 1;
    }
  }
}
