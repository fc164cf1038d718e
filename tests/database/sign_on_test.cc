// Signing a DataEase user on against hand-written Users records.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "database/database.h"
#include "database/database_fixture.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "platform/log.h"
#include "util/temp_dir.h"

namespace {

using database_test::DatabaseTest;

// The debug log opens with today's code of the default site key: no
// odbcinst.ini of the machine may give another key.
class EmptyOdbcinst : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(directory_.made());
    // unixODBC looks for odbcinst.ini in the directory named here, and this one is empty. It is
    // set once, before the first test runs.
    setenv("ODBCSYSINI", directory_.string().c_str(), 1);
  }
  void TearDown() override { directory_.remove(); }

 private:
  test_util::TempDir directory_{"varnholt-signon-ini"};
};
// The initialiser of this global registers the environment before the tests start. GoogleTest
// takes ownership of the object and deletes it, so nothing here may.
const auto* const empty_odbcinst = ::testing::AddGlobalTestEnvironment(new EmptyOdbcinst);

// Starts each test with a version 8 database on disk that is not yet open. Tests add their Users
// records first and open the database afterwards, then sign on and read the results from the
// connection.
class SignOnTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    make_database(8, "SALES");
  }
  DB* db() { return QMI_context().connection; }
};

TEST_F(SignOnTest, AKnownUserGetsHisLevelAndSettings) {
  add_user("ANNA", "SECRET", 4, "Blue", "Main Menu", 2);
  add_user("BOB", "HUNTER", 2, "Green", "Sales Menu", 1);
  ASSERT_EQ(open_database(), 0);
  EXPECT_EQ(QM_user_sign_on("bob", "hunter"), 2);
  EXPECT_EQ(db()->security_level, 2);
  EXPECT_STREQ(db()->screen_style, "Green");
  EXPECT_STREQ(db()->startup_menu, "Sales Menu");
  EXPECT_EQ(db()->help_level, 1);
  // The Users form was closed again.
  EXPECT_EQ(QMI_context().statement->form_count, 0);
}

TEST_F(SignOnTest, AWrongPasswordIsMinus17AndAnUnknownNameMinus16) {
  add_user("ANNA", "SECRET", 4);
  ASSERT_EQ(open_database(), 0);
  EXPECT_EQ(QM_user_sign_on("Anna", "guess"), kErrorInvalidPassword);
  EXPECT_EQ(QM_last_error_location(), 11212);
  // A failed sign-on leaves the level that the opening gave.
  EXPECT_EQ(db()->security_level, 9);
  EXPECT_EQ(QM_user_sign_on("Otto", "SECRET"), kErrorInvalidUserName);
  EXPECT_EQ(QM_last_error_location(), 11213);
  EXPECT_EQ(db()->security_level, 9);
  // A prefix of the name or of the password is not the name or password.
  EXPECT_EQ(QM_user_sign_on("ANN", "SECRET"), kErrorInvalidUserName);
  EXPECT_EQ(QM_user_sign_on("ANNA", "SECRE"), kErrorInvalidPassword);
  EXPECT_EQ(QMI_context().statement->form_count, 0);
}

TEST_F(SignOnTest, NamesCompareOn15CharactersAndPasswordsOn8) {
  add_user("ABCDEFGHIJKLMNO", "PASSWORD", 3);
  ASSERT_EQ(open_database(), 0);
  // The three extra characters after the 15th of the name, and after the 8th of the password, are
  // ignored.
  EXPECT_EQ(QM_user_sign_on("abcdefghijklmnoXYZ", "passwordXYZ"), 3);
}

TEST_F(SignOnTest, DeletedRecordsAreSkippedAndTheFirstMatchWins) {
  add_user("CARL", "OLD", 1, "", "", 0, /*deleted=*/true);
  add_user("CARL", "NEW", 5);
  add_user("CARL", "NEW", 1);
  ASSERT_EQ(open_database(), 0);
  // The deleted record would have accepted OLD. It is skipped, so the first live CARL decides, and
  // his password is NEW.
  EXPECT_EQ(QM_user_sign_on("CARL", "OLD"), kErrorInvalidPassword);
  // Two live records fit; level 5 shows that the earlier one was taken, not the one with level 1.
  EXPECT_EQ(QM_user_sign_on("CARL", "NEW"), 5);
}

TEST_F(SignOnTest, AStoredLevelOutsideOneToNineCountsAsNine) {
  add_user("ZERO", "PW", 0);
  add_user("HIGH", "PW", 200);
  ASSERT_EQ(open_database(), 0);
  EXPECT_EQ(QM_user_sign_on("ZERO", "PW"), 9);
  EXPECT_EQ(QM_user_sign_on("HIGH", "PW"), 9);
}

TEST_F(SignOnTest, WithoutOpenDatabaseIsMinus18) {
  open_session();
  EXPECT_EQ(QM_user_sign_on("ANNA", "SECRET"), kErrorDatabaseNotOpen);
  EXPECT_EQ(QM_last_error_location(), 11211);
}

TEST_F(SignOnTest, TheDebugLogShowsUserNamesButNoPassword) {
  add_user("ANNA", "Zq7Xw", 4);
  add_user("BOB", "Kp9Rt", 2);
  open_session();
  // Switched on before the opening and the sign-on, so that whatever they write goes into the log
  // that is searched below.
  ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
  ASSERT_TRUE(QMI_debug_is_open());
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  ASSERT_EQ(QM_open_database(db_.c_str(), 'A'), 0);
  EXPECT_EQ(QM_user_sign_on("BOB", "Kp9Rt"), 2);
  EXPECT_EQ(QM_user_sign_on("BOB", "wrongpw"), kErrorInvalidPassword);
  QM_set_debug(0);
  std::string log = log_text(platform::LogId::Engine);
  EXPECT_NE(log.find("QM_user_sign_on (BOB)"), std::string::npos);
  // ANNA never signs on here. Her name gets into the log because her record is read on the way to
  // BOB's, so the password checks below cover logged records as well as calls.
  EXPECT_NE(log.find("ANNA"), std::string::npos);
  for (const char* password : {"Zq7Xw", "Kp9Rt", "wrongpw"}) {
    EXPECT_EQ(log.find(password), std::string::npos) << password;
    // Nor as the bytes of a record dump, in either case.
    for (const char* format : {"%02X %02X %02X ", "%02x %02x %02x "}) {
      char hex[16];
      // The first three characters as a dump would print them: "Zq7Xw" gives "5A 71 37 " in upper
      // case and "5a 71 37 " in lower case.
      std::snprintf(hex, sizeof hex, format, password[0], password[1], password[2]);
      EXPECT_EQ(log.find(hex), std::string::npos) << password << " as " << hex;
    }
  }
}

}  // namespace
