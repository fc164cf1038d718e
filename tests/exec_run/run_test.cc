// SELECTs run through the read plan, the result, sort and subset files,
// direct mode and the aggregate scan, checked as tables of statements and
// the rows they give.
#include <algorithm>
#include <atomic>
#include <iterator>

#include "platform/temp_file.h"
#include "run_fixture.h"

namespace run_test {
namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new Databases);

std::string joined(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += (s.empty() ? "" : ";") + r;
  return s;
}

struct Case {
  const char* text;
  const char* rows;             // in the order they must come
  std::int32_t row_count = -1;  // -1: not checked
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.text; }

class Selects : public ::testing::TestWithParam<Case> {};

TEST_P(Selects, GiveTheirRows) {
  for (const char* source : {"Run", "Run1"}) {
    Runner runner(source);
    Outcome out = runner.run(GetParam().text);
    ASSERT_EQ(out.rc, 0) << source << " " << out.sqlstate;
    std::vector<std::string> rows = out.rows;
    EXPECT_EQ(joined(rows), GetParam().rows) << source;
    if (GetParam().row_count >= 0) {
      EXPECT_EQ(out.row_count, GetParam().row_count) << source;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plans, Selects,
    ::testing::Values(
        // Linear read in record order, the deleted record skipped.
        Case{"SELECT id, name FROM fruit WHERE name <> 'x'", "1|cherry;2|apple;3|Banana;4|apricot;5|date", 5},
        // Index '=' on a unique and on a duplicate key.
        Case{"SELECT id FROM fruit WHERE id = 3", "3", 1}, Case{"SELECT id FROM fruit WHERE id = 7", ""},
        Case{"SELECT name FROM fruit WHERE qty = 10 ORDER BY name", "apple;apricot"},
        // Ranges; a blank quantity is never in one, and an integer field
        // against a fractional bound keeps its exact range.
        Case{"SELECT id FROM fruit WHERE qty < 10", "1"},
        Case{"SELECT id FROM fruit WHERE qty <= 10 ORDER BY id", "1;2;4"},
        Case{"SELECT id FROM fruit WHERE qty > 9.5 ORDER BY id", "2;4;5"},
        Case{"SELECT id FROM fruit WHERE qty >= 39.5", ""},
        Case{"SELECT id FROM fruit WHERE qty <= 9.5", "1"},
        Case{"SELECT id FROM fruit WHERE qty BETWEEN 9.5 AND 39 ORDER BY id", "2;4;5"},
        Case{"SELECT id FROM fruit WHERE qty = 39.5", ""},
        // LIKE by the literal prefix, ignoring case as the matching does.
        Case{"SELECT id FROM fruit WHERE name LIKE 'ap%' ORDER BY id", "2;4"},
        Case{"SELECT id FROM fruit WHERE name LIKE 'AP%c%' ORDER BY id", "4"},
        Case{"SELECT id FROM fruit WHERE name LIKE 'b%'", "3"},
        Case{"SELECT id FROM fruit WHERE qty IS NULL", "3"},
        Case{"SELECT id FROM fruit WHERE id BETWEEN 2 AND 4 AND qty = 10 ORDER BY id", "2;4"},
        // Index union: record 0 qualifies in both ranges and comes once,
        // in record order.
        Case{"SELECT id FROM fruit WHERE id = 1 OR id <= 2", "1;2", 2},
        Case{"SELECT id FROM fruit WHERE id = 4 OR name = 'cherry'", "1;4", 2},
        // ORDER BY ignores case; a date orders by year, month and day.
        Case{"SELECT name FROM fruit ORDER BY name", "apple;apricot;Banana;cherry;date"},
        Case{"SELECT name FROM fruit WHERE day > {d '2019-01-01'} ORDER BY day DESC", "Banana;cherry;apple"},
        Case{"SELECT DISTINCT qty FROM fruit WHERE qty >= 10", "10;39", 2},
        Case{"SELECT DISTINCT qty FROM fruit WHERE qty > 0 ORDER BY qty DESC", "39;10;5", 3},
        // Relationship join, and a cross join as nested loops.
        Case{"SELECT ord.oid, cust.name FROM ord, cust WHERE ord.cust = cust.id ORDER BY ord.oid",
             "10|Ann;11|Bob;12|Ann"},
        Case{"SELECT ord.oid, cust.id FROM ord, cust WHERE ord.qty > 4 ORDER BY ord.oid, cust.id",
             "10|1;10|2;10|3;11|1;11|2;11|3"},
        Case{"SELECT ord.oid, cust.id FROM ord, cust WHERE ord.qty > 4", "10|1;11|1;10|2;11|2;10|3;11|3"},
        Case{"SELECT oid, qty * 2 FROM ord WHERE qty < 3 ORDER BY oid", "13|2.00;14|4.00"},
        // Set functions over the same combinations the join selects.
        Case{"SELECT COUNT(*) FROM ord, cust WHERE ord.cust = cust.id", "3", 1},
        Case{"SELECT COUNT(*), SUM(qty), MIN(qty), MAX(qty) FROM fruit", "5|64.00|5|39", 1},
        Case{"SELECT COUNT(*), MIN(a) FROM empty", "0|-", 1},
        Case{"SELECT COUNT(*) FROM fruit WHERE id = 1 OR id <= 2", "2", 1},
        // A form joined with itself: each correlation name reads the form
        // with a current record of its own.
        Case{"SELECT a.id, b.name FROM cust a, cust b WHERE a.id < b.id ORDER BY a.id, b.name",
             "1|Bob;1|Cy;2|Cy"},
        Case{"SELECT a.oid, b.oid FROM ord a, ord b WHERE a.cust = b.cust AND a.oid < b.oid", "10|12"},
        Case{"SELECT x.id, fruit.id FROM fruit x, fruit WHERE x.qty = fruit.qty AND x.id <> fruit.id "
             "ORDER BY x.id",
             "2|4;4|2"},
        Case{"SELECT fruit.id, x.id FROM fruit, fruit x WHERE fruit.id = x.id AND x.qty > 9 ORDER BY x.id",
             "2|2;4|4;5|5"},
        Case{"SELECT COUNT(*) FROM cust c1, cust c2 WHERE c1.id = c2.id", "3", 1},
        Case{"SELECT * FROM cust a, cust b WHERE a.id = 1 AND b.id = 2", "2|Bob|1|Ann"},
        Case{"SELECT name FROM cust c, cust WHERE c.id = 3 AND cust.id = 1", "Cy"},
        // A fast-text index keeps hashes in hash order: LIKE and ranges read
        // linearly, '=' and IS NULL read the run of entries with the value's
        // hash, among them texts that merely hash alike.
        Case{"SELECT id FROM notes WHERE note LIKE 'olive%' ORDER BY id", "1;2;3;4;7;8", 6},
        Case{"SELECT id FROM notes WHERE code > 'A1' ORDER BY id", "3;6"},
        Case{"SELECT id FROM notes WHERE note = 'olive oil bottleA' ORDER BY id", "2;7"},
        Case{"SELECT id FROM notes WHERE note = 'olive oil bottleB' ORDER BY id", "3;8"},
        Case{"SELECT id FROM notes WHERE code = 'A1' ORDER BY id", "1;5;8"},
        Case{"SELECT id FROM notes WHERE code IS NULL ORDER BY id", "2;4;7", 3},
        Case{"SELECT id FROM notes WHERE note IS NULL", "6"},
        Case{"SELECT id FROM notes WHERE code IS NULL OR note = 'olive' ORDER BY id", "1;2;4;7"},
        Case{"SELECT a.id, b.id FROM notes a, notes b WHERE a.note = b.note AND a.id < b.id ORDER BY a.id",
             "2|7;3|8"},
        // An index union holds every record the whole clause may select:
        // the OR with an unindexed side is not read through its index.
        Case{"SELECT id FROM notes WHERE (salary IS NULL OR salary > 3044.48) AND dept >= 8 ORDER BY id",
             "2;5;6", 3},
        Case{"SELECT id FROM notes WHERE dept >= 8 AND (salary IS NULL OR salary > 3044.48) ORDER BY id",
             "2;5;6", 3},
        // MIN and MAX answer a value of their field: a text by the collating
        // table, as WHERE compares it, a date as a date; COUNT of a column
        // counts its values as an integer, and arithmetic on a count is
        // the count's arithmetic.
        Case{"SELECT MIN(name), MAX(name), MIN(day), MAX(day) FROM fruit", "apple|date|2018-01-01|2021-07-07",
             1},
        Case{"SELECT MIN(name), MAX(name) FROM fruit WHERE id > 1 AND name <> 'apple'", "apricot|date", 1},
        Case{"SELECT COUNT(qty), COUNT(day), COUNT(*) FROM fruit", "4|4|5", 1},
        Case{"SELECT COUNT(*) + 1, 1 + COUNT(*), 2 * COUNT(qty) - COUNT(*) FROM fruit", "6|6|3", 1},
        Case{"SELECT MAX(qty) + 1, COUNT(*) / 2 FROM fruit", "40.00|2.50", 1}));

// Text orders through the database's collating table wherever it is
// ordered: WHERE, the index, ORDER BY, DISTINCT. ('_' lies between the
// upper and the lower case letters, and DataEase's default table puts the
// OEM byte 0x8F, Å, with C.)
INSTANTIATE_TEST_SUITE_P(
    Collation, Selects,
    ::testing::Values(
        Case{"SELECT name FROM people ORDER BY name, k", "Admin;ADMIN;a_b;Bergmann;\xC3\x85kerlund;Delgado"},
        Case{"SELECT name FROM people ORDER BY name DESC, k",
             "Delgado;\xC3\x85kerlund;Bergmann;a_b;Admin;ADMIN"},
        // Through the index on name, in the same order.
        Case{"SELECT name FROM people WHERE name >= 'a'", "Admin;ADMIN;a_b;Bergmann;\xC3\x85kerlund;Delgado"},
        Case{"SELECT k FROM people WHERE name > 'admin' ORDER BY k", "1;2;3;4"},
        Case{"SELECT k FROM people WHERE name > 'Bergmann' AND name < 'Delgado'", "2"},
        // Texts WHERE finds equal are one value; the first selected stays.
        Case{"SELECT DISTINCT name FROM people", "Delgado;\xC3\x85kerlund;Bergmann;a_b;Admin", 5},
        Case{"SELECT DISTINCT name FROM people ORDER BY name", "Admin;a_b;Bergmann;\xC3\x85kerlund;Delgado",
             5},
        Case{"SELECT DISTINCT k * 0, name FROM people WHERE name = 'admin'", "0.00|Admin", 1},
        Case{"SELECT MIN(name), MAX(name) FROM people", "Admin|Delgado", 1},
        // A LIKE prefix read through the index ends where the collated
        // prefix does: the \x84 (ä) words between ADMIN and A_B do not end it,
        // and every Admin, ADMIN and a_b of mix is counted.
        Case{"SELECT COUNT(*) FROM mix WHERE t LIKE 'a%'", "18", 1},
        // Text fields of different sizes: the collating table over the
        // shorter size, then the longer's further characters.
        Case{"SELECT k FROM people WHERE Code = \"Name Copy\" ORDER BY k", "4;5"},
        Case{"SELECT k FROM people WHERE Code < \"Name Copy\" ORDER BY k", "1;2"},
        Case{"SELECT k FROM people WHERE \"Name Copy\" < Code ORDER BY k", "3;6"},
        Case{"SELECT k FROM people WHERE Code <> \"Name Copy\" ORDER BY k", "1;2;3;6"}));

// LIKE patterns meet the stored text in the DataEase code page, as the
// application's text compared with a field does: the UTF-8 \xC3\x85 is the
// OEM byte 0x8F of \x8Fkerlund, read through the index on name by its
// prefix or record by record. A pattern holding a character the code page
// lacks (\xC5\x81, \u0141) matches no text.
INSTANTIATE_TEST_SUITE_P(
    CodePage, Selects,
    ::testing::Values(Case{"SELECT k FROM people WHERE name LIKE '\xC3\x85k%'", "2"},
                      Case{"SELECT k FROM people WHERE name LIKE '\xC3\x85kerlund'", "2"},
                      Case{"SELECT k FROM people WHERE name LIKE '%\xC3\x85%'", "2"},
                      Case{"SELECT k FROM people WHERE name LIKE '_kerlund' OR name LIKE 'D%' ORDER BY k",
                           "1;2"},
                      Case{"SELECT k FROM people WHERE name LIKE '\xC5\x81%'", ""},
                      Case{"SELECT k FROM people WHERE name LIKE '%\xC5\x81'", ""},
                      Case{"SELECT COUNT(*) FROM people WHERE name NOT LIKE '%\xC5\x81%'", "6", 1}));

// Blank numbers of every class sort together, before every value (after
// them descending).
INSTANTIATE_TEST_SUITE_P(BlankNumbers, Selects,
                         ::testing::Values(Case{"SELECT k FROM people ORDER BY Score, k", "2;5;1;6;4;3"},
                                           Case{"SELECT k FROM people ORDER BY Score DESC, k", "3;4;6;1;2;5"},
                                           Case{"SELECT k FROM people ORDER BY Ratio, k", "2;6;5;3;4;1"},
                                           Case{"SELECT k FROM people ORDER BY Ratio DESC, k", "1;4;3;5;2;6"},
                                           Case{"SELECT k FROM people ORDER BY Age, k", "3;1;4;6;2;5"}));

// Arithmetic over values is never NULL: 0 * -1 is 0, not the blank image
// -0.0 of a double.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, Selects,
    ::testing::Values(Case{"SELECT k, Age * -1 FROM people ORDER BY k",
                           "1|0.00;2|-5.00;3|-;4|0.00;5|-7.00;6|0.00"},
                      Case{"SELECT k, 0 * Score FROM people WHERE k = 1 OR k = 6", "1|0.00;6|0.00"},
                      Case{"SELECT DISTINCT Age * -1 FROM people", "0.00;-5.00;-;-7.00", 4}));

// A LIKE prefix through the index is taken in the code page: positioned on
// it, the read ends after the one record that begins with it.
TEST(Execution, ALikePrefixReadsItsKeysInTheCodePage) {
  for (const char* source : {"Run", "Run1"}) {
    Runner runner(source);
    Outcome out = runner.run("SELECT k FROM people WHERE name LIKE '\xC3\x85k%'");
    ASSERT_EQ(out.rc, 0) << source << " " << out.sqlstate;
    EXPECT_EQ(joined(out.rows), "2") << source;
    EXPECT_LE(runner.stmt()->reads, 3) << source;
  }
}

// A CHAR parameter's pattern goes through the code page as a literal does.
TEST(Execution, ALikeParameterIsTakenInTheCodePage) {
  struct Bound {
    const char* pattern;
    const char* rows;
  };
  for (Bound b : {Bound{"\xC3\x85%", "2"}, Bound{"%\xC3\x85K%", "2"}, Bound{"\xC5\x81%", ""}}) {
    Runner runner("Run");
    ASSERT_TRUE(runner.prepare("SELECT k FROM people WHERE name LIKE ?"));
    SQLLEN length = SQL_NTS;
    PARAM binding{};
    binding.ipar = 1;
    binding.fParamType = SQL_PARAM_INPUT;
    binding.fCType = SQL_C_CHAR;
    binding.fSqlType = SQL_VARCHAR;
    binding.cbColDef = 20;
    binding.rgbValue = const_cast<char*>(b.pattern);
    binding.pcbValue = &length;
    runner.stmt()->params = &binding;
    Outcome out = runner.run();
    runner.stmt()->params = nullptr;
    ASSERT_EQ(out.rc, 0) << b.pattern << " " << out.sqlstate;
    EXPECT_EQ(joined(out.rows), b.rows) << b.pattern;
  }
}

TEST(Execution, AggregateRowOnTheFirstFetchOnly) {
  for (const char* text : {"SELECT COUNT(*) FROM fruit", "SELECT COUNT(*) FROM empty"}) {
    Runner runner("Run");
    ASSERT_TRUE(runner.prepare(text));
    ASSERT_EQ(ODBC_SQL_execute(runner.stmt()), 0);
    EXPECT_EQ(ODBC_SQL_fetch_row(runner.stmt()), 0) << text;
    EXPECT_EQ(ODBC_SQL_fetch_row(runner.stmt()), 100) << text;
    EXPECT_EQ(ODBC_SQL_fetch_row(runner.stmt()), 100) << text;
  }
}

// The parameters are read when the execution starts: the rows fetched
// afterwards answer for those values, whatever the application does with
// its buffers or bindings in between (the aggregate scan and direct mode
// evaluate at the fetch).
TEST(Execution, ParametersAreReadWhenTheExecutionStarts) {
  struct ParameterCase {
    const char* text;
    const char* rows;
  };
  for (const ParameterCase& c :
       {ParameterCase{"SELECT COUNT(*), MAX(name) FROM fruit WHERE id > ?", "3|date"},
        ParameterCase{"SELECT id, ? FROM fruit", "1|2.00;2|2.00;3|2.00;4|2.00;5|2.00"},
        ParameterCase{"SELECT id FROM fruit WHERE id > ? ORDER BY id DESC", "5;4;3"}}) {
    for (const char* source : {"Run", "Run1"}) {
      Runner runner(source);
      ASSERT_TRUE(runner.prepare(c.text));
      std::int32_t value = 2;
      PARAM binding{};
      binding.ipar = 1;
      binding.fParamType = SQL_PARAM_INPUT;
      binding.fCType = SQL_C_SLONG;
      binding.fSqlType = SQL_INTEGER;
      binding.rgbValue = &value;
      runner.stmt()->params = &binding;
      ASSERT_EQ(ODBC_SQL_execute(runner.stmt()), 0) << c.text << " " << runner.stmt()->error.sqlstate;
      // What SQL_RESET_PARAMS and a changed buffer leave behind.
      value = 4;
      runner.stmt()->params = nullptr;
      std::vector<std::string> rows;
      for (int f; (f = ODBC_SQL_fetch_row(runner.stmt())) != 100;) {
        ASSERT_EQ(f, 0) << c.text << " " << runner.stmt()->error.sqlstate;
        rows.push_back(runner.row());
      }
      EXPECT_EQ(joined(rows), c.rows) << c.text << " " << source;
    }
  }
}

TEST(Execution, DirectModeMakesNoTemporaryFile) {
  Runner runner("Run");
  platform::temp_set_memory_bound(1);
  const std::size_t before = platform::temp_file_open_count();
  ASSERT_TRUE(runner.prepare("SELECT id FROM fruit"));
  ASSERT_EQ(ODBC_SQL_execute(runner.stmt()), 0);
  EXPECT_EQ(runner.stmt()->results_file, nullptr);
  EXPECT_EQ(runner.stmt()->row_count, 5);
  Outcome out = runner.run();
  EXPECT_EQ(joined(out.rows), "1;2;3;4;5");
  EXPECT_EQ(platform::temp_file_open_count(), before);
  // The same statement with a WHERE clause spills at this bound.
  out = runner.run("SELECT id FROM fruit WHERE id > 0");
  EXPECT_EQ(joined(out.rows), "1;2;3;4;5");
  EXPECT_NE(runner.stmt()->results_file, nullptr);
  EXPECT_TRUE(runner.stmt()->results_file->spilled());
  platform::temp_set_memory_bound(0);
}

// An index range bounded on both sides by conjuncts starts at its lower
// bound and ends after its upper one, whichever of the two drives the read.
TEST(Execution, ARangeBoundedOnBothSidesReadsOnlyItsKeys) {
  for (const char* text : {"SELECT id FROM fruit WHERE id >= 4 AND id <= 5 ORDER BY id",
                           "SELECT id FROM fruit WHERE id <= 5 AND id >= 4 ORDER BY id",
                           "SELECT id FROM fruit WHERE id > 3 AND id < 6 ORDER BY id"}) {
    for (const char* source : {"Run", "Run1"}) {
      Runner runner(source);
      Outcome out = runner.run(text);
      ASSERT_EQ(out.rc, 0) << text;
      EXPECT_EQ(joined(out.rows), "4;5") << text << " " << source;
      // Positioning at the lower bound, then the next keys to the end:
      // at most four reads (an exclusive bound positions on its own key),
      // where reading from the first key takes six.
      EXPECT_LE(runner.stmt()->reads, 4) << text << " " << source;
    }
  }
}

TEST(Execution, MaxRowsLimitsTheRows) {
  for (const char* text : {"SELECT id FROM fruit", "SELECT id FROM fruit WHERE id > 0 ORDER BY id DESC",
                           "SELECT DISTINCT qty FROM fruit WHERE qty > 0"}) {
    Runner runner("Run");
    ASSERT_TRUE(runner.prepare(text));
    runner.stmt()->options[SQL_MAX_ROWS] = 2;
    Outcome out = runner.run();
    EXPECT_EQ(out.rows.size(), 2u) << text;
    EXPECT_EQ(out.row_count, 2) << text;
  }
}

TEST(Execution, CancelEndsWithS1008) {
  Runner runner("Run");
  ASSERT_TRUE(runner.prepare("SELECT id FROM fruit WHERE qty > 0"));
  std::atomic_ref<char>(runner.stmt()->state).store('C', std::memory_order_release);
  Outcome out = runner.run();
  EXPECT_EQ(out.rc, -1);
  EXPECT_EQ(out.sqlstate, "S1008");
  EXPECT_EQ(runner.stmt()->results_file, nullptr);
  runner.stmt()->state = ' ';
}

// The query timeout counts from the start of the execution: one that began
// longer ago than the timeout ends at its next record with S1T00.
TEST(Execution, QueryTimeoutEndsWithS1T00) {
  Runner runner("Run");
  ASSERT_TRUE(runner.prepare("SELECT id FROM fruit WHERE qty > 0"));
  QM_set_statement(runner.stmt()->engine_statement);
  runner.stmt()->options[SQL_QUERY_TIMEOUT] = 1;
  runner.stmt()->start_time = std::time(nullptr) - 5;
  EXPECT_EQ(ODBC_SQL_execute(runner.stmt()), -1);
  EXPECT_STREQ(runner.stmt()->error.sqlstate, "S1T00");
  EXPECT_EQ(runner.stmt()->results_file, nullptr);
  // Within its time the same statement runs.
  runner.stmt()->options[SQL_QUERY_TIMEOUT] = 60;
  Outcome out = runner.run();
  EXPECT_EQ(out.rc, 0);
  EXPECT_EQ(joined(out.rows), "1;2;4;5");
}

TEST(Execution, FailedExecutionLeavesNoTemporaryFile) {
  Runner runner("Run");
  platform::temp_set_memory_bound(1);
  const std::size_t before = platform::temp_file_open_count();
  ASSERT_TRUE(runner.prepare("SELECT name FROM fruit WHERE id > 0 ORDER BY name"));
  platform::temp_fail_nth_create(1);
  Outcome out = runner.run();
  platform::temp_fail_nth_create(0);
  platform::temp_set_memory_bound(0);
  EXPECT_EQ(out.rc, -1);
  EXPECT_EQ(out.sqlstate, "S1000");
  EXPECT_EQ(runner.stmt()->results_file, nullptr);
  EXPECT_EQ(runner.stmt()->sort_file, nullptr);
  EXPECT_EQ(platform::temp_file_open_count(), before);
}

}  // namespace
// ORDER BY and DISTINCT give the same rows whether the statement's results
// stay in memory or spill at once (a bound of one byte): the spilled ORDER
// BY sorts its results and keys together and fetches them in order.
TEST(Execution, SortedAndDistinctRowsAreTheSameSpilled) {
  const char* const queries[] = {
      "SELECT name, id FROM fruit WHERE id > 0 ORDER BY name",
      "SELECT id, qty FROM fruit WHERE id > 0 ORDER BY qty DESC, id",
      "SELECT DISTINCT qty FROM fruit WHERE id > 0",
      "SELECT DISTINCT qty FROM fruit WHERE id > 0 ORDER BY qty",
  };
  for (const char* text : queries) {
    Runner runner("Run");
    Outcome in_memory = runner.run(text);
    ASSERT_EQ(in_memory.rc, 0) << text;
    ASSERT_FALSE(in_memory.rows.empty()) << text;
    platform::temp_set_memory_bound(1);
    Outcome spilled = runner.run(text);
    const bool spilt = runner.stmt()->results_file != nullptr && runner.stmt()->results_file->spilled();
    platform::temp_set_memory_bound(0);
    ASSERT_EQ(spilled.rc, 0) << text;
    EXPECT_TRUE(spilt) << text;
    EXPECT_EQ(joined(spilled.rows), joined(in_memory.rows)) << text;
    EXPECT_EQ(spilled.row_count, in_memory.row_count) << text;
  }
}

}  // namespace run_test
