// The SQL parser on statements given as data: each text with the tree it
// must build, or the SQLSTATE and error location it must fail with.
#include <ostream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/log.h"
#include "sql/condition.h"
#include "sql/expression.h"
#include "sql_fixture.h"
#include "util/temp_dir.h"

namespace {

using sql_test::SqlTest;

// One accepted statement. The tree is compared as printed text, so a change of grouping, literal
// type or marker number shows up as a plain string difference.
struct Parsed {
  const char* sql;
  const char* tree;
};

// Names the case in failure messages.
void PrintTo(const Parsed& c, std::ostream* os) { *os << c.sql; }

// In the printed trees <a + b> is an operation, (...) a parenthesized operand or a condition node,
// and [...] a predicate. Arithmetic groups to the left, so a - b - c gives <(<a - b>) - c>, while
// chains of AND or OR nest to the right. Integers take the width their size calls for: 99 is i8,
// 100 is i16, 10000 is i32, and 1000000000 is already a double. An owner prefix is read but does
// not appear in the tree.
const Parsed kParsed[] = {
    // Set quantifier, aliases, FROM entries.
    {"SELECT ALL a FROM t", "SELECT a FROM t"},
    {"SELECT a FROM t", "SELECT a FROM t"},
    {"SELECT DISTINCT a FROM t", "SELECT DISTINCT a FROM t"},
    {"SELECT a b FROM t", "SELECT a AS b FROM t"},
    {"SELECT a AS \"x y\" FROM t", "SELECT a AS x y FROM t"},
    {"SELECT a AS b, c FROM t", "SELECT a AS b, c FROM t"},
    {"SELECT * FROM t1 x, t2", "SELECT * FROM t1 x, t2"},
    {"SELECT a FROM owner.t u", "SELECT a FROM t u"},
    {"\n\tselect\ra\ffrom t ", "SELECT a FROM t"},
    // The ';' that clients put at the end of a statement.
    {"SELECT a FROM t;", "SELECT a FROM t"},
    {"SELECT a FROM t \n ; \n", "SELECT a FROM t"},
    {"SELECT a FROM t WHERE b = 'x;';", "SELECT a FROM t WHERE [b = 'x;']"},
    // Names: hyphens belong to names, qualifiers, quoted names.
    {"SELECT a-5 FROM t", "SELECT a-5 FROM t"},
    {"SELECT o.t.c, t . c, \"a b\", \"t\".\"c\" FROM t", "SELECT t.c, t.c, a b, t.c FROM t"},
    {"SELECT abcdefghijklmnopqrstu FROM abcdefghijklmnopqrstu",
     "SELECT abcdefghijklmnopqrstu FROM abcdefghijklmnopqrstu"},
    {"SELECT \"abcdefghijklmnopqrstu\" FROM t", "SELECT abcdefghijklmnopqrstu FROM t"},
    // Arithmetic: * and / before + and -, left to right.
    {"SELECT a - 5 FROM t", "SELECT <a - i8:5> FROM t"},
    {"SELECT a * b + c FROM t", "SELECT <(<a * b>) + c> FROM t"},
    {"SELECT a - b - c FROM t", "SELECT <(<a - b>) - c> FROM t"},
    {"SELECT a + b * c FROM t", "SELECT <a + <b * c>> FROM t"},
    {"SELECT a * (b + c) FROM t", "SELECT <a * (<b + c>)> FROM t"},
    {"SELECT a / b / c * d - e FROM t", "SELECT <(<(<(<a / b>) / c>) * d>) - e> FROM t"},
    {"SELECT a - -5 FROM t", "SELECT <a - i8:-5> FROM t"},
    // A sign before anything but a number: 0 - x in parentheses, or x.
    {"SELECT -a, - (a + 1), +a, -5, - 5, -.5 FROM t",
     "SELECT (<i8:0 - a>), (<i8:0 - (<a + i8:1>)>), a, i8:-5, (<i8:0 - i8:5>), f:-0.5 FROM t"},
    {"SELECT a * -b + c, - -a FROM t", "SELECT <(<a * (<i8:0 - b>)>) + c>, (<i8:0 - (<i8:0 - a>)>) FROM t"},
    {"SELECT \"-a\" FROM t", "SELECT -a FROM t"},
    // Literals.
    {"SELECT 'It''s', '', '''' FROM t", "SELECT 'It's', '', ''' FROM t"},
    {"SELECT 99, -99, 100, +9999, 10000, 999999999, 1000000000 FROM t",
     "SELECT i8:99, i8:-99, i16:100, i16:9999, i32:10000, i32:999999999, f:1000000000 FROM t"},
    {"SELECT 1.0, 2., .5, -0.25, 12345678901234 FROM t",
     "SELECT f:1, f:2, f:0.5, f:-0.25, f:12345678901234 FROM t"},
    {"SELECT {d '1996-13-45'}, { t '12:00:00' }, {ts '1996-06-01 12:00:00.5'}, {ts '1996-06-01 12:00:00'} "
     "FROM t",
     "SELECT d:1996-13-45, t:12:00:00, ts:1996-06-01 12:00:00.5, ts:1996-06-01 12:00:00.0 FROM t"},
    {"SELECT ?, ? FROM t WHERE a = ?", "SELECT ?001, ?002 FROM t WHERE [a = ?003]"},
    // Approximate literals are doubles; E alone, or first, is a name.
    {"SELECT 1.5E2, 1e-3, -2E+1, 5E0, .5e1 FROM t", "SELECT f:150, f:0.001, f:-20, f:5, f:5 FROM t"},
    {"SELECT E, e5, E1 FROM t", "SELECT E, e5, E1 FROM t"},
    // Set functions.
    {"SELECT COUNT(*), count (x), AVG(a), MAX(t.b), min( c ), Sum(d) FROM t",
     "SELECT COUNT(*), COUNT(x), AVG(a), MAX(t.b), MIN(c), SUM(d) FROM t"},
    // Search conditions.
    {"SELECT a FROM t WHERE a = 1 OR b = 2 AND c = 3",
     "SELECT a FROM t WHERE ([a = i8:1] OR ([b = i8:2] AND [c = i8:3]))"},
    {"SELECT a FROM t WHERE NOT a = 1 AND b = 2", "SELECT a FROM t WHERE ((NOT [a = i8:1]) AND [b = i8:2])"},
    {"SELECT a FROM t WHERE a = 1 OR b = 2 OR c = 3",
     "SELECT a FROM t WHERE ([a = i8:1] OR ([b = i8:2] OR [c = i8:3]))"},
    {"SELECT a FROM t WHERE (a = 1 OR b = 2) AND NOT (c <> 3)",
     "SELECT a FROM t WHERE (([a = i8:1] OR [b = i8:2]) AND (NOT [c <> i8:3]))"},
    {"SELECT a FROM t WHERE a<=1 AND b>=2 AND c<3 AND d>4 AND e=5",
     "SELECT a FROM t WHERE ([a <= i8:1] AND ([b >= i8:2] AND ([c < i8:3] AND ([d > i8:4] AND [e = "
     "i8:5]))))"},
    {"SELECT a FROM t WHERE 5 < x", "SELECT a FROM t WHERE [i8:5 < x]"},
    // '(' opens a group or the first operand of a predicate.
    {"SELECT a FROM t WHERE (a + b) > 1", "SELECT a FROM t WHERE [(<a + b>) > i8:1]"},
    {"SELECT a FROM t WHERE (a + 1) * 2 > 5 AND (b = 1 OR (c) = 2)",
     "SELECT a FROM t WHERE ([<(<a + i8:1>) * i8:2> > i8:5] AND ([b = i8:1] OR [(c) = i8:2]))"},
    {"SELECT a FROM t WHERE ((a + 1) > ?) AND b = ?",
     "SELECT a FROM t WHERE ([(<a + i8:1>) > ?001] AND [b = ?002])"},
    {"SELECT a FROM t WHERE (-a) > 1.5E2", "SELECT a FROM t WHERE [((<i8:0 - a>)) > f:150]"},
    {"SELECT a FROM t WHERE a + 1 > b * 2", "SELECT a FROM t WHERE [<a + i8:1> > <b * i8:2>]"},
    {"SELECT a FROM t WHERE x NOT LIKE 'a%' AND x IS NOT NULL AND x NOT IN (1, 2) AND x NOT BETWEEN 1 AND 2",
     "SELECT a FROM t WHERE ([x NOT LIKE 'a%'] AND ([x IS NOT NULL] AND ([x NOT IN (i8:1, i8:2)] AND "
     "[x NOT BETWEEN i8:1 AND i8:2])))"},
    {"SELECT a FROM t WHERE t.x LIKE ? AND y IS NULL AND z IN ('a', ?, {d '1996-06-01'}, -1.5)",
     "SELECT a FROM t WHERE ([t.x LIKE ?001] AND ([y IS NULL] AND [z IN ('a', ?002, d:1996-06-01, "
     "f:-1.5)]))"},
    {"SELECT a FROM t WHERE x BETWEEN a + 1 AND ?", "SELECT a FROM t WHERE [x BETWEEN <a + i8:1> AND ?001]"},
    {"SELECT a FROM t WHERE x BETWEEN 1 AND 5 AND y = 2 OR z = 3",
     "SELECT a FROM t WHERE (([x BETWEEN i8:1 AND i8:5] AND [y = i8:2]) OR [z = i8:3])"},
    // ORDER BY.
    {"SELECT a FROM t ORDER BY a, t.b ASC, c desc", "SELECT a FROM t ORDER BY a, t.b A, c D"},
    {"SELECT a FROM t WHERE a = 1 ORDER BY a DESC", "SELECT a FROM t WHERE [a = i8:1] ORDER BY a D"},
    {"SELECT a FROM t ORDER BY", "SELECT a FROM t"},
    // INSERT, UPDATE, DELETE.
    {"INSERT INTO t VALUES (1, 'a'", "INSERT t VALUES (i8:1, 'a')"},
    {"INSERT INTO t (a, b) VALUES (1)", "INSERT t (a, b) VALUES (i8:1)"},
    {"insert into o.t (\"a b\") values (NULL, ?, {t '01:02:03'}, -1.5, '')",
     "INSERT t (a b) VALUES (NULL, ?001, t:01:02:03, f:-1.5, '')"},
    {"UPDATE t SET a = NULL, b = b + 1 WHERE c = ?",
     "UPDATE t SET a = NULL, b = <b + i8:1> WHERE [c = ?001]"},
    {"UPDATE t SET a = 'x'", "UPDATE t SET a = 'x'"},
    {"UPDATE t SET q = -q", "UPDATE t SET q = (<i8:0 - q>)"},
    {"INSERT INTO t (a, b) VALUES (1.5E2, -1e1)", "INSERT t (a, b) VALUES (f:150, f:-10)"},
    {"DELETE FROM t", "DELETE t"},
    {"DELETE FROM t WHERE a = 1 AND b IS NULL ", "DELETE t WHERE ([a = i8:1] AND [b IS NULL])"},
};

// GetParam() comes from WithParamInterface, and the SqlTest base gives every row a statement of
// its own, so no row depends on the one before it.
class ParsedStatement : public SqlTest, public ::testing::WithParamInterface<Parsed> {};

TEST_P(ParsedStatement, BuildsItsTree) {
  // ASSERT stops here on failure, because a refused statement has no tree to print. The message
  // shows where the parser gave up.
  ASSERT_EQ(parse(GetParam().sql), 0) << sqlstate() << " " << location();
  EXPECT_EQ(sql_test::statement(stmt_.get()), GetParam().tree);
}

// TEST_P only defines the pattern; this line turns each row of kParsed into a test. New rows need
// no other change.
INSTANTIATE_TEST_SUITE_P(Statements, ParsedStatement, ::testing::ValuesIn(kParsed));

// One refused statement. Many refusals share SQLSTATE 37000, so the location is what proves that
// the intended check fired.
struct Refused {
  const char* sql;
  const char* sqlstate;
  // A number for the place in the parser that refused, not an offset into the text: "SELECT a t"
  // and "SELECT *, a FROM t" both give 30241.
  std::uint32_t location;
};

// Names the case in failure messages.
void PrintTo(const Refused& c, std::ostream* os) { *os << c.sql; }

// Several rows sit just past a limit that kParsed meets. Names of 21 characters pass and those of
// 22 fail, at 32131 for a column and 32111 for a table, qualifier or correlation name. A number of
// 14 digits passes and one of 15 is 22003. 1E400 is well formed but too large for a double, hence
// 22003, whereas 1E1000 is refused as syntax with 37000. Date literals are judged by their form,
// so '1996-6-1' fails with 22008.
const Refused kRefused[] = {
    // Verbs.
    {"", "S1009", 30271},
    {"   ", "IM001", 30272},
    {";", "S1009", 30271},
    {" ; ", "S1009", 30271},
    {"SELECT a FROM t;;", "37000", 30242},
    {"SELECT a FROM t; SELECT b FROM t", "37000", 30242},
    {"SELECT a FROM t;x", "37000", 30242},
    {"SELECT a; FROM t", "37000", 30241},
    {"GRANT SELECT ON t TO u", "IM001", 30272},
    {"SELECTX a FROM t", "IM001", 30272},
    {"CREATE TABLE x (a INT)", "IM001", 30141},
    {"DROP TABLE x", "IM001", 30161},
    // SELECT.
    {"SELECT a t", "37000", 30241},
    {"SELECT *, a FROM t", "37000", 30241},
    {"SELECT a FROM t GROUP BY a", "37000", 30242},
    {"SELECT a FROM t ORDER BY a DESC xyz", "37000", 30242},
    {"SELECT a FROM t ORDER BY a LIMIT 10", "37000", 30242},
    {"SELECT a FROM t )", "37000", 30242},
    {"SELECT a FROM t WHERE a = 1 b = 2", "37000", 30242},
    {"SELECT a FROM t ORDER a", "37000", 30211},
    {"SELECT a AS \"x FROM t", "37000", 30223},
    // INSERT, UPDATE, DELETE.
    {"INSERT t VALUES (1)", "37000", 30192},
    {"INSERT INTO t (a) (1)", "37000", 30193},
    {"INSERT INTO t VALUES 1", "37000", 30194},
    {"INSERT INTO t VALUES (USER)", "IM001", 30182},
    {"INSERT INTO t VALUES (a)", "37000", 30183},
    {"INSERT INTO t VALUES ()", "37000", 30183},
    {"INSERT INTO t VALUES (1) x", "37000", 30198},
    {"INSERT INTO t VALUES (1 2)", "37000", 30198},
    {"INSERT INTO t (a b) VALUES (1)", "37000", 30173},
    {"INSERT INTO t (a", "37000", 30173},
    {"UPDATE t a = 1", "37000", 30262},
    {"UPDATE t SET a 1", "37000", 30251},
    {"UPDATE t SET a = 1 garbage", "37000", 30266},
    {"UPDATE t SET a = 1 WHERE a = 2 ORDER BY a", "37000", 30266},
    {"DELETE t", "37000", 30152},
    {"DELETE FROM t WERE a = 1", "37000", 30156},
    {"DELETE FROM t WHERE a = 1 junk", "37000", 30156},
    // Names.
    {"SELECT abcdefghijklmnopqrstuv FROM t", "37000", 32131},
    {"SELECT \"abcdefghijklmnopqrstuv\" FROM t", "37000", 32131},
    {"SELECT abcdefghijklmnopqrstuv.a FROM t", "37000", 32111},
    {"SELECT a FROM abcdefghijklmnopqrstuv", "37000", 32111},
    {"SELECT a FROM t abcdefghijklmnopqrstuv", "37000", 32111},
    {"SELECT \"abc FROM t", "37000", 32131},
    {"SELECT a FROM \"t", "37000", 32111},
    // Literals.
    {"SELECT a FROM t WHERE a = '", "37000", 32162},
    {"SELECT 'abc FROM t", "37000", 32162},
    {"SELECT 'abc'' FROM t", "37000", 32162},
    {"SELECT {", "37000", 32202},
    {"SELECT { FROM t", "37000", 32202},
    {"SELECT {D '1996-06-01'} FROM t", "37000", 32202},
    {"SELECT {d '1996-6-1'} FROM t", "22008", 32171},
    {"SELECT {d '1996-06-01 FROM t", "22008", 32171},
    {"SELECT {d '1996-06-01' FROM t", "37000", 32203},
    {"SELECT {d '1996-06-01'", "37000", 32203},
    {"SELECT {t '1:00:00'} FROM t", "22008", 32181},
    {"SELECT {ts '1996-06-01 12:00:00.12345'} FROM t", "22008", 32191},
    {"SELECT {ts '1996-06-01'} FROM t", "22008", 32191},
    {"SELECT 1E400 FROM t", "22003", 32221},
    {"SELECT 1E FROM t", "37000", 32222},
    {"SELECT 1E5.5 FROM t", "37000", 32222},
    {"SELECT 1E1000 FROM t", "37000", 32222},
    {"SELECT 1E2E3 FROM t", "37000", 32222},
    {"SELECT 123456789012345 FROM t", "22003", 32221},
    {"SELECT 1.123456789012345 FROM t", "22003", 32221},
    {"SELECT 1-2 FROM t", "37000", 32222},
    {"SELECT 1.2.3 FROM t", "37000", 32222},
    {"SELECT - FROM t", "37000", 30241},
    {"SELECT . FROM t", "37000", 32222},
    {"SELECT , a FROM t", "37000", 32222},
    {"SELECT a FROM t WHERE a = )", "37000", 32222},
    {"SELECT a FROM t WHERE a =", "37000", 32222},
    {"SELECT a FROM t WHERE a = 1 AND", "37000", 32222},
    {"SELECT a +", "37000", 32222},
    // Expressions and set functions.
    {"SELECT (a FROM t", "37000", 32271},
    {"SELECT COUNT(DISTINCT x) FROM t", "37000", 32262},
    {"SELECT COUNT x FROM t", "37000", 32261},
    {"SELECT COUNT(x FROM t", "37000", 32242},
    {"SELECT COUNT(* FROM t", "37000", 32242},
    {"SELECT SUM(x FROM t", "37000", 32251},
    // Predicates.
    {"SELECT a FROM t WHERE a != 1", "37000", 34122},
    {"SELECT a FROM t WHERE a", "37000", 34122},
    {"SELECT a FROM t WHERE x IN (SELECT b FROM u)", "IM001", 34132},
    {"SELECT a FROM t WHERE EXISTS (SELECT b FROM u)", "37000", 34122},
    {"SELECT a FROM t WHERE x EXISTS (SELECT b FROM u)", "37000", 34141},
    {"SELECT a FROM t WHERE x IN (USER)", "IM001", 34151},
    {"SELECT a FROM t WHERE x IN (a)", "37000", 34152},
    {"SELECT a FROM t WHERE x IN (1, 2", "37000", 34164},
    {"SELECT a FROM t WHERE x IN 1", "37000", 34163},
    {"SELECT a FROM t WHERE 1 IN (1)", "37000", 34161},
    {"SELECT a FROM t WHERE x LIKE y", "S1001", 34171},
    {"SELECT a FROM t WHERE x IS 1", "37000", 34192},
    {"SELECT a FROM t WHERE x NOT y", "37000", 34211},
    {"SELECT a FROM t WHERE x BETWEEN 1 5", "37024", 34113},
    {"SELECT a FROM t WHERE 1 BETWEEN 1 AND 5", "37000", 34111},
    {"SELECT a FROM t WHERE (a = 1", "37000", 30101},
    {"SELECT a FROM t WHERE (a + b) AND c = 1", "37000", 34122},
    {"SELECT a FROM t WHERE (a + ?) AND c = ?", "37000", 34122},
    {"SELECT a FROM t WHERE (a + b) > ", "37000", 34122},
};

// A separate fixture type is needed because a parameterized suite has a single parameter type,
// here Refused instead of Parsed.
class RefusedStatement : public SqlTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedStatement, PostsItsErrorAndKeepsNothing) {
  EXPECT_EQ(parse(GetParam().sql), -1);
  EXPECT_EQ(sqlstate(), GetParam().sqlstate);
  EXPECT_EQ(location(), GetParam().location);
  // Many rows fail late, after part of the tree exists: "a = 1 AND" has already built its first
  // predicate. Those pieces must be given back before the parser returns.
  EXPECT_EQ(tree_blocks(), 0u);
  // The block count alone would miss a pointer left to freed memory, which a later free of the
  // statement would follow. The list heads must be null as well.
  EXPECT_EQ(stmt_->select_list, nullptr);
  EXPECT_EQ(stmt_->tables, nullptr);
  EXPECT_EQ(stmt_->where, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Statements, RefusedStatement, ::testing::ValuesIn(kRefused));

// A syntax error names the token where the parse stopped (the error slot's
// object), for the words of its message; none at the end of the text.
TEST_F(SqlTest, SyntaxErrorsNameWhereTheParseStopped) {
  // The object is the next unread token, not the start of the faulty clause. In "SELECT a b c FROM
  // t" b is taken as the alias of a, so c is named. In "a == 1" the first '=' is the operator and
  // the second stands where an operand should be.
  struct Case {
    const char* sql;
    const char* sqlstate;
    std::uint32_t location;
    const char* object;
  } cases[] = {
      {"SELEC Name FROM Customers", "IM001", 30272, "SELEC"},
      {"(SELECT a FROM t)", "IM001", 30272, "("},
      {"SELECT a b c FROM t", "37000", 30241, "c"},
      {"SELECT a", "37000", 30241, ""},
      // GROUP is read as the correlation name of t.
      {"SELECT a FROM t GROUP BY a", "37000", 30242, "BY"},
      {"SELECT a FROM t; DELETE FROM t", "37000", 30242, ";"},
      {"SELECT a FROM t WHERE a == 1", "37000", 32222, "="},
      // The error of the reading as a condition group stands.
      {"SELECT a FROM t WHERE (a + b) AND c = 1", "37000", 34122, ")"},
      {"UPDATE t SET a 1", "37000", 30251, "1"},
      {"DELETE t", "37000", 30152, "t"},
      {"SELECT a FROM t WHERE x NOT y", "37000", 34211, "y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.sql), -1) << c.sql;
    EXPECT_EQ(sqlstate(), c.sqlstate) << c.sql;
    EXPECT_EQ(location(), c.location) << c.sql;
    EXPECT_STREQ(stmt_->error.object, c.object) << c.sql;
  }
  // A post without an object leaves none of the one before.
  ASSERT_EQ(parse("SELEC a FROM t"), -1);
  EXPECT_EQ(parse(""), -1);
  EXPECT_STREQ(stmt_->error.object, "");
}

// One statement that touches most counters, so that a field filled by the wrong clause shows up.
TEST_F(SqlTest, StatementFieldsFollowTheText) {
  ASSERT_EQ(parse("SELECT DISTINCT a, b + 1 c FROM t1 x, t2 WHERE a = ? OR b = 2 AND c = ? ORDER BY a"), 0);
  EXPECT_STREQ(stmt_->verb, "SELECT");
  // This select list has no set function and gives 11; the list with COUNT and SUM in
  // ResultDescriptorsByFunction gives 19.
  EXPECT_EQ(stmt_->result_kind, 11);
  EXPECT_EQ(stmt_->column_count, 2);
  EXPECT_EQ(stmt_->distinct, 1);
  EXPECT_EQ(stmt_->table_count, 2);
  EXPECT_EQ(stmt_->parameter_count, 2);
  // The connectives are counted over the whole condition, wherever they stand in the tree.
  EXPECT_EQ(stmt_->and_count, 1);
  EXPECT_EQ(stmt_->or_count, 1);
  // The kind describes the root of the condition. AND binds tighter than OR, so a = ? OR (b = 2
  // AND c = ?) has the OR on top. An AND root is '&', as OperationsReportWhatTheyConsumed shows.
  EXPECT_EQ(stmt_->where_kind, '|');
  // A table without an alias gets its own name as correlation name, so code that looks up
  // qualifiers can compare one field.
  EXPECT_EQ(stmt_->tables->next->correlation_name, std::string("t2"));
  // Every node as the parser leaves it: names only, nothing resolved.
  COL* a = static_cast<COL*>(stmt_->select_list->expression->operand);
  // The column points back to its statement, so it must not be used after the statement is gone.
  EXPECT_EQ(a->lpstmt, stmt_.get());
  EXPECT_EQ(a->table, nullptr);
  EXPECT_EQ(a->value, nullptr);
  EXPECT_EQ(a->sql_type, 0);
}

TEST_F(SqlTest, ABarePredicateIsKindP) {
  ASSERT_EQ(parse("DELETE FROM t WHERE a = 1"), 0);
  EXPECT_EQ(stmt_->where_kind, 'P');
  // The verb field holds both words for DELETE, so code that compares it with "DELETE" alone would
  // not match.
  EXPECT_STREQ(stmt_->verb, "DELETE FROM");
  EXPECT_STREQ(stmt_->table_name, "t");
  // The table is recorded twice, by name in the statement and as an entry in the table list, as a
  // FROM clause would make it.
  ASSERT_NE(stmt_->tables, nullptr);
  EXPECT_STREQ(stmt_->tables->correlation_name, "t");
  EXPECT_EQ(stmt_->table_count, 1);
}

TEST_F(SqlTest, WithoutWhereTheKindIsCleared) {
  ASSERT_EQ(parse("SELECT a FROM t"), 0);
  // The absence of a condition is marked by a blank, not by a NUL. Code that tests the kind for
  // zero would take this for a condition.
  EXPECT_EQ(stmt_->where_kind, ' ');
  EXPECT_EQ(stmt_->where, nullptr);
}

TEST_F(SqlTest, ResultDescriptorsByFunction) {
  ASSERT_EQ(parse("SELECT COUNT(*), SUM(x), x FROM t"), 0);
  // A set function anywhere in the list is enough for this kind: the third item here is a plain
  // column.
  EXPECT_EQ(stmt_->result_kind, 19);
  EXPR* count = stmt_->select_list->expression;
  EXPR* sum = stmt_->select_list->next->expression;
  EXPR* plain = stmt_->select_list->next->next->expression;
  // Only the fields in which COUNT differs from the other two items are listed; the values common
  // to all three are checked directly in the loop.
  struct Expected {
    EXPR* e;
    char data_type;
    int sql_type, precision, scale, significant_digits;
  };
  // SUM(x) and plain x expect the same descriptor, because the parser has not yet looked up the
  // real type of x.
  for (const Expected& x : {Expected{count, 'L', 4, 10, 0, 0}, Expected{sum, 'D', 8, 15, 2, 6},
                            Expected{plain, 'D', 8, 15, 2, 6}}) {
    ASSERT_NE(x.e->result, nullptr);
    EXPECT_EQ(x.e->result->data_type, x.data_type);
    EXPECT_EQ(x.e->result->sql_type, x.sql_type);
    EXPECT_EQ(x.e->result->precision, x.precision);
    EXPECT_EQ(x.e->result->scale, x.scale);
    EXPECT_EQ(x.e->result->significant_digits, x.significant_digits);
    EXPECT_EQ(x.e->result->nullable, 1);
    EXPECT_EQ(x.e->result->field_type, 3);
    EXPECT_EQ(x.e->result->number_type, 2);
    EXPECT_EQ(x.e->result->field_size, 8);
    EXPECT_EQ(x.e->result->display_size, 9);
    ASSERT_NE(x.e->result->value, nullptr);
    // The value buffer follows the result's field_size of 8, even for COUNT with its different
    // data type. Code that writes a result relies on that room.
    EXPECT_EQ(platform::heap_block_size(x.e->result->value), 8u);
  }
  // COUNT(*) has no column to refer to, so its operand is a COL named "*". Its own field_size is
  // 4, although the result above it has 8.
  COL* star = static_cast<COL*>(count->operand);
  EXPECT_STREQ(star->column_name, "*");
  EXPECT_EQ(star->data_type, 'L');
  EXPECT_EQ(star->field_size, 4);
  EXPECT_EQ(star->display_size, 9);
  // The function code separates COUNT(*) from the other set functions; SUM is 'U'.
  EXPECT_EQ(count->function, '*');
  COL* x = static_cast<COL*>(sum->operand);
  // The argument of SUM already carries a type, unlike the plain column in
  // StatementFieldsFollowTheText, whose sql_type stays 0.
  EXPECT_EQ(x->sql_type, 4);
  EXPECT_EQ(x->precision, 10);
  EXPECT_EQ(x->nullable, 1);
  EXPECT_EQ(sum->function, 'U');
}

TEST_F(SqlTest, NumbersStoreTheirWidth) {
  // One literal for each storage width. The operand's heap block is exactly as large as the
  // number: one byte for -5, two for 100, four for 999999999, and eight for 1.5 as a double.
  ASSERT_EQ(parse("SELECT -5, 100, 999999999, 1.5 FROM t"), 0);
  std::vector<std::size_t> sizes;
  for (SELITEM* i = stmt_->select_list; i != nullptr; i = i->next)
    sizes.push_back(platform::heap_block_size(i->expression->operand));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2, 4, 8}));
}

