// SQLConnect, SQLDriverConnect and SQLDisconnect with the front end linked
// directly: the connection record can be looked into, the dialogs are
// scripted, and the logs are read back. The data sources are in a private
// odbc.ini whose stored passwords use a password key that is not the
// default.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "connect/dialog_templates.h"
#include "connect/settings.h"
#include "connect/stored_password.h"
#include "connect_fixture.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/transaction_locks.h"
#include "odbc/handles.h"
#include "platform/codepage.h"
#include "platform/heap.h"
#include "platform/log.h"
#include "platform/message_sink.h"
#include "scripted_dialogs.h"
#include "util/driver_manager_fixture.h"
#include "util/text_file.h"

namespace {

using connect_test::kPassword;
using connect_test::kUser;
using connect_test::ScriptedDialogs;

// Checks what connecting leaves in the connection record, in the diagnostics, in the completed
// string and in the logs. A global environment supplies the databases and profiles, and Session
// gives each test new handles, a set of scripted dialogs and a heap count that must balance at the
// end. Tests usually connect, read fields straight from `dbc`, and disconnect before connecting
// again on the same handle, which also shows whether settings leak from one connection into the
// next. Process-wide settings such as log directories and character sets have to be put back by
// the test that changes them.
constexpr const char* kKey = "Kestrun8";

class Databases : public test_util::DriverManagerFixture {
 public:
  // The library path names no file, and none is needed: the ODBC calls are bound to the linked
  // front end, so no driver is loaded.
  Databases() : DriverManagerFixture("varnholt-connect-session", "/nonexistent/libVarnholt.so") {}
  void SetUp() override {
    DriverManagerFixture::SetUp();
    platform::message_sink_set_suppressed(true);
  }

 protected:
  std::string prepare(const std::filesystem::path& root) override {
    return connect_test::build_databases(root);
  }
  // The key repeats kKey and must change together with it, or the stored passwords in odbc.ini
  // can't be read back and the fallback sign-ons fail. TinyInt = No is the driver-wide default,
  // which the Options data source overrides with Yes.
  std::string switches(const std::filesystem::path&) const override {
    return "Password Key = Kestrun8\nTinyInt = No\n";
  }
  std::string data_sources(const std::filesystem::path& root) const override {
    return connect_test::odbc_ini(root, kKey);
  }
};
const std::filesystem::path& g_root = Databases::root();
// The pointer is there to make the registration run before main(); googletest owns the object and
// deletes it.
const auto* const kDatabases = ::testing::AddGlobalTestEnvironment(new Databases);

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }
std::string field(const char* f, std::size_t size) { return SQL_ODBC_field_text(f, size); }
// Takes the size from the member itself, so it works only for array members, not pointers, and
// needs a `dbc` in scope.
#define FIELD(name) field(dbc->name, sizeof dbc->name)

// What one SQLError call returned. `rc` is kept because "no record" is itself a result some tests
// expect.
struct Diagnostic {
  SQLRETURN rc;
  std::string state;
  SQLINTEGER native;
  std::string message;
};

// Fixture for one environment and one connection handle. Tests may end connected or not, since
// TearDown() disconnects either way.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before the handles are allocated, so that the comparison in TearDown() covers them
    // as well as whatever the connections allocate.
    blocks_ = platform::heap_block_count();
    ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
    // The handle is the address of the connection record, which is what lets the tests read its
    // fields.
    dbc = static_cast<DBC*>(hdbc);
  }
  void TearDown() override {
    // Comes first, so that an allocation failure armed by a test that stopped early can't hit the
    // cleanup.
    platform::heap_fail_nth_allocation(0);
    // Disconnecting an unconnected handle is expected to succeed here, unlike through the Driver
    // Manager.
    EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
    EXPECT_EQ(platform::heap_block_count(), blocks_) << "heap blocks leaked";
  }

  SQLRETURN connect(const char* dsn, const char* user, const char* password) {
    return SQLConnect(hdbc, sql(dsn), SQL_NTS, sql(user), SQL_NTS, sql(password), SQL_NTS);
  }

  // SQLDriverConnect with an output buffer of `max` characters.
  SQLRETURN driver_connect(const std::string& in, SQLUSMALLINT completion, SQLSMALLINT max = 512) {
    // The fill makes a buffer the call did not write, or did not terminate, show up as wrong text
    // instead of passing as empty.
    out_.assign(600, '\xAA');
    length_ = -1;
    SQLRETURN rc = SQLDriverConnect(hdbc, window(), sql(in.c_str()), SQL_NTS,
                                    reinterpret_cast<SQLCHAR*>(out_.data()), max, &length_, completion);
    // Cuts the string at the driver's terminator. The string's own terminator bounds the search if
    // the driver wrote none.
    out_.resize(std::strlen(out_.c_str()));
    return rc;
  }

  // Fetches the diagnostic through the API, as an application would. expect_error() reads the
  // record directly instead, so the tests call it first and this afterwards.
  Diagnostic error() {
    SQLCHAR state[6] = "";
    SQLCHAR message[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLError(nullptr, hdbc, nullptr, state, &native, message, sizeof message, &length);
    return {rc, reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(message)};
  }

  void expect_error(const char* state, std::uint32_t location, std::int32_t native = 0) {
    EXPECT_STREQ(dbc->error.sqlstate, state);
    EXPECT_EQ(dbc->error.error_location, location);
    // Zero stands for "not checked", so a native error of zero can't be demanded through this
    // method.
    if (native != 0) {
      EXPECT_EQ(dbc->error.native_error, native);
    }
  }

  // Any non-null pointer will do as the window, since the scripts answer the dialogs.
  void* window() { return this; }

  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  DBC* dbc = nullptr;
  std::string out_;
  SQLSMALLINT length_ = 0;
  std::size_t blocks_ = 0;
  // Scripts are used up in the order they were added, one for each dialog. A dialog that finds no
  // script left still appears in shown(), but the driver sees it as one that could not be
  // displayed.
  ScriptedDialogs dialogs_;
};

