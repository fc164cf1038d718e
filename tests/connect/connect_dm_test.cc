// Connecting through the real unixODBC Driver Manager (libodbc), which loads
// the driver from a private odbcinst.ini, as applications do. The dialogs
// are the driver's own terminal prompts, answered through a
// pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "connect/stored_password.h"
#include "connect_fixture.h"
#include "util/driver_manager_fixture.h"

namespace {

using connect_test::kPassword;
using connect_test::kUser;

// Tests connecting, prompting and disconnecting against databases and profiles supplied by one
// global test environment. The tests on DriverManager get new handles for each test and judge a
// call by its return code, first diagnostic and completed string. The terminal tests can't use
// that fixture: run_in_terminal() forks, connect_with_window() makes its own handles in the child,
// and the parent types the answers. The child's outcome comes back only as an exit status and as
// the text the terminal showed.
class Databases : public test_util::DriverManagerFixture {
 public:
  Databases() : DriverManagerFixture("varnholt-connect-dm", VARNHOLT_LIBRARY) {}

 protected:
  std::string prepare(const std::filesystem::path& root) override {
    return connect_test::build_databases(root);
  }
  std::string switches(const std::filesystem::path&) const override {
    return "Suppress Error Messages = Yes\n";
  }
  // The stored passwords must be written under the default key, because switches() configures no
  // other one; with a different key the fallback to the stored user would fail.
  std::string data_sources(const std::filesystem::path& root) const override {
    return connect_test::odbc_ini(root, kDefaultPasswordKey);
  }
};
const std::filesystem::path& g_root = Databases::root();
// Registered during static initialisation, so the environment is in place before the tests run.
// googletest takes ownership and deletes it.
const auto* const kDatabases = ::testing::AddGlobalTestEnvironment(new Databases);

// The ODBC prototypes take non-const pointers. The result points into `text`, so the string has to
// outlive the call it is passed to.
SQLCHAR* sql(const std::string& text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())); }

class DriverManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
  }
  void TearDown() override {
    // The result is ignored because a test may end unconnected, which the Driver Manager reports
    // as an error. The disconnect itself must come first: a connected handle can't be freed.
    SQLDisconnect(dbc_);
    EXPECT_EQ(SQLFreeConnect(dbc_), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(env_), SQL_SUCCESS);
  }

  SQLRETURN connect(const std::string& dsn, const std::string& user, const std::string& password) {
    return SQLConnect(dbc_, sql(dsn), SQL_NTS, sql(user), SQL_NTS, sql(password), SQL_NTS);
  }

  // `max` is what the driver is told, not the real size, so it must stay within the 600 bytes of
  // `out`.
  SQLRETURN driver_connect(const std::string& in, SQLUSMALLINT completion, SQLSMALLINT max = 512) {
    char out[600] = "";
    // No real length is negative, so -1 shows a call that left the length alone.
    length_ = -1;
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, sql(in), SQL_NTS, reinterpret_cast<SQLCHAR*>(out), max,
                                    &length_, completion);
    out_ = out;
    return rc;
  }

  // The first diagnostic of the connection: "STATE message".
  std::string diagnostic() {
    SQLCHAR state[6] = "";
    SQLCHAR message[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // SQLError hands out a record once and then moves on, so tests that check a message several
    // times keep it in a variable. No record gives an empty string.
    if (!SQL_SUCCEEDED(
            SQLError(SQL_NULL_HENV, dbc_, SQL_NULL_HSTMT, state, &native, message, sizeof message, &length)))
      return "";
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
  }

  std::string driver_string() const { return std::string("DRIVER={") + connect_test::kDriverName + "};"; }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  std::string out_;
  // Length of the whole completed string, even when the buffer held only part of it.
  SQLSMALLINT length_ = 0;
};

// SQLConnect's messages come with the Driver Manager's prefix.
constexpr const char* kPrefix = "[unixODBC][Varnholt ODBC Driver for DataEase] ";
constexpr const char* kDriverPrefix = "[Varnholt ODBC Driver for DataEase] ";

TEST_F(DriverManager, ConnectDisconnectAndConnectAgain) {
  ASSERT_EQ(connect("Shop", kUser, kPassword), SQL_SUCCESS) << diagnostic();
  // Required before the next connect: a handle that is still connected refuses another SQLConnect.
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  ASSERT_EQ(connect("ShopNoUser", "BOB", "BUILDER"), SQL_SUCCESS) << diagnostic();
}

TEST_F(DriverManager, ConnectFallsBackToTheStoredUser) {
  // No test database has a user NOBODY, so success can only come from the ALICE stored in Shop.
  ASSERT_EQ(connect("Shop", "NOBODY", "NOTHING"), SQL_SUCCESS) << diagnostic();
}