TEST_F(SqlTest, ReadOnlyRefusesChangesBeforeReadingThem) {
  dbc_->read_only = 1;
  // None of these texts could parse anyway. With changes allowed, "DELETE t" fails at 30152 for
  // the missing FROM; 42000 at 30151 shows that the read-only check comes first.
  const Refused cases[] = {{"INSERT garbage", "42000", 30191},
                           {"UPDATE garbage", "42000", 30261},
                           {"DELETE garbage", "42000", 30151}};
  for (const Refused& c : cases) {
    EXPECT_EQ(parse(c.sql), -1) << c.sql;
    EXPECT_EQ(sqlstate(), c.sqlstate);
    EXPECT_EQ(location(), c.location);
  }
  // The same flag must leave queries alone.
  EXPECT_EQ(parse("SELECT a FROM t"), 0);
}

TEST_F(SqlTest, ParameterMarkersAreNumberedAcrossTheStatement) {
  std::string sql = "INSERT INTO t VALUES (";
  // Builds "?, ?, ..., ?" with 1000 markers, one more than three digits can number.
  for (int i = 0; i < 1000; ++i) sql += i == 0 ? "?" : ", ?";
  sql += ")";
  ASSERT_EQ(parse(sql), 0);
  EXPECT_EQ(stmt_->parameter_count, 1000);
  // The values are linked in text order, so the head holds the first marker and the walk below
  // ends at the last.
  VALUE* v = stmt_->insert_values;
  EXPECT_STREQ(static_cast<char*>(v->value), "?001");
  while (v->next != nullptr) v = v->next;
  // Numbers are padded to three digits but not cut to them. The stored text grows by a character
  // here, and its block must have room for that.
  EXPECT_STREQ(static_cast<char*>(v->value), "?1000");
}

