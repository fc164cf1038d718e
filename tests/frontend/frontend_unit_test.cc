// The front end linked directly, where a test must reach inside a handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/engine.h"
#include "frontend/diagnostics.h"
#include "odbc/handles.h"
#include "platform/heap.h"
#include "platform/message_sink.h"

namespace {

// Tests the front end linked into the test program, so a handle can be cast to its ENV, DBC or
// STMT record and its fields set and read directly. Most tests post an error into a record's slot
// and read it back through SQLError, which empties the slot, or through the diagnostic record
// calls, which keep it for a while. Others check the statement list and active count, the
// defaults, and what remains after an allocation is made to fail. The fixture gives each test an
// environment and a connection; tests of the environment itself manage without it and undo their
// own settings.
const std::string kPrefix = "[Varnholt ODBC Driver for DataEase] ";

struct Reported {
  SQLRETURN rc;
  std::string state;
  SQLINTEGER native;
  std::string message;
};

// Reading uses the error up, so a second call finds nothing unless another was posted. The 777
// shows whether the native code was written at all.
Reported report(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  SQLCHAR state[6] = "";
  SQLCHAR message[300] = "";
  SQLINTEGER native = 777;
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLError(env, dbc, stmt, state, &native, message, sizeof message, &length);
  return {rc, reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(message)};
}

// env and dbc are the same pointers as henv and hdbc, seen as the records behind them, so they own
// nothing of their own.
class Frontend : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
    env = static_cast<ENV*>(henv);
    dbc = static_cast<DBC*>(hdbc);
  }
  // The allocation failure is switched off first, so that it cannot disturb the clean-up. The loop
  // takes the head of the list anew each time, because the drop frees the record and its link with
  // it; each drop must unlink its statement or the loop would not end. Tests may therefore leave
  // statements open.
  void TearDown() override {
    platform::heap_fail_nth_allocation(0);
    for (STMT* s = dbc->statements; s != nullptr; s = dbc->statements) SQLFreeStmt(s, SQL_DROP);
    EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
  }
  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  ENV* env = nullptr;
  DBC* dbc = nullptr;
};

TEST_F(Frontend, SixMessageForms) {
  // Messages with a negative engine code end with the engine's last error location. That depends
  // on what ran before, so it is read here instead of being written into the table.
  std::string engine_location = std::to_string(static_cast<std::uint32_t>(QM_last_error_location()));
  struct Case {
    const char* state;
    std::int32_t native;
    std::uint32_t location;
    std::string message;
  } cases[] = {
      {"S1000", -18, 40144,
       kPrefix + "Error S1000 [40144] (-18): Database Not Open [" + engine_location + "]"},
      {"S1T00", 0, 0, kPrefix + "Query Timeout (S1T00) [0]"},
      {"S1T00", 0, 35123, kPrefix + "Query Timeout (S1T00) [35123]"},
      {"S1001", 0, 37113, kPrefix + "Error S1001 [37113]"},
      {"S1000", 2, 0, kPrefix + "[I/O Error] [0002] " + std::strerror(2)},
      {"S1000", 95, 0, kPrefix + "[I/O Error] [005F] " + std::strerror(95)},
      {"S1000", 96, 0, kPrefix + "Driver not capable: 96"},
      {"S1000", 200, 0, kPrefix + "Driver not capable: 200"},
      {"01004", 0, 0, kPrefix + "SQL Error: 01004"},
  };
  // The sign and size of the native code choose the form. -18 gives the engine's own text; 2 and
  // 95 give the system's text with the code in four hex digits, 0002 and 005F; 96 and 200 give
  // "Driver not capable". With 0, the state and location decide.
  for (const Case& c : cases) {
    SQLPostError(env->error, c.state, c.location, c.native);
    Reported r = report(henv, nullptr, nullptr);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.native, c.native);
    EXPECT_EQ(r.message, c.message);
    // The same text must come from the formatter called directly. Mind the order of arguments: it
    // takes the native code before the location, while SQLPostError takes the location first.
    EXPECT_EQ(SQLKestruneError(c.state, c.native, c.location), c.message);
  }
}

