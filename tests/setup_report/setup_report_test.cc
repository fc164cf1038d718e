// The setup analyzer report on a prepared set-up: builder-made databases,
// private profiles with "ODBC Setup Analysis" at Yes, a file data source
// and a DEPATH directory; no NetWare client (none exists on Linux).
#include "connect/setup_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "connect/settings.h"
#include "connect/stored_password.h"
#include "frontend/diagnostics.h"
#include "platform/clock.h"
#include "report_fixture.h"
#include "tools/builder/builder.h"
#include "util/driver_manager_fixture.h"
#include "util/temp_dir.h"
#include "util/text_file.h"

namespace {

namespace fs = std::filesystem;
using report_test::lines_of;

constexpr const char* kPassword = "Secret12";
constexpr const char* kDriverName = "Varnholt ODBC Driver for DataEase";
// A line of the file data source longer than one 79-character piece.
const std::string kLongDsnLine = "Description=" + std::string(100, 'd');

// The report names its driver by the ODBCINST.INI key "Driver". For our
// own version to show, that key names this program (it holds the driver's
// code, and the version test compares device and inode with it) through a
// link whose path is longer than the 40 characters a cut would keep.
const std::string& driver_link() {
  static test_util::TempDir* directory = new test_util::TempDir("vrep");
  static const std::string link = [] {
    std::string path = directory->string() + "/the-driver-library-under-a-long-name.so";
    std::error_code ignored;
    fs::create_symlink(fs::read_symlink("/proc/self/exe", ignored), path, ignored);
    return path;
  }();
  return link;
}

std::string stored_password() { return SQL_ODBC_encrypt_password(kPassword, kDefaultPasswordKey); }

dbbuild::Schema schema(const char* name, char letter, dbbuild::DictionaryVersion version,
                       std::uint8_t network_type) {
  dbbuild::Schema s;
  s.database_name = name;
  s.letter = letter;
  s.dictionary_version = version;
  s.network_type = network_type;
  s.users.push_back({"ADMIN", "PW", 1, "", "", 0, false});
  return s;
}

// root/db:      SHOP (letter S, version 5, network type 2) and TOOLS (T,
//               version 8), no CONFIGUR.DAT
// root/dease:   CONFIGUR.DAT and ZTERMDEF.DBZ of SHOP
// root/depath:  configur.dat (lower case) with network type 7 at 333
// root/dease8:  CONFIGUR.DAT of TOOLS (version 8: network type 4 at 152)
// root/damaged: RDRRXAAA.DBM cut after 10 bytes
// root/empty:   nothing
// root/filedsn: Report.dsn
class Setup : public test_util::DriverManagerFixture {
 public:
  Setup() : DriverManagerFixture("varnholt-report", driver_link()) {}

  std::string prepare(const fs::path& root) override {
    std::string error;
    if (dbbuild::write_database(schema("SHOP", 'S', dbbuild::DictionaryVersion::V5, 2),
                                (root / "db").string(), (root / "dease").string(),
                                &error) != dbbuild::kBuildOk)
      return error;
    if (dbbuild::write_database(schema("TOOLS", 'T', dbbuild::DictionaryVersion::V8, 4),
                                (root / "db").string(), (root / "dease8").string(),
                                &error) != dbbuild::kBuildOk)
      return error;
    fs::create_directories(root / "depath");
    std::string configur(334, '\0');
    configur[333] = 7;
    test_util::write_text(root / "depath" / "configur.dat", configur);
    fs::create_directories(root / "damaged");
    test_util::write_text(root / "damaged" / "RDRRXAAA.DBM", std::string(10, '\5'));
    fs::create_directories(root / "empty");
    fs::create_directories(root / "filedsn");
    test_util::write_text(root / "filedsn" / "Report.dsn", "[ODBC]\nDRIVER=" + std::string(kDriverName) +
                                                               "\nPWD=" + kPassword + "\n" + kLongDsnLine +
                                                               "\nUID=clerk");
    return "";
  }
  std::string switches(const fs::path&) const override {
    return "ODBC Setup Analysis = Yes\nLock Timeout = 75\n";
  }
  std::string data_sources(const fs::path& root) const override {
    return "[Report]\nDriver = " + std::string(kDriverName) +
           "\nDatabase Directory = " + (root / "db").string() +
           "\nDatabase = SHOP\nDataEase Directory = " + (root / "dease").string() +
           "/\nUser Name = Clerk\nPassword = " + stored_password() +
           "\nReadOnly = Yes\nTranslate = No\nTrueUniqueKeys = Yes\nReplace = .,!|\n"
           "[Missing]\nDriver = " +
           kDriverName + "\nDatabase Directory = " + (root / "nowhere").string() +
           "\nDatabase = SHOP\nDataEase Directory = " + (root / "empty").string() +
           "\n"
           "[Damaged]\nDriver = " +
           driver_link() + "\nDatabase Directory = " + (root / "damaged").string() +
           "\nDatabase = X\nDataEase Directory = " + (root / "dease8").string() +
           "\n"
           "[ODBC File DSN]\nDefaultDSNDir = " +
           (root / "filedsn").string() + "\n";
  }
};
const auto* const kSetup = ::testing::AddGlobalTestEnvironment(new Setup);

fs::path root() { return test_util::DriverManagerFixture::root(); }

std::string time_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? platform::time_text(st.st_mtime) : platform::time_text(0);
}
// A time text without its newline.
std::string time_line(const fs::path& path) {
  std::string text = time_of(path);
  return text.substr(0, text.size() - 1);
}

