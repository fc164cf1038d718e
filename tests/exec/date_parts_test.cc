// Date parts, the highest date of a field and sortable dates.
#include "exec/date_parts.h"

#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "convert_fixture.h"
#include "engine/compare.h"
#include "engine/field_types.h"
#include "exec/convert_to_c.h"
#include "exec/convert_to_field.h"

namespace {

using convert_test::Column;

class DatePartsTest : public convert_test::ConvertTest {};

// The two-digit year in the stored date comes from the base year, and the date must read back with
// the right century. Base 30 gives 2030, and -1 gives 1999. Base 120 counts as 99 and so gives
// 2099. In the version 4 case with number type 2, the field holds four year digits, so the result
// is 9999 whatever the base.
TEST_F(DatePartsTest, HighestDateIsTheLastDayOfTheWindow) {
  const struct {
    // The digit order follows the standard: 1 puts the month first, 2 the day, 3 the year, so 31
    // December 2030 is 123130, 311230 or 301231.
    std::int32_t version, standard, base, number_type, size;
    const char* digits;
    int year;
  } cases[] = {
      {3, 1, 30, 1, 6, "123130", 2030}, {3, 2, 30, 1, 6, "311230", 2030},   {3, 3, 30, 1, 6, "301231", 2030},
      {3, 2, 50, 1, 6, "311250", 2050}, {4, 1, 30, 2, 8, "31129999", 9999}, {3, 3, 0, 1, 6, "001231", 2000},
      {3, 3, 99, 1, 6, "991231", 2099}, {3, 3, -1, 1, 6, "991231", 1999},   {3, 3, 120, 1, 6, "991231", 2099},
  };
  for (const auto& c : cases) {
    dbc_.dataease_version = c.version;
    dbc_.date_standard = c.standard;
    dbc_.base_year = c.base;
    Column col(&stmt_, {kFieldDate, 'C', c.size, c.number_type});
    col.set_text("x");
    ODBC_SQL_highest_date(col.get());
    auto bytes = col.bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.digits);
    DateParts date = ODBC_SQL_date_parts(col.get());
    EXPECT_EQ(date.year, c.year);
    EXPECT_EQ(date.month, 12);
    EXPECT_EQ(date.day, 31);
  }
}

