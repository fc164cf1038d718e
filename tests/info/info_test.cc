// What the driver says about itself and about DataEase (SQLGetInfo,
// SQLGetFunctions) and the connection and statement options, through the
// entry points linked directly. The database is the statement tests' one,
// reached through the data source "Info" and the read-only "InfoReadOnly".
// The driver library itself is opened once, to see that every function
// SQLGetFunctions reports present is an entry point it exports.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "platform/message_sink.h"
#include "util/driver_manager_fixture.h"

namespace {

// Registered as a googletest environment, so its SetUp runs once before the first test and the
// tests of this program share one database. The overrides supply what sets this program apart: the
// database itself, the switches and the data source entries. Whatever a test changed in the
// database would be seen by the tests after it; the tests here only read from it.
class Database : public test_util::DriverManagerFixture {
 public:
  Database() : DriverManagerFixture("varnholt-info", VARNHOLT_LIBRARY) {}
  void SetUp() override {
    DriverManagerFixture::SetUp();
    // Suppressed after the base class has finished its own SetUp and for the rest of the run,
    // since nothing here switches it back.
    platform::message_sink_set_suppressed(true);
  }

 protected:
  std::string prepare(const std::filesystem::path& root) override { return api_test::write_database(root); }
  std::string switches(const std::filesystem::path&) const override { return api_test::kSwitches; }
  // Both entries name the same two directories and the same database, so any difference between
  // the two connections comes from the ReadOnly line alone. That line is appended to the end of
  // the text and belongs to the section before it, so InfoReadOnly has to stay the last entry.
  std::string data_sources(const std::filesystem::path& root) const override {
    const std::string db = (root / "db").string();
    const std::string de = (root / "de").string();
    return test_util::data_source("Info", db, "Api", de) +
           test_util::data_source("InfoReadOnly", db, "Api", de) + "ReadOnly = Yes\n";
  }
};
// The initializer registers the environment before main runs its tests. Googletest takes ownership
// of the object and deletes it, so nothing here may delete it through kDatabase.
const auto* const kDatabase = ::testing::AddGlobalTestEnvironment(new Database);

// Casts const away because the ODBC prototypes take plain SQLCHAR pointers for input text too.
// Many of the texts are string literals, so the result may go only to parameters a call reads, not
// to an output buffer.
SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// Lists of function, information type and option numbers.
using Numbers = std::initializer_list<SQLUSMALLINT>;

// Output buffers are filled with this byte before a call, so that a changed byte shows where the
// driver wrote. A written byte that happened to equal it would go unseen.
constexpr unsigned char kUntouched = 0xA5;

// The range excludes `to`, and an empty range counts as untouched, which is what a buffer filled
// to its very end needs.
bool untouched(const unsigned char* from, const unsigned char* to) {
  return std::all_of(from, to, [](unsigned char byte) { return byte == kUntouched; });
}

// The pending error of a handle as "STATE native message".
std::string diagnostic(SQLHDBC hdbc, SQLHSTMT hstmt = nullptr) {
  // The buffers start out empty and the native code at -1, because the return code of SQLError is
  // not looked at: the text is built from whatever the buffers hold afterwards. Callers pass
  // either a connection alone or a null connection with a statement, so it is clear whose error is
  // read. Reading an error also takes it off the handle, so a second call does not show it again.
  SQLCHAR state[6] = "";
  SQLINTEGER native = -1;
  SQLCHAR message[512] = "";
  SQLSMALLINT length = 0;
  SQLError(nullptr, hdbc, hstmt, state, &native, message, sizeof message, &length);
  return reinterpret_cast<char*>(state) + (" " + std::to_string(native) + " ") +
         reinterpret_cast<char*>(message);
}

// What diagnostic() shows for an error posted at `location` without a
// native code.
std::string refusal(const char* state, unsigned location) {
  // For example refusal("S1096", 46102) gives "S1096 0 [", the driver name, then "] Error S1096
  // [46102]". The 0 is the native code, in the place where diagnostic() puts it, so the two
  // strings can be compared whole and a test pins down the exact place that refused.
  return std::string(state) + " 0 [" + test_util::kDriverName + "] Error " + state + " [" +
         std::to_string(location) + "]";
}

// Just the SQLSTATE of the pending error ("00000" when there is none).
std::string state_of(SQLHDBC hdbc, SQLHSTMT hstmt = nullptr) { return diagnostic(hdbc, hstmt).substr(0, 5); }

// Gives each test its own environment and its own connection to "Info", so options one test sets
// are gone in the next. Every handle made through connect() or statement() is recorded and
// released in TearDown, and tests therefore free none themselves.
class Info : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fatal assertions keep the test body from running without a connection. TearDown still
    // runs then, and releases what was recorded so far.
    ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
    hdbc_ = connect("Info");
    ASSERT_NE(hdbc_, nullptr);
  }
  void TearDown() override {
    // Handles go from the innermost outwards: statements before their connection is closed,
    // connections before the environment, as ODBC refuses to free a handle that still has others
    // below it. Results are ignored on purpose of order only: a connection whose connect failed
    // cannot be disconnected, but SQLFreeConnect still releases it.
    for (SQLHSTMT hstmt : statements_) SQLFreeStmt(hstmt, SQL_DROP);
    for (SQLHDBC hdbc : connections_) {
      SQLDisconnect(hdbc);
      SQLFreeConnect(hdbc);
    }
    SQLFreeEnv(henv_);
  }

  // A new connection as ALICE: SQLConnect to the data source `how`, or
  // SQLDriverConnect with `how` as the connection string when it has an
  // "=". Null when it fails.
  SQLHDBC connect(const std::string& how) {
    SQLHDBC hdbc = nullptr;
    if (SQLAllocConnect(henv_, &hdbc) != SQL_SUCCESS) return nullptr;
    // Recorded before the attempt to connect, so that TearDown frees the handle also when the
    // connect fails and the caller gets null.
    connections_.push_back(hdbc);
    SQLRETURN rc;
    // "Info" has no equals sign and is a data source name, for which the user and password are
    // given here. "DSN=Info;UID=ALICE;PWD=WONDER" has one and must bring its own user and
    // password, as SQLDriverConnect gets nothing else and may not prompt.
    if (how.find('=') == std::string::npos) {
      rc = SQLConnect(hdbc, sql(how.c_str()), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS);
    } else {
      SQLCHAR out[512];
      SQLSMALLINT out_length = 0;
      rc = SQLDriverConnect(hdbc, nullptr, sql(how.c_str()), SQL_NTS, out, sizeof out, &out_length,
                            SQL_DRIVER_NOPROMPT);
    }
    // Success with a warning counts as a failure too: the test is marked failed with the warning's
    // text, and the caller gets null.
    EXPECT_EQ(rc, SQL_SUCCESS) << how << ": " << diagnostic(hdbc);
    return rc == SQL_SUCCESS ? hdbc : nullptr;
  }
  // Allocates on hdbc_, not on further connections a test may have opened. A failure is recorded
  // without ending the test, so callers have to check for null before using the result.
  SQLHSTMT statement() {
    SQLHSTMT hstmt = nullptr;
    EXPECT_EQ(SQLAllocStmt(hdbc_, &hstmt), SQL_SUCCESS) << diagnostic(hdbc_);
    if (hstmt != nullptr) statements_.push_back(hstmt);
    return hstmt;
  }

  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
  // Holds hdbc_ as well as the connections a test opens itself, so TearDown frees hdbc_ through
  // this list and not a second time by name.
  std::vector<SQLHDBC> connections_;
  std::vector<SQLHSTMT> statements_;
};

// ---------------------------------------------------------------- SQLGetInfo

enum class Width : std::uint8_t { Small, Number, Text };

// One expected answer. `width` decides which of the other two members counts: `number` for Small
// and Number, with `text` null, and `text` for Text, with `number` zero. The text is not owned, so
// it must live as long as the table: a literal or a static string.
struct Answer {
  SQLUSMALLINT type;
  Width width;
  SQLUINTEGER number;  // Small, Number
  const char* text;    // Text
};

