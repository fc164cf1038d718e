// INSERT, UPDATE and DELETE through the driver's entry points, linked
// directly, on a builder-made database written afresh for every test: the
// values each statement stores, SQLRowCount, NULLs and parameters, SET
// values taken from the record itself, an UPDATE of the key of the index it
// selects through, the engine's refusals, and a read-only data source.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modify/modify_fixture.h"
#include "platform/message_sink.h"
#include "tools/builder/builder.h"
#include "util/driver_manager_fixture.h"

namespace {

using modify_test::Rows;

// The form "items": k (2-byte integer, indexed), name (text 20), qty
// (4-byte integer), price (double, display 10 with 7 digits), day (date),
// code (text 6, unique and indexed); rows k = 1 .. 8, code "C<k>", qty
// k x 10, name "n<k>".
// The form "tags": id (2-byte integer), tag (text 8 with a fast-text
// index); ids 1 .. 6, tag "t<id>" for odd ids, blank for even ones.
dbbuild::Schema schema() {
  using namespace dbbuild;
  Schema s;
  s.database_name = "Mod";
  s.date_standard = 2;
  s.users = {{"ALICE", "WONDER", 1, "", "", 0, false}};
  FormDef items;
  items.name = "items";
  items.fields.push_back(field_def("k", kNumber, 2, kIndexed));
  items.fields.push_back(field_def("name", kText, 20));
  items.fields.push_back(field_def("qty", kNumber, 4));
  FieldDef price = field_def("price", kNumber, 8);
  price.numeric_type = 2;
  price.display_size = 10;
  price.significant_digits = 7;
  items.fields.push_back(price);
  items.fields.push_back(field_def("day", kDate, -1));
  items.fields.push_back(field_def("code", kText, 6, kIndexed | kUnique));
  for (int k = 1; k <= 8; ++k) {
    Record r;
    r.values = {{"k", Value::of_integer(k)},
                {"name", Value::of_text("n" + std::to_string(k))},
                {"qty", Value::of_integer(k * 10)},
                {"code", Value::of_text("C" + std::to_string(k))}};
    items.records.push_back(r);
  }
  s.forms.push_back(items);
  FormDef tags;
  tags.name = "tags";
  tags.fields = {field_def("id", kNumber, 2), field_def("tag", kText, 8, kIndexed)};
  tags.fields[1].index_type = kFastText;
  for (int id = 1; id <= 6; ++id) {
    Record r;
    r.values = {{"id", Value::of_integer(id)},
                {"tag", id % 2 != 0 ? Value::of_text("t" + std::to_string(id)) : Value::blank()}};
    tags.records.push_back(r);
  }
  s.forms.push_back(tags);

  // The form "split": id (4-byte integer, unique index in scheme 1, one
  // entry per record), w (4-byte integer); ids 0 .. 38 overflow the index's
  // root table, so that id 18 separates two tables.
  FormDef split;
  split.name = "split";
  FieldDef id = field_def("id", kNumber, 4, kIndexed | kUnique);
  id.index_scheme = 1;
  split.fields.push_back(id);
  split.fields.push_back(field_def("w", kNumber, 4));
  for (int k = 0; k <= 38; ++k) {
    Record r;
    r.values = {{"id", Value::of_integer(k)}, {"w", Value::of_integer(0)}};
    split.records.push_back(r);
  }
  s.forms.push_back(split);
  return s;
}

class Databases : public test_util::DriverManagerFixture {
 public:
  Databases() : DriverManagerFixture("varnholt-modify", "/nonexistent/libVarnholt.so") {}
  void SetUp() override {
    DriverManagerFixture::SetUp();
    platform::message_sink_set_suppressed(true);
  }