TEST_F(DatePartsTest, SortableDatesAreYyyymmdd) {
  dbc_.dataease_version = 3;
  dbc_.date_standard = 2;
  dbc_.base_year = 50;
  Column col(&stmt_, {kFieldDate, 'C', 6});
  // With base 50 the years run from 1951 to 2050, so 50 reads as 2050 but 51 as 1951. A key of
  // zero bytes turns into eight '0' characters, which sort before the real dates.
  const struct {
    const char* key;
    const char* sortable;
  } cases[] = {{"311249\0\0", "20491231"},
               {"010150\0\0", "20500101"},
               {"010151\0\0", "19510101"},
               {"\0\0\0\0\0\0\0\0", "00000000"}};
  for (const auto& c : cases) {
    // The key is rewritten in place, so it needs eight bytes for the four-digit year although the
    // field has only six digits.
    std::uint8_t key[8];
    std::memcpy(key, c.key, 8);
    ODBC_SQL_sortable_date(col.get(), key, sizeof key);
    EXPECT_EQ(std::string(key, key + 8), c.sortable);
  }
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Reduces a comparison result to -1, 0 or 1, so that two functions can be compared by order and
// not by the size of their results.
int sign(int r) { return (r > 0) - (r < 0); }

// Stores `date` into the column as a DATE; on success reads it back as a
// DATE into `back`. The SQLSTATE of a refusal, else "".
std::string store_and_read(STMT& stmt, COL* col, DATE_STRUCT date, DATE_STRUCT& back) {
  // Clearing the error first means that a state read after a refusal belongs to this call and not
  // to an earlier one.
  std::memset(&stmt.error, 0, sizeof stmt.error);
  if (ODBC_SQL_convert_to_field(col, SQL_C_DATE, &date, 0) < 0) return stmt.error.sqlstate;
  SQLLEN length = 0;
  back = DATE_STRUCT{};
  stmt.getdata_offset = 0;
  // A failed read gives a text that is neither empty nor a SQLSTATE, so callers expecting either
  // outcome fail on it.
  if (ODBC_SQL_convert_to_c(&stmt, col, SQL_C_DATE, &back, sizeof back, &length) != 0) return "read failed";
  return "";
}

// A six-digit field holds the hundred years after 19b (b the base year) up
// to 20b, each of their days reading back as written; every other year is
// refused with 22008 and the field keeps what it held.
TEST_F(DatePartsTest, ASixDigitFieldHoldsExactlyTheHundredYearsOfItsBaseYear) {
  dbc_.dataease_version = 3;
  for (int standard : {1, 2, 3, 0}) {
    for (int base : {30, 0, 50, 98, 99, -1}) {
      dbc_.date_standard = standard;
      dbc_.base_year = base;
      // Base 30 gives 1931 to 2030, 98 gives 1999 to 2098, 99 gives 2000 to 2099, and -1 gives
      // 1900 to 1999.
      const int first = base < 0 ? 1900 : (base > 98 ? 2000 : 1901 + base);
      Column col(&stmt_, {kFieldDate, 'C', 6});
      // The lowest window starts in 1900 and the highest ends in 2099, so this range has refused
      // years on both sides of each window.
      for (int year = 1880; year <= 2120; ++year) {
        for (DATE_STRUCT date : {DATE_STRUCT{static_cast<SQLSMALLINT>(year), 1, 1},
                                 DATE_STRUCT{static_cast<SQLSMALLINT>(year), 12, 31},
                                 DATE_STRUCT{static_cast<SQLSMALLINT>(year), 2, 29}}) {
          // 29 February is skipped in common years, 1900 among them, because a refusal there would
          // say nothing about the window.
          if (date.month == 2 && !leap(year)) continue;
          SCOPED_TRACE("standard " + std::to_string(standard) + " base " + std::to_string(base) + " date " +
                       std::to_string(year) + "-" + std::to_string(date.month) + "-" +
                       std::to_string(date.day));
          // The filler is put back before each store, otherwise the field would still hold the
          // last accepted date and the check after a refusal would not match.
          col.set_text("xxxxxx");
          DATE_STRUCT back{};
          const std::string state = store_and_read(stmt_, col.get(), date, back);
          if (year >= first && year <= first + 99) {
            ASSERT_EQ(state, "");
            EXPECT_EQ(back.year, date.year);
            EXPECT_EQ(back.month, date.month);
            EXPECT_EQ(back.day, date.day);
          } else {
            ASSERT_EQ(state, "22008");
            EXPECT_EQ(location(), 44106u);
            auto bytes = col.bytes();
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "xxxxxx");
          }
        }
      }
    }
  }
}

// The years the conversion gives two-digit years are the years the engine
// compares them by (and orders their index keys by): for any two six-digit
// dates the engine's comparison and the comparison of the dates they read
// as agree.
TEST_F(DatePartsTest, SixDigitDatesCompareAsTheyRead) {
  dbc_.dataease_version = 3;
  const int days[][2] = {{1, 1}, {6, 15}, {12, 31}};
  for (int standard : {1, 2, 3, 0}) {
    for (int base : {30, 0, 50, 99, -1}) {
      dbc_.date_standard = standard;
      dbc_.base_year = base;
      Column col(&stmt_, {kFieldDate, 'C', 6});
      std::vector<std::string> stored;
      std::vector<DateParts> read;
      for (int yy = 0; yy < 100; ++yy) {
        for (const auto& md : days) {
          char digits[8];
          // The year goes in as 0 to 99 and comes back from decoding with its century. Only six of
          // the eight bytes are used and passed on, with an explicit length, so no terminator is
          // needed.
          ODBC_SQL_encode_date(col.get(), DateParts{yy, md[0], md[1]}, digits);
          stored.emplace_back(digits, 6);
          read.push_back(ODBC_SQL_decode_date(col.get(), reinterpret_cast<const std::uint8_t*>(digits), 6));
        }
      }
      // The 300 dates are compared in both directions and with themselves, so equality and
      // reversed order are covered too. With base 30, a date in year 31 must come before one in
      // year 30, as 1931 precedes 2030.
      for (std::size_t i = 0; i < stored.size(); ++i) {
        for (std::size_t j = 0; j < stored.size(); ++j) {
          const auto a = std::span(reinterpret_cast<const std::uint8_t*>(stored[i].data()), 6);
          const auto b = std::span(reinterpret_cast<const std::uint8_t*>(stored[j].data()), 6);
          ASSERT_EQ(sign(QMI_compare_short_dates(static_cast<std::int8_t>(standard),
                                                 static_cast<std::int8_t>(base), a, b)),
                    ODBC_SQL_compare_dates(read[i], read[j]))
              << "standard " << standard << " base " << base << ": " << stored[i] << " against " << stored[j];
        }
      }
    }
  }
}