// ---- SQLConnect ----------------------------------------------------------------

TEST_F(Session, ConnectReadsTheDataSourceOpensAndSignsOn) {
  ASSERT_EQ(connect("Shop", kUser, kPassword), SQL_SUCCESS) << error().message;
  EXPECT_EQ(dbc->database_open, 1u);
  EXPECT_STREQ(dbc->dsn, "Shop");
  EXPECT_EQ(FIELD(database), "Shop");
  EXPECT_EQ(FIELD(user_name), kUser);
  EXPECT_EQ(dbc->translate, 1);
  EXPECT_EQ(SQL_ODBC_field_text(dbc->replace_pairs, sizeof dbc->replace_pairs), ".,!|`'");
  EXPECT_EQ(dbc->tinyint, 0) << "the driver's TinyInt is the default";
  // The fixture's schema() writes 2 and 30 into the databases and odbc.ini has no such keys, so
  // these values must come from the opened database.
  EXPECT_EQ(dbc->date_standard, 2);
  EXPECT_EQ(dbc->base_year, 30);
  EXPECT_EQ(dbc->dataease_version, 5);
  // Shop has no "Transaction Record Locks" key, so the default has to reach the engine.
  EXPECT_EQ(dbc->engine_connection->transaction_record_locks, kDefaultTransactionRecordLocks);
  EXPECT_STREQ(dbc->error.sqlstate, "");

  // Disconnect closes the database; the same handle connects again.
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(dbc->database_open, 0u);
  EXPECT_EQ(dbc->dsn, nullptr);
  // BOB replaces ALICE in the record, so the user name is not left over from the first connection.
  ASSERT_EQ(connect("Shop", "BOB", "BUILDER"), SQL_SUCCESS) << error().message;
  EXPECT_EQ(FIELD(user_name), "BOB");
}

TEST_F(Session, OptionKeysOfTheDataSource) {
  ASSERT_EQ(connect("Options", kUser, kPassword), SQL_SUCCESS) << error().message;
  // The file spells these values "no", "yes", "YES" and "Yes"; letter case does not matter.
  EXPECT_EQ(dbc->translate, 0);
  EXPECT_EQ(dbc->true_unique_keys, 1);
  EXPECT_EQ(dbc->read_only, 1);
  // The data source's Yes beats the driver-wide No.
  EXPECT_EQ(dbc->tinyint, 1);
  EXPECT_EQ(SQL_ODBC_field_text(dbc->replace_pairs, sizeof dbc->replace_pairs), "") << "empty key: no pairs";
  // Handed to the engine connection as it opens the database.
  EXPECT_EQ(dbc->transaction_record_locks, 25u);
  EXPECT_EQ(dbc->engine_connection->transaction_record_locks, 25u);
}

TEST_F(Session, RefusedUserFallsBackToTheStoredOneUnderTheConfiguredKey) {
  ASSERT_EQ(connect("Shop", "NOBODY", "NOTHING"), SQL_SUCCESS) << error().message;
  // The record names the user who was signed on, not the NOBODY who was asked for. This also shows
  // that the stored password was read with the configured key.
  EXPECT_EQ(FIELD(user_name), kUser);
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  // Null pointers passed with SQL_NTS count as no user and no password, and the stored user signs
  // on.
  ASSERT_EQ(connect("Shop", nullptr, nullptr), SQL_SUCCESS) << error().message;
}

