// Finding, opening and signing on to databases written by the database
// builder: its files come from the layouts alone, not from our readers.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "database/database.h"
#include "database/database_fixture.h"
#include "database/open_form.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/records.h"
#include "platform/log.h"
#include "tools/builder/builder.h"

namespace {

using database_test::DatabaseTest;

struct VersionCase {
  dbbuild::DictionaryVersion version;
  bool takes_configuration;  // version 8 takes nothing of the configuration record
};

// Names the case in failure messages.
void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << "dictionary version " << static_cast<int>(c.version);
}

class BuiltDatabaseTest : public DatabaseTest, public ::testing::WithParamInterface<VersionCase> {
 protected:
  dbbuild::Schema schema() const {
    dbbuild::Schema s;
    s.database_name = "STOCK";
    s.letter = 'S';
    s.dictionary_version = GetParam().version;
    s.language = 3;
    s.date_standard = 2;
    s.base_year = 30;
    s.form_lock = 1;
    s.record_lock = 1;
    s.users.push_back({"ANNA", "SECRET", 3, "Blue", "Main Menu", 2, false});
    s.users.push_back({"OLD", "GONE", 1, "", "", 0, true});
    s.users.push_back({"BOB", "HUNTER", 6, "", "Sales", 0, false});
    return s;
  }
  void build(const dbbuild::Schema& s) {
    std::string error;
    ASSERT_EQ(dbbuild::write_database(s, db_.string(), de_.string(), &error), dbbuild::kBuildOk) << error;
  }
};

TEST_P(BuiltDatabaseTest, FindsOpensAndSignsOn) {
  build(schema());
  open_session();
  char name[13];
  ASSERT_EQ(QM_get_database_filename(db_.c_str(), "stock", name, sizeof name), 0);
  EXPECT_STREQ(name, "RDRRSAAA.DBM");
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  ASSERT_EQ(QM_open_database(db_.c_str(), name[4]), 0);

  DB* db = QMI_context().connection;
  EXPECT_EQ(db->network, ' ');
  EXPECT_EQ(db->language, 3);
  if (GetParam().takes_configuration) {
    EXPECT_EQ(db->date_standard, 2);
    EXPECT_EQ(db->base_year, 30);
    EXPECT_EQ(db->form_lock, 1);
    EXPECT_EQ(db->record_lock, 1);
  } else {
    EXPECT_EQ(db->date_standard, 0);
    EXPECT_EQ(db->base_year, 0);
  }
  // The builder's ZTERMDEF: its default lock segments and DataEase's
  // default sort table.
  EXPECT_EQ(db->record_lock_segment, 0x40000000);
  EXPECT_EQ(db->index_lock_segment, 0x38000000);
  EXPECT_EQ(db->sort_table[0x82], 'E');

  // The builder scrambles the Users records (type 0x0005).
  EXPECT_EQ(QM_user_sign_on("bob", "hunter"), 6);
  EXPECT_STREQ(db->startup_menu, "Sales");
  EXPECT_EQ(QM_user_sign_on("Anna", "Secret"), 3);
  EXPECT_STREQ(db->screen_style, "Blue");
  EXPECT_STREQ(db->startup_menu, "Main Menu");
  EXPECT_EQ(db->help_level, 2);
  EXPECT_EQ(QM_user_sign_on("ANNA", "WRONG"), kErrorInvalidPassword);
  EXPECT_EQ(db->security_level, 9);
  EXPECT_EQ(QM_user_sign_on("OLD", "GONE"), kErrorInvalidUserName);
  EXPECT_EQ(db->security_level, 9);

  EXPECT_EQ(QM_close_database(), 0);
  EXPECT_EQ(QM_close_database(), kErrorDatabaseNotOpen);
}

// The record reader dumps each record it reads to the debug log; the Users
// form's records hold passwords and must never appear there.
TEST_P(BuiltDatabaseTest, ReadingUsersKeepsPasswordsOutOfTheDebugLog) {
  build(schema());
  open_session();
  ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
  ASSERT_TRUE(QMI_debug_is_open());
  char name[13];
  ASSERT_EQ(QM_get_database_filename(db_.c_str(), "stock", name, sizeof name), 0);
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  ASSERT_EQ(QM_open_database(db_.c_str(), name[4]), 0);
  ASSERT_EQ(QM_user_sign_on("ANNA", "SECRET"), 3);
  DB* db = QMI_context().connection;
  db->security_level = 1;  // the Users form is for the highest level only
  ASSERT_GE(QM_open_form("Users", ""), 0);
  int records = 0;
  for (std::int32_t n = QM_read_first_record("Users"); n >= 0; n = QM_read_next_record("Users")) ++records;
  EXPECT_EQ(records, 2);
  QM_set_debug(0);
  std::ifstream in(platform::log_path(platform::LogId::Engine));
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("QM_read_first_record (Users)"), std::string::npos);
  for (const char* secret :
       {"SECRET", "HUNTER", "53 45 43 52 45 54", "48 55 4E 54 45 52", "53 45 43", "48 55 4e"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

INSTANTIATE_TEST_SUITE_P(Versions, BuiltDatabaseTest,
                         ::testing::Values(VersionCase{dbbuild::DictionaryVersion::V5, true},
                                           VersionCase{dbbuild::DictionaryVersion::V8, false},
                                           VersionCase{dbbuild::DictionaryVersion::Oldest, true}));

}  // namespace