// The mount point that holds `path`, found as the topmost directory above
// it on the same device.
std::string mount_point(fs::path path) {
  path = fs::weakly_canonical(path);
  while (!fs::exists(path)) path = path.parent_path();
  struct stat st {};
  ::stat(path.c_str(), &st);
  while (path != path.root_path()) {
    struct stat up {};
    if (::stat(path.parent_path().c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    path = path.parent_path();
  }
  return path.string();
}

std::string driver_line() {
  const std::string& path = driver_link();
  struct stat st {};
  ::stat(path.c_str(), &st);
  return "Driver: " + path + " [" + kDriverVersion + "] " + std::to_string(st.st_size) + " bytes - " +
         time_line(path);
}

// The dictionaries of root/db in directory order.
std::vector<std::string> dictionary_lines() {
  std::vector<std::string> lines;
  for (const fs::directory_entry& entry : fs::directory_iterator(root() / "db")) {
    std::string name = entry.path().filename().string();
    if (name == "RDRRSAAA.DBM") lines.push_back("\t\tDatabase: " + entry.path().string() + " [6]: SHOP [5]");
    // A version-8 dictionary begins its name a byte later (4) than the
    // others: read from byte 3 it would be empty.
    if (name == "RDRRTAAA.DBM") lines.push_back("\t\tDatabase: " + entry.path().string() + " [6]: TOOLS [8]");
  }
  return lines;
}

// The report of data source "Report" with DEPATH at root/depath, line by
// line after the first (which holds the time of the report).
std::vector<std::string> expected_report() {
  const std::string db = (root() / "db").string();
  const std::string dease = (root() / "dease").string() + "/";
  const std::string depath = (root() / "depath").string();
  std::vector<std::string> lines = {
      driver_line(),
      "Lock Timeout: 75",
      "Machine Data Source: Report",
      std::string("\tDriver: ") + kDriverName,
      "\tDatabase: SHOP",
      "\tDatabase Directory: " + db,
  };
  for (const std::string& line : dictionary_lines()) lines.push_back(line);
  const std::vector<std::string> rest = {
      "\tDataEase Directory: " + dease,
      "\t\tZTERMDEF.DBZ: " + time_line(root() / "dease" / "ZTERMDEF.DBZ"),
      "\tUser Name: Clerk",
      "\tReadOnly: Yes",
      "\tTranslate: No",
      "\tTrueUniqueKeys: Yes",
      "\tReplace: .,!|",
      "File Data Source: " + (root() / "filedsn" / "Report.dsn").string(),
      "\t[ODBC]",
      std::string("\tDRIVER=") + kDriverName,
      "\tPWD=",
      "\t" + kLongDsnLine.substr(0, 79) + "\t" + kLongDsnLine.substr(79),
      "\tUID=clerk",
      "NetWare Library NOT Loaded",
      "Number of Drives: 1",
      "Drive 1 [" + mount_point(root()) + "] is not REMOTE",
      "DEPATH=" + depath,
      "WNetGetUniversalName (" + depath + "): " + std::to_string(ENOTCONN),
      "DataEase Configuration Files:",
      "DataEase_directory: " + dease,
      "DataEase Configuration File Name: " + db + "/CONFIGUR.DAT",
      "No Configuration File: " + std::to_string(ENOENT),
      "DataEase Configuration File Name: " + dease + "CONFIGUR.DAT",
      "DataEase Network Type: 2",
      "DataEase Configuration File Name: " + depath + "/configur.dat",
      "DataEase Network Type: 7",
      "Database Configuration File Name: " + db + "/CONFSAAA.DBM",
      "Database Network Type: 2",
  };
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

// The report of data source "Missing" without DEPATH.
std::vector<std::string> expected_missing_report() {
  const std::string nowhere = (root() / "nowhere").string();
  const std::string empty = (root() / "empty").string();
  const std::string no_file = std::to_string(ENOENT);
  return {
      driver_line(),
      "Lock Timeout: 75",
      "Machine Data Source: Missing",
      std::string("\tDriver: ") + kDriverName,
      "\tDatabase: SHOP",
      "\tDatabase Directory: " + nowhere,
      "Invalid Directory: " + no_file,
      "\tDataEase Directory: " + empty,
      "\t\tZTERMDEF.DBZ missing",
      "\tUser Name: ",
      "\tReadOnly: ",
      "\tTranslate: ",
      "\tTrueUniqueKeys: ",
      "\tReplace: ",
      "File Data Source: " + (root() / "filedsn" / "Missing.dsn").string(),
      "NetWare Library NOT Loaded",
      "Number of Drives: 1",
      "Drive 1 [" + mount_point(root()) + "] is not REMOTE",
      "DEPATH=",
      "DataEase Configuration Files:",
      "DataEase_directory: " + empty,
      "DataEase Configuration File Name: " + nowhere + "/CONFIGUR.DAT",
      "No Configuration File: " + no_file,
      "DataEase Configuration File Name: " + empty + "/CONFIGUR.DAT",
      "No Configuration File: " + no_file,
      "Database Configuration File Name: " + nowhere + "/CONFSAAA.DBM",
      "No Configuration File: " + no_file,
  };
}

class SetupReport : public report_test::ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    unsetenv("DEPATH");
  }
  void TearDown() override {
    unsetenv("DEPATH");
    ReportTest::TearDown();
  }

  // The report's lines after the first; the first is checked here.
  std::vector<std::string> report_lines() {
    std::vector<std::string> lines = lines_of(report_text());
    if (lines.empty()) {
      ADD_FAILURE() << "no report";
      return lines;
    }
    const std::string head = "Varnholt ODBC Setup Analyzer: ";
    EXPECT_EQ(lines[0].substr(0, head.size()), head);
    EXPECT_EQ(lines[0].size(), head.size() + 24) << lines[0];
    lines.erase(lines.begin());
    return lines;
  }
};

TEST_F(SetupReport, EverySectionInOrderWithItsValues) {
  setenv("DEPATH", (root() / "depath").c_str(), 1);
  ASSERT_EQ(dictionary_lines().size(), 2u);
  SQL_ODBC_setup_report("Report");
  EXPECT_EQ(report_lines(), expected_report());
}

// The whole path of the driver, past 40 characters, with the size and the
// modification time of its file.
TEST_F(SetupReport, TheDriverLineNamesTheWholePathItsSizeAndItsDate) {
  ASSERT_GT(driver_link().size(), 40u);
  SQL_ODBC_setup_report("Report");
  const std::vector<std::string> lines = report_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], driver_line());
  EXPECT_EQ(lines[0].find("1970"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("] " + std::to_string(fs::file_size(driver_link())) + " bytes - "),
            std::string::npos)
      << lines[0];
}