// Every answer on the connection to "Info" as ALICE. DataEase has no
// transactions, procedures, owners or qualifiers; forms and fields have
// names of up to 20 characters, users of up to 15.
std::vector<Answer> info_answers() {
  // The helpers below append one answer each, so a line of the table shows the width along with
  // the value. The width is part of what is tested: an answer entered with small() that the driver
  // writes in four bytes fails.
  std::vector<Answer> a;
  auto small = [&](SQLUSMALLINT type, SQLUINTEGER value) {
    a.push_back({type, Width::Small, value, nullptr});
  };
  auto number = [&](SQLUSMALLINT type, SQLUINTEGER value) {
    a.push_back({type, Width::Number, value, nullptr});
  };
  auto text = [&](SQLUSMALLINT type, const char* value) { a.push_back({type, Width::Text, 0, value}); };
  auto numbers = [&](SQLUSMALLINT first, SQLUSMALLINT last, SQLUINTEGER value) {
    // The range includes both ends. The counter is wider than the information type so that it
    // could pass even the largest type number and end the loop.
    for (unsigned type = first; type <= last; ++type) number(static_cast<SQLUSMALLINT>(type), value);
  };
  small(SQL_ACTIVE_CONNECTIONS, 0);
  small(SQL_ACTIVE_STATEMENTS, 0);
  text(SQL_DATA_SOURCE_NAME, "Info");
  // The file that holds the driver: this program, which links it in.
  static const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  // The pointer is kept in the table, so the name is held in a static string that outlives this
  // function. The name is read from the running program because it depends on how the test is
  // built.
  text(SQL_DRIVER_NAME, program.c_str());
  text(SQL_DRIVER_VER, "02.50.58.00");
  // Every fetch type, on a static cursor.
  number(SQL_FETCH_DIRECTION, SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST |
                                  SQL_FD_FETCH_PRIOR | SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE |
                                  SQL_FD_FETCH_BOOKMARK);
  small(SQL_ODBC_API_CONFORMANCE, 1);
  text(SQL_ROW_UPDATES, "Y");
  small(SQL_ODBC_SAG_CLI_CONFORMANCE, 0);
  text(SQL_SERVER_NAME, "");
  text(SQL_SEARCH_PATTERN_ESCAPE, "\\");
  small(SQL_ODBC_SQL_CONFORMANCE, 0);
  text(SQL_DATABASE_NAME, "Api");
  text(SQL_DBMS_NAME, "DataEase");
  text(SQL_DBMS_VER, "05.00.0000");  // a DataEase 5 dictionary
  text(SQL_ACCESSIBLE_TABLES, "Y");
  text(SQL_ACCESSIBLE_PROCEDURES, "N");
  text(SQL_PROCEDURES, "N");
  small(SQL_CONCAT_NULL_BEHAVIOR, 1);
  small(SQL_CURSOR_COMMIT_BEHAVIOR, 2);
  small(SQL_CURSOR_ROLLBACK_BEHAVIOR, 1);
  text(SQL_DATA_SOURCE_READ_ONLY, "N");
  number(SQL_DEFAULT_TXN_ISOLATION, 1);
  text(SQL_EXPRESSIONS_IN_ORDERBY, "N");
  small(SQL_IDENTIFIER_CASE, 4);
  text(SQL_IDENTIFIER_QUOTE_CHAR, "\"");
  small(SQL_MAX_COLUMN_NAME_LEN, 20);
  small(SQL_MAX_CURSOR_NAME_LEN, 18);
  small(SQL_MAX_OWNER_NAME_LEN, 0);
  small(SQL_MAX_PROCEDURE_NAME_LEN, 0);
  small(SQL_MAX_QUALIFIER_NAME_LEN, 0);
  small(SQL_MAX_TABLE_NAME_LEN, 20);
  text(SQL_MULT_RESULT_SETS, "N");
  text(SQL_MULTIPLE_ACTIVE_TXN, "Y");
  text(SQL_OUTER_JOINS, "N");
  text(SQL_OWNER_TERM, "User Name");
  text(SQL_PROCEDURE_TERM, "DQL");
  text(SQL_QUALIFIER_NAME_SEPARATOR, "");
  text(SQL_QUALIFIER_TERM, "");
  number(SQL_SCROLL_CONCURRENCY, SQL_SCCO_READ_ONLY);
  number(SQL_SCROLL_OPTIONS, SQL_SO_FORWARD_ONLY | SQL_SO_STATIC);
  text(SQL_TABLE_TERM, "Form");
  small(SQL_TXN_CAPABLE, 1);
  text(SQL_USER_NAME, "ALICE");
  // Two runs of neighbouring type numbers, 48 to 52 for the function bitmaps and 53 to 71 for the
  // conversions, are all answered with an empty bitmap.
  numbers(SQL_CONVERT_FUNCTIONS, SQL_TIMEDATE_FUNCTIONS, 0);
  numbers(SQL_CONVERT_BIGINT, SQL_CONVERT_LONGVARBINARY, 0);
  number(SQL_TXN_ISOLATION_OPTION, 1);
  text(SQL_ODBC_SQL_OPT_IEF, "N");
  small(SQL_CORRELATION_NAME, 2);
  small(SQL_NON_NULLABLE_COLUMNS, 1);
  text(SQL_DRIVER_ODBC_VER, "02.50");
  number(SQL_LOCK_TYPES, 0);
  number(SQL_POS_OPERATIONS, 0);
  number(SQL_POSITIONED_STATEMENTS, 0);
  number(SQL_GETDATA_EXTENSIONS, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER);
  number(SQL_BOOKMARK_PERSISTENCE, SQL_BP_SCROLL);
  number(SQL_STATIC_SENSITIVITY, 0);
  small(SQL_FILE_USAGE, 0);
  small(SQL_NULL_COLLATION, 1);
  number(SQL_ALTER_TABLE, 0);
  text(SQL_COLUMN_ALIAS, "N");
  small(SQL_GROUP_BY, 0);
  text(SQL_KEYWORDS, "");
  text(SQL_ORDER_BY_COLUMNS_IN_SELECT, "N");
  number(SQL_OWNER_USAGE, 0);
  number(SQL_QUALIFIER_USAGE, 0);
  small(SQL_QUOTED_IDENTIFIER_CASE, 4);
  text(SQL_SPECIAL_CHARACTERS, "");
  number(SQL_SUBQUERIES, 0);
  number(SQL_UNION, 0);
  // Covers the four numbers 97 to 100. SQL_MAX_COLUMNS_IN_TABLE is the next number but has a limit
  // of its own, so it is entered separately below.
  for (SQLUSMALLINT type = SQL_MAX_COLUMNS_IN_GROUP_BY; type <= SQL_MAX_COLUMNS_IN_SELECT; ++type)
    small(type, 0);
  small(SQL_MAX_COLUMNS_IN_TABLE, 254);
  number(SQL_MAX_INDEX_SIZE, 0);
  text(SQL_MAX_ROW_SIZE_INCLUDES_LONG, "Y");
  number(SQL_MAX_ROW_SIZE, 0);
  number(SQL_MAX_STATEMENT_LEN, 0);
  small(SQL_MAX_TABLES_IN_SELECT, 0);
  small(SQL_MAX_USER_NAME_LEN, 15);
  number(SQL_MAX_CHAR_LITERAL_LEN, 255);
  number(SQL_TIMEDATE_ADD_INTERVALS, 0);
  number(SQL_TIMEDATE_DIFF_INTERVALS, 0);
  text(SQL_NEED_LONG_DATA_LEN, "N");
  number(SQL_MAX_BINARY_LITERAL_LEN, 0);
  text(SQL_LIKE_ESCAPE_CLAUSE, "N");
  small(SQL_QUALIFIER_LOCATION, 1);
  // SQL_OJ_CAPABILITIES by its ODBC 2.01 number (ODBC 3 moved it to 115).
  number(65003, 0);
  // The cursors' fetch types, which unixODBC asks of a driver it takes for
  // an ODBC 3 one whatever the application's version: a static cursor's
  // make its cursor library unneeded.
  number(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 0);
  number(SQL_DYNAMIC_CURSOR_ATTRIBUTES2, 0);
  number(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT);
  number(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_CA2_READ_ONLY_CONCURRENCY);
  number(SQL_KEYSET_CURSOR_ATTRIBUTES1, 0);
  number(SQL_KEYSET_CURSOR_ATTRIBUTES2, 0);
  // These four bits must agree with SQL_FETCH_DIRECTION above. In ODBC 3 the absolute bit also
  // covers the first and last row, and the relative bit the prior row, so all seven fetch types
  // are claimed in both forms.
  number(SQL_STATIC_CURSOR_ATTRIBUTES1,
         SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK);
  number(SQL_STATIC_CURSOR_ATTRIBUTES2, SQL_CA2_READ_ONLY_CONCURRENCY);
  return a;
}
// Built once, before main, and shared by the tests that go through all answers. It also serves as
// the complete list of known types: a type the driver answers but this table lacks fails
// TypesTheDriverManagerAnswersAndUnknownOnesAreRefused.
const std::vector<Answer> kInfoAnswers = info_answers();

