// What the engine tests share: a private log directory, the message boxes the
// engine showed, a leak check of the private heap, and builders for form
// tables (no form loading exists to fill them).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/form.h"
#include "platform/file.h"
#include "platform/heap.h"
#include "platform/log.h"
#include "platform/message_sink.h"
#include "util/temp_dir.h"

namespace engine_test {

struct Box {
  std::string text;
  std::string caption;
  bool operator==(const Box&) const = default;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.made());
    platform::log_set_directory(directory_.string());
    platform::message_sink_set_suppressed(true);
    platform::message_sink_set_observer([this](const std::string& text, const std::string& caption) {
      boxes_.push_back({text, caption});
    });
    QM_set_env(nullptr);
    blocks_before_ = platform::heap_block_count();
  }

  void TearDown() override {
    // Whatever a test left open is closed here, so that the leak check sees
    // only what closing failed to give back.
    for (QM* env : envs_) {
      QM_set_env(env);
      QM_close_env();
    }
    platform::heap_fail_nth_allocation(0);
    EXPECT_EQ(platform::heap_block_count(), blocks_before_) << "heap blocks leaked";
    platform::message_sink_set_observer({});
    platform::log_close(platform::LogId::Engine);
    platform::log_close(platform::LogId::Flight);
    platform::log_set_directory("");
    temp_.remove();
  }

  // An environment closed by TearDown unless the test closes it (then it
  // calls forget()).
  QM* open_env() {
    QM* env = nullptr;
    EXPECT_EQ(QM_open_env(&env), 0);
    envs_.push_back(env);
    return env;
  }
  void forget(QM* env) { std::erase(envs_, env); }

  DB* open_connection() {
    DB* db = nullptr;
    EXPECT_EQ(QM_open_connection(&db), 0);
    return db;
  }

  DS* open_statement() {
    DS* ds = nullptr;
    EXPECT_EQ(QM_open_statement(&ds), 0);
    return ds;
  }

  // Opens env, connection and statement and returns them current.
  struct Session {
    QM* env;
    DB* db;
    DS* ds;
  };
  Session open_session() {
    QM* env = open_env();
    DB* db = open_connection();
    DS* ds = open_statement();
    return {env, db, ds};
  }

  // Marks the current connection's database open with a real handle, so
  // that closing it closes a file of ours.
  void fake_open_database(DB* db) {
    std::ofstream(directory_ / "RDRRAAAA.DBM") << "dictionary";
    db->frdrr = platform::file_open((directory_ / "RDRRAAAA.DBM").string(), platform::ShareMode::DenyNone,
                                    platform::AccessMode::ReadOnly);
    ASSERT_GT(db->frdrr, 0);
  }

  std::string log_text(platform::LogId id) { return read_file(directory_ / platform::log_file_name(id)); }
  bool log_exists(platform::LogId id) {
    return std::filesystem::exists(directory_ / platform::log_file_name(id));
  }

  test_util::TempDir temp_{"varnholt-engine"};
  std::filesystem::path directory_ = temp_.path();
  std::vector<Box> boxes_;
  std::vector<QM*> envs_;
  std::size_t blocks_before_ = 0;
};

// Copies a name into a NUL-padded name array, filling it without a
// terminator when the name is that long.
template <std::size_t N>
void set_name(char (&field)[N], const char* name) {
  std::size_t length = std::min(std::strlen(name), N);
  std::memset(field, 0, N);
  std::memcpy(field, name, length);
}

// Appends a form entry named `name` (cut to the 21-byte field) to the
// statement's table and returns it. Entries move when the table grows.
inline Form& add_form(DS* ds, const char* name) {
  std::size_t size = sizeof(Form) * static_cast<std::size_t>(ds->form_count + 1);
  void* table = platform::heap_realloc(ds->forms, size);
  EXPECT_NE(table, nullptr);
  ds->forms = static_cast<Form*>(table);
  Form& form = ds->forms[ds->form_count++];
  std::memset(&form, 0, sizeof form);
  set_name(form.name, name);
  form.first_stored = -1;
  form.current_record = -1;
  form.locked_record = -1;
  return form;
}

inline char* heap_text(const char* text) { return platform::heap_strdup(text, "test"); }

// Gives the form `names.size()` fields with those names.
inline void add_fields(Form& form, const std::vector<const char*>& names) {
  form.fields = static_cast<Field*>(platform::heap_alloc(sizeof(Field) * names.size(), "fields"));
  ASSERT_NE(form.fields, nullptr);
  form.field_count = static_cast<std::uint8_t>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) set_name(form.fields[i].name, names[i]);
}

// Gives the form an index table: field indexes first, then compound ones.
inline void add_indexes(Form& form, const std::vector<const char*>& field_index_names,
                        const std::vector<const char*>& compound_names) {
  std::size_t count = field_index_names.size() + compound_names.size();
  form.indexes =
      static_cast<IndexDescriptor*>(platform::heap_alloc(sizeof(IndexDescriptor) * count, "indexes"));
  ASSERT_NE(form.indexes, nullptr);
  form.field_indexes = static_cast<std::int16_t>(field_index_names.size());
  form.compound_indexes = static_cast<std::int16_t>(compound_names.size());
  std::size_t i = 0;
  for (const char* name : field_index_names) {
    set_name(form.indexes[i].name, name);
    form.indexes[i++].letter = 'I';
  }
  for (const char* name : compound_names) {
    set_name(form.indexes[i].name, name);
    form.indexes[i++].letter = 'M';
  }
}

}  // namespace engine_test