TEST_F(DriverManager, ConnectWithoutFallbackReportsTheRefusal) {
  ASSERT_EQ(connect("ShopNoUser", kUser, "WRONG"), SQL_ERROR);
  std::string d = diagnostic();
  // rfind() from position 0 can match only at the start, so this is a prefix test; what follows
  // the last bracket is left open.
  EXPECT_EQ(d.rfind(std::string("28000 ") + kPrefix + "Wrong password for user " + kUser +
                        " (28000 [40144] (-17) [",
                    0),
            0u)
      << d;
  EXPECT_EQ(d.find("WRONG"), std::string::npos) << d;
  // A refused sign-on leaves the handle unconnected and usable, with no disconnect in between.
  ASSERT_EQ(connect("ShopNoUser", kUser, kPassword), SQL_SUCCESS) << diagnostic();
}

TEST_F(DriverManager, MissingDirectories) {
  ASSERT_EQ(connect("NoDirectory", kUser, kPassword), SQL_ERROR);
  EXPECT_EQ(diagnostic(), std::string("S1000 ") + kPrefix + "Error S1000 [40115]");
  ASSERT_EQ(connect("NoDataEase", kUser, kPassword), SQL_ERROR);
  EXPECT_EQ(diagnostic(), std::string("S1000 ") + kPrefix + "Error S1000 [40116]");
}

TEST_F(DriverManager, DataSourceDatabaseWinsOverTheStrings) {
  // Other has no ALICE: only Shop signs her on.
  ASSERT_EQ(driver_connect("DSN=Shop;DATABASE=Other;UID=ALICE;PWD=WONDER", SQL_DRIVER_NOPROMPT), SQL_SUCCESS)
      << diagnostic();
  // The overruled DATABASE=Other is dropped from the completed string, and the last element gains
  // a semicolon.
  EXPECT_EQ(out_, "DSN=Shop;UID=ALICE;PWD=WONDER;");
}

TEST_F(DriverManager, DriverStringInLowerCaseCompletesInOrder) {
  std::string in = "driver={" + std::string(connect_test::kDriverName) +
                   "};directory=" + (g_root / "db").string() +
                   ";database=Other;uid=CAROL;pwd=CAROL1;dataease=" + (g_root / "de").string();
  ASSERT_EQ(driver_connect(in, SQL_DRIVER_NOPROMPT), SQL_SUCCESS) << diagnostic();
  // Keywords come back in the driver's own spelling, so "directory" returns as "Database
  // Directory"; the dataease element is not handed back.
  EXPECT_EQ(out_, "DRIVER={" + std::string(connect_test::kDriverName) + "};Database Directory=" +
                      (g_root / "db").string() + ";Database=Other;UID=CAROL;PWD=CAROL1;");
  EXPECT_EQ(length_, static_cast<SQLSMALLINT>(out_.size()));
}