TEST_F(SqlTest, NestingIsBoundedNotOverflowed) {
  // Far deeper than the parser admits. Without a limit, input like this could exhaust the stack of
  // a recursive parser.
  const std::string deep(10000, '(');
  struct Case {
    std::string sql;
    std::uint32_t location;
  };
  std::string chain = "SELECT a FROM t WHERE a = 1";
  // A chain without parentheses also counts as nesting, because a AND b AND c is stored as a AND
  // (b AND c) and gains a level with each connective.
  for (int i = 0; i < 1500; ++i) chain += " AND a = 1";
  std::string sum = "SELECT a";
  for (int i = 0; i < 1500; ++i) sum += " + a";
  // Conditions report 30102 and expressions 32275. After WHERE, a '(' is first tried as a
  // condition group, so the second row ends at the condition's limit, while the same parentheses
  // after '=' end at the expression's.
  const Case cases[] = {
      {"SELECT " + deep + "a FROM t", 32275},
      {"SELECT a FROM t WHERE " + deep + "a = 1", 30102},
      {"SELECT a FROM t WHERE a = " + deep, 32275},
      {chain, 30102},
      {sum + " FROM t", 32275},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.sql), -1);
    EXPECT_EQ(sqlstate(), "37000");
    EXPECT_EQ(location(), c.location);
    // The refusal comes with many levels open, and each of them has to release what it had built.
    EXPECT_EQ(tree_blocks(), 0u);
  }
  // Well inside the bounds, the same shapes parse.
  std::string nested = "SELECT " + std::string(60, '(') + "a" + std::string(60, ')') + " FROM t WHERE " +
                       std::string(60, '(') + "a = 1" + std::string(60, ')');
  EXPECT_EQ(parse(nested), 0) << sqlstate() << " " << location();
  std::string long_chain = "SELECT a FROM t WHERE a = 1";
  // 900 connectives pass and 1500 are refused, so the limit for chains lies between the two.
  for (int i = 0; i < 900; ++i) long_chain += " OR a = 1";
  EXPECT_EQ(parse(long_chain), 0);
  EXPECT_EQ(stmt_->or_count, 900);
}

