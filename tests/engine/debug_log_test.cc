/*
 * Tests the engine's debug log: how a day's access code is derived, which codes make QM_set_debug
 * open the log, and what is written to it. A global test environment first puts a known key into a
 * private odbcinst.ini, so that the expected codes can be computed here. The log tests then open
 * the log with today's code, run engine operations and compare the text of the file.
 */
#include "engine/debug_log.h"

#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "engine/errors.h"
#include "platform/clock.h"
#include "util/temp_dir.h"

namespace {

using engine_test::add_form;
using platform::LogId;

constexpr const char* kSiteKey = "ALTKEY";

// The driver section of a private odbcinst.ini holds the key. unixODBC reads
// the file's location once per process, so it is fixed before any test runs.
class SiteKeyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(directory_.made());
    std::ofstream(directory_ / "odbcinst.ini")
        << "[Varnholt ODBC Driver for DataEase]\nDebug Access Key=" << kSiteKey << "\n";
    // The last argument replaces a value that is already set, so a setting of the machine does not
    // decide which directory is read.
    setenv("ODBCSYSINI", directory_.string().c_str(), 1);
  }
  void TearDown() override { directory_.remove(); }

 private:
  test_util::TempDir directory_{"varnholt-odbcinst"};
};
// GoogleTest takes ownership of the environment and deletes it, so nothing here frees the pointer.
// Registering it while statics are initialized puts its SetUp ahead of the first test.
const auto* const site_key_environment = ::testing::AddGlobalTestEnvironment(new SiteKeyEnvironment);

using DebugLogTest = engine_test::EngineTest;

TEST(DebugAccessCode, DerivationOfKnownDays) {
  EXPECT_EQ(QMI_derive_debug_access_code("QUENMARK", 2026, 352), 260820405u);
  // The last argument is the day of the year counted from 1: day 60 of 2024 is 31 + 29, the 29th
  // of February.
  EXPECT_EQ(QMI_derive_debug_access_code("QUENMARK", 2024, 60), 164358694u);
  EXPECT_EQ(QMI_derive_debug_access_code("ALTKEY", 2026, 1), 268622823u);
  EXPECT_EQ(QMI_derive_debug_access_code("", 1999, 365), 385057956u);
}

TEST(DebugAccessCode, IsTheDerivationOfTheLocalDateWithTheConfiguredKey) {
  // 1 March of a leap year and of a common year, at local noon.
  for (int year : {2024, 2025}) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 1;
    tm.tm_hour = 12;
    // Lets mktime find out whether daylight saving time applies. At noon, an hour either way would
    // still fall on the same date.
    tm.tm_isdst = -1;
    std::time_t when = std::mktime(&tm);
    // 31 + 29 + 1 = 61 in the leap year 2024, 31 + 28 + 1 = 60 in 2025.
    int day = year == 2024 ? 61 : 60;
    EXPECT_EQ(QMI_debug_access_code(when), QMI_derive_debug_access_code(kSiteKey, year, day)) << year;
    // Had the configured key been ignored in favour of this other one, the two codes would be
    // equal.
    EXPECT_NE(QMI_debug_access_code(when), QMI_derive_debug_access_code("QUENMARK", year, day)) << year;
  }
}

TEST_F(DebugLogTest, ZeroNeverOpensTheLog) {
  EXPECT_EQ(QM_set_debug(0), 0);
  EXPECT_FALSE(platform::log_is_open(LogId::Engine));
  EXPECT_FALSE(log_exists(LogId::Engine));
}

TEST_F(DebugLogTest, CodesOtherThanTodaysLeaveTheLogClosed) {
  std::uint32_t today = QMI_debug_access_code_today();
  std::time_t now = std::time(nullptr);
  // The derived codes lie two days away rather than one, which leaves room for midnight to pass
  // while the test runs.
  for (std::uint32_t code : {today + 1, today - 1, QMI_debug_access_code(now - 2 * 86400),
                             QMI_debug_access_code(now + 2 * 86400), 1u, 0xFFFFFFFFu}) {
    // A derived code that happened to equal today's would rightly open the log, so it is passed
    // over.
    if (code == today) continue;
    EXPECT_EQ(QM_set_debug(code), 0);
    EXPECT_FALSE(platform::log_is_open(LogId::Engine)) << code;
  }
  EXPECT_FALSE(log_exists(LogId::Engine));
}