TEST_F(DriverManager, ElementRules) {
  // Unknown keyword skipped, last element without ";".
  ASSERT_EQ(driver_connect("DSN=ShopNoUser;COLOUR=red;UID=ALICE;PWD=WONDER", SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS)
      << diagnostic();
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  // An element without "=" ends the string: the password after it is not read.
  ASSERT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;BOGUS;PWD=WONDER", SQL_DRIVER_NOPROMPT), SQL_ERROR);
  std::string d = diagnostic();
  EXPECT_EQ(d.rfind("28000 ", 0), 0u) << d;
  EXPECT_NE(d.find(std::string(kDriverPrefix) + "Wrong password for user ALICE (28000 [40156] (-17) ["),
            std::string::npos)
      << d;
}

TEST_F(DriverManager, ShortOutputBuffer) {
  // Ten bytes hold nine characters and the terminator, exactly "DSN=Shop;". The full string has 9
  // + 10 + 11 = 30 characters, which is the length reported. The connection is open despite the
  // warning.
  ASSERT_EQ(driver_connect("DSN=Shop;UID=ALICE;PWD=WONDER", SQL_DRIVER_NOPROMPT, 10), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(out_, "DSN=Shop;");
  EXPECT_EQ(length_, 30);
  EXPECT_EQ(diagnostic().substr(0, 5), "01004");
}

TEST_F(DriverManager, NoPromptWithAWrongPassword) {
  ASSERT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;PWD=WRONG", SQL_DRIVER_NOPROMPT), SQL_ERROR);
  std::string d = diagnostic();
  EXPECT_EQ(d.rfind("28000 ", 0), 0u) << d;
  EXPECT_NE(d.find(std::string(kDriverPrefix) + "Wrong password for user ALICE (28000 [40156] (-17) ["),
            std::string::npos)
      << d;
}

TEST_F(DriverManager, CompleteWithoutAWindowCannotShowTheLoginDialog) {
  // driver_connect() passes a null window, so the dialog that the wrong password calls for can't
  // appear and the result is no data, not an error. The right password needs no dialog, so the
  // next call succeeds.
  EXPECT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;PWD=WRONG", SQL_DRIVER_COMPLETE), SQL_NO_DATA_FOUND);
  ASSERT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;PWD=WONDER", SQL_DRIVER_COMPLETE), SQL_SUCCESS)
      << diagnostic();
}

// ---- The terminal dialogs, through the Driver Manager ------------------------

struct TerminalRun {
  int status = -1;     // the child's exit status; -1 when it did not end normally
  std::string output;  // everything the terminal showed
};

// Runs `child` in a new process whose controlling terminal is a fresh
// pseudo-terminal, and answers its prompts: for each (prompt, answer) in
// turn, waits until the terminal has shown `prompt`, then types `answer`.
// A child that stops answering is killed after a minute (a hang guard, not
// a measurement).
TerminalRun run_in_terminal(const std::function<int()>& child,
                            const std::vector<std::pair<std::string, std::string>>& dialogue) {
  TerminalRun run;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  // _exit() keeps the forked copy from running the test program's exit handlers and flushing its
  // buffers a second time.
  if (pid == 0) _exit(child());
  // `seen` is the end of the last prompt matched. Searching from there keeps an earlier occurrence
  // of the same text from being answered again.
  std::size_t step = 0, seen = 0;
  // 600 polls of 100 ms make the minute. Output does not reset the count, so it covers the whole
  // run.
  for (int idle = 0; idle < 600;) {
    pollfd fd{master, POLLIN, 0};
    int ready = poll(&fd, 1, 100);
    if (ready <= 0) {
      ++idle;
      continue;
    }
    char buffer[512];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // the child closed the terminal
    run.output.append(buffer, static_cast<std::size_t>(n));
    // One read may bring several prompts, or half of one; the search runs over the collected
    // output, so a split prompt is found once its rest arrives.
    while (step < dialogue.size()) {
      std::size_t at = run.output.find(dialogue[step].first, seen);
      if (at == std::string::npos) break;
      seen = at + dialogue[step].first.size();
      // The newline is the Enter key, so an empty answer accepts what the prompt offers.
      std::string line = dialogue[step].second + "\n";
      if (write(master, line.data(), line.size()) < 0) break;
      ++step;
    }
  }
  int status = 0;
  // Zero means the child is still running. It is killed and then waited for, so that no zombie is
  // left.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  // A killed child has no exit status, so -1 stays and matches none of the expected codes.
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// In the child: SQLDriverConnect with a window, 0 when it connected and the
// completed string holds `expected`.
int connect_with_window(const std::string& in, SQLUSMALLINT completion, const std::string& expected) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  // The codes tell the failures apart: 10 for handles, 20 or 21 for the connect, 30 for an
  // unexpected completed string.
  if (SQLAllocEnv(&env) != SQL_SUCCESS || SQLAllocConnect(env, &dbc) != SQL_SUCCESS) return 10;
  char out[600] = "";
  SQLSMALLINT length = 0;
  int window = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, &window, sql(in), SQL_NTS, reinterpret_cast<SQLCHAR*>(out), sizeof out,
                                  &length, completion);
  // The comparison adds 1 for a cancelled dialog, giving 21; other failures give 20.
  if (rc != SQL_SUCCESS) return 20 + (rc == SQL_NO_DATA_FOUND);
  bool found = std::string(out).find(expected) != std::string::npos;
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return found ? 0 : 30;
}

TEST(TerminalDialogs, CompleteAsksForTheLoginOnTheTerminalWithoutEchoingThePassword) {
  TerminalRun run = run_in_terminal(
      [] {
        return connect_with_window("DSN=ShopNoUser;UID=ALICE;PWD=WRONG", SQL_DRIVER_COMPLETE, "PWD=WONDER;");
      },
      {{"User Name: [ALICE]", ""}, {"Password:", kPassword}, {"OK or Cancel?", ""}});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Login to Database"), std::string::npos) << run.output;
  // A pseudo-terminal with echo on would send the typed password back to the master side, and so
  // into the output.
  EXPECT_EQ(run.output.find(kPassword), std::string::npos) << "password echoed:\n" << run.output;
}

TEST(TerminalDialogs, PromptShowsTheDataSourceDialog) {
  // The completed string carries the password in stored form, so the expected text is made with
  // the same default key the driver uses here.
  std::string stored = SQL_ODBC_encrypt_password("BUILDER", kDefaultPasswordKey);
  TerminalRun run = run_in_terminal(
      [&] {
        return connect_with_window("DSN=Shop", SQL_DRIVER_PROMPT, "User Name=BOB;Password=" + stored + ";");
      },
      {{"Browse?", "n"},
       {"Database Directory:", ""},
       {"Database Name:", ""},
       {"User Name:", "BOB"},
       {"Password:", "BUILDER"},
       {"DataEase Directory:", ""},
       {"Options >>?", "n"},
       {"OK or Cancel?", "o"}});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Varnholt - ODBC Driver for DataEase Setup"), std::string::npos) << run.output;
}

TEST(TerminalDialogs, CancelOnTheTerminal) {
  TerminalRun run = run_in_terminal(
      [] { return connect_with_window("DSN=ShopNoUser;UID=ALICE;PWD=WRONG", SQL_DRIVER_COMPLETE, ""); },
      {{"User Name:", ""}, {"Password:", ""}, {"OK or Cancel?", "c"}});
  // 21 is 20 plus the no-data result, so the child was cancelled and did not fail in another way.
  EXPECT_EQ(run.status, 21) << run.output;
}

}  // namespace
