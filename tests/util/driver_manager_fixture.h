// Private Driver Manager profiles for one test program: a fresh directory
// holding an odbcinst.ini with the driver's section and an odbc.ini with the
// program's data sources, ODBCSYSINI and ODBCINI pointing at them.
//
// unixODBC reads the profiles once per process and caches them, so there is
// one such fixture per program, registered as a global test environment:
// its SetUp runs before the first ODBC or installer call, and the files do
// not change afterwards. A program derives from it, says what the data
// sources reach (prepare), the driver's switches and the data sources:
//
//   class Databases : public test_util::DriverManagerFixture {
//    public:
//     Databases() : DriverManagerFixture("varnholt-x", VARNHOLT_LIBRARY) {}
//     std::string prepare(const std::filesystem::path& root) override;
//     std::string data_sources(const std::filesystem::path& root) const override;
//   };
//   const auto* const kDatabases = ::testing::AddGlobalTestEnvironment(new Databases);
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "util/odbc_profiles.h"
#include "util/temp_dir.h"

namespace test_util {

class DriverManagerFixture : public ::testing::Environment {
 public:
  // The profiles' directory, where the program's databases go too: empty
  // until SetUp has made it. A reference to it may be taken at any time.
  static const std::filesystem::path& root() { return root_path(); }

  void SetUp() override {
    directory_.emplace(stem_);
    ASSERT_TRUE(directory_->made());
    root_path() = directory_->path();
    ASSERT_EQ(prepare(root()), "");
    write_profiles(root(), driver_section(driver_library_, switches(root())), data_sources(root()));
    use_profiles(root());
  }
  void TearDown() override { directory_.reset(); }

 protected:
  // `stem` names the directory; `driver_library` is what the driver's
  // section names as Driver and Setup (a path that does not exist will do
  // for programs linked with the driver directly).
  DriverManagerFixture(std::string stem, std::string driver_library)
      : stem_(std::move(stem)), driver_library_(std::move(driver_library)) {}

  // Writes what the data sources reach into `root`: empty on success, else
  // what went wrong.
  virtual std::string prepare(const std::filesystem::path& /*root*/) { return ""; }
  // The driver's switches, "Name = value\n" lines.
  virtual std::string switches(const std::filesystem::path& /*root*/) const { return ""; }
  // The text of odbc.ini.
  virtual std::string data_sources(const std::filesystem::path& root) const = 0;

 private:
  static std::filesystem::path& root_path() {
    static std::filesystem::path path;
    return path;
  }

  std::string stem_;
  std::string driver_library_;
  std::optional<TempDir> directory_;
};

}  // namespace test_util
