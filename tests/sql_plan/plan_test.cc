// Statements prepared with the front end linked directly, against a
// builder-made database: what name resolution fills in, the read plan the
// planner chooses, the failures with their SQLSTATE and location, and the
// result description calls.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "plan_database.h"
#include "platform/heap.h"
#include "platform/message_sink.h"
#include "sql/resolve.h"
#include "sql/sql_fixture.h"
#include "sql/sql_text.h"
#include "sql/tree_free.h"
#include "sql_plan/statement_name.h"

namespace {

// One database and one set of profiles serve all tests of the program. The library path is just
// text for the driver's section: the tests call the linked front end directly and do not load it.
class Database : public plan_test::Database {
 public:
  Database() : plan_test::Database("varnholt-plan", "/nonexistent/libVarnholt.so") {}
  void SetUp() override {
    plan_test::Database::SetUp();
    platform::message_sink_set_suppressed(true);
  }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. googletest takes ownership of the environment, so nothing here deletes it.
const auto* const kDatabase = ::testing::AddGlobalTestEnvironment(new Database);

// ODBC declares input text as non-const SQLCHAR*. The cast makes no copy, so the text has to live
// as long as the call that reads it.
SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// The plan as text: entries separated by "; ", each its type, its table's
// correlation name, an 'E' entry's predicate, an 'R' entry's "-> related
// side".
std::string plan(const STMT* stmt) {
  // A table read without index or relationship has a blank as its type, which with the separating
  // blank gives "  items". Two such entries give "  b;   a": after "; " come the type, the blank
  // and the name.
  std::string s;
  for (const PLAN* p = stmt->optimization_list; p != nullptr; p = p->next) {
    if (!s.empty()) s += "; ";
    s += p->type;
    s += std::string(" ") + p->table->correlation_name;
    if (p->type == 'E') s += " " + sql_test::predicate(p->predicate);
    // related_table and side are read for 'R' entries alone. In the cases below the letter is the
    // side of the = on which the related table's column stands: R for `ord.c = cust.id` reaching
    // cust, L for `cust.id = ord.c`.
    if (p->type == 'R') s += std::string(" -> ") + p->related_table->correlation_name + " " + p->side;
  }
  return s;
}

// Gives each test its own environment, connection and statement, and lets it look at the STMT
// behind the statement handle. Tests go through prepare() and then read the tree or call the
// description functions.
class Prepared : public ::testing::Test {
 protected:
  void SetUp() override { connect("ALICE", "WONDER"); }
  void TearDown() override { disconnect(); }

  // Handles must be made in this order, since each is allocated from the one before. An ASSERT
  // that fails here leaves this function only, not the test that called it.
  void connect(const char* user, const char* password) {
    ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(henv_, &hdbc_), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(hdbc_, sql("Plan"), SQL_NTS, sql(user), SQL_NTS, sql(password), SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(hdbc_, &hstmt_), SQL_SUCCESS);
    // Another view of the same statement, not a second owner: it is valid until disconnect() drops
    // the handle.
    stmt_ = static_cast<STMT*>(hstmt_);
  }
  // Releases in the reverse order of connect(). The null tests let it run after a connect() that
  // stopped halfway.
  void disconnect() {
    if (hstmt_ != nullptr) {
      EXPECT_EQ(SQLFreeStmt(hstmt_, SQL_DROP), SQL_SUCCESS);
    }
    if (hdbc_ != nullptr) {
      SQLDisconnect(hdbc_);
      SQLFreeConnect(hdbc_);
    }
    if (henv_ != nullptr) SQLFreeEnv(henv_);
    // Cleared so that TearDown, or a test that reconnects as another user, cannot free a handle
    // twice.
    hstmt_ = hdbc_ = henv_ = nullptr;
  }