TEST_F(Session, RefusedSignOnClosesTheDatabase) {
  struct Case {
    const char* dsn;
    const char* user;
    const char* password;
    std::int32_t native;
    std::string words;  // the user is named, the password never
  } cases[] = {
      {"ShopNoUser", kUser, "WRONG", kErrorInvalidPassword, std::string("Wrong password for user ") + kUser},
      {"ShopNoUser", "NOBODY", kPassword, kErrorInvalidUserName, "Unknown user name: NOBODY"},
      // NOBODY is unknown; the stored user's stored password is wrong.
      {"ShopBadStore", "NOBODY", kPassword, kErrorInvalidPassword,
       std::string("Wrong password for user ") + kUser},
  };
  // The handle is reused without a disconnect, because a refused sign-on must leave the database
  // closed. In the last case both attempts fail, and the diagnostic describes the second: it names
  // ALICE, not NOBODY.
  for (const Case& c : cases) {
    EXPECT_EQ(connect(c.dsn, c.user, c.password), SQL_ERROR) << c.dsn;
    expect_error("28000", 40144, c.native);
    EXPECT_EQ(dbc->database_open, 0u);
    Diagnostic d = error();
    EXPECT_EQ(d.state, "28000");
    // For the first case the text sought is "Wrong password for user ALICE (28000 [40144] (-17)
    // [". The rest of the message is left open.
    EXPECT_NE(d.message.find(c.words + " (28000 [40144] (" + std::to_string(c.native) + ") ["),
              std::string::npos)
        << d.message;
    EXPECT_EQ(d.message.find(c.password), std::string::npos) << d.message;
  }
  ASSERT_EQ(connect("ShopNoUser", kUser, kPassword), SQL_SUCCESS) << error().message;
}

TEST_F(Session, ConnectFailuresAndTheirLocations) {
  // -5 is neither a length nor SQL_NTS, which is -3.
  EXPECT_EQ(SQLConnect(hdbc, sql("Shop"), -5, sql(kUser), SQL_NTS, sql(kPassword), SQL_NTS), SQL_ERROR);
  expect_error("S1090", 40142);
  EXPECT_EQ(connect("NoDataEase", kUser, kPassword), SQL_ERROR);
  expect_error("S1000", 40116);
  // A data source that is not in odbc.ini yields no database directory, so it fails at the same
  // location as NoDirectory.
  EXPECT_EQ(connect("Nowhere", kUser, kPassword), SQL_ERROR);
  expect_error("S1000", 40115);
  // Without Users records the sign-on fails as a general error, not as a refused user. The
  // location is the one a wrong password has, so only the state and the native error tell them
  // apart.
  EXPECT_EQ(connect("Broken", kUser, kPassword), SQL_ERROR);
  expect_error("S1000", 40144);
  EXPECT_NE(dbc->error.native_error, kErrorInvalidUserName);
  EXPECT_EQ(dbc->database_open, 0u);
  // Makes the next allocation fail. The failure strikes once: the connect after it goes through
  // without a reset.
  platform::heap_fail_nth_allocation(1);
  EXPECT_EQ(connect("Shop", kUser, kPassword), SQL_ERROR);
  expect_error("S1001", 40143);
  // Lengths 5 and 6 cut "ALICEXX" to ALICE and "WONDERXX" to WONDER, the only form in which they
  // can sign on.
  EXPECT_EQ(SQLConnect(hdbc, sql("Shop"), 4, sql("ALICEXX"), 5, sql("WONDERXX"), 6), SQL_SUCCESS)
      << "lengths, not terminators, end the arguments";
}

TEST_F(Session, MissingDatabaseDirectoryFailsBeforeAnyFileIsTouched) {
  platform::log_set_directory(g_root.string());
  ASSERT_TRUE(platform::log_open(platform::LogId::Flight));
  EXPECT_EQ(connect("NoDirectory", kUser, kPassword), SQL_ERROR);
  // Closed before the file is read back, so that the log is complete on disk.
  platform::log_close(platform::LogId::Flight);
  platform::log_set_directory("");
  expect_error("S1000", 40115);
  std::string flight = test_util::read_text(g_root / platform::log_file_name(platform::LogId::Flight));
  // The name of the engine's open function must be missing from the log of this connect.
  EXPECT_EQ(flight.find("QMI_open_database_file"), std::string::npos) << flight;
}

// ---- SQLDriverConnect --------------------------------------------------------------

TEST_F(Session, DataSourceValuesWinOverTheStringsButUserAndPasswordStay) {
  ASSERT_EQ(driver_connect("DSN=Shop;DATABASE=Other;UID=BOB;PWD=BUILDER", SQL_DRIVER_NOPROMPT), SQL_SUCCESS)
      << error().message;
  // Shop's own Database key beats DATABASE=Other, while BOB from the string beats the stored
  // ALICE.
  EXPECT_EQ(FIELD(database), "Shop");
  EXPECT_EQ(FIELD(user_name), "BOB");
  // The overruled database is not handed back. The result has 9 + 8 + 12 = 29 characters.
  EXPECT_EQ(out_, "DSN=Shop;UID=BOB;PWD=BUILDER;");
  EXPECT_EQ(length_, static_cast<SQLSMALLINT>(out_.size()));
}