// The errors users meet most say what is wrong and with which object,
// then their SQLSTATE, location and engine code; the place that posted an
// error chooses its words first, then the engine code, then the SQLSTATE.
TEST_F(Frontend, MessagesInWords) {
  std::string engine_location = std::to_string(static_cast<std::uint32_t>(QM_last_error_location()));
  // The object is the name worked into the sentence; an empty one drops out with its quotes. At
  // location 30241, "c" gives "Syntax error near 'c': FROM expected" and "" gives "Syntax error:
  // FROM expected". The same state 37000 at 32222 has no words of its own for the place, so it
  // gets only the general ones.
  struct Case {
    const char* state;
    std::int32_t native;
    std::uint32_t location;
    const char* object;
    std::string message;
  } cases[] = {
      {"S0022", 0, 39131, "Nmae", "Column not found: Nmae (S0022 [39131])"},
      {"S0002", 0, 39141, "x", "Table or correlation name not found: x (S0002 [39141])"},
      {"S1000", -21, 30243, "Custmers",
       "Form not found: Custmers (S1000 [30243] (-21) [" + engine_location + "])"},
      {"S1000", -31, 39142, "Nmae", "Column not found: Nmae (S1000 [39142] (-31) [" + engine_location + "])"},
      {"IM001", 0, 30272, "SELEC", "Syntax error near 'SELEC' (IM001 [30272])"},
      {"37000", 0, 30241, "c", "Syntax error near 'c': FROM expected (37000 [30241])"},
      {"37000", 0, 30241, "", "Syntax error: FROM expected (37000 [30241])"},
      {"37000", 0, 32222, "=", "Syntax error near '=' (37000 [32222])"},
      {"37000", 0, 32111, "", "Syntax error (37000 [32111])"},
      {"42000", 0, 32111, "", "Syntax error (42000 [32111])"},
      {"42000", 0, 30191, "", "The data source is read-only (42000 [30191])"},
      {"28000", -17, 40144, "ADMIN",
       "Wrong password for user ADMIN (28000 [40144] (-17) [" + engine_location + "])"},
      {"28000", -16, 40156, "NOBODY",
       "Unknown user name: NOBODY (28000 [40156] (-16) [" + engine_location + "])"},
      {"S1000", -42, 33163, "stock",
       "Record not unique in form stock: a unique field already holds this value (S1000 [33163] (-42) [" +
           engine_location + "])"},
      {"S1000", -41, 33163, "stock",
       "A required field is blank in form stock (S1000 [33163] (-41) [" + engine_location + "])"},
      {"S1000", -62, 33161, "stock",
       "Record locked by another user in form stock (S1000 [33161] (-62) [" + engine_location + "])"},
      {"S1000", -63, 35505, "",
       "Possible deadlock with another user (S1000 [35505] (-63) [" + engine_location + "])"},
      {"22003", 0, 44141, "qty", "Numeric value out of range for column qty (22003 [44141])"},
      {"22008", 0, 44106, "day", "Invalid date or time value for column day (22008 [44106])"},
      {"22001", 0, 44140, "", "String data right truncation (22001 [44140])"},
      // Without words the coded forms stay.
      {"S1000", -18, 30243, "t", "Error S1000 [30243] (-18): Database Not Open [" + engine_location + "]"},
      {"S1001", 0, 37113, "", "Error S1001 [37113]"},
  };
  for (const Case& c : cases) {
    SQLPostErrorAbout(dbc->error, c.state, c.location, c.native, c.object);
    // Reading between posts matters: it resets the native code, which a post with native code 0
    // would otherwise take over from the case before.
    Reported r = report(nullptr, hdbc, nullptr);
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.native, c.native);
    EXPECT_EQ(r.message, kPrefix + c.message);
  }
  // A later post without an object does not inherit the earlier one's.
  SQLPostErrorAbout(dbc->error, "S0022", 39131, 0, "Nmae");
  // The state and location are the same as in the post above, so only the missing name can differ.
  SQLPostError(dbc->error, "S0022", 39131);
  EXPECT_EQ(report(nullptr, hdbc, nullptr).message, kPrefix + "Column not found (S0022 [39131])");
}

