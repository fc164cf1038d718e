/*
 * Converts dates and times between the digit characters a column's value buffer holds and numeric
 * year, month, day, hour, minute and second. The digit order comes from the column and its
 * connection, and encoding, decoding and the range check ask the same function for it, so they
 * agree on the layout. Two-digit years pass through a window set by the connection's base year.
 * Decoding never fails: unreadable digits become zeros, so a caller who needs a real date must
 * test the result. The remaining functions work on plain numbers: calendar checks, comparison, and
 * seconds to a civil date.
 */
#include "exec/date_parts.h"

#include "engine/day_numbers.h"
#include "platform/log.h"

namespace {

constexpr int kDataEaseVersionWithLongDates = 4;
constexpr std::int32_t kLongDateNumberType = 2;  // numeric type 1, as the engine reports it plus 1

const DBC* connection_of(const COL* col) {
  return col != nullptr && col->lpstmt != nullptr ? col->lpstmt->dbc : nullptr;
}

// A place past the end, a null buffer and a non-digit all read as 0, so a blank or short field
// decodes to zeros and nothing is read outside the buffer.
int digit_at(const std::uint8_t* digits, std::size_t size, std::size_t at) {
  if (digits == nullptr || at >= size) return 0;
  std::uint8_t c = digits[at];
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

int number_at(const std::uint8_t* digits, std::size_t size, std::size_t at, std::size_t count) {
  int n = 0;
  for (std::size_t i = 0; i < count; ++i) n = n * 10 + digit_at(digits, size, at + i);
  return n;
}

const std::uint8_t* value_bytes(const COL* col) { return static_cast<const std::uint8_t*>(col->value); }

// Size 0 for a missing buffer makes the digit readers return zeros and ODBC_SQL_highest_date write
// nothing.
std::size_t value_size(const COL* col) {
  return col->value == nullptr || col->field_size <= 0 ? 0 : static_cast<std::size_t>(col->field_size);
}

// Fills from the right: 7 in two places gives "07", and digits beyond `count` are lost. `value`
// must not be negative, and no NUL is written.
void put_digits(char* out, int value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// The base year of the column's connection (0 without one), the two-digit
// pivot of six-digit dates.
int base_year_of(const COL* col) {
  const DBC* dbc = connection_of(col);
  return dbc == nullptr ? 0 : dbc->base_year;
}

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

// The long form is tested first, so it wins over the connection's date standard. Without a
// connection the form is YYMMDD.
DateForm ODBC_SQL_date_form(const COL* col) noexcept {
  const DBC* dbc = connection_of(col);
  if (dbc == nullptr) return DateForm::kYymmdd;
  if (dbc->dataease_version >= kDataEaseVersionWithLongDates && col->number_type == kLongDateNumberType)
    return DateForm::kDdmmyyyy;
  if (dbc->date_standard == 1) return DateForm::kMmddyy;
  if (dbc->date_standard == 2) return DateForm::kDdmmyy;
  return DateForm::kYymmdd;
}

// With base year 30, 30 becomes 2030 and 31 becomes 1931. Without a connection the base is 0, and
// only 00 falls in 2000.
int ODBC_SQL_century_year(const COL* col, int two_digit_year) noexcept {
  return two_digit_year <= base_year_of(col) ? 2000 + two_digit_year : 1900 + two_digit_year;
}

// The hundred years ODBC_SQL_century_year can return: base 30 gives 1931 to 2030. A base below 0
// gives 1900 to 1999, one above 99 gives 2000 to 2099. Both functions must change together.
YearWindow ODBC_SQL_year_window(const COL* col) noexcept {
  int b = base_year_of(col);
  int after = b < 0 ? 0 : (b > 99 ? 100 : b + 1);
  return YearWindow{1900 + after, 1999 + after};
}

// A six-digit form keeps two digits of the year, so a year outside the window would come back as
// another: with base 30, 1930 is stored as 30 and read as 2030.
bool ODBC_SQL_date_fits(const COL* col, DateParts date) noexcept {
  if (!ODBC_SQL_date_exists(date.year, date.month, date.day)) return false;
  if (ODBC_SQL_date_form(col) == DateForm::kDdmmyyyy)
    return QMI_has_day_number(date.day, date.month, date.year);
  YearWindow window = ODBC_SQL_year_window(col);
  return date.year >= window.first && date.year <= window.last;
}

// Expects YYYY-MM-DD by position. Places past the end count as 0, so "2024-05" has day 0 and is
// refused. `date` stays untouched when a non-digit is met, but is already overwritten when the
// date proves not to exist.
bool ODBC_SQL_read_date_text(const char* text, std::size_t length, DateParts& date) noexcept {
  static constexpr std::size_t kDigitPlaces[8] = {0, 1, 2, 3, 5, 6, 8, 9};
  int digits[10] = {};
  for (std::size_t at : kDigitPlaces) {
    char c = text != nullptr && at < length ? text[at] : '0';
    if (c < '0' || c > '9') return false;
    digits[at] = c - '0';
  }
  date = DateParts{digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3],
                   digits[5] * 10 + digits[6], digits[8] * 10 + digits[9]};
  return ODBC_SQL_date_exists(date.year, date.month, date.day);
}

int ODBC_SQL_compare_dates(DateParts a, DateParts b) noexcept {
  const int x[3] = {a.year, a.month, a.day};
  const int y[3] = {b.year, b.month, b.day};
  for (int i = 0; i < 3; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

DateParts ODBC_SQL_decode_date(const COL* col, const std::uint8_t* digits, std::size_t size) noexcept {
  DateParts date{};
  switch (ODBC_SQL_date_form(col)) {
    case DateForm::kDdmmyyyy:
      date.day = number_at(digits, size, 0, 2);
      date.month = number_at(digits, size, 2, 2);
      date.year = number_at(digits, size, 4, 4);
      // Returns early because the year has all four digits and must not go through the century
      // window below.
      return date;
    case DateForm::kMmddyy:
      date.month = number_at(digits, size, 0, 2);
      date.day = number_at(digits, size, 2, 2);
      date.year = number_at(digits, size, 4, 2);
      break;
    case DateForm::kDdmmyy:
      date.day = number_at(digits, size, 0, 2);
      date.month = number_at(digits, size, 2, 2);
      date.year = number_at(digits, size, 4, 2);
      break;
    case DateForm::kYymmdd:
      date.year = number_at(digits, size, 0, 2);
      date.month = number_at(digits, size, 2, 2);
      date.day = number_at(digits, size, 4, 2);
      break;
  }
  date.year = ODBC_SQL_century_year(col, date.year);
  return date;
}

DateParts ODBC_SQL_date_parts(const COL* col) noexcept {
  DateParts date = ODBC_SQL_decode_date(col, value_bytes(col), value_size(col));
  platform::trace("Date: %04d/%02d/%02d\n", date.year, date.month, date.day);
  return date;
}

TimeParts ODBC_SQL_time_parts(const COL* col) noexcept {
  const std::uint8_t* digits = value_bytes(col);
  std::size_t size = value_size(col);
  return TimeParts{number_at(digits, size, 0, 2), number_at(digits, size, 2, 2),
                   number_at(digits, size, 4, 2)};
}

void ODBC_SQL_timestamp_parts(const COL* col, DateParts& date, TimeParts& time) noexcept {
  date = DateParts{};
  time = TimeParts{};
  const std::uint8_t* digits = value_bytes(col);
  std::size_t size = value_size(col);
  // This field type holds YYYYMMDDHHMMSS whatever date form the connection uses.
  if (col->field_type == kFieldDateTime) {
    date = DateParts{number_at(digits, size, 0, 4), number_at(digits, size, 4, 2),
                     number_at(digits, size, 6, 2)};
    time = TimeParts{number_at(digits, size, 8, 2), number_at(digits, size, 10, 2),
                     number_at(digits, size, 12, 2)};
    return;
  }
  if (col->field_type == 5) {
    time = ODBC_SQL_time_parts(col);
    return;
  }
  date = ODBC_SQL_date_parts(col);
}

// `when` counts seconds from 1970-01-01, and no time zone is applied here: the caller must have
// shifted it to local time.
DateParts ODBC_SQL_local_date(std::int64_t when) noexcept {
  // Days since 1970-01-01 to the civil date (Howard Hinnant's algorithm,
  // proleptic Gregorian calendar).
  std::int64_t days = when >= 0 ? when / 86400 : (when - 86399) / 86400;
  // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. For `when` 0
  // this gives 719468: era 4, year of era 369, day of year 306.
  days += 719468;
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  std::int64_t day_of_era = days - era * 146097;
  std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months are numbered from March as 0, and five of them span 153 days. Day of year 306 gives mp
  // 10, day 1, month 1.
  std::int64_t mp = (5 * day_of_year + 2) / 153;
  std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the year that began the March before, hence the added 1: 369 +
  // 1600 + 1 = 1970.
  std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return DateParts{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

bool ODBC_SQL_date_exists(int year, int month, int day) noexcept {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes kDays.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  int last = kDays[month - 1] + (month == 2 && leap_year(year) ? 1 : 0);
  return day <= last;
}

bool ODBC_SQL_time_exists(int hour, int minute, int second) noexcept {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// `out` needs room for 8 characters and gets no NUL; the return value is the count written. The
// year is not checked against the window, which is the job of ODBC_SQL_date_fits.
std::size_t ODBC_SQL_encode_date(const COL* col, DateParts date, char* out) noexcept {
  int yy = date.year % 100;
  switch (ODBC_SQL_date_form(col)) {
    case DateForm::kDdmmyyyy:
      put_digits(out, date.day, 2);
      put_digits(out + 2, date.month, 2);
      put_digits(out + 4, date.year, 4);
      return 8;
    case DateForm::kMmddyy:
      put_digits(out, date.month, 2);
      put_digits(out + 2, date.day, 2);
      put_digits(out + 4, yy, 2);
      return 6;
    case DateForm::kDdmmyy:
      put_digits(out, date.day, 2);
      put_digits(out + 2, date.month, 2);
      put_digits(out + 4, yy, 2);
      return 6;
    case DateForm::kYymmdd:
      put_digits(out, yy, 2);
      put_digits(out + 2, date.month, 2);
      put_digits(out + 4, date.day, 2);
      return 6;
  }
  return 0;
}

void ODBC_SQL_highest_date(COL* col) noexcept {
  char digits[8];
  std::size_t count = 0;
  if (ODBC_SQL_date_form(col) == DateForm::kDdmmyyyy) {
    // Read as DDMMYYYY this is 31 December 9999.
    put_digits(digits, 31129999, 8);
    count = 8;
  } else {
    // With base 30 this is 31 December 2030, written "301231" in YYMMDD; 99 would mean 1999 there.
    count = ODBC_SQL_encode_date(col, DateParts{ODBC_SQL_year_window(col).last, 12, 31}, digits);
  }
  std::size_t size = value_size(col);
  auto* value = static_cast<char*>(col->value);
  for (std::size_t i = 0; i < size; ++i) value[i] = i < count ? digits[i] : '\0';
}

// Rewrites the key in place as YYYYMMDD, so that comparing bytes compares dates: "150324" in
// DDMMYY with base 30 becomes "20240315". A six-digit date grows to eight, so a key under 8 bytes
// is left alone.
void ODBC_SQL_sortable_date(const COL* col, std::uint8_t* key, std::size_t key_size) noexcept {
  if (key == nullptr || key_size < 8) return;
  char text[8];
  // A blank date becomes all zeros and sorts before every real one; decoding it would have put a
  // century into its year.
  if (key[0] == 0) {
    for (char& c : text) c = '0';
  } else {
    DateParts date = ODBC_SQL_decode_date(col, key, key_size);
    put_digits(text, date.year, 4);
    put_digits(text + 4, date.month, 2);
    put_digits(text + 6, date.day, 2);
  }
  for (std::size_t i = 0; i < 8; ++i) key[i] = static_cast<std::uint8_t>(text[i]);
}
