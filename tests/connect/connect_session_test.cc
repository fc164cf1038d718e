// SQLConnect, SQLDriverConnect and SQLDisconnect with the front end linked
// directly: the connection record can be looked into, the dialogs are
// scripted, and the logs are read back. The data sources are in a private
// odbc.ini whose stored passwords use a password key that is not the
// default.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "connect/dialog_templates.h"
#include "connect/settings.h"
#include "connect/stored_password.h"
#include "connect_fixture.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "odbc/handles.h"
#include "platform/heap.h"
#include "platform/log.h"
#include "platform/message_sink.h"
#include "private_profiles.h"
#include "scripted_dialogs.h"

namespace {

using connect_test::kPassword;
using connect_test::kUser;
using connect_test::ScriptedDialogs;

constexpr const char* kKey = "Kestrun8";

std::filesystem::path g_root;

class Databases : public ::testing::Environment {
 public:
  void SetUp() override {
    g_root = connect_test::make_temp_directory("varnholt-connect-session");
    ASSERT_FALSE(g_root.empty());
    ASSERT_EQ(connect_test::build_databases(g_root), "");
    connect_test::install_profiles(
        g_root,
        connect_test::odbcinst_ini("/nonexistent/libVarnholt.so", "Password Key = Kestrun8\nTinyInt = No\n"),
        connect_test::odbc_ini(g_root, kKey));
    platform::message_sink_set_suppressed(true);
  }
  void TearDown() override { std::filesystem::remove_all(g_root); }
};
const auto* const kDatabases = ::testing::AddGlobalTestEnvironment(new Databases);

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }
std::string field(const char* f, std::size_t size) { return SQL_ODBC_field_text(f, size); }
#define FIELD(name) field(dbc->name, sizeof dbc->name)

struct Diagnostic {
  SQLRETURN rc;
  std::string state;
  SQLINTEGER native;
  std::string message;
};

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_ = platform::heap_block_count();
    ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
    dbc = static_cast<DBC*>(hdbc);
  }
  void TearDown() override {
    platform::heap_fail_nth_allocation(0);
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
    out_.assign(600, '\xAA');
    length_ = -1;
    SQLRETURN rc = SQLDriverConnect(hdbc, window(), sql(in.c_str()), SQL_NTS,
                                    reinterpret_cast<SQLCHAR*>(out_.data()), max, &length_, completion);
    out_.resize(std::strlen(out_.c_str()));
    return rc;
  }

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
    if (native != 0) {
      EXPECT_EQ(dbc->error.native_error, native);
    }
  }

  void* window() { return this; }

  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  DBC* dbc = nullptr;
  std::string out_;
  SQLSMALLINT length_ = 0;
  std::size_t blocks_ = 0;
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
  EXPECT_EQ(dbc->date_standard, 2);
  EXPECT_EQ(dbc->base_year, 30);
  EXPECT_EQ(dbc->dataease_version, 5);
  EXPECT_STREQ(dbc->error.sqlstate, "");

  // Disconnect closes the database; the same handle connects again.
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(dbc->database_open, 0u);
  EXPECT_EQ(dbc->dsn, nullptr);
  ASSERT_EQ(connect("Shop", "BOB", "BUILDER"), SQL_SUCCESS) << error().message;
  EXPECT_EQ(FIELD(user_name), "BOB");
}

TEST_F(Session, OptionKeysOfTheDataSource) {
  ASSERT_EQ(connect("Options", kUser, kPassword), SQL_SUCCESS) << error().message;
  EXPECT_EQ(dbc->translate, 0);
  EXPECT_EQ(dbc->true_unique_keys, 1);
  EXPECT_EQ(dbc->read_only, 1);
  EXPECT_EQ(dbc->tinyint, 1);
  EXPECT_EQ(SQL_ODBC_field_text(dbc->replace_pairs, sizeof dbc->replace_pairs), "") << "empty key: no pairs";
}

TEST_F(Session, RefusedUserFallsBackToTheStoredOneUnderTheConfiguredKey) {
  ASSERT_EQ(connect("Shop", "NOBODY", "NOTHING"), SQL_SUCCESS) << error().message;
  EXPECT_EQ(FIELD(user_name), kUser);
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  ASSERT_EQ(connect("Shop", nullptr, nullptr), SQL_SUCCESS) << error().message;
}

