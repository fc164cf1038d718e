// The catalog result sets through the driver's entry points, linked
// directly, on builder-made databases: which forms SQLTables lists by type
// and pattern, the columns SQLColumns gives for every field kind, keys and
// indexes by SQLStatistics, SQLSpecialColumns, the type information rows,
// the name rules (escapes, Replace pairs, short buffers) and the calls the
// driver declines.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "tools/builder/builder.h"
#include "util/driver_manager_fixture.h"

namespace {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// Builds a field through the builder's field_def. The schemas below pass length -1 for the choice,
// date and time fields and a positive length for the others. With no attributes given, the field
// is an ordinary visible column that belongs to no key and no index.
dbbuild::FieldDef field(const char* name, std::uint8_t type, int length, std::uint8_t attributes = 0) {
  return dbbuild::field_def(name, type, length, attributes);
}

// Builds a number field with an explicit numeric type and display format. In these schemas numeric
// type 1 goes with four bytes and type 2 with eight. The call with display 9 and digits 6 is later
// expected as precision 9 and scale 2, so changing either number means changing the expected rows
// of several tests.
dbbuild::FieldDef number(const char* name, int length, std::uint8_t numeric_type, int display, int digits) {
  dbbuild::FieldDef f = dbbuild::field_def(name, dbbuild::kNumber, length);
  f.numeric_type = numeric_type;
  f.display_size = display;
  f.significant_digits = static_cast<std::uint8_t>(digits);
  return f;
}

// Assembles a form from its fields, which are taken by value and moved in, so a caller may pass a
// braced list or a vector it still needs. Type 0 leaves the choice between user and system form to
// the name, as "$DeStatDaily" shows.
dbbuild::FormDef form(const char* name, std::vector<dbbuild::FieldDef> fields, std::uint16_t type = 0) {
  dbbuild::FormDef f;
  f.name = name;
  f.type = type;
  f.fields = std::move(fields);
  return f;
}

// The attribute bit for a hidden field. It is combined with the builder's own attribute bits, so
// it must stay a single bit that none of those uses.
constexpr std::uint8_t kHidden = 0x80;

// The forms of the version-5 database "Cat" (besides the builder's own
// system forms "Users", type 0x0005, and "Configuration", type 0x0001):
//
//   Customers     one field of every kind; id carries both key bits and is
//                 the form's only unique-key field; secret is hidden
//   Keys          a and b only in the unique key (0x08), c, d, e only
//                 indexed (0x02)
//   Wide          twelve indexed fields
//   Order.Lines   a full stop in the name (Replace pairs)
//   A_B, AxB      names for the escaped underscore
//   Special       unique-key fields of one byte, fixed, floating and memo
//   Ghost         every field hidden: not a table
//   $DeStatDaily, Application Objects   system forms by their names
//   Internal      system type bits 0x0101 with 0x0200: a user form
//   Seats         no unique field; the unique compound index "place"
dbbuild::Schema cat_schema() {
  using namespace dbbuild;
  // The order in which forms are pushed here is the dictionary order that the tests expect, with
  // "Users" and "Configuration" in front. Adding or moving a form shifts the lists in the
  // SQLTables and SQLColumns tests, the row count 13 and the fixed row positions 2, 10 and 11.
  Schema s;
  s.database_name = "Cat";
  // The fixture's connect() logs in with exactly this name and password, so the two must change
  // together.
  s.users = {{"ALICE", "WONDER", 1, "", "", 0, false}};
  // The precision expected of this field is 5, the length of "Green", the longest choice. A longer
  // choice would change the expected SQLColumns row.
  FieldDef colour = field("colour", kChoice, -1);
  colour.choices = {"Red", "Green"};
  s.forms.push_back(form("Customers", {
                                          field("id", kNumber, 2, kIndexed | kUnique),
                                          field("name", kText, 30, kRequired),
                                          field("tiny", kNumber, 1),
                                          field("big", kNumber, 4),
                                          number("fixed", 4, 1, 9, 6),
                                          number("floating", 8, 2, 10, 7),
                                          field("day", kDate, -1),
                                          field("at", kTime, -1),
                                          colour,
                                          field("notes", kLongText, 40),
                                          field("secret", kText, 5, kHidden),
                                      }));
  // The three attribute groups keep key and index apart: a and b have the unique bit without the
  // index bit, c, d and e the reverse, and f has neither. This lets the statistics test tell which
  // bit puts a field into which index.
  FormDef keys = form(
      "Keys", {field("a", kText, 4, kUnique), field("b", kText, 4, kUnique), field("c", kText, 4, kIndexed),
               field("d", kText, 4, kIndexed), field("e", kText, 4, kIndexed), field("f", kText, 4)});
  // The last value of each index says whether it is unique: "fc" is expected with NON_UNIQUE 1 and
  // "ef" with 0. Both list two fields, so each gives two statistics rows, numbered 1 and 2.
  keys.compound_indexes = {{"fc", -1, {"f", "c"}, false}, {"ef", -1, {"e", "f"}, true}};
  s.forms.push_back(keys);
  std::vector<FieldDef> wide;
  // Runs from 'a' to 'l' and so names the fields wa to wl. None has the unique bit, so the form
  // has indexes but no key.
  for (char c = 'a'; c < 'a' + 12; ++c)
    wide.push_back(field((std::string("w") + c).c_str(), kText, 3, kIndexed));
  s.forms.push_back(form("Wide", wide));
  // With the default Replace pairs the catalog calls report this name as "Order,Lines". SQL text
  // can still name the form with its full stop when it is quoted.
  s.forms.push_back(
      form("Order.Lines", {field("line", kNumber, 2, kIndexed | kUnique), field("item", kText, 20)}));
  // This form and the next differ only where the pattern A_B has its underscore. The bare pattern
  // therefore matches both, and the escaped one matches this form alone.
  s.forms.push_back(form("A_B", {field("x", kText, 2)}));
  s.forms.push_back(form("AxB", {field("x", kText, 2)}));
  // number() takes no attributes, so x and f get their unique bit in the next statement. None of
  // these fields has the index bit, since SQLSpecialColumns is expected to go by the unique bit.
  FieldDef t = field("t", kNumber, 1, kUnique), x = number("x", 4, 1, 9, 6), f = number("f", 8, 2, 10, 7);
  x.attributes = f.attributes = kUnique;
  s.forms.push_back(form("Special", {t, x, f, field("m", kLongText, 20, kUnique)}));
  // Its single field is hidden, and in a version-5 database hidden fields are no columns. The form
  // is thus left without any column, and neither SQLTables nor SQLColumns reports it.
  s.forms.push_back(form("Ghost", {field("g", kText, 2, kHidden)}));
  s.forms.push_back(form("$DeStatDaily", {field("x", kText, 2)}));
  s.forms.push_back(form("Application Objects", {field("x", kText, 2)}));
  // 0x0301 is 0x0101 with 0x0200 added. The form must come out as TABLE, which shows that the
  // extra bit outweighs the system bits.
  s.forms.push_back(form("Internal", {field("x", kText, 2)}, 0x0301));
  // No unique field: the unique compound index "place" is the key.
  FormDef seats = form("Seats", {field("seat", kNumber, 2), field("row", kText, 2), field("hall", kText, 8)});
  // The unique index lists its fields in the reverse of their order in the form, so the primary
  // key test can tell index order from field order. The index that is not unique comes first, so a
  // lookup that simply took the first compound index would fail the test.
  seats.compound_indexes = {{"by row", -1, {"row"}, false}, {"place", -1, {"hall", "row", "seat"}, true}};
  s.forms.push_back(seats);
  return s;
}

// A version-8 database: its hidden fields are columns. Its form "Staff" has
// a field that its second user may not view.
dbbuild::Schema v8_schema() {
  using namespace dbbuild;
  // Kept apart from the version-5 schema because the version decides whether hidden fields are
  // columns. "Customers" exists in both with a hidden "secret", so one test can compare the two
  // answers.
  Schema s;
  s.database_name = "Cat8";
  s.dictionary_version = DictionaryVersion::V8;
  s.users = {{"ALICE", "WONDER", 1, "", "", 0, false}};
  s.forms.push_back(
      form("Customers", {field("id", kNumber, 2, kIndexed | kUnique), field("secret", kText, 5, kHidden)}));
  // BOB (level 5) may not view "salary" (view security 2).
  s.users.push_back({"BOB", "BUILDER", 5, "", "", 0, false});
  // Has the same format as "fixed" in the other schema, so its description is also expected as
  // precision 9 and scale 2, even for the user who may not view it.
  FieldDef salary = number("salary", 4, 1, 9, 6);
  salary.view_security = 2;
  FormDef staff = form("Staff", {field("who", kText, 10), salary});
  // The record stores a real salary, 1234.5. A NULL read by BOB can then come only from the view
  // restriction and not from an empty field.
  Record row;
  row.values = {{"who", Value::of_text("Wendy")}, {"salary", Value::of_real(1234.5)}};
  staff.records.push_back(row);
  s.forms.push_back(staff);
  return s;
}

// The environment shared by the whole test program: it writes the two databases and supplies the
// settings and data sources through which the tests reach them. The tests only read these
// databases, which is why they can share them and still run in any order.
class Databases : public test_util::DriverManagerFixture {
 public:
  // The library path need not exist, because the tests call the driver's entry points linked into
  // the program and do not load it by this path.
  Databases() : DriverManagerFixture("varnholt-catalog", "/nonexistent/libVarnholt.so") {}
  // The base setup runs first, and then messages are suppressed for the tests that follow, many of
  // which provoke errors on purpose.
  void SetUp() override {
    DriverManagerFixture::SetUp();
    platform::message_sink_set_suppressed(true);
  }