 protected:
  std::string switches(const std::filesystem::path&) const override {
    return "Suppress Error Messages = Yes\n";
  }
  std::string data_sources(const std::filesystem::path& root) const override {
    const std::string db = (root / "db").string(), de = (root / "de").string();
    return test_util::data_source("Mod", db, "Mod", de) + test_util::data_source("ModRead", db, "Mod", de) +
           "ReadOnly = Yes\n";
  }
};
const auto* const kDatabases = ::testing::AddGlobalTestEnvironment(new Databases);

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

class Modify : public ::testing::Test {
 protected:
  void SetUp() override {
    modify_test::write_fresh_database(schema());
    if (HasFatalFailure()) return;
    connect("Mod");
  }
  void TearDown() override { disconnect(); }
  void connect(const char* dsn) {
    ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(henv_, &hdbc_), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(hdbc_, sql(dsn), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(hdbc_, &hstmt_), SQL_SUCCESS);
  }
  void disconnect() {
    if (hstmt_ != nullptr) SQLFreeStmt(hstmt_, SQL_DROP);
    hstmt_ = nullptr;
    SQLDisconnect(hdbc_);
    SQLFreeConnect(hdbc_);
    SQLFreeEnv(henv_);
  }
  // SQLSTATE and native error of the statement's first diagnostic.
  std::string state() {
    SQLCHAR sqlstate[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[512] = "";
    SQLSMALLINT length = 0;
    SQLError(nullptr, nullptr, hstmt_, sqlstate, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(sqlstate)) + " " + std::to_string(native);
  }
  // Executes a changing statement: "ok <row count>" or the diagnostic.
  std::string run(const char* text) {
    SQLRETURN rc = SQLExecDirect(hstmt_, sql(text), SQL_NTS);
    if (rc != SQL_SUCCESS) return state();
    SQLLEN count = -2;
    if (SQLRowCount(hstmt_, &count) != SQL_SUCCESS) return "SQLRowCount " + state();
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    return "ok " + std::to_string(count);
  }
  // The rows of a SELECT, columns joined by "|", NULL as "NULL".
  Rows select(const char* text) {
    return modify_test::select_rows(hstmt_, text, [this] { return state(); });
  }

  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
  SQLHSTMT hstmt_ = nullptr;
};

TEST_F(Modify, InsertStoresEachValueAndLeavesTheRestBlank) {
  const struct {
    const char* statement;
    const char* expected;  // k, name, qty, price, day, code of the new record
  } kCases[] = {
      {"INSERT INTO items (k, name, code) VALUES (20, NULL, 'X20')", "20|NULL|NULL|NULL|NULL|X20"},
      {"INSERT INTO items (code, k, qty, price) VALUES ('X21', 21, -5, 2.5)", "21|NULL|-5|2.50|NULL|X21"},
      {"INSERT INTO items (k, day, code) VALUES (22, {d '1996-06-01'}, 'X22')",
       "22|NULL|NULL|NULL|1996-06-01|X22"},
      {"INSERT INTO items VALUES (23, 'all', 7, 0.125, {d '2001-12-31'}, 'X23')",
       "23|all|7|0.12|2001-12-31|X23"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(run(c.statement), "ok 1");
  }
  EXPECT_EQ(select("SELECT k, name, qty, price, day, code FROM items WHERE k >= 20"),
            (Rows{kCases[0].expected, kCases[1].expected, kCases[2].expected, kCases[3].expected}));
  EXPECT_EQ(select("SELECT COUNT(*) FROM items"), Rows{"12"});
}

TEST_F(Modify, InsertListsOfDifferentLengthsAreRefused) {
  EXPECT_EQ(run("INSERT INTO items (k, code) VALUES (30)"), "21S01 0");
  EXPECT_EQ(run("INSERT INTO items (k) VALUES (30, 'X30')"), "21S01 0");
  EXPECT_EQ(run("INSERT INTO items VALUES (30)"), "21S01 0");
  EXPECT_EQ(select("SELECT COUNT(*) FROM items"), Rows{"8"});
}

TEST_F(Modify, InsertWithParametersIncludingNull) {
  ASSERT_EQ(SQLPrepare(hstmt_, sql("INSERT INTO items (k, name, code) VALUES (?, ?, ?)"), SQL_NTS),
            SQL_SUCCESS)
      << state();
  SQLSMALLINT k = 0;
  char name[21] = "", code[7] = "";
  SQLLEN name_length = SQL_NTS, code_length = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_SHORT, SQL_SMALLINT, 0, 0, &k, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 20, 0, name, sizeof name,
                             &name_length),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt_, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 6, 0, code, sizeof code,
                             &code_length),
            SQL_SUCCESS);
  const struct {
    SQLSMALLINT k;
    const char* name;  // null: SQL_NULL_DATA
    const char* code;
  } kRows[] = {{40, "forty", "X40"}, {41, nullptr, "X41"}, {42, "Åsa", "X42"}};
  for (const auto& r : kRows) {
    k = r.k;
    std::snprintf(name, sizeof name, "%s", r.name ? r.name : "");
    name_length = r.name ? SQL_NTS : SQL_NULL_DATA;
    std::snprintf(code, sizeof code, "%s", r.code);
    EXPECT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << state();
  }
  SQLFreeStmt(hstmt_, SQL_RESET_PARAMS);
  EXPECT_EQ(select("SELECT k, name FROM items WHERE k >= 40"), (Rows{"40|forty", "41|NULL", "42|Åsa"}));
}

