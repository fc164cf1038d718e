// The setup report with a NetWare client present: a stand-in CALWIN32.DLL
// that parses every path but those under /local.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "connect/setup_report.h"
#include "report_fixture.h"
#include "util/driver_manager_fixture.h"

namespace {

namespace fs = std::filesystem;
using report_test::lines_of;

class Setup : public test_util::DriverManagerFixture {
 public:
  Setup() : DriverManagerFixture("varnholt-report-nw", "/nonexistent/libVarnholt.so") {}

  std::string prepare(const fs::path& root) override {
    fs::create_directories(root / "db");
    return "";
  }
  std::string data_sources(const fs::path& root) const override {
    return test_util::data_source("Server", (root / "db").string(), "SHOP", (root / "db").string());
  }
};
const auto* const kSetup = ::testing::AddGlobalTestEnvironment(new Setup);

class NetWareReport : public report_test::ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    // Held for the whole test: the addresses stay those the report sees,
    // and the counter survives the report's release.
    fake_ = dlopen("CALWIN32.DLL", RTLD_NOW);
    ASSERT_NE(fake_, nullptr) << dlerror();
    term_calls_ = reinterpret_cast<int (*)()>(dlsym(fake_, "fake_term_calls"));
    ASSERT_NE(term_calls_, nullptr);
  }
  void TearDown() override {
    unsetenv("FAKE_NWCALLSINIT");
    unsetenv("DEPATH");
    if (fake_ != nullptr) dlclose(fake_);
    ReportTest::TearDown();
  }

  std::string entry_line(const char* name) const {
    char line[128];
    std::snprintf(line, sizeof line, "%s: %p", name, dlsym(fake_, name));
    return line;
  }
  // The lines from "LoadLibrary" up to "DataEase Configuration Files:".
  std::vector<std::string> client_lines() const {
    std::vector<std::string> lines = lines_of(report_text()), part;
    bool in = false;
    for (const std::string& line : lines) {
      if (line == "DataEase Configuration Files:") break;
      in = in || line.rfind("LoadLibrary", 0) == 0 || line.rfind("NetWare Library", 0) == 0;
      if (in) part.push_back(line);
    }
    return part;
  }

  void* fake_ = nullptr;
  int (*term_calls_)() = nullptr;
};

TEST_F(NetWareReport, TheClientsEntryPointsAndItsParseOfDepath) {
  setenv("DEPATH", "/srv/dease", 1);
  const int terms = term_calls_();
  SQL_ODBC_setup_report("Server");
  std::vector<std::string> lines = client_lines();
  ASSERT_GE(lines.size(), 7u);
  // "Number of Drives: 1" and the drive of the test directory (a local
  // one: network tests do not run from a network share), whose mount point
  // depends on the machine.
  EXPECT_EQ(lines[5], "Number of Drives: 1");
  EXPECT_EQ(lines[6].rfind("Drive 1 [", 0), 0u) << lines[6];
  lines.erase(lines.begin() + 5, lines.begin() + 7);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "LoadLibrary (CALWIN32.DLL)",
                       entry_line("NWCallsInit"),
                       entry_line("NWParsePath"),
                       entry_line("NWParseNetWarePath"),
                       entry_line("NWCallsTerm"),
                       "DEPATH=/srv/dease",
                       "Server Name: SERVER1",
                       "Volume Name: SYS",
                       "Directory Path: /srv/dease",
                       "NetWare Path: SYS:/srv/dease",
                   }));
  EXPECT_EQ(term_calls_(), terms + 1);
}

// The ODBCINST.INI Driver of this set-up names no file: the report says so
// in place of a size and a date.
TEST_F(NetWareReport, ADriverPathWithoutAFileIsMissing) {
  SQL_ODBC_setup_report("Server");
  const std::vector<std::string> lines = lines_of(report_text());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Driver: /nonexistent/libVarnholt.so [] - missing");
}

TEST_F(NetWareReport, AClientThatIsNotRunningAndAPathItRefuses) {
  setenv("FAKE_NWCALLSINIT", "0x8801", 1);
  setenv("DEPATH", "/local/dease", 1);
  SQL_ODBC_setup_report("Server");
  std::vector<std::string> lines = client_lines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[5], "NetWare Client NOT Running");
  // Its parse refused: the universal name is asked instead.
  EXPECT_EQ(lines[lines.size() - 2], "DEPATH=/local/dease");
  EXPECT_EQ(lines.back(), "WNetGetUniversalName (/local/dease): " + std::to_string(ENOENT));
}

}  // namespace
