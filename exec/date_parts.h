// Dates and times of DataEase fields as the SQL layer sees them in a
// column's `value` buffer.
//
// A date field's value holds digit characters (a long date is handed out by
// the engine as DDMMYYYY too), laid out by the database:
//
// | Condition                                  | Digits   | Year digits |
// |--------------------------------------------|----------|-------------|
// | DataEase version 4 or later, number type 2 | DDMMYYYY | four        |
// | otherwise, date standard 1                 | MMDDYY   | two         |
// | otherwise, date standard 2                 | DDMMYY   | two         |
// | otherwise                                  | YYMMDD   | two         |
//
// A two-digit year yy is 20yy when yy is at most the connection's base year
// b, else 19yy: the rule by which DataEase compares six-digit dates and
// orders their index keys, so that what a field shows, how it compares and
// where its key stands agree. A six-digit field therefore holds the hundred
// years 19(b+1) to 20b (base year 30: 1931 to 2030; a base year below 0
// gives 1900 to 1999, one of 99 or more 2000 to 2099). A long date holds
// 1 January 1776 to 31 December 9999 but 31 December 1776 (its day number
// is that of 1 January 1777). Time fields hold HHMMSS, date-time fields
// YYYYMMDDHHMMSS.
//
// Everything here reads at most `field_size` bytes of a value; a missing or
// non-digit character counts as the digit 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sql/sql.h"

// Field type of a date-time field (14 digits); DataEase forms of this
// driver's versions do not define one, but the conversions keep its rules.
inline constexpr std::int32_t kFieldDateTime = 6;

enum class DateForm { kDdmmyyyy, kMmddyy, kDdmmyy, kYymmdd };

struct DateParts {
  int year;
  int month;
  int day;
};

struct TimeParts {
  int hour;
  int minute;
  int second;
};

// The layout of the column's date digits, from the connection facts of the
// column's statement (a column without one counts as version 0, standard 0).
DateForm ODBC_SQL_date_form(const COL* col) noexcept;

// Number of digits of that layout: 8 or 6.
inline std::size_t date_digit_count(DateForm form) noexcept { return form == DateForm::kDdmmyyyy ? 8 : 6; }

// The four-digit year of a two-digit year by the base-year rule.
int ODBC_SQL_century_year(const COL* col, int two_digit_year) noexcept;

// The years a six-digit date of the column holds, first and last.
struct YearWindow {
  int first;
  int last;
};
YearWindow ODBC_SQL_year_window(const COL* col) noexcept;

// Whether the column's field holds the date so that it reads back as
// written: a day of the calendar, and within the six-digit window or the
// days of a long date.
bool ODBC_SQL_date_fits(const COL* col, DateParts date) noexcept;

// Reads the first 10 characters of `text` (missing ones count as '0') as
// YYYY-MM-DD, the separators not looked at; false when one of the eight
// digit places holds no digit or the date is not a day of the calendar.
bool ODBC_SQL_read_date_text(const char* text, std::size_t length, DateParts& date) noexcept;

// -1, 0 or 1 as date a lies before, on or after date b.
int ODBC_SQL_compare_dates(DateParts a, DateParts b) noexcept;

// Decodes `digits` (the column's date layout, at most `size` bytes read).
DateParts ODBC_SQL_decode_date(const COL* col, const std::uint8_t* digits, std::size_t size) noexcept;

// The date, time and date-time parts of the column's value. A date-time
// value fills year to second; the fraction is always 0.
DateParts ODBC_SQL_date_parts(const COL* col) noexcept;
TimeParts ODBC_SQL_time_parts(const COL* col) noexcept;
void ODBC_SQL_timestamp_parts(const COL* col, DateParts& date, TimeParts& time) noexcept;

// The local date of `when` (seconds since 1970) by the Gregorian calendar.
DateParts ODBC_SQL_local_date(std::int64_t when) noexcept;

// Whether the Gregorian calendar has that day (years 1 to 9999).
bool ODBC_SQL_date_exists(int year, int month, int day) noexcept;
// Whether hour, minute and second name a time of day.
bool ODBC_SQL_time_exists(int hour, int minute, int second) noexcept;

// Writes the date's digits in the column's layout into `out` (room for
// date_digit_count bytes; no terminator) and returns their number. Years of
// the two-digit forms are stored modulo 100.
std::size_t ODBC_SQL_encode_date(const COL* col, DateParts date, char* out) noexcept;

// Writes the highest date the column can hold into its value (MIN starts
// from it): "31129999" for the 8-digit form; for the 6-digit forms 31
// December of the last year of the window in the column's layout (base year
// 30, MMDDYY: 123130).
void ODBC_SQL_highest_date(COL* col) noexcept;

// Rewrites the date at `key` (the column's layout, `key_size` bytes, at
// least 8) as the eight digits YYYYMMDD, so that keys sort by date. A blank
// date (first byte 0) becomes eight '0' digits and sorts first.
void ODBC_SQL_sortable_date(const COL* col, std::uint8_t* key, std::size_t key_size) noexcept;
