// Reading a data source writes no setup report while "ODBC Setup Analysis"
// is not "Yes": built once with the switch at ANALYSIS_VALUE, once without
// the switch (ANALYSIS_VALUE empty).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "connect/settings.h"
#include "report_fixture.h"
#include "util/driver_manager_fixture.h"

namespace {

namespace fs = std::filesystem;

class Setup : public test_util::DriverManagerFixture {
 public:
  Setup() : DriverManagerFixture("varnholt-report-off", "/nonexistent/libVarnholt.so") {}

  std::string prepare(const fs::path& root) override {
    fs::create_directories(root / "db");
    fs::create_directories(root / "dease");
    return "";
  }
  std::string switches(const fs::path&) const override {
    const std::string value = ANALYSIS_VALUE;
    return value.empty() ? "" : "ODBC Setup Analysis = " + value + "\n";
  }
  std::string data_sources(const fs::path& root) const override {
    return test_util::data_source("Quiet", (root / "db").string(), "SHOP", (root / "dease").string());
  }
};
const auto* const kSetup = ::testing::AddGlobalTestEnvironment(new Setup);

using Off = report_test::ReportTest;

TEST_F(Off, ReadingTheDataSourceWritesNoReport) {
  DBC* dbc = dbc_for("Quiet");
  ASSERT_NE(dbc, nullptr);
  ASSERT_EQ(SQL_ODBC_get_DSN_values(dbc), 0);
  // The data source was read: the profiles are the ones written above.
  EXPECT_EQ(SQL_ODBC_field_text(dbc->database, sizeof dbc->database), "SHOP");
  EXPECT_EQ(SQL_ODBC_driver_value("ODBC Setup Analysis", "missing", 3),
            std::string(ANALYSIS_VALUE).empty() ? "mis" : ANALYSIS_VALUE);
  EXPECT_FALSE(fs::exists(report_path()));
  EXPECT_TRUE(fs::is_empty(logs_.path()));
}

}  // namespace