// The bytes an answer is written as (a text with its terminator) and the
// length given in *pcbInfoValue.
std::vector<unsigned char> bytes_of(const Answer& answer) {
  // "DataEase" gives nine bytes with its terminator, a Small two and a Number four. The Small
  // value is narrowed first and then copied, so the bytes are in the machine's own order; copying
  // the first two bytes of the wider number would be right on little-endian machines only.
  std::vector<unsigned char> bytes;
  if (answer.width == Width::Text) {
    bytes.assign(answer.text, answer.text + std::strlen(answer.text) + 1);
  } else if (answer.width == Width::Small) {
    const auto value = static_cast<SQLUSMALLINT>(answer.number);
    bytes.resize(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
  } else {
    bytes.resize(sizeof answer.number);
    std::memcpy(bytes.data(), &answer.number, sizeof answer.number);
  }
  return bytes;
}
// A text's length leaves out the terminator, so it is one less than bytes_of() gives: 8 for
// "DataEase" against nine bytes. For numbers the length is the full width, 2 or 4.
SQLSMALLINT length_of(const Answer& answer) {
  return static_cast<SQLSMALLINT>(answer.width == Width::Text ? std::strlen(answer.text)
                                                              : bytes_of(answer).size());
}

TEST_F(Info, EveryInformationTypeGivesItsAnswerWidthAndLength) {
  for (const Answer& answer : kInfoAnswers) {
    SCOPED_TRACE("fInfoType " + std::to_string(answer.type));
    unsigned char buffer[64];
    // The fill is what makes a write past the answer visible. A two-byte answer written as four
    // bytes would change bytes 2 and 3, which the check on the rest of the buffer reports. Each
    // text has to fit in 63 characters, the program's own file name included, or it would come
    // back cut.
    std::memset(buffer, kUntouched, sizeof buffer);
    SQLSMALLINT length = -1;
    ASSERT_EQ(SQLGetInfo(hdbc_, answer.type, buffer, sizeof buffer, &length), SQL_SUCCESS)
        << diagnostic(hdbc_);
    const std::vector<unsigned char> expected = bytes_of(answer);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + expected.size()), expected);
    EXPECT_TRUE(untouched(buffer + expected.size(), std::end(buffer)));
    EXPECT_EQ(length, length_of(answer));
  }
}

TEST_F(Info, NullPointersGetNothingAndTheOtherOutputIsStillGiven) {
  for (const Answer& answer : kInfoAnswers) {
    SCOPED_TRACE("fInfoType " + std::to_string(answer.type));
    SQLSMALLINT length = -1;
    // Without a buffer there is nothing to cut, so plain success is expected and the full length
    // is still given, whatever room is claimed. A real buffer with no room is another matter:
    // ATextLongerThanTheBufferIsCutWithItsWholeLength expects a warning there.
    EXPECT_EQ(SQLGetInfo(hdbc_, answer.type, nullptr, 64, &length), SQL_SUCCESS);
    EXPECT_EQ(length, length_of(answer));
    unsigned char buffer[64];
    std::memset(buffer, kUntouched, sizeof buffer);
    EXPECT_EQ(SQLGetInfo(hdbc_, answer.type, buffer, sizeof buffer, nullptr), SQL_SUCCESS);
    const std::vector<unsigned char> expected = bytes_of(answer);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + expected.size()), expected);
    EXPECT_EQ(SQLGetInfo(hdbc_, answer.type, nullptr, 0, nullptr), SQL_SUCCESS);
  }
}

TEST_F(Info, ConnectionAnswersFollowTheDataSourceAndTheConnectionString) {
  struct Case {
    const char* how;  // data source, or connection string
    const char* dsn;
    const char* read_only;
  };
  // The rows show where read-only can come from: the data source, or the READONLY keyword of the
  // connection string, which turns "Info" read-only for that connection alone. The plain "Info"
  // rows show that "N" is the answer when neither asks for it.
  const Case kCases[] = {
      {"Info", "Info", "N"},
      {"InfoReadOnly", "InfoReadOnly", "Y"},
      {"DSN=Info;UID=ALICE;PWD=WONDER", "Info", "N"},
      {"DSN=Info;UID=ALICE;PWD=WONDER;READONLY=Yes", "Info", "Y"},
      {"DSN=InfoReadOnly;UID=ALICE;PWD=WONDER", "InfoReadOnly", "Y"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.how);
    // A further connection beside hdbc_ in the same environment. It stays open until TearDown, so
    // later rows also show that the connections do not share their answers.
    SQLHDBC hdbc = connect(c.how);
    ASSERT_NE(hdbc, nullptr);
    const std::pair<SQLUSMALLINT, const char*> kExpected[] = {
        {SQL_DATA_SOURCE_NAME, c.dsn},
        {SQL_DATABASE_NAME, "Api"},
        {SQL_USER_NAME, "ALICE"},
        {SQL_DATA_SOURCE_READ_ONLY, c.read_only},
    };
    for (const auto& [type, expected] : kExpected) {
      char buffer[64] = "";
      SQLSMALLINT length = -1;
      EXPECT_EQ(SQLGetInfo(hdbc, type, buffer, sizeof buffer, &length), SQL_SUCCESS) << type;
      EXPECT_STREQ(buffer, expected) << type;
      EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(expected))) << type;
    }
  }
}