  SQLRETURN prepare(const std::string& text) {
    // Empties the slot first, so that failure() tells of this prepare and not of an earlier one.
    stmt_->error = ErrorSlot{};
    return SQLPrepare(hstmt_, sql(text.c_str()), SQL_NTS);
  }
  // Prepares, frees the tree and checks that the private heap is back
  // where it was: the forms' attributes were released and the tree freed
  // whole.
  void expect_no_leak(const std::string& text) {
    // A tree left by an earlier prepare must go before the count is taken. Otherwise its blocks
    // would be part of `before`, and their release would upset the comparison.
    ODBC_SQL_free_tree(stmt_);
    std::size_t before = platform::heap_block_count();
    // The result is not looked at, because both the plan tests and the failure tests come through
    // here.
    prepare(text);
    ODBC_SQL_free_tree(stmt_);
    EXPECT_EQ(platform::heap_block_count(), before) << text;
  }
  // Joins the state and the location with a blank, for example "S0022 39131", the form the
  // expected strings use.
  std::string failure() const {
    return std::string(stmt_->error.sqlstate) + " " + std::to_string(stmt_->error.error_location);
  }
  // Counts from 0, unlike ODBC's column numbers, and gives null past the end of the list.
  const SELITEM* item(int n) const {
    const SELITEM* i = stmt_->select_list;
    while (i != nullptr && n-- > 0) i = i->next;
    return i;
  }
  // Takes the operand for a COL without checking the expression's kind, so ask only for items that
  // begin with a column. An item past the end gives null.
  const COL* item_column(int n) const {
    const SELITEM* i = item(n);
    return i == nullptr ? nullptr : static_cast<const COL*>(i->expression->operand);
  }

  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
  SQLHSTMT hstmt_ = nullptr;
  STMT* stmt_ = nullptr;
};

// ---- Read plans ----------------------------------------------------------

struct PlanCase {
  // `plan` is written as plan() prints it, with its leading blanks.
  const char* text;
  const char* plan;
  int rushmore;  // 1 only for an index union
};
void PrintTo(const PlanCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Plans : public Prepared, public ::testing::WithParamInterface<PlanCase> {};

// The leak check comes last because it frees the tree that the other checks read.
TEST_P(Plans, ChoosesTheReads) {
  const PlanCase& c = GetParam();
  ASSERT_EQ(prepare(c.text), SQL_SUCCESS) << failure();
  EXPECT_EQ(plan(stmt_), c.plan);
  EXPECT_EQ(stmt_->rushmore, c.rushmore);
  expect_no_leak(c.text);
}

// In `cust, ord WHERE cust.id = ord.c` only cust.id has an index, so ord is read first and cust is
// reached from it. With `a, b` there is nothing to relate, and the entries come out in reverse
// FROM order. With `a = 5 AND b = 7` one index read is enough and b, found last, gets it. With OR
// both are needed, so there are two 'E' entries for the same table and rushmore is 1.
INSTANTIATE_TEST_SUITE_P(
    Optimizer, Plans,
    ::testing::Values(
        PlanCase{"SELECT * FROM items WHERE a = 5", "E items [items.a = i8:5]", 0},
        PlanCase{"SELECT * FROM items WHERE c = 'x'", "  items", 0},
        // The index predicate found last drives the read.
        PlanCase{"SELECT a FROM items WHERE a = 5 AND b = 7", "E items [items.b = i8:7]", 0},
        PlanCase{"SELECT a FROM items WHERE a = 5 OR b = 7",
                 "E items [items.b = i8:7]; E items [items.a = i8:5]", 1},
        PlanCase{"SELECT a FROM items WHERE a = 5 OR c = 'x'", "  items", 0},
        PlanCase{"SELECT a FROM items WHERE NOT a = 5", "  items", 0},
        PlanCase{"SELECT a FROM items WHERE x IS NULL", "E items [items.x IS NULL]", 0},
        PlanCase{"SELECT a FROM items WHERE x IS NOT NULL", "  items", 0},
        PlanCase{"SELECT a FROM items WHERE a BETWEEN 1 AND 3", "E items [items.a BETWEEN i8:1 AND i8:3]", 0},
        PlanCase{"SELECT a FROM items WHERE 5 < a", "  items", 0},
        PlanCase{"SELECT * FROM ord, cust WHERE ord.c = cust.id AND ord.d > 10",
                 "E ord [ord.d > i8:10]; R ord -> cust R", 0},
        PlanCase{"SELECT * FROM cust, ord WHERE cust.id = ord.c", "  ord; R ord -> cust L", 0},
        PlanCase{"SELECT * FROM a, b", "  b;   a", 0},
        // One form under two correlation names.
        PlanCase{"SELECT x.name FROM cust x, cust y WHERE x.id = y.id", "  x; R x -> y R", 0},
        PlanCase{"SELECT u.p FROM a u, a v WHERE u.p = v.p", "  v;   u", 0},
        // Three tables reached from the one with the index predicate.
        PlanCase{"SELECT * FROM cust, ord, items WHERE ord.c = cust.id AND ord.d = items.b AND ord.d > 1",
                 "E ord [ord.d > i8:1]; R ord -> items R; R ord -> cust R", 0},
        // An OR anywhere: no relationships.
        PlanCase{"SELECT * FROM ord, cust WHERE ord.c = cust.id AND (ord.d = 1 OR ord.d = 2)",
                 "  cust;   ord", 0},
        // Mended: a join that is not an equality stays a predicate.
        PlanCase{"SELECT * FROM ord, cust WHERE ord.c < cust.id", "  cust;   ord", 0},
        PlanCase{"SELECT * FROM ord, cust WHERE ord.c >= cust.id AND ord.d = 3",
                 "  cust; E ord [ord.d = i8:3]", 0},
        // Mended: LIKE through the index only with a literal prefix.
        PlanCase{"SELECT a FROM items WHERE x LIKE 'b%'", "E items [items.x LIKE 'b%']", 0},
        PlanCase{"SELECT a FROM items WHERE x LIKE '%b%'", "  items", 0},
        PlanCase{"SELECT a FROM items WHERE x LIKE '_b'", "  items", 0},
        PlanCase{"SELECT a FROM items WHERE x LIKE ''", "  items", 0},
        PlanCase{"SELECT a FROM items WHERE x LIKE ?", "  items", 0},
        // Mended: IS NULL through the index not for floats, whose blank is
        // -0.0.
        PlanCase{"SELECT a FROM items WHERE price IS NULL", "  items", 0},
        // Mended: nor for choices and long dates, whose invalid choice
        // numbers and day numbers beyond 9999 are NULL but sort last.
        PlanCase{"SELECT code FROM notes WHERE colour IS NULL", "  notes", 0},
        PlanCase{"SELECT code FROM notes WHERE day IS NULL", "  notes", 0},
        PlanCase{"SELECT code FROM notes WHERE colour = 'red'", "E notes [notes.colour = 'red']", 0},
        // Mended: a fast-text index (hashes of the texts, in hash order)
        // finds one value, never a range or a prefix.
        PlanCase{"SELECT code FROM notes WHERE note LIKE 'olive%'", "  notes", 0},
        PlanCase{"SELECT code FROM notes WHERE code > 'a'", "  notes", 0},
        PlanCase{"SELECT code FROM notes WHERE code <= 'a'", "  notes", 0},
        PlanCase{"SELECT code FROM notes WHERE code BETWEEN 'a' AND 'b'", "  notes", 0},
        PlanCase{"SELECT code FROM notes WHERE code = 'a'", "E notes [notes.code = 'a']", 0},
        PlanCase{"SELECT code FROM notes WHERE code IS NULL", "E notes [notes.code IS NULL]", 0},
        PlanCase{"SELECT code FROM notes WHERE code = 'a' OR note > 'b'", "  notes", 0},
        // Mended: an index union takes a covered side of an AND, never the
        // index ranges of an OR whose other side has none.
        PlanCase{"SELECT a FROM items WHERE (price IS NULL OR price > 3) AND a >= 8",
                 "E items [items.a >= i8:8]", 1},
        PlanCase{"SELECT a FROM items WHERE a >= 8 AND (c = 'x' OR b = 2)", "E items [items.a >= i8:8]", 1},
        PlanCase{"SELECT a FROM items WHERE (a = 1 OR b = 2) AND (c = 'x' OR b = 3)",
                 "E items [items.b = i8:2]; E items [items.a = i8:1]", 1},
        // An expression operand is not a column: no index read on it.
        PlanCase{"SELECT a FROM items WHERE a + b > 5", "  items", 0},
        PlanCase{"SELECT a FROM items WHERE a = b + 1", "  items", 0}),
    [](const ::testing::TestParamInfo<PlanCase>& param) {
      // googletest wants unique test names of letters, digits and underscores, so the SQL text
      // cannot be the name as it stands.
      return plan_test::statement_name(param.param.text);
    });

// ---- Resolution ------------------------------------------------------------

TEST_F(Prepared, ResultRecordSlotsFollowTheSelectItems) {
  // Slots start at 5. The 2-byte a fills 5 and 6, so b + c starts at 7; its computed value takes 8
  // bytes, which ends the record at 15. The literal and the parameter take no room.
  ASSERT_EQ(prepare("SELECT a, b + c, 5, ? FROM items"), SQL_SUCCESS) << failure();
  EXPECT_EQ(item(0)->offset, 5);
  EXPECT_EQ(item(0)->length, 2);
  EXPECT_EQ(item(1)->offset, 7);
  EXPECT_EQ(item(1)->length, 8);
  EXPECT_EQ(item(2)->length, 0);
  EXPECT_EQ(item(3)->length, 0);
  EXPECT_EQ(stmt_->result_record_length, 15);
}

// Keys start at 4. The date takes 8 bytes although the field itself has 6, so a starts at 12, and
// its 2 bytes end the record at 14.
TEST_F(Prepared, DateSortKeyIsEightCharacters) {
  ASSERT_EQ(prepare("SELECT d FROM items ORDER BY d, a DESC"), SQL_SUCCESS) << failure();
  const ORDITEM* first = stmt_->order_by;
  EXPECT_EQ(first->key_offset, 4);
  EXPECT_EQ(first->key_length, 8);
  EXPECT_EQ(first->sql_type, SQL_DATE);
  EXPECT_EQ(first->next->key_offset, 12);
  EXPECT_EQ(first->next->key_length, 2);
  EXPECT_EQ(stmt_->sort_record_length, 14);
}

// Both forms have `shared`, and a comes first in the FROM list; only_b exists in b alone. The
// column counts show that each entry is credited with just the column that went to it.
TEST_F(Prepared, UnqualifiedColumnsGoToTheFirstTableThatHasThem) {
  ASSERT_EQ(prepare("SELECT shared, only_b FROM a, b"), SQL_SUCCESS) << failure();
  EXPECT_STREQ(item_column(0)->table->correlation_name, "a");
  EXPECT_STREQ(item_column(1)->table->correlation_name, "b");
  EXPECT_EQ(stmt_->tables->columns, 1);
  EXPECT_EQ(stmt_->tables->next->columns, 1);
}

// No entry has the correlation name items, so the qualifier is matched against the table names and
// finds u.
TEST_F(Prepared, TableNameQualifiesAColumnOfACorrelatedEntry) {
  ASSERT_EQ(prepare("SELECT items.a FROM items u"), SQL_SUCCESS) << failure();
  EXPECT_STREQ(item_column(0)->table->correlation_name, "u");
}

// A form joined with itself: a qualifier is a correlation name before it is
// a table name, and `*` and unqualified columns name the entry they belong
// to.
TEST_F(Prepared, AFormJoinedWithItselfResolvesEachColumnToItsOwnEntry) {
  // Both entries are form a, so a.p could fit either by table name. The second entry's correlation
  // name is a, and that match has to win.
  ASSERT_EQ(prepare("SELECT a.p, u.p, p FROM a u, a"), SQL_SUCCESS) << failure();
  EXPECT_STREQ(item_column(0)->table->correlation_name, "a");
  EXPECT_STREQ(item_column(1)->table->correlation_name, "u");
  EXPECT_STREQ(item_column(2)->table->correlation_name, "u");  // the first entry with the field
  ASSERT_EQ(prepare("SELECT * FROM a u, a"), SQL_SUCCESS) << failure();
  ASSERT_EQ(stmt_->column_count, 4);
  // `*` lists the last FROM entry first: items 0 and 1 are the two fields of a, items 2 and 3
  // those of u.
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(item_column(i)->table->correlation_name, i < 2 ? "a" : "u") << i;
}

TEST_F(Prepared, DescriptionsOfTheFieldKinds) {
  ASSERT_EQ(prepare("SELECT a, b, c, d, price, req FROM items"), SQL_SUCCESS) << failure();
  struct Expected {
    std::int32_t sql_type, precision, scale, nullable, field_size;
    char data_type;
  };
  // For price, precision 9 is the field's display size. The date is described by its 10 printed
  // characters but stored in 6 bytes, and req is not nullable because the field is required.
  const Expected expected[] = {
      {SQL_SMALLINT, 6, 0, 1, 2, 'I'}, {SQL_INTEGER, 11, 0, 1, 4, 'L'}, {SQL_CHAR, 10, 0, 1, 10, 'C'},
      {SQL_DATE, 10, 0, 1, 6, 'C'},    {SQL_REAL, 9, 2, 1, 4, 'F'},     {SQL_CHAR, 5, 0, 0, 5, 'C'},
  };
  for (int i = 0; i < 6; ++i) {
    const COL* c = item_column(i);
    SCOPED_TRACE(c->column_name);
    EXPECT_EQ(c->sql_type, expected[i].sql_type);
    EXPECT_EQ(c->scale, expected[i].scale);
    EXPECT_EQ(c->nullable, expected[i].nullable);
    EXPECT_EQ(c->data_type, expected[i].data_type);
    EXPECT_EQ(c->field_size, expected[i].field_size);
    // A field the user may view has both buffers after the prepare; the test for BOB below shows
    // the other case.
    EXPECT_NE(c->value, nullptr);
    EXPECT_NE(c->work_value, nullptr);
    // Precision is compared for the date, real and character rows; the 6 and 11 of the integer
    // rows are not checked here.
    if (expected[i].sql_type == SQL_DATE || expected[i].sql_type == SQL_REAL ||
        expected[i].sql_type == SQL_CHAR) {
      EXPECT_EQ(c->precision, expected[i].precision);
    }
  }
}

// Tables come in reverse FROM order, but the fields of each keep the form's order. items has
// eleven fields; the virtual secret and the unstored formula are left out, which leaves nine.
TEST_F(Prepared, StarListsVisibleFieldsLastTableFirst) {
  ASSERT_EQ(prepare("SELECT * FROM a, b"), SQL_SUCCESS) << failure();
  EXPECT_EQ(sql_test::statement(stmt_), "SELECT b.q, b.shared, b.only_b, a.p, a.shared FROM a, b");
  EXPECT_EQ(stmt_->column_count, 5);
  ASSERT_EQ(prepare("SELECT * FROM items"), SQL_SUCCESS) << failure();
  EXPECT_EQ(sql_test::statement(stmt_),
            "SELECT items.a, items.b, items.c, items.d, items.x, items.price, items.req, items.shared, "
            "items.guarded FROM items");
}

TEST_F(Prepared, PredicateExpressionsResolveEveryColumn) {
  ASSERT_EQ(prepare("SELECT a FROM items WHERE a + b > c - x"), SQL_SUCCESS) << failure();
  // In a comparison operand2 is the left side and operand3 the right. Each is a chain of
  // expressions linked by `right`, so the second column of a side is one step along.
  auto* p = static_cast<const PRED*>(stmt_->where);
  auto* left = static_cast<const EXPR*>(p->operand2);
  auto* right = static_cast<const EXPR*>(p->operand3);
  EXPECT_NE(static_cast<const COL*>(left->operand)->table, nullptr);
  EXPECT_NE(static_cast<const COL*>(left->right->operand)->table, nullptr);
  EXPECT_NE(static_cast<const COL*>(right->operand)->table, nullptr);
  EXPECT_NE(static_cast<const COL*>(right->right->operand)->table, nullptr);
  // An unknown name inside arithmetic fails with the same state and location as one standing
  // alone.
  EXPECT_EQ(prepare("SELECT a FROM items WHERE a + nothing > 5"), SQL_ERROR);
  EXPECT_EQ(failure(), "S0022 39131");
}

TEST_F(Prepared, SetValuesReadingColumnsAreResolved) {
  ASSERT_EQ(prepare("UPDATE items SET b = b + 1, c = NULL WHERE a = ?"), SQL_SUCCESS) << failure();
  // The first item is b = b + 1. The column being set and the column being read are separate COL
  // nodes, so both have to be resolved.
  const SETITEM* set = stmt_->set_list;
  EXPECT_NE(set->column->table, nullptr);
  EXPECT_NE(static_cast<const COL*>(set->expression->operand)->table, nullptr);
  EXPECT_EQ(stmt_->parameter_count, 1);
  // A parameter's value is not known at prepare time, yet an equality with it can still drive the
  // index on a.
  EXPECT_EQ(plan(stmt_), "E items [items.a = ?001]");
  // Columns of the target are not looked for: the engine's field lookup
  // refuses an unknown one.
  EXPECT_EQ(prepare("UPDATE items SET b = zz + 1"), SQL_ERROR);
  EXPECT_EQ(failure(), "S1000 39142");
}

// Without a column list the form's own fields are filled in, so c, d and note pair with the three
// values by position. The added columns must be bound to the table like written ones. With a list,
// only the named field is kept.
TEST_F(Prepared, InsertWithoutColumnListPairsTheFieldsInOrder) {
  ASSERT_EQ(prepare("INSERT INTO ord VALUES (1, 2, 'x')"), SQL_SUCCESS) << failure();
  EXPECT_EQ(sql_test::statement(stmt_), "INSERT ord (ord.c, ord.d, ord.note) VALUES (i8:1, i8:2, 'x')");
  for (const COLITEM* c = stmt_->insert_columns; c != nullptr; c = c->next)
    EXPECT_NE(c->column->table, nullptr);
  ASSERT_EQ(prepare("INSERT INTO ord (note) VALUES ('y')"), SQL_SUCCESS) << failure();
  EXPECT_EQ(sql_test::statement(stmt_), "INSERT ord (ord.note) VALUES ('y')");
}

TEST_F(Prepared, FailedPrepareLeavesNothingToExecute) {
  // a exists and zz does not, so a good column stands in the list when the prepare fails. The
  // whole tree has to go, not just the bad item.
  ASSERT_EQ(prepare("SELECT a, zz FROM items"), SQL_ERROR);
  EXPECT_EQ(stmt_->select_list, nullptr);
  EXPECT_EQ(stmt_->tables, nullptr);
  EXPECT_EQ(stmt_->column_count, 0);
  EXPECT_EQ(stmt_->result_kind, 31);
  // The forms were released: the same statement prepares again.
  ASSERT_EQ(prepare("SELECT a FROM items"), SQL_SUCCESS) << failure();
}

// `failure` holds the SQLSTATE, a blank and the error location, as Prepared::failure() writes
// them.
struct FailureCase {
  const char* text;
  const char* failure;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Failures : public Prepared, public ::testing::WithParamInterface<FailureCase> {};

// The state is read before the leak check, which prepares again and so resets the error slot. The
// null table list shows that the failed prepare freed its tree itself.
TEST_P(Failures, PostTheirStateAndLocation) {
  EXPECT_EQ(prepare(GetParam().text), SQL_ERROR);
  EXPECT_EQ(failure(), GetParam().failure);
  EXPECT_EQ(stmt_->tables, nullptr);
  expect_no_leak(GetParam().text);
}

// The location tells apart failures that share a state: a missing table gives 30243 in SELECT,
// 30154 in DELETE, 30196 in INSERT and 30264 in UPDATE. The virtual field secret is refused
// exactly like a name that does not exist, while an unknown qualifier has a state of its own. A
// clash of names ignores case, so `c, C` counts as one field named twice.
INSTANTIATE_TEST_SUITE_P(
    Resolution, Failures,
    ::testing::Values(FailureCase{"SELECT zz FROM items", "S0022 39131"},
                      FailureCase{"SELECT secret FROM items", "S0022 39131"},
                      FailureCase{"SELECT q.a FROM items", "S0002 39141"},
                      FailureCase{"SELECT a FROM items ORDER BY zz", "S0022 39131"},
                      FailureCase{"SELECT a FROM items WHERE zz = 1", "S0022 39131"},
                      FailureCase{"SELECT a FROM items WHERE zz LIKE 'a%'", "S0022 39131"},
                      FailureCase{"SELECT a FROM nosuch", "S1000 30243"},
                      FailureCase{"SELECT a FROM items, nosuch", "S1000 30243"},
                      FailureCase{"DELETE FROM nosuch", "S1000 30154"},
                      FailureCase{"INSERT INTO nosuch VALUES (1)", "S1000 30196"},
                      FailureCase{"UPDATE nosuch SET a = 1", "S1000 30264"},
                      FailureCase{"INSERT INTO ord (zz) VALUES (1)", "S1000 39142"},
                      // A field named twice, in either case.
                      FailureCase{"INSERT INTO ord (c, C) VALUES (1, 2)", "37000 30175"},
                      FailureCase{"UPDATE items SET b = 1, b = 2", "37000 30254"},
                      FailureCase{"UPDATE items SET b = 1, c = NULL, B = b + 1 WHERE a = 1", "37000 30254"},
                      FailureCase{"SELECT a FROM items GROUP BY a", "37000 30242"},
                      FailureCase{"DELETE FROM items WERE a = 1", "37000 30156"},
                      FailureCase{"CREATE TABLE x (a INT)", "IM001 30141"},
                      FailureCase{"GRANT ALL", "IM001 30272"}, FailureCase{"", "S1009 30271"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) {
      return plan_test::statement_name(param.param.text);
    });

TEST_F(Prepared, AFieldTheUserMayNotViewResolvesWithoutBuffers) {
  // SetUp has already connected as ALICE. Her handles must be released first, because connect()
  // overwrites the members.
  disconnect();
  connect("BOB", "BUILDER");
  ASSERT_EQ(prepare("SELECT guarded, c FROM items"), SQL_SUCCESS) << failure();
  const COL* guarded = item_column(0);
  EXPECT_NE(guarded->table, nullptr);
  EXPECT_EQ(guarded->field_type, -39);
  // The prepare succeeds and the column has its table, but there is no value buffer, so code that
  // reads a column must allow for null. The column beside it is not affected.
  EXPECT_EQ(guarded->value, nullptr);
  EXPECT_NE(item_column(1)->value, nullptr);
  // Its MIN is described as the field is.
  ASSERT_EQ(prepare("SELECT MIN(guarded), COUNT(guarded) FROM items"), SQL_SUCCESS) << failure();
  SQLSMALLINT type = 0;
  SQLULEN precision = 0;
  ASSERT_EQ(SQLDescribeCol(hstmt_, 1, nullptr, 0, nullptr, &type, &precision, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_CHAR);
  // The field's own length, known although its contents may not be seen.
  EXPECT_EQ(precision, 5u);
}

// ---- SQL text of the trace log ------------------------------------------------

TEST_F(Prepared, RegeneratedTextOfResolvedStatements) {
  // The texts match those of the SQL text tests, but here real name resolution supplies the
  // qualifiers.
  std::string out;
  ASSERT_EQ(prepare("SELECT DISTINCT a FROM t WHERE b = 'x' ORDER BY a DESC"), SQL_SUCCESS) << failure();
  ASSERT_TRUE(ODBC_SQL_format_statement(stmt_, out));
  EXPECT_EQ(
      out,
      "SELECT DISTINCT \"t\".\"a\" FROM \"t\" \"t\" WHERE [ \"t\".\"b\" = 'x' ] ORDER BY \"t\".\"a\" DESC\n");
  ASSERT_EQ(prepare("SELECT a FROM t WHERE x BETWEEN 1 AND 5 OR NOT y IS NULL"), SQL_SUCCESS) << failure();
  // Emptied so that the second comparison sees the condition's text alone.
  out.clear();
  ASSERT_TRUE(ODBC_SQL_format_condition(stmt_->where_kind, stmt_->where, out));
  EXPECT_EQ(out, "( [ \"t\".\"x\" BETWEEN 1 AND 5 ] OR ( NOT [ \"t\".\"y\" IS NULL ] ) )");
}

// ---- Result description --------------------------------------------------------

TEST_F(Prepared, DescribeTheSelectList) {
  // One column with an alias, one named by its field and one literal, which has no name at all.
  ASSERT_EQ(prepare("SELECT price AS cost, d, 5 FROM items"), SQL_SUCCESS) << failure();
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLNumResultCols(hstmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 3);
  SQLCHAR name[32];
  SQLSMALLINT length = 0, type = 0, scale = 0, nullable = 0;
  SQLULEN precision = 0;
  ASSERT_EQ(SQLDescribeCol(hstmt_, 1, name, sizeof name, &length, &type, &precision, &scale, &nullable),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "cost");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(type, SQL_REAL);
  EXPECT_EQ(precision, 9u);
  EXPECT_EQ(scale, 2);
  ASSERT_EQ(SQLDescribeCol(hstmt_, 3, name, 3, &length, &type, &precision, &scale, &nullable), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "");  // the result descriptor has no name
  // A literal is described as a double even when it is written as an integer.
  EXPECT_EQ(type, SQL_DOUBLE);
  // The select list has three columns, so number 4 is the first one out of range.
  EXPECT_EQ(SQLDescribeCol(hstmt_, 4, name, sizeof name, &length, &type, &precision, &scale, &nullable),
            SQL_ERROR);
  // These calls do not go through prepare(), so nothing clears the slot between them; each failing
  // call has to post its own state over the last.
  EXPECT_EQ(failure(), "S1000 38122");

  SQLLEN number = -1;
  char text[16];
  SQLSMALLINT text_length = -1;
  EXPECT_EQ(SQLColAttributes(hstmt_, 2, SQL_COLUMN_TYPE_NAME, text, sizeof text, &text_length, &number),
            SQL_SUCCESS);
  EXPECT_STREQ(text, "Date");
  EXPECT_EQ(SQLColAttributes(hstmt_, 2, SQL_COLUMN_PRECISION, nullptr, 0, nullptr, &number), SQL_SUCCESS);
  // A date is delivered as ten characters, such as 1996-06-01.
  EXPECT_EQ(number, 10);
  EXPECT_EQ(SQLColAttributes(hstmt_, 1, SQL_COLUMN_OWNER_NAME, text, sizeof text, &text_length, &number),
            SQL_SUCCESS);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(text_length, 0);
  // Named by the alias, as SQLDescribeCol names it; an expression without
  // one has no name.
  EXPECT_EQ(SQLColAttributes(hstmt_, 1, SQL_COLUMN_NAME, text, 3, &text_length, &number), SQL_SUCCESS);
  // A buffer of 3 holds two characters and the terminator. The reported length is still that of
  // the full name, 4, so a caller can tell that it was cut.
  EXPECT_STREQ(text, "co");
  EXPECT_EQ(text_length, 4);
  EXPECT_EQ(SQLColAttributes(hstmt_, 1, SQL_COLUMN_LABEL, text, sizeof text, &text_length, &number),
            SQL_SUCCESS);
  EXPECT_STREQ(text, "cost");
  EXPECT_EQ(SQLColAttributes(hstmt_, 2, SQL_COLUMN_LABEL, text, sizeof text, &text_length, &number),
            SQL_SUCCESS);
  EXPECT_STREQ(text, "d");
  EXPECT_EQ(SQLColAttributes(hstmt_, 3, SQL_COLUMN_LABEL, text, sizeof text, &text_length, &number),
            SQL_SUCCESS);
  EXPECT_STREQ(text, "");
  // The column count concerns the whole result, so column 0 is accepted here, while the name
  // further down is refused for it.
  EXPECT_EQ(SQLColAttributes(hstmt_, 0, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &number), SQL_SUCCESS);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(SQLColAttributes(hstmt_, 9, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &number), SQL_ERROR);
  EXPECT_EQ(failure(), "S1002 38133");
  EXPECT_EQ(SQLColAttributes(hstmt_, 0, SQL_COLUMN_NAME, text, sizeof text, &text_length, &number),
            SQL_ERROR);
  EXPECT_EQ(failure(), "S1002 38133");
  // The column is valid and the attribute is not, which gives a state different from that of a bad
  // column number.
  EXPECT_EQ(SQLColAttributes(hstmt_, 1, 99, nullptr, 0, nullptr, &number), SQL_ERROR);
  EXPECT_EQ(failure(), "S1C00 38132");
}

// Labels are the select list's aliases, and a text column is described in
// the characters it delivers: a numeric string in its mask's, MIN and MAX
// of a text field in the field's.
TEST_F(Prepared, LabelsAndSizesAreWhatIsDelivered) {
  // The 9 digits of number pass through the mask 000-00-0000, whose two hyphens bring the size to
  // 11. MAX(number) keeps that size. The last case gives its alias without AS, and the one before
  // has no alias and hence an empty label.
  struct Case {
    const char* sql;
    const char* label;
    SQLULEN size;
  } cases[] = {
      {"SELECT number FROM phones", "number", 11},
      {"SELECT number AS phone FROM phones", "phone", 11},
      {"SELECT MAX(number) AS top FROM phones", "top", 11},
      {"SELECT COUNT(*) AS n FROM phones", "n", 10},
      {"SELECT MIN(c) FROM items", "", 10},
      {"SELECT MAX(c) last FROM items", "last", 10},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(prepare(c.sql), SQL_SUCCESS) << failure();
    SQLCHAR name[32];
    SQLSMALLINT length = 0, type = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(hstmt_, 1, name, sizeof name, &length, &type, &size, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), c.label) << c.sql;
    EXPECT_EQ(size, c.size) << c.sql;
    char text[32];
    SQLSMALLINT text_length = 0;
    SQLLEN number = 0;
    // Both attributes must give the alias or field name that SQLDescribeCol gave.
    for (int which : {SQL_COLUMN_LABEL, SQL_COLUMN_NAME}) {
      ASSERT_EQ(SQLColAttributes(hstmt_, 1, static_cast<SQLUSMALLINT>(which), text, sizeof text, &text_length,
                                 &number),
                SQL_SUCCESS);
      EXPECT_STREQ(text, c.label) << c.sql << " " << which;
    }
    // COUNT is an integer, whose display size is 9 where its precision is 10, so the three sizes
    // agree for character columns only.
    if (type != SQL_CHAR) continue;
    for (int which : {SQL_COLUMN_PRECISION, SQL_COLUMN_LENGTH, SQL_COLUMN_DISPLAY_SIZE}) {
      ASSERT_EQ(SQLColAttributes(hstmt_, 1, static_cast<SQLUSMALLINT>(which), nullptr, 0, nullptr, &number),
                SQL_SUCCESS);
      EXPECT_EQ(number, static_cast<SQLLEN>(c.size)) << c.sql << " " << which;
    }
  }
}

// A set function is described by what it answers: COUNT an integer, SUM
// and AVG a double, MIN and MAX as their argument is; arithmetic over
// counts and integer literals an integer.
TEST_F(Prepared, SetFunctionsAreDescribedByWhatTheyAnswer) {
  ASSERT_EQ(
      prepare(
          "SELECT MIN(c), MAX(d), MIN(price), MAX(a), COUNT(c), COUNT(*), SUM(a), AVG(b), "
          "COUNT(*) + 1, 2 * COUNT(a) - 1, COUNT(*) / 2, MAX(a) + 1, 1 + COUNT(*), ((MAX(d))) FROM items"),
      SQL_SUCCESS)
      << failure();
  struct Expected {
    SQLSMALLINT type;
    SQLULEN precision;
    SQLSMALLINT scale;
    SQLLEN display_size;
  };
  // In the order of the select list. Arithmetic stays an integer for COUNT(*) + 1 and 2 * COUNT(a)
  // - 1, but division makes COUNT(*) / 2 a double. MAX(a) + 1 is a double too, since MAX is not a
  // count. Parentheses change nothing: ((MAX(d))) is still a date.
  const Expected expected[] = {
      {SQL_CHAR, 10, 0, 10},   {SQL_DATE, 10, 0, 10},   {SQL_REAL, 9, 2, 9},    {SQL_SMALLINT, 6, 0, 6},
      {SQL_INTEGER, 10, 0, 9}, {SQL_INTEGER, 10, 0, 9}, {SQL_DOUBLE, 15, 2, 9}, {SQL_DOUBLE, 15, 2, 9},
      {SQL_INTEGER, 10, 0, 9}, {SQL_INTEGER, 10, 0, 9}, {SQL_DOUBLE, 15, 2, 9}, {SQL_DOUBLE, 15, 2, 9},
      {SQL_INTEGER, 10, 0, 9}, {SQL_DATE, 10, 0, 10},
  };
  // ODBC numbers columns from 1, so the counter runs beside the loop and must advance once for
  // each expected row.
  SQLUSMALLINT icol = 1;
  for (const Expected& e : expected) {
    // Scale and nullable start at -1, a value no row expects, so an output the call left unwritten
    // would show.
    SQLSMALLINT type = 0, scale = -1, nullable = -1;
    SQLULEN precision = 0;
    ASSERT_EQ(SQLDescribeCol(hstmt_, icol, nullptr, 0, nullptr, &type, &precision, &scale, &nullable),
              SQL_SUCCESS)
        << icol;
    EXPECT_EQ(type, e.type) << icol;
    EXPECT_EQ(precision, e.precision) << icol;
    EXPECT_EQ(scale, e.scale) << icol;
    // Every column here is reported as nullable, COUNT included.
    EXPECT_EQ(nullable, SQL_NULLABLE) << icol;
    SQLLEN display = 0;
    ASSERT_EQ(SQLColAttributes(hstmt_, icol, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr, &display),
              SQL_SUCCESS);
    EXPECT_EQ(display, e.display_size) << icol;
    ++icol;
  }
  char name[16] = "";
  // The length and number pointers may be null when the caller wants the text alone.
  ASSERT_EQ(SQLColAttributes(hstmt_, 2, SQL_COLUMN_TYPE_NAME, name, sizeof name, nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_STREQ(name, "Date");
}

// One row answers a statement with a set function: a field beside it
// without a set function has no value there.
TEST_F(Prepared, PlainColumnsBesideSetFunctionsAreRefused) {
  // The plain column is found wherever it stands: before or after the set function, inside
  // arithmetic with one, or within parentheses.
  for (const char* text :
       {"SELECT a, COUNT(*) FROM items", "SELECT COUNT(*), c FROM items", "SELECT MAX(a), a + 1 FROM items",
        "SELECT COUNT(*) + a FROM items", "SELECT (b), SUM(b) FROM items"}) {
    EXPECT_EQ(prepare(text), SQL_ERROR) << text;
    EXPECT_EQ(failure(), "37000 39153") << text;
  }
  // Literals and parameters have a value without any row, so they may stand beside a set function.
  for (const char* text : {"SELECT COUNT(*), 1, ? FROM items", "SELECT MAX(a) + MIN(b), COUNT(c) FROM items"})
    EXPECT_EQ(prepare(text), SQL_SUCCESS) << text << " " << failure();
}

TEST_F(Prepared, DroppingAPreparedStatementGivesBackItsTree) {
  // Counted before the handle is allocated, so the final comparison covers the statement itself as
  // well as its tree.
  std::size_t before = platform::heap_block_count();
  SQLHSTMT second = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc_, &second), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(second, sql("SELECT * FROM cust WHERE name LIKE 'A%' ORDER BY name"), SQL_NTS),
            SQL_SUCCESS);
  // A loose lower bound: it shows that the prepare really did take blocks, without which the last
  // check would prove little.
  EXPECT_GT(platform::heap_block_count(), before + 4);
  // No ODBC_SQL_free_tree call comes first, so the drop itself has to release the tree.
  EXPECT_EQ(SQLFreeStmt(second, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(platform::heap_block_count(), before);
}

TEST_F(Prepared, PrepareDiscardsTheCursorName) {
  // Set directly and taken from the private heap, the one whose blocks these tests count.
  stmt_->cursor_name = platform::heap_strdup("mine");
  ASSERT_EQ(prepare("SELECT a FROM items"), SQL_SUCCESS) << failure();
  EXPECT_EQ(stmt_->cursor_name, nullptr);
}

}  // namespace

namespace {

TEST_F(Prepared, TextWithALengthIsReadNoFurther) {
  const char text[] = "SELECT a FROM itemsXYZ";
  // "SELECT a FROM items" is 19 characters. Reading on to the terminator would look for a form
  // named itemsXYZ.
  ASSERT_EQ(SQLPrepare(hstmt_, sql(text), 19), SQL_SUCCESS) << failure();
  EXPECT_STREQ(stmt_->tables->table_name, "items");
}

// Starts from a prepared SELECT to show that its two items are replaced and not added to. Catalog
// columns belong to no form, so their table is null.
TEST_F(Prepared, CatalogResultColumnsReplaceTheSelectList) {
  ASSERT_EQ(prepare("SELECT a, b FROM items"), SQL_SUCCESS) << failure();
  const CatalogColumn columns[] = {{"TABLE_NAME", SQL_VARCHAR, 21, 0, 0},
                                   {"NON_UNIQUE", SQL_SMALLINT, 5, 0, 1},
                                   {"FLAG", SQL_BIT, 1, 0, 1}};
  ASSERT_EQ(ODBC_SQL_catalog_result_columns(stmt_, 3, columns), 0);
  EXPECT_EQ(stmt_->column_count, 3);
  const COL* name = item_column(0);
  EXPECT_STREQ(name->column_name, "TABLE_NAME");
  EXPECT_EQ(name->table, nullptr);
  EXPECT_EQ(name->data_type, 'C');
  // A character column takes its given length, 21, as its size, while the SMALLINT takes 2 bytes
  // whatever its precision of 5.
  EXPECT_EQ(name->field_size, 21);
  EXPECT_EQ(item_column(1)->data_type, 'I');
  EXPECT_EQ(item_column(1)->field_size, 2);
  EXPECT_EQ(item_column(2)->data_type, 'U');
  // Exactly three items: the list ends where the catalog columns end.
  EXPECT_EQ(item(3), nullptr);

  // A timestamp is not among the types accepted here. The call returns -1 and posts no state, so a
  // caller cannot count on finding one in the error slot.
  const CatalogColumn unknown[] = {{"WHEN", SQL_TIMESTAMP, 19, 0, 1}};
  stmt_->error = ErrorSlot{};
  EXPECT_EQ(ODBC_SQL_catalog_result_columns(stmt_, 1, unknown), -1);
  EXPECT_STREQ(stmt_->error.sqlstate, "");
}

}  // namespace

namespace {

// Every allocation of a prepare made to fail in turn: the prepare fails
// cleanly (an SQLSTATE posted, nothing left behind) or succeeds.
TEST_F(Prepared, AllocationFailuresLeaveNothingBehind) {
  // Chosen for different paths: a join with a sort key and `*`, an index union, and an INSERT
  // whose column list has to be filled in.
  const std::string texts[] = {
      "SELECT * FROM ord, cust WHERE ord.c = cust.id AND ord.d > 10 ORDER BY ord.note",
      "SELECT a FROM items WHERE a = 5 OR b = 7",
      "INSERT INTO ord VALUES (1, 2, 'x')",
  };
  for (const std::string& text : texts) {
    // If a prepare makes 50 allocations, n from 1 to 50 fails each of them in turn and n = 51 lets
    // it through. The bound of 400 stops the loop should no prepare succeed.
    for (int n = 1; n < 400; ++n) {
      ODBC_SQL_free_tree(stmt_);
      std::size_t before = platform::heap_block_count();
      // Armed after the old tree is freed and the blocks are counted, so the numbering starts with
      // the prepare's own allocations.
      platform::heap_fail_nth_allocation(n);
      SQLRETURN rc = prepare(text);
      // Zero turns the failure off again before the clean-up and the checks run.
      platform::heap_fail_nth_allocation(0);
      if (rc == SQL_ERROR) {
        EXPECT_STRNE(stmt_->error.sqlstate, "") << text << " n=" << n;
      }
      // Freed whatever the outcome: a success leaves a tree behind, and after an error this must
      // be harmless.
      ODBC_SQL_free_tree(stmt_);
      ASSERT_EQ(platform::heap_block_count(), before) << text << " n=" << n;
      if (rc == SQL_SUCCESS) break;
    }
    // With no failure armed the same text must prepare on the same statement, so the failed
    // attempts left no lasting damage to it or its connection.
    ASSERT_EQ(prepare(text), SQL_SUCCESS) << failure();
  }
}

}  // namespace