TEST_F(SqlTest, TextBeyondAnEmbeddedNulIsUnusedText) {
  const char text[] = "SELECT a FROM t\0 junk";
  // The explicit length is 21: 15 characters of statement, the NUL and " junk". The NUL does not
  // end the text here, so the rest is refused as text after the statement.
  EXPECT_EQ(ODBC_SQL_parse_text(stmt_.get(), text, sizeof text - 1), -1);
  EXPECT_EQ(sqlstate(), "37000");
  EXPECT_EQ(location(), 30242u);
  // With SQL_NTS the same buffer ends at the NUL, and the statement is complete.
  EXPECT_EQ(ODBC_SQL_parse_text(stmt_.get(), text, SQL_NTS), 0);
}

TEST_F(SqlTest, ReplacePairsMapApplicationCharactersToDataEaseOnes) {
  // Three pairs, each with the DataEase character first and the application's second: ',' becomes
  // '.' and '|' becomes '!'. The six bytes are copied without a terminator.
  std::memcpy(dbc_->replace_pairs, ".,!|`'", 6);
  // The quotes keep ',' and '|' inside the names; the mapping then applies to column and table
  // names alike.
  ASSERT_EQ(parse("SELECT \"A,B\", \"x|y\" FROM \"Order,Lines\""), 0);
  EXPECT_EQ(sql_test::statement(stmt_.get()), "SELECT A.B, x!y FROM Order.Lines");
}