TEST_F(Session, RefusedSignOnClosesTheDatabase) {
  struct Case {
    const char* dsn;
    const char* user;
    const char* password;
    std::int32_t native;
  } cases[] = {
      {"ShopNoUser", kUser, "WRONG", kErrorInvalidPassword},
      {"ShopNoUser", "NOBODY", kPassword, kErrorInvalidUserName},
      {"ShopBadStore", "NOBODY", kPassword, kErrorInvalidPassword},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connect(c.dsn, c.user, c.password), SQL_ERROR) << c.dsn;
    expect_error("S1000", 40144, c.native);
    EXPECT_EQ(dbc->database_open, 0u);
    Diagnostic d = error();
    EXPECT_EQ(d.state, "S1000");
    EXPECT_NE(d.message.find("Error S1000 [40144] (" + std::to_string(c.native) + "): "), std::string::npos)
        << d.message;
  }
  ASSERT_EQ(connect("ShopNoUser", kUser, kPassword), SQL_SUCCESS) << error().message;
}

TEST_F(Session, ConnectFailuresAndTheirLocations) {
  EXPECT_EQ(SQLConnect(hdbc, sql("Shop"), -5, sql(kUser), SQL_NTS, sql(kPassword), SQL_NTS), SQL_ERROR);
  expect_error("S1090", 40142);
  EXPECT_EQ(connect("NoDataEase", kUser, kPassword), SQL_ERROR);
  expect_error("S1000", 40116);
  EXPECT_EQ(connect("Nowhere", kUser, kPassword), SQL_ERROR);
  expect_error("S1000", 40115);
  EXPECT_EQ(connect("Broken", kUser, kPassword), SQL_ERROR);
  expect_error("S1000", 40144);
  EXPECT_NE(dbc->error.native_error, kErrorInvalidUserName);
  EXPECT_EQ(dbc->database_open, 0u);
  platform::heap_fail_nth_allocation(1);
  EXPECT_EQ(connect("Shop", kUser, kPassword), SQL_ERROR);
  expect_error("S1001", 40143);
  EXPECT_EQ(SQLConnect(hdbc, sql("Shop"), 4, sql("ALICEXX"), 5, sql("WONDERXX"), 6), SQL_SUCCESS)
      << "lengths, not terminators, end the arguments";
}

TEST_F(Session, MissingDatabaseDirectoryFailsBeforeAnyFileIsTouched) {
  platform::log_set_directory(g_root.string());
  ASSERT_TRUE(platform::log_open(platform::LogId::Flight));
  EXPECT_EQ(connect("NoDirectory", kUser, kPassword), SQL_ERROR);
  platform::log_close(platform::LogId::Flight);
  platform::log_set_directory("");
  expect_error("S1000", 40115);
  std::string flight = connect_test::read_text(g_root / platform::log_file_name(platform::LogId::Flight));
  EXPECT_EQ(flight.find("QMI_open_database_file"), std::string::npos) << flight;
}

// ---- SQLDriverConnect --------------------------------------------------------------

TEST_F(Session, DataSourceValuesWinOverTheStringsButUserAndPasswordStay) {
  ASSERT_EQ(driver_connect("DSN=Shop;DATABASE=Other;UID=BOB;PWD=BUILDER", SQL_DRIVER_NOPROMPT), SQL_SUCCESS)
      << error().message;
  EXPECT_EQ(FIELD(database), "Shop");
  EXPECT_EQ(FIELD(user_name), "BOB");
  EXPECT_EQ(out_, "DSN=Shop;UID=BOB;PWD=BUILDER;");
  EXPECT_EQ(length_, static_cast<SQLSMALLINT>(out_.size()));
}

TEST_F(Session, DriverStringWithoutDataSource) {
  std::string in = "driver={" + std::string(connect_test::kDriverName) +
                   "};directory=" + (g_root / "db").string() +
                   ";database=Other;uid=carol;pwd=carol1;dataease=" + (g_root / "de").string();
  ASSERT_EQ(driver_connect(in, SQL_DRIVER_COMPLETE), SQL_SUCCESS) << error().message;
  EXPECT_EQ(out_, "DRIVER={" + std::string(connect_test::kDriverName) + "};Database Directory=" +
                      (g_root / "db").string() + ";Database=Other;UID=carol;PWD=carol1;");
  EXPECT_TRUE(dialogs_.shown().empty());
  // Nothing of this connection carries into the next one on the handle.
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(driver_connect("DSN=ShopNoUser", SQL_DRIVER_NOPROMPT), SQL_ERROR);
  expect_error("28000", 40156, kErrorInvalidUserName);
}

