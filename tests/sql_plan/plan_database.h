// The planning database of plan_fixture.h and its data source "Plan" in the
// test program's private Driver Manager profiles, as a global test
// environment.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "sql_plan/plan_fixture.h"
#include "util/driver_manager_fixture.h"

namespace plan_test {

// `stem` names the directory; `driver_library` is what the driver's section
// names as Driver and Setup.
class Database : public test_util::DriverManagerFixture {
 public:
  Database(std::string stem, std::string driver_library)
      : DriverManagerFixture(std::move(stem), std::move(driver_library)) {}

 protected:
  std::string prepare(const std::filesystem::path& root) override { return write_database(root); }
  std::string switches(const std::filesystem::path&) const override { return kSwitches; }
  std::string data_sources(const std::filesystem::path& root) const override {
    return plan_test::data_sources(root);
  }
};

}  // namespace plan_test