TEST_F(SqlTest, TranslatedNamesAreConvertedAndBoundInTheDataEaseCodePage) {
  // Names are converted by way of the global character-set pair, which is why the test resets it
  // at its end.
  platform::codepage_set_charsets("CP437", "UTF-8");
  dbc_->translate = 1;
  ASSERT_EQ(parse("SELECT \"Größe\" FROM t"), 0);
  COL* c = static_cast<COL*>(stmt_->select_list->expression->operand);
  EXPECT_STREQ(c->column_name,
               "Gr\x94\xE1"
               "e");

  // 21 DataEase characters are 42 bytes of UTF-8: the bound counts the former.
  std::string umlauts;
  // Ä is one byte, 0x8E, in CP437. 21 of them just fill a name, and the one added below makes 22.
  for (int i = 0; i < 21; ++i) umlauts += "Ä";
  EXPECT_EQ(parse("SELECT a FROM " + umlauts), 0);
  EXPECT_EQ(std::string(stmt_->tables->table_name), std::string(21, '\x8E'));
  EXPECT_EQ(parse("SELECT a FROM " + umlauts + "Ä"), -1);
  EXPECT_EQ(location(), 32111u);

  // DataEase for Windows sends its names in the DataEase code page already.
  std::memcpy(env_->program_name, "DFW.EXE", 8);
  ASSERT_EQ(parse("SELECT \"Größe\" FROM t"), 0);
  c = static_cast<COL*>(stmt_->select_list->expression->operand);
  EXPECT_STREQ(c->column_name, "Größe");
  platform::codepage_set_charsets(nullptr, nullptr);
}