TEST_F(Session, TruncatedCompletedString) {
  ASSERT_EQ(driver_connect("DSN=Shop;UID=ALICE;PWD=WONDER", SQL_DRIVER_NOPROMPT, 10), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(out_, "DSN=Shop;");
  EXPECT_EQ(length_, 30);
  expect_error("01004", 40157);
  EXPECT_EQ(dbc->database_open, 1u);
  Diagnostic d = error();
  EXPECT_EQ(d.state, "01004");
}

TEST_F(Session, NoPromptNeverShowsADialog) {
  EXPECT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;PWD=WRONG", SQL_DRIVER_NOPROMPT), SQL_ERROR);
  expect_error("28000", 40156, kErrorInvalidPassword);
  EXPECT_EQ(dbc->database_open, 0u);
  EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(Session, CompleteShowsTheLoginDialogUntilTheSignOnSucceeds) {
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
  ASSERT_EQ(dialogs_.shown().size(), 2u);
  EXPECT_EQ(dialogs_.shown()[0].name, "EDRIVERCONNECT");
  EXPECT_EQ(dialogs_.shown()[0].texts.at(kLoginPasswordEdit), "WRONG");
  EXPECT_EQ(dialogs_.shown()[1].texts.at(kLoginPasswordEdit), "STILLBAD");
  EXPECT_EQ(out_, "DSN=ShopNoUser;UID=ALICE;PWD=WONDER;");
}

TEST_F(Session, CompleteGivesUpAfterThreeRounds) {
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
  EXPECT_EQ(error().rc, SQL_NO_DATA_FOUND);
  // No script: the dialog could not be shown.
  EXPECT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;PWD=WRONG", SQL_DRIVER_COMPLETE), SQL_NO_DATA_FOUND);
  EXPECT_EQ(dbc->database_open, 0u);
  EXPECT_EQ(dialogs_.shown().size(), 2u);
}

TEST_F(Session, SignOnFailureOtherThanUserOrPasswordShowsNoDialog) {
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
  EXPECT_EQ(dialogs_.shown()[0].texts.at(kDatabaseNameEdit), "Shop");
  EXPECT_EQ(dbc->database_open, 1u);
  EXPECT_EQ(FIELD(user_name), "BOB");
  const std::string stored = SQL_ODBC_encrypt_password("BUILDER", kKey);
  EXPECT_EQ(out_, "DSN=Shop;User Name=BOB;Password=" + stored +
                      ";Database Directory=" + (g_root / "db").string() +
                      ";Database=Shop;DataEase Directory=" + (g_root / "de").string() +
                      ";ReadOnly=No;TrueUniqueKeys=No;Translate=Yes;Replace=.,!|`';");
  // The string it handed back connects by itself.
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  const std::string completed = out_;
  ASSERT_EQ(driver_connect(completed, SQL_DRIVER_NOPROMPT), SQL_SUCCESS) << error().message;
  EXPECT_EQ(FIELD(user_name), "BOB");
}

TEST_F(Session, EmptyStringPromptsAndCancelIsNoData) {
  dialogs_.add([](platform::Dialog& d) { d.press(platform::kIdCancel); });
  EXPECT_EQ(driver_connect("", SQL_DRIVER_NOPROMPT), SQL_NO_DATA_FOUND);
  EXPECT_EQ(dialogs_.shown().size(), 1u);
  EXPECT_EQ(dbc->database_open, 0u);
  EXPECT_EQ(error().rc, SQL_NO_DATA_FOUND);
}

TEST_F(Session, NoLogEverShowsAPassword) {
  platform::log_set_directory(g_root.string());
  ASSERT_TRUE(platform::log_open(platform::LogId::Trace));
  ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
  ASSERT_TRUE(QMI_debug_is_open());
  EXPECT_EQ(connect("ShopNoUser", kUser, kPassword), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(connect("Shop", "NOBODY", "NOTHING"), SQL_SUCCESS);  // fallback: stored password
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;PWD=WONDER", SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;Password=" + SQL_ODBC_encrypt_password(kPassword, kKey),
                           SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  dialogs_.add([](platform::Dialog& d) { d.press(platform::kIdOk); });
  EXPECT_EQ(driver_connect("DSN=ShopNoUser;UID=ALICE;PWD=WONDER", SQL_DRIVER_PROMPT), SQL_SUCCESS);
  QM_set_debug(0);
  platform::log_close(platform::LogId::Trace);
  platform::log_set_directory("");

  const std::string trace = connect_test::read_text(g_root / platform::log_file_name(platform::LogId::Trace));
  const std::string debug =
      connect_test::read_text(g_root / platform::log_file_name(platform::LogId::Engine));
  ASSERT_NE(trace.find("SQL_ODBC_sign_on_database"), std::string::npos) << "the trace was written";
  ASSERT_NE(trace.find("SQLDriverConnect: \"UID=ALICE;PWD=********\""), std::string::npos) << trace;
  for (const std::string& secret : {std::string(kPassword), SQL_ODBC_encrypt_password(kPassword, kKey)}) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret << " in the trace:\n" << trace;
    EXPECT_EQ(debug.find(secret), std::string::npos) << secret << " in the debug log";
  }
}

}  // namespace
