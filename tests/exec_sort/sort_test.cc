// ORDER BY, DISTINCT and the subset sort over files built by hand, each in
// memory and spilled to disk, and their failure paths.
#include "exec/sort.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <map>
#include <numeric>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/field_types.h"
#include "exec/date_parts.h"
#include "platform/file.h"
#include "sort_fixture.h"

namespace {

using sort_test::bytes_of;
using sort_test::collated;
using sort_test::join;
using sort_test::KeyDef;
using sort_test::SortTest;
using sort_test::text;

// Registration runs during static initialization, so the directories and odbcinst.ini exist before
// the first test asks for a setting. The framework owns the object and deletes it; the pointer is
// kept only so that the call has somewhere to stand.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new sort_test::SortEnvironment);

// Memory bounds every sort runs under: the setting (in memory for these
// sizes) and a few records (spilled, a run of one or two records each).
const std::size_t kBounds[] = {0, 64};

// ---- key comparison -----------------------------------------------------

struct KeyCase {
  const char* name;
  KeyDef key;
  // Key bytes alone; the test puts a 4-byte record number in front, because order_by places the
  // first key at offset 4.
  std::vector<std::uint8_t> a;
  std::vector<std::uint8_t> b;
  int expected;  // sign
};

// The comparison is only held to the sign of its answer, so any negative or positive value is
// brought down to -1 or 1 before it is checked.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST_F(SortTest, KeyComparisonFollowsTheSqlType) {
  const KeyCase cases[] = {
      {"collated text ignores case", {SQL_CHAR, 8}, collated("apple", 8), collated("Banana", 8), -1},
      {"collated text equal but case", {SQL_CHAR, 8}, collated("CHERRY", 8), collated("cherry", 8), 0},
      {"collated a_b after Admin", {SQL_CHAR, 8}, collated("a_b", 8), collated("Admin", 8), 1},
      {"collated \x8F between B and D",
       {SQL_CHAR, 8},
       collated("\x8Fkerlund", 8),
       collated("Delgado", 8),
       -1},
      {"key bytes unsigned", {SQL_CHAR, 2}, {0xE4, 0}, {'Z', 0}, 1},
      {"text stops at NUL", {SQL_CHAR, 6}, {'A', 'B', 0, 'x', 'x', 'x'}, {'A', 'B', 0, 'y', 'y', 'y'}, 0},
      {"text over key length only", {SQL_CHAR, 3}, text("abcd", 3), text("abc", 3), 0},
      {"text differs in its second eight bytes",
       {SQL_CHAR, 12},
       text("abcdefghij", 12),
       text("abcdefghik", 12),
       -1},
      {"text stops at a NUL in its first eight bytes",
       {SQL_CHAR, 12},
       {'A', 0, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'},
       {'A', 0, 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y'},
       0},
      {"text stops at a NUL past eight bytes",
       {SQL_CHAR, 12},
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0, 'x', 'x'},
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0, 'y', 'y'},
       0},
      {"key bytes unsigned past eight bytes",
       {SQL_CHAR, 10},
       text("abcdefgh\xE4", 10),
       text("abcdefghZ", 10),
       1},
      {"choice by stored byte", {SQL_CHAR, 1, 'A', 'U', kFieldChoice}, {65}, {97}, -1},
      {"tinyint signed", {SQL_TINYINT, 1, 'A', 'S'}, {0xFF}, {0x01}, -1},
      {"bit unsigned", {SQL_BIT, 1, 'A', 'B'}, {0xFF}, {0x01}, 1},
      {"smallint 16-bit",
       {SQL_SMALLINT, 2, 'A', 'I'},
       bytes_of<std::int16_t>(-1),
       bytes_of<std::int16_t>(1),
       -1},
      {"smallint one signed byte", {SQL_SMALLINT, 1, 'A', 'S'}, {0xFF}, {0x01}, -1},
      {"smallint one unsigned byte", {SQL_SMALLINT, 1, 'A', 'U'}, {0xFF}, {0x01}, 1},
      {"integer", {SQL_INTEGER, 4, 'A', 'L'}, bytes_of<std::int32_t>(-70000), bytes_of<std::int32_t>(5), -1},
      {"real within 1e-7", {SQL_REAL, 4, 'A', 'F'}, bytes_of(0.5f), bytes_of(std::nextafter(0.5f, 1.0f)), 0},
      {"real a bit apart at 1",
       {SQL_REAL, 4, 'A', 'F'},
       bytes_of(1.0f),
       bytes_of(std::nextafter(1.0f, 2.0f)),
       -1},
      {"real apart", {SQL_REAL, 4, 'A', 'F'}, bytes_of(2.5f), bytes_of(1.5f), 1},
      {"blank real before negatives", {SQL_REAL, 4, 'A', 'F', 3}, {0, 0, 0, 0x80}, bytes_of(-5.5f), -1},
      {"blank real before zero", {SQL_REAL, 4, 'A', 'F', 3}, {0, 0, 0, 0x80}, bytes_of(0.0f), -1},
      {"blank reals together", {SQL_REAL, 4, 'A', 'F', 3}, {0, 0, 0, 0x80}, {1, 0, 0, 0x80}, 0},
      {"blank real last descending", {SQL_REAL, 4, 'D', 'F', 3}, {0, 0, 0, 0x80}, bytes_of(5.5f), 1},
      {"blank double before negatives",
       {SQL_DOUBLE, 8, 'A', 'D', 3},
       {0, 0, 0, 0, 0, 0, 0, 0x80},
       bytes_of(-1e300),
       -1},
      {"double within 1e-15", {SQL_DOUBLE, 8, 'A', 'D'}, bytes_of(1.0), bytes_of(1.0 + 4e-16), 0},
      {"double apart", {SQL_DOUBLE, 8, 'A', 'D'}, bytes_of(1.0), bytes_of(1.0 + 4e-15), -1},
      {"date as text", {SQL_DATE, 8}, text("19991231", 8), text("20000101", 8), -1},
      {"time as text", {SQL_TIME, 6}, text("235959", 6), text("000000", 6), 1},
      {"other types equal", {SQL_LONGVARCHAR, 4}, text("b", 4), text("a", 4), 0},
      {"descending reverses",
       {SQL_INTEGER, 4, 'D', 'L'},
       bytes_of<std::int32_t>(1),
       bytes_of<std::int32_t>(2),
       1},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    order_by({c.key});
    std::vector<std::uint8_t> a = join({0, 0, 0, 0}, c.a);
    std::vector<std::uint8_t> b = join({1, 0, 0, 0}, c.b);
    EXPECT_EQ(sign(ODBC_SQL_compare_sort_keys(stmt_.order_by, a.data(), b.data())), c.expected);
    EXPECT_EQ(sign(ODBC_SQL_compare_sort_keys(stmt_.order_by, b.data(), a.data())), -c.expected);
  }
}