TEST_F(SqlTest, EveryAllocationFailureIsS1001AndLeaksNothing) {
  // Together these reach the allocations for aliases, set functions, nested conditions, IN lists,
  // date and timestamp literals, NULL values, parameters and sort items. A new kind of node should
  // be added to one of them.
  const char* statements[] = {
      ("SELECT DISTINCT a AS x, COUNT(*), b * 2 + c FROM o.t u, v WHERE a = 1 OR NOT (b IN (1, 'x', ?) AND "
       "c LIKE 'a%') AND d BETWEEN {d '1996-01-01'} AND 5.5 OR e IS NOT NULL ORDER BY a DESC, b"),
      "SELECT * FROM t",
      "INSERT INTO t (a, b) VALUES (?, NULL, 'x', {ts '1996-01-01 00:00:00.1'})",
      "UPDATE t SET a = NULL, b = (b + 1) * 2 WHERE c = ?",
      "DELETE FROM t WHERE a LIKE ?",
  };
  for (const char* sql : statements) {
    int failures = 0;
    // Fails the first allocation, then the second, and so on, until a parse gets through without
    // reaching the failing one. By then each allocation of that statement has failed once.
    for (long n = 1;; ++n) {
      platform::heap_fail_nth_allocation(n);
      int result = parse(sql);
      // Disarms the failure before anything else runs. After a successful parse it is still
      // pending and would strike some later allocation.
      platform::heap_fail_nth_allocation(0);
      if (result == 0) break;
      ++failures;
      EXPECT_EQ(sqlstate(), "S1001") << sql << " allocation " << n;
      EXPECT_EQ(tree_blocks(), 0u) << sql << " allocation " << n;
      // Ends the test if a parse keeps failing for another reason; otherwise the loop would have
      // no end.
      ASSERT_LT(n, 1000);
    }
    // Zero failures would mean that the injection did not reach the parser and that the checks
    // above never ran.
    EXPECT_GT(failures, 0) << sql;
    // The last round succeeded and left a tree, which must go before the blocks of the next
    // statement are counted.
    ODBC_SQL_free_tree(stmt_.get());
  }
}

