// What the record-writing tests share: databases written by the builder,
// opened through the engine, and the views a test needs to judge a write
// from outside the code under test: the data file read raw and unscrambled,
// the dictionary's counters read at their offsets, each index checked
// against a linear read of the data file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "built_databases/built_fixture.h"
#include "database/open_form.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "engine/lookup.h"
#include "engine/record_scramble.h"
#include "engine/records.h"
#include "index/index_file.h"
#include "index/index_keys.h"
#include "index_checker.h"
#include "platform/file.h"
#include "write/record_write.h"

namespace write_test {

using Bytes = std::vector<std::uint8_t>;
using dbbuild::FieldDef;
using dbbuild::FormDef;
using dbbuild::Schema;

inline FieldDef text_field(const char* name, int length, std::uint8_t attributes = 0) {
  return dbbuild::field_def(name, dbbuild::kText, length, attributes);
}
inline FieldDef number_field(const char* name, std::uint8_t numeric_type, int length,
                             std::uint8_t attributes = 0, int display = -1, std::uint8_t significant = 0) {
  FieldDef f = dbbuild::field_def(name, dbbuild::kNumber, length, attributes);
  f.numeric_type = numeric_type;
  f.display_size = display;
  f.significant_digits = significant;
  return f;
}
inline FieldDef long_date_field(const char* name, std::uint8_t attributes = 0) {
  FieldDef f = dbbuild::field_def(name, dbbuild::kDate, -1, attributes);
  f.numeric_type = 1;
  return f;
}

// The form "Stock" of 21 records (record 13 deleted), scrambled: Code
// unique and indexed, Qty indexed with duplicates chains, Label indexed with
// 100-character keys (four entries a table, so that additions split
// tables), a unique compound index "BinName" over Bin and Name; in the
// database `name` of letter `letter`.
inline constexpr int kStockRecords = 21;
inline Schema indexed_stock_schema(const char* name, char letter, std::uint8_t network_type) {
  Schema s = built_test::base_schema(dbbuild::DictionaryVersion::V5, name, letter);
  s.network_type = network_type;
  FormDef f;
  f.name = "Stock";
  f.fields = {text_field("Code", 10, dbbuild::kIndexed | dbbuild::kUnique), text_field("Bin", 6),
              text_field("Name", 20, dbbuild::kRequired), number_field("Qty", 0, 4, dbbuild::kIndexed),
              text_field("Label", 100, dbbuild::kIndexed)};
  dbbuild::CompoundIndexDef bin_name;
  bin_name.name = "BinName";
  bin_name.fields = {"Bin", "Name"};
  bin_name.unique = true;
  f.compound_indexes = {bin_name};
  for (int i = 0; i < kStockRecords; ++i) {
    char label[8];
    std::snprintf(label, sizeof label, "k%02d", 2 * i);
    f.records.push_back(built_test::record(
        {built_test::text("Code", "C" + std::to_string(i)), built_test::text("Bin", "B" + std::to_string(i)),
         built_test::text("Name", "N" + std::to_string(i)), built_test::integer("Qty", i % 4),
         built_test::text("Label", label)},
        i == 13));
  }
  f.type = 0x0004;
  s.forms.push_back(f);
  return s;
}

// A record of the data file as the tests see it: its place and its plain
// image.
struct DataRecord {
  std::int32_t number;
  Bytes image;
  bool deleted() const { return (image[0] & kRecordDeleted) != 0; }
};

class WriteTest : public built_test::BuiltTest {
 protected:
  // Builds `s` into a directory kept aside, so that each case can start
  // again from the same files (restart()).
  void prepare(const Schema& s) {
    schema_ = s;
    pristine_ = directory_ / "pristine";
    pristine_de_ = directory_ / "pristine_de";
    build(s, pristine_, pristine_de_);
  }
  // Copies the prepared files into the database directories and opens the
  // database with a new session, ADMIN signed on.
  void restart() {
    copy_pristine();
    open_as_is();
  }
  // Closes every session and puts the prepared files in place again.
  void copy_pristine() {
    close_all();
    for (const auto& [from, to] : {std::pair{pristine_, db_}, std::pair{pristine_de_, de_}}) {
      std::filesystem::remove_all(to);
      std::filesystem::copy(from, to);
    }
  }
  // Opens the database as its files lie now, with a new session, ADMIN
  // signed on.
  void open_as_is() {
    open_session();
    char name[13];
    ASSERT_EQ(QM_get_database_filename(db_.c_str(), schema_.database_name.c_str(), name, sizeof name), 0);
    ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
    ASSERT_EQ(QM_open_database(db_.c_str(), name[4]), 0);
    ASSERT_EQ(QM_user_sign_on("ADMIN", "PW"), 1);
  }
  // Closes every session this test opened.
  void close_all() {
    for (QM* env : envs_) {
      QM_set_env(env);
      QM_close_env();
    }
    envs_.clear();
  }
  void start(const Schema& s) {
    prepare(s);
    restart();
  }

  DB& db() { return *QMI_context().connection; }
  Form& form(const char* name) {
    EXPECT_GE(QMI_get_form_number(name), 0) << name;
    return *db().form;
  }
  const Field& field(const char* form_name, const char* name) {
    EXPECT_GE(QMI_get_field_number(form_name, name), 0) << name;
    return *db().field;
  }