// ---- ORDER BY -------------------------------------------------------------

struct OrderCase {
  const char* name;
  std::vector<KeyDef> keys;
  std::vector<std::vector<std::uint8_t>> rows;  // keys of result records 0, 1, 2, ...
  // For "a DESC, b ASC" the rows are (1,2), (2,9), (1,1), (2,3), (3,0). The highest a is row 4;
  // for a = 2 the lower b is row 3, then row 1; for a = 1 it is row 2, then row 0. That gives 4,
  // 3, 1, 2, 0.
  std::vector<std::int32_t> order;              // result record numbers after sorting
};

// Two 4-byte integers back to back, which puts them at record offsets 4 and 8, where order_by
// expects the first and second key.
std::vector<std::uint8_t> key2(std::int32_t a, std::int32_t b) { return join(bytes_of(a), bytes_of(b)); }

TEST_F(SortTest, OrderByPutsTheSortFileInKeyOrder) {
  const OrderCase cases[] = {
      {"text regardless of case",
       {{SQL_CHAR, 10}},
       {collated("cherry", 10), collated("apple", 10), collated("Banana", 10)},
       {1, 2, 0}},
      {"a DESC, b ASC",
       {{SQL_INTEGER, 4, 'D', 'L'}, {SQL_INTEGER, 4, 'A', 'L'}},
       {key2(1, 2), key2(2, 9), key2(1, 1), key2(2, 3), key2(3, 0)},
       {4, 3, 1, 2, 0}},
      {"ties keep the order of selection",
       {{SQL_SMALLINT, 2, 'A', 'I'}},
       {bytes_of<std::int16_t>(5), bytes_of<std::int16_t>(1), bytes_of<std::int16_t>(5),
        bytes_of<std::int16_t>(1), bytes_of<std::int16_t>(5)},
       {1, 3, 0, 2, 4}},
      {"blank text first", {{SQL_CHAR, 4}}, {text("b", 4), text("", 4), text("a", 4)}, {1, 2, 0}},
      {"blank reals first, together",
       {{SQL_REAL, 4, 'A', 'F', 3}},
       {bytes_of(-5.5f), {0, 0, 0, 0x80}, bytes_of(5.5f), {0, 0, 0, 0x80}, bytes_of(-7.0f)},
       {1, 3, 4, 0, 2}},
      {"blank doubles last descending",
       {{SQL_DOUBLE, 8, 'D', 'D', 3}},
       {{0, 0, 0, 0, 0, 0, 0, 0x80}, bytes_of(-5.5), bytes_of(5.5)},
       {2, 1, 0}},
  };
  for (std::size_t bound : kBounds) {
    for (const OrderCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (bound ? ", spilled" : ", in memory"));
      order_by(c.keys);
      fill_sort_file(c.rows, bound);
      ASSERT_EQ(ODBC_SQL_sort_tag_file(&stmt_), 0) << sqlstate() << " " << location();
      EXPECT_EQ(numbers(stmt_.sort_file), c.order);
      delete stmt_.sort_file;
      stmt_.sort_file = nullptr;
    }
  }
}