TEST_F(SqlTest, ParseAgainReplacesTheTree) {
  ASSERT_EQ(parse("SELECT a, b FROM t WHERE a = ? ORDER BY b"), 0);
  // Parses on the same statement without a free in between. Marker numbers start again at 001, and
  // the lists that an UPDATE does not use must be emptied, not left from the SELECT.
  ASSERT_EQ(parse("UPDATE u SET x = ?"), 0);
  EXPECT_EQ(sql_test::statement(stmt_.get()), "UPDATE u SET x = ?001");
  EXPECT_EQ(stmt_->parameter_count, 1);
  EXPECT_EQ(stmt_->select_list, nullptr);
  EXPECT_EQ(stmt_->order_by, nullptr);
  EXPECT_EQ(stmt_->where, nullptr);
}

TEST_F(SqlTest, ATableNameLeftByDeleteDoesNotReachTheNextSelect) {
  ASSERT_EQ(parse("DELETE FROM gone"), 0);
  ODBC_SQL_free_tree(stmt_.get());
  EXPECT_STREQ(stmt_->table_name, "gone");  // DELETE keeps it through the free
  ASSERT_EQ(parse("SELECT a FROM t"), 0);
  // A SELECT keeps its tables in the list and must clear this field itself, since freeing the tree
  // did not.
  EXPECT_STREQ(stmt_->table_name, "");
}

