// A column record set up by hand, on a statement of a connection of its
// own: what the value conversion sees after name resolution.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "odbc/odbc.h"
#include "sql/sql.h"

namespace convert_test {

// A column's engine description; the ODBC description is not used here.
struct ColumnDef {
  std::int32_t field_type;
  char data_type;
  std::int32_t field_size;
  std::int32_t number_type = 1;  // numeric type + 1, as the engine reports it
  std::int32_t display_size = 10;
  std::int32_t significant_digits = 0;
};

class Column {
 public:
  Column(STMT* stmt, const ColumnDef& def) : bytes_(static_cast<std::size_t>(def.field_size) + 1, 0) {
    std::memset(&col_, 0, sizeof col_);
    col_.lpstmt = stmt;
    col_.field_type = def.field_type;
    col_.data_type = def.data_type;
    col_.field_size = def.field_size;
    col_.number_type = def.number_type;
    col_.display_size = def.display_size;
    col_.significant_digits = def.significant_digits;
    col_.value = bytes_.data();
    col_.work_value = nullptr;
  }
  COL* get() { return &col_; }
  void set(const std::vector<std::uint8_t>& bytes) {
    std::fill(bytes_.begin(), bytes_.end(), 0);
    if (!bytes.empty()) std::memcpy(bytes_.data(), bytes.data(), std::min(bytes.size(), bytes_.size()));
  }
  void set_text(const std::string& text) { set(std::vector<std::uint8_t>(text.begin(), text.end())); }
  // The field's bytes (field_size of them).
  std::vector<std::uint8_t> bytes() const {
    return std::vector<std::uint8_t>(bytes_.begin(), bytes_.begin() + col_.field_size);
  }

 private:
  COL col_;
  std::vector<std::uint8_t> bytes_;
};

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&dbc_, 0, sizeof dbc_);
    std::memset(&stmt_, 0, sizeof stmt_);
    stmt_.dbc = &dbc_;
    dbc_.dataease_version = 4;
    dbc_.date_standard = 1;
    dbc_.base_year = 30;
  }
  std::string sqlstate() const { return stmt_.error.sqlstate; }
  std::uint32_t location() const { return stmt_.error.error_location; }
  void clear_error() { std::memset(&stmt_.error, 0, sizeof stmt_.error); }

  DBC dbc_;
  STMT stmt_;
};

template <typename T>
std::vector<std::uint8_t> bytes_of(T v) {
  std::vector<std::uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

}  // namespace convert_test
