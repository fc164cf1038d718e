// The driver library loaded with dlopen and driven through its exported
// entry points, as a Driver Manager drives it.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/temp_dir.h"

namespace {

struct Driver {
  void* library = nullptr;
  SQLRETURN (*AllocEnv)(SQLHENV*);
  SQLRETURN (*AllocConnect)(SQLHENV, SQLHDBC*);
  SQLRETURN (*AllocStmt)(SQLHDBC, SQLHSTMT*);
  SQLRETURN (*FreeStmt)(SQLHSTMT, SQLUSMALLINT);
  SQLRETURN (*Disconnect)(SQLHDBC);
  SQLRETURN (*FreeConnect)(SQLHDBC);
  SQLRETURN (*FreeEnv)(SQLHENV);
  SQLRETURN (*BrowseConnect)(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*);
  SQLRETURN (*Error)(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*);
  int (*EntryPoint)(void*, unsigned, void*);
};

// F is deduced from the member passed in, so the cast takes that pointer's own type; nothing
// checks that the exported function really has this signature. A failed ASSERT returns from this
// helper only, so the caller goes on to the next name.
template <class F>
void resolve(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(library, name));
  ASSERT_NE(f, nullptr) << name;
}

// What one SQLError call returned and wrote. The length is the driver's own figure, kept apart
// from the message so that the two can be compared.
struct Diagnostic {
  SQLRETURN rc;
  std::string state;
  SQLINTEGER native;
  std::string message;
  SQLSMALLINT length;
};

class DriverTest : public ::testing::Test {
 protected:
  static Driver d;