TEST_F(SetupReport, AMissingDatabaseDirectoryIsInvalidAndTheReportGoesOn) {
  SQL_ODBC_setup_report("Missing");
  EXPECT_EQ(report_lines(), expected_missing_report());
}

// The line that follows `line`; empty when `line` is missing or last.
std::string line_after(const std::vector<std::string>& lines, const std::string& line) {
  auto at = std::find(lines.begin(), lines.end(), line);
  if (at == lines.end() || at + 1 == lines.end()) return "(none)";
  return *(at + 1);
}

TEST_F(SetupReport, ACutDictionaryEndsTheListingAndNoVersionMeansOffset152) {
  SQL_ODBC_setup_report("Damaged");
  const std::vector<std::string> lines = report_lines();
  const std::string dictionary = (root() / "damaged" / "RDRRXAAA.DBM").string();
  // Its Driver is a library's path, shown whole.
  EXPECT_EQ(line_after(lines, "Machine Data Source: Damaged"), "\tDriver: " + driver_link());
  EXPECT_EQ(line_after(lines, "\tDatabase Directory: " + (root() / "damaged").string()),
            "\t\tDatabase: " + dictionary + " [6]: Read Error (" + dictionary + "): 0");
  EXPECT_EQ(line_after(lines, "\t\tDatabase: " + dictionary + " [6]: Read Error (" + dictionary + "): 0"),
            "\tDataEase Directory: " + (root() / "dease8").string());
  // No dictionary of letter X was read: the version-8 CONFIGUR.DAT is read
  // at 152, where its network type is.
  EXPECT_EQ(
      line_after(lines, "DataEase Configuration File Name: " + (root() / "dease8" / "CONFIGUR.DAT").string()),
      "DataEase Network Type: 4");
  EXPECT_EQ(line_after(lines,
                       "Database Configuration File Name: " + (root() / "damaged" / "CONFXAAA.DBM").string()),
            "No Configuration File: " + std::to_string(ENOENT));
}

