// The values INSERT, UPDATE and WHERE take, through the driver's entry
// points linked directly, on a builder-made database written afresh for
// every test: numeric strings compared and stored by their digits, signs,
// exponents and parenthesised first operands, text the DataEase code page
// cannot hold, numbers a field cannot hold, and a statement that is refused
// leaving every record as it was.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "modify/modify_fixture.h"
#include "platform/message_sink.h"
#include "tools/builder/builder.h"
#include "util/driver_manager_fixture.h"

namespace {

using modify_test::Rows;

// The form "T": Id (4-byte integer, unique index), P (numeric string of 9
// digits shown through 000-00-0000), Qty (2-byte integer), Amount (double,
// display 10 with 7 significant digits: up to 9999999.99), Name (text 20),
// with the rows (1, 123456789, 5, 10.5, Jürgen) and (2, 987654321, 7, 2.25,
// Anna).
dbbuild::Schema schema() {
  using namespace dbbuild;
  Schema s;
  s.database_name = "Values";
  // The name and password here have to match the ones Values::SetUp passes to SQLConnect.
  s.users = {{"ALICE", "WONDER", 1, "", "", 0, false}};
  FormDef t;
  t.name = "T";
  t.fields.push_back(field_def("Id", kNumber, 4, kIndexed | kUnique));
  FieldDef p = field_def("P", kNumericString, 9);
  p.mask = "000-00-0000";
  t.fields.push_back(p);
  // Two bytes hold -32768 to 32767, the limit the refusal tests below push against with 40000 and
  // with Qty * 5000.
  t.fields.push_back(field_def("Qty", kNumber, 2));
  FieldDef amount = field_def("Amount", kNumber, 8);
  amount.numeric_type = 2;
  amount.display_size = 10;
  amount.significant_digits = 7;
  t.fields.push_back(amount);
  t.fields.push_back(field_def("Name", kText, 20));
  // Texts are given to the builder as code page bytes, so ü is the single byte \x81; the tests
  // themselves write and read it as UTF-8. The escape ends by itself, because the r after it is no
  // hexadecimal digit.
  const struct {
    int id;
    const char* p;
    int qty;
    double amount;
    const char* name;
  } kRows[] = {{1, "123456789", 5, 10.5, "J\x81rgen"}, {2, "987654321", 7, 2.25, "Anna"}};  // CP437 ü
  for (const auto& r : kRows) {
    Record record;
    record.values = {{"Id", Value::of_integer(r.id)},
                     {"P", Value::of_text(r.p)},
                     {"Qty", Value::of_integer(r.qty)},
                     {"Amount", Value::of_real(r.amount)},
                     {"Name", Value::of_text(r.name)}};
    t.records.push_back(record);
  }
  s.forms.push_back(t);
  return s;
}

constexpr const char* kBothRows = "SELECT Id, P, Qty, Amount, Name FROM T";
// What kBothRows returns while the seed rows are untouched: P through its mask, Amount with two
// decimals. A change to the seed rows or to the column list of kBothRows must be repeated here.
const Rows kUnchanged = {"1|123-45-6789|5|10.50|Jürgen", "2|987-65-4321|7|2.25|Anna"};

class Databases : public test_util::DriverManagerFixture {
 public:
  Databases() : DriverManagerFixture("varnholt-values", "/nonexistent/libVarnholt.so") {}
  void SetUp() override {
    DriverManagerFixture::SetUp();
    platform::message_sink_set_suppressed(true);
  }

