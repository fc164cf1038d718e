// Databases written by the database builder, read back through the engine's
// public operations: the builder works from the file layouts alone, so a
// reader that agrees with it on every variant has read the layouts right.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/database_fixture.h"
#include "database/open_form.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "engine/field_values.h"
#include "engine/records.h"
#include "tools/builder/builder.h"

namespace built_test {

using dbbuild::FieldDef;
using dbbuild::FieldValue;
using dbbuild::FormDef;
using dbbuild::Record;
using dbbuild::Schema;
using dbbuild::Value;

inline FieldDef field(const char* name, std::uint8_t type, int length = -1) {
  return dbbuild::field_def(name, type, length);
}

inline FieldDef number(const char* name, std::uint8_t numeric_type, int length, int display = -1,
                       std::uint8_t significant = 0) {
  FieldDef f = field(name, dbbuild::kNumber, length);
  f.numeric_type = numeric_type;
  f.display_size = display;
  f.significant_digits = significant;
  return f;
}

inline FieldValue text(const char* name, std::string value) {
  return {name, Value::of_text(std::move(value))};
}
inline FieldValue integer(const char* name, std::int64_t value) { return {name, Value::of_integer(value)}; }
inline FieldValue real(const char* name, double value) { return {name, Value::of_real(value)}; }

inline Record record(std::vector<FieldValue> values, bool deleted = false) {
  Record r;
  r.values = std::move(values);
  r.deleted = deleted;
  return r;
}

// A schema with one user of the highest level, the given dictionary version
// and no forms yet.
inline Schema base_schema(dbbuild::DictionaryVersion version, const char* name = "BUILT", char letter = 'B') {
  Schema s;
  s.database_name = name;
  s.letter = letter;
  s.dictionary_version = version;
  s.users.push_back({"ADMIN", "PW", 1, "", "", 0, false});
  return s;
}

class BuiltTest : public database_test::DatabaseTest {
 protected:
  void build(const Schema& s, const std::filesystem::path& dir, const std::filesystem::path& dease) {
    std::string error;
    ASSERT_EQ(dbbuild::write_database(s, dir.string(), dease.string(), &error), dbbuild::kBuildOk) << error;
  }
  void build(const Schema& s) { build(s, db_, de_); }

  // Builds `s`, then finds, opens and signs ADMIN on in a new session.
  void open_built(const Schema& s) {
    build(s);
    if (HasFatalFailure()) return;
    open_session();
    char name[13];
    ASSERT_EQ(QM_get_database_filename(db_.c_str(), s.database_name.c_str(), name, sizeof name), 0);
    ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
    ASSERT_EQ(QM_open_database(db_.c_str(), name[4]), 0);
    ASSERT_EQ(QM_user_sign_on("ADMIN", "PW"), 1);
  }

  // The value and display text of one field of the form's current record.
  static std::string get(const char* form, const char* name, std::int32_t* result = nullptr) {
    char out[300] = {};
    std::int32_t r = QM_get_field(form, name, out, sizeof out);
    if (result != nullptr) *result = r;
    return out;
  }
  static std::string display(const char* form, const char* name, std::int32_t* result = nullptr) {
    char out[300] = {};
    std::int32_t r = QM_get_display_field(form, name, out, sizeof out);
    if (result != nullptr) *result = r;
    return out;
  }

  std::filesystem::path data_file(const std::string& name) const { return db_ / name; }
};

}  // namespace built_test