TEST_F(SqlTest, GarbageAfterSelectIsTraced) {
  const test_util::TempDir temp("varnholt-sql");
  ASSERT_TRUE(temp.made());
  // The directory is set before the log is opened, so the trace goes to the temporary directory.
  platform::log_set_directory(temp.string());
  ASSERT_TRUE(platform::log_open(platform::LogId::Trace));
  EXPECT_EQ(parse("SELECT a FROM t GROUP BY a"), -1);
  EXPECT_EQ(parse("SELECT 1E5 FROM t"), 0) << "an approximate literal is read, and traced";
  // Closed before it is read back, so that both lines are in the file.
  platform::log_close(platform::LogId::Trace);
  std::string path = platform::log_path(platform::LogId::Trace);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buffer[512] = {};
  std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  // Compares the whole file, so an extra trace line fails too. A refusal records the token it
  // stopped at; the literal records the text from its own start to the end of the statement.
  EXPECT_EQ(std::string(buffer, n),
            "ODBC_SQL_SELECT garbage: 'BY'\n"
            "ODBC_SQL_approximate_numeric_literal (1E5 FROM t)\n");
  // The log directory is global and would otherwise still name the temporary one after this test.
  platform::log_set_directory("");
}

TEST_F(SqlTest, OperationsReportWhatTheyConsumed) {
  // Each operation counts from the position it was given, white space
  // included, and stops before what follows.
  EXPR* e = nullptr;
  // Two blanks and the five characters of "a * 2" make 7; the blank before the comma is left
  // unread. Callers add this count to their position.
  EXPECT_EQ(ODBC_SQL_value_expression(stmt_.get(), "  a * 2 , b", &e), 7);
  ODBC_SQL_free_expression(e);
  char kind = 0;
  void* tree = nullptr;
  // One blank, "a = 1", " AND " and "b = 2" make 1 + 5 + 5 + 5 = 16, which stops short of the
  // blank before ORDER.
  EXPECT_EQ(ODBC_SQL_search_condition(stmt_.get(), " a = 1 AND b = 2 ORDER BY a", &kind, &tree), 16);
  EXPECT_EQ(kind, '&');
  // The tree is an untyped pointer, so the kind returned with it must be passed along to say which
  // node it points to.
  ODBC_SQL_free_condition(kind, tree);
  EXPECT_EQ(ODBC_SQL_value_expression(stmt_.get(), "(a", &e), -1);
  // e still held the address freed above, so null here shows that a failed call clears its output
  // and the caller has nothing to free.
  EXPECT_EQ(e, nullptr);
}

}  // namespace
