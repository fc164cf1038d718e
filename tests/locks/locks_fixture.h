// What the lock tests share: a database written by the builder with the form
// "Stock" at dictionary record 2, opened through the engine in mode ' ' and
// switched to the mode a test asks for, its shadow dictionary RDRFLAAA.LAN
// open, and "another user": handles of our own on the same files (other
// open file descriptions, so their byte-range locks meet ours as another
// process's would).
//
// Stock (record length 46): Num (number, 4 bytes) at 3, Name (text 20,
// indexed: lock number 1) at 7, Code (text 10) at 27, Key (text 8, indexed:
// lock number 3) at 37, compound index "NameCode" (Name, Code; lock number
// 4 fields + index number 1 = 5). Three records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "database/database.h"
#include "database/database_fixture.h"
#include "database/open_form.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "engine/form.h"
#include "engine/locks.h"
#include "engine/records.h"
#include "platform/file.h"
#include "tools/builder/builder.h"

namespace locks_test {

inline constexpr std::int16_t kConnectionSlot = 3;  // the connection's `machine`
inline constexpr std::int16_t kStatementSlot = 5;   // the statement's `machine`
inline constexpr std::int16_t kOtherSlot = 9;       // another user's instance
inline constexpr std::int64_t kRecordLength = 46;
inline constexpr std::int64_t kStockNumber = 2;  // Stock's record in the dictionary

// The builder's default segments (ZTERMDEF).
inline constexpr std::int64_t kRecordSegment = 0x40000000;
inline constexpr std::int64_t kHighest = 0x7FFFF000;
inline constexpr std::int64_t kDefinitionSegment = 0x20000000;
inline constexpr std::int64_t kReorgSegment = 0x28000000;
inline constexpr std::int64_t kAddSegment = 0x30000000;
inline constexpr std::int64_t kIndexSegment = 0x38000000;

inline dbbuild::Schema stock_schema() {
  using namespace dbbuild;
  Schema s;
  s.database_name = "LOCKS";
  s.letter = 'L';
  s.system_forms = false;
  // Stock is to be record 2 of the dictionary: in place of the system forms
  // a form "Configuration" of our own (record 1), whose one blank record
  // the database opening reads its settings from.
  FormDef first;
  first.name = "Configuration";
  first.record_length = 400;
  first.fields = {field_def("Text", kText, 10)};
  first.records.push_back(Record{});
  FormDef stock;
  stock.name = "Stock";
  stock.record_length = static_cast<int>(kRecordLength);
  FieldDef num = field_def("Num", kNumber, 4);
  num.position = 3;
  FieldDef name = field_def("Name", kText, 20, kIndexed);
  name.position = 7;
  FieldDef code = field_def("Code", kText, 10);
  code.position = 27;
  FieldDef key = field_def("Key", kText, 8, kIndexed);
  key.position = 37;
  stock.fields = {num, name, code, key};
  CompoundIndexDef compound;
  compound.name = "NameCode";
  compound.number = 1;
  compound.fields = {"Name", "Code"};
  stock.compound_indexes = {compound};
  for (int i = 0; i < 3; ++i) {
    Record r;
    r.values = {{"Num", Value::of_integer(i)},
                {"Name", Value::of_text("N" + std::to_string(i))},
                {"Key", Value::of_text("K" + std::to_string(i))}};
    stock.records.push_back(r);
  }
  s.forms = {first, stock};
  return s;
}

class LocksTest : public database_test::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    ranges_before_ = platform::file_locked_range_count();
    std::string error;
    ASSERT_EQ(dbbuild::write_database(stock_schema(), db_.string(), de_.string(), &error), dbbuild::kBuildOk)
        << error;
    session_ = open_session();
    ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
    ASSERT_EQ(QM_open_database(db_.c_str(), 'L'), 0);
    db()->security_level = 1;
    std::ofstream(db_ / "RDRFLAAA.LAN").put('\0');
    const platform::FileResult<int> rdrf = platform::file_open(
        (db_ / "RDRFLAAA.LAN").string(), platform::ShareMode::DenyNone, platform::AccessMode::ReadWrite);
    ASSERT_TRUE(rdrf.ok());
    db()->frdrf = db()->hrdrf = rdrf.value;
    db()->machine = kConnectionSlot;
    session_.ds->machine = kStatementSlot;
  }

  void TearDown() override {
    if (DB* d = db(); d != nullptr && d->frdrr != 0) {
      if (open_) {
        EXPECT_GE(QM_close_form("Stock"), 0);
      }
      EXPECT_EQ(QMI_lock_database(0), 0);
      d->network = ' ';
      if (d->frdrf > 0) platform::file_close(d->frdrf);
      d->frdrf = d->hrdrf = 0;
      EXPECT_EQ(QM_close_database(), 0);
    }
    EXPECT_EQ(platform::file_locked_range_count(), ranges_before_);
    DatabaseTest::TearDown();
  }

  DB* db() const { return QMI_context().connection; }
  Form& stock() const { return *db()->form; }

  // Switches the mode and opens Stock (taking the opening's locks).
  void open_stock(char mode) {
    db()->network = mode;
    ASSERT_GE(QM_open_form("Stock", ""), 0);
    open_ = true;
    ASSERT_EQ(stock().dictionary_number, kStockNumber);
  }

  // Another user's handle on one of the database's files.
  std::unique_ptr<platform::ScopedFile> other(const std::string& name) const {
    const platform::FileResult<int> opened = platform::file_open(
        (db_ / name).string(), platform::ShareMode::DenyNone, platform::AccessMode::ReadWrite);
    EXPECT_TRUE(opened.ok()) << name;
    return std::make_unique<platform::ScopedFile>(opened.value);
  }
  // Stock's data file name in the database directory.
  std::string stock_data_file() const {
    char base[32];
    QMI_data_file_base_name(stock(), base, sizeof base);
    return std::string(base) + ".DBM";
  }

  Session session_{};
  bool open_ = false;
  std::size_t ranges_before_ = 0;
};