  // Runs once, before the first test of the suite. RTLD_NOW makes dlopen itself fail on an
  // unresolved symbol instead of a later call, and RTLD_LOCAL keeps the driver's symbols from
  // satisfying references of other libraries.
  static void SetUpTestSuite() {
    d.library = dlopen(VARNHOLT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(d.library, nullptr) << dlerror();
    resolve(d.library, "SQLAllocEnv", d.AllocEnv);
    resolve(d.library, "SQLAllocConnect", d.AllocConnect);
    resolve(d.library, "SQLAllocStmt", d.AllocStmt);
    resolve(d.library, "SQLFreeStmt", d.FreeStmt);
    resolve(d.library, "SQLDisconnect", d.Disconnect);
    resolve(d.library, "SQLFreeConnect", d.FreeConnect);
    resolve(d.library, "SQLFreeEnv", d.FreeEnv);
    resolve(d.library, "SQLBrowseConnect", d.BrowseConnect);
    resolve(d.library, "SQLError", d.Error);
    resolve(d.library, "DllEntryPoint", d.EntryPoint);
  }

  void SetUp() override {
    ASSERT_EQ(d.AllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(d.AllocConnect(env, &dbc), SQL_SUCCESS);
  }

  // A test that frees a handle itself must also clear the matching member, or it would be freed a
  // second time here.
  void TearDown() override {
    for (SQLHSTMT s : statements) d.FreeStmt(s, SQL_DROP);
    if (dbc) {
      EXPECT_EQ(d.FreeConnect(dbc), SQL_SUCCESS);
    }
    if (env) {
      EXPECT_EQ(d.FreeEnv(env), SQL_SUCCESS);
    }
  }

  // Remembers the handle so that TearDown drops it. EXPECT is used because a fatal ASSERT is not
  // allowed in a function that returns a value.
  SQLHSTMT new_statement() {
    SQLHSTMT s = nullptr;
    EXPECT_EQ(d.AllocStmt(dbc, &s), SQL_SUCCESS);
    statements.push_back(s);
    return s;
  }

  // The markers are '?', '#', 12345 and -7. The size is what the driver is told, so it must not
  // exceed the 512 bytes of the buffer; strnlen stops at it even if the driver wrote no
  // terminator, and with size 0 the message stays empty.
  static Diagnostic error(SQLHENV e, SQLHDBC c, SQLHSTMT s, SQLSMALLINT size = 512) {
    Diagnostic out{};
    SQLCHAR state[6] = "?????";
    SQLCHAR message[512];
    std::memset(message, '#', sizeof message);
    out.native = 12345;
    out.length = -7;
    out.rc = d.Error(e, c, s, state, &out.native, message, size, &out.length);
    out.state = reinterpret_cast<char*>(state);
    if (size > 0)
      out.message = std::string(reinterpret_cast<char*>(message),
                                strnlen(reinterpret_cast<char*>(message), static_cast<std::size_t>(size)));
    return out;
  }

  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  std::vector<SQLHSTMT> statements;
};
Driver DriverTest::d;

const std::string kPrefix = "[Varnholt ODBC Driver for DataEase] ";

TEST_F(DriverTest, FreeingAParentWithChildrenIsRefusedAndLeavesItUsable) {
  SQLHSTMT stmt = new_statement();
  EXPECT_EQ(d.FreeConnect(dbc), SQL_ERROR);
  Diagnostic e = error(nullptr, dbc, nullptr);
  EXPECT_EQ(e.rc, SQL_SUCCESS);
  EXPECT_EQ(e.state, "S1010");
  // The number in brackets tells which refusal this was: 40182 for the connection, 40192 for the
  // environment below.
  EXPECT_EQ(e.message, kPrefix + "Error S1010 [40182]");
  EXPECT_EQ(e.length, static_cast<SQLSMALLINT>(e.message.size()));

  // The connection is still allocated after its own refusal, so it now blocks the environment in
  // turn, and the error is posted on the environment.
  EXPECT_EQ(d.FreeEnv(env), SQL_ERROR);
  e = error(env, nullptr, nullptr);
  EXPECT_EQ(e.state, "S1010");
  EXPECT_EQ(e.message, kPrefix + "Error S1010 [40192]");

  // Still usable: another statement, then everything freed in order.
  new_statement();
  // The first statement must have survived both refusals.
  EXPECT_EQ(d.FreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
}

TEST_F(DriverTest, FreeStmtOptions) {
  SQLHSTMT stmt = new_statement();
  for (int option : {SQL_CLOSE, SQL_UNBIND, SQL_RESET_PARAMS})
    EXPECT_EQ(d.FreeStmt(stmt, static_cast<SQLUSMALLINT>(option)), SQL_SUCCESS) << option;
  // Three successful calls must leave no error pending on the statement.
  EXPECT_EQ(error(nullptr, nullptr, stmt).rc, SQL_NO_DATA_FOUND);
  // Not an option of SQLFreeStmt: refused, and the statement stays usable.
  for (int option : {4, 999}) {
    // SQL_RESET_PARAMS is 3, so 4 is the first value past the known options.
    EXPECT_EQ(d.FreeStmt(stmt, static_cast<SQLUSMALLINT>(option)), SQL_ERROR) << option;
    EXPECT_EQ(error(nullptr, nullptr, stmt).state, "S1092") << option;
  }
  EXPECT_EQ(d.FreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  // TearDown must not drop this handle again; the connection is set to null below for the same
  // reason.
  statements.clear();
  // The dropped handle is gone: the driver answers without touching it.
  EXPECT_EQ(d.FreeStmt(stmt, SQL_DROP), SQL_INVALID_HANDLE);
  EXPECT_EQ(d.FreeConnect(dbc), SQL_SUCCESS);
  dbc = nullptr;
}

TEST_F(DriverTest, BrowseConnectIsNotSupported) {
  // The refusal needs no arguments. Several tests below use this same call to leave a known error
  // pending on the connection.
  EXPECT_EQ(d.BrowseConnect(dbc, nullptr, 0, nullptr, 0, nullptr), SQL_ERROR);
  Diagnostic e = error(nullptr, dbc, nullptr);
  EXPECT_EQ(e.state, "IM001");
  EXPECT_EQ(e.message, kPrefix + "Error IM001 [40161]");
}

TEST_F(DriverTest, ErrorIsReportedOnceAndOnlyOnTheHandleNamed) {
  SQLHSTMT stmt = new_statement();
  ASSERT_EQ(d.BrowseConnect(dbc, nullptr, 0, nullptr, 0, nullptr), SQL_ERROR);
  // Naming a statement of the connection reads the statement only.
  Diagnostic e = error(nullptr, dbc, stmt);
  EXPECT_EQ(e.rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(e.state, "00000");
  EXPECT_EQ(e.message, "");
  EXPECT_EQ(e.length, 0);
  EXPECT_EQ(e.native, 12345);  // not written when there is no error

  // Reading the statement did not use up the connection's error. The first read here delivers it
  // and the second finds nothing.
  e = error(nullptr, dbc, nullptr);
  EXPECT_EQ(e.rc, SQL_SUCCESS);
  EXPECT_EQ(e.native, 0);
  e = error(nullptr, dbc, nullptr);
  EXPECT_EQ(e.rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(e.state, "00000");
  EXPECT_EQ(e.message, "");
  EXPECT_EQ(e.length, 0);
}

TEST_F(DriverTest, NoRoomForAMessageLeavesTheErrorPending) {
  ASSERT_EQ(d.BrowseConnect(dbc, nullptr, 0, nullptr, 0, nullptr), SQL_ERROR);
  // With size 0 not even a terminator fits, so the answer is "no data" and the error is kept.
  EXPECT_EQ(error(nullptr, dbc, nullptr, 0).rc, SQL_NO_DATA_FOUND);
  SQLCHAR state[6];
  SQLCHAR message[100];
  // This time the buffer is large enough, but there is no pointer for the length; the answer is
  // the same and the error is still kept for the read below.
  EXPECT_EQ(d.Error(nullptr, dbc, nullptr, state, nullptr, message, sizeof message, nullptr),
            SQL_NO_DATA_FOUND);
  EXPECT_EQ(error(nullptr, dbc, nullptr).state, "IM001");
}

TEST_F(DriverTest, LongMessageIsCutToTheBuffer) {
  ASSERT_EQ(d.BrowseConnect(dbc, nullptr, 0, nullptr, 0, nullptr), SQL_ERROR);
  std::string full = kPrefix + "Error IM001 [40161]";
  std::vector<SQLCHAR> message(16, '#');
  message.resize(32, '@');  // guard bytes after the 10 the driver may use
  SQLSMALLINT length = 0;
  // The driver is told 10 bytes although 32 exist, so a write past its limit lands in the buffer,
  // where the test can see it.
  SQLRETURN rc = d.Error(nullptr, dbc, nullptr, nullptr, nullptr, message.data(), 10, &length);
  EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  // Ten bytes hold nine characters and the terminator: "[Varnholt".
  EXPECT_EQ(std::string(reinterpret_cast<char*>(message.data())), full.substr(0, 9));
  // The length is that of the uncut message, 36 characters of prefix and 19 of text, 55 in all, so
  // a caller can tell how much was lost.
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(full.size()));
  EXPECT_EQ(message[10], '#');
  // Reported: the slot is empty now.
  EXPECT_EQ(error(nullptr, dbc, nullptr).rc, SQL_NO_DATA_FOUND);
}

// The checks are inside new_statement.
TEST_F(DriverTest, ThirdStatementMayBeAllocatedWhileNoneIsActive) {
  new_statement();
  new_statement();
  new_statement();
}

TEST_F(DriverTest, ThreadDetachBelowZeroAnswersFalse) {
  // This thread has entered the driver and counts once. One detach more
  // than attaches drives the count below zero.
  EXPECT_EQ(d.EntryPoint(nullptr, 2, nullptr), 1);
  EXPECT_EQ(d.EntryPoint(nullptr, 3, nullptr), 1);
  EXPECT_EQ(d.EntryPoint(nullptr, 3, nullptr), 1);
  // Counting from 1, the attach gives 2 and the detaches give 1, 0 and then -1, which is the first
  // to answer 0.
  EXPECT_EQ(d.EntryPoint(nullptr, 3, nullptr), 0);
  // Two more attaches make three against three detaches, so the thread's count is balanced again
  // before TearDown calls the driver.
  EXPECT_EQ(d.EntryPoint(nullptr, 2, nullptr), 1);
  EXPECT_EQ(d.EntryPoint(nullptr, 2, nullptr), 1);
}

// Uses no fixture, so it opens the library itself and allocates no handle through it.
TEST(DriverHandles, AllNullAndForeignHandles) {
  void* library = dlopen(VARNHOLT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  auto error = reinterpret_cast<SQLRETURN (*)(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*,
                                              SQLSMALLINT, SQLSMALLINT*)>(dlsym(library, "SQLError"));
  auto free_connect = reinterpret_cast<SQLRETURN (*)(SQLHDBC)>(dlsym(library, "SQLFreeConnect"));
  ASSERT_TRUE(error && free_connect);
  SQLCHAR state[6] = "xxxxx";
  SQLCHAR message[64] = "junk";
  SQLSMALLINT length = 99;
  // With no handle named there is nothing to report, but the outputs are still written: the
  // markers give way to "00000", an empty text and length 0.
  EXPECT_EQ(error(nullptr, nullptr, nullptr, state, nullptr, message, sizeof message, &length),
            SQL_NO_DATA_FOUND);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "00000");
  EXPECT_STREQ(reinterpret_cast<char*>(message), "");
  EXPECT_EQ(length, 0);
  int not_a_handle = 0;
  // The address of a local int stands for a pointer the driver did not hand out. It must be
  // refused both as a handle to free and as one to read errors from.
  EXPECT_EQ(free_connect(&not_a_handle), SQL_INVALID_HANDLE);
  EXPECT_EQ(error(nullptr, &not_a_handle, nullptr, state, nullptr, message, sizeof message, &length),
            SQL_INVALID_HANDLE);
  dlclose(library);
}

// ---- Logs switched on in a private odbcinst.ini ---------------------------

std::string read_file(const std::string& path) {
  // A missing file reads as an empty string, so the searches in the tests then fail with their own
  // messages.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// lstat does not follow links, so even a dangling link counts as existing.
bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Each run needs a fresh process: this one may already have the driver loaded, and a second dlopen
// would not run its start-up code again.
class DriverLogs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.made()); }

  // Runs the probe (which loads the driver, allocates and frees handles)
  // in a fresh process whose odbcinst.ini holds `switches`.
  void run_probe(const std::string& switches) {
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the fork. The switches follow in the same section and must be whole "key =
    // value" lines.
    std::ofstream(dir + "/odbcinst.ini") << "[Varnholt ODBC Driver for DataEase]\n"
                                         << "Log Directory = " << dir << "\n"
                                         << switches;
    std::ofstream(dir + "/odbc.ini") << "";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // These two variables point unixODBC at the private files instead of the machine's and the
      // user's own.
      setenv("ODBCSYSINI", dir.c_str(), 1);
      setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(VARNHOLT_PROBE, VARNHOLT_PROBE, VARNHOLT_LIBRARY, static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit skips the exit handlers and stream buffers copied from
      // the parent, and 127 fails the exit status check below.
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // False if the probe was killed by a signal, so a crash is told apart from an error exit.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }

  std::string path(const char* name) const { return dir + "/" + name; }

  test_util::TempDir temp_{"varnholt-logs"};
  // Must stay declared after temp_, because members are initialised in the order of declaration.
  std::string dir = temp_.string();
};

TEST_F(DriverLogs, AllSwitchesOnWriteTheStartUpLines) {
  // Memory Debug is 0, yet MEMORY.DBG is expected below, because the flight recorder opens the
  // memory log too.
  run_probe("ODBC Debug = 61590\nFlight Recorder = yes\nSQL Debug = 1\nMemory Debug = 0\nLock Timeout = 7\n");
  std::string trace = read_file(path("ODBC.DBG"));
  // Switches set above appear as given; those left out, such as Data Debug, appear in quotes with
  // their default.
  for (const char* line :
       {"WIN32\n", "No Driver!\n", "Memory Debug: 0\n", "SQL Debug: 1\n", "Flight Recorder: yes\n",
        "Suppress Error Messages: 'No'\n", "Data Debug: ''\n", "Display Errors: 'No'\n",
        "Program Name: varnholt-probe\n", "Lock Timeout: 7\n", "DLL_PROCESS_ATTACH\n",
        "SQLBrowseConnect ()\n", "SQLError: 'IM001'\n",
        "ErrorMsg: [Varnholt ODBC Driver for DataEase] Error IM001 [40161]\n", "DLL_PROCESS_DETACH\n"})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  EXPECT_NE(trace.find("GetModuleFileName ("), std::string::npos);
  EXPECT_NE(trace.find("Program Date: "), std::string::npos);

  std::string flight = read_file(path("BlackBox.DBG"));
  EXPECT_NE(flight.find("No Driver!\n"), std::string::npos);
  EXPECT_NE(flight.find("SQLAllocEnv (["), std::string::npos);
  EXPECT_NE(flight.find("Lock Timeout: 7\n"), std::string::npos);
  EXPECT_NE(flight.find("SQLAllocConnect ("), std::string::npos);

  EXPECT_NE(read_file(path("SQL.DBG")).find("No Driver!\n"), std::string::npos);
  std::string memory = read_file(path("MEMORY.DBG"));
  // One dump at load, one at unload.
  std::size_t first = memory.find("Heap Size: ");
  // Must be fatal: npos + 1 wraps to 0, and the next search would start again from the beginning.
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(memory.find("Heap Size: ", first + 1), std::string::npos);

  for (const char* name : {"ODBC.DBG", "BlackBox.DBG", "SQL.DBG", "MEMORY.DBG"}) {
    struct stat st {};
    ASSERT_EQ(stat(path(name).c_str(), &st), 0) << name;
    // The mask 077 picks the group and other permissions: 0600 gives 0 and passes, 0644 gives 044
    // and fails.
    EXPECT_EQ(st.st_mode & 077, 0u) << name;
  }
}

TEST_F(DriverLogs, SwitchesOffCreateNoLogFile) {
  // 61591 differs from the accepted 61590 in the fifth character, the last one compared.
  run_probe("ODBC Debug = 61591\nFlight Recorder = No\n");
  for (const char* name : {"ODBC.DBG", "BlackBox.DBG", "SQL.DBG", "MEMORY.DBG", "QUENMARK.DBG"})
    EXPECT_FALSE(exists(path(name))) << name;
}

TEST_F(DriverLogs, SwitchValuesAreCutBeforeTheyAreCompared) {
  // The first five characters of "ODBC Debug" are compared; "Flight
  // Recorder" in any case opens the memory log with it.
  run_probe("ODBC Debug = 615901\nFlight Recorder = YES please\n");
  // 615901 cut to five characters is 61590, so the trace opens.
  EXPECT_TRUE(exists(path("ODBC.DBG")));
  EXPECT_TRUE(exists(path("BlackBox.DBG")));
  EXPECT_TRUE(exists(path("MEMORY.DBG")));
  EXPECT_FALSE(exists(path("SQL.DBG")));
}

// The whole path, however long, and our version for our library (also
// reached through a link).
TEST_F(DriverLogs, ADriverLineNamesOurVersionForOurLibrary) {
  const std::string long_directory = path("a-directory-whose-name-alone-is-longer-than-forty-characters");
  ASSERT_EQ(mkdir(long_directory.c_str(), 0700), 0);
  const std::string linked = long_directory + "/libVarnholt.so";
  // The link has a different path but leads to the same file, so the log must show the link's path
  // with the library's version.
  ASSERT_EQ(symlink(VARNHOLT_LIBRARY, linked.c_str()), 0);
  for (const std::string& driver : {std::string(VARNHOLT_LIBRARY), linked}) {
    SCOPED_TRACE(driver);
    // Removes the log of the previous round, so that a match can only come from this one.
    std::remove(path("ODBC.DBG").c_str());
    run_probe("ODBC Debug = 61590\nDriver = " + driver + "\n");
    std::string trace = read_file(path("ODBC.DBG"));
    std::string expected = "Driver: " + driver + " [02.50.58.00] - ";
    EXPECT_NE(trace.find(expected), std::string::npos) << trace.substr(0, 400);
  }
}

}  // namespace