  // QM_put_field with a value laid out as the field stores it: texts padded
  // with NULs to the field's length.
  std::int32_t put_text(const char* form_name, const char* name, const std::string& value) {
    std::vector<char> buffer(field(form_name, name).data_length + 1u, 0);
    std::memcpy(buffer.data(), value.data(), std::min(value.size(), buffer.size() - 1));
    return QM_put_field(buffer.data(), form_name, name);
  }
  std::int32_t put_int32(const char* form_name, const char* name, std::int32_t value) {
    Bytes b(4);
    put_le32(b, 0, static_cast<std::uint32_t>(value));
    return QM_put_field(b.data(), form_name, name);
  }
  std::int32_t put_float(const char* form_name, const char* name, float value) {
    std::uint8_t b[4];
    std::memcpy(b, &value, 4);
    return QM_put_field(b, form_name, name);
  }
  std::int32_t put_bytes(const char* form_name, const char* name, const Bytes& value) {
    return QM_put_field(value.data(), form_name, name);
  }
  std::string get_text(const char* form_name, const char* name) {
    char out[300] = {};
    QM_get_field(form_name, name, out, sizeof out);
    return out;
  }

  std::filesystem::path file_of(const Form& f, const char* extension) {
    char base[32];
    QMI_data_file_base_name(f, base, sizeof base);
    return db_ / (std::string(base) + extension);
  }
  static Bytes file_bytes(const std::filesystem::path& path) {
    const std::string text = engine_test::read_file(path);
    return Bytes(text.begin(), text.end());
  }

  // Every record place of the form's data file, read raw and unscrambled
  // with the form's key.
  std::vector<DataRecord> data_file(const char* name) {
    Form& f = form(name);
    const Bytes bytes = file_bytes(file_of(f, ".DBM"));
    std::vector<DataRecord> out;
    for (std::size_t at = 0; at + f.record_length <= bytes.size(); at += f.record_length) {
      DataRecord r{static_cast<std::int32_t>(at / f.record_length),
                   Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + f.record_length))};
      unscramble_record(r.image, f.key, f.type);
      out.push_back(std::move(r));
    }
    return out;
  }
  std::size_t data_file_size(const char* name) {
    return static_cast<std::size_t>(std::filesystem::file_size(file_of(form(name), ".DBM")));
  }

  // The form's two counters in its dictionary record.
  struct Counters {
    std::uint32_t records;
    std::uint32_t deleted;
  };
  Counters dictionary_counters(const char* name) {
    Form& f = form(name);
    char file[13];
    std::snprintf(file, sizeof file, "RDRR%cAAA.DBM", db().letter);
    const Bytes bytes = file_bytes(db_ / file);
    const std::size_t length = db().rdrr_record_length;
    const std::size_t at = static_cast<std::size_t>(f.dictionary_number) * length;
    const bool v5 = db().DataEase_version == 5;
    const std::span<const std::uint8_t> record(bytes.data() + at, length);
    return {le32(record, v5 ? 30 : 29), le32(record, v5 ? 34 : 33)};
  }
  // The counters equal what the data file holds (the form's own unwritten
  // counts added, as closing the form would add them).
  void expect_counters_match(const char* name) {
    const std::vector<DataRecord> records = data_file(name);
    std::uint32_t deleted = 0;
    for (const DataRecord& r : records) deleted += r.deleted() ? 1u : 0u;
    const Counters c = dictionary_counters(name);
    Form& f = form(name);
    EXPECT_EQ(c.records + f.saved, records.size()) << name;
    EXPECT_EQ(c.deleted + f.deleted, deleted) << name;
  }

  // The key of a record image under index `index` of form `f`, built here
  // from the fields' places, not by the code under test.
  Bytes key_of(Form& f, const IndexDescriptor& index, const Bytes& image) {
    Bytes key;
    for (int k = 0; k < index.field_count; ++k) {
      Field& fl = f.fields[index.field_numbers[k]];
      if (index.fast_text) {
        char text[256] = {};
        std::memcpy(text, image.data() + fl.position, fl.data_length);
        db().field = &fl;
        Bytes part(4);
        put_le32(part, 0, static_cast<std::uint32_t>(QMI_fast_text_hash(text)));
        key.insert(key.end(), part.begin(), part.end());
      } else {
        key.insert(key.end(), image.begin() + fl.position, image.begin() + fl.position + fl.key_size);
      }
    }
    return key;
  }

  // Every index of the form holds exactly the live records of a linear
  // read, each under its own key (the index checker); "" when all do.
  std::string check_indexes(const char* name) {
    const std::vector<DataRecord> records = data_file(name);
    Form& f = form(name);
    std::string out;
    for (int i = 0; i < f.field_indexes + f.compound_indexes; ++i) {
      IndexDescriptor& index = f.indexes[i];
      std::map<std::int32_t, Bytes> live;
      for (const DataRecord& r : records)
        if (!r.deleted()) live[r.number] = key_of(f, index, r.image);
      db().index = &index;
      const std::string found = check_index(live);
      if (!found.empty()) out += std::string(index.name) + ": " + found + "; ";
    }
    return out;
  }

  // Every index file of the form, for byte comparison.
  std::vector<Bytes> index_files(const char* name) {
    Form& f = form(name);
    std::vector<Bytes> out;
    for (int i = 0; i < f.field_indexes + f.compound_indexes; ++i) {
      char file[32];
      QMI_index_file_name(f, f.indexes[i], file, sizeof file);
      out.push_back(file_bytes(db_ / file));
    }
    return out;
  }

  Schema schema_;
  std::filesystem::path pristine_;
  std::filesystem::path pristine_de_;
};

}  // namespace write_test