// The internal locks by name, for tables of cases.
enum class Lock { Database, Definition, Reorganisation, AddRecord, Index, ControlRecord, Form, Record };
enum class Where { Shadow, Dictionary, Data };

class LockTest : public LocksTest {
 protected:
  // Makes the object of `lock` current (index 3, record 1) and changes it.
  std::int32_t take(Lock lock, std::int16_t level) {
    switch (lock) {
      case Lock::Database:
        return QMI_lock_database(level);
      case Lock::Definition:
        return QMI_lock_form_definition(level);
      case Lock::Reorganisation:
        return QMI_lock_form_reorganisation(level);
      case Lock::AddRecord:
        return QMI_lock_add_record(level);
      case Lock::Index:
        db()->index = &index_numbered(3);
        return QMI_lock_index(level);
      case Lock::ControlRecord:
        return QMI_lock_form_control_record(level);
      case Lock::Form:
        return QMI_lock_form(level);
      case Lock::Record:
        stock().current_record = 1;
        return QMI_lock_record(level);
    }
    return 0;
  }
  std::int16_t level(Lock lock) {
    switch (lock) {
      case Lock::Database:
        return db()->lock_state.database_lock_level;
      case Lock::Definition:
        return static_cast<std::int16_t>(stock().definition_locks);
      case Lock::Reorganisation:
        return static_cast<std::int16_t>(stock().reorg_locks);
      case Lock::AddRecord:
        return static_cast<std::int16_t>(stock().add_locks);
      case Lock::Index:
        return index_numbered(3).lock_level;
      case Lock::ControlRecord:
        return db()->lock_state.control_record_lock_level;
      case Lock::Form:
        return static_cast<std::int16_t>(stock().form_locks);
      case Lock::Record:
        return static_cast<std::int16_t>(stock().record_locks);
    }
    return -1;
  }
  IndexDescriptor& index_numbered(std::uint16_t lock_number) {
    Form& form = stock();
    for (int i = 0; i < form.field_indexes + form.compound_indexes; ++i)
      if (form.indexes[i].lock_number == lock_number) return form.indexes[i];
    ADD_FAILURE() << "no index with lock number " << lock_number;
    return form.indexes[0];
  }
  std::unique_ptr<platform::ScopedFile> other(Where where) const {
    switch (where) {
      case Where::Shadow:
        return LocksTest::other("RDRFLAAA.LAN");
      case Where::Dictionary:
        return LocksTest::other("RDRRLAAA.DBM");
      case Where::Data:
        return LocksTest::other(stock_data_file());
    }
    return nullptr;
  }
};

// Whether any handle but `other` holds a part of [offset, offset + length).
inline bool held(const platform::ScopedFile& other, std::int64_t offset, std::int64_t length) {
  return platform::file_range_locked_by_other(other.get(), offset, length);
}

}  // namespace locks_test
