// What the record tests share: a session with a database marked open in a
// temporary directory, form entries filled in by hand as a loaded form
// would be, and data files written byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/configuration.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/heap.h"

namespace records_test {

using Bytes = std::vector<std::uint8_t>;

// A field as the definition loader leaves it; data_type and key_type are
// derived by QMI_set_field_types.
struct FieldDef {
  const char* name;
  std::uint8_t type;
  std::uint16_t position;
  std::uint8_t data_length;
  std::uint8_t numeric_type = 0;
  std::uint8_t display_size = 0;
  std::uint8_t significant_digits = 0;
  std::uint8_t format = 0;
  const char* mask = nullptr;
};

inline std::uint64_t fake_now_ms = 0;

class RecordsTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    session_ = open_session();
    db_ = session_.db;
    ds_ = session_.ds;
    fake_open_database(db_);
    db_->database_directory = engine_test::heap_text(directory_.c_str());
    db_->security_level = 1;
    db_->DataEase_version = 5;
    db_->rdrr_record_length = 74;
    QMI_default_sort_table(db_->sort_table);
    // Opens of missing files retry once a second: time passes only by
    // sleeping, and sleeping does not wait.
    fake_now_ms = 0;
    platform::clock_set_for_testing([] { return fake_now_ms; }, [](unsigned ms) { fake_now_ms += ms; });
  }

  void TearDown() override {
    platform::clock_set_for_testing(nullptr, nullptr);
    // Handles the tests gave to form entries: closing the statement frees
    // the entries but leaves files to their owners.
    for (int i = 0; ds_->forms != nullptr && i < ds_->form_count; ++i) {
      Form& form = ds_->forms[i];
      if (form.fdata > 0) platform::file_close(form.fdata);
      if (form.fform > 0) platform::file_close(form.fform);
      form.fdata = form.fform = 0;
    }
    EngineTest::TearDown();
  }

  std::filesystem::path path(const std::string& name) const { return directory_ / name; }

  void write_file(const std::string& name, const Bytes& bytes) {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  Bytes file_bytes(const std::string& name) {
    std::string text = engine_test::read_file(path(name));
    return Bytes(text.begin(), text.end());
  }

  // A form entry with attributes "loaded" (an open definition file stand-in
  // so that the open path finds them), its fields and record length.
  Form& add_loaded_form(const char* name, const char* data_file, std::uint16_t record_length,
                        const std::vector<FieldDef>& fields) {
    Form& form = engine_test::add_form(ds_, name);
    engine_test::set_name(form.data_file, data_file);
    form.record_length = record_length;
    form.view_security = form.modify_security = form.enter_security = form.delete_security = 7;
    form.dictionary_number = 1;
    write_file(std::string(name) + ".def", {0});
    form.fform = platform::file_open(path(std::string(name) + ".def").string(), platform::ShareMode::DenyNone,
                                     platform::AccessMode::ReadOnly);
    EXPECT_GT(form.fform, 0);
    set_fields(form, fields);
    return form;
  }

  void set_fields(Form& form, const std::vector<FieldDef>& defs) {
    platform::heap_free(form.fields);
    form.fields = nullptr;
    form.field_count = 0;
    if (defs.empty()) return;
    form.fields = static_cast<Field*>(platform::heap_alloc(sizeof(Field) * defs.size(), "fields"));
    ASSERT_NE(form.fields, nullptr);
    form.field_count = static_cast<std::uint8_t>(defs.size());
    for (std::size_t i = 0; i < defs.size(); ++i) {
      Field& f = form.fields[i];
      const FieldDef& s = defs[i];
      engine_test::set_name(f.name, s.name);
      f.type = s.type;
      f.position = s.position;
      f.data_length = s.data_length;
      f.numeric_type = s.numeric_type;
      f.display_size = s.display_size;
      f.significant_digits = s.significant_digits;
      f.format = s.format;
      f.mask = s.mask;
      f.view_security = 7;
      f.write_security = 4;
      db_->form = &form;
      db_->field = &f;
      ASSERT_EQ(QMI_set_field_types(), 0) << s.name;
      if (QMI_is_long_date(f, db_->DataEase_version)) f.data_length = 8;
      f.key_size = QMI_is_long_date(f, db_->DataEase_version) ? 4 : f.data_length;
    }
  }

  // Gives the form a choices record with one entry (number `entry`) of
  // `count` choices whose names are `names`, stored in `strings`.
  void set_choices(Form& form, std::uint8_t entry, const std::vector<const char*>& names) {
    std::size_t choices_length = (entry + 1u) * 6u;
    form.choices = static_cast<std::uint8_t*>(platform::heap_alloc(choices_length, "choices"));
    form.choices_length = static_cast<std::uint16_t>(choices_length);
    std::string strings(1, '\0');  // offset 0: nothing
    std::uint16_t list = static_cast<std::uint16_t>(strings.size());
    strings.push_back('\x01');  // lead-in byte below 255
    for (const char* name : names) {
      strings += name;
      strings.push_back('\0');
    }
    form.choices[entry * 6 + 2] = static_cast<std::uint8_t>(names.size());
    form.choices[entry * 6 + 4] = static_cast<std::uint8_t>(list);
    form.choices[entry * 6 + 5] = static_cast<std::uint8_t>(list >> 8);
    form.strings = static_cast<char*>(platform::heap_alloc(strings.size() + 1, "strings"));
    std::memcpy(form.strings, strings.data(), strings.size());
    form.strings_length = static_cast<std::uint16_t>(strings.size());
  }

  // Makes `form` look open without files of its own: a record buffer and a
  // data file handle the fixture closes.
  void mark_open(Form& form) {
    write_file("open.dbm", {});
    if (form.fdata <= 0) {
      form.fdata = platform::file_open(path("open.dbm").string(), platform::ShareMode::DenyNone,
                                       platform::AccessMode::ReadOnly);
    }
    ASSERT_GT(form.fdata, 0);
    if (form.record == nullptr) {
      form.record = static_cast<std::uint8_t*>(platform::heap_alloc(form.record_length, "record"));
      form.original = static_cast<std::uint8_t*>(platform::heap_alloc(form.record_length, "original"));
    }
  }

  Session session_{};
  DB* db_ = nullptr;
  DS* ds_ = nullptr;
};

}  // namespace records_test