TEST_F(Modify, UpdateAndDeleteCountTheirRecords) {
  const struct {
    const char* statement;
    const char* result;
  } kCases[] = {
      {"UPDATE items SET name = 'even' WHERE k = 2 OR k = 4 OR k = 6", "ok 3"},
      {"UPDATE items SET qty = qty + 1, price = qty / 4 WHERE k <= 2", "ok 2"},
      {"UPDATE items SET name = NULL WHERE k = 8", "ok 1"},
      {"UPDATE items SET name = 'none' WHERE k = 99", "ok 0"},
      {"DELETE FROM items WHERE k = 3", "ok 1"},
      {"DELETE FROM items WHERE name = 'even'", "ok 3"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(run(c.statement), c.result);
  }
  // The values of SET come from the record as it was: price = 10 / 4.
  EXPECT_EQ(select("SELECT k, name, qty, price FROM items"),
            (Rows{"1|n1|11|2.50", "5|n5|50|NULL", "7|n7|70|NULL", "8|NULL|80|NULL"}));
  EXPECT_EQ(run("DELETE FROM items"), "ok 4");
  EXPECT_EQ(select("SELECT COUNT(*) FROM items"), Rows{"0"});
}

// A fast-text index holds the hashes of its texts: IS NULL reads the
// entries of the blank text's hash, LIKE reads linearly.
TEST_F(Modify, ChangesSelectedThroughAFastTextIndexReachEveryRecord) {
  EXPECT_EQ(run("UPDATE tags SET id = id + 10 WHERE tag LIKE 't%'"), "ok 3");
  EXPECT_EQ(run("DELETE FROM tags WHERE tag IS NULL"), "ok 3");
  EXPECT_EQ(select("SELECT id, tag FROM tags"), (Rows{"11|t1", "13|t3", "15|t5"}));
  EXPECT_EQ(select("SELECT id FROM tags WHERE tag = 't3'"), Rows{"13"});
  EXPECT_EQ(run("DELETE FROM tags WHERE tag IS NULL"), "ok 0");
}

TEST_F(Modify, SetValuesAreTakenBeforeAnyFieldChanges) {
  EXPECT_EQ(run("UPDATE items SET name = code, code = name WHERE k = 1"), "ok 1");
  EXPECT_EQ(select("SELECT name, code FROM items WHERE k = 1"), Rows{"C1|n1"});
}

TEST_F(Modify, UpdatingTheKeyOfTheIndexReadChangesEachRecordOnce) {
  // k is indexed: the WHERE reads through k's index, and each record moves
  // up the index as it is changed.
  EXPECT_EQ(run("UPDATE items SET k = k + 10 WHERE k > 5"), "ok 3");
  EXPECT_EQ(select("SELECT k FROM items"), (Rows{"1", "2", "3", "4", "5", "16", "17", "18"}));
  EXPECT_EQ(select("SELECT k FROM items WHERE k > 10"), (Rows{"16", "17", "18"}));
}

// The duplicate check of the unique index finds the record itself under
// its key, also when the key separates two tables of a scheme-1 index.
TEST_F(Modify, UpdatingARecordWhoseKeySeparatesIndexTablesOfSchemeOne) {
  EXPECT_EQ(run("UPDATE split SET w = 1 WHERE id = 18"), "ok 1");
  EXPECT_EQ(run("UPDATE split SET w = w + 2 WHERE id BETWEEN 8 AND 28"), "ok 21");
  EXPECT_EQ(select("SELECT id, w FROM split WHERE id BETWEEN 17 AND 19"), (Rows{"17|2", "18|3", "19|2"}));
  EXPECT_EQ(select("SELECT COUNT(*) FROM split WHERE w = 2"), Rows{"20"});
  // The key itself still refuses another record's value.
  EXPECT_EQ(run("UPDATE split SET id = 18 WHERE id = 17"), "S1000 -42");
}

TEST_F(Modify, UpdateWithANullParameterClearsTheField) {
  ASSERT_EQ(SQLPrepare(hstmt_, sql("UPDATE items SET qty = ? WHERE k >= 7"), SQL_NTS), SQL_SUCCESS);
  SQLINTEGER qty = 0;
  SQLLEN indicator = SQL_NULL_DATA;
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &qty, 0, &indicator),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << state();
  SQLLEN count = 0;
  ASSERT_EQ(SQLRowCount(hstmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
  SQLFreeStmt(hstmt_, SQL_RESET_PARAMS);
  EXPECT_EQ(select("SELECT qty FROM items WHERE k >= 6"), (Rows{"60", "NULL", "NULL"}));
}

TEST_F(Modify, TheEnginesRefusalsComeWithItsCode) {
  const struct {
    const char* statement;
    const char* result;
  } kCases[] = {
      {"INSERT INTO items (k, code) VALUES (50, 'C3')", "S1000 -42"},
      {"UPDATE items SET code = 'C2' WHERE k = 1", "S1000 -42"},
      {"UPDATE items SET code = 'C1' WHERE k = 1", "ok 1"},
      {"INSERT INTO items (k, code) VALUES (50, 'toolong')", "22001 0"},
      {"UPDATE items SET qty = 'many' WHERE k = 1", "22005 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(run(c.statement), c.result);
  }
  EXPECT_EQ(select("SELECT COUNT(*) FROM items"), Rows{"8"});
  EXPECT_EQ(select("SELECT code FROM items WHERE k <= 2"), (Rows{"C1", "C2"}));
}

TEST_F(Modify, AReadOnlyDataSourceRefusesEveryChange) {
  const auto data = test_util::DriverManagerFixture::root() / "db";
  auto snapshot = [&] {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(data))
      files.push_back(entry.path().filename().string() + ":" + std::to_string(entry.file_size()) + ":" +
                      std::to_string(entry.last_write_time().time_since_epoch().count()));
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto before = snapshot();
  disconnect();
  connect("ModRead");
  for (const char* statement :
       {"INSERT INTO items (k, code) VALUES (60, 'X60')", "UPDATE items SET qty = 1", "DELETE FROM items"}) {
    SCOPED_TRACE(statement);
    EXPECT_EQ(run(statement), "42000 0");
  }
  EXPECT_EQ(select("SELECT COUNT(*) FROM items"), Rows{"8"});
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