// A long date holds 1 January 1776 to 31 December 9999 but 31 December
// 1776, whose day number is that of 1 January 1777; the others are refused
// as DATE, TIMESTAMP and text alike, and the field keeps what it held.
TEST_F(DatePartsTest, ALongDateHoldsTheDaysItsDayNumbersReadBackAs) {
  dbc_.dataease_version = 4;
  // 29 February 1900 is refused because the day does not exist, though its year is in range. The
  // other refused dates, apart from 31 December 1776, lie before 1776.
  const struct {
    DATE_STRUCT date;
    bool held;
  } cases[] = {
      {{1776, 1, 1}, true},  {{1776, 2, 29}, true},  {{1776, 12, 30}, true},  {{1777, 1, 1}, true},
      {{2000, 2, 29}, true}, {{9999, 12, 31}, true}, {{1776, 12, 31}, false}, {{1775, 12, 31}, false},
      {{1, 1, 1}, false},    {{1700, 3, 1}, false},  {{1900, 2, 29}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.date.year) + "-" + std::to_string(c.date.month) + "-" +
                 std::to_string(c.date.day));
    Column col(&stmt_, {kFieldDate, 'C', 8, 2});
    col.set_text("xxxxxxxx");
    DATE_STRUCT back{};
    EXPECT_EQ(store_and_read(stmt_, col.get(), c.date, back), c.held ? "" : "22008");
    if (c.held) {
      EXPECT_EQ(back.year, c.date.year);
      EXPECT_EQ(back.month, c.date.month);
      EXPECT_EQ(back.day, c.date.day);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.date.year, c.date.month, c.date.day);
    TIMESTAMP_STRUCT ts{c.date.year, c.date.month, c.date.day, 12, 0, 0, 0};
    // The braced list is evaluated left to right, so text is stored before the timestamp. The noon
    // time must not stop a held date from converting with 0.
    for (int rc : {ODBC_SQL_convert_to_field(col.get(), SQL_C_CHAR, text, SQL_NTS),
                   ODBC_SQL_convert_to_field(col.get(), SQL_C_TIMESTAMP, &ts, 0)}) {
      EXPECT_EQ(rc, c.held ? 0 : -1);
    }
    // By now three stores have been refused, and none of them may have touched the filler.
    if (!c.held) {
      auto bytes = col.bytes();
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "xxxxxxxx");
    }
  }
}

// Century years are leap years only when divisible by 400, hence 2000 passes and 1900 does not.
// Day 0, month 13 and hour 24 lie just outside their ranges.
TEST_F(DatePartsTest, CalendarChecks) {
  EXPECT_TRUE(ODBC_SQL_date_exists(2000, 2, 29));
  EXPECT_FALSE(ODBC_SQL_date_exists(1900, 2, 29));
  EXPECT_FALSE(ODBC_SQL_date_exists(1996, 2, 30));
  EXPECT_FALSE(ODBC_SQL_date_exists(1996, 13, 1));
  EXPECT_FALSE(ODBC_SQL_date_exists(1996, 4, 31));
  EXPECT_FALSE(ODBC_SQL_date_exists(1996, 1, 0));
  EXPECT_TRUE(ODBC_SQL_time_exists(23, 59, 59));
  EXPECT_FALSE(ODBC_SQL_time_exists(24, 0, 0));
}

TEST_F(DatePartsTest, LocalDateAgreesWithTheCLibraryInUtc) {
  // The times include the epoch, the day before it (a negative value), 29 February 2000 and the
  // last second of 2099, which needs a time_t wider than 32 signed bits.
  for (std::time_t when : {std::time_t{0}, std::time_t{951782400}, std::time_t{1709294400},
                           std::time_t{-86400}, std::time_t{4102444799}}) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    DateParts date = ODBC_SQL_local_date(when);
    // The C library counts years from 1900 and months from 0, while DateParts holds the full year
    // and months from 1.
    EXPECT_EQ(date.year, tm.tm_year + 1900) << when;
    EXPECT_EQ(date.month, tm.tm_mon + 1) << when;
    EXPECT_EQ(date.day, tm.tm_mday) << when;
  }
}

}  // namespace