TEST_F(SetupReport, TheSecondReportReplacesTheFirstWhole) {
  setenv("DEPATH", (root() / "depath").c_str(), 1);
  SQL_ODBC_setup_report("Report");
  ASSERT_GT(report_text().size(), 1000u);
  unsetenv("DEPATH");
  SQL_ODBC_setup_report("Missing");
  EXPECT_EQ(report_lines(), expected_missing_report());
}

TEST_F(SetupReport, ThePasswordNeverAppears) {
  SQL_ODBC_setup_report("Report");
  const std::string text = report_text();
  ASSERT_NE(text.find("\tUser Name: Clerk\n"), std::string::npos);
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  EXPECT_EQ(text.find(stored_password()), std::string::npos);
  EXPECT_EQ(text.find("Password"), std::string::npos);
}

TEST_F(SetupReport, TheFileIsOwnerOnlyWhateverTheUmaskAndWhatWasThere) {
  test_util::write_text(report_path(), std::string(5000, 'x'));
  ::chmod(report_path().c_str(), 0666);
  const mode_t old_mask = ::umask(0);
  SQL_ODBC_setup_report("Missing");
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::lstat(report_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(report_lines(), expected_missing_report());
}

TEST_F(SetupReport, APlantedLinkIsNotFollowedAndNoReportIsWritten) {
  const fs::path target = logs_ / "target.txt";
  test_util::write_text(target, "keep me\n");
  fs::create_symlink(target, report_path());
  SQL_ODBC_setup_report("Report");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(report_path())));
  EXPECT_EQ(test_util::read_text(target), "keep me\n");
}

TEST_F(SetupReport, AnUnwritableLogDirectoryIsSkippedSilently) {
  platform::log_set_directory((root() / "nowhere" / "logs").string());
  SQL_ODBC_setup_report("Report");
  EXPECT_FALSE(fs::exists(root() / "nowhere"));
}

TEST_F(SetupReport, ReadingTheDataSourceWritesTheReportFirst) {
  DBC* dbc = dbc_for("Missing");
  ASSERT_NE(dbc, nullptr);
  EXPECT_EQ(SQL_ODBC_get_DSN_values(dbc), 0);
  EXPECT_EQ(SQL_ODBC_field_text(dbc->database, sizeof dbc->database), "SHOP");
  EXPECT_EQ(report_lines(), expected_missing_report());
}

TEST_F(SetupReport, AnEmptyDatabaseDirectoryStillGetsItsReport) {
  // The report comes before the keys are checked: the connection that
  // fails on them has its report.
  DBC* dbc = dbc_for("NoSuchSource");
  ASSERT_NE(dbc, nullptr);
  EXPECT_EQ(SQL_ODBC_get_DSN_values(dbc), -1);
  EXPECT_STREQ(dbc->error.sqlstate, "S1000");
  std::vector<std::string> lines = report_lines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[2], "Machine Data Source: NoSuchSource");
  EXPECT_EQ(lines[5], "\tDatabase Directory: ");
  EXPECT_EQ(lines[6], "\tDataEase Directory: ");
}

}  // namespace