TEST_F(Session, DriverStringWithoutDataSource) {
  std::string in = "driver={" + std::string(connect_test::kDriverName) +
                   "};directory=" + (g_root / "db").string() +
                   ";database=Other;uid=carol;pwd=carol1;dataease=" + (g_root / "de").string();
  ASSERT_EQ(driver_connect(in, SQL_DRIVER_COMPLETE), SQL_SUCCESS) << error().message;
  // The name and password come back as typed, although the user is CAROL with CAROL1 in the
  // database: signing on ignores case, but the string is not rewritten.
  EXPECT_EQ(out_, "DRIVER={" + std::string(connect_test::kDriverName) + "};Database Directory=" +
                      (g_root / "db").string() + ";Database=Other;UID=carol;PWD=carol1;");
  // Complete mode shows a dialog only when something is missing or refused, which is not the case
  // here.
  EXPECT_TRUE(dialogs_.shown().empty());
  // Nothing of this connection carries into the next one on the handle.
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  // Neither this string nor ShopNoUser names a user, and that is reported as an unknown user name.
  EXPECT_EQ(driver_connect("DSN=ShopNoUser", SQL_DRIVER_NOPROMPT), SQL_ERROR);
  expect_error("28000", 40156, kErrorInvalidUserName);
}

TEST_F(Session, DriverStringWithoutDataSourceTranslatesUnlessItSaysNo) {
  const std::string in = "driver={" + std::string(connect_test::kDriverName) +
                         "};directory=" + (g_root / "db").string() +
                         ";database=Shop;uid=ALICE;pwd=WONDER;dataease=" + (g_root / "de").string();
  ASSERT_EQ(driver_connect(in, SQL_DRIVER_NOPROMPT), SQL_SUCCESS) << error().message;
  EXPECT_EQ(dbc->translate, 1) << "no data source says otherwise";
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  // The option is appended after the last element, so the semicolon in front of it is needed to
  // end the directory.
  ASSERT_EQ(driver_connect(in + ";translate=No", SQL_DRIVER_NOPROMPT), SQL_SUCCESS) << error().message;
  EXPECT_EQ(dbc->translate, 0);
  // The next connection on the handle starts from the default again.
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  ASSERT_EQ(driver_connect(in, SQL_DRIVER_NOPROMPT), SQL_SUCCESS) << error().message;
  EXPECT_EQ(dbc->translate, 1);
}

// A string without a data source has the options of a data source that
// sets none: the default Replace pairs, TinyInt as the driver's (No in
// this fixture), and nothing of an earlier connection on the handle.
TEST_F(Session, DriverStringWithoutDataSourceHasADataSourcesDefaults) {
  // Options sets these settings to values other than the defaults, so anything left over from it
  // would show in the checks below.
  ASSERT_EQ(connect("Options", kUser, kPassword), SQL_SUCCESS) << error().message;
  ASSERT_EQ(dbc->tinyint, 1);
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  const std::string in = "driver={" + std::string(connect_test::kDriverName) +
                         "};directory=" + (g_root / "db").string() +
                         ";database=Shop;uid=ALICE;pwd=WONDER;dataease=" + (g_root / "de").string();
  ASSERT_EQ(driver_connect(in, SQL_DRIVER_NOPROMPT), SQL_SUCCESS) << error().message;
  EXPECT_EQ(dbc->translate, 1);
  EXPECT_EQ(SQL_ODBC_field_text(dbc->replace_pairs, sizeof dbc->replace_pairs), ".,!|`'");
  EXPECT_EQ(dbc->true_unique_keys, 0);
  EXPECT_EQ(dbc->read_only, 0);
  EXPECT_EQ(dbc->tinyint, 0) << "the driver's TinyInt";
  // The string's own keys still set what they name.
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  // The first semicolon ends the replace element, leaving the single pair ".:", and the next one
  // starts the following keyword.
  ASSERT_EQ(driver_connect(in + ";replace=.:;trueuniquekeys=yes", SQL_DRIVER_NOPROMPT), SQL_SUCCESS)
      << error().message;
  EXPECT_EQ(SQL_ODBC_field_text(dbc->replace_pairs, sizeof dbc->replace_pairs), ".:");
  EXPECT_EQ(dbc->true_unique_keys, 1);
}

