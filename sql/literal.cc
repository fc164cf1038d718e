/*
 * Turns the literals of an SQL text into typed heap values. Each public reader skips leading white
 * space, checks the shape character by character and copies the result into a new block; a
 * negative return means failure, any other is the number of characters to add to the caller's own
 * position. The list reader chooses a reader by the first character or token, wraps each value in
 * a VALUE and chains them. The file-local helpers instead move a shared position by reference, so
 * several of them can be strung together in one condition.
 */
#include "sql/literal.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/heap.h"
#include "platform/log.h"
#include "sql/scanner.h"
#include "sql/tree_free.h"

namespace {

using namespace sql;

// Fourteen digits stay below 10^14 and so below 2^53, which lets the digit loops of
// ODBC_SQL_numeric_literal build the integer part, the fraction and its scale in a double without
// rounding.
constexpr int kMaxDigits = 14;
// An exponent beyond three digits is outside every double.
constexpr int kMaxExponentDigits = 3;

// Reads `count` decimal digits at p into *value; false at the first
// character that is not a digit (the NUL included, so nothing past the text
// is read).
bool read_digits(const char*& p, int count, std::uint32_t* value) {
  // With the counts used here, two and four, v is at most 9999, so neither this sum nor the
  // callers' casts to 16-bit fields can overflow.
  std::uint32_t v = 0;
  for (int i = 0; i < count; ++i, ++p) {
    // On failure *value stays unset and p rests on the offending character, so a caller must give
    // up the whole literal at once.
    if (!is_digit(*p)) return false;
    v = v * 10 + static_cast<std::uint32_t>(*p - '0');
  }
  *value = v;
  return true;
}

// On a mismatch p is left where it was; as no caller asks for the NUL, the end of the text is
// never stepped over.
bool expect(const char*& p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

// 'yyyy-mm-dd' without its quotes.
bool read_date(const char*& p, DATE_STRUCT* date) {
  std::uint32_t year, month, day;
  // The chain stops at the first part that fails, so *date is written only after all three numbers
  // were read. Widths are fixed: in 1996-2-03 the month's second digit would be '-', and the
  // literal is refused.
  if (!read_digits(p, 4, &year) || !expect(p, '-') || !read_digits(p, 2, &month) || !expect(p, '-') ||
      !read_digits(p, 2, &day))
    return false;
  date->year = static_cast<SQLSMALLINT>(year);
  date->month = static_cast<SQLUSMALLINT>(month);
  date->day = static_cast<SQLUSMALLINT>(day);
  return true;
}

bool read_time(const char*& p, TIME_STRUCT* time) {
  std::uint32_t hour, minute, second;
  if (!read_digits(p, 2, &hour) || !expect(p, ':') || !read_digits(p, 2, &minute) || !expect(p, ':') ||
      !read_digits(p, 2, &second))
    return false;
  time->hour = static_cast<SQLUSMALLINT>(hour);
  time->minute = static_cast<SQLUSMALLINT>(minute);
  time->second = static_cast<SQLUSMALLINT>(second);
  return true;
}

// 'yyyy-mm-dd hh:mm:ss' and an optional fraction of up to four digits,
// taken as written (".5" is 5).
bool read_timestamp(const char*& p, TIMESTAMP_STRUCT* stamp) {
  // Date and time go into local structures first, so *stamp changes only when everything matched.
  // Exactly one blank may separate them, because read_time wants a digit next.
  DATE_STRUCT date{};
  TIME_STRUCT time{};
  if (!read_date(p, &date) || !expect(p, ' ') || !read_time(p, &time)) return false;
  std::uint32_t fraction = 0;
  if (*p == '.') {
    ++p;
    int digits = 0;
    for (; is_digit(*p); ++p) {
      // A fifth digit refuses the literal rather than being cut off.
      if (++digits > 4) return false;
      fraction = fraction * 10 + static_cast<std::uint32_t>(*p - '0');
    }
  }
  stamp->year = date.year;
  stamp->month = date.month;
  stamp->day = date.day;
  stamp->hour = time.hour;
  stamp->minute = time.minute;
  stamp->second = time.second;
  stamp->fraction = fraction;
  return true;
}

// The block is exactly as large as T, so the argument's type decides what is stored; that is why
// the numeric reader casts before it calls. A null result goes back to the caller, which posts it
// under its own location.
template <class T>
void* new_value(const T& value) {
  void* block = platform::heap_alloc(sizeof(T), "literal");
  if (block != nullptr) std::memcpy(block, &value, sizeof(T));
  return block;
}

}  // namespace

int ODBC_SQL_parameter_marker(STMT* stmt, const char* text, char** name) {
  *name = nullptr;
  const char* p = skip_white_space(text);
  if (*p != '?') return post_syntax_error(stmt, "37000", 32151, p);
  ++p;
  // Three digits as the markers are usually named; a statement with more
  // than 999 markers goes on with wider names (?1000), never a cut one.
  char marker[16];
  std::snprintf(marker, sizeof marker, "?%03d", stmt->parameter_count + 1);
  *name = platform::heap_strdup(marker, "parameter");
  if (*name == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 32152);
  // Counted only once the name exists, so a failed allocation uses up no number. With a count of 2
  // before the call, this marker is named ?003.
  ++stmt->parameter_count;
  return static_cast<int>(p - text);
}

// Reads the text twice: the first pass finds the closing quote and counts the characters to keep,
// the second copies them into a block of that size plus the NUL. 'it''s' counts 4 and is stored as
// it's; '' gives an empty string.
int ODBC_SQL_string_literal(STMT* stmt, const char* text, char** value) {
  *value = nullptr;
  const char* p = skip_white_space(text);
  if (*p != '\'') return ODBC_SQL_post_error(stmt, "37000", 32161);
  const char* start = ++p;
  std::size_t length = 0;
  for (;; ++p, ++length) {
    if (*p == '\0') return ODBC_SQL_post_error(stmt, "37000", 32162);
    if (*p != '\'') continue;
    if (p[1] != '\'') break;  // p[1] exists: p[0] is not the terminator
    ++p;                      // a doubled quote stands for one
  }
  const char* close = p;
  char* copy = static_cast<char*>(platform::heap_alloc(length + 1, "string literal"));
  if (copy == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 32163);
  char* out = copy;
  // Between start and close quotes stand only in pairs, since the first pass stopped at the first
  // single one, so skipping the character after a copied quote cannot pass close.
  for (const char* q = start; q < close; ++q) {
    *out++ = *q;
    if (*q == '\'') ++q;
  }
  *out = '\0';
  *value = copy;
  return static_cast<int>(close + 1 - text);
}

int ODBC_SQL_escape_clause(STMT* stmt, const char* text, SqlKind* kind, void** value) {
  *value = nullptr;
  const char* p = skip_white_space(text);
  if (*p != '{') return ODBC_SQL_post_error(stmt, "S1001", 32201);
  p = skip_white_space(p + 1);
  std::size_t n = token_length(p);
  SqlKind which;
  // The token's length is compared as well, so that ts is not taken for t, nor a longer word for
  // its first letter.
  if (n == 1 && p[0] == 'd')
    which = kKindDate;
  else if (n == 1 && p[0] == 't')
    which = kKindTime;
  else if (n == 2 && p[0] == 't' && p[1] == 's')
    which = kKindTimestamp;
  else
    return ODBC_SQL_post_error(stmt, "37000", 32202);
  p = skip_white_space(p + n);

  void* block = nullptr;
  // A missing opening quote is only remembered here, so that the branch can post it under the
  // location of its own kind; the && then keeps the reader from running.
  bool shaped = expect(p, '\'');
  if (which == kKindDate) {
    DATE_STRUCT date{};
    shaped = shaped && read_date(p, &date) && expect(p, '\'');
    if (!shaped) return ODBC_SQL_post_error(stmt, "22008", 32171);
    if ((block = new_value(date)) == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 32172);
  } else if (which == kKindTime) {
    TIME_STRUCT time{};
    shaped = shaped && read_time(p, &time) && expect(p, '\'');
    if (!shaped) return ODBC_SQL_post_error(stmt, "22008", 32181);
    if ((block = new_value(time)) == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 32182);
  } else {
    TIMESTAMP_STRUCT stamp{};
    shaped = shaped && read_timestamp(p, &stamp) && expect(p, '\'');
    if (!shaped) return ODBC_SQL_post_error(stmt, "22008", 32191);
    if ((block = new_value(stamp)) == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 32192);
  }
  p = skip_white_space(p);
  // The block exists by now but has not been handed out, so this exit has to free it. *kind and
  // *value are set only after the brace is found.
  if (*p != '}') {
    platform::heap_free(block);
    return ODBC_SQL_post_error(stmt, "37000", 32203);
  }
  *kind = which;
  *value = block;
  return static_cast<int>(p + 1 - text);
}

// Works within one token, split at its first E. The digits before it are checked and added up, and
// the magnitude picks the kind; with an exponent that sum is dropped and std::from_chars reads the
// token again as a whole.
int ODBC_SQL_numeric_literal(STMT* stmt, const char* text, SqlKind* kind, void** value) {
  *value = nullptr;
  const char* p = skip_white_space(text);
  const char* end = p + token_length(p);
  // Without an E this stays equal to end, so the mantissa loops can use it as their limit in both
  // cases.
  const char* exponent = end;
  for (const char* q = p; q < end; ++q) {
    if (*q == 'E' || *q == 'e') {
      exponent = q;
      break;
    }
  }
  if (exponent != end)
    platform::log_printf(platform::LogId::Trace, "ODBC_SQL_approximate_numeric_literal (%.50s)\n", p);
  const char* q = p;
  double sign = 1.0;
  if (q < end && (*q == '-' || *q == '+')) {
    if (*q == '-') sign = -1.0;
    ++q;
  }
  double number = 0.0;
  int digits = 0;
  for (; q < exponent && is_digit(*q); ++q) {
    // Leading zeros count as well, so fifteen zeros fail although their value is small. The low
    // four bits of an ASCII digit are its value.
    if (++digits > kMaxDigits) return ODBC_SQL_post_error(stmt, "22003", 32221);
    number = number * 10.0 + (*q & 15);
  }
  // Chosen on the magnitude, before the sign is applied: -99 is a TINYINT, -100 a SMALLINT, 10000
  // an INTEGER. Each bound lies inside the range of the stored type, so the casts below lose
  // nothing.
  SqlKind which = number < 100.0          ? kKindTinyInt
                  : number < 10000.0      ? kKindSmallInt
                  : number < 1000000000.0 ? kKindInteger
                                          : kKindDouble;
  int fraction_digits = 0;
  if (q < exponent && *q == '.') {
    ++q;
    double fraction = 0.0;
    double scale = 1.0;
    for (; q < exponent && is_digit(*q); ++q) {
      if (++fraction_digits > kMaxDigits) return ODBC_SQL_post_error(stmt, "22003", 32221);
      fraction = fraction * 10.0 + (*q & 15);
      scale *= 10.0;
    }
    // For 12.25 this adds 25 / 100 to 12. The period alone makes the literal a DOUBLE, so 12.0
    // does not become a TINYINT.
    number += fraction / scale;
    which = kKindDouble;
  }
  // Nothing but one number: a lone sign or period, a second sign or period
  // ("1-2", "1.2.3") or an empty operand (`a = )`) is no literal.
  if (q != exponent || digits + fraction_digits == 0) return ODBC_SQL_post_error(stmt, "37000", 32222);
  if (exponent != end) {
    // An approximate literal, mantissa E [sign] digits: a DOUBLE, read whole
    // (digit by digit, 1.5E-3 would not be the nearest double).
    const char* e = exponent + 1;
    if (e < end && (*e == '+' || *e == '-')) ++e;
    int exponent_digits = 0;
    for (; e < end && is_digit(*e); ++e) ++exponent_digits;
    if (e != end || exponent_digits == 0 || exponent_digits > kMaxExponentDigits)
      return ODBC_SQL_post_error(stmt, "37000", 32222);
    // std::from_chars accepts a leading minus but no leading plus, so the plus is passed over
    // here.
    const char* from = *p == '+' ? p + 1 : p;
    auto [next, error] = std::from_chars(from, end, number, std::chars_format::scientific);
    if (error != std::errc{} || next != end || !std::isfinite(number))
      return ODBC_SQL_post_error(stmt, "22003", 32221);
    which = kKindDouble;
    // The number read by std::from_chars already has its sign; multiplying -2E3 by -1 again would
    // make it positive.
    sign = 1.0;
  }

  number *= sign;
  void* block;
  switch (which) {
    case kKindTinyInt:
      block = new_value(static_cast<std::int8_t>(number));
      break;
    case kKindSmallInt:
      block = new_value(static_cast<std::int16_t>(number));
      break;
    case kKindInteger:
      block = new_value(static_cast<std::int32_t>(number));
      break;
    default:
      block = new_value(number);
      break;
  }
  if (block == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 32231);
  *kind = which;
  *value = block;
  return static_cast<int>(end - text);
}

int ODBC_SQL_literal_list(STMT* stmt, const char* text, bool null_allowed,
                          const LiteralListLocations& locations, VALUE** first) {
  *first = nullptr;
  ListBuilder<VALUE, ODBC_SQL_free_values> list;
  const char* p = text;
  for (;;) {
    p = skip_white_space(p);
    SqlKind kind = 0;
    void* value = nullptr;
    int n;
    if (*p == '?') {
      char* name = nullptr;
      n = ODBC_SQL_parameter_marker(stmt, p, &name);
      kind = kKindParameter;
      value = name;
    } else if (*p == '\'') {
      char* string = nullptr;
      n = ODBC_SQL_string_literal(stmt, p, &string);
      kind = kKindString;
      value = string;
    } else if (*p == '{') {
      n = ODBC_SQL_escape_clause(stmt, p, &kind, &value);
    } else if (is_number_token(p)) {
      n = ODBC_SQL_numeric_literal(stmt, p, &kind, &value);
    } else if (null_allowed && is_keyword(p, "NULL")) {
      // The length of the word NULL. The value stays null, so the kind alone carries the meaning.
      n = 4;
      kind = kKindNull;
    } else if (is_keyword(p, "USER")) {
      return ODBC_SQL_post_error(stmt, "IM001", locations.user);
    } else {
      return post_syntax_error(stmt, "37000", locations.other, p);
    }
    if (n < 0) return -1;
    auto* element = static_cast<VALUE*>(platform::heap_alloc(sizeof(VALUE), "VALUE"));
    if (element == nullptr) {
      // The value belongs to no element yet, so the list cannot release it and it is freed here.
      platform::heap_free(value);
      return ODBC_SQL_post_error(stmt, "S1001", locations.allocation);
    }
    element->kind = kind;
    element->value = value;
    list.append(element);
    p = skip_white_space(p + n);
    // A comma demands another element, so a list ending in one is refused. White space after the
    // last element is already passed and is part of the returned count.
    if (*p != ',') break;
    ++p;
  }
  *first = list.release();
  return static_cast<int>(p - text);
}