 protected:
  std::string switches(const std::filesystem::path&) const override {
    return "Suppress Error Messages = Yes\n";
  }
  // The directories "db" and "de" are the ones write_fresh_database fills under the same root, so
  // the data source stays valid while each test replaces the files behind it.
  std::string data_sources(const std::filesystem::path& root) const override {
    return test_util::data_source("Values", (root / "db").string(), "Values", (root / "de").string());
  }
};
// The variable exists for its initialiser, which registers the environment before main runs.
// GoogleTest takes ownership of the object and deletes it.
const auto* const kDatabases = ::testing::AddGlobalTestEnvironment(new Databases);

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

class Values : public ::testing::Test {
 protected:
  // The database is written before connecting. A failed ASSERT inside write_fresh_database returns
  // from that helper only, so HasFatalFailure is what stops SetUp from connecting to a database
  // that was not built.
  void SetUp() override {
    modify_test::write_fresh_database(schema());
    if (HasFatalFailure()) return;
    ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(henv_, &hdbc_), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(hdbc_, sql("Values"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(hdbc_, &hstmt_), SQL_SUCCESS);
  }
  // Handles go in the reverse order of their allocation, and ODBC wants the connection closed
  // before its handle is freed.
  void TearDown() override {
    SQLFreeStmt(hstmt_, SQL_DROP);
    SQLDisconnect(hdbc_);
    SQLFreeConnect(hdbc_);
    SQLFreeEnv(henv_);
  }
  // Gives the five-character SQLSTATE without the native error. SQLError hands out each diagnostic
  // once, and another call on the statement discards what is pending, so this has to be called
  // straight after the call that failed or warned.
  std::string state() {
    SQLCHAR sqlstate[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[512] = "";
    SQLSMALLINT length = 0;
    SQLError(nullptr, nullptr, hstmt_, sqlstate, &native, message, sizeof message, &length);
    return reinterpret_cast<char*>(sqlstate);
  }
  // "ok <row count>", "info <SQLSTATE> <row count>" for a warning, or the
  // SQLSTATE of the refusal.
  std::string finish(SQLRETURN rc) {
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return state();
    // The warning is read before SQLRowCount, which would clear it from the statement.
    const std::string info = rc == SQL_SUCCESS_WITH_INFO ? "info " + state() + " " : "ok ";
    // ODBC itself uses -1 for an unknown count, so a -2 in the result tells that SQLRowCount wrote
    // nothing.
    SQLLEN count = -2;
    SQLRowCount(hstmt_, &count);
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    return info + std::to_string(count);
  }
  std::string run(const char* text) { return finish(SQLExecDirect(hstmt_, sql(text), SQL_NTS)); }
  // The statement with one SQL_C_DOUBLE parameter.
  std::string run_with(const char* text, double value) {
    SQLFreeStmt(hstmt_, SQL_RESET_PARAMS);
    // ODBC keeps the address of `value` and reads it at execution. The binding must therefore be
    // reset before this function returns and the parameter goes out of scope; finish has already
    // read diagnostic and count by then.
    SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &value, 0, nullptr);
    std::string result = finish(SQLExecDirect(hstmt_, sql(text), SQL_NTS));
    SQLFreeStmt(hstmt_, SQL_RESET_PARAMS);
    return result;
  }
  Rows select(const char* text) {
    return modify_test::select_rows(hstmt_, text, [this] { return state(); });
  }

  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
  SQLHSTMT hstmt_ = nullptr;
};

TEST_F(Values, ANumericStringComparesByItsDigitsWithOrWithoutItsMask) {
  const struct {
    const char* where;
    // The expected Ids, or the single row "execute <SQLSTATE>" that select_rows returns for a
    // refused statement.
    Rows ids;
  } kCases[] = {
      {"P = '123-45-6789'", {"1"}},    {"P = '123456789'", {"1"}},
      {"P = ' 12-345-6789 '", {"1"}},  {"P <> '123-45-6789'", {"2"}},
      {"P > '500-00-0000'", {"2"}},    {"P IN ('987-65-4321', '1')", {"2"}},
      {"P = '123-45-67890'", {}},  // more digits than the field holds
      {"P < '123-45-67890'", {"1"}},   {"P = '12a456789'", {"execute 22005"}},
      {"P = '--'", {"execute 22005"}},
  };
  // Blanks and dashes are ignored wherever they stand: ' 12-345-6789 ' is 123456789. Order goes
  // digit by digit from the left, not by magnitude: against the ten digits 1234567890, 123456789
  // is smaller as its prefix, while 987654321 is greater by its first digit. A letter, or no digit
  // at all, is an error.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(select(("SELECT Id FROM T WHERE " + std::string(c.where)).c_str()), c.ids);
  }
  EXPECT_EQ(run("DELETE FROM T WHERE P = '987-65-4321'"), "ok 1");
  EXPECT_EQ(select("SELECT Id FROM T"), Rows{"1"});
}

TEST_F(Values, ANumericStringStoresItsDigitsAndNothingElse) {
  EXPECT_EQ(run("INSERT INTO T (Id, P) VALUES (3, '555-12-3456')"), "ok 1");
  EXPECT_EQ(run("INSERT INTO T (Id, P) VALUES (4, '555123457')"), "ok 1");
  EXPECT_EQ(select("SELECT Id, P FROM T WHERE Id > 2"), (Rows{"3|555-12-3456", "4|555-12-3457"}));
  // Storing is stricter than comparing: ten digits, which a WHERE accepts, are refused here with
  // 22001. Id 5 is reused because none of these inserts leaves a record.
  EXPECT_EQ(run("INSERT INTO T (Id, P) VALUES (5, '12a456789')"), "22005");
  EXPECT_EQ(run("INSERT INTO T (Id, P) VALUES (5, '---')"), "22005");
  EXPECT_EQ(run("INSERT INTO T (Id, P) VALUES (5, '123-45-67890')"), "22001");
  EXPECT_EQ(run("UPDATE T SET P = '12a456789' WHERE Id = 1"), "22005");
  EXPECT_EQ(run("UPDATE T SET P = '-' WHERE Id = 1"), "22005");
  EXPECT_EQ(select("SELECT Id, P FROM T WHERE Id <= 2"), (Rows{"1|123-45-6789", "2|987-65-4321"}));
  EXPECT_EQ(select("SELECT COUNT(*) FROM T"), Rows{"4"});
}

TEST_F(Values, SignsExponentsAndParenthesisedFirstOperands) {
  // (5 + 1) * 2 = 12 fails and (7 + 1) * 2 = 16 passes. The opening parenthesis belongs to an
  // operand here, whereas in the next statement one also encloses a whole condition.
  EXPECT_EQ(select("SELECT Id FROM T WHERE (Qty + 1) * 2 > 13"), Rows{"2"});
  EXPECT_EQ(select("SELECT Id FROM T WHERE (Qty + 1) * 2 > 13 OR (Id = 1 AND (Qty) = 5)"), (Rows{"1", "2"}));
  EXPECT_EQ(select("SELECT Id FROM T WHERE Amount > 1.5E0 AND Amount < 1e1"), Rows{"2"});
  // The computed column comes back with two decimals, -7.00, though Qty itself reads as an
  // integer.
  EXPECT_EQ(select("SELECT Id, -Qty FROM T WHERE -Qty < -6"), Rows{"2|-7.00"});
  EXPECT_EQ(run("UPDATE T SET Qty = -Qty"), "ok 2");
  EXPECT_EQ(run("INSERT INTO T (Id, Amount, Qty) VALUES (3, 1.5E2, -2e0)"), "ok 1");
  EXPECT_EQ(select("SELECT Id, Qty, Amount FROM T"), (Rows{"1|-5|10.50", "2|-7|2.25", "3|-2|150.00"}));
  // A column named twice is refused, also when the names differ only in case, as Id and id do
  // below.
  EXPECT_EQ(run("INSERT INTO T (Id, Id) VALUES (20, 21)"), "37000");
  EXPECT_EQ(run("INSERT INTO T (Id, Qty, id) VALUES (20, 1, 21)"), "37000");
  EXPECT_EQ(select("SELECT COUNT(*) FROM T"), Rows{"3"});
}

TEST_F(Values, TextTheCodePageCannotHoldIsRefusedAndStoresNothing) {
  EXPECT_EQ(run("INSERT INTO T (Id, Name) VALUES (3, 'Łódź')"), "22005");
  EXPECT_EQ(run("UPDATE T SET Name = 'Łódź' WHERE Id = 1"), "22005");
  // Qty = 1 alone would be valid; the refused Name must keep it from being stored too.
  EXPECT_EQ(run("UPDATE T SET Qty = 1, Name = 'Zürich €' WHERE Id = 2"), "22005");
  EXPECT_EQ(select(kBothRows), kUnchanged);
  // No stored text equals it.
  EXPECT_EQ(select("SELECT Id FROM T WHERE Name = '?ód?'"), Rows{});
  EXPECT_EQ(select("SELECT Id FROM T WHERE Name = 'Łódź'"), Rows{});
  // In a comparison such text is no error: it equals nothing, so <> holds for both rows.
  EXPECT_EQ(select("SELECT Id FROM T WHERE Name <> 'Łódź'"), (Rows{"1", "2"}));
  EXPECT_EQ(run("INSERT INTO T (Id, Name) VALUES (3, 'Łódź')"), "22005");
  EXPECT_EQ(run("INSERT INTO T (Id, Name) VALUES (3, 'Łodz')"), "22005");
  // Characters outside ASCII pass when the code page has them, as it has ü, ö and ß.
  EXPECT_EQ(run("INSERT INTO T (Id, Name) VALUES (3, 'Jürgen Größe')"), "ok 1");
  EXPECT_EQ(select("SELECT Name FROM T WHERE Id = 3"), Rows{"Jürgen Größe"});
}

TEST_F(Values, NumbersAFieldCannotHoldAreRefusedAndStoreNothing) {
  // 10000000 lies just above the largest Amount, 9999999.99. NaN needs its own cases because every
  // ordered comparison with it is false, so a plain test against the limits would not catch it.
  const struct {
    const char* statement;
    double value;
    const char* result;
  } kCases[] = {
      {"INSERT INTO T (Id, Amount) VALUES (3, ?)", std::nan(""), "22003"},
      {"INSERT INTO T (Id, Amount) VALUES (3, ?)", HUGE_VAL, "22003"},
      {"INSERT INTO T (Id, Amount) VALUES (3, ?)", -HUGE_VAL, "22003"},
      {"INSERT INTO T (Id, Amount) VALUES (3, ?)", 1e300, "22003"},
      {"INSERT INTO T (Id, Amount) VALUES (3, ?)", 10000000.0, "22003"},
      {"INSERT INTO T (Id, Qty) VALUES (3, ?)", std::nan(""), "22003"},
      {"INSERT INTO T (Id, Qty) VALUES (3, ?)", 40000.0, "22003"},
      {"UPDATE T SET Amount = ? WHERE Id = 1", 1e300, "22003"},
      {"UPDATE T SET Qty = ? WHERE Id = 1", -HUGE_VAL, "22003"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.statement) + " with " + std::to_string(c.value));
    EXPECT_EQ(run_with(c.statement, c.value), c.result);
  }
  EXPECT_EQ(run("INSERT INTO T (Id, Qty) VALUES (3, '12abc')"), "22005");
  EXPECT_EQ(run("INSERT INTO T (Id, Qty) VALUES (3, 1E300)"), "22003");
  // One record's value is refused: neither record changes.
  EXPECT_EQ(run("UPDATE T SET Qty = Qty * 5000"), "22003");
  // The offending record differs between the two updates: 5 * 5000 = 25000 fits and 7 * 5000 =
  // 35000 does not, while here 10.5 gives 10500000, too large, and 2.25 gives 2250000, which fits.
  EXPECT_EQ(run("UPDATE T SET Amount = Amount * 1000000"), "22003");
  EXPECT_EQ(select(kBothRows), kUnchanged);
}

