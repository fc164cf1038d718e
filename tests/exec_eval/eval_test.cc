// WHERE clauses, parameters and set functions evaluated on the records of
// the fixture's form (see eval_fixture.h for the values).
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "eval_fixture.h"
#include "exec/aggregates.h"
#include "exec/convert_to_c.h"
#include "exec/evaluate_expression.h"
#include "exec/parameter_value.h"

namespace {

using eval_test::Evaluation;

// Runs prepared SELECT statements over the five records of the fixture's form and compares what
// the evaluator yields with tables of expected text. Each test prepares a statement, which also
// opens its form, makes a record current and then evaluates the WHERE clause, an expression or the
// set functions on it. The statement handle carries the state between these steps: the parameter
// bindings, the last error and the select list. Registering the environment here, before main
// runs, lets the database be built once ahead of the first test; GoogleTest owns the object and
// deletes it.
const auto* const kDatabase = ::testing::AddGlobalTestEnvironment(new eval_test::Database);

// ---- WHERE clauses without parameters ------------------------------------

struct WhereCase {
  const char* where;     // "" for none
  const char* selected;  // records selected
};

// Stable test names for the test runner: the clause, not the bytes.
void PrintTo(const WhereCase& c, std::ostream* os) { *os << '"' << c.where << '"'; }

// WithParamInterface does not itself derive from testing::Test, so it can be added to the fixture
// without a second Test base.
class Where : public Evaluation, public ::testing::WithParamInterface<WhereCase> {};

TEST_P(Where, SelectsTheRecords) {
  const WhereCase& c = GetParam();
  // An empty clause must drop the keyword too, or the statement would end in a bare WHERE and fail
  // to parse.
  std::string text = std::string("SELECT n FROM items") + (c.where[0] ? " WHERE " : "") + c.where;
  // selected() reads records through the open form, so the test has to stop here if preparing
  // failed.
  ASSERT_TRUE(prepare(text));
  EXPECT_EQ(selected(), c.selected) << text;
}

const WhereCase kWhereCases[] = {
    {"", "0 1 2 3 4"},
    // Literals against literals: numbers as numbers, texts as texts.
    {"1 = 1", "0 1 2 3 4"},
    {"2 < 1", ""},
    {"2 = 2.0", "0 1 2 3 4"},
    {"1.5 > 1", "0 1 2 3 4"},
    {"'abc' = 'abc'", "0 1 2 3 4"},
    {"'abc' < 'abd'", "0 1 2 3 4"},
    {"'abc' = 'ABC'", ""},
    {"'1' = 1", ""},
    {"1 = 1 AND n > 5", "0 3 4"},
    {"2 < 1 OR n = 3", "2"},
    // Comparisons of a column; a blank value is never selected, nor by NOT.
    {"n = 39", "0"},
    {"n <> 39", "2 3 4"},
    {"NOT n = 39", "2 3 4"},
    {"5 < n", "0 3 4"},
    {"n <= 6", "2 3"},
    // An integer field against a fractional value compares the numbers.
    {"n >= 39.5", "4"},
    {"n = 39.5", ""},
    {"n < 39.5", "0 2 3"},
    {"n > 38.9", "0 4"},
    {"n <> 39.5", "0 2 3 4"},
    // A text that is a number compares as that number, never cut to the
    // field's width or range.
    {"n = '39.5'", ""},
    {"n = '39'", "0"},
    {"n <> '99999'", "0 2 3 4"},
    {"n < ' 6.5 '", "2 3"},
    // Whole expressions, grouped to the left, * and / before + and -.
    {"n + 1 > 6", "0 3 4"},
    {"n * 2 - 1 = 11", "3"},
    {"n - 3 - 2 = 1", "3"},
    {"n + 2 * 3 = 9", "2"},
    {"n / 2 * 3 = 9", "3"},
    {"2 * (n + 1) = 14", "3"},
    {"12 = n * 2", "3"},
    {"m + n > 100", "0 4"},
    {"m - n = 0", "3"},
    // Arithmetic over NULL and division by zero are NULL.
    {"n / 0 = 0", ""},
    {"NOT n / 0 = 0", ""},
    {"NOT m + n > 100", "3"},
    // Two columns.
    {"n = m", "3"},
    {"n < m", "0 4"},
    {"NOT n < m", "3"},
    // Texts through the collating table (case does not matter), a text
    // longer than the field.
    {"t = 'apple'", "0"},
    {"t = 'Apple'", "0"},
    {"t < 'B'", "0 4"},
    {"t <> 'Apple'", "1 2 4"},
    {"t = 'Applesauce and more'", ""},
    {"t < 'Applesauce and more'", "0"},
    {"'Banana' = t", "1"},
    // Choices by name and by number; a choice 0 is NULL.
    {"ch = 'Red'", "0 4"},
    {"ch = 2", "1"},
    {"ch <> 'Red'", "1 3"},
    // Floats.
    {"f > 2", "2 3"},
    {"f = 2.25", "2"},
    {"f < 0", "4"},
    {"f * 2 = 4.5", "2"},
    // Dates.
    {"d = {d '2020-01-02'}", "0 4"},
    {"d < {d '2000-01-01'}", "2"},
    {"d >= {d '2000-02-29'}", "0 3 4"},
    // Dates beyond the field's hundred years (1931 to 2030) compare as the
    // dates they are, not as their two-digit years.
    {"d < {d '2050-01-01'}", "0 2 3 4"},
    {"d > {d '1900-01-01'}", "0 2 3 4"},
    {"d = {d '1920-01-02'}", ""},
    {"d <> {d '2120-01-02'}", "0 2 3 4"},
    {"d BETWEEN {d '1900-01-01'} AND {d '2100-01-01'}", "0 2 3 4"},
    {"d < '2050-01-01'", "0 2 3 4"},
    {"d > {ts '1920-01-02 00:00:00'}", "0 2 3 4"},
    // NULL tests.
    {"n IS NULL", "1"},
    {"n IS NOT NULL", "0 2 3 4"},
    {"t IS NULL", "3"},
    {"ch IS NULL", "2"},
    {"d IS NULL", "1"},
    {"NOT n IS NULL", "0 2 3 4"},
    // BETWEEN.
    {"n BETWEEN 3 AND 39", "0 2 3"},
    {"n NOT BETWEEN 3 AND 39", "4"},
    {"n BETWEEN 39 AND 3", ""},
    {"n NOT BETWEEN 39 AND 3", "0 2 3 4"},
    {"n BETWEEN 3.5 AND 39.5", "0 3"},
    {"m BETWEEN n AND 30000", "0 3 4"},
    {"t BETWEEN 'b' AND 'd'", "1 2"},
    // IN.
    {"n IN (3, 40)", "2 4"},
    {"n NOT IN (3, 40)", "0 3"},
    {"n IN (39.5, 6)", "3"},
    {"t IN ('apple', 'cherry')", "0 2"},
    {"t NOT IN ('apple', 'cherry')", "1 4"},
    // LIKE, ignoring case.
    {"t LIKE 'A%'", "0 4"},
    {"t LIKE '%an%'", "1"},
    {"t LIKE 'ch_rry'", "2"},
    {"t LIKE 'A_C'", ""},
    {"t LIKE 'A__C'", "4"},
    {"t LIKE '%_'", "0 1 2 4"},
    {"t LIKE '%'", "0 1 2 4"},
    {"t NOT LIKE 'a%'", "1 2"},
    {"t LIKE '%e%'", "0 2"},
    {"ch LIKE 'R%'", "0 4"},
    {"n LIKE '3%'", "0 2"},
    // AND, OR and NOT over unknown values.
    {"n = 39 OR t = 'Banana'", "0 1"},
    {"NOT n > 5 OR t = 'Banana'", "1 2"},
    {"NOT n > 5 AND t IS NOT NULL", "2"},
    {"NOT (n > 5 AND t = 'Apple')", "1 2 4"},
    {"NOT (n > 5 OR t = 'Banana')", "2"},
    {"n > 5 AND f > 2 OR ch = 'Green'", "1 3"},
    {"NOT (NOT n = 3)", "2"},
};

INSTANTIATE_TEST_SUITE_P(Clauses, Where, ::testing::ValuesIn(kWhereCases));

// ---- Parameters bound by hand --------------------------------------------

struct ParameterCase {
  const char* where;
  SQLSMALLINT c_type;
  std::vector<std::uint8_t> bytes;  // the application's buffer
  // Either a byte count or one of the ODBC markers for terminated, NULL or at-execution data. It
  // counts bytes even for wide text: 12 takes the six characters "cherry" out of "cherry pie".
  SQLLEN length;                    // *pcbValue
  // With 6, "Bananas" is cut to "Banana" whether it is terminated or given as 7 bytes long; 0 sets
  // no limit, so the whole text is compared and matches nothing.
  SQLLEN buffer_length;             // cbValueMax
  bool at_execution;                // the value is in the binding's own buffer
  const char* selected;             // or "error SQLSTATE"
};

// The terminator is kept as part of the buffer, since cases with SQL_NTS and no buffer length rely
// on it to find the end.
std::vector<std::uint8_t> text(const char* s) { return std::vector<std::uint8_t>(s, s + std::strlen(s) + 1); }
// Widens ASCII to two-byte units, low byte first: "A%" becomes 41 00 25 00 00 00 in hexadecimal.
// Characters outside ASCII would need a real conversion.
std::vector<std::uint8_t> wide(const char* s) {
  std::vector<std::uint8_t> b;
  for (const char* p = s;; ++p) {
    b.push_back(static_cast<std::uint8_t>(*p));
    b.push_back(0);
    // Testing after both bytes are stored puts the two-byte terminator in the buffer as well.
    if (*p == '\0') break;
  }
  return b;
}
// Gives the value's bytes in the machine's own order, as an application's variable would hold
// them. T must be trivially copyable, and its size has to suit the C type of the case, which is
// why the integer cases name T explicitly.
template <typename T>
std::vector<std::uint8_t> bytes_of(T v) {
  std::vector<std::uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// Many cases share a clause such as n = ?, so the C type and length are printed to help tell them
// apart.
void PrintTo(const ParameterCase& c, std::ostream* os) {
  *os << '"' << c.where << "\" C type " << c.c_type << " length " << c.length;
}

class Parameters : public Evaluation, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(Parameters, SelectTheRecords) {
  const ParameterCase& c = GetParam();
  ASSERT_TRUE(prepare(std::string("SELECT n FROM items WHERE ") + c.where));
  std::vector<std::uint8_t> bytes = c.bytes;
  std::vector<char> own(bytes.begin(), bytes.end());
  own.push_back('\0');
  SQLLEN length = c.length;
  PARAM binding{};
  binding.ipar = 1;
  binding.fParamType = c.at_execution ? -2 : SQL_PARAM_INPUT;
  binding.fCType = c.c_type;
  binding.fSqlType = SQL_VARCHAR;
  binding.cbColDef = 20;
  binding.rgbValue = c.at_execution ? nullptr : bytes.data();
  binding.cbValueMax = c.buffer_length;
  binding.pcbValue = &length;
  binding.buffer = c.at_execution ? own.data() : nullptr;
  stmt_->params = &binding;
  // Read when the execution starts, as SQLExecute does.
  stmt_->error = ErrorSlot{};
  const std::string got =
      ODBC_SQL_capture_parameters(stmt_) < 0 ? std::string("error ") + stmt_->error.sqlstate : selected();
  EXPECT_EQ(got, c.selected) << c.where;
  stmt_->params = nullptr;
}

const ParameterCase kParameterCases[] = {
    {"n = ?", SQL_C_SLONG, bytes_of<std::int32_t>(39), 4, 0, false, "0"},
    {"n = ?", SQL_C_SHORT, bytes_of<std::int16_t>(6), 2, 0, false, "3"},
    {"n = ?", SQL_C_DOUBLE, bytes_of(39.5), 8, 0, false, ""},
    {"n < ?", SQL_C_DOUBLE, bytes_of(39.5), 8, 0, false, "0 2 3"},
    {"n = ?", SQL_C_SBIGINT, bytes_of<std::int64_t>(40), 8, 0, false, "4"},
    {"n = ?", SQL_C_UBIGINT, bytes_of<std::uint64_t>(3), 8, 0, false, "2"},
    {"n > ?", SQL_C_SBIGINT, bytes_of<std::int64_t>(5000000000), 8, 0, false, ""},
    {"n = ?", SQL_C_CHAR, text("39"), SQL_NTS, 0, false, "0"},
    // Text that is a number is that number, as a literal is.
    {"n = ?", SQL_C_CHAR, text("39.5"), SQL_NTS, 0, false, ""},
    {"n <> ?", SQL_C_CHAR, text("99999"), SQL_NTS, 0, false, "0 2 3 4"},
    {"n < ?", SQL_C_WCHAR, wide(" 6.5 "), SQL_NTS, 0, false, "2 3"},
    {"n BETWEEN ? AND 40", SQL_C_CHAR, text("3.5"), SQL_NTS, 0, false, "0 3 4"},
    {"n IN (?, 3)", SQL_C_CHAR, text("6.0"), SQL_NTS, 0, false, "2 3"},
    {"n = ?", SQL_C_CHAR, text("39x"), SQL_NTS, 0, false, "error 22005"},
    // A NULL parameter: nothing compares with it, not even a blank field.
    {"n = ?", SQL_C_SLONG, bytes_of<std::int32_t>(39), SQL_NULL_DATA, 0, false, ""},
    {"NOT n = ?", SQL_C_SLONG, bytes_of<std::int32_t>(39), SQL_NULL_DATA, 0, false, ""},
    {"n <> ?", SQL_C_SLONG, bytes_of<std::int32_t>(39), SQL_NULL_DATA, 0, false, ""},
    {"n IN (?, 6)", SQL_C_SLONG, bytes_of<std::int32_t>(0), SQL_NULL_DATA, 0, false, "3"},
    {"n NOT IN (?, 6)", SQL_C_SLONG, bytes_of<std::int32_t>(0), SQL_NULL_DATA, 0, false, ""},
    {"n BETWEEN ? AND 40", SQL_C_SLONG, bytes_of<std::int32_t>(0), SQL_NULL_DATA, 0, false, ""},
    {"n NOT BETWEEN ? AND 10", SQL_C_SLONG, bytes_of<std::int32_t>(0), SQL_NULL_DATA, 0, false, "0 4"},
    {"t LIKE ?", SQL_C_CHAR, text(""), SQL_NULL_DATA, 0, false, ""},
    {"t NOT LIKE ?", SQL_C_CHAR, text(""), SQL_NULL_DATA, 0, false, ""},
    {"n + ? > 10", SQL_C_SLONG, bytes_of<std::int32_t>(5), SQL_NULL_DATA, 0, false, ""},
    // Text: the given length, the terminator, the buffer length as limit.
    {"t = ?", SQL_C_CHAR, text("BananaXYZ"), 6, 0, false, "1"},
    {"t = ?", SQL_C_CHAR, text("Bananas"), SQL_NTS, 6, false, "1"},
    {"t = ?", SQL_C_CHAR, text("Bananas"), 7, 6, false, "1"},
    {"t = ?", SQL_C_CHAR, text("Bananas"), SQL_NTS, 0, false, ""},
    {"t = ?", SQL_C_WCHAR, wide("cherry"), SQL_NTS, 0, false, "2"},
    {"t = ?", SQL_C_WCHAR, wide("cherry pie"), 12, 0, false, "2"},
    {"t LIKE ?", SQL_C_CHAR, text("%an%"), SQL_NTS, 0, false, "1"},
    {"t LIKE ?", SQL_C_WCHAR, wide("A%"), SQL_NTS, 0, false, "0 4"},
    {"ch = ?", SQL_C_CHAR, text("Blue"), SQL_NTS, 0, false, "3"},
    // Data at execution: the binding's own buffer.
    {"t = ?", SQL_C_CHAR, text("Apple"), SQL_DATA_AT_EXEC, 0, true, "0"},
    {"n = ?", SQL_C_SLONG, bytes_of<std::int32_t>(40), SQL_LEN_DATA_AT_EXEC(4), 0, true, "4"},
    // Failures.
    {"d = ?", SQL_C_SLONG, bytes_of<std::int32_t>(1), 4, 0, false, "error 07006"},
    {"n = ?", 1234, bytes_of<std::int32_t>(1), 4, 0, false, "error 07006"},
    {"t = ?", SQL_C_CHAR, text("x"), -7, 0, false, "error S1090"},
};

INSTANTIATE_TEST_SUITE_P(Bound, Parameters, ::testing::ValuesIn(kParameterCases));

TEST_F(Evaluation, AParameterWithoutBindingIs07001) {
  ASSERT_TRUE(prepare("SELECT n FROM items WHERE n = ?"));
  // selected() clears the error before each record and returns at the first failure, so the error
  // of record 0 is still on the statement for the next check.
  EXPECT_EQ(selected(), "error 07001");
  EXPECT_EQ(stmt_->error.error_location, 33111u);
}

// The values are copied when the execution starts: what the application
// writes into its buffers afterwards, or a binding dropped, changes nothing.
TEST_F(Evaluation, ParameterValuesAreCopiedWhenTheExecutionStarts) {
  ASSERT_TRUE(prepare("SELECT n FROM items WHERE n = ? OR t = ?"));
  char bytes[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};  // no terminator
  SQLLEN length = SQL_NTS;
  std::int32_t number = 39;
  PARAM bindings[2]{};
  bindings[0].ipar = 1;
  bindings[0].fParamType = SQL_PARAM_INPUT;
  bindings[0].fCType = SQL_C_SLONG;
  bindings[0].fSqlType = SQL_INTEGER;
  bindings[0].rgbValue = &number;
  bindings[0].next = &bindings[1];
  bindings[1].ipar = 2;
  bindings[1].fParamType = SQL_PARAM_INPUT;
  bindings[1].fCType = SQL_C_DEFAULT;
  bindings[1].fSqlType = SQL_CHAR;
  bindings[1].rgbValue = bytes;
  bindings[1].cbValueMax = sizeof bytes;
  bindings[1].pcbValue = &length;
  stmt_->params = bindings;
  ASSERT_EQ(ODBC_SQL_capture_parameters(stmt_), 0);
  number = 3;
  bytes[0] = 'X';
  stmt_->params = nullptr;
  EXPECT_EQ(selected(), "0");
  Value v;
  ASSERT_EQ(ODBC_SQL_parameter_value(stmt_, "?002", v), 0);
  EXPECT_EQ(v.type, SQL_C_CHAR);
  EXPECT_NE(v.data, bytes);
  EXPECT_EQ(v.length, 8);  // never past cbValueMax
  EXPECT_EQ(std::string(static_cast<const char*>(v.data)), "abcdefgh");
  // A binding without a value is NULL.
  bindings[1].pcbValue = nullptr;
  bindings[1].rgbValue = nullptr;
  stmt_->params = bindings;
  ASSERT_EQ(ODBC_SQL_capture_parameters(stmt_), 0);
  stmt_->params = nullptr;
  ASSERT_EQ(ODBC_SQL_parameter_value(stmt_, "?002", v), 0);
  EXPECT_TRUE(v.is_null());
  ASSERT_EQ(ODBC_SQL_parameter_value(stmt_, "?001", v), 0);
  EXPECT_EQ(*static_cast<const std::int32_t*>(v.data), 3);
}

// ---- Expressions ---------------------------------------------------------

TEST_F(Evaluation, ArithmeticReadsEveryColumnOfTheCurrentRecord) {
  ASSERT_TRUE(prepare("SELECT m - n * 2 + 1, n / 0, m + n FROM items"));
  struct Row {
    int record;
    bool null;
    double value;
  };
  // Record 0 gives 30000 - 39 * 2 + 1 = 29923 and record 3 gives 6 - 6 * 2 + 1 = -5. In record 1 n
  // is blank, which makes the whole expression NULL although m is 20.
  for (Row r : {Row{0, false, 30000 - 78 + 1}, Row{3, false, 6 - 12 + 1}, Row{1, true, 0}}) {
    at(r.record);
    Value v;
    ASSERT_EQ(ODBC_SQL_evaluate_expression(stmt_, stmt_->select_list->expression, v), 0);
    ASSERT_EQ(v.is_null(), r.null) << r.record;
    // Checked before the NULL test on purpose: a NULL result of arithmetic still has the type
    // double.
    EXPECT_EQ(v.type, SQL_C_DOUBLE);
    if (!r.null) {
      double d;
      std::memcpy(&d, v.data, sizeof d);
      // Exact comparison is fine here, since whole numbers of this size have exact double values.
      EXPECT_EQ(d, r.value) << r.record;
    }
    // The second item divides by zero, so it is NULL on each of the three records, whether n is
    // blank or not.
    ASSERT_EQ(ODBC_SQL_evaluate_expression(stmt_, stmt_->select_list->next->expression, v), 0);
    EXPECT_TRUE(v.is_null());
  }
}

// ---- Set functions -------------------------------------------------------

struct AggregateCase {
  const char* where;
  const char* values;  // SUM(n), AVG(n), MIN(n), MAX(n), COUNT(n), COUNT(*), SUM(m), MIN(t), MAX(t)
};

void PrintTo(const AggregateCase& c, std::ostream* os) { *os << '"' << c.where << '"'; }

// Turns results of different types into one text form, so that a whole row of set functions can be
// compared as a single string.
class Aggregates : public Evaluation, public ::testing::WithParamInterface<AggregateCase> {
 protected:
  // A set function's value as text: NULL, a number, or the field's text.
  std::string shown(EXPR* e) {
    Value v;
    if (ODBC_SQL_set_function_value(stmt_, e, v) < 0) return std::string("error ") + stmt_->error.sqlstate;
    if (v.is_null()) return "NULL";
    // A value that carries its column is in the field's stored form, so it goes through the same
    // conversion as fetched data instead of being read by its C type.
    if (v.column != nullptr) {
      char out[64] = {};
      SQLLEN length = 0;
      // The offset records how far a piecewise read has come. It must be zero here to get the text
      // from its start, and it is cleared again afterwards so that the next conversion does not
      // continue from this one.
      stmt_->getdata_offset = 0;
      ODBC_SQL_convert_to_c(stmt_, const_cast<COL*>(v.column), SQL_C_CHAR, out, sizeof out, &length);
      stmt_->getdata_offset = 0;
      return out;
    }
    if (v.type == SQL_C_LONG) {
      std::int32_t n;
      std::memcpy(&n, v.data, sizeof n);
      return std::to_string(n);
    }
    EXPECT_EQ(v.type, SQL_C_DOUBLE);
    double d;
    std::memcpy(&d, v.data, sizeof d);
    char out[64];
    // %g drops trailing zeros, so 88.0 shows as 88 and 4.5 stays 4.5. It keeps six significant
    // digits, enough for 50026; a larger expected sum might be rounded or shown with an exponent.
    std::snprintf(out, sizeof out, "%g", d);
    return out;
  }
};

// Follows the order a scan needs: initialise every set function, accumulate the selected records,
// then read the results. The accumulators hang on the select list's expressions, so without a
// fresh start the second scan would add to the first, giving 176 instead of 88 for SUM(n).
TEST_P(Aggregates, SkipBlanks) {
  const AggregateCase& c = GetParam();
  std::string statement =
      std::string(
          "SELECT SUM(n), AVG(n), MIN(n), MAX(n), COUNT(n), COUNT(*), SUM(m), MIN(t), MAX(t) FROM items") +
      (c.where[0] ? " WHERE " : "") + c.where;
  ASSERT_TRUE(prepare(statement));
  // Twice: a second scan starts from the beginning again.
  for (int scan = 0; scan < 2; ++scan) {
    for (SELITEM* i = stmt_->select_list; i != nullptr; i = i->next)
      ASSERT_EQ(ODBC_SQL_aggregate_initialise(i->expression), 0);
    for (int r = 0; r < eval_test::kRecords; ++r) {
      // Both the WHERE clause and the accumulation read the current record, so it has to be set
      // before either.
      at(r);
      int rc = ODBC_SQL_evaluate_where(stmt_);
      ASSERT_GE(rc, 0);
      // False and unknown are both passed over; a negative result has already stopped the test.
      if (rc != 1) continue;
      for (SELITEM* i = stmt_->select_list; i != nullptr; i = i->next)
        ASSERT_EQ(ODBC_SQL_aggregate_accumulate(stmt_, i->expression), 0);
    }
    std::string values;
    for (SELITEM* i = stmt_->select_list; i != nullptr; i = i->next)
      values += (values.empty() ? "" : ", ") + shown(i->expression);
    EXPECT_EQ(values, c.values) << statement << " scan " << scan;
  }
}

// Without a clause, n gives 39 + 3 + 6 + 40 = 88 over four values, hence the average 22, while
// COUNT(*) counts all five records. When nothing is selected the counts are 0 and the other
// functions NULL. In the last row MAX(t) is A_%c, because the collating table puts it after Apple.
const AggregateCase kAggregateCases[] = {
    {"", "88, 22, 3, 40, 4, 5, 50026, Apple, cherry"},
    // 3, blank, 6: AVG over the two values.
    {"n < 39 OR n IS NULL", "9, 4.5, 3, 6, 2, 3, 26, Banana, cherry"},
    {"n IS NULL", "NULL, NULL, NULL, NULL, 0, 1, 20, Banana, Banana"},
    {"2 < 1", "NULL, NULL, NULL, NULL, 0, 0, NULL, NULL, NULL"},
    // Beyond a 16-bit field's range: the sum is a double.
    {"m > 10000", "79, 39.5, 39, 40, 2, 2, 50000, Apple, A_%c"},
};

INSTANTIATE_TEST_SUITE_P(Functions, Aggregates, ::testing::ValuesIn(kAggregateCases));

// The types are asked for after preparing only, before any record is read. SUM and AVG are double
// although n is a 2-byte integer, and COUNT is an integer, in line with the C types the evaluated
// values carry.
TEST_F(Evaluation, SetFunctionsAreDescribedAsTheirValues) {
  ASSERT_TRUE(prepare("SELECT SUM(n), AVG(n), COUNT(*) FROM items"));
  SQLSMALLINT type = 0;
  ASSERT_EQ(SQLDescribeCol(hstmt_, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_DOUBLE);
  ASSERT_EQ(SQLDescribeCol(hstmt_, 2, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_DOUBLE);
  ASSERT_EQ(SQLDescribeCol(hstmt_, 3, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_INTEGER);
}

}  // namespace