TEST_F(Info, ATextLongerThanTheBufferIsCutWithItsWholeLength) {
  // `room` counts the terminator and `length` does not. For SQL_DBMS_NAME, room 8 keeps "DataEas"
  // and room 9 the whole "DataEase", while the length reported is 8 both times, so that a caller
  // can see how much it needs.
  struct Case {
    SQLUSMALLINT type;
    SQLSMALLINT room;  // cbInfoValueMax
    const char* kept;  // null: nothing written
    SQLSMALLINT length;
  };
  const Case kCases[] = {
      {SQL_DBMS_NAME, 5, "Data", 8},         {SQL_DBMS_NAME, 8, "DataEas", 8},
      {SQL_DBMS_NAME, 9, "DataEase", 8},     {SQL_DBMS_VER, 10, "05.00.000", 10},
      {SQL_DBMS_VER, 11, "05.00.0000", 10},  {SQL_DBMS_VER, 1, "", 10},
      {SQL_DBMS_VER, 0, nullptr, 10},        {SQL_DATA_SOURCE_NAME, 3, "In", 4},
      {SQL_USER_NAME, 5, "ALIC", 5},         {SQL_DATABASE_NAME, 4, "Api", 3},
      {SQL_SEARCH_PATTERN_ESCAPE, 1, "", 1}, {SQL_SERVER_NAME, 1, "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("fInfoType " + std::to_string(c.type) + " cbInfoValueMax " + std::to_string(c.room));
    unsigned char buffer[32];
    std::memset(buffer, kUntouched, sizeof buffer);
    SQLSMALLINT length = -1;
    // An answer is whole when the kept text is as long as the reported length. An empty text is
    // not always a cut one: SQL_SERVER_NAME with room 1 has length 0 and is whole, while
    // SQL_DBMS_VER with room 1 keeps "" out of 10 characters and warns. No room at all is a cut
    // too.
    const bool whole = c.kept != nullptr && std::strlen(c.kept) == static_cast<std::size_t>(c.length);
    EXPECT_EQ(SQLGetInfo(hdbc_, c.type, buffer, c.room, &length),
              whole ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, c.length);
    if (c.kept == nullptr) {
      EXPECT_TRUE(untouched(buffer, std::end(buffer)));
    } else {
      EXPECT_STREQ(reinterpret_cast<char*>(buffer), c.kept);
      // Bytes from `room` on must be left alone. Bytes before it are only compared up to the
      // terminator, so padding inside the caller's room would be allowed.
      EXPECT_TRUE(untouched(buffer + c.room, std::end(buffer)));
    }
    // A whole answer leaves no warning behind.
    EXPECT_EQ(state_of(hdbc_), whole ? "00000" : "01004");
  }
}

// "" when fInfoType is refused as unknown with nothing written, else what
// happened.
std::string unknown_info_refused(SQLHDBC hdbc, SQLUSMALLINT type) {
  // Returns a description and does not assert, so that a caller going through tens of thousands of
  // types can decide how many failures to show. The length starts at -1 to reveal a write to it
  // even if the driver wrote zero.
  unsigned char buffer[8];
  std::memset(buffer, kUntouched, sizeof buffer);
  SQLSMALLINT length = -1;
  SQLRETURN rc = SQLGetInfo(hdbc, type, buffer, sizeof buffer, &length);
  // Taken right after the call, before anything else on the connection could replace the pending
  // error, and kept because the description shows it as well.
  std::string shown = diagnostic(hdbc);
  if (rc == SQL_ERROR && shown == refusal("S1096", 46102) && length == -1 &&
      untouched(buffer, std::end(buffer)))
    return "";
  return "fInfoType " + std::to_string(type) + ": rc " + std::to_string(rc) + ", length " +
         std::to_string(length) + ", " + shown;
}

TEST_F(Info, TypesTheDriverManagerAnswersAndUnknownOnesAreRefused) {
  // Driver, environment and statement handles, the ODBC version, the
  // Driver Manager's library handle; 200 is no type at all.
  for (SQLUSMALLINT type : Numbers{3, 4, 5, 10, 76, 200}) EXPECT_EQ(unknown_info_refused(hdbc_, type), "");
  // Nothing but the answers above is answered.
  std::set<unsigned> answered;
  for (const Answer& answer : kInfoAnswers) answered.insert(answer.type);
  std::vector<std::string> wrong;
  // The counter is wider than SQLUSMALLINT, which would wrap from 0xFFFF to 0 and never end the
  // loop.
  for (unsigned type = 0; type <= 0xFFFF; ++type) {
    if (answered.count(type) != 0) continue;
    std::string what = unknown_info_refused(hdbc_, static_cast<SQLUSMALLINT>(type));
    // Keeps the first ten descriptions only, so a general failure does not print one for nearly
    // every type. The comparison with an empty list then shows them all at once.
    if (!what.empty() && wrong.size() < 10) wrong.push_back(what);
  }
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

// ------------------------------------------------------------ SQLGetFunctions

enum class Support : std::uint8_t {
  Works,        // present, an entry point of the driver
  ManagerOwn,   // present, carried out by the Driver Manager alone
  Declined,     // absent: an entry point that posts IM001
  NotInDriver,  // absent and not an entry point
};

// Ties a function's number, which SQLGetFunctions is asked about, to its name, which is looked up
// among the library's exports. A wrong pairing would check one function's answer against another's
// entry point.
struct Function {
  SQLUSMALLINT number;
  const char* name;
  Support support;
};

// The ODBC 2 functions (numbers 24 to 39 and 73 to 100 name none of them)
// and a few of ODBC 3.
constexpr Function kFunctions[] = {
    {SQL_API_SQLALLOCCONNECT, "SQLAllocConnect", Support::Works},
    {SQL_API_SQLALLOCENV, "SQLAllocEnv", Support::Works},
    {SQL_API_SQLALLOCSTMT, "SQLAllocStmt", Support::Works},
    {SQL_API_SQLBINDCOL, "SQLBindCol", Support::Works},
    {SQL_API_SQLCANCEL, "SQLCancel", Support::Works},
    {SQL_API_SQLCOLATTRIBUTES, "SQLColAttributes", Support::Works},
    {SQL_API_SQLCONNECT, "SQLConnect", Support::Works},
    {SQL_API_SQLDESCRIBECOL, "SQLDescribeCol", Support::Works},
    {SQL_API_SQLDISCONNECT, "SQLDisconnect", Support::Works},
    {SQL_API_SQLERROR, "SQLError", Support::Works},
    {SQL_API_SQLEXECDIRECT, "SQLExecDirect", Support::Works},
    {SQL_API_SQLEXECUTE, "SQLExecute", Support::Works},
    {SQL_API_SQLFETCH, "SQLFetch", Support::Works},
    {SQL_API_SQLFREECONNECT, "SQLFreeConnect", Support::Works},
    {SQL_API_SQLFREEENV, "SQLFreeEnv", Support::Works},
    {SQL_API_SQLFREESTMT, "SQLFreeStmt", Support::Works},
    {SQL_API_SQLGETCURSORNAME, "SQLGetCursorName", Support::Works},
    {SQL_API_SQLNUMRESULTCOLS, "SQLNumResultCols", Support::Works},
    {SQL_API_SQLPREPARE, "SQLPrepare", Support::Works},
    {SQL_API_SQLROWCOUNT, "SQLRowCount", Support::Works},
    {SQL_API_SQLSETCURSORNAME, "SQLSetCursorName", Support::Works},
    {SQL_API_SQLSETPARAM, "SQLSetParam", Support::Works},
    {SQL_API_SQLTRANSACT, "SQLTransact", Support::Works},
    {SQL_API_SQLCOLUMNS, "SQLColumns", Support::Works},
    {SQL_API_SQLDRIVERCONNECT, "SQLDriverConnect", Support::Works},
    {SQL_API_SQLGETCONNECTOPTION, "SQLGetConnectOption", Support::Works},
    {SQL_API_SQLGETDATA, "SQLGetData", Support::Works},
    {SQL_API_SQLGETFUNCTIONS, "SQLGetFunctions", Support::Works},
    {SQL_API_SQLGETINFO, "SQLGetInfo", Support::Works},
    {SQL_API_SQLGETSTMTOPTION, "SQLGetStmtOption", Support::Works},
    {SQL_API_SQLGETTYPEINFO, "SQLGetTypeInfo", Support::Works},
    {SQL_API_SQLPARAMDATA, "SQLParamData", Support::Works},
    {SQL_API_SQLPUTDATA, "SQLPutData", Support::Works},
    {SQL_API_SQLSETCONNECTOPTION, "SQLSetConnectOption", Support::Works},
    {SQL_API_SQLSETSTMTOPTION, "SQLSetStmtOption", Support::Works},
    {SQL_API_SQLSPECIALCOLUMNS, "SQLSpecialColumns", Support::Works},
    {SQL_API_SQLSTATISTICS, "SQLStatistics", Support::Works},
    {SQL_API_SQLTABLES, "SQLTables", Support::Works},
    {SQL_API_SQLBROWSECONNECT, "SQLBrowseConnect", Support::Declined},
    {SQL_API_SQLCOLUMNPRIVILEGES, "SQLColumnPrivileges", Support::Declined},
    {SQL_API_SQLDATASOURCES, "SQLDataSources", Support::ManagerOwn},
    {SQL_API_SQLDESCRIBEPARAM, "SQLDescribeParam", Support::Works},
    {SQL_API_SQLEXTENDEDFETCH, "SQLExtendedFetch", Support::Works},
    {SQL_API_SQLFOREIGNKEYS, "SQLForeignKeys", Support::Declined},
    {SQL_API_SQLMORERESULTS, "SQLMoreResults", Support::Works},
    {SQL_API_SQLNATIVESQL, "SQLNativeSql", Support::Declined},
    {SQL_API_SQLNUMPARAMS, "SQLNumParams", Support::Works},
    {SQL_API_SQLPARAMOPTIONS, "SQLParamOptions", Support::Declined},
    {SQL_API_SQLPRIMARYKEYS, "SQLPrimaryKeys", Support::Works},
    {SQL_API_SQLPROCEDURECOLUMNS, "SQLProcedureColumns", Support::Declined},
    {SQL_API_SQLPROCEDURES, "SQLProcedures", Support::Declined},
    {SQL_API_SQLSETPOS, "SQLSetPos", Support::Declined},
    {SQL_API_SQLSETSCROLLOPTIONS, "SQLSetScrollOptions", Support::Declined},
    {SQL_API_SQLTABLEPRIVILEGES, "SQLTablePrivileges", Support::Declined},
    {SQL_API_SQLDRIVERS, "SQLDrivers", Support::ManagerOwn},
    {SQL_API_SQLBINDPARAMETER, "SQLBindParameter", Support::Works},
    // The driver's ODBC 3 calls: through SQLAllocHandle and SQLSetEnvAttr
    // unixODBC tells it the application's version.
    {SQL_API_SQLALLOCHANDLE, "SQLAllocHandle", Support::Works},
    {SQL_API_SQLSETENVATTR, "SQLSetEnvAttr", Support::Works},
    {SQL_API_SQLGETENVATTR, "SQLGetEnvAttr", Support::Works},
    {SQL_API_SQLFETCHSCROLL, "SQLFetchScroll", Support::Works},
    {SQL_API_SQLGETDIAGREC, "SQLGetDiagRec", Support::Works},
    {SQL_API_SQLGETDIAGFIELD, "SQLGetDiagField", Support::Works},
    {SQL_API_SQLSETCONNECTATTR, "SQLSetConnectAttr", Support::Works},
    {SQL_API_SQLGETCONNECTATTR, "SQLGetConnectAttr", Support::Works},
    {SQL_API_SQLSETSTMTATTR, "SQLSetStmtAttr", Support::Works},
    {SQL_API_SQLGETSTMTATTR, "SQLGetStmtAttr", Support::Works},
    // ODBC 3 calls the Driver Manager maps onto the ODBC 2 ones.
    {SQL_API_SQLFREEHANDLE, "SQLFreeHandle", Support::NotInDriver},
    {SQL_API_SQLENDTRAN, "SQLEndTran", Support::NotInDriver},
};

// A number without an entry in kFunctions is expected to be absent. A function added to the driver
// therefore needs its entry there, or the tests that go through all numbers fail.
SQLUSMALLINT expected_exists(unsigned number) {
  for (const Function& f : kFunctions)
    if (f.number == number) return f.support == Support::Works || f.support == Support::ManagerOwn;
  return SQL_FALSE;
}

// The function numbers asked one by one: every one below 4000 (the
// bitmap's range) but the bitmap's own, and the largest.
std::vector<SQLUSMALLINT> single_numbers() {
  std::vector<SQLUSMALLINT> numbers;
  // Number 0 and the bitmap's own number are left out because they are not answered with a single
  // flag: they fill an array of 100 or 250 elements, and the callers pass the address of one
  // variable. The bound is 16 bits times 250 words, or 4000.
  for (SQLUSMALLINT f = 1; f < 16 * SQL_API_ODBC3_ALL_FUNCTIONS_SIZE; ++f)
    if (f != SQL_API_ODBC3_ALL_FUNCTIONS) numbers.push_back(f);
  numbers.push_back(0xFFFF);
  return numbers;
}

TEST_F(Info, EachFunctionNumberIsAnsweredOnItsOwn) {
  for (SQLUSMALLINT f : single_numbers()) {
    // Neither true nor false, so an answer that was not written cannot pass for one.
    SQLUSMALLINT exists = 0xBEEF;
    ASSERT_EQ(SQLGetFunctions(hdbc_, f, &exists), SQL_SUCCESS) << f;
    EXPECT_EQ(exists, expected_exists(f)) << "function " << f;
  }
}

TEST_F(Info, AllFunctionsArrayHoldsTheSingleAnswers) {
  // Ten elements more than the call may fill. They keep 0xBEEF, which shows that the driver stops
  // after 100.
  SQLUSMALLINT all[110];
  std::fill(std::begin(all), std::end(all), 0xBEEF);
  ASSERT_EQ(SQLGetFunctions(hdbc_, SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
  EXPECT_EQ(all[0], SQL_FALSE);
  // Compares with what the driver says for one number at a time, not with the table.
  // EachFunctionNumberIsAnsweredOnItsOwn ties the single answers to the table, and so the array
  // too.
  for (SQLUSMALLINT f = 1; f < 100; ++f) {
    SQLUSMALLINT exists = 0xBEEF;
    ASSERT_EQ(SQLGetFunctions(hdbc_, f, &exists), SQL_SUCCESS);
    EXPECT_EQ(all[f], exists) << "function " << f;
  }
  // Exactly 100 flags.
  for (std::size_t i = 100; i < std::size(all); ++i) EXPECT_EQ(all[i], 0xBEEF) << i;
}

TEST_F(Info, Odbc3BitmapHoldsTheSingleAnswers) {
  // Four words beyond the bitmap serve as a guard against writes past its end.
  SQLUSMALLINT bits[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE + 4];
  std::fill(std::begin(bits), std::end(bits), 0xBEEF);
  ASSERT_EQ(SQLGetFunctions(hdbc_, SQL_API_ODBC3_ALL_FUNCTIONS, bits), SQL_SUCCESS);
  // The macro takes word number / 16 and, in it, bit number % 16. SQLAllocHandle, number 1001, is
  // bit 9 of word 62. The two numbers that ask for whole lists are no functions, so their bits
  // must stay clear.
  EXPECT_EQ(SQL_FUNC_EXISTS(bits, 0), SQL_FALSE);
  EXPECT_EQ(SQL_FUNC_EXISTS(bits, SQL_API_ODBC3_ALL_FUNCTIONS), SQL_FALSE);
  for (SQLUSMALLINT f : single_numbers()) {
    // Passes over 0xFFFF, the one number above the range. Its bit would be in word 4095, far
    // outside the array.
    if (f >= 16 * SQL_API_ODBC3_ALL_FUNCTIONS_SIZE) continue;
    SQLUSMALLINT exists = 0xBEEF;
    ASSERT_EQ(SQLGetFunctions(hdbc_, f, &exists), SQL_SUCCESS);
    EXPECT_EQ(SQL_FUNC_EXISTS(bits, f), exists) << "function " << f;
  }
  for (std::size_t i = SQL_API_ODBC3_ALL_FUNCTIONS_SIZE; i < std::size(bits); ++i)
    EXPECT_EQ(bits[i], 0xBEEF) << i;
}

TEST_F(Info, PresentFunctionsAreExportedAndDeclinedOnesReportedAbsent) {
  // Left loaded until the process ends: the library keeps its handle
  // registry, heap and log state for the life of the process, and
  // unloading it early would leave them unreachable.
  void* library = dlopen(VARNHOLT_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const Function& f : kFunctions) {
    SQLUSMALLINT exists = 0xBEEF;
    // The connection belongs to the driver linked into this program, so the answers come from that
    // copy, while the names are looked up in the library opened above. The library is only
    // searched; no function of it is called through the handle.
    ASSERT_EQ(SQLGetFunctions(hdbc_, f.number, &exists), SQL_SUCCESS);
    // dlsym also searches the libraries this one depends on. A function expected not to be
    // exported would thus count as exported if a dependency offered it.
    const bool exported = dlsym(library, f.name) != nullptr;
    switch (f.support) {
      case Support::Works:
        EXPECT_EQ(exists, SQL_TRUE) << f.name;
        EXPECT_TRUE(exported) << f.name;
        break;
      case Support::ManagerOwn:
        EXPECT_EQ(exists, SQL_TRUE) << f.name;
        EXPECT_FALSE(exported) << f.name;
        break;
      // Whether the name is exported is left open here. That such a function can be called and
      // refuses is what DeclinedFunctionsAreReportedAbsentAndRefuseWithIm001 shows.
      case Support::Declined:
        EXPECT_EQ(exists, SQL_FALSE) << f.name;
        break;
      case Support::NotInDriver:
        EXPECT_EQ(exists, SQL_FALSE) << f.name;
        EXPECT_FALSE(exported) << f.name;
        break;
    }
  }
  // Gives back the reference only. Because of RTLD_NODELETE the code and data stay mapped.
  dlclose(library);
}

TEST_F(Info, DeclinedFunctionsAreReportedAbsentAndRefuseWithIm001) {
  SQLHSTMT hstmt = statement();
  ASSERT_NE(hstmt, nullptr);
  SQLCHAR text[64];
  SQLSMALLINT length = 0;
  SQLINTEGER text_length = 0;
  SQLULEN row = 0;
  SQLCHAR* none = nullptr;
  SQLCHAR* form = sql("kinds");
  // `on_statement` tells which handle the call was made on, and so where its error is pending;
  // looking at the other handle would find none. The stored calls refer to the locals above, so
  // they are valid only inside this test.
  struct Call {
    SQLUSMALLINT number;
    std::function<SQLRETURN()> call;
    bool on_statement;
  };
  // One call for each of the ten functions kFunctions marks as Declined. Nothing compares the two
  // lists, so a function newly marked there needs its call added here by hand.
  const Call kCalls[] = {
      {SQL_API_SQLBROWSECONNECT,
       [&] { return SQLBrowseConnect(hdbc_, sql("DSN=Info"), SQL_NTS, text, sizeof text, &length); }, false},
      {SQL_API_SQLNATIVESQL,
       [&] { return SQLNativeSql(hdbc_, sql("SELECT 1"), SQL_NTS, text, sizeof text, &text_length); }, false},
      {SQL_API_SQLPARAMOPTIONS, [&] { return SQLParamOptions(hstmt, 2, &row); }, true},
      {SQL_API_SQLSETPOS, [&] { return SQLSetPos(hstmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE); }, true},
      {SQL_API_SQLSETSCROLLOPTIONS,
       [&] { return SQLSetScrollOptions(hstmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_FORWARD_ONLY, 1); }, true},
      {SQL_API_SQLFOREIGNKEYS,
       [&] { return SQLForeignKeys(hstmt, none, 0, none, 0, form, SQL_NTS, none, 0, none, 0, none, 0); },
       true},
      {SQL_API_SQLPROCEDURES, [&] { return SQLProcedures(hstmt, none, 0, none, 0, none, 0); }, true},
      {SQL_API_SQLPROCEDURECOLUMNS,
       [&] { return SQLProcedureColumns(hstmt, none, 0, none, 0, none, 0, none, 0); }, true},
      {SQL_API_SQLTABLEPRIVILEGES, [&] { return SQLTablePrivileges(hstmt, none, 0, none, 0, form, SQL_NTS); },
       true},
      {SQL_API_SQLCOLUMNPRIVILEGES,
       [&] { return SQLColumnPrivileges(hstmt, none, 0, none, 0, form, SQL_NTS, none, 0); }, true},
  };
  for (const Call& c : kCalls) {
    SQLUSMALLINT exists = 0xBEEF;
    ASSERT_EQ(SQLGetFunctions(hdbc_, c.number, &exists), SQL_SUCCESS);
    EXPECT_EQ(exists, SQL_FALSE) << "function " << c.number;
    EXPECT_EQ(c.call(), SQL_ERROR) << "function " << c.number;
    EXPECT_EQ(c.on_statement ? state_of(nullptr, hstmt) : state_of(hdbc_), "IM001")
        << "function " << c.number;
  }
}

// ------------------------------------------------------------------ Options

// An option's value read into a buffer that shows how far it was written
// (none of the values read here has a byte equal to kUntouched).
struct Read {
  // `written` is the offset of the last changed byte plus one, and `value` holds those bytes when
  // there are at most eight of them. A refused read is recognised by `written` being zero.
  SQLRETURN rc;
  SQLULEN value;
  std::size_t written;
};
template <class Get>
Read read_option(Get get) {
  // Twice the width of the largest numeric option, so that a write of more than eight bytes is
  // still inside the buffer and gets counted.
  unsigned char buffer[16];
  std::memset(buffer, kUntouched, sizeof buffer);
  // The call is made here, before the counting. `written` then grows until everything after it is
  // untouched: an option of 17 in four bytes gives 4, since the zero bytes differ from the fill as
  // well.
  Read r{get(buffer), 0, 0};
  while (r.written < sizeof buffer && !untouched(buffer + r.written, std::end(buffer))) ++r.written;
  // The bytes go to the start of a zeroed SQLULEN, which gives the right value for a four-byte
  // option on a little-endian machine only. When more than eight bytes were written the value
  // stays 0 and `written` tells what happened.
  if (r.written > 0 && r.written <= sizeof(SQLULEN)) std::memcpy(&r.value, buffer, r.written);
  return r;
}
Read connect_option(SQLHDBC hdbc, SQLUSMALLINT option) {
  return read_option([&](unsigned char* buffer) { return SQLGetConnectOption(hdbc, option, buffer); });
}
Read statement_option(SQLHSTMT hstmt, SQLUSMALLINT option) {
  return read_option([&](unsigned char* buffer) { return SQLGetStmtOption(hstmt, option, buffer); });
}
// `width`: 4 for a SQLUINTEGER, 8 for a SQLULEN.
void expect_value(const Read& r, SQLULEN value, std::size_t width) {
  // The width is checked along with the value, since an application passes a variable of exactly
  // that size: eight bytes for a four-byte option would overwrite what lies behind it.
  EXPECT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_EQ(r.written, width);
  EXPECT_EQ(r.value, value);
}

TEST_F(Info, EveryNumericConnectionOptionIsKeptAndGivenBack) {
  struct Case {
    SQLUSMALLINT option;
    SQLULEN initial;  // before the application sets it
    SQLULEN set;
    // Differs from `set` in one row only: of the translation option's 0x1234 the low byte 0x34
    // comes back. The row limit 0x100000002 does not fit in 32 bits, so it comes back as 2 if the
    // driver narrows it anywhere.
    SQLULEN back;
    std::size_t width;
  };
  const Case kCases[] = {
      {SQL_QUERY_TIMEOUT, 0, 17, 17, sizeof(SQLULEN)},
      {SQL_MAX_ROWS, 0, 0x100000002, 0x100000002, sizeof(SQLULEN)},
      {SQL_ACCESS_MODE, SQL_MODE_READ_WRITE, SQL_MODE_READ_ONLY, SQL_MODE_READ_ONLY, 4},
      {SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, SQL_AUTOCOMMIT_OFF, SQL_AUTOCOMMIT_OFF, 4},
      {SQL_LOGIN_TIMEOUT, 0, 30, 30, 4},
      // The translation flag, which the data source's Translate switches on.
      {SQL_TRANSLATE_OPTION, 1, 0x1234, 0x34, 4},
      {SQL_TXN_ISOLATION, SQL_TXN_READ_UNCOMMITTED, SQL_TXN_READ_UNCOMMITTED, SQL_TXN_READ_UNCOMMITTED, 4},
      {SQL_QUIET_MODE, 0, 0x5678, 0x5678, 4},
      {SQL_PACKET_SIZE, 0, 4096, 4096, 4},
  };
  // All initial values are read before the first option is set, so a default that another option's
  // setting would change is still seen as it was.
  for (const Case& c : kCases) {
    SCOPED_TRACE("option " + std::to_string(c.option));
    expect_value(connect_option(hdbc_, c.option), c.initial, c.width);
  }
  for (const Case& c : kCases)
    EXPECT_EQ(SQLSetConnectOption(hdbc_, c.option, c.set), SQL_SUCCESS) << c.option << diagnostic(hdbc_);
  // The only isolation there is stays, with a warning, when another is
  // asked for.
  EXPECT_EQ(SQLSetConnectOption(hdbc_, SQL_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_SUCCESS_WITH_INFO);
  // Asking for the level that is in force gives plain success, which shows that the warning before
  // it came from the request and not from the option as such.
  EXPECT_EQ(SQLSetConnectOption(hdbc_, SQL_TXN_ISOLATION, SQL_TXN_READ_UNCOMMITTED), SQL_SUCCESS);
  // All set before any is read: no option shares another's place.
  for (const Case& c : kCases) {
    SCOPED_TRACE("option " + std::to_string(c.option));
    expect_value(connect_option(hdbc_, c.option), c.back, c.width);
  }
}

TEST_F(Info, StringConnectionOptionsAreCopiedUpToTheirLongestLength) {
  for (const auto& [option, location] : {std::pair<SQLUSMALLINT, unsigned>{SQL_TRANSLATE_DLL, 36103},
                                         std::pair<SQLUSMALLINT, unsigned>{SQL_CURRENT_QUALIFIER, 36104}}) {
    // Each value ends in the option's number, so that the two options show
    // they are kept apart.
    const std::string tag = std::to_string(option);
    // `kept` says whether the driver takes the value. A refused step must leave the value of the
    // step before it in place.
    struct Step {
      std::optional<std::string> value;  // none: a null pointer
      bool kept;
    };
    // With a limit of 256 that counts the terminator, the second value has 256 characters and is
    // refused, the third has 255 and is the longest kept. The null pointer after it is refused and
    // must not clear that long value; the empty string is a value like any other and does.
    const Step kSteps[] = {
        {"libtranslate" + tag + ".so", true},
        {std::string(SQL_MAX_OPTION_STRING_LENGTH - tag.size(), 'q') + tag, false},
        {std::string(SQL_MAX_OPTION_STRING_LENGTH - 1 - tag.size(), 't') + tag, true},
        {std::nullopt, false},
        {"", true},
        {"kept" + tag, true},
    };
    std::string expected;  // nothing set yet
    for (const Step& step : kSteps) {
      SCOPED_TRACE("option " + tag + " value " + step.value.value_or("null"));
      SQLRETURN rc =
          SQLSetConnectOption(hdbc_, option, step.value ? reinterpret_cast<SQLULEN>(step.value->c_str()) : 0);
      if (step.kept) {
        EXPECT_EQ(rc, SQL_SUCCESS) << diagnostic(hdbc_);
        // Moves on only when the value was taken, so after a refusal the read below is compared
        // with the last value kept.
        expected = *step.value;
      } else {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(diagnostic(hdbc_), refusal("S1009", location));
      }
      unsigned char buffer[SQL_MAX_OPTION_STRING_LENGTH + 8];
      std::memset(buffer, kUntouched, sizeof buffer);
      ASSERT_EQ(SQLGetConnectOption(hdbc_, option, buffer), SQL_SUCCESS);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), expected);
      // Only the text and its terminator may be written, even though the caller's buffer has room
      // for the longest value.
      EXPECT_TRUE(untouched(buffer + expected.size() + 1, std::end(buffer)));
    }
  }
  char translate_dll[SQL_MAX_OPTION_STRING_LENGTH];
  char qualifier[SQL_MAX_OPTION_STRING_LENGTH];
  // The strings that were passed are destroyed by now, so both values come from the driver's own
  // copies. The first also has to have survived every setting of the second.
  ASSERT_EQ(SQLGetConnectOption(hdbc_, SQL_TRANSLATE_DLL, translate_dll), SQL_SUCCESS);
  ASSERT_EQ(SQLGetConnectOption(hdbc_, SQL_CURRENT_QUALIFIER, qualifier), SQL_SUCCESS);
  EXPECT_STREQ(translate_dll, "kept106");
  EXPECT_STREQ(qualifier, "kept109");
}

TEST_F(Info, UnknownConnectionOptionsAreRefused) {
  // Statement options other than the two a connection keeps, the Driver
  // Manager's tracing and cursor-library options, and no option at all.
  for (SQLUSMALLINT option : Numbers{SQL_NOSCAN, SQL_ROWSET_SIZE, SQL_GET_BOOKMARK, 15, 100, SQL_OPT_TRACE,
                                     SQL_OPT_TRACEFILE, SQL_ODBC_CURSORS, 113, 1000, 0xFFFF}) {
    SCOPED_TRACE("option " + std::to_string(option));
    // Setting and reading are refused with the same state but different locations, 36102 and
    // 36302, so the comparison also shows which of the two calls posted the error.
    EXPECT_EQ(SQLSetConnectOption(hdbc_, option, 1), SQL_ERROR);
    EXPECT_EQ(diagnostic(hdbc_), refusal("S1C00", 36102));
    Read r = connect_option(hdbc_, option);
    EXPECT_EQ(r.rc, SQL_ERROR);
    EXPECT_EQ(r.written, 0u);
    EXPECT_EQ(diagnostic(hdbc_), refusal("S1C00", 36302));
  }
}

// A fresh statement's options 0 to 12.
constexpr SQLULEN kStatementDefaults[] = {
    0,  // SQL_QUERY_TIMEOUT
    0,  // SQL_MAX_ROWS
    SQL_NOSCAN_OFF,
    0,  // SQL_MAX_LENGTH
    SQL_ASYNC_ENABLE_OFF,
    SQL_BIND_BY_COLUMN,
    SQL_CURSOR_FORWARD_ONLY,
    SQL_CONCUR_READ_ONLY,
    0,  // SQL_KEYSET_SIZE
    1,  // SQL_ROWSET_SIZE
    SQL_SC_NON_UNIQUE,
    SQL_RD_ON,
    SQL_UB_OFF,
};

TEST_F(Info, StatementOptionsAreKeptAndTheReadableOnesGivenBack) {
  SQLHSTMT hstmt = statement();
  ASSERT_NE(hstmt, nullptr);
  // The option number is also the index into kStatementDefaults, which has an entry for each
  // number from 0 to SQL_USE_BOOKMARKS.
  for (SQLUSMALLINT option = 0; option <= SQL_USE_BOOKMARKS; ++option) {
    SCOPED_TRACE("option " + std::to_string(option));
    expect_value(statement_option(hstmt, option), kStatementDefaults[option], sizeof(SQLULEN));
  }
  // Values no option takes, wider than 32 bits: none is range-checked but
  // the cursor's own (CursorOptionsTakeOnlyTheCursorsTheDriverHas).
  auto value = [](SQLUSMALLINT option) { return (SQLULEN{option + 1u} << 32) | (1000u + option); };
  // These three refuse or replace values they do not know, so the made-up values are not set for
  // them, and their defaults are expected to be still there afterwards.
  auto checked = [](SQLUSMALLINT option) {
    return option == SQL_CURSOR_TYPE || option == SQL_CONCURRENCY || option == SQL_ROWSET_SIZE;
  };
  for (SQLUSMALLINT option = 0; option <= SQL_ROW_NUMBER; ++option) {
    if (checked(option)) continue;
    EXPECT_EQ(SQLSetStmtOption(hstmt, option, value(option)), SQL_SUCCESS)
        << option << diagnostic(nullptr, hstmt);
  }
  // Read only after all have been set. Each option has a value of its own, 0x4000003EB for option
  // 3 for instance, so two options sharing a place, or one cut to 32 bits, would show.
  for (SQLUSMALLINT option = 0; option <= SQL_USE_BOOKMARKS; ++option) {
    SCOPED_TRACE("option " + std::to_string(option));
    expect_value(statement_option(hstmt, option),
                 checked(option) ? kStatementDefaults[option] : value(option), sizeof(SQLULEN));
  }
  // SQL_GET_BOOKMARK and SQL_ROW_NUMBER are set but never read back.
  for (SQLUSMALLINT option : Numbers{SQL_GET_BOOKMARK, SQL_ROW_NUMBER}) {
    // Setting these two succeeded above, so it is the read alone that is refused, and without
    // writing to the buffer.
    Read r = statement_option(hstmt, option);
    EXPECT_EQ(r.rc, SQL_ERROR) << option;
    EXPECT_EQ(r.written, 0u) << option;
    EXPECT_EQ(diagnostic(nullptr, hstmt), refusal("S1C00", 36402)) << option;
  }
  for (SQLUSMALLINT option : Numbers{15, 16, 101, 0xFFFF}) {
    EXPECT_EQ(SQLSetStmtOption(hstmt, option, 1), SQL_ERROR) << option;
    EXPECT_EQ(diagnostic(nullptr, hstmt), refusal("S1C00", 36202)) << option;
    Read r = statement_option(hstmt, option);
    EXPECT_EQ(r.rc, SQL_ERROR) << option;
    EXPECT_EQ(r.written, 0u) << option;
    EXPECT_EQ(diagnostic(nullptr, hstmt), refusal("S1C00", 36402)) << option;
  }
}

// The cursor is forward-only or static, read-only, with a rowset of at
// least one row: another cursor asked for is answered with one of these
// (01S02), a value no cursor option has is refused and changes nothing.
TEST_F(Info, CursorOptionsTakeOnlyTheCursorsTheDriverHas) {
  SQLHSTMT hstmt = statement();
  ASSERT_NE(hstmt, nullptr);
  // The rows build on each other, as they run in order on one statement. Forward-only is set again
  // between the keyset and the dynamic row so that the change to static is visible each time, and
  // the refused type 4 is expected to leave the static cursor of the row before.
  const struct {
    SQLUSMALLINT option;
    SQLULEN set;
    SQLRETURN rc;
    const char* state;  // the pending error's SQLSTATE, "00000" for none
    SQLULEN kept;
  } kCases[] = {
      {SQL_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS, "00000", SQL_CURSOR_STATIC},
      {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, "00000", SQL_CURSOR_FORWARD_ONLY},
      {SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CURSOR_STATIC},
      {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, "00000", SQL_CURSOR_FORWARD_ONLY},
      {SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CURSOR_STATIC},
      {SQL_CURSOR_TYPE, 4, SQL_ERROR, "S1009", SQL_CURSOR_STATIC},
      {SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY, SQL_SUCCESS, "00000", SQL_CONCUR_READ_ONLY},
      {SQL_CONCURRENCY, SQL_CONCUR_LOCK, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CONCUR_READ_ONLY},
      {SQL_CONCURRENCY, SQL_CONCUR_VALUES, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CONCUR_READ_ONLY},
      {SQL_CONCURRENCY, 0, SQL_ERROR, "S1009", SQL_CONCUR_READ_ONLY},
      {SQL_ROWSET_SIZE, 3, SQL_SUCCESS, "00000", 3},
      {SQL_ROWSET_SIZE, 0, SQL_ERROR, "S1009", 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("option " + std::to_string(c.option) + " set to " + std::to_string(c.set));
    EXPECT_EQ(SQLSetStmtOption(hstmt, c.option, c.set), c.rc);
    // Read before the option is read back, as that call on the same statement could replace the
    // pending error.
    EXPECT_EQ(state_of(nullptr, hstmt), c.state);
    expect_value(statement_option(hstmt, c.option), c.kept, sizeof(SQLULEN));
  }
  // The cursor type of an open result stays.
  ASSERT_EQ(SQLExecDirect(hstmt, sql("SELECT id FROM kinds"), SQL_NTS), SQL_SUCCESS)
      << diagnostic(nullptr, hstmt);
  // The rows above left the cursor static, so this request would change it. It is refused while
  // the result is open, and the same request succeeds once the result is closed.
  EXPECT_EQ(SQLSetStmtOption(hstmt, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY), SQL_ERROR);
  EXPECT_EQ(diagnostic(nullptr, hstmt), refusal("S1011", 36205));
  EXPECT_EQ(SQLFreeStmt(hstmt, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(SQLSetStmtOption(hstmt, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY), SQL_SUCCESS);
}

// The rows SELECT id FROM kinds delivers on `hstmt`.
int rows_fetched(SQLHSTMT hstmt) {
  // A failed execution gives -1, which no row count equals. The fetch loop ends at anything but
  // plain success, so an error or a warning during a fetch shows as too few rows. Closing the
  // cursor lets the statement be executed again.
  if (SQLExecDirect(hstmt, sql("SELECT id FROM kinds"), SQL_NTS) != SQL_SUCCESS) return -1;
  int rows = 0;
  while (SQLFetch(hstmt) == SQL_SUCCESS) ++rows;
  SQLFreeStmt(hstmt, SQL_CLOSE);
  return rows;
}

TEST_F(Info, ConnectionTimeoutAndRowLimitStartTheStatementsAllocatedAfterwards) {
  SQLHSTMT before = statement();
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(SQLSetConnectOption(hdbc_, SQL_QUERY_TIMEOUT, 11), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectOption(hdbc_, SQL_MAX_ROWS, 2), SQL_SUCCESS);
  SQLHSTMT after = statement();
  ASSERT_NE(after, nullptr);
  // Set after the second statement was allocated: that one must keep its limit of 2, which shows
  // that a statement takes the values over when it is allocated and does not look at the
  // connection later.
  ASSERT_EQ(SQLSetConnectOption(hdbc_, SQL_MAX_ROWS, 1), SQL_SUCCESS);
  struct Case {
    SQLHSTMT hstmt;
    SQLULEN timeout;
    SQLULEN max_rows;
    int rows;
  };
  // The form has three rows. The first statement has limit 0, which means no limit, and delivers
  // all of them; the second stops after 2.
  const Case kCases[] = {{before, 0, 0, 3}, {after, 11, 2, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hstmt == before ? "allocated before" : "allocated after");
    expect_value(statement_option(c.hstmt, SQL_QUERY_TIMEOUT), c.timeout, sizeof(SQLULEN));
    expect_value(statement_option(c.hstmt, SQL_MAX_ROWS), c.max_rows, sizeof(SQLULEN));
    for (SQLUSMALLINT option = SQL_NOSCAN; option <= SQL_USE_BOOKMARKS; ++option)
      expect_value(statement_option(c.hstmt, option), kStatementDefaults[option], sizeof(SQLULEN));
    // Goes beyond reading the option back: the limit must really cut the rows delivered.
    EXPECT_EQ(rows_fetched(c.hstmt), c.rows);
  }
}

TEST_F(Info, NothingIsWrittenThroughANullPointer) {
  SQLHSTMT hstmt = statement();
  ASSERT_NE(hstmt, nullptr);
  // Takes two numeric and two string options, as the two kinds are written differently. A write
  // through the null pointer would crash the program, so reaching the end with success is the
  // whole check.
  for (SQLUSMALLINT option :
       Numbers{SQL_QUERY_TIMEOUT, SQL_AUTOCOMMIT, SQL_TRANSLATE_DLL, SQL_CURRENT_QUALIFIER})
    EXPECT_EQ(SQLGetConnectOption(hdbc_, option, nullptr), SQL_SUCCESS) << option;
  for (SQLUSMALLINT option = 0; option <= SQL_USE_BOOKMARKS; ++option)
    EXPECT_EQ(SQLGetStmtOption(hstmt, option, nullptr), SQL_SUCCESS) << option;
  // Covers the three shapes of answer: the array of 100 flags, a single flag and the bitmap.
  for (SQLUSMALLINT f : Numbers{SQL_API_ALL_FUNCTIONS, SQL_API_SQLFETCH, SQL_API_ODBC3_ALL_FUNCTIONS})
    EXPECT_EQ(SQLGetFunctions(hdbc_, f, nullptr), SQL_SUCCESS) << f;
}

}  // namespace