// The four dates are the same under each standard, so one expected order serves all: 1998-07-04
// (0), 1999-12-01 (2), 2001-01-02 (3), 2001-01-31 (1).
TEST_F(SortTest, DatesSortByYearMonthDayWhateverTheDateStandard) {
  struct Standard {
    const char* name;
    std::int32_t version;
    // The number alone does not fix the layout: 1 goes with DDMMYYYY in the version 4 row and with
    // MMDDYY in the first version 3 row.
    std::int32_t date_standard;
    std::int32_t number_type;
    std::vector<std::string> stored;  // 1998-07-04, 2001-01-31, 1999-12-01, 2001-01-02
  };
  const Standard standards[] = {
      {"DDMMYYYY", 4, 1, 2, {"04071998", "31012001", "01121999", "02012001"}},
      {"MMDDYY", 3, 1, 1, {"070498", "013101", "120199", "010201"}},
      {"DDMMYY", 3, 2, 1, {"040798", "310101", "011299", "020101"}},
      {"YYMMDD", 3, 0, 1, {"980704", "010131", "991201", "010102"}},
  };
  for (const Standard& s : standards) {
    SCOPED_TRACE(s.name);
    dbc_.dataease_version = s.version;
    dbc_.date_standard = s.date_standard;
    // Three of the layouts store two-digit years. With this base year 98 and 99 have to sort
    // before 01, which plain text order would put first.
    dbc_.base_year = 30;
    order_by({{SQL_DATE, 8, 'A', 'C', kFieldDate}});
    COL& col = columns_[0];
    col.number_type = s.number_type;
    // Set after order_by, which has just made it 8. The field size is now the stored length, 6 or
    // 8 bytes, while the sort key keeps its 8 bytes whatever the layout.
    col.field_size = static_cast<std::int32_t>(s.stored[0].size());
    std::vector<std::vector<std::uint8_t>> keys;
    for (const std::string& date : s.stored) {
      std::vector<std::uint8_t> key = text(date, 8);
      // The date is rewritten in place, in a buffer of the full key length padded with zeros.
      // Without this step the DDMMYYYY rows would sort by day first and come out as 2, 3, 0, 1.
      ODBC_SQL_sortable_date(&col, key.data(), key.size());
      keys.push_back(key);
    }
    fill_sort_file(keys);
    ASSERT_EQ(ODBC_SQL_sort_tag_file(&stmt_), 0);
    EXPECT_EQ(numbers(stmt_.sort_file), (std::vector<std::int32_t>{0, 2, 3, 1}));
    delete stmt_.sort_file;
    stmt_.sort_file = nullptr;
  }
}

// 100,000 sort records of 20 bytes under the 1-megabyte "Sort Memory" of the
// program's odbcinst.ini: the file spills, is sorted in runs and merged,
// and comes back in key order with ties in selection order.
TEST_F(SortTest, HundredThousandRowsSpillAndComeBackInOrderAndStable) {
  platform::temp_set_memory_bound(0);
  ASSERT_EQ(platform::temp_memory_bound(), std::size_t{1} << 20);
  order_by({{SQL_CHAR, 12}, {SQL_INTEGER, 4, 'D', 'L'}});
  const std::int32_t rows = 100000;
  std::vector<std::vector<std::uint8_t>> keys;
  std::vector<std::pair<std::string, std::int32_t>> key_of_row;
  for (std::int32_t n = 0; n < rows; ++n) {
    // 500 texts in mixed case, 7 numbers: many ties of both keys.
    std::int32_t t = (n * 7919) % 500;
    std::string word = "w" + std::to_string(t);
    if (n % 2 == 1) word[0] = 'W';
    std::int32_t number = (n * 31) % 7;
    keys.push_back(join(collated(word, 12), bytes_of(number)));
    key_of_row.emplace_back("w" + std::to_string(t), number);
  }
  fill_sort_file(keys);
  ASSERT_TRUE(stmt_.sort_file->spilled());
  ASSERT_EQ(ODBC_SQL_sort_tag_file(&stmt_), 0) << sqlstate() << " " << location();
  std::vector<std::int32_t> order = numbers(stmt_.sort_file);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(rows));
  std::vector<std::int32_t> expected(static_cast<std::size_t>(rows));
  std::iota(expected.begin(), expected.end(), 0);
  std::stable_sort(expected.begin(), expected.end(), [&](std::int32_t a, std::int32_t b) {
    const auto& ka = key_of_row[static_cast<std::size_t>(a)];
    const auto& kb = key_of_row[static_cast<std::size_t>(b)];
    if (ka.first != kb.first) return ka.first < kb.first;
    return ka.second > kb.second;
  });
  EXPECT_EQ(order, expected);
}

// ---- DISTINCT -------------------------------------------------------------

