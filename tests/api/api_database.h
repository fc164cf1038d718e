// The api database behind private Driver Manager profiles: one global test
// environment for a test program that drives the driver through unixODBC
// on the database api_fixture.h describes.
#pragma once

#include <filesystem>
#include <string>

#include "api/api_fixture.h"
#include "util/driver_manager_fixture.h"

namespace api_test {

class ApiDatabase : public test_util::DriverManagerFixture {
 public:
  ApiDatabase(const char* stem, const char* library) : DriverManagerFixture(stem, library) {}

 protected:
  std::string prepare(const std::filesystem::path& root) override { return write_database(root); }
  std::string switches(const std::filesystem::path&) const override { return kSwitches; }
  std::string data_sources(const std::filesystem::path& root) const override {
    return api_test::data_sources(root);
  }
};

}  // namespace api_test
