#include "exec/convert_to_field.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "database/metadata.h"
#include "engine/field_types.h"
#include "exec/date_parts.h"
#include "exec/field_number.h"
#include "exec/number_text.h"
#include "exec/wide_text.h"
#include "platform/codepage.h"
#include "platform/log.h"

namespace {

// Longest text taken from an application: no DataEase field holds more
// than 255 characters, so anything beyond fails as too long anyway.
constexpr std::size_t kTextLimit = 1024;

// The application's text, with its length, and whether it must go through
// the code page (WCHAR text was made UTF-8 here).
struct Text {
  // Points into the application's buffer for CHAR and into the entry function's local buffer for
  // WCHAR, so a Text must not outlive that call. It need not be terminated; use `length`.
  const char* bytes;
  std::size_t length;
  // Forces the code page even when the Translate setting is off, because the bytes are UTF-8 by
  // now and not the application's own encoding.
  bool wide;
  bool too_long;  // WCHAR text longer than kTextLimit bytes of UTF-8
};

// A value refused names the column it was meant for.
int fail(const COL* col, const char* sqlstate, std::uint32_t location) {
  return ODBC_SQL_post_error_about(col->lpstmt, sqlstate, location, col->column_name);
}

int fail_engine(const COL* col, std::uint32_t location, std::int32_t code) {
  SQLPostErrorAbout(col->lpstmt->error, "S1000", location, code, col->column_name);
  return -1;
}

// A missing buffer or a size of 0 or less counts as 0 bytes. Without that test a negative size
// would turn into a huge unsigned one and the fill loops would run past the buffer.
std::size_t field_bytes(const COL* col) {
  return col->value == nullptr || col->field_size <= 0 ? 0 : static_cast<std::size_t>(col->field_size);
}

// Compares the range directly since a plain char can be negative, which isdigit does not accept.
bool digit(char c) { return c >= '0' && c <= '9'; }

// The value of an integer or floating-point C type; false for other types.
bool c_number(SQLSMALLINT c_type, const void* value, FieldNumber& n) {
  // Start as an integer 0; the integer cases then set just the value, while the floating-point
  // cases replace the whole number with the flag false.
  n = FieldNumber{true, 0, 0.0};
  switch (c_type) {
    case SQL_C_BIT:
    case SQL_C_UTINYINT: {
      std::uint8_t v;
      // Copied rather than read through a cast pointer, as an application may bind a value at an
      // address not aligned for its type. The cases below do the same.
      std::memcpy(&v, value, sizeof v);
      n.integer = v;
      return true;
    }
    // Plain TINYINT is read as signed: the byte 0xFF gives -1 here but 255 in the unsigned case
    // above.
    case SQL_C_TINYINT:
    case SQL_C_STINYINT: {
      std::int8_t v;
      std::memcpy(&v, value, sizeof v);
      n.integer = v;
      return true;
    }
    case SQL_C_SHORT:
    case SQL_C_SSHORT: {
      std::int16_t v;
      std::memcpy(&v, value, sizeof v);
      n.integer = v;
      return true;
    }
    case SQL_C_USHORT: {
      std::uint16_t v;
      std::memcpy(&v, value, sizeof v);
      n.integer = v;
      return true;
    }
    case SQL_C_LONG:
    case SQL_C_SLONG: {
      std::int32_t v;
      std::memcpy(&v, value, sizeof v);
      n.integer = v;
      return true;
    }
    case SQL_C_ULONG: {
      std::uint32_t v;
      std::memcpy(&v, value, sizeof v);
      n.integer = v;
      return true;
    }
    case SQL_C_SBIGINT: {
      std::int64_t v;
      std::memcpy(&v, value, sizeof v);
      n.integer = v;
      return true;
    }
    case SQL_C_UBIGINT: {
      std::uint64_t v;
      std::memcpy(&v, value, sizeof v);
      // Values above 9223372036854775807 would turn negative as int64, so they travel as a double
      // instead. 18446744073709551615 becomes about 1.8447e19, and whether that fits is left to
      // the range check on writing.
      if (v > static_cast<std::uint64_t>(INT64_MAX)) {
        n = FieldNumber{false, 0, static_cast<double>(v)};
      } else {
        n.integer = static_cast<std::int64_t>(v);
      }
      return true;
    }
    case SQL_C_FLOAT: {
      float v;
      std::memcpy(&v, value, sizeof v);
      n = FieldNumber{false, 0, static_cast<double>(v)};
      return true;
    }
    case SQL_C_DOUBLE: {
      double v;
      std::memcpy(&v, value, sizeof v);
      n = FieldNumber{false, 0, v};
      return true;
    }
    default:
      return false;
  }
}

// WCHAR text was made UTF-8 here; CHAR text is in the application's
// character set.
platform::CodepageDirection source_direction(const Text& text) {
  return text.wide ? platform::CodepageDirection::Utf8ToOem : platform::CodepageDirection::ClientToOem;
}

// Puts `length` bytes of text into the zero-filled field, through the code
// page when asked; 22001 at `too_long` when they do not fit. A character the
// code page lacks is refused for storing (22005) and, for comparing, stands
// as '?' with the answer 2.
int put_text(COL* col, const Text& text, bool translate, std::uint32_t too_long, ConvertPurpose purpose) {
  std::size_t size = field_bytes(col);
  auto* value = static_cast<char*>(col->value);
  if (text.too_long) return fail(col, "22001", too_long);
  if (!(translate || text.wide) || text.length == 0) {
    if (text.length > size) return fail(col, "22001", too_long);
    std::memset(value, 0, size);
    std::memcpy(value, text.bytes, text.length);
    return 0;
  }
  char oem[kTextLimit + 1];
  std::size_t converted = 0;
  int rc = platform::codepage_convert(source_direction(text), text.bytes, text.length, oem, sizeof oem,
                                      &converted);
  if (rc < 0) return fail(col, "S1000", 44142);
  if (rc == 1 || converted > size) return fail(col, "22001", too_long);
  if (rc == 2 && purpose == ConvertPurpose::kStore) return fail(col, "22005", 44143);
  std::memset(value, 0, size);
  std::memcpy(value, oem, converted);
  return rc == 2 ? 2 : 0;
}

// The choice number of the text, for a choice field; 0 or the engine's code
// posted at `location`.
int choice_number(COL* col, const Text& text, bool translate, std::uint32_t location, std::int32_t& number) {
  char name[kTextLimit + 1];
  std::size_t length = 0;
  if (translate || text.wide) {
    const int rc = platform::codepage_convert(source_direction(text), text.bytes, text.length, name,
                                              sizeof name, &length);
    if (rc < 0) return fail(col, "S1000", 44142);
    if (rc == 2) return fail(col, "22005", 44143);
  } else {
    length = text.length < kTextLimit ? text.length : kTextLimit;
    std::memcpy(name, text.bytes, length);
  }
  name[length] = '\0';
  const char* form = col->table != nullptr ? col->table->correlation_name : "";
  std::int32_t rc = QM_field_choice_number(form, col->column_name, name);
  if (rc < 0) return fail_engine(col, location, rc);
  number = rc;
  return 0;
}

// Stores the date's digits in the field's layout, the rest of the field
// zero-filled.
void put_date(COL* col, DateParts date) {
  char digits[8];
  // The layout, and so the count of 6 or 8, comes from the connection. With YYMMDD, 17 May 2024 in
  // an 8-byte field becomes "240517" and two zero bytes. The date must have been checked already,
  // since nothing is verified here.
  std::size_t count = ODBC_SQL_encode_date(col, date, digits);
  std::size_t size = field_bytes(col);
  auto* value = static_cast<char*>(col->value);
  for (std::size_t i = 0; i < size; ++i) value[i] = i < count ? digits[i] : '\0';
}

// Writes HHMMSS without separators, zero-filling the rest of the field: 9:05:07 becomes "090507".
// Callers check the time first.
void put_time(COL* col, TimeParts time) {
  char digits[6];
  int parts[3] = {time.hour, time.minute, time.second};
  for (std::size_t i = 0; i < 3; ++i) {
    // Tens digit, then units digit: 45 gives 4 and 5.
    digits[2 * i] = static_cast<char>('0' + parts[i] / 10 % 10);
    digits[2 * i + 1] = static_cast<char>('0' + parts[i] % 10);
  }
  std::size_t size = field_bytes(col);
  auto* value = static_cast<char*>(col->value);
  for (std::size_t i = 0; i < size; ++i) value[i] = i < 6 ? digits[i] : '\0';
}

// The first `count` characters of the text, padded with '0'.
void padded(const Text& text, char* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = i < text.length ? text.bytes[i] : '0';
}

// Both characters must be known digits; callers test them beforehand.
int two_digits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

int date_from_text(COL* col, const Text& text, std::uint32_t location) {
  DateParts date{};
  if (!ODBC_SQL_read_date_text(text.bytes, text.length, date) || !ODBC_SQL_date_fits(col, date))
    return fail(col, "22008", location);
  put_date(col, date);
  return 0;
}

int time_from_text(COL* col, const Text& text) {
  char t[8];
  // Padding lets a time without seconds through: "12:30" becomes "12:30000", read as 12:30:00. The
  // separators at 2 and 5 are not compared.
  padded(text, t, sizeof t);
  static constexpr int kDigitPlaces[6] = {0, 1, 3, 4, 6, 7};
  for (int at : kDigitPlaces)
    if (!digit(t[at])) return fail(col, "22008", 44105);
  TimeParts time{two_digits(t), two_digits(t + 3), two_digits(t + 6)};
  if (!ODBC_SQL_time_exists(time.hour, time.minute, time.second)) return fail(col, "22008", 44105);
  put_time(col, time);
  return 0;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// A numeric string is its digits: written with the field's mask or without
// ('123-45-6789' and '123456789' are the same value of a field shown through
// 000-00-0000). Blanks before and after are allowed; any other character
// that is neither a digit nor one of the mask's own is 22005, and so is a
// text without digits (the empty text is the blank value). More digits than
// the field holds are 22001 for storing; for comparing, the digits that fit,
// with the answer 2.
int numeric_string_from_text(COL* col, const Text& text, ConvertPurpose purpose) {
  std::size_t size = field_bytes(col);
  auto* value = static_cast<char*>(col->value);
  char mask[256] = {};
  if (col->table != nullptr) {
    std::int32_t rc = QM_field_format(col->table->table_name, col->column_name, mask, sizeof mask);
    if (rc < 0) return fail_engine(col, 44103, rc);
  }
  if (text.too_long) return fail(col, "22001", 44140);
  std::size_t begin = 0, end = text.length;
  while (begin < end && blank(text.bytes[begin])) ++begin;
  while (end > begin && blank(text.bytes[end - 1])) --end;
  std::size_t digits = 0;
  for (std::size_t i = begin; i < end; ++i) {
    char c = text.bytes[i];
    if (digit(c)) {
      ++digits;
      continue;
    }
    // The mask's digits stand for stored characters; its other characters
    // are what the display shows between them.
    if (c == '\0' || std::strchr(mask, c) == nullptr) return fail(col, "22005", 44104);
  }
  if (digits == 0 && end > begin) return fail(col, "22005", 44144);
  bool cut = digits > size;
  if (cut && purpose == ConvertPurpose::kStore) return fail(col, "22001", 44140);
  std::memset(value, 0, size);
  std::size_t at = 0;
  for (std::size_t i = begin; i < end && at < size; ++i)
    if (digit(text.bytes[i])) value[at++] = text.bytes[i];
  return cut ? 2 : 0;
}

// Anything other than SQL_C_DATE is read as a TIMESTAMP_STRUCT, so callers must pass one of these
// two types; a smaller value would be read past its end.
DateParts date_of(SQLSMALLINT c_type, const void* value) {
  if (c_type == SQL_C_DATE) {
    DATE_STRUCT d;
    std::memcpy(&d, value, sizeof d);
    return DateParts{d.year, d.month, d.day};
  }
  TIMESTAMP_STRUCT ts;
  std::memcpy(&ts, value, sizeof ts);
  return DateParts{ts.year, ts.month, ts.day};
}

// Same rule as date_of: a type other than SQL_C_TIME is read as a TIMESTAMP_STRUCT.
TimeParts time_of(SQLSMALLINT c_type, const void* value) {
  if (c_type == SQL_C_TIME) {
    TIME_STRUCT t;
    std::memcpy(&t, value, sizeof t);
    return TimeParts{t.hour, t.minute, t.second};
  }
  TIMESTAMP_STRUCT ts;
  std::memcpy(&ts, value, sizeof ts);
  return TimeParts{ts.hour, ts.minute, ts.second};
}

bool exists(DateParts d) { return ODBC_SQL_date_exists(d.year, d.month, d.day); }
bool exists(TimeParts t) { return ODBC_SQL_time_exists(t.hour, t.minute, t.second); }

int to_text_field(COL* col, SQLSMALLINT c_type, const void* value, const Text* text, bool translate,
                  ConvertPurpose purpose) {
  if (text != nullptr) {
    switch (col->field_type) {
      case kFieldNumericString:
        return numeric_string_from_text(col, *text, purpose);
      case kFieldDate:
        return date_from_text(col, *text, 44133);
      case kFieldTime:
        return time_from_text(col, *text);
      default:
        return put_text(col, *text, translate, 44132, purpose);
    }
  }
  switch (c_type) {
    case SQL_C_DATE: {
      if (col->field_type != kFieldDate) {
        platform::trace("UNKNOWN FIELD TYPE [%d]\n", col->field_type);
        return fail(col, "07006", 44107);
      }
      DateParts date = date_of(c_type, value);
      if (!ODBC_SQL_date_fits(col, date)) return fail(col, "22008", 44106);
      put_date(col, date);
      return 0;
    }
    case SQL_C_TIME: {
      if (col->field_type != kFieldTime) {
        platform::trace("UNKNOWN FIELD TYPE [%d]\n", col->field_type);
        return fail(col, "07006", 44109);
      }
      TimeParts time = time_of(c_type, value);
      if (!exists(time)) return fail(col, "22008", 44108);
      put_time(col, time);
      return 0;
    }
    case SQL_C_TIMESTAMP: {
      DateParts date = date_of(c_type, value);
      TimeParts time = time_of(c_type, value);
      if (col->field_type == kFieldDate) {
        if (!ODBC_SQL_date_fits(col, date)) return fail(col, "22008", 44110);
        put_date(col, date);
        return 0;
      }
      if (col->field_type == kFieldTime) {
        if (!exists(time)) return fail(col, "22008", 44111);
        put_time(col, time);
        return 0;
      }
      if (col->field_type == kFieldDateTime) {
        if (!exists(date)) return fail(col, "22008", 44110);
        if (!exists(time)) return fail(col, "22008", 44111);
        char digits[14];
        int parts[6] = {date.year, date.month, date.day, time.hour, time.minute, time.second};
        int widths[6] = {4, 2, 2, 2, 2, 2};
        std::size_t at = 0;
        for (int i = 0; i < 6; ++i) {
          for (int k = widths[i] - 1; k >= 0; --k) {
            int v = parts[i];
            for (int j = 0; j < k; ++j) v /= 10;
            digits[at++] = static_cast<char>('0' + v % 10);
          }
        }
        std::size_t size = field_bytes(col);
        auto* out = static_cast<char*>(col->value);
        for (std::size_t i = 0; i < size; ++i) out[i] = i < sizeof digits ? digits[i] : '\0';
        return 0;
      }
      platform::trace("UNKNOWN FIELD TYPE [%d]\n", col->field_type);
      return fail(col, "07006", 44112);
    }
    default:
      platform::trace("UNKNOWN C TYPE [%d]\n", c_type);
      return fail(col, "07006", 44113);
  }
}

// Locations of a number field: choice lookup, unreadable text, other C
// type, out of range (0: none).
struct NumberLocations {
  // Zero also switches the lookup off, so for 'S', 'F' and 'D' text going into a choice field is
  // read as a number.
  std::uint32_t choice;
  std::uint32_t text;
  std::uint32_t other;
  std::uint32_t range;
};

bool number_locations(char data_type, NumberLocations& where) {
  switch (data_type) {
    case 'S':
      where = {0, 44114, 44115, 44134};
      return true;
    case 'I':
      where = {44116, 44117, 44118, 44135};
      return true;
    case 'L':
      where = {44119, 44120, 44121, 44136};
      return true;
    case 'F':
      where = {0, 44122, 44123, 44137};
      return true;
    case 'D':
      where = {0, 44124, 44127, 44139};
      return true;
    case 'B':
      where = {44128, 44129, 44130, 44138};
      return true;
    default:
      return false;
  }
}

// The largest number of integer digits a floating-point number field shows
// in its display size d with s significant digits: s when it has d - 1 - s
// decimals, else d; 0 for no limit (no display size).
int integer_digits_shown(const COL* col) {
  if (col->field_type != kFieldNumber || col->display_size <= 0) return 0;
  const int d = col->display_size, s = col->significant_digits;
  return s > 0 && s < d - 1 ? s : d;
}

// True when the number's integer part has more digits than the field shows.
bool beyond_display(const COL* col, double v) {
  const int digits = integer_digits_shown(col);
  if (digits == 0 || digits > 300) return false;
  return !(std::fabs(std::trunc(v)) < std::pow(10.0, digits));
}

int to_number_field(COL* col, SQLSMALLINT c_type, const void* value, const Text* text, bool translate,
                    const NumberLocations& where, ConvertPurpose purpose) {
  FieldNumber number{};
  if (text != nullptr) {
    if (where.choice != 0 && col->field_type == kFieldChoice) {
      std::int32_t choice = 0;
      if (choice_number(col, *text, translate, where.choice, choice) < 0) return -1;
      number = FieldNumber{true, choice, 0.0};
    } else if (text->too_long || !ODBC_SQL_read_whole_text_number(text->bytes, text->length, number)) {
      // "12abc" is not 12, nor "3,5" 3.
      return fail(col, "22005", where.text);
    }
  } else if (c_type == SQL_C_DATE && col->data_type == 'D') {
    if (col->field_type != kFieldDate) return fail(col, "07006", 44126);
    DateParts date = date_of(c_type, value);
    if (!ODBC_SQL_date_fits(col, date)) return fail(col, "22008", 44125);
    put_date(col, date);
    return 0;
  } else if (!c_number(c_type, value, number)) {
    platform::trace("UNKNOWN C TYPE [%d]\n", c_type);
    return fail(col, "07006", where.other);
  }
  // NaN and the infinities are no value of any field; a floating-point
  // field holds what its display can show.
  const bool floating = col->data_type == 'F' || col->data_type == 'D';
  const double v = number_as_double(number);
  if (!std::isfinite(v) || (floating && beyond_display(col, v))) return fail(col, "22003", where.range);
  if (ODBC_SQL_write_number(col, number) != Fit::kFits) return fail(col, "22003", where.range);
  // An integer field keeps the integer part: a fraction cut is a warning
  // when stored, and never equal when compared.
  if (!floating && !number.integral && std::trunc(v) != v) {
    if (purpose == ConvertPurpose::kCompare) return 2;
    SQLPostError(col->lpstmt->error, "01S07", 44145);
    return 1;
  }
  return 0;
}

int to_choice_field(COL* col, const Text* text, bool translate) {
  if (text == nullptr) return fail(col, "07006", 44102);
  if (col->field_type == kFieldChoice) {
    std::int32_t choice = 0;
    if (choice_number(col, *text, translate, 44101, choice) < 0) return -1;
    // Stored as a binary byte, not as a digit character: choice 3 is the byte 3.
    static_cast<std::uint8_t*>(col->value)[0] = static_cast<std::uint8_t>(choice);
    return 0;
  }
  // A 'U' field that is not a choice takes the raw bytes without the code page, with zero bytes
  // after a shorter text.
  std::size_t size = field_bytes(col);
  auto* out = static_cast<char*>(col->value);
  std::memset(out, 0, size);
  std::memcpy(out, text->bytes, text->length < size ? text->length : size);
  return 0;
}

}  // namespace

int ODBC_SQL_convert_to_field(COL* col, SQLSMALLINT c_type, const void* value, SQLLEN length,
                              ConvertPurpose purpose) noexcept {
  if (c_type == SQL_C_TYPE_DATE) c_type = SQL_C_DATE;
  if (c_type == SQL_C_TYPE_TIME) c_type = SQL_C_TIME;
  if (c_type == SQL_C_TYPE_TIMESTAMP) c_type = SQL_C_TIMESTAMP;
  if (col->value == nullptr) return fail(col, "07006", 44131);
  const DBC* dbc = col->lpstmt->dbc;
  bool translate = dbc != nullptr && dbc->translate != 0;

  // Text values are taken once, with their length, whatever they go into.
  char narrow[kTextLimit];
  Text text{};
  const Text* as_text = nullptr;
  if (c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR) {
    if (length < 0 && length != SQL_NTS) return fail(col, "S1090", 44141);
    if (c_type == SQL_C_CHAR) {
      const auto* bytes = static_cast<const char*>(value);
      text = Text{bytes, length == SQL_NTS ? std::strlen(bytes) : static_cast<std::size_t>(length), false,
                  false};
    } else {
      const auto* units = static_cast<const unsigned char*>(value);
      std::size_t bytes =
          length == SQL_NTS ? ODBC_SQL_utf16_length(units, SIZE_MAX) : static_cast<std::size_t>(length);
      bool complete = true;
      std::size_t n = ODBC_SQL_utf16_to_utf8(units, bytes, narrow, sizeof narrow, complete);
      text = Text{narrow, n, true, !complete};
    }
    as_text = &text;
  }

  switch (col->data_type) {
    case 'C':
    case 'M':
      return to_text_field(col, c_type, value, as_text, translate, purpose);
    case 'U':
      return to_choice_field(col, as_text, translate);
    default: {
      NumberLocations where{};
      if (number_locations(col->data_type, where))
        return to_number_field(col, c_type, value, as_text, translate, where, purpose);
      platform::trace("UNKNOWN DATA TYPE [%c]\n", col->data_type);
      return fail(col, "07006", 44131);
    }
  }
}
