// What the setup report tests share: a log directory of their own, a DBC
// with a data source name, and the report's file read back as lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "odbc/handles.h"
#include "platform/heap.h"
#include "platform/log.h"
#include "util/temp_dir.h"
#include "util/text_file.h"

namespace report_test {

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logs_.made());
    platform::log_set_directory(logs_.string());
  }
  void TearDown() override {
    platform::log_set_directory("");
    platform::heap_free(dbc_ != nullptr ? dbc_->dsn : nullptr);
  }

  std::filesystem::path report_path() const { return logs_ / "ODBCINFO.TXT"; }
  std::string report_text() const { return test_util::read_text(report_path()); }

  // A connection record naming data source `dsn`, as SQLConnect leaves it.
  DBC* dbc_for(const char* dsn) {
    dbc_ = platform::heap_new<DBC>("report test DBC");
    if (!dbc_) return nullptr;
    const std::size_t size = std::char_traits<char>::length(dsn) + 1;
    dbc_->dsn = static_cast<char*>(platform::heap_alloc(size, "dsn"));
    if (dbc_->dsn != nullptr) std::char_traits<char>::copy(dbc_->dsn, dsn, size);
    return dbc_.get();
  }

  test_util::TempDir logs_{"varnholt-report-logs"};
  platform::HeapPtr<DBC> dbc_;
};

}  // namespace report_test