TEST_F(Session, TruncatedCompletedString) {
  // Ten bytes take "DSN=Shop;" and a terminator; the reported length is that of the whole
  // 30-character string.
  ASSERT_EQ(driver_connect("DSN=Shop;UID=ALICE;PWD=WONDER", SQL_DRIVER_NOPROMPT, 10), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(out_, "DSN=Shop;");
  EXPECT_EQ(length_, 30);
  expect_error("01004", 40157);
  // Truncation is a warning: the connection stays open and needs a disconnect.
  EXPECT_EQ(dbc->database_open, 1u);
  Diagnostic d = error();
  EXPECT_EQ(d.state, "01004");
}

TEST_F(Session, NoPromptNeverShowsADialog) {
  EXPECT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;PWD=WRONG", SQL_DRIVER_NOPROMPT), SQL_ERROR);
  // The wrong password is final here, although driver_connect() passes a window and a dialog could
  // be shown.
  expect_error("28000", 40156, kErrorInvalidPassword);
  EXPECT_EQ(dbc->database_open, 0u);
  EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(Session, CompleteShowsTheLoginDialogUntilTheSignOnSucceeds) {
  // Builds a script that fills in both fields and presses OK. It must capture by copy, because it
  // runs after this function has returned and its parameters are gone.
  auto enter = [](const char* user, const char* password) {
    return [=](platform::Dialog& d) {
      d.type(kLoginUserNameEdit, user);
      d.type(kLoginPasswordEdit, password);
      d.press(platform::kIdOk);
    };
  };
  dialogs_.add(enter("ALICE", "STILLBAD"));
  dialogs_.add(enter("ALICE", kPassword));
  ASSERT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;PWD=WRONG", SQL_DRIVER_COMPLETE), SQL_SUCCESS)
      << error().message;
  // Three sign-ons take place: WRONG from the string, STILLBAD from the first dialog and WONDER
  // from the second. Only the two failures bring up a dialog.
  ASSERT_EQ(dialogs_.shown().size(), 2u);
  EXPECT_EQ(dialogs_.shown()[0].name, "EDRIVERCONNECT");
  // Each dialog opens with the password that was just refused, not with an empty field.
  EXPECT_EQ(dialogs_.shown()[0].texts.at(kLoginPasswordEdit), "WRONG");
  EXPECT_EQ(dialogs_.shown()[1].texts.at(kLoginPasswordEdit), "STILLBAD");
  // The completed string holds the password that worked, not the one passed in.
  EXPECT_EQ(out_, "DSN=ShopNoUser;UID=ALICE;PWD=WONDER;");
}

TEST_F(Session, CompleteGivesUpAfterThreeRounds) {
  // There is one script more than the limit. Three dialogs shown therefore means that the driver
  // stopped by itself, not that the scripts ran out.
  for (int i = 0; i < 4; ++i) dialogs_.add([](platform::Dialog& d) { d.press(platform::kIdOk); });
  EXPECT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;PWD=WRONG", SQL_DRIVER_COMPLETE_REQUIRED), SQL_ERROR);
  EXPECT_EQ(dialogs_.shown().size(), 3u);
  expect_error("28000", 40156, kErrorInvalidPassword);
  EXPECT_EQ(dbc->database_open, 0u);
}

TEST_F(Session, CancelledOrUnshownLoginEndsWithoutADiagnostic) {
  dialogs_.add([](platform::Dialog& d) { d.press(platform::kIdCancel); });
  EXPECT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;PWD=WRONG", SQL_DRIVER_COMPLETE), SQL_NO_DATA_FOUND);
  EXPECT_EQ(dbc->database_open, 0u);
  // Cancelling is not an error, so there is no record to fetch.
  EXPECT_EQ(error().rc, SQL_NO_DATA_FOUND);
  // No script: the dialog could not be shown.
  EXPECT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;PWD=WRONG", SQL_DRIVER_COMPLETE), SQL_NO_DATA_FOUND);
  EXPECT_EQ(dbc->database_open, 0u);
  // The second dialog counts although it had no script, which shows that the driver did ask for
  // it.
  EXPECT_EQ(dialogs_.shown().size(), 2u);
}

TEST_F(Session, SignOnFailureOtherThanUserOrPasswordShowsNoDialog) {
  // Only a refused user or password leads to the login dialog. Missing Users records fail at a
  // location of their own, 40154, even with a window and complete mode.
  EXPECT_EQ(driver_connect("DSN=Broken;UID=ALICE;PWD=WONDER", SQL_DRIVER_COMPLETE), SQL_ERROR);
  expect_error("S1000", 40154);
  EXPECT_TRUE(dialogs_.shown().empty());
  EXPECT_EQ(dbc->database_open, 0u);
}

TEST_F(Session, PromptShowsTheDataSourceDialogConnectsAndHandsBackTheStoredForm) {
  dialogs_.add([](platform::Dialog& d) {
    d.type(kUserNameEdit, "BOB");
    d.type(kPasswordEdit, "BUILDER");
    d.press(platform::kIdOk);
  });
  ASSERT_EQ(driver_connect("DSN=Shop", SQL_DRIVER_PROMPT), SQL_SUCCESS) << error().message;
  ASSERT_EQ(dialogs_.shown().size(), 1u);
  EXPECT_EQ(dialogs_.shown()[0].name, "CONFIGDSN");
  // The dialog opens with the values of the data source, so the script needs to type only the user
  // and the password.
  EXPECT_EQ(dialogs_.shown()[0].texts.at(kDatabaseNameEdit), "Shop");
  EXPECT_EQ(dbc->database_open, 1u);
  EXPECT_EQ(FIELD(user_name), "BOB");
  const std::string stored = SQL_ODBC_encrypt_password("BUILDER", kKey);
  // After a prompt the string spells out the settings instead of relying on the data source. The
  // password is in stored form, under the "Password" keyword and not "PWD", and must be made with
  // this fixture's key to compare equal.
  EXPECT_EQ(out_, "DSN=Shop;User Name=BOB;Password=" + stored +
                      ";Database Directory=" + (g_root / "db").string() +
                      ";Database=Shop;DataEase Directory=" + (g_root / "de").string() +
                      ";ReadOnly=No;TrueUniqueKeys=No;Translate=Yes;Replace=.,!|`';");
  // The string it handed back connects by itself.
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  // The copy is needed: driver_connect() refills out_ before it reads its argument, so passing
  // out_ itself would hand over the fill bytes.
  const std::string completed = out_;
  ASSERT_EQ(driver_connect(completed, SQL_DRIVER_NOPROMPT), SQL_SUCCESS) << error().message;
  EXPECT_EQ(FIELD(user_name), "BOB");
}

TEST_F(Session, EmptyStringPromptsAndCancelIsNoData) {
  dialogs_.add([](platform::Dialog& d) { d.press(platform::kIdCancel); });
  // With nothing to connect to, the data source dialog appears even though the caller asked for no
  // prompt.
  EXPECT_EQ(driver_connect("", SQL_DRIVER_NOPROMPT), SQL_NO_DATA_FOUND);
  EXPECT_EQ(dialogs_.shown().size(), 1u);
  EXPECT_EQ(dbc->database_open, 0u);
  EXPECT_EQ(error().rc, SQL_NO_DATA_FOUND);
}

TEST_F(Session, NoLogEverShowsAPassword) {
  platform::log_set_directory(g_root.string());
  ASSERT_TRUE(platform::log_open(platform::LogId::Trace));
  // Turning on the debug log takes the access code of the day; zero means it was accepted. The
  // connects below then run with both logs open, each taking a password by another route.
  ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
  ASSERT_TRUE(QMI_debug_is_open());
  EXPECT_EQ(connect("ShopNoUser", kUser, kPassword), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(connect("Shop", "NOBODY", "NOTHING"), SQL_SUCCESS);  // fallback: stored password
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;PWD=WONDER", SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  // Here the password arrives in stored form, which must stay out of the logs just like the plain
  // one.
  EXPECT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;Password=" + SQL_ODBC_encrypt_password(kPassword, kKey),
                           SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  dialogs_.add([](platform::Dialog& d) { d.press(platform::kIdOk); });
  EXPECT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;PWD=WONDER", SQL_DRIVER_PROMPT), SQL_SUCCESS);
  // Both logs are closed before they are read back below.
  QM_set_debug(0);
  platform::log_close(platform::LogId::Trace);
  platform::log_set_directory("");

  const std::string trace = test_util::read_text(g_root / platform::log_file_name(platform::LogId::Trace));
  const std::string debug = test_util::read_text(g_root / platform::log_file_name(platform::LogId::Engine));
  // Guards the searches below, which would also succeed on an empty trace.
  ASSERT_NE(trace.find("SQL_ODBC_sign_on_database"), std::string::npos) << "the trace was written";
  // The masked string shows that the trace did record the input. The mask has eight stars for a
  // password of six letters, so it does not give the length away.
  ASSERT_NE(trace.find("SQLDriverConnect: \"UID=ALICE;PWD=********\""), std::string::npos) << trace;
  // Looks for the plain and the stored form, since the stored form can be used to connect too.
  for (const std::string& secret : {std::string(kPassword), SQL_ODBC_encrypt_password(kPassword, kKey)}) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret << " in the trace:\n" << trace;
    EXPECT_EQ(debug.find(secret), std::string::npos) << secret << " in the debug log";
  }
}

// ---- Values kept whole, refused lengths, settings ------------------------------

TEST_F(Session, LongDirectoriesOpenTheirOwnDatabaseNeverTheCutOne) {
  const std::string long_db = connect_test::long_directory(g_root);
  ASSERT_EQ(long_db.size(), 95u);
  // Only the database of the whole path knows LONG, only the cut one CUT.
  ASSERT_EQ(connect("Long", "LONG", kPassword), SQL_SUCCESS) << error().message;
  EXPECT_EQ(FIELD(database_directory), long_db);
  EXPECT_EQ(FIELD(dataease_directory), long_db);
  // The engine keeps its directory separately from the connection record, so a cut on the way to
  // it would show only here.
  EXPECT_STREQ(dbc->engine_connection->database_directory, long_db.c_str());
  EXPECT_STREQ(dbc->engine_connection->DataEase_directory, long_db.c_str());
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  // The 79-character directory exists and knows CUT, so a path cut to that length would let this
  // sign-on succeed.
  EXPECT_EQ(connect("Long", "CUT", kPassword), SQL_ERROR);
  expect_error("28000", 40144, kErrorInvalidUserName);

  const std::string in = "DRIVER={" + std::string(connect_test::kDriverName) + "};DIRECTORY=" + long_db +
                         ";DATABASE=Shop;DATAEASE=" + long_db + ";UID=LONG;PWD=" + kPassword;
  ASSERT_EQ(driver_connect(in, SQL_DRIVER_NOPROMPT), SQL_SUCCESS) << error().message;
  EXPECT_STREQ(dbc->engine_connection->database_directory, long_db.c_str());
  EXPECT_NE(out_.find(";Database Directory=" + long_db + ";"), std::string::npos) << out_;
}

TEST_F(Session, UserOrPasswordLongerThanDataEaseKeepsIsRefusedNotCut) {
  // DAVE's password has the eight characters DataEase keeps: cut, the
  // longer one would sign him on.
  const std::string dave = std::string("DRIVER={") + connect_test::kDriverName +
                           "};DIRECTORY=" + (g_root / "db").string() +
                           ";DATABASE=Other;DATAEASE=" + (g_root / "de").string() + ";UID=DAVE;PWD=";
  // Inside braces "}}" stands for one "}", so the first password is "T;}b{=3xEXTRA" with 13
  // characters, and its first eight are exactly DAVE's. The user name in the second case has 18
  // characters against a limit of 15.
  struct Case {
    std::string in;
    std::uint32_t location;
    const char* says;
  } cases[] = {
      {dave + "{T;}}b{=3xEXTRA}", 40102, "password longer than the 8 characters DataEase keeps"},
      {"DSN=Shop;UID=ALICEWITHALONGNAME;PWD=WONDER", 40101, "user name longer than the 15 characters"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(driver_connect(c.in, SQL_DRIVER_COMPLETE), SQL_ERROR) << c.in;
    EXPECT_EQ(dbc->database_open, 0u);
    // The state is 28000, as for a wrong password, but an overlong value does not bring up the
    // login dialog.
    EXPECT_TRUE(dialogs_.shown().empty());
    expect_error("28000", c.location);
    Diagnostic d = error();
    EXPECT_NE(d.message.find("Error 28000 [" + std::to_string(c.location) + "]: " + c.says),
              std::string::npos)
        << d.message;
  }
  // Shop has a stored user, yet there is no fallback to it: the length is refused before any
  // sign-on is tried.
  EXPECT_EQ(connect("Shop", "ALICEWITHALONGNAME", kPassword), SQL_ERROR);
  expect_error("28000", 40101);
  // "BUILDER+1" has nine characters, one more than the limit.
  EXPECT_EQ(connect("ShopNoUser", "BOB", "BUILDER+1"), SQL_ERROR);
  expect_error("28000", 40102);
  EXPECT_EQ(dbc->database_open, 0u);

  // The whole password in braces signs on, and the completed string gives
  // it back braced, so that it connects again (with the DataEase directory,
  // which a completed string without a data source does not name).
  ASSERT_EQ(driver_connect(dave + "{T;}}b{=3x}", SQL_DRIVER_NOPROMPT), SQL_SUCCESS) << error().message;
  // The record holds the decoded password, without the braces and with a single "}".
  EXPECT_EQ(FIELD(password), connect_test::kDavesPassword);
  EXPECT_NE(out_.find(";UID=DAVE;PWD={T;}}b{=3x};"), std::string::npos) << out_;
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  const std::string completed = out_ + "DATAEASE=" + (g_root / "de").string();
  ASSERT_EQ(driver_connect(completed, SQL_DRIVER_NOPROMPT), SQL_SUCCESS) << error().message;
  EXPECT_EQ(FIELD(password), connect_test::kDavesPassword);
}

TEST_F(Session, NegativeLengthsAreRefusedBeforeAnyTextIsRead) {
  platform::log_set_directory(g_root.string());
  // The trace writes the input string too, so with it open a read past the given length could also
  // come from the logging.
  ASSERT_TRUE(platform::log_open(platform::LogId::Trace));
  // Exactly the string's characters, no terminator: reading on to one
  // would run past the block.
  const std::string text = "DSN=Shop;UID=ALICE;PWD=WONDER";
  // A block of exactly 29 characters, so that a memory checker can catch a read of even one
  // character more.
  auto block = std::make_unique<char[]>(text.size());
  std::memcpy(block.get(), text.data(), text.size());
  auto* in = reinterpret_cast<SQLCHAR*>(block.get());
  char out[64] = "";
  SQLSMALLINT length = 0;
  // None of -5, -1 and -2 is SQL_NTS, which is -3. The third case has a valid input length and a
  // negative output size, and the last has both wrong.
  struct Case {
    SQLSMALLINT in_length;
    SQLSMALLINT out_max;
  } cases[] = {{-5, 64}, {-1, 64}, {static_cast<SQLSMALLINT>(text.size()), -1}, {-2, -32768}};
  for (const Case& c : cases) {
    EXPECT_EQ(SQLDriverConnect(hdbc, window(), in, c.in_length, reinterpret_cast<SQLCHAR*>(out), c.out_max,
                               &length, SQL_DRIVER_NOPROMPT),
              SQL_ERROR)
        << c.in_length << " " << c.out_max;
    expect_error("S1090", 40155);
    EXPECT_EQ(dbc->database_open, 0u);
  }
  // The same unterminated block stands in for the user name here and for the password in the next
  // call, so both lengths of SQLConnect are covered.
  EXPECT_EQ(SQLConnect(hdbc, sql("Shop"), SQL_NTS, in, -7, sql(kPassword), SQL_NTS), SQL_ERROR);
  expect_error("S1090", 40142);
  EXPECT_EQ(SQLConnect(hdbc, sql("Shop"), SQL_NTS, sql(kUser), SQL_NTS, in, -100), SQL_ERROR);
  expect_error("S1090", 40142);
  // With its length the same string connects.
  EXPECT_EQ(SQLDriverConnect(hdbc, window(), in, static_cast<SQLSMALLINT>(text.size()),
                             reinterpret_cast<SQLCHAR*>(out), sizeof out, &length, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS)
      << error().message;
  platform::log_close(platform::LogId::Trace);
  platform::log_set_directory("");
}

TEST_F(Session, ReadOnlyFromTheStringOrTheDataSource) {
  // Read-only holds if either the string or the data source asks for it; a No on one side does not
  // cancel a Yes on the other. With Options and READONLY=No the result is 1. The last case puts
  // the keyword before DSN, so reading the data source afterwards must not clear it.
  struct Case {
    std::string in;
    std::uint8_t read_only;
  } cases[] = {
      {"DSN=Shop;UID=ALICE;PWD=WONDER;READONLY=Yes", 1},    // Shop says No
      {"DSN=Options;UID=ALICE;PWD=WONDER;READONLY=No", 1},  // Options says Yes
      {"DSN=Shop;UID=ALICE;PWD=WONDER", 0},                 // nothing of the last connection stays
      {"READONLY=yes;DSN=Shop;UID=ALICE;PWD=WONDER", 1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(driver_connect(c.in, SQL_DRIVER_NOPROMPT), SQL_SUCCESS) << c.in << ": " << error().message;
    EXPECT_EQ(dbc->read_only, c.read_only) << c.in;
    // Lets the next case start on the same handle, where a read_only left at 1 would be noticed by
    // the case that expects 0.
    ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  }
  ASSERT_EQ(connect("Shop", kUser, kPassword), SQL_SUCCESS) << error().message;
  EXPECT_EQ(dbc->read_only, 0);
}

TEST_F(Session, UnknownCharacterSetRefusesTheConnectionNamingTheSetting) {
  struct Case {
    const char* oem;
    const char* client;
    std::uint32_t location;
    const char* setting;
  } cases[] = {
      {"NO-SUCH-CODEPAGE", nullptr, 40124, "OEM Code Page"},
      {"CP437", "NO-SUCH-CHARSET", 40125, "Client Charset"},
  };
  // The checks in this loop are not fatal, so a failure still reaches the reset that follows it.
  for (const Case& c : cases) {
    platform::codepage_set_charsets(c.oem, c.client);
    EXPECT_EQ(connect("Shop", kUser, kPassword), SQL_ERROR) << c.setting;
    expect_error("S1000", c.location);
    EXPECT_EQ(dbc->database_open, 0u);
    Diagnostic d = error();
    EXPECT_NE(d.message.find(c.setting), std::string::npos) << d.message;
  }
  // The character sets are process-wide. Left as they are, they would make later connects in this
  // program fail.
  platform::codepage_set_charsets(nullptr, nullptr);
  ASSERT_EQ(connect("Shop", kUser, kPassword), SQL_SUCCESS) << error().message;
}

TEST_F(Session, FreeStatementRefusesAnUnknownOption) {
  ASSERT_EQ(connect("Shop", kUser, kPassword), SQL_SUCCESS) << error().message;
  SQLHSTMT hstmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc, &hstmt), SQL_SUCCESS);
  auto* stmt = static_cast<STMT*>(hstmt);
  // The valid options are 0 to 3, so 4 is the first one past them and 65535 the largest the type
  // can hold.
  for (SQLUSMALLINT option : {SQLUSMALLINT{4}, SQLUSMALLINT{99}, SQLUSMALLINT{65535}}) {
    // Cleared each time, so that the checks see the record of this call and not that of the one
    // before.
    stmt->error = {};
    EXPECT_EQ(SQLFreeStmt(hstmt, option), SQL_ERROR) << option;
    EXPECT_STREQ(stmt->error.sqlstate, "S1092") << option;
    EXPECT_EQ(stmt->error.error_location, 37124u) << option;
  }
  // Nothing was freed: the statement is still there to be dropped.
  EXPECT_EQ(dbc->statements, stmt);
  // Dropping takes the statement off the connection's list and frees it, which the heap count in
  // TearDown() depends on.
  EXPECT_EQ(SQLFreeStmt(hstmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(dbc->statements, nullptr);
}

}  // namespace