TEST_F(Frontend, PostingKeepsTheNativeCodeWhenTheFailureCarriesNone) {
  // The return value depends on the state: S1000 gives SQL_ERROR, while the warning 01004 gives
  // SQL_SUCCESS_WITH_INFO.
  EXPECT_EQ(SQLPostError(dbc->error, "S1000", 40172, -18), SQL_ERROR);
  // No native code is passed, so the state and location are replaced and the -18 of the first post
  // remains.
  EXPECT_EQ(SQLPostError(dbc->error, "01004", 12345), SQL_SUCCESS_WITH_INFO);
  Reported r = report(nullptr, hdbc, nullptr);
  EXPECT_EQ(r.state, "01004");
  EXPECT_EQ(r.native, -18);
  // Reported errors empty the state and native code but keep the location.
  EXPECT_EQ(dbc->error.sqlstate[0], '\0');
  EXPECT_EQ(dbc->error.native_error, 0);
  EXPECT_EQ(dbc->error.error_location, 12345u);
}

TEST_F(Frontend, ActiveStatementsDoNotLimitTheStatementsAllocated) {
  SQLHSTMT first = nullptr, second = nullptr, third = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc, &first), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocStmt(hdbc, &second), SQL_SUCCESS);
  // Both hold executed SELECT results.
  for (SQLHSTMT s : {first, second}) static_cast<STMT*>(s)->active = 1;
  // Set by hand, since no query runs here. The count must agree with the flags, because closing or
  // dropping a flagged statement lowers it by one.
  dbc->active_statements = 2;

  ASSERT_EQ(SQLAllocStmt(hdbc, &third), SQL_SUCCESS);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(SQLFreeStmt(third, SQL_DROP), SQL_SUCCESS);
  // The third statement was not active, so dropping it leaves the count alone.
  EXPECT_EQ(dbc->active_statements, 2);

  EXPECT_EQ(SQLFreeStmt(first, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(dbc->active_statements, 1);
  // The cleared flag is what keeps a second close from lowering the count again.
  EXPECT_EQ(static_cast<STMT*>(first)->active, 0);
  // Closing again changes nothing.
  EXPECT_EQ(SQLFreeStmt(first, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(dbc->active_statements, 1);
  // Dropping an active statement lowers the count too.
  EXPECT_EQ(SQLFreeStmt(second, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(dbc->active_statements, 0);
}

TEST_F(Frontend, StatementsStartWithTheirDefaults) {
  SQLHSTMT h = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc, &h), SQL_SUCCESS);
  auto* stmt = static_cast<STMT*>(h);
  EXPECT_EQ(stmt->dbc, dbc);
  // The connection's list starts with the new statement.
  EXPECT_EQ(dbc->statements, stmt);
  EXPECT_EQ(stmt->state, ' ');
  for (int option = 0; option < kStatementOptionCount; ++option) {
    // The index is the ODBC option number itself. These three start at 1, which means read-only
    // concurrency, one row per rowset and data retrieval on; the others start at 0.
    bool one = option == SQL_CONCURRENCY || option == SQL_ROWSET_SIZE || option == SQL_RETRIEVE_DATA;
    EXPECT_EQ(stmt->options[option], one ? 1u : 0u) << option;
  }
  EXPECT_EQ(dbc->autocommit, 1u);
  // The value 1 is SQL_TXN_READ_UNCOMMITTED.
  EXPECT_EQ(dbc->txn_isolation, 1u);
  EXPECT_EQ(env->connections, dbc);
}

TEST_F(Frontend, AllocationFailuresPostOnTheParentAndLeaveTheHandleVariable) {
  // An arbitrary marker that is not meant to be dereferenced: a failed call must leave the
  // caller's variable as it was.
  SQLHDBC other = reinterpret_cast<SQLHDBC>(0x1234);
  platform::heap_fail_nth_allocation(1);  // the DBC record itself
  EXPECT_EQ(SQLAllocConnect(henv, &other), SQL_ERROR);
  EXPECT_EQ(other, reinterpret_cast<SQLHDBC>(0x1234));
  EXPECT_EQ(report(henv, nullptr, nullptr).message, kPrefix + "Error S1001 [40113]");

  platform::heap_fail_nth_allocation(2);  // the engine connection behind it
  EXPECT_EQ(SQLAllocConnect(henv, &other), SQL_ERROR);
  Reported r = report(henv, nullptr, nullptr);
  // The first failure was the front end's own, S1001 without an engine code. This one comes from
  // the engine, so it is S1000 with -71, and the message ends with the engine's location.
  EXPECT_EQ(r.native, -71);
  EXPECT_EQ(r.message, kPrefix + "Error S1000 [40114] (-71): Memory Allocation Failure [20131]");

  // The same two steps for a statement, whose parent is the connection, so the errors are read
  // from there.
  SQLHSTMT stmt = reinterpret_cast<SQLHSTMT>(0x5678);
  platform::heap_fail_nth_allocation(1);
  EXPECT_EQ(SQLAllocStmt(hdbc, &stmt), SQL_ERROR);
  EXPECT_EQ(report(nullptr, hdbc, nullptr).message, kPrefix + "Error S1001 [37113]");
  platform::heap_fail_nth_allocation(2);
  EXPECT_EQ(SQLAllocStmt(hdbc, &stmt), SQL_ERROR);
  EXPECT_EQ(report(nullptr, hdbc, nullptr).message,
            kPrefix + "Error S1000 [37114] (-71): Memory Allocation Failure [20151]");
  EXPECT_EQ(stmt, reinterpret_cast<SQLHSTMT>(0x5678));
  // Neither failed attempt may leave a half-made statement in the list, where TearDown would try
  // to drop it.
  EXPECT_EQ(dbc->statements, nullptr);
}

TEST_F(Frontend, DisconnectForgetsThePassword) {
  // Seven bytes: the six letters and the terminator.
  std::memcpy(dbc->password, "SECRET", 7);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  // The whole array is checked, since clearing only the first byte would leave the rest of the
  // password in memory.
  for (char c : dbc->password) EXPECT_EQ(c, '\0');
}

// Uses no fixture, because SQLAllocEnv itself has to fail. No environment comes back to carry an
// error, so the failure is seen through the message sink, whose observer is called even while
// output is suppressed.
TEST(FrontendEnv, EngineOpenFailureShowsABoxEvenWhenSuppressedItStaysOffStderr) {
  std::string seen;
  platform::message_sink_set_observer(
      [&](const std::string& text, const std::string& caption) { seen = text + "|" + caption; });
  platform::message_sink_set_suppressed(true);
  SQLHENV henv = reinterpret_cast<SQLHENV>(0x42);
  platform::heap_fail_nth_allocation(2);  // the engine environment
  EXPECT_EQ(SQLAllocEnv(&henv), SQL_ERROR);
  EXPECT_EQ(henv, reinterpret_cast<SQLHENV>(0x42));
  EXPECT_EQ(seen, "QM_open_env Error|SQLAllocEnv");
  platform::message_sink_set_suppressed(false);
  // The observer holds a reference to the local string, so it must be removed before the test
  // returns. The checks above are all EXPECT, so a failing one cannot skip this clean-up.
  platform::message_sink_set_observer(nullptr);
  platform::heap_fail_nth_allocation(0);
}

TEST(FrontendEnv, FreeEnvWithAConnectionIsRefused) {
  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(henv), SQL_ERROR);
  EXPECT_EQ(report(henv, nullptr, nullptr).message, kPrefix + "Error S1010 [40192]");
  EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  // Succeeds once the connection is gone, so the refusal above left the environment intact.
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

}  // namespace

// An environment that asked for ODBC 3 reads each posted ODBC 2 state by
// its ODBC 3 name, in the state and in the message; one that asked for
// ODBC 2 (or nothing) reads it as posted.
TEST_F(Frontend, EachVersionReadsTheStateByItsOwnName) {
  // The names do not follow from a change of prefix alone: S1C00 becomes HYC00, but S1002 becomes
  // 07009 and 22005 becomes 22018. 24000 and 01004 are the same in both versions.
  const struct {
    const char* posted;
    std::uint32_t location;
    const char* odbc3;
  } kCases[] = {
      {"S0022", 39131, "42S22"}, {"S1C00", 36102, "HYC00"}, {"37000", 39153, "42000"},
      {"22005", 35131, "22018"}, {"S1002", 38142, "07009"}, {"S1T00", 0, "HYT00"},
      {"24000", 38123, "24000"}, {"01004", 0, "01004"},     {"S1000", 40144, "HY000"},
  };
  // 0 stands for an environment that was not told a version. It has to come first, because all
  // rounds share one environment and the later ones set the attribute.
  for (SQLINTEGER version : {0, 2, 3}) {
    if (version != 0) {
      // The version travels in the pointer argument itself, not in memory it points to.
      ASSERT_EQ(SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version), 0),
                SQL_SUCCESS);
    }
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.posted) + " version " + std::to_string(version));
      // Posted on the connection although the version was set on the environment, so the
      // connection has to go by its parent's version.
      SQLPostError(dbc->error, c.posted, c.location, 0);
      Reported r = report(nullptr, hdbc, nullptr);
      EXPECT_EQ(r.state, version == 3 ? c.odbc3 : c.posted);
      // The ODBC 2 message with the one state it names read as ODBC 3's.
      std::string expected = SQLKestruneError(c.posted, 0, c.location);
      if (version == 3) {
        const std::size_t at = expected.find(c.posted);
        ASSERT_NE(at, std::string::npos) << expected;
        // Both names are five characters long, so the rest of the message keeps its place: "(S0022
        // [39131])" becomes "(42S22 [39131])".
        expected.replace(at, 5, c.odbc3);
      }
      EXPECT_EQ(r.message, expected);
    }
  }
  SQLINTEGER read = 0;
  EXPECT_EQ(SQLGetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, &read, 0, nullptr), SQL_SUCCESS);
  // The last round of the loop set 3.
  EXPECT_EQ(read, 3);
  EXPECT_EQ(SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(7), 0), SQL_ERROR);
  EXPECT_EQ(report(henv, nullptr, nullptr).state, "HY009");
}

