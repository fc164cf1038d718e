// A database of one form with values of every kind, blanks among them, and
// a statement prepared over it whose form is open, so that the predicates
// and set functions can be evaluated on each of its records.
//
//   items   n (2-byte integer), t (text 10), f (4-byte float, display 9 with
//           2 significant digits), ch (choice Red, Green, Blue), d (date),
//           m (2-byte integer)
//
// | record | n     | t      | f     | ch    | d          | m     |
// |--------|-------|--------|-------|-------|------------|-------|
// | 0      | 39    | Apple  | 1.5   | Red   | 2020-01-02 | 30000 |
// | 1      | blank | Banana | blank | Green | blank      | 20    |
// | 2      | 3     | cherry | 2.25  | blank | 1999-12-31 | blank |
// | 3      | 6     | blank  | 3     | Blue  | 2000-02-29 | 6     |
// | 4      | 40    | A_%c   | -1    | Red   | 2020-01-02 | 20000 |
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "database/open_form.h"
#include "engine/engine.h"
#include "engine/records.h"
#include "exec/evaluate_predicate.h"
#include "odbc/odbc.h"
#include "platform/message_sink.h"
#include "sql/sql.h"
#include "tools/builder/builder.h"
#include "util/odbc_profiles.h"
#include "util/temp_dir.h"

namespace eval_test {

inline constexpr int kRecords = 5;

inline dbbuild::FieldDef field(const char* name, std::uint8_t type, int length,
                               std::uint8_t numeric_type = 0) {
  dbbuild::FieldDef f = dbbuild::field_def(name, type, length);
  f.numeric_type = numeric_type;
  return f;
}

inline dbbuild::Schema schema() {
  using namespace dbbuild;
  Schema s;
  s.database_name = "Eval";
  s.letter = 'E';
  s.date_standard = 2;
  s.base_year = 30;
  s.users = {{"ALICE", "WONDER", 1, "", "", 0, false}};
  FormDef items;
  items.name = "items";
  items.fields.push_back(field("n", kNumber, 2));
  items.fields.push_back(field("t", kText, 10));
  FieldDef f = field("f", kNumber, 4, 1);
  f.display_size = 9;
  f.significant_digits = 2;
  items.fields.push_back(f);
  FieldDef ch = field("ch", kChoice, -1);
  ch.choices = {"Red", "Green", "Blue"};
  items.fields.push_back(ch);
  items.fields.push_back(field("d", kDate, -1));
  items.fields.push_back(field("m", kNumber, 2));
  auto I = [](std::int64_t v) { return Value::of_integer(v); };
  auto R = [](double v) { return Value::of_real(v); };
  auto T = [](const char* v) { return Value::of_text(v); };
  auto B = Value::blank();
  auto row = [](Value n, Value t, Value fv, Value c, Value d, Value m) {
    Record r;
    r.values = {{"n", n}, {"t", t}, {"f", fv}, {"ch", c}, {"d", d}, {"m", m}};
    return r;
  };
  items.records = {row(I(39), T("Apple"), R(1.5), T("Red"), T("2020-01-02"), I(30000)),
                   row(B, T("Banana"), B, T("Green"), B, I(20)),
                   row(I(3), T("cherry"), R(2.25), B, T("1999-12-31"), B),
                   row(I(6), B, R(3), T("Blue"), T("2000-02-29"), I(6)),
                   row(I(40), T("A_%c"), R(-1), T("Red"), T("2020-01-02"), I(20000))};
  s.forms.push_back(items);
  return s;
}

inline SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// The database under a temporary directory and the data source "Eval",
// made once for the test program.
class Database : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<test_util::TempDir>("varnholt-eval");
    std::string error;
    const std::string db = (*root_ / "db").string(), de = (*root_ / "de").string();
    ASSERT_EQ(dbbuild::write_database(schema(), db, de, &error), dbbuild::kBuildOk) << error;
    test_util::write_profiles(
        root_->path(),
        test_util::driver_section("/nonexistent/libVarnholt.so", "Suppress Error Messages = Yes\n"),
        test_util::data_source("Eval", db, "Eval", de));
    test_util::use_profiles(root_->path());
    platform::message_sink_set_suppressed(true);
  }
  void TearDown() override { root_.reset(); }

 private:
  std::unique_ptr<test_util::TempDir> root_;
};

// A connection and a statement; prepare() prepares a SELECT over items and
// opens the form under its correlation name, at() reads a record.
class Evaluation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(henv_, &hdbc_), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(hdbc_, sql("Eval"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(hdbc_, &hstmt_), SQL_SUCCESS);
    stmt_ = static_cast<STMT*>(hstmt_);
  }
  void TearDown() override {
    close();
    stmt_->params = nullptr;  // the bindings of a test live on its stack
    SQLFreeStmt(hstmt_, SQL_DROP);
    SQLDisconnect(hdbc_);
    SQLFreeConnect(hdbc_);
    SQLFreeEnv(henv_);
  }

  // Prepares the statement and opens its form; false (with the reason
  // recorded as a test failure) when either fails.
  bool prepare(const std::string& text) {
    close();
    stmt_->error = ErrorSlot{};
    if (SQLPrepare(hstmt_, sql(text.c_str()), SQL_NTS) != SQL_SUCCESS) {
      ADD_FAILURE() << text << ": " << stmt_->error.sqlstate << " " << stmt_->error.error_location;
      return false;
    }
    QM_set_statement(stmt_->engine_statement);
    std::int32_t rc = QM_open_form(stmt_->tables->table_name, stmt_->tables->correlation_name);
    if (rc < 0) {
      ADD_FAILURE() << text << ": QM_open_form " << rc;
      return false;
    }
    open_ = true;
    return true;
  }
  void close() {
    if (!open_) return;
    QM_close_form(stmt_->tables->correlation_name);
    open_ = false;
  }
  // Makes record `number` the current record of the form.
  void at(int number) {
    QM_set_statement(stmt_->engine_statement);
    ASSERT_EQ(QM_read_record(stmt_->tables->correlation_name, number), number);
  }
  // The records that satisfy the WHERE clause, as "0 2 4"; "error SQLSTATE"
  // when the evaluation failed.
  std::string selected() {
    std::string s;
    for (int i = 0; i < kRecords; ++i) {
      at(i);
      stmt_->error = ErrorSlot{};
      int rc = ODBC_SQL_evaluate_where(stmt_);
      if (rc < 0) return std::string("error ") + stmt_->error.sqlstate;
      if (rc == 1) s += (s.empty() ? "" : " ") + std::to_string(i);
    }
    return s;
  }

  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
  SQLHSTMT hstmt_ = nullptr;
  STMT* stmt_ = nullptr;
  bool open_ = false;
};

}  // namespace eval_test