struct DistinctCase {
  const char* name;
  // The rows of a case must all have the same size, since the record length is taken from the
  // first one.
  std::vector<std::vector<std::uint8_t>> rows;  // bytes after the header
  std::vector<std::int32_t> removed;            // result records marked 255
};

// DISTINCT is stricter than ORDER BY: "Ab" and "ab" tie when sorting but are different values
// here. In the all-empty case the first record is nothing but zero bytes, number and mark
// included, and must still count as a real first value rather than as no value seen yet.
TEST_F(SortTest, DistinctMarksAllButTheFirstOfEachEqualGroup) {
  const DistinctCase cases[] = {
      {"(1,'x'), (1,'y'), (1,'x')",
       {join(bytes_of<std::int32_t>(1), text("x", 4)), join(bytes_of<std::int32_t>(1), text("y", 4)),
        join(bytes_of<std::int32_t>(1), text("x", 4))},
       {2}},
      {"an all-empty first row stays",
       {join(bytes_of<std::int32_t>(0), text("", 4)), join(bytes_of<std::int32_t>(7), text("a", 4)),
        join(bytes_of<std::int32_t>(0), text("", 4)), join(bytes_of<std::int32_t>(0), text("", 4))},
       {2, 3}},
      {"REALs a bit apart are both kept",
       {bytes_of(1.0f), bytes_of(std::nextafter(1.0f, 2.0f)), bytes_of(1.0f)},
       {2}},
      {"text differs in case", {text("Ab", 2), text("ab", 2), text("Ab", 2)}, {2}},
      {"all alike", {text("z", 3), text("z", 3), text("z", 3), text("z", 3)}, {1, 2, 3}},
  };
  for (std::size_t bound : kBounds) {
    for (const DistinctCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (bound ? ", spilled" : ", in memory"));
      // A results record starts with 5 bytes, the 4-byte record number and the mark byte at offset
      // 4, which is 0 for a kept row and 255 for a removed one.
      const std::size_t length = 5 + c.rows[0].size();
      std::unique_ptr<platform::TempFile> results = platform::TempFile::create(length, bound);
      for (std::size_t n = 0; n < c.rows.size(); ++n) {
        std::vector<std::uint8_t> record = join(join(bytes_of(static_cast<std::int32_t>(n)), {0}), c.rows[n]);
        ASSERT_TRUE(results->append(record).ok());
      }
      stmt_.results_file = results.release();
      stmt_.row_count = static_cast<std::int32_t>(c.rows.size());
      stmt_.row_total = stmt_.row_count;
      ASSERT_EQ(ODBC_SQL_sort_distinct_file(&stmt_), 0) << sqlstate() << " " << location();
      // Removed rows stay in the file and only the count drops: three rows with one duplicate
      // leave a row_count of 2.
      EXPECT_EQ(stmt_.row_count, static_cast<std::int32_t>(c.rows.size() - c.removed.size()));
      std::vector<std::int32_t> removed;
      std::vector<std::uint8_t> record(length);
      for (std::size_t n = 0; n < c.rows.size(); ++n) {
        // Reading by number checks that the results file itself was not reordered. Record n must
        // still hold the bytes of row n, with at most its mark changed.
        ASSERT_TRUE(stmt_.results_file->read_record(static_cast<std::int64_t>(n), record).ok());
        EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 5, record.end()), c.rows[n])
            << "row bytes changed";
        if (record[4] == 255) removed.push_back(static_cast<std::int32_t>(n));
      }
      EXPECT_EQ(removed, c.removed);
      delete stmt_.results_file;
      stmt_.results_file = nullptr;
    }
  }
}

// The value (n * 13) % 997 repeats every 997 rows and the parity every 2, so row n and row n +
// 1994 are equal and no two rows closer than that are. The first 1,994 rows are therefore the ones
// to keep.
TEST_F(SortTest, DistinctOverASpilledResultsFileKeepsTheFirstOfEachValue) {
  const std::int32_t rows = 60000;
  std::unique_ptr<platform::TempFile> results = platform::TempFile::create(13, 4096);
  for (std::int32_t n = 0; n < rows; ++n) {
    std::vector<std::uint8_t> record = join(
        join(bytes_of(n), {0}), join(bytes_of<std::int32_t>((n * 13) % 997), bytes_of<std::int32_t>(n % 2)));
    ASSERT_TRUE(results->append(record).ok());
  }
  ASSERT_TRUE(results->spilled());
  stmt_.results_file = results.release();
  stmt_.row_count = rows;
  ASSERT_EQ(ODBC_SQL_sort_distinct_file(&stmt_), 0) << sqlstate() << " " << location();
  // 997 values times 2 parities, all of which occur in the first 1994 rows.
  EXPECT_EQ(stmt_.row_count, 1994);
  std::vector<std::uint8_t> record(13);
  for (std::int32_t n = 0; n < rows; ++n) {
    ASSERT_TRUE(stmt_.results_file->read_record(n, record).ok());
    // This also pins which row of a group survives: the first selected, not just any one of the
    // equals.
    ASSERT_EQ(record[4], n < 1994 ? 0 : 255) << "row " << n;
  }
}

