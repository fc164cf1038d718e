// Date parts, the highest date of a field and sortable dates.
#include "exec/date_parts.h"

#include <ctime>

#include "convert_fixture.h"
#include "engine/field_types.h"
#include "exec/convert_to_c.h"

namespace {

using convert_test::Column;

// Checks the date helpers against fixed tables and the C library. The first two tests set the
// version, date order and base year on the fixture's connection, then pass a date column bound to
// its statement, because the same digits mean different dates under different settings. The last
// two use plain numbers and need no column.
class DatePartsTest : public convert_test::ConvertTest {};

// A two-digit year below base_year falls in 20yy, any other in 19yy: base 30 gives 29 and so 2029,
// while base 0 leaves no year below it and gives 1999.
TEST_F(DatePartsTest, HighestDateIsTheLastDayTheLayoutStillReadsAsTheHighestYear) {
  const struct {
    std::int32_t version, standard, base, number_type, size;
    const char* digits;
    int year;
  } cases[] = {
      {3, 1, 30, 1, 6, "123129", 2029}, {3, 2, 30, 1, 6, "311229", 2029},   {3, 3, 30, 1, 6, "291231", 2029},
      {3, 2, 50, 1, 6, "311249", 2049}, {4, 1, 30, 2, 8, "31129999", 9999}, {3, 3, 0, 1, 6, "991231", 1999},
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

// The six digits grow to eight in place, so the key has room for both. With base 50, year 49
// becomes 2049 but 50 becomes 1950.
TEST_F(DatePartsTest, SortableDatesAreYyyymmdd) {
  dbc_.dataease_version = 3;
  dbc_.date_standard = 2;
  dbc_.base_year = 50;
  Column col(&stmt_, {kFieldDate, 'C', 6});
  const struct {
    const char* key;
    const char* sortable;
  } cases[] = {{"311249\0\0", "20491231"}, {"010150\0\0", "19500101"}, {"\0\0\0\0\0\0\0\0", "00000000"}};
  for (const auto& c : cases) {
    std::uint8_t key[8];
    std::memcpy(key, c.key, 8);
    ODBC_SQL_sortable_date(col.get(), key, sizeof key);
    EXPECT_EQ(std::string(key, key + 8), c.sortable);
  }
}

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

// The times include 1969-12-31, before the epoch, the leap day 2000-02-29 and the last second of
// 2099.
TEST_F(DatePartsTest, LocalDateAgreesWithTheCLibraryInUtc) {
  for (std::time_t when : {std::time_t{0}, std::time_t{951782400}, std::time_t{1709294400},
                           std::time_t{-86400}, std::time_t{4102444799}}) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    DateParts date = ODBC_SQL_local_date(when);
    EXPECT_EQ(date.year, tm.tm_year + 1900) << when;
    EXPECT_EQ(date.month, tm.tm_mon + 1) << when;
    EXPECT_EQ(date.day, tm.tm_mday) << when;
  }
}

}  // namespace