TEST_F(DebugLogTest, TodaysCodeOpensTheLogAndZeroClosesIt) {
  std::uint32_t today = QMI_debug_access_code_today();
  ASSERT_EQ(QM_set_debug(today), 0);
  ASSERT_TRUE(platform::log_is_open(LogId::Engine));
  QM_set_debug_marker("SQLAllocEnv");
  QM_set_debug(today + 1);  // a wrong code while open: logged, nothing changes
  QM_set_debug(0);
  EXPECT_FALSE(platform::log_is_open(LogId::Engine));
  QM_set_debug_marker("after closing");

  std::string text = log_text(LogId::Engine);
  std::string code = std::to_string(today);
  // The number after the colon is 1 for the accepted code and 0 for a wrong code and for zero. The
  // return value does not tell them apart: it is 0 for right and wrong codes alike.
  std::string prefix = "QM_set_debug (" + code + "): 1\n";
  // A search by rfind from position 0 can match only at the start, so this asks whether the text
  // begins with the prefix.
  ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
  std::size_t time_end = text.find('\n', prefix.size());
  ASSERT_NE(time_end, std::string::npos);
  EXPECT_EQ(time_end - prefix.size(), 24u);  // the time text
  std::string rest = text.substr(time_end + 1);
  EXPECT_EQ(rest.rfind("WIN32\nVersion [32 Bit]: 2.50.58.00 (3rd April 2021)\nSQLAllocEnv\nQM_set_debug (" +
                           std::to_string(today + 1) + "): 0\n",
                       0),
            0u)
      << rest;
  EXPECT_NE(rest.find("QM_set_debug (0): 0\n"), std::string::npos);
  EXPECT_EQ(rest.find("after closing"), std::string::npos);
}

TEST_F(DebugLogTest, EntryLinesOfOperations) {
  ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
  QM* env = open_env();
  QMI_error(-62, 18112);
  QM_set_env(env);
  platform::log_close(LogId::Engine);
  std::string text = log_text(LogId::Engine);
  for (const char* line : {"QM_open_env ()\n", "QMI_error (-62, 18112)\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  char set_env[64];
  std::snprintf(set_env, sizeof set_env, "QM_set_env (%p)\n", static_cast<void*>(env));
  EXPECT_NE(text.find(set_env), std::string::npos);
}

TEST_F(DebugLogTest, FormTableDump) {
  auto [env, db, ds] = open_session();
  Form& customers = add_form(ds, "CUSTOMERS");
  customers.attribute_loads = 1;
  customers.dictionary_number = 12;
  customers.record_length = 208;
  std::memcpy(customers.data_file, "CUSTOMER.DBM", 12);
  customers.type = 0x0103;
  customers.field_count = 9;
  customers.first_stored = 0;
  // Growing the table may move it and leave the customers reference dangling, so that entry is
  // filled in completely before this call.
  Form& full = add_form(ds, "ABCDEFGHIJKLMNOPQRSTU");  // all 21 bytes, no terminator
  full.dictionary_number = 7;
  full.record_length = 12;
  std::memcpy(full.data_file, "ABCDEFGHIJKLMNOP", 16);
  full.field_count = 0;

  ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
  // The lines logged on opening are measured here and cut off below, so that only the dump is
  // compared. This relies on logged text reaching the file while the log is still open.
  std::string before = log_text(LogId::Engine);
  QMI_dump_form_table(ds);
  platform::log_close(LogId::Engine);
  std::string dump = log_text(LogId::Engine).substr(before.size());
  // The last three columns are type, field_count and first_stored. The second row ends in -1
  // because add_form sets first_stored to that and the test leaves it alone, while CUSTOMERS has
  // it set to 0.
  EXPECT_EQ(dump,
            "000 {1} (012) [43] CUSTOMERS             208 CUSTOMER.DBM   0103  9  0\n"
            "001 {0} (007) [41] ABCDEFGHIJKLMNOPQRSTU   12 ABCDEFGHIJKLMNOP 0000  0 -1\n");
}

TEST(EngineVersion, CopiesTheVersionTextCutToTheBuffer) {
  char text[64];
  EXPECT_EQ(QM_version(text, sizeof text), 0);
  EXPECT_STREQ(text, "2.50.58.00 (3rd April 2021)");
  char small[6] = "xxxxx";
  // Six bytes hold five characters and the terminator, hence "2.50." below.
  EXPECT_EQ(QM_version(small, sizeof small), 0);
  EXPECT_STREQ(small, "2.50.");
}

}  // namespace