// ---- subset -----------------------------------------------------------------

TEST_F(SortTest, SubsetSortOrdersRecordNumbersAsSigned32Bit) {
  // In the signed case 0x80000000 is the lowest number and must come first, then -2, 0, 3 and
  // 0x7FFFFFFF. An unsigned comparison would put both negative numbers last.
  struct SubsetCase {
    const char* name;
    std::vector<std::int32_t> numbers;
  };
  std::vector<std::int32_t> many(20000);
  // 7919 shares no factor with 20000, so this is a shuffle of 0 to 19999 in which each number
  // occurs once.
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::int32_t>((i * 7919) % 20000);
  std::vector<std::int32_t> overlapping;
  for (std::int32_t n = 10; n >= 5; --n) overlapping.push_back(n);  // a = 5..10, read in index order
  for (std::int32_t n = 8; n <= 15; ++n) overlapping.push_back(n);  // a = 8..15
  const SubsetCase cases[] = {
      {"overlapping ranges keep their repeats", overlapping},
      {"more than 16,383 records", many},
      {"signed", {3, -2, 0x7FFFFFFF, static_cast<std::int32_t>(0x80000000u), 0}},
  };
  for (std::size_t bound : kBounds) {
    for (const SubsetCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (bound ? ", spilled" : ", in memory"));
      std::unique_ptr<platform::TempFile> subset = platform::TempFile::create(4, bound);
      for (std::int32_t n : c.numbers) ASSERT_TRUE(subset->append(bytes_of(n)).ok());
      stmt_.subset_file = subset.release();
      stmt_.row_total = static_cast<std::int32_t>(c.numbers.size());
      ASSERT_EQ(ODBC_SQL_sort_subset(&stmt_), 0) << sqlstate() << " " << location();
      // Sorting a copy keeps repeats, so 8, 9 and 10 must each appear twice for the overlapping
      // ranges. A subset sort that dropped duplicates would fail here.
      std::vector<std::int32_t> expected = c.numbers;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(numbers(stmt_.subset_file), expected);
      delete stmt_.subset_file;
      stmt_.subset_file = nullptr;
    }
  }
}

// A file without records is a success, not an error, for all three sorts. The files are left on
// the statement for TearDown to free.
TEST_F(SortTest, EmptyFilesAreLeftAsTheyAre) {
  order_by({{SQL_INTEGER, 4, 'A', 'L'}});
  fill_sort_file({});
  EXPECT_EQ(ODBC_SQL_sort_tag_file(&stmt_), 0);
  stmt_.results_file = platform::TempFile::create(9).release();
  EXPECT_EQ(ODBC_SQL_sort_distinct_file(&stmt_), 0);
  stmt_.subset_file = platform::TempFile::create(4).release();
  EXPECT_EQ(ODBC_SQL_sort_subset(&stmt_), 0);
  EXPECT_EQ(stmt_.row_count, 0);
}

// ---- failures -----------------------------------------------------------------

// Each fault hits a sort whose file is already spilled; the sort answers -1
// with its SQLSTATE and location, and nothing it made for itself stays.
struct FaultCase {
  const char* name;
  char sort;  // 'O' ORDER BY, 'D' DISTINCT, 'S' subset
  platform::FileFault fault;
  long nth;  // 0: the creation of the sort's first temporary file
  // The location tells which step of the sort failed, so a case fails if the right SQLSTATE comes
  // from the wrong place.
  std::uint32_t location;
  // The errno expected in native_error. It also picks the error to inject: ENOSPC arms NoSpace and
  // anything else arms Other.
  std::int32_t native;
};