 protected:
  // Returns an empty text on success and otherwise the builder's error. The first database that
  // cannot be written ends the work.
  std::string prepare(const std::filesystem::path& root) override {
    std::string error;
    // Each schema gets its own pair of directories under the root. The forms named "Customers" in
    // the two databases therefore cannot get in each other's way.
    if (dbbuild::write_database(cat_schema(), (root / "db").string(), (root / "de").string(), &error) !=
        dbbuild::kBuildOk)
      return error;
    if (dbbuild::write_database(v8_schema(), (root / "db8").string(), (root / "de8").string(), &error) !=
        dbbuild::kBuildOk)
      return error;
    return "";
  }
  std::string switches(const std::filesystem::path&) const override {
    return "Suppress Error Messages = Yes\n";
  }
  // An option line belongs to the data source written just before it, so the order of this
  // concatenation matters: "TinyInt = No" applies to CatSmallInt and not to CatUnique. The first
  // four sources open the same database, so any difference between their answers comes from the
  // option alone.
  std::string data_sources(const std::filesystem::path& root) const override {
    using test_util::data_source;
    const std::string db = (root / "db").string(), de = (root / "de").string();
    return data_source("Cat", db, "Cat", de) + data_source("CatSmallInt", db, "Cat", de) + "TinyInt = No\n" +
           data_source("CatUnique", db, "Cat", de) + "TrueUniqueKeys = Yes\n" +
           data_source("CatNoReplace", db, "Cat", de) + "Replace = \n" +
           data_source("Cat8", (root / "db8").string(), "Cat8", (root / "de8").string());
  }
};
// The initializer runs before main, which registers the environment before the tests start.
// GoogleTest takes ownership and deletes the object, so nothing here may delete it. The variable
// exists only to make the call happen.
const auto* const kDatabases = ::testing::AddGlobalTestEnvironment(new Databases);

// The ODBC prototypes take pointers to non-const characters even for input. The cast is for input
// arguments only: string literals come through here, and writing to them would be undefined
// behaviour.
SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }
// A catalog argument: null stays null (no name given).
SQLCHAR* arg(const char* text) { return text == nullptr ? nullptr : sql(text); }

