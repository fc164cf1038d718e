// Sort tests: a statement set up by hand with its ORDER BY list, and sort,
// results and subset files filled with records built here. A private
// odbcinst.ini (through ODBCSYSINI) sets "Sort Memory" to 1 megabyte and
// the "Temp Directory" to a directory of the test program's own, so that
// spilled files can be seen to leave nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "database/configuration.h"
#include "engine/compare.h"
#include "engine/little_endian.h"
#include "odbc/odbc.h"
#include "platform/temp_file.h"
#include "sql/sql.h"
#include "util/temp_dir.h"

namespace sort_test {

// The program's profile directory and temporary directory.
class SortEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(profiles_.made());
    std::filesystem::create_directory(temp_directory());
    std::ofstream(profiles_ / "odbcinst.ini") << "[Varnholt ODBC Driver for DataEase]\nSort Memory = 1\n"
                                              << "Temp Directory = " << temp_directory() << "\n";
    setenv("ODBCSYSINI", profiles_.string().c_str(), 1);
    platform::temp_set_memory_bound(0);
  }
  void TearDown() override { profiles_.remove(); }
  static std::string temp_directory() { return (profiles_ / "tmp").string(); }
  static std::string profile_directory() { return profiles_.string(); }

 private:
  static inline test_util::TempDir profiles_{"varnholt-sort"};
};

// Entries of the temporary directory: the files there are unlinked at
// once, so it is always empty.
inline std::size_t temp_directory_entries() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(SortEnvironment::temp_directory()))
    ++n;
  return n;
}

// An ORDER BY item with its column's engine description.
struct KeyDef {
  std::int32_t sql_type;
  std::int32_t key_length;
  char direction = 'A';
  char data_type = 'C';
  std::int32_t field_type = 1;
};

class SortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&dbc_, 0, sizeof dbc_);
    std::memset(&stmt_, 0, sizeof stmt_);
    stmt_.dbc = &dbc_;
    files_before_ = platform::temp_file_open_count();
  }
  void TearDown() override {
    delete stmt_.sort_file;
    delete stmt_.results_file;
    delete stmt_.subset_file;
    stmt_.sort_file = stmt_.results_file = stmt_.subset_file = nullptr;
    EXPECT_EQ(platform::temp_file_open_count(), files_before_) << "a temporary file is still open";
    EXPECT_EQ(temp_directory_entries(), 0u);
  }

  // The ORDER BY list; sort records are 4 bytes of record number and the
  // keys one after the other.
  void order_by(const std::vector<KeyDef>& keys) {
    columns_.resize(keys.size());
    items_.resize(keys.size());
    std::int32_t offset = 4;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::memset(&columns_[i], 0, sizeof(COL));
      columns_[i].lpstmt = &stmt_;
      columns_[i].data_type = keys[i].data_type;
      columns_[i].field_type = keys[i].field_type;
      columns_[i].field_size = keys[i].key_length;
      columns_[i].sql_type = keys[i].sql_type;
      std::memset(&items_[i], 0, sizeof(ORDITEM));
      items_[i].column = &columns_[i];
      items_[i].direction = keys[i].direction;
      items_[i].sql_type = keys[i].sql_type;
      items_[i].key_offset = offset;
      items_[i].key_length = keys[i].key_length;
      items_[i].next = i + 1 < keys.size() ? &items_[i + 1] : nullptr;
      offset += keys[i].key_length;
    }
    stmt_.order_by = keys.empty() ? nullptr : &items_[0];
    stmt_.sort_record_length = offset;
  }

  // Sort file records: the record number and then each key's bytes.
  void fill_sort_file(const std::vector<std::vector<std::uint8_t>>& keys, std::size_t memory_bound = 0) {
    auto length = static_cast<std::size_t>(stmt_.sort_record_length);
    std::unique_ptr<platform::TempFile> file = platform::TempFile::create(length, memory_bound);
    ASSERT_NE(file, nullptr);
    std::vector<std::uint8_t> record(length);
    for (std::size_t n = 0; n < keys.size(); ++n) {
      std::fill(record.begin(), record.end(), 0);
      put_le32(record, 0, static_cast<std::uint32_t>(n));
      std::memcpy(record.data() + 4, keys[n].data(), std::min(keys[n].size(), length - 4));
      ASSERT_TRUE(file->append(record).ok());
    }
    stmt_.row_total = static_cast<std::int32_t>(keys.size());
    stmt_.sort_file = file.release();
  }

  // The record numbers of a file's records in file order (first 4 bytes).
  static std::vector<std::int32_t> numbers(platform::TempFile* file) {
    std::vector<std::int32_t> out;
    file->rewind();
    for (;;) {
      platform::FileResult<const std::uint8_t*> next = file->read_next();
      EXPECT_TRUE(next.ok());
      if (!next.ok() || next.value == nullptr) break;
      out.push_back(static_cast<std::int32_t>(le32({next.value, 4}, 0)));
    }
    file->rewind();
    return out;
  }

  std::string sqlstate() const { return stmt_.error.sqlstate; }
  std::uint32_t location() const { return stmt_.error.error_location; }

  DBC dbc_;
  STMT stmt_;
  std::vector<COL> columns_;
  std::vector<ORDITEM> items_;
  std::size_t files_before_ = 0;
};

inline std::vector<std::uint8_t> text(const std::string& s, std::size_t size) {
  std::vector<std::uint8_t> b(size, 0);
  std::memcpy(b.data(), s.data(), std::min(s.size(), size));
  return b;
}

// A text key as the sort record holds it: mapped through DataEase's
// default collating table.
inline std::vector<std::uint8_t> collated(const std::string& s, std::size_t size) {
  std::uint8_t table[256];
  QMI_default_sort_table(table);
  std::vector<std::uint8_t> key(size, 0xEE);
  QMI_collation_key(table, text(s, s.size()), key);
  return key;
}

template <typename T>
std::vector<std::uint8_t> bytes_of(T v) {
  std::vector<std::uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

inline std::vector<std::uint8_t> join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace sort_test