TEST_F(SortTest, FaultsEndTheSortWithTheirLocationAndLeaveNoFile) {
  // 8,000 records of 12 bytes (20,000 of 4 for the subset) under a bound
  // of 4096 bytes: runs of 256 (512) records with their 4-byte indexes, so
  // the run file spills too. The nth calls counted: the sort file is read
  // through its 64 KiB window, two reads for all its runs; the run file's
  // first write is its spill, its second the flush of its last window
  // before the merge, and the third read is the merge's first refill past
  // the window.
  const FaultCase cases[] = {
      {"ORDER BY: reading the sort file", 'O', platform::FileFault::Read, 1, 42122, EIO},
      {"ORDER BY: short read of the sort file", 'O', platform::FileFault::ShortRead, 1, 42122, EIO},
      {"ORDER BY: making the run file", 'O', platform::FileFault::Write, 0, 42115, ENOSPC},
      {"ORDER BY: writing a run", 'O', platform::FileFault::Write, 1, 42115, ENOSPC},
      {"ORDER BY: reading a run back", 'O', platform::FileFault::Read, 3, 42117, EIO},
      {"ORDER BY: writing the sorted file", 'O', platform::FileFault::Write, 3, 42116, ENOSPC},
      {"DISTINCT: reading the results file", 'D', platform::FileFault::Read, 1, 42153, EIO},
      {"DISTINCT: writing a run", 'D', platform::FileFault::Write, 1, 42145, ENOSPC},
      {"DISTINCT: reading a run back", 'D', platform::FileFault::Read, 3, 42147, EIO},
      {"DISTINCT: writing a duplicate mark", 'D', platform::FileFault::Write, 3, 42158, ENOSPC},
      {"subset: reading the subset file", 'S', platform::FileFault::Read, 1, 42132, EIO},
      {"subset: writing a run", 'S', platform::FileFault::Write, 1, 42134, ENOSPC},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(&stmt_.error, 0, sizeof stmt_.error);
    const std::size_t open_before = platform::temp_file_open_count();
    std::unique_ptr<platform::TempFile> file = platform::TempFile::create(c.sort == 'S' ? 4 : 12, 4096);
    std::vector<std::uint8_t> record(file->record_length());
    const std::int32_t count = c.sort == 'S' ? 20000 : 8000;
    for (std::int32_t n = 0; n < count; ++n) {
      put_le32(record, 0, static_cast<std::uint32_t>(c.sort == 'S' ? count - 1 - n : n));
      // Many duplicates, and too many distinct rows for DISTINCT to hash
      // them within the bound.
      if (c.sort != 'S') put_le32(record, 8, static_cast<std::uint32_t>((n * 17) % 1000));
      ASSERT_TRUE(file->append(record).ok());
    }
    ASSERT_TRUE(file->spilled());
    // A first read writes out the last window, so that only the sort's own
    // calls are counted.
    ASSERT_TRUE(file->read_next().ok());
    file->rewind();
    if (c.nth == 0)
      platform::temp_fail_nth_create(1, platform::FileError::NoSpace);
    else
      platform::file_fail_nth(c.fault, c.nth,
                              c.native == ENOSPC ? platform::FileError::NoSpace : platform::FileError::Other);
    int rc = 0;
    if (c.sort == 'O') {
      order_by({{SQL_INTEGER, 4, 'A', 'L'}, {SQL_INTEGER, 4, 'A', 'L'}});
      stmt_.sort_file = file.release();
      rc = ODBC_SQL_sort_tag_file(&stmt_);
    } else if (c.sort == 'D') {
      stmt_.results_file = file.release();
      rc = ODBC_SQL_sort_distinct_file(&stmt_);
    } else {
      stmt_.subset_file = file.release();
      rc = ODBC_SQL_sort_subset(&stmt_);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(sqlstate(), "S1000");
    EXPECT_EQ(location(), c.location);
    EXPECT_EQ(stmt_.error.native_error, c.native);
    EXPECT_FALSE(platform::file_fault_pending(c.fault)) << "the fault did not fire";
    platform::file_fail_nth(c.fault, 0);
    platform::temp_fail_nth_create(0);
    // Only the statement's own file is open until its tree is freed.
    EXPECT_EQ(platform::temp_file_open_count(), open_before + 1);
    delete stmt_.sort_file;
    delete stmt_.results_file;
    delete stmt_.subset_file;
    stmt_.sort_file = stmt_.results_file = stmt_.subset_file = nullptr;
    EXPECT_EQ(platform::temp_file_open_count(), open_before);
  }
}

// ---- the statement's memory budget ------------------------------------------

namespace budget_test {

using platform::MemoryBudget;
using platform::TempFile;

// The result records and sort records of `rows` rows, appended in step as
// the executor writes them, into files drawing on `budget`: result record n
// holds (n, status 0, key text, n), sort record n (n, collated key text).
constexpr std::size_t kText = 12;

std::string key_text(std::int32_t n) {
  std::string word = "k" + std::to_string((n * 7919) % 2003);
  if (n % 3 == 0) word[0] = 'K';
  return word;
}

}  // namespace budget_test

class BudgetTest : public SortTest {
 protected:
  void fill(std::int32_t rows, const std::shared_ptr<platform::MemoryBudget>& budget) {
    using budget_test::kText;
    order_by({{SQL_CHAR, static_cast<std::int32_t>(kText)}});
    const std::size_t result_length = 5 + kText + 4;
    stmt_.results_file = platform::TempFile::create(result_length, 0, budget).release();
    stmt_.sort_file =
        platform::TempFile::create(static_cast<std::size_t>(stmt_.sort_record_length), 0, budget).release();
    ASSERT_NE(stmt_.results_file, nullptr);
    ASSERT_NE(stmt_.sort_file, nullptr);
    std::vector<std::uint8_t> result(result_length);
    std::vector<std::uint8_t> sort(static_cast<std::size_t>(stmt_.sort_record_length));
    for (std::int32_t n = 0; n < rows; ++n) {
      const std::string word = budget_test::key_text(n);
      std::fill(result.begin(), result.end(), 0);
      put_le32(result, 0, static_cast<std::uint32_t>(n));
      std::memcpy(result.data() + 5, word.data(), word.size());
      put_le32(result, 5 + kText, static_cast<std::uint32_t>(n));
      ASSERT_TRUE(stmt_.results_file->append(result).ok());
      put_le32(sort, 0, static_cast<std::uint32_t>(n));
      std::vector<std::uint8_t> key = collated(word, kText);
      std::memcpy(sort.data() + 4, key.data(), kText);
      ASSERT_TRUE(stmt_.sort_file->append(sort).ok());
    }
    stmt_.row_total = rows;
    stmt_.row_count = rows;
  }

  // The rows as a fetch in sorted order reads them: each sort record's
  // number, that result record's last field (the row it was written as).
  std::vector<std::int32_t> fetch_in_order() {
    std::vector<std::int32_t> rows;
    const std::size_t length = stmt_.results_file->record_length();
    std::vector<std::uint8_t> record(length);
    stmt_.sort_file->rewind();
    for (;;) {
      platform::FileResult<const std::uint8_t*> next = stmt_.sort_file->read_next();
      EXPECT_TRUE(next.ok());
      if (!next.ok() || next.value == nullptr) break;
      const auto number = static_cast<std::int64_t>(le32({next.value, 4}, 0));
      EXPECT_TRUE(stmt_.results_file->read_record(number, record).ok());
      rows.push_back(static_cast<std::int32_t>(le32(record, length - 4)));
    }
    return rows;
  }

  // The order an in-memory stable sort by the collated text gives.
  static std::vector<std::int32_t> expected_order(std::int32_t rows) {
    std::vector<std::int32_t> order(static_cast<std::size_t>(rows));
    std::iota(order.begin(), order.end(), 0);
    std::vector<std::vector<std::uint8_t>> keys;
    for (std::int32_t n = 0; n < rows; ++n)
      keys.push_back(collated(budget_test::key_text(n), budget_test::kText));
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
      return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
    });
    return order;
  }
};