// Gives each test its own environment, connection and statement. The helpers issue a catalog call
// and read the whole result as text. A failed call comes back as a value holding its SQLSTATE, so
// a comparison in a test prints the reason instead of merely failing.
class Catalog : public ::testing::Test {
 protected:
  void SetUp() override { connect("Cat"); }
  void TearDown() override { disconnect(); }
  // Allocates in the order ODBC demands: environment, connection, login, statement. It returns
  // void because the ASSERT macros need that. A failed ASSERT leaves only this function, so the
  // statement handle then stays null, as disconnect() expects.
  void connect(const char* dsn) {
    ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(henv_, &hdbc_), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(hdbc_, sql(dsn), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS),
              SQL_SUCCESS)
        << connection_state();
    ASSERT_EQ(SQLAllocStmt(hdbc_, &hstmt_), SQL_SUCCESS);
  }
  // Frees the handles in the reverse order, since a connection must be disconnected before it is
  // freed and the environment goes last. The statement is checked for null because a failed
  // connect() never allocated one, and it is cleared so that a later call cannot drop it twice.
  void disconnect() {
    if (hstmt_ != nullptr) SQLFreeStmt(hstmt_, SQL_DROP);
    hstmt_ = nullptr;
    SQLDisconnect(hdbc_);
    SQLFreeConnect(hdbc_);
    SQLFreeEnv(henv_);
  }
  // Replaces all three handles, so bindings, open results and diagnostics of the old statement are
  // gone. The login is the same user; a test that needs another one has to connect by itself.
  void reconnect(const char* dsn) {
    disconnect();
    connect(dsn);
  }
  // Describes a failed login as SQLSTATE, native error and message. It is streamed into
  // assertions, so it runs only when one of them fails.
  std::string connection_state() {
    SQLCHAR sqlstate[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[512] = "";
    SQLSMALLINT length = 0;
    // Asks the connection first and turns to the environment only if the connection has no
    // diagnostic to give.
    if (SQLError(nullptr, hdbc_, nullptr, sqlstate, &native, message, sizeof message, &length) != SQL_SUCCESS)
      SQLError(henv_, nullptr, nullptr, sqlstate, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(sqlstate)) + " " + std::to_string(native) + " " +
           reinterpret_cast<char*>(message);
  }
  // The SQLSTATE and native error of the statement's first diagnostic.
  std::string state() {
    // The buffer starts empty, so a statement without a diagnostic gives " 0" and not stale text.
    // SQLError removes what it returns, so a second call does not report the same diagnostic
    // again. Call it once after each failure.
    SQLCHAR sqlstate[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[512];
    SQLSMALLINT length = 0;
    SQLError(nullptr, nullptr, hstmt_, sqlstate, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(sqlstate)) + " " + std::to_string(native);
  }
  // Every row of the statement's result, each column as text, "NULL" for
  // NULL; a failure is a row naming it.
  Rows rows() {
    SQLSMALLINT columns = 0;
    if (SQLNumResultCols(hstmt_, &columns) != SQL_SUCCESS) return {{"columns " + state()}};
    Rows result;
    // The bound keeps a fetch that never reports its end from hanging the test. It also means that
    // at most 100 rows are returned, so a larger result needs a higher bound.
    for (int guard = 0; guard < 100; ++guard) {
      SQLRETURN rc = SQLFetch(hstmt_);
      if (rc == SQL_NO_DATA_FOUND) break;
      // A fetch with a warning counts as a failure here too. Tests that expect a warning call
      // SQLFetch themselves.
      if (rc != SQL_SUCCESS) return {{"fetch " + state()}};
      Row row;
      for (SQLUSMALLINT icol = 1; icol <= columns; ++icol) {
        char buffer[300] = "";
        SQLLEN length = 0;
        // Values are expected to fit into 299 characters. A longer one would return a warning and
        // show up as an "rc" entry instead of passing as a shortened text.
        rc = SQLGetData(hstmt_, icol, SQL_C_CHAR, buffer, sizeof buffer, &length);
        if (rc != SQL_SUCCESS)
          row.push_back("rc " + std::to_string(rc) + " " + state());
        else
          row.push_back(length == SQL_NULL_DATA ? "NULL" : std::string(buffer));
      }
      result.push_back(row);
    }
    // Closes the cursor so that the same statement can serve the next call. SQL_CLOSE leaves
    // column bindings in place.
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    return result;
  }
  // Column `icol` of every row.
  std::vector<std::string> column(const Rows& all, std::size_t icol) {
    // Columns count from 1, as in ODBC. A row that is too short gives "missing", so the
    // one-element row of a failed call cannot be mistaken for an empty result.
    std::vector<std::string> values;
    for (const Row& row : all) values.push_back(icol <= row.size() ? row[icol - 1] : "missing");
    return values;
  }
  // Returns just the TABLE_NAME column. A null name or type list is passed on as null, which the
  // driver treats as not given; that differs from passing an empty text.
  std::vector<std::string> tables(const char* name, const char* types) {
    if (SQLTables(hstmt_, nullptr, 0, nullptr, 0, arg(name), SQL_NTS, arg(types), SQL_NTS) != SQL_SUCCESS)
      return {"SQLTables " + state()};
    return column(rows(), 3);
  }
  // An omitted column pattern is passed as null and gives all columns of the matching forms. The
  // rows keep their twelve columns, of which the tests mostly pick number 4, COLUMN_NAME.
  Rows columns(const char* table, const char* column_pattern = nullptr) {
    if (SQLColumns(hstmt_, nullptr, 0, nullptr, 0, sql(table), SQL_NTS, arg(column_pattern), SQL_NTS) !=
        SQL_SUCCESS)
      return {{"SQLColumns " + state()}};
    return rows();
  }
  // Asks for unique and other indexes alike. The result begins with a row for the table itself, so
  // the index rows start at position 1.
  Rows statistics(const char* table) {
    if (SQLStatistics(hstmt_, nullptr, 0, nullptr, 0, sql(table), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK) !=
        SQL_SUCCESS)
      return {{"SQLStatistics " + state()}};
    return rows();
  }
  // The requested session scope, whose value is 2, comes back as the "2" that begins each expected
  // row.
  Rows special_columns(SQLUSMALLINT type, const char* table) {
    if (SQLSpecialColumns(hstmt_, type, nullptr, 0, nullptr, 0, sql(table), SQL_NTS, SQL_SCOPE_SESSION,
                          SQL_NULLABLE) != SQL_SUCCESS)
      return {{"SQLSpecialColumns " + state()}};
    return rows();
  }

  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
  SQLHSTMT hstmt_ = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(Catalog, TablesByTypeAndPattern) {
  // The user and system lists are disjoint parts of the full list, nine and four names, each in
  // dictionary order. The comparison is by order as well as by content.
  const Names kUser = {"Customers", "Keys",    "Wide",     "Order,Lines", "A_B",
                       "AxB",       "Special", "Internal", "Seats"};
  const Names kSystem = {"Users", "Configuration", "$DeStatDaily", "Application Objects"};
  const Names all = {
      "Users",   "Configuration", "Customers",           "Keys",     "Wide", "Order,Lines", "A_B", "AxB",
      "Special", "$DeStatDaily",  "Application Objects", "Internal", "Seats"};
  // The cases fix how the type list is read: quotes are optional, a space after the comma is
  // accepted, "TAB" is enough for TABLE, and unknown types give an empty result, not an error.
  // Names match without regard to case, so "cust%" finds "Customers". Both spellings of
  // "Order,Lines" find the form, which is reported with the comma.
  const struct {
    const char* name;
    const char* types;
    Names expected;
  } kCases[] = {
      {nullptr, nullptr, all},
      {nullptr, "'VIEW'", {}},
      {nullptr, "VIEW,ALIAS,SYNONYM", {}},
      {nullptr, "TABLE", kUser},
      {nullptr, "'TABLE'", kUser},
      {nullptr, "TAB", kUser},
      {nullptr, "'SYSTEM TABLE'", kSystem},
      {nullptr, "'VIEW','SYSTEM TABLE'", kSystem},
      {nullptr, "'TABLE', 'SYSTEM TABLE'", all},
      {nullptr, "%", all},
      {"%", "TABLE", kUser},
      {"cust%", nullptr, {"Customers"}},
      {"_eys", nullptr, {"Keys"}},
      {"A_B", nullptr, {"A_B", "AxB"}},
      {"A\\_B", nullptr, {"A_B"}},
      {"Order,Lines", nullptr, {"Order,Lines"}},
      {"Order.Lines", nullptr, {"Order,Lines"}},
      {"Ghost", nullptr, {}},
      {"ODBCxKeys12345", nullptr, {}},
      {"Nothing%", nullptr, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " / " + (c.types ? c.types : "(null)"));
    EXPECT_EQ(tables(c.name, c.types), c.expected);
  }
}

TEST_F(Catalog, TablesRowsCarryTheirTypeAndNulls) {
  ASSERT_EQ(SQLTables(hstmt_, nullptr, 0, nullptr, 0, sql("%"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  Rows all = rows();
  // Must be an ASSERT, since the lines below index up to row 11.
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all[0], (Row{"NULL", "NULL", "Users", "SYSTEM TABLE", "NULL"}));
  EXPECT_EQ(all[2], (Row{"NULL", "NULL", "Customers", "TABLE", "NULL"}));
  EXPECT_EQ(all[10], (Row{"NULL", "NULL", "Application Objects", "SYSTEM TABLE", "NULL"}));
  EXPECT_EQ(all[11], (Row{"NULL", "NULL", "Internal", "TABLE", "NULL"}));
}

TEST_F(Catalog, WithoutReplacePairsTheFullStopStays) {
  // This source has an empty Replace setting. The name then keeps its full stop in the result of
  // SQLTables and is accepted that way by SQLColumns.
  reconnect("CatNoReplace");
  EXPECT_EQ(tables("Order%", nullptr), (Names{"Order.Lines"}));
  EXPECT_EQ(column(columns("Order.Lines"), 4), (Names{"line", "item"}));
}

TEST_F(Catalog, ColumnsOfEveryFieldKind) {
  // TABLE_QUALIFIER, TABLE_OWNER and REMARKS are NULL in every row.
  const Rows kExpected = {
      {"Customers", "id", "5", "Integer", "6", "6", "0", "10", "1"},
      {"Customers", "name", "1", "Char", "30", "30", "0", "10", "0"},
      {"Customers", "tiny", "-6", "Signed Char", "4", "4", "0", "10", "1"},
      {"Customers", "big", "4", "Long", "11", "11", "0", "10", "1"},
      {"Customers", "fixed", "7", "Float", "9", "9", "2", "10", "1"},
      {"Customers", "floating", "8", "Double", "10", "10", "NULL", "10", "1"},
      {"Customers", "day", "9", "Date", "8", "11", "0", "10", "1"},
      {"Customers", "at", "10", "Time", "8", "8", "0", "10", "1"},
      {"Customers", "colour", "1", "Choice", "5", "5", "0", "10", "1"},
      {"Customers", "notes", "-1", "Memo", "40", "40", "0", "10", "1"},
  };
  // PRECISION and LENGTH are both display widths for the whole numbers: 6 is the length of
  // "-32768", 4 that of "-128" and 11 that of "-2147483648". SQLSpecialColumns differs and gives
  // storage bytes as LENGTH. Only "name" has the required bit, so only its NULLABLE is 0; the key
  // field id stays 1.
  Rows all = columns("Customers");
  // Equal sizes are required before the loop, which uses one index for both lists. On a failed
  // call the first cell carries the error text.
  ASSERT_EQ(all.size(), kExpected.size()) << (all.empty() ? "" : all[0][0]);
  for (std::size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(all[i].size(), 12u) << all[i][0];
    EXPECT_EQ(all[i][0], "NULL");
    EXPECT_EQ(all[i][1], "NULL");
    // Compares the nine columns from TABLE_NAME to NULLABLE, at positions 2 to 10. The three left
    // out are checked for NULL separately.
    EXPECT_EQ(Row(all[i].begin() + 2, all[i].begin() + 11), kExpected[i]);
    EXPECT_EQ(all[i][11], "NULL");
  }
}

TEST_F(Catalog, ColumnPatternsAndTheFormNameRule) {
  // "%i%" finds an i anywhere, while "_i%" wants it as the second letter and so drops "id" and
  // "floating". The escaped underscore is literal, and since no field name contains one, the
  // result is empty.
  const struct {
    const char* table;
    const char* column;
    Names expected;
  } kCases[] = {
      {"Customers", "%i%", {"id", "tiny", "big", "fixed", "floating"}},
      {"customers", "_i%", {"tiny", "big", "fixed"}},
      {"Customers", "%\\_%", {}},
      {"Customers", "secret", {}},
      {"Order,Lines", nullptr, {"line", "item"}},
      {"A\\_B", nullptr, {"x"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.table) + " / " + (c.column ? c.column : "(null)"));
    EXPECT_EQ(column(columns(c.table, c.column), 4), c.expected);
  }
  // The table name is a pattern too: every form it matches, in dictionary
  // order; a name that matches no form gives no rows.
  const struct {
    const char* table;
    Names forms;
  } kTablePatterns[] = {
      {nullptr,
       {"Users", "Configuration", "Customers", "Keys", "Wide", "Order,Lines", "A_B", "AxB", "Special",
        "$DeStatDaily", "Application Objects", "Internal", "Seats"}},
      {"%",
       {"Users", "Configuration", "Customers", "Keys", "Wide", "Order,Lines", "A_B", "AxB", "Special",
        "$DeStatDaily", "Application Objects", "Internal", "Seats"}},
      {"C%", {"Configuration", "Customers"}},
      {"cust%", {"Customers"}},
      {"A_B", {"A_B", "AxB"}},
      {"A\\_B", {"A_B"}},
      {"KEYS", {"Keys"}},
      {"_eys%", {"Keys"}},
      {"Order,Lines", {"Order,Lines"}},
      {"Nothing", {}},
      {"Ghost", {}},
  };
  for (const auto& c : kTablePatterns) {
    SCOPED_TRACE(c.table ? c.table : "(null)");
    Rows all;
    if (SQLColumns(hstmt_, nullptr, 0, nullptr, 0, arg(c.table), SQL_NTS, nullptr, 0) == SQL_SUCCESS)
      all = rows();
    else
      all = {{"SQLColumns " + state()}};
    // Reduces the rows to one name for each run of equal names. This checks grouping too: a form
    // whose columns were not listed together would appear twice and fail the comparison.
    Names forms;
    for (const std::string& name : column(all, 3))
      if (forms.empty() || forms.back() != name) forms.push_back(name);
    EXPECT_EQ(forms, c.forms);
  }
}

TEST_F(Catalog, HiddenFieldsAreColumnsOnlyInVersion8) {
  // "secret" is the only field of the form that begins with s, so the empty result shows that it
  // is left out. A failed call would give "missing" instead.
  EXPECT_EQ(column(columns("Customers", "s%"), 4), Names{});
  reconnect("Cat8");
  EXPECT_EQ(column(columns("Customers"), 4), (Names{"id", "secret"}));
  // The three rows are the table itself, with no column name, then the key entry for id, then the
  // index of id. The hidden field has neither key nor index bit and adds nothing.
  EXPECT_EQ(column(statistics("Customers"), 9), (Names{"NULL", "id", "id"}));
}

TEST_F(Catalog, TinyIntDecidesTheOneByteType) {
  // Turning TinyInt off changes the reported type code from -6 to 5, SQL_SMALLINT. The type name
  // stays "Signed Char", so an application cannot tell the two settings apart by the name.
  const struct {
    const char* dsn;
    const char* columns_type;
    const char* columns_name;
  } kCases[] = {{"Cat", "-6", "Signed Char"}, {"CatSmallInt", "5", "Signed Char"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dsn);
    reconnect(c.dsn);
    Rows tiny = columns("Customers", "tiny");
    ASSERT_EQ(tiny.size(), 1u);
    EXPECT_EQ(tiny[0][4], c.columns_type);
    EXPECT_EQ(tiny[0][5], c.columns_name);
  }
}

TEST_F(Catalog, StatisticsByTrueUniqueKeys) {
  // TABLE_NAME, NON_UNIQUE, INDEX_NAME, TYPE, SEQ_IN_INDEX, COLUMN_NAME.
  auto summary = [](const Rows& all) {
    Rows out;
    for (const Row& r : all) out.push_back(r.size() == 13 ? Row{r[2], r[3], r[5], r[6], r[7], r[8]} : r);
    return out;
  };
  // The row for the table has TYPE 0, which is SQL_TABLE_STAT, and therefore no index name or
  // column. The index rows carry 3, SQL_INDEX_OTHER.
  const Row kTable = {"Keys", "NULL", "NULL", "0", "NULL", "NULL"};
  // The single-field indexes, then the compound indexes in key order.
  const Rows kIndexes = {{"Keys", "1", "c", "3", "1", "c"},  {"Keys", "1", "d", "3", "1", "d"},
                         {"Keys", "1", "e", "3", "1", "e"},  {"Keys", "1", "fc", "3", "1", "f"},
                         {"Keys", "1", "fc", "3", "2", "c"}, {"Keys", "0", "ef", "3", "1", "e"},
                         {"Keys", "0", "ef", "3", "2", "f"}};
  auto key = [](const char* name, const char* seq) {
    return Row{"Keys", "0", "Primary Key", "3", seq, name};
  };
  Rows with_true_keys = {kTable, key("a", "1"), key("b", "2")};
  with_true_keys.insert(with_true_keys.end(), kIndexes.begin(), kIndexes.end());
  // Without TrueUniqueKeys the indexed fields c, d and e are counted into "Primary Key" as numbers
  // 3 to 5, behind the real key fields. Field f has neither bit and stays out.
  Rows without = {kTable, key("a", "1"), key("b", "2"), key("c", "3"), key("d", "4"), key("e", "5")};
  without.insert(without.end(), kIndexes.begin(), kIndexes.end());
  const struct {
    const char* dsn;
    Rows expected;
  } kCases[] = {{"CatUnique", with_true_keys}, {"Cat", without}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dsn);
    reconnect(c.dsn);
    // The form named in another case is reported by its own name.
    Rows all = statistics("keys");
    for (const Row& r : all) {
      // Checked before the row is indexed up to position 12. A row with an error text stops the
      // test here and prints it.
      ASSERT_EQ(r.size(), 13u) << r[0];
      EXPECT_EQ((Row{r[0], r[1], r[4], r[9], r[10], r[11], r[12]}),
                (Row{"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}));
    }
    EXPECT_EQ(summary(all), c.expected);
  }
}

TEST_F(Catalog, StatisticsOfASoleKeyFieldAndOfManyIndexes) {
  Rows customers = statistics("Customers");
  ASSERT_EQ(customers.size(), 3u);
  EXPECT_EQ((Row{customers[1][3], customers[1][5], customers[1][8]}), (Row{"0", "Primary Key", "id"}));
  // id is the only unique-key field: its own index is unique too.
  EXPECT_EQ((Row{customers[2][3], customers[2][5], customers[2][8]}), (Row{"0", "id", "id"}));
  // Every index, not the first ten only.
  Names wide = column(statistics("Wide"), 9);
  // Thirteen is the row of the table plus twelve indexes. There are no "Primary Key" rows even
  // though TrueUniqueKeys is not set, because the form has no unique-key field that indexed fields
  // could be added to.
  ASSERT_EQ(wide.size(), 13u);
  EXPECT_EQ(wide[1], "wa");
  EXPECT_EQ(wide[12], "wl");
  // A form that does not exist is an error here, whereas SQLColumns answers the same name with no
  // rows.
  EXPECT_EQ(SQLStatistics(hstmt_, nullptr, 0, nullptr, 0, sql("Nothing"), SQL_NTS, 0, 0), SQL_ERROR);
  EXPECT_EQ(state().substr(0, 5), "S1000");
}

TEST_F(Catalog, SpecialColumnsByColumnType) {
  // SCOPE, COLUMN_NAME, DATA_TYPE, TYPE_NAME, PRECISION, LENGTH, SCALE,
  // PSEUDO_COLUMN.
  EXPECT_EQ(special_columns(SQL_BEST_ROWID, "Customers"),
            (Rows{{"2", "id", "5", "Integer", "6", "2", "0", "0"}}));
  // Only a and b are expected. The indexed fields, which SQLStatistics adds to the key on this
  // same data source, are not part of the row identifier.
  EXPECT_EQ(special_columns(SQL_BEST_ROWID, "Keys"),
            (Rows{{"2", "a", "1", "Char", "4", "4", "0", "0"}, {"2", "b", "1", "Char", "4", "4", "0", "0"}}));
  EXPECT_EQ(special_columns(SQL_BEST_ROWID, "Order,Lines"),
            (Rows{{"2", "line", "5", "Integer", "6", "2", "0", "0"}}));
  // No form has a row version column, so the call succeeds with an empty result. A column type
  // that ODBC does not define, such as 3 below, is refused with S1097.
  EXPECT_EQ(special_columns(SQL_ROWVER, "Customers"), Rows{});
  EXPECT_EQ(SQLSpecialColumns(hstmt_, 3, nullptr, 0, nullptr, 0, sql("Customers"), SQL_NTS, 0, 0), SQL_ERROR);
  EXPECT_EQ(state(), "S1097 0");
  EXPECT_EQ(SQLSpecialColumns(hstmt_, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, sql("Nothing"), SQL_NTS, 0, 0),
            SQL_ERROR);
  EXPECT_EQ(state().substr(0, 5), "S1000");
}

TEST_F(Catalog, SpecialColumnsIgnoreTinyIntAndGiveFloatingScaleZero) {
  // The scale of the floating field is 0 here, while SQLColumns gives NULL for the same format.
  // The one-byte field stays -6 under both data sources, although SQLColumns changes it to 5 when
  // TinyInt is off.
  const Rows kExpected = {{"2", "t", "-6", "Signed Char", "4", "1", "0", "0"},
                          {"2", "x", "7", "Float", "9", "4", "2", "0"},
                          {"2", "f", "8", "Double", "10", "8", "0", "0"},
                          {"2", "m", "-1", "Memo", "20", "20", "0", "0"}};
  for (const char* dsn : {"Cat", "CatSmallInt"}) {
    SCOPED_TRACE(dsn);
    reconnect(dsn);
    EXPECT_EQ(special_columns(SQL_BEST_ROWID, "Special"), kExpected);
  }
}

TEST_F(Catalog, NamesCutToTheBufferAreWarned) {
  ASSERT_EQ(SQLTables(hstmt_, nullptr, 0, nullptr, 0, sql("Customers"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  // Five bytes hold "Cust" and the terminating null. The length reported is that of the full name,
  // 9, so an application can learn how large a buffer it needs.
  char name[5] = "....";
  SQLLEN length = 0;
  EXPECT_EQ(SQLGetData(hstmt_, 3, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(name, "Cust");
  EXPECT_EQ(length, 9);
  EXPECT_EQ(state(), "01004 0");
  // A bound name column is cut the same way by the fetch.
  SQLFreeStmt(hstmt_, SQL_CLOSE);
  char bound[4] = "";
  SQLLEN bound_length = 0;
  // Binding comes before the catalog call and outlives it, so the fetch fills the buffer. With
  // four bytes "Keys" is cut to "Key" while the length says 4, and the warning now comes from
  // SQLFetch and not from SQLGetData.
  ASSERT_EQ(SQLBindCol(hstmt_, 3, SQL_C_CHAR, bound, sizeof bound, &bound_length), SQL_SUCCESS);
  ASSERT_EQ(SQLTables(hstmt_, nullptr, 0, nullptr, 0, sql("Keys"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(hstmt_), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(bound, "Key");
  EXPECT_EQ(bound_length, 4);
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);
}

TEST_F(Catalog, ResultColumnsAreDescribed) {
  const struct {
    // A lambda without captures converts to this plain function pointer, which is why the
    // statement handle is passed in and not taken from the fixture.
    SQLRETURN (*call)(SQLHSTMT);
    std::vector<const char*> names;
  } kCases[] = {
      {[](SQLHSTMT h) { return SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
       {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}},
      {[](SQLHSTMT h) { return SQLColumns(h, nullptr, 0, nullptr, 0, sql("Keys"), SQL_NTS, nullptr, 0); },
       {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "PRECISION",
        "LENGTH", "SCALE", "RADIX", "NULLABLE", "REMARKS"}},
      {[](SQLHSTMT h) { return SQLStatistics(h, nullptr, 0, nullptr, 0, sql("Keys"), SQL_NTS, 0, 0); },
       {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
        "SEQ_IN_INDEX", "COLUMN_NAME", "COLLATION", "CARDINALITY", "PAGES", "FILTER_CONDITION"}},
      {[](SQLHSTMT h) { return SQLSpecialColumns(h, 1, nullptr, 0, nullptr, 0, sql("Keys"), SQL_NTS, 0, 0); },
       {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "PRECISION", "LENGTH", "SCALE", "PSEUDO_COLUMN"}},
      {[](SQLHSTMT h) { return SQLGetTypeInfo(h, SQL_ALL_TYPES); },
       {"TYPE_NAME", "DATA_TYPE", "PRECISION", "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS",
        "NULLABLE", "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE", "MONEY", "AUTO_INCREMENT",
        "LOCAL_TYPE_NAME", "MINIMUM_SCALE", "MAXIMUM_SCALE"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.names[2]);
    ASSERT_EQ(c.call(hstmt_), SQL_SUCCESS) << state();
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(hstmt_, &count), SQL_SUCCESS);
    // The counts must agree before the loop uses the column number to index the expected names.
    ASSERT_EQ(static_cast<std::size_t>(count), c.names.size());
    for (SQLUSMALLINT icol = 1; icol <= count; ++icol) {
      SQLCHAR name[64] = "";
      SQLSMALLINT name_length = 0, type = 0, scale = 0, nullable = 0;
      SQLULEN precision = 0;
      ASSERT_EQ(
          SQLDescribeCol(hstmt_, icol, name, sizeof name, &name_length, &type, &precision, &scale, &nullable),
          SQL_SUCCESS);
      EXPECT_STREQ(reinterpret_cast<char*>(name), c.names[icol - 1]);
    }
    // A column past the result is S1002.
    ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
    char buffer[8];
    SQLLEN length = 0;
    EXPECT_EQ(
        SQLGetData(hstmt_, static_cast<SQLUSMALLINT>(count + 1), SQL_C_CHAR, buffer, sizeof buffer, &length),
        SQL_ERROR);
    EXPECT_EQ(state().substr(0, 5), "S1002");
    SQLFreeStmt(hstmt_, SQL_CLOSE);
  }
}

TEST_F(Catalog, TypeInfoRowsOfTheRequestedType) {
  // TYPE_NAME, DATA_TYPE, PRECISION, LITERAL_PREFIX, LITERAL_SUFFIX,
  // CREATE_PARAMS, NULLABLE, CASE_SENSITIVE, SEARCHABLE, UNSIGNED_ATTRIBUTE,
  // MONEY, AUTO_INCREMENT, LOCAL_TYPE_NAME, MINIMUM_SCALE, MAXIMUM_SCALE.
  const Row kChar = {"Char", "1",    "254", "'",    "'",    "max length", "1",   "1",
                     "3",    "NULL", "0",   "NULL", "Char", "NULL",       "NULL"};
  // Choice fields are reported with DATA_TYPE 1 as well, so a request for SQL_CHAR gives two rows.
  const Row kChoice = {"Choice", "1", "3", "NULL", "NULL",   "?",    "1",   "0",
                       "3",      "0", "0", "0",    "Choice", "NULL", "NULL"};
  const Row kDate = {"Date", "9",    "10", "NULL", "NULL", "NULL", "1",   "0",
                     "3",    "NULL", "0",  "NULL", "Date", "NULL", "NULL"};
  const Row kLong = {"Long", "4", "8", "NULL", "NULL", "NULL", "1",   "0",
                     "3",    "0", "0", "0",    "Long", "NULL", "NULL"};
  // SQL_DATE and SQL_TYPE_DATE, the older and newer codes, both lead to the same row, whose
  // DATA_TYPE stays 9. Types the driver has no row for succeed with an empty result.
  const struct {
    SQLSMALLINT type;
    Rows expected;
  } kCases[] = {
      {SQL_CHAR, {kChar, kChoice}}, {SQL_DATE, {kDate}}, {SQL_TYPE_DATE, {kDate}},
      {SQL_INTEGER, {kLong}},       {SQL_VARCHAR, {}},   {SQL_WVARCHAR, {}},
      {SQL_TIMESTAMP, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(SQLGetTypeInfo(hstmt_, c.type), SQL_SUCCESS) << state();
    EXPECT_EQ(rows(), c.expected);
  }
  // The list has nine names and no "Memo", although SQLColumns uses that type name for memo
  // fields.
  ASSERT_EQ(SQLGetTypeInfo(hstmt_, SQL_ALL_TYPES), SQL_SUCCESS);
  EXPECT_EQ(column(rows(), 1),
            (Names{"Char", "Signed Char", "Integer", "Long", "Float", "Double", "Date", "Time", "Choice"}));
  // Numbers come through the conversion like any value.
  ASSERT_EQ(SQLGetTypeInfo(hstmt_, SQL_DOUBLE), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  SQLINTEGER precision = 0;
  SQLLEN length = 0;
  // The buffer size of 0 is fine, since ODBC ignores it for fixed-length C types. Reading column 3
  // and then column 2 also shows that columns may be fetched out of order.
  EXPECT_EQ(SQLGetData(hstmt_, 3, SQL_C_LONG, &precision, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(precision, 14);
  SQLSMALLINT data_type = 0;
  EXPECT_EQ(SQLGetData(hstmt_, 2, SQL_C_SHORT, &data_type, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(data_type, SQL_DOUBLE);
}

TEST_F(Catalog, DeclinedCallsAnswerIM001) {
  // Each call gets arguments that are plausible for its function, so the expected refusal is due
  // to the function itself. Only the SQLSTATE is compared, not the native error.
  const struct {
    const char* name;
    SQLRETURN (*call)(SQLHSTMT);
  } kCases[] = {
      {"SQLForeignKeys",
       [](SQLHSTMT h) {
         return SQLForeignKeys(h, nullptr, 0, nullptr, 0, sql("Keys"), SQL_NTS, nullptr, 0, nullptr, 0,
                               nullptr, 0);
       }},
      {"SQLProcedures", [](SQLHSTMT h) { return SQLProcedures(h, nullptr, 0, nullptr, 0, nullptr, 0); }},
      {"SQLProcedureColumns",
       [](SQLHSTMT h) { return SQLProcedureColumns(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }},
      {"SQLTablePrivileges",
       [](SQLHSTMT h) { return SQLTablePrivileges(h, nullptr, 0, nullptr, 0, nullptr, 0); }},
      {"SQLColumnPrivileges",
       [](SQLHSTMT h) {
         return SQLColumnPrivileges(h, nullptr, 0, nullptr, 0, sql("Keys"), SQL_NTS, nullptr, 0);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(hstmt_), SQL_ERROR);
    EXPECT_EQ(state().substr(0, 5), "IM001");
  }
  // The statement goes on working.
  EXPECT_EQ(tables("Keys", nullptr), (Names{"Keys"}));
}

TEST_F(Catalog, PrimaryKeysAreTheUniqueFieldsOrTheUniqueCompoundIndex) {
  // TABLE_QUALIFIER, TABLE_OWNER, TABLE_NAME, COLUMN_NAME, KEY_SEQ, PK_NAME.
  auto keys = [&](const char* table) -> Rows {
    if (SQLPrimaryKeys(hstmt_, nullptr, 0, nullptr, 0, arg(table), SQL_NTS) != SQL_SUCCESS)
      return {{"SQLPrimaryKeys " + state()}};
    return rows();
  };
  // "Keys" also has the unique compound index "ef", yet its unique fields win and the key is
  // called "Primary Key". "Seats" has no such field, so the index supplies the name "place" and
  // the order hall, row, seat. "Wide" has neither, and its result is empty without an error.
  const struct {
    const char* dsn;
    const char* table;
    Rows expected;
  } kCases[] = {
      {"Cat", "Customers", {{"NULL", "NULL", "Customers", "id", "1", "Primary Key"}}},
      // Indexed fields are no key fields, whatever TrueUniqueKeys says.
      {"Cat",
       "Keys",
       {{"NULL", "NULL", "Keys", "a", "1", "Primary Key"},
        {"NULL", "NULL", "Keys", "b", "2", "Primary Key"}}},
      {"CatUnique",
       "keys",
       {{"NULL", "NULL", "Keys", "a", "1", "Primary Key"},
        {"NULL", "NULL", "Keys", "b", "2", "Primary Key"}}},
      {"Cat", "Order,Lines", {{"NULL", "NULL", "Order,Lines", "line", "1", "Primary Key"}}},
      {"Cat",
       "Seats",
       {{"NULL", "NULL", "Seats", "hall", "1", "place"},
        {"NULL", "NULL", "Seats", "row", "2", "place"},
        {"NULL", "NULL", "Seats", "seat", "3", "place"}}},
      {"Cat", "Wide", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.dsn) + " " + c.table);
    reconnect(c.dsn);
    EXPECT_EQ(keys(c.table), c.expected);
  }
  // The table name names a form; it is no pattern.
  EXPECT_EQ(SQLPrimaryKeys(hstmt_, nullptr, 0, nullptr, 0, sql("Cust%"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(state(), "S1000 -21");
  SQLUSMALLINT exists = SQL_FALSE;
  ASSERT_EQ(SQLGetFunctions(hdbc_, SQL_API_SQLPRIMARYKEYS, &exists), SQL_SUCCESS);
  EXPECT_EQ(exists, SQL_TRUE);
}

TEST_F(Catalog, TablesEnumeratesCatalogsSchemasAndTypes) {
  // Names "" are empty texts, null ones absent.
  const struct {
    const char *qualifier, *owner, *name, *types;
    Names expected;
  } kCases[] = {
      {"%", "", "", "", {}},
      {"", "%", "", "", {}},
      {"", "", "", "%", {"SYSTEM TABLE", "TABLE"}},
      // A null name means every name to an ODBC 2 application.
      {nullptr, nullptr, nullptr, "%", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.qualifier ? c.qualifier : "(null)") + "/" + (c.owner ? c.owner : "(null)") +
                 "/" + (c.types ? c.types : "(null)"));
    ASSERT_EQ(SQLTables(hstmt_, arg(c.qualifier), SQL_NTS, arg(c.owner), SQL_NTS, arg(c.name), SQL_NTS,
                        arg(c.types), SQL_NTS),
              SQL_SUCCESS)
        << state();
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(hstmt_, &count), SQL_SUCCESS);
    // The enumerations keep the five-column layout of an ordinary SQLTables result, even when they
    // have no rows.
    EXPECT_EQ(count, 5);
    Rows all = rows();
    // A null name is not an empty one, so the last case is an ordinary listing in which "%" stands
    // for any type. It gives the 13 forms, and its expected list is not used.
    if (c.qualifier == nullptr) {
      EXPECT_EQ(all.size(), 13u);
    } else {
      EXPECT_EQ(column(all, 4), c.expected);
    }
  }
}

TEST_F(Catalog, ACatalogCallReplacesTheStatementsResult) {
  // The result of this SELECT is left open on purpose. The SQLTables call that follows must
  // replace it without a close in between.
  ASSERT_EQ(SQLExecDirect(hstmt_, sql("SELECT a FROM Keys"), SQL_NTS), SQL_SUCCESS) << state();
  EXPECT_EQ(tables("Wide", "TABLE"), (Names{"Wide"}));
  // Walking the columns of one form and then another.
  EXPECT_EQ(column(columns("Keys", "a"), 4), (Names{"a"}));
  EXPECT_EQ(column(columns("Order,Lines", "i%"), 4), (Names{"item"}));
  // Going back from catalog calls to SQL works on the same statement as well. The form has no
  // records, so the first fetch already reports the end.
  ASSERT_EQ(SQLExecDirect(hstmt_, sql("SELECT item FROM \"Order.Lines\""), SQL_NTS), SQL_SUCCESS) << state();
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);
}

}  // namespace

namespace {

// A memo field is SQL_LONGVARCHAR "Memo" for the describe calls too.
TEST_F(Catalog, MemoFieldsAreDescribedAsLongText) {
  // Describing columns needs a prepared statement but no execution. The memo comes first in the
  // select list, although t comes first in the form.
  ASSERT_EQ(SQLPrepare(hstmt_, sql("SELECT m, t FROM Special"), SQL_NTS), SQL_SUCCESS) << state();
  const struct {
    SQLUSMALLINT icol;
    SQLSMALLINT type;
    const char* name;
    // Sixty is the memo's length of 20 characters times three bytes each.
    SQLLEN octets;
  } kCases[] = {{1, SQL_LONGVARCHAR, "Memo", 60}, {2, SQL_TINYINT, "Signed Char", 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SQLCHAR name[32] = "";
    SQLSMALLINT name_length = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN precision = 0;
    ASSERT_EQ(
        SQLDescribeCol(hstmt_, c.icol, name, sizeof name, &name_length, &type, &precision, &scale, &nullable),
        SQL_SUCCESS);
    EXPECT_EQ(type, c.type);
    char type_name[32] = "";
    SQLSMALLINT length = 0;
    ASSERT_EQ(
        SQLColAttributes(hstmt_, c.icol, SQL_COLUMN_TYPE_NAME, type_name, sizeof type_name, &length, nullptr),
        SQL_SUCCESS);
    EXPECT_STREQ(type_name, c.name);
    // What ODBC 3 applications size their buffers by: the memo's twenty
    // characters as UTF-8, the number's byte.
    SQLLEN octets = 0;
    ASSERT_EQ(SQLColAttributes(hstmt_, c.icol, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets),
              SQL_SUCCESS);
    EXPECT_EQ(octets, c.octets);
  }
}

}  // namespace

namespace {

// A hidden field is no column of `*` and is not found for a name that a
// join would have to place, but the single table's hidden field selected
// by its name is a column like any other and is described by its field.
TEST_F(Catalog, AHiddenFieldSelectedByNameIsDescribedByItsField) {
  reconnect("Cat8");
  // Naming the hidden field first shows that the description follows the select list and not the
  // field order of the form. Its precision is the defined text length, 5.
  ASSERT_EQ(SQLPrepare(hstmt_, sql("SELECT secret, id FROM Customers"), SQL_NTS), SQL_SUCCESS) << state();
  SQLCHAR name[32] = "";
  SQLSMALLINT name_length = 0, type = 0, scale = 0, nullable = 0;
  SQLULEN precision = 0;
  ASSERT_EQ(SQLDescribeCol(hstmt_, 1, name, sizeof name, &name_length, &type, &precision, &scale, &nullable),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "secret");
  EXPECT_EQ(type, SQL_CHAR);
  EXPECT_EQ(precision, 5u);
  char type_name[32] = "";
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLColAttributes(hstmt_, 1, SQL_COLUMN_TYPE_NAME, type_name, sizeof type_name, &length, nullptr),
            SQL_SUCCESS);
  EXPECT_STREQ(type_name, "Char");
}

}  // namespace

namespace {

// A field the user may not view is no column of `*`; selected by its name
// it is described as its field (not as SQL type 0) and reads as NULL.
TEST_F(Catalog, AFieldTheUserMayNotViewIsDescribedByItsFieldAndReadsAsNull) {
  // SetUp() has already logged in as ALICE, and connect() knows no other user. The old handles are
  // therefore released and the same steps repeated with BOB's name; TearDown() later frees the new
  // ones.
  disconnect();
  ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(henv_, &hdbc_), SQL_SUCCESS);
  ASSERT_EQ(SQLConnect(hdbc_, sql("Cat8"), SQL_NTS, sql("BOB"), SQL_NTS, sql("BUILDER"), SQL_NTS),
            SQL_SUCCESS)
      << connection_state();
  ASSERT_EQ(SQLAllocStmt(hdbc_, &hstmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(hstmt_, sql("SELECT * FROM Staff"), SQL_NTS), SQL_SUCCESS) << state();
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLNumResultCols(hstmt_, &count), SQL_SUCCESS);
  // Only "who" is left, since "salary" is withheld from this user.
  EXPECT_EQ(count, 1);

  // Preparing again on the same statement replaces the earlier text; nothing was executed, so no
  // cursor needs closing.
  ASSERT_EQ(SQLPrepare(hstmt_, sql("SELECT who, salary FROM Staff"), SQL_NTS), SQL_SUCCESS) << state();
  SQLCHAR name[32] = "";
  SQLSMALLINT name_length = 0, type = 0, scale = 0, nullable = 0;
  SQLULEN precision = 0;
  ASSERT_EQ(SQLDescribeCol(hstmt_, 2, name, sizeof name, &name_length, &type, &precision, &scale, &nullable),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "salary");
  EXPECT_EQ(type, SQL_REAL);
  EXPECT_EQ(precision, 9u);
  EXPECT_EQ(scale, 2);
  EXPECT_EQ(nullable, SQL_NULLABLE);
  char type_name[32] = "";
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLColAttributes(hstmt_, 2, SQL_COLUMN_TYPE_NAME, type_name, sizeof type_name, &length, nullptr),
            SQL_SUCCESS);
  EXPECT_STREQ(type_name, "Float");
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << state();
  // The call succeeds and returns the row. The stored 1234.5 is replaced by NULL, so the
  // restriction shows neither as an error nor as a missing row.
  EXPECT_EQ(rows(), (Rows{{"Wendy", "NULL"}}));
}

}  // namespace
