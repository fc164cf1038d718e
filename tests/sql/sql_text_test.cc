// The statement tree printed back as SQL text: the trace-log form support
// staff read.
#include "sql/sql_text.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "platform/log.h"
#include "sql_fixture.h"
#include "util/temp_dir.h"

namespace {

using sql_test::SqlTest;

// Binds every COL of the WHERE tree and the lists to `table`, as name
// resolution will; the parser leaves them unresolved.
void bind_columns(COL* c, TABLE* table) {
  // The COL keeps a bare pointer to the FROM entry and owns nothing; a null column is skipped, so
  // callers need not test operands first.
  if (c != nullptr) c->table = table;
}
// Follows the chain through `right` in a loop and recurses for a parenthesis alone. In `a * (b +
// c)` the loop binds a, then the recursion binds b and c.
void bind_expression(EXPR* e, TABLE* table) {
  for (; e != nullptr; e = e->right) {
    // A set function such as AVG(a) keeps its argument in operand as a COL, just as a plain column
    // does. Literals and parameters fall through untouched.
    if (e->kind == kKindColumn || e->kind == kKindFunction)
      bind_columns(static_cast<COL*>(e->operand), table);
    if (e->kind == kKindParenthesis) bind_expression(static_cast<EXPR*>(e->operand), table);
  }
}
// `kind` says what `tree` points to: 'P' is a PRED, anything else is taken as a COND. A null tree
// ends the walk, which covers a statement without WHERE.
void bind_condition(char kind, void* tree, TABLE* table) {
  if (tree == nullptr) return;
  if (kind == 'P') {
    auto* p = static_cast<PRED*>(tree);
    // These two kinds hold the COL itself in operand2, not an EXPR around it, so they must return
    // before the casts below.
    if (p->kind == 'L' || p->kind == 'N') {
      bind_columns(static_cast<COL*>(p->operand2), table);
      return;
    }
    bind_expression(static_cast<EXPR*>(p->operand1), table);
    bind_expression(static_cast<EXPR*>(p->operand2), table);
    // operand3 of kind 'I' is not walked as an expression, so nothing under it receives a table
    // here.
    if (p->kind != 'I') bind_expression(static_cast<EXPR*>(p->operand3), table);
    return;
  }
  // Each side carries its own kind, so a COND can join a predicate with another COND, and the
  // recursion follows the nesting.
  auto* c = static_cast<COND*>(tree);
  bind_condition(c->left_kind, c->left, table);
  bind_condition(c->right_kind, c->right, table);
}
// Binds everything to the first FROM entry, so it suits single-table SELECTs. Call it after the
// parse and before formatting. SET items and INSERT columns are not visited.
void bind_all(STMT* stmt) {
  for (SELITEM* i = stmt->select_list; i != nullptr; i = i->next)
    bind_expression(i->expression, stmt->tables);
  for (ORDITEM* o = stmt->order_by; o != nullptr; o = o->next) bind_columns(o->column, stmt->tables);
  bind_condition(stmt->where_kind, stmt->where, stmt->tables);
}

class SqlTextTest : public SqlTest {
 protected:
  // Uses EXPECT because googletest's ASSERT macros cannot be used in a function that returns a
  // value. After a failed parse it therefore still goes on to format.
  std::string text_of(const std::string& sql, bool resolved) {
    EXPECT_EQ(parse(sql), 0) << sql << ": " << sqlstate() << " " << location();
    if (resolved) bind_all(stmt_.get());
    std::string out;
    EXPECT_TRUE(ODBC_SQL_format_statement(stmt_.get(), out));
    return out;
  }
};

TEST_F(SqlTextTest, SelectIsWrittenWithQualifiedQuotedNames) {
  // The parser builds the tree; the columns are bound to the FROM entry by
  // hand, standing in for name resolution.
  EXPECT_EQ(
      text_of("SELECT DISTINCT a FROM t WHERE b = 'x' ORDER BY a DESC", true),
      "SELECT DISTINCT \"t\".\"a\" FROM \"t\" \"t\" WHERE [ \"t\".\"b\" = 'x' ] ORDER BY \"t\".\"a\" DESC\n");
}

// A lone condition is formatted without a line end. The statement check reuses that text, so both
// entry points must agree on the condition.
TEST_F(SqlTextTest, ConditionsAreParenthesisedAndPredicatesBracketed) {
  ASSERT_EQ(parse("SELECT x FROM t WHERE x BETWEEN 1 AND 5 OR NOT y IS NULL"), 0);
  // Without this step the columns would be written without their "t" qualifier, as in kWritten.
  bind_all(stmt_.get());
  std::string where;
  ASSERT_TRUE(ODBC_SQL_format_condition(stmt_->where_kind, stmt_->where, where));
  EXPECT_EQ(where, "( [ \"t\".\"x\" BETWEEN 1 AND 5 ] OR ( NOT [ \"t\".\"y\" IS NULL ] ) )");
  std::string statement;
  ASSERT_TRUE(ODBC_SQL_format_statement(stmt_.get(), statement));
  EXPECT_EQ(statement, "SELECT \"t\".\"x\" FROM \"t\" \"t\" WHERE " + where + "\n");
}

struct Written {
  const char* sql;
  const char* text;
};

// Names the case in failure messages.
void PrintTo(const Written& c, std::ostream* os) { *os << c.sql; }

const Written kWritten[] = {
    // Unresolved columns carry no qualifier.
    {"SELECT a, t.b FROM t1 x, t2", "SELECT \"a\", \"b\" FROM \"t1\" \"x\" , \"t2\" \"t2\" \n"},
    {"SELECT COUNT(*), AVG(a), MAX(b), MIN(c), SUM(d), COUNT(e) FROM t",
     "SELECT COUNT(*), AVG (\"a\"), MAX (\"b\"), MIN (\"c\"), SUM (\"d\"), COUNT (\"e\") FROM \"t\" \"t\" "
     "\n"},
    {"SELECT 'x', ?, -5, 300, 70000, 1.5, {d '1996-06-01'}, {t '01:02:03'}, {ts '1996-06-01 01:02:03.25'} "
     "FROM t",
     "SELECT 'x', \"?001\", -5, 300, 70000, 1.500000, {d 1996-06-01}, {t 01:02:03}, "
     "{ts 1996-06-01 01:02:03.25} FROM \"t\" \"t\" \n"},
    {"SELECT a * b + c, a * (b + c) FROM t",
     "SELECT ( \"a\" * \"b\")  + \"c\", \"a\" * ( \"b\" + \"c\")  FROM \"t\" \"t\" \n"},
    {"SELECT * FROM t", "SELECT [*]: '\?\?\?\?' FROM \"t\" \"t\" \n"},
    {"SELECT a FROM t WHERE a IN (1, 'x', ?) AND b NOT IN (2) AND c LIKE 'a%' AND d NOT LIKE ? "
     "AND e IS NOT NULL AND f NOT BETWEEN 1 AND 2 AND g <> h",
     "SELECT \"a\" FROM \"t\" \"t\" WHERE ( [ \"a\" IN ( 1, 'x', \"?001\" )  ] AND ( [ \"b\" NOT IN ( 2 )  ] "
     "AND "
     "( [ \"c\" LIKE 'a%' ] AND ( [ \"d\" NOT LIKE '?002' ] AND ( [ \"e\" IS NOT NULL ] AND "
     "( [ \"f\" NOT BETWEEN 1 AND 2 ] AND [ \"g\" <> \"h\" ] ) ) ) ) ) )\n"},
    {"SELECT a FROM t ORDER BY a ASC, b", "SELECT \"a\" FROM \"t\" \"t\"  ORDER BY \"a\" ASC, \"b\"\n"},
    {"INSERT INTO t (a, b) VALUES (1, NULL, 'x', ?)",
     "INSERT INTO \"t\" ( \"a\", \"b\" ) VALUES ( 1, NULL, 'x', \"?001\" ) \n"},
    {"INSERT INTO t VALUES (1)", "INSERT INTO \"t\" (  ) VALUES ( 1 ) \n"},
    {"UPDATE t SET a = NULL, b = b + 1 WHERE c = ?",
     "UPDATE \"t\" SET \"a\" = NULL, \"b\" = \"b\" + 1 WHERE [ \"c\" = \"?001\" ]\n"},
    {"UPDATE t SET a = 1", "UPDATE \"t\" SET \"a\" = 1 WHERE \n"},
    {"DELETE FROM t WHERE a = 1", "DELETE FROM 't'  WHERE [ \"a\" = 1 ]\n"},
    {"DELETE FROM t", "DELETE FROM 't'  WHERE \n"},
};

class WrittenStatement : public SqlTextTest, public ::testing::WithParamInterface<Written> {};

// Columns stay unresolved here. The list includes a two-table FROM and statements other than
// SELECT, which bind_all does not handle.
TEST_P(WrittenStatement, IsWrittenAsTheTraceShowsIt) {
  EXPECT_EQ(text_of(GetParam().sql, false), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Statements, WrittenStatement, ::testing::ValuesIn(kWritten));

TEST_F(SqlTextTest, ParametersAreWrittenByTheirType) {
  char name[] = "abcdef";
  // The same six characters give 'abc' with length 3 and 'abcdef' with SQL_NTS. SQL_NULL_DATA
  // gives NULL although a value is bound.
  SQLLEN three = 3, nts = SQL_NTS, null_data = SQL_NULL_DATA;
  std::int32_t number = -42;
  double real = 1e300;
  std::int16_t small = 7;
  DATE_STRUCT date{1996, 6, 1};
  TIMESTAMP_STRUCT stamp{1996, 6, 1, 13, 14, 15, 5};
  // Zero-filled, so the last entry's `next` is null and ends the list.
  PARAM params[8] = {};
  // Parameter numbers start at 1 while the array starts at 0. Each call links its entry to the one
  // before, so indexes 0 to 7 must all be bound for the list to be whole.
  auto bind = [&](int i, int c_type, int sql_type, void* value, SQLLEN* length) {
    params[i].ipar = static_cast<std::int16_t>(i + 1);
    params[i].fCType = static_cast<std::int16_t>(c_type);
    params[i].fSqlType = static_cast<std::int16_t>(sql_type);
    params[i].rgbValue = value;
    params[i].pcbValue = length;
    params[i].cbValueMax = 7;
    if (i > 0) params[i - 1].next = &params[i];
  };
  bind(0, SQL_C_CHAR, SQL_CHAR, name, &three);
  bind(1, SQL_C_CHAR, SQL_CHAR, name, &nts);
  bind(2, SQL_C_LONG, SQL_INTEGER, &number, nullptr);
  bind(3, SQL_C_DOUBLE, SQL_DOUBLE, &real, nullptr);
  // SQL_C_DEFAULT names no C type, so the SQL type decides how the value is read: a 16-bit
  // integer, written as 7.
  bind(4, SQL_C_DEFAULT, SQL_SMALLINT, &small, nullptr);
  bind(5, SQL_C_DATE, SQL_DATE, &date, nullptr);
  bind(6, SQL_C_TIMESTAMP, SQL_TIMESTAMP, &stamp, &null_data);
  // A type with no text form is reported by its number, -2, instead of a value.
  bind(7, SQL_C_BINARY, SQL_BINARY, name, nullptr);
  params[6].rgbValue = &stamp;
  stmt_->params = &params[0];
  std::string out;
  ASSERT_TRUE(ODBC_SQL_format_parameters(stmt_.get(), out));
  // The array lives on this test's stack while the statement belongs to the fixture, so the
  // pointer must not outlast the test.
  stmt_->params = nullptr;
  // A double far from 1 prints its 301 integer digits whole.
  char digits[400];
  std::snprintf(digits, sizeof digits, "%lf", real);
  std::string huge = digits;
  // 301 integer digits, the point and 6 decimals make 308.
  ASSERT_EQ(huge.size(), 308u);
  EXPECT_EQ(out,
            "Parameter [1]: [1] [1] 'abc'\n"
            "Parameter [2]: [1] [1] 'abcdef'\n"
            "Parameter [3]: [4] [4] -42\n"
            "Parameter [4]: [8] [8] " +
                huge +
                "\n"
                "Parameter [5]: [99] [5] 7\n"
                "Parameter [6]: [9] [9] 1996/06/01\n"
                "Parameter [7]: [11] [11] NULL\n"
                "Parameter [8]: [-2] [-2] Unknown Type: -2\n");
}

// A data-at-execution parameter's rgbValue is the application's token for
// SQLParamData, not its value: what SQLPutData gave is written, and before
// that the value is NULL.
TEST_F(SqlTextTest, DataAtExecutionParametersAreWrittenFromWhatWasPut) {
  // The macro encodes a length of 10 as -110, while the plain form is -2. Neither is a byte count,
  // and both must be recognised.
  SQLLEN at_exec = SQL_LEN_DATA_AT_EXEC(10), plain_at_exec = SQL_DATA_AT_EXEC;
  char given[8] = "xyz";  // SQLPutData's block: buffer_size + 2 bytes
  std::int32_t number = 12;
  char number_block[8] = {};
  std::memcpy(number_block, &number, sizeof number);
  PARAM params[4] = {};
  // Reading through this pointer would fault on ordinary platforms, so code that took rgbValue for
  // the value would not go unnoticed.
  auto* token = reinterpret_cast<void*>(std::uintptr_t{0x18});  // an offset, not an address
  // Text and integer, each with and without data put. A null buffer stands for a parameter that
  // has received nothing yet.
  const struct {
    int c_type;
    SQLLEN* length;
    char* buffer;
    SQLLEN buffer_length;
  } kBound[] = {{SQL_C_CHAR, &at_exec, nullptr, 0},
                {SQL_C_CHAR, &at_exec, given, 3},
                {SQL_C_LONG, &plain_at_exec, number_block, 4},
                {SQL_C_LONG, &plain_at_exec, nullptr, 0}};
  for (int i = 0; i < 4; ++i) {
    params[i].ipar = static_cast<std::int16_t>(i + 1);
    params[i].fParamType = SQL_PARAM_INPUT;
    params[i].fCType = static_cast<std::int16_t>(kBound[i].c_type);
    params[i].fSqlType = static_cast<std::int16_t>(kBound[i].c_type == SQL_C_CHAR ? SQL_CHAR : SQL_INTEGER);
    params[i].cbColDef = 5;
    params[i].rgbValue = token;
    params[i].pcbValue = kBound[i].length;
    params[i].buffer = kBound[i].buffer;
    // The room is 5 bytes but buffer_length says how many were put, so 3 gives 'xyz'.
    params[i].buffer_size = kBound[i].buffer != nullptr ? 5 : 0;
    params[i].buffer_length = kBound[i].buffer_length;
    if (i > 0) params[i - 1].next = &params[i];
  }
  stmt_->params = &params[0];
  std::string out;
  ASSERT_TRUE(ODBC_SQL_format_parameters(stmt_.get(), out));
  stmt_->params = nullptr;
  EXPECT_EQ(out,
            "Parameter [1]: [1] [1] NULL\n"
            "Parameter [2]: [1] [1] 'xyz'\n"
            "Parameter [3]: [4] [4] 12\n"
            "Parameter [4]: [4] [4] NULL\n");
}

TEST_F(SqlTextTest, PrintsOnlyWhileTheTraceLogIsOpen) {
  const test_util::TempDir temp("varnholt-sqltext");
  ASSERT_TRUE(temp.made());
  const std::filesystem::path& directory = temp.path();
  platform::log_set_directory(temp.string());
  ASSERT_EQ(parse("DELETE FROM t WHERE a = 1"), 0);

  ODBC_SQL_print_statement(stmt_.get());
  // Printing while the log is closed must not even create the file.
  EXPECT_FALSE(std::filesystem::exists(directory / platform::log_file_name(platform::LogId::Trace)));

  ASSERT_TRUE(platform::log_open(platform::LogId::Trace));
  ODBC_SQL_print_statement(stmt_.get());
  // The WHERE is one comparison, so the tree is itself a PRED and the cast holds. The next call
  // reaches the same predicate through its kind.
  ODBC_SQL_print_predicate(static_cast<const PRED*>(stmt_->where));
  ODBC_SQL_print_condition(stmt_->where_kind, stmt_->where);
  // Closed before the file is read, so that what was printed is on disk.
  platform::log_close(platform::LogId::Trace);
  // This print must leave no trace: the expected text holds the statement once.
  ODBC_SQL_print_statement(stmt_.get());

  std::ifstream in(directory / platform::log_file_name(platform::LogId::Trace), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the statement form ends its line; the predicate and the condition run together.
  EXPECT_EQ(written, "DELETE FROM 't'  WHERE [ \"a\" = 1 ]\n[ \"a\" = 1 ][ \"a\" = 1 ]");
  // The directory setting is process-wide and the temporary directory goes away with the test.
  platform::log_set_directory("");
}

TEST_F(SqlTextTest, SelectListAloneAfterExpansion) {
  ASSERT_EQ(parse("SELECT a, b + 1 FROM t"), 0);
  std::string out;
  ASSERT_TRUE(ODBC_SQL_format_select_list(stmt_.get(), out));
  EXPECT_EQ(out, "\"a\", \"b\" + 1\n");
}

}  // namespace