// SQLGetDiagRec and SQLGetDiagField read the pending error as record 1 as
// often as asked (unixODBC reads it, then hands the application's reads
// on); the handle's next call forgets it.
TEST_F(Frontend, DiagnosticRecordsStayUntilTheHandlesNextCall) {
  ASSERT_EQ(SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
            SQL_SUCCESS);
  SQLPostError(dbc->error, "S1000", 40144, -16);
  // Read twice to show that, unlike SQLError, this call does not use the error up.
  for (int read = 0; read < 2; ++read) {
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[300] = "";
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, hdbc, 1, state, &native, message, sizeof message, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "HY000");
    EXPECT_EQ(native, -16);
    const std::string text = reinterpret_cast<char*>(message);
    // rfind with position 0 tests only the start of the text, so this means "begins with the
    // prefix".
    EXPECT_EQ(text.rfind(kPrefix, 0), 0u) << text;
    EXPECT_NE(text.find("HY000 [40144]"), std::string::npos) << text;
    // The state as posted must not be left anywhere in the text.
    EXPECT_EQ(text.find("S1000"), std::string::npos) << text;
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(reinterpret_cast<char*>(message))));
  }
  SQLCHAR cut[8] = "";
  SQLSMALLINT whole = 0;
  // Eight bytes hold seven characters and the terminator, while the length still reports the whole
  // message. A cut read does not use the record up either, as the reads below show.
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, hdbc, 1, nullptr, nullptr, cut, sizeof cut, &whole),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(reinterpret_cast<char*>(cut), "[Varnho");
  EXPECT_GT(whole, 7);
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, hdbc, 2, nullptr, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
  // Records count from 1, so 0 is an error here, while 2 is merely past the end. SQLGetDiagField
  // below does accept 0, for the header that holds the number of records.
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, hdbc, 0, nullptr, nullptr, nullptr, 0, nullptr), SQL_ERROR);
  SQLCHAR field[16] = "";
  SQLSMALLINT field_length = 0;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, hdbc, 1, SQL_DIAG_SQLSTATE, field, sizeof field, &field_length),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(field), "HY000");
  SQLINTEGER number = 0;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, hdbc, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, hdbc, 1, SQL_DIAG_CLASS_ORIGIN, field, sizeof field, nullptr),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(field), "ISO 9075");

  // The next call on the connection: the record is gone.
  SQLUSMALLINT exists = 0;
  // Any call on the connection would do by the rule above; this one needs no open database.
  ASSERT_EQ(SQLGetFunctions(hdbc, SQL_API_SQLGETDIAGREC, &exists), SQL_SUCCESS);
  EXPECT_EQ(exists, SQL_TRUE);
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, hdbc, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
  // The header can still be read without a record and then counts 0.
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, hdbc, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(report(nullptr, hdbc, nullptr).rc, SQL_NO_DATA_FOUND);

  // An error not read by them stays for SQLError, as it always has.
  SQLPostError(dbc->error, "S1C00", 36102);
  // The same call as before, but this error was not read through the diagnostic functions first,
  // so it is kept and SQLError still delivers it.
  ASSERT_EQ(SQLGetFunctions(hdbc, SQL_API_SQLGETDIAGREC, &exists), SQL_SUCCESS);
  EXPECT_EQ(report(nullptr, hdbc, nullptr).state, "HYC00");
}
