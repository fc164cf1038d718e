/*
 * Turns one column value into the C type an application asked for and reports its byte length. The
 * entry point at the end settles blank values and ODBC 3 date codes first, then sends text,
 * integer, floating-point and date targets to separate helpers. Both number helpers read their
 * source through source_number, so they share its rules on which columns count as numbers. Text is
 * built whole on each call and handed out from stmt->getdata_offset, the one piece of state that
 * lasts between calls. Errors are posted on the statement and come back as -1.
 */
#include "exec/convert_to_c.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>

#include "engine/field_types.h"
#include "exec/date_parts.h"
#include "exec/field_blank.h"
#include "exec/field_number.h"
#include "exec/field_text.h"
#include "exec/number_text.h"
#include "exec/wide_text.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/log.h"

namespace {

// Locations of one C type: text unreadable (22005), no conversion (07006),
// out of range (22003); 0 where the type has none.
struct Locations {
  std::uint32_t text;
  std::uint32_t none;
  std::uint32_t range;
};

// An integer C type: its width, range and locations.
struct IntegerTarget {
  std::size_t size;
  std::int64_t low;
  std::int64_t high;
  bool is_unsigned;
  bool reads_any_number;  // from text: a number cut toward zero, not only an integer
  Locations where;
};

// Doubles as the test for an integer type: false leaves `t` alone, and the caller goes on to the
// other C types.
bool integer_target(SQLSMALLINT c_type, IntegerTarget& t) {
  switch (c_type) {
    case SQL_C_BIT:
      t = {1, 0, 1, true, false, {0, 45101, 45131}};
      return true;
    case SQL_C_TINYINT:
      t = {1, INT8_MIN, INT8_MAX, false, true, {45102, 45103, 45132}};
      return true;
    case SQL_C_STINYINT:
      t = {1, INT8_MIN, INT8_MAX, false, false, {45123, 45124, 45139}};
      return true;
    case SQL_C_UTINYINT:
      t = {1, 0, UINT8_MAX, true, false, {45125, 45126, 45140}};
      return true;
    case SQL_C_SHORT:
      t = {2, INT16_MIN, INT16_MAX, false, false, {45104, 45105, 45133}};
      return true;
    case SQL_C_SSHORT:
      t = {2, INT16_MIN, INT16_MAX, false, false, {45115, 45116, 45135}};
      return true;
    case SQL_C_USHORT:
      t = {2, 0, UINT16_MAX, true, false, {45119, 45120, 45137}};
      return true;
    case SQL_C_LONG:
      t = {4, INT32_MIN, INT32_MAX, false, false, {45106, 45107, 45134}};
      return true;
    case SQL_C_SLONG:
      t = {4, INT32_MIN, INT32_MAX, false, false, {45117, 45118, 45136}};
      return true;
    case SQL_C_ULONG:
      t = {4, 0, UINT32_MAX, true, false, {45121, 45122, 45138}};
      return true;
    case SQL_C_SBIGINT:
      t = {8, INT64_MIN, INT64_MAX, false, false, {45142, 45143, 45144}};
      return true;
    case SQL_C_UBIGINT:
      // The limits are signed, so the upper one stops at INT64_MAX; to_integer deals with the
      // doubles beyond it.
      t = {8, 0, INT64_MAX, true, false, {45145, 45146, 45147}};
      return true;
    default:
      return false;
  }
}

int fail(STMT* stmt, const char* sqlstate, std::uint32_t location) {
  SQLPostError(stmt->error, sqlstate, location);
  return -1;
}

void set_length(SQLLEN* length_out, SQLLEN value) {
  if (length_out != nullptr) *length_out = value;
}

bool is_text_kind(const COL* col) { return col->data_type == 'C' || col->data_type == 'M'; }

// The column's stored characters up to the first NUL, for reading numbers.
std::size_t text_length(const COL* col) {
  const auto* value = static_cast<const char*>(col->value);
  // A size of zero or less gives length 0, so the value's bytes are not touched.
  std::size_t size = col->field_size > 0 ? static_cast<std::size_t>(col->field_size) : 0;
  std::size_t n = 0;
  while (n < size && value[n] != '\0') ++n;
  return n;
}

// The number a value stands for when a numeric C type is asked for: 0, or
// the location's error posted.
int source_number(STMT* stmt, COL* col, bool integer, const Locations& where, FieldNumber& number) {
  if (ODBC_SQL_is_number_type(col->data_type)) {
    if (!ODBC_SQL_read_number(col, number)) return fail(stmt, "07006", where.none);
    return 0;
  }
  if (!is_text_kind(col)) return fail(stmt, "07006", where.none);
  // A zero text location marks a type that takes no text: a 'C' column asked for as BIT gets 07006
  // at 45101, not 22005.
  if (where.text == 0) return fail(stmt, "07006", where.none);
  if (!ODBC_SQL_read_text_number(static_cast<const char*>(col->value), text_length(col), integer, number))
    return fail(stmt, "22005", where.text);
  return 0;
}

int to_integer(STMT* stmt, COL* col, const IntegerTarget& t, SQLPOINTER target, SQLLEN* length_out) {
  FieldNumber number{};
  if (source_number(stmt, col, !t.reads_any_number, t.where, number) < 0) return -1;
  std::int64_t v = 0;
  if (ODBC_SQL_integer_in_range(number, t.low, t.high, v) != Fit::kFits) {
    // An unsigned 64-bit target also takes the doubles above INT64_MAX.
    bool big_unsigned = t.size == 8 && t.is_unsigned && !number.integral &&
                        number.real >= 9223372036854775808.0 && number.real < 18446744073709551616.0;
    // The bounds are 2^63 and 2^64, both exact as doubles. 1e19 passes and is stored as
    // 10000000000000000000. The upper bound is exclusive because casting 2^64 itself would be
    // undefined, and NaN fails both comparisons.
    if (!big_unsigned) return fail(stmt, "22003", t.where.range);
    auto u = static_cast<std::uint64_t>(number.real);
    std::memcpy(target, &u, sizeof u);
    set_length(length_out, 8);
    return 0;
  }
  // `v` already lies within the type's limits, so narrowing loses nothing: -1 for STINYINT is
  // stored as the byte 0xFF, which reads back as -1. The copies use memcpy because the
  // application's buffer need not be aligned.
  switch (t.size) {
    case 1: {
      auto b = static_cast<std::uint8_t>(v);
      std::memcpy(target, &b, 1);
      break;
    }
    case 2: {
      auto s = static_cast<std::uint16_t>(v);
      std::memcpy(target, &s, 2);
      break;
    }
    case 4: {
      auto l = static_cast<std::uint32_t>(v);
      std::memcpy(target, &l, 4);
      break;
    }
    default:
      std::memcpy(target, &v, 8);
      break;
  }
  set_length(length_out, static_cast<SQLLEN>(t.size));
  return 0;
}

int to_real(STMT* stmt, COL* col, bool is_double, SQLPOINTER target, SQLLEN* length_out) {
  Locations where = is_double ? Locations{45110, 45111, 0} : Locations{45108, 45109, 45141};
  double d = 0;
  if (is_double && col->field_type == kFieldDate) {
    DateParts date = ODBC_SQL_date_parts(col);
    // 15 March 2024 becomes 20240315. Only DOUBLE takes this path; for FLOAT a date column goes
    // through source_number like any other.
    d = date.year * 10000.0 + date.month * 100.0 + date.day;
  } else if (is_double && col->field_type == kFieldTime) {
    TimeParts time = ODBC_SQL_time_parts(col);
    // 14:30:05 becomes 143005, and 00:05:09 becomes 509, since leading zeros have no place in a
    // number.
    d = time.hour * 10000.0 + time.minute * 100.0 + time.second;
  } else {
    FieldNumber number{};
    if (source_number(stmt, col, false, where, number) < 0) return -1;
    d = number_as_double(number);
  }
  if (is_double) {
    std::memcpy(target, &d, sizeof d);
    set_length(length_out, sizeof d);
    return 0;
  }
  // Only finite values are refused: 1e39 is 22003, while NaN and the infinities pass on to the
  // cast, as float has them too. The test must come before the cast, which is undefined for a
  // finite value outside float's range.
  if (d == d && (d > std::numeric_limits<float>::max() || d < -std::numeric_limits<float>::max()) &&
      d != std::numeric_limits<double>::infinity() && d != -std::numeric_limits<double>::infinity())
    return fail(stmt, "22003", where.range);
  auto f = static_cast<float>(d);
  std::memcpy(target, &f, sizeof f);
  set_length(length_out, sizeof f);
  return 0;
}

// The current local date for a time fetched as a timestamp: the date of the
// statement's execution, else of now.
DateParts current_date(const STMT* stmt) {
  // Using the execution's start keeps one date for all rows of a result, even when fetching runs
  // past midnight.
  std::time_t when = stmt->start_time != 0 ? stmt->start_time : std::time(nullptr);
  return ODBC_SQL_local_date(static_cast<std::int64_t>(when) + platform::local_utc_offset(when));
}

// Expects the ODBC 2 codes; whatever is neither DATE nor TIME is handled as TIMESTAMP. The checks
// look at the field type, so a plain text field holding a date is refused with 07006.
int to_date_time(STMT* stmt, COL* col, SQLSMALLINT c_type, SQLPOINTER target, SQLLEN* length_out) {
  if (c_type == SQL_C_DATE) {
    // A date-time field is refused here and under TIME as well; it converts only to TIMESTAMP.
    if (col->field_type != kFieldDate) return fail(stmt, "07006", 45112);
    DateParts date = ODBC_SQL_date_parts(col);
    DATE_STRUCT d{static_cast<SQLSMALLINT>(date.year), static_cast<SQLUSMALLINT>(date.month),
                  static_cast<SQLUSMALLINT>(date.day)};
    std::memcpy(target, &d, sizeof d);
    set_length(length_out, sizeof d);
    return 0;
  }
  if (c_type == SQL_C_TIME) {
    if (col->field_type != kFieldTime) return fail(stmt, "07006", 45113);
    TimeParts time = ODBC_SQL_time_parts(col);
    TIME_STRUCT t{static_cast<SQLUSMALLINT>(time.hour), static_cast<SQLUSMALLINT>(time.minute),
                  static_cast<SQLUSMALLINT>(time.second)};
    std::memcpy(target, &t, sizeof t);
    set_length(length_out, sizeof t);
    return 0;
  }
  if (col->field_type != kFieldDate && col->field_type != kFieldTime && col->field_type != kFieldDateTime)
    return fail(stmt, "07006", 45114);
  DateParts date{};
  TimeParts time{};
  ODBC_SQL_timestamp_parts(col, date, time);
  // Done after the parts are read, because that call is handed `date` too and could overwrite it.
  if (col->field_type == kFieldTime) date = current_date(stmt);
  TIMESTAMP_STRUCT ts{};
  ts.year = static_cast<SQLSMALLINT>(date.year);
  ts.month = static_cast<SQLUSMALLINT>(date.month);
  ts.day = static_cast<SQLUSMALLINT>(date.day);
  ts.hour = static_cast<SQLUSMALLINT>(time.hour);
  ts.minute = static_cast<SQLUSMALLINT>(time.minute);
  ts.second = static_cast<SQLUSMALLINT>(time.second);
  ts.fraction = 0;
  std::memcpy(target, &ts, sizeof ts);
  set_length(length_out, sizeof ts);
  return 0;
}

// Checks the shape only: a lead byte followed by the right number of continuation bytes. A
// character cut off at the end fails, and empty text passes.
bool valid_utf8(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length;) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80             ? 1
                    : (c & 0xE0) == 0xC0 ? 2
                    : (c & 0xF0) == 0xE0 ? 3
                    : (c & 0xF8) == 0xF0 ? 4
                                         : 0;
    if (n == 0 || i + n > length) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Hands out the next piece of `text` (`unit` bytes a character unit: 1 for
// CHAR, 2 for WCHAR). `whole_characters` keeps UTF-8 characters and UTF-16
// surrogate pairs together across pieces.
int deliver_pieces(STMT* stmt, const char* text, std::size_t length, std::size_t unit, bool whole_characters,
                   SQLPOINTER target, SQLLEN target_size, SQLLEN* length_out) {
  // The offset counts bytes of the converted text, not stored characters. It must be 0 when a new
  // value is begun, or the start of that value would be skipped.
  std::size_t offset = stmt->getdata_offset > 0 ? static_cast<std::size_t>(stmt->getdata_offset) : 0;
  // Keeps the subtraction below from wrapping when the offset lies past the end.
  if (offset > length) offset = length;
  // Empty text has offset 0 and so still returns 0 with length 0; 100 needs an earlier piece.
  // `length_out` is not written in that case.
  if (offset > 0 && offset == length) return 100;
  std::size_t remaining = length - offset;
  set_length(length_out, static_cast<SQLLEN>(remaining));
  // An odd byte is dropped for WCHAR: 7 bytes are 3 units, which is two characters and the
  // terminator.
  std::size_t room_units = target_size > 0 ? static_cast<std::size_t>(target_size) / unit : 0;
  // Without room for a terminator the call only reports the length. The offset stays, so the text
  // can still be fetched from the same place.
  if (target == nullptr || room_units == 0) {
    if (remaining == 0) return 0;
    SQLPostError(stmt->error, "01004", 45150);
    return 1;
  }
  std::size_t n = (room_units - 1) * unit;
  if (n > remaining) n = remaining;
  if (n < remaining && whole_characters) {
    const auto* p = reinterpret_cast<const unsigned char*>(text + offset);
    // Backs up to the start of the character that would be split. With bytes 61 C3 A9 and a 3-byte
    // buffer, n starts at 2, p[2] is a continuation byte, and n becomes 1. Reading p[n] is within
    // the text because n < remaining.
    if (unit == 1) {
      while (n > 0 && (p[n] & 0xC0) == 0x80) --n;
    } else if (n >= 2) {
      // A high surrogate at the end of the piece would lose its partner. For 0061 D83D DE00 in a
      // 6-byte buffer, n starts at 4, the last unit is D83D, and n drops to 2.
      auto last = static_cast<std::uint16_t>(p[n - 2] | (p[n - 1] << 8));
      if (last >= 0xD800 && last <= 0xDBFF) n -= 2;
    }
  }
  auto* out = static_cast<char*>(target);
  // Room for the terminator but not for the next whole character: handing
  // out an empty piece would leave the next call where this one started.
  if (n == 0 && remaining > 0) {
    for (std::size_t i = 0; i < unit; ++i) out[i] = '\0';
    return 2;
  }
  std::memcpy(out, text + offset, n);
  for (std::size_t i = 0; i < unit; ++i) out[n + i] = '\0';
  // Ten bytes of CHAR text with a 5-byte buffer give pieces of 4, 4 and 2 bytes. The lengths
  // reported are 10, 6 and 2, the offset moves to 4, 8 and 10, and the results are 1, 1 and 0; a
  // fourth call returns 100.
  stmt->getdata_offset = static_cast<std::int32_t>(offset + n);
  if (n < remaining) {
    SQLPostError(stmt->error, "01004", 45150);
    return 1;
  }
  return 0;
}

// Text kinds go through the code page; numbers and dates are ASCII.
bool needs_code_page(const COL* col) { return is_text_kind(col) || col->field_type == kFieldChoice; }

int to_text(STMT* stmt, COL* col, bool wide, SQLPOINTER target, SQLLEN target_size, SQLLEN* length_out) {
  char text[kFieldTextSize];
  std::size_t length = 0;
  int rc = ODBC_SQL_field_text(stmt, col, text, length);
  if (rc < 0) return -1;
  if (rc == 1) {
    set_length(length_out, SQL_NULL_DATA);
    return 0;
  }
  // A CP437 character is at most three bytes of UTF-8.
  char client[kFieldTextSize * 3 + 1];
  const char* delivered = text;
  bool translate = stmt->dbc != nullptr && stmt->dbc->translate != 0;
  // WCHAR converts even with translation off, since the UTF-16 step below reads UTF-8. Text that
  // skips this is ASCII there, which is already UTF-8.
  if (needs_code_page(col) && length > 0 && (translate || wide)) {
    std::size_t converted = 0;
    auto direction = wide ? platform::CodepageDirection::OemToUtf8 : platform::CodepageDirection::OemToClient;
    if (platform::codepage_convert(direction, text, length, client, sizeof client, &converted) < 0)
      return fail(stmt, "S1000", 45148);
    delivered = client;
    length = converted;
  }
  if (!wide) {
    // The client's character set may be single-byte, where 0x80 to 0xBF are ordinary characters;
    // backing up over them would shorten pieces for no reason. So characters are kept whole only
    // if the converted text reads as UTF-8.
    bool whole = delivered == client && valid_utf8(delivered, length);
    return deliver_pieces(stmt, delivered, length, 1, whole, target, target_size, length_out);
  }
  // Two bytes of UTF-16 for each byte of UTF-8 is the worst case, reached by ASCII; longer
  // sequences need less.
  unsigned char utf16[sizeof client * 2];
  bool complete = true;
  std::size_t bytes = ODBC_SQL_utf8_to_utf16(delivered, length, utf16, sizeof utf16, complete);
  return deliver_pieces(stmt, reinterpret_cast<const char*>(utf16), bytes, 2, true, target, target_size,
                        length_out);
}

}  // namespace

int ODBC_SQL_convert_to_c(STMT* stmt, COL* col, SQLSMALLINT c_type, SQLPOINTER target, SQLLEN target_size,
                          SQLLEN* length_out) noexcept {
  // Comes before the checks on target and type, so a NULL value succeeds even with a null target
  // or an unknown C type.
  int blank = ODBC_SQL_field_blank(stmt, col);
  if (blank < 0) return -1;
  if (blank == 1) {
    set_length(length_out, SQL_NULL_DATA);
    return 0;
  }
  if (c_type == SQL_C_TYPE_DATE) c_type = SQL_C_DATE;
  if (c_type == SQL_C_TYPE_TIME) c_type = SQL_C_TIME;
  if (c_type == SQL_C_TYPE_TIMESTAMP) c_type = SQL_C_TIMESTAMP;

  // Text leaves before the null-target check because deliver_pieces accepts a null target as a
  // request for the length.
  if (c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR)
    return to_text(stmt, col, c_type == SQL_C_WCHAR, target, target_size, length_out);
  if (target == nullptr) return fail(stmt, "S1009", 45149);
  IntegerTarget integer{};
  if (integer_target(c_type, integer)) return to_integer(stmt, col, integer, target, length_out);
  switch (c_type) {
    case SQL_C_FLOAT:
      return to_real(stmt, col, false, target, length_out);
    case SQL_C_DOUBLE:
      return to_real(stmt, col, true, target, length_out);
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
      return to_date_time(stmt, col, c_type, target, length_out);
    // SQL_C_DEFAULT has no case of its own, so a caller that has not replaced it ends here.
    default:
      platform::trace("Unknown fCType [%d]\n", c_type);
      return fail(stmt, "07006", 45127);
  }
}