// The cut goes toward zero: -12.5 becomes -12, and 5 / 2 and 7 / 2 become 2 and 3. 12.0 loses
// nothing and so brings no warning. The statement still succeeds and counts its records.
TEST_F(Values, AFractionAnIntegerFieldCannotKeepIsCutWithAWarning) {
  EXPECT_EQ(run("INSERT INTO T (Id, Qty) VALUES (3, 3003.7)"), "info 01S07 1");
  EXPECT_EQ(run("INSERT INTO T (Id, Qty) VALUES (4, '-12.5')"), "info 01S07 1");
  EXPECT_EQ(run("INSERT INTO T (Id, Qty) VALUES (5, 12.0)"), "ok 1");
  EXPECT_EQ(run("UPDATE T SET Qty = Qty / 2 WHERE Id <= 2"), "info 01S07 2");
  EXPECT_EQ(run_with("UPDATE T SET Qty = ? WHERE Id = 5", 8.25), "info 01S07 1");
  EXPECT_EQ(select("SELECT Id, Qty FROM T"), (Rows{"1|2", "2|3", "3|3003", "4|-12", "5|8"}));
  // A comparison with a fraction is no cut: nothing equals it.
  EXPECT_EQ(select("SELECT Id FROM T WHERE Qty = 2.5"), Rows{});
  // Were 1.5 cut to 1 as a stored value is, this would find Id 1, and the Id < 1.5 below would
  // lose it.
  EXPECT_EQ(select("SELECT Id FROM T WHERE Id = 1.5"), Rows{});
  EXPECT_EQ(select("SELECT Id FROM T WHERE Id < 1.5"), Rows{"1"});
}

}  // namespace