// Rows around the statement's bound of 1 MiB: results of 21 bytes and sort
// records of 16, 37 bytes a row together. Below the bound both files stay in
// memory; above it they spill, and the sort runs in what the budget has
// left. The order is the in-memory sort's every time, and the bytes the
// files and the sort hold together never pass the bound.
TEST_F(BudgetTest, OrderByKeepsTheStatementWithinItsBoundAndSortsAlike) {
  const std::size_t bound = std::size_t{1} << 20;
  const std::int32_t per_bound = static_cast<std::int32_t>(bound / 37);
  struct Case {
    const char* name;
    std::int32_t rows;
    bool spills;
  };
  const Case cases[] = {
      {"a tenth of the bound", per_bound / 10, false},
      {"four fifths of the bound", per_bound * 4 / 5, false},
      {"just over the bound", per_bound + 100, true},
      {"three times the bound", per_bound * 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<platform::MemoryBudget> budget = platform::MemoryBudget::make(bound);
    ASSERT_NE(budget, nullptr);
    fill(c.rows, budget);
    EXPECT_EQ(stmt_.results_file->spilled() || stmt_.sort_file->spilled(), c.spills);
    ASSERT_EQ(ODBC_SQL_sort_tag_file(&stmt_), 0) << sqlstate() << " " << location();
    EXPECT_EQ(fetch_in_order(), expected_order(c.rows));
    EXPECT_LE(budget->peak(), bound);
    EXPECT_GT(budget->peak(), 0u);
    delete stmt_.sort_file;
    delete stmt_.results_file;
    stmt_.sort_file = stmt_.results_file = nullptr;
    EXPECT_EQ(budget->held(), 0u) << "memory not given back";
  }
}

// A fetch in sorted order over spilled results reads the files a block at
// a time: far fewer reads than rows.
TEST_F(BudgetTest, FetchingSpilledResultsInSortedOrderReadsBlocks) {
  const std::int32_t rows = 100000;
  std::shared_ptr<platform::MemoryBudget> budget = platform::MemoryBudget::make(std::size_t{1} << 20);
  fill(rows, budget);
  ASSERT_TRUE(stmt_.results_file->spilled());
  ASSERT_EQ(ODBC_SQL_sort_tag_file(&stmt_), 0) << sqlstate() << " " << location();
  const std::size_t before = platform::temp_file_read_count();
  std::vector<std::int32_t> fetched = fetch_in_order();
  const std::size_t reads = platform::temp_file_read_count() - before;
  EXPECT_EQ(fetched, expected_order(rows));
  // 100,000 rows of 21 + 16 bytes: 3.7 MB, 57 blocks of 64 KiB.
  EXPECT_LE(reads, 80u);
}

// ---- DISTINCT of few values ---------------------------------------------------

// DISTINCT through the database's collating table: a result record of a
// text item (8 bytes at offset 5) and a byte, many rows of few values.
class DistinctFewTest : public SortTest {
 protected:
  void SetUp() override {
    SortTest::SetUp();
    QMI_default_sort_table(db_.sort_table);
    saved_ = QMI_context().connection;
    QMI_context().connection = &db_;
    std::memset(&column_, 0, sizeof column_);
    column_.data_type = 'C';
    column_.field_type = kFieldText;
    column_.field_size = 8;
    std::memset(&expression_, 0, sizeof expression_);
    expression_.kind = kKindColumn;
    expression_.op = ' ';
    expression_.operand = &column_;
    std::memset(&item_, 0, sizeof item_);
    item_.offset = 5;
    item_.length = 8;
    item_.expression = &expression_;
    stmt_.select_list = &item_;
  }
  void TearDown() override {
    QMI_context().connection = saved_;
    SortTest::TearDown();
  }
  DB db_{};
  DB* saved_ = nullptr;
  COL column_;
  EXPR expression_;
  SELITEM item_;
};

TEST_F(DistinctFewTest, FewValuesOverManyRowsKeepTheFirstOfEachWithoutASort) {
  const std::vector<std::string> words = {"Admin", "Guest", "ADMIN", "ops", "admin", "OPS", "Guest"};
  struct Case {
    const char* name;
    std::int32_t rows;
    std::size_t bound;   // of the results file
    std::uint8_t kinds;  // values of the byte after the text
  };
  const Case cases[] = {
      {"in memory", 50000, 0, 2},
      {"spilled", 200000, 64 * 1024, 3},
      {"one value", 30000, 64 * 1024, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t length = 5 + 8 + 1;
    std::unique_ptr<platform::TempFile> results = platform::TempFile::create(length, c.bound);
    // The rows kept: the first of each (text regardless of case, byte).
    std::map<std::pair<std::string, int>, std::int32_t> first;
    for (std::int32_t n = 0; n < c.rows; ++n) {
      const std::string& word = words[static_cast<std::size_t>(n * 5 + n / 7) % words.size()];
      const auto kind = static_cast<std::uint8_t>((n / 3) % c.kinds);
      std::vector<std::uint8_t> record = join(join(bytes_of(n), {0}), join(text(word, 8), {kind}));
      ASSERT_TRUE(results->append(record).ok());
      std::string upper = word;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      first.emplace(std::make_pair(upper, kind), n);
    }
    EXPECT_EQ(results->spilled(), c.bound != 0);
    stmt_.results_file = results.release();
    stmt_.row_count = c.rows;
    stmt_.row_total = c.rows;
    // A sort would make a run file: the next creation fails, so the
    // DISTINCT succeeds only without one.
    platform::temp_fail_nth_create(1, platform::FileError::NoSpace);
    ASSERT_EQ(ODBC_SQL_sort_distinct_file(&stmt_), 0) << sqlstate() << " " << location();
    platform::temp_fail_nth_create(0);
    std::vector<std::int32_t> kept;
    std::vector<std::uint8_t> record(length);
    for (std::int32_t n = 0; n < c.rows; ++n) {
      ASSERT_TRUE(stmt_.results_file->read_record(n, record).ok());
      if (record[4] == 0) kept.push_back(n);
    }
    std::vector<std::int32_t> expected;
    for (const auto& [value, n] : first) expected.push_back(n);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(stmt_.row_count, static_cast<std::int32_t>(expected.size()));
    delete stmt_.results_file;
    stmt_.results_file = nullptr;
  }
}

// Too many distinct rows for the hash: the sort takes over and marks the
// same rows the hash would have.
TEST_F(DistinctFewTest, ManyDistinctValuesFallBackToTheSortWithTheSameRows) {
  const std::int32_t rows = 40000;
  const std::size_t length = 5 + 8 + 1;
  std::unique_ptr<platform::TempFile> results = platform::TempFile::create(length, 64 * 1024);
  std::map<std::string, std::int32_t> first;
  for (std::int32_t n = 0; n < rows; ++n) {
    std::string word = "v" + std::to_string((n * 37) % 9000);
    if (n % 2 == 1) word[0] = 'V';
    std::vector<std::uint8_t> record = join(join(bytes_of(n), {0}), join(text(word, 8), {7}));
    ASSERT_TRUE(results->append(record).ok());
    word[0] = 'V';
    first.emplace(word, n);
  }
  stmt_.results_file = results.release();
  stmt_.row_count = rows;
  const std::size_t open_before = platform::temp_file_open_count();
  ASSERT_EQ(ODBC_SQL_sort_distinct_file(&stmt_), 0) << sqlstate() << " " << location();
  EXPECT_EQ(platform::temp_file_open_count(), open_before);
  std::vector<std::int32_t> kept;
  std::vector<std::uint8_t> record(length);
  for (std::int32_t n = 0; n < rows; ++n) {
    ASSERT_TRUE(stmt_.results_file->read_record(n, record).ok());
    if (record[4] == 0) kept.push_back(n);
  }
  std::vector<std::int32_t> expected;
  for (const auto& [value, n] : first) expected.push_back(n);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(stmt_.row_count, 9000);
}

}  // namespace
