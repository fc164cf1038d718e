// What the index tests share: a form "Stock" with a data file of 64-byte
// records written by hand, its fields of every key kind, index descriptors
// with real index files, and helpers that add and remove records the way
// the record writing does (data record first, then the index entry).
//
// Record layout: 0 status, 1 flags (0: not scrambled), then
//   2 Num   (L, 4)   6 Name (C, 20)   26 Price (F, 4, 8 wide, 2 places)
//   30 Day  (long date, L, 4)  34 Small (I, 2)  36 Code (C, 20)
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/compare.h"
#include "engine/lookup.h"
#include "engine/records.h"
#include "index/index_file.h"
#include "index/index_format.h"
#include "index/index_io.h"
#include "index/index_keys.h"
#include "index/index_maintenance.h"
#include "index/index_read.h"
#include "index/index_table_format.h"
#include "index/key_search.h"
#include "index_checker.h"
#include "records/records_fixture.h"

namespace index_test {

using records_test::Bytes;

inline constexpr std::uint16_t kRecordLength = 64;
enum FieldNo { kNum = 0, kName = 1, kPrice = 2, kDay = 3, kSmall = 4, kCode = 5 };

struct IndexShape {
  std::vector<std::uint16_t> fields;
  bool scheme1 = false;
  bool fast_text = false;
  std::string order;  // per field ' ' or 'D'
};

// A record image with the given values (absent ones zero).
struct Values {
  std::int32_t num = 0;
  std::string name;
  float price = 0;
  std::uint32_t day = 0;
  std::int16_t small = 0;
  std::string code;
};
// Builders of record values: V().name("A").small(2).
struct V : Values {
  V& num(std::int32_t v) {
    Values::num = v;
    return *this;
  }
  V& name(const std::string& v) {
    Values::name = v;
    return *this;
  }
  V& price(float v) {
    Values::price = v;
    return *this;
  }
  V& day(std::uint32_t v) {
    Values::day = v;
    return *this;
  }
  V& small(std::int16_t v) {
    Values::small = v;
    return *this;
  }
  V& code(const std::string& v) {
    Values::code = v;
    return *this;
  }
};

inline IndexShape shape(std::vector<std::uint16_t> fields, bool scheme1 = false, bool fast_text = false,
                        std::string order = "") {
  IndexShape s;
  s.fields = std::move(fields);
  s.scheme1 = scheme1;
  s.fast_text = fast_text;
  s.order = std::move(order);
  return s;
}

class IndexTest : public records_test::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    Form& form = add_loaded_form("Stock", "STOCK.DBA", kRecordLength,
                                 {{"Num", 3, 2, 4},
                                  {"Name", 1, 6, 20},
                                  {"Price", 3, 26, 4, 1, 8, 2},
                                  {"Day", 4, 30, 4, 1},
                                  {"Small", 3, 34, 2},
                                  {"Code", 1, 36, 20}});
    form.fields[kDay].data_length = 8;  // a long date's external size
    write_file("STOCK.DBM", {});
    form.fdata = platform::file_open(path("STOCK.DBM").string(), platform::ShareMode::DenyNone,
                                     platform::AccessMode::ReadWrite);
    ASSERT_GT(form.fdata, 0);
    form.record = static_cast<std::uint8_t*>(platform::heap_alloc(kRecordLength, "record"));
    form.original = static_cast<std::uint8_t*>(platform::heap_alloc(kRecordLength, "original"));
    ds_->form_number = 0;
    db_->form = &ds_->forms[0];
  }

  void TearDown() override {
    db_->form = &ds_->forms[0];
    EXPECT_EQ(QMI_close_indices(), 0);
    RecordsTest::TearDown();
  }

  Form& form() { return ds_->forms[0]; }

  // Creates the index descriptors (field indexes of one field: letter 'I',
  // number field + 1; others compound 'M' numbered from 1) with empty index
  // files, and opens them.
  void make_indexes(const std::vector<IndexShape>& shapes) {
    Form& f = form();
    f.indexes =
        static_cast<IndexDescriptor*>(platform::heap_alloc(sizeof(IndexDescriptor) * shapes.size(), "ix"));
    ASSERT_NE(f.indexes, nullptr);
    f.field_indexes = static_cast<std::int16_t>(shapes.size());
    f.compound_indexes = 0;
    int compound = 0;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      const IndexShape& s = shapes[i];
      IndexDescriptor& x = f.indexes[i];
      x.field_count = static_cast<std::uint16_t>(s.fields.size());
      std::uint16_t length = 0;
      for (std::size_t k = 0; k < s.fields.size(); ++k) {
        x.field_numbers[k] = s.fields[k];
        x.field_order[k] = k < s.order.size() ? s.order[k] : ' ';
        length = static_cast<std::uint16_t>(length + (s.fast_text ? 4 : f.fields[s.fields[k]].key_size));
      }
      x.fast_text = s.fast_text ? 1 : 0;
      x.letter = s.fields.size() == 1 ? 'I' : 'M';
      x.number = static_cast<std::uint16_t>(s.fields.size() == 1 ? s.fields[0] + 1 : ++compound);
      engine_test::set_name(x.name, s.fields.size() == 1 ? f.fields[s.fields[0]].name : "Compound");
      if (s.fields.size() == 1) f.fields[s.fields[0]].index_slot = static_cast<std::uint16_t>(i);
      if (s.fields.size() == 1) f.fields[s.fields[0]].attributes |= kFieldIndexed;
      x.key_length = length;
      x.first_unique_table = -1;
      x.current_index_record = -1;
      x.old_key = static_cast<std::uint8_t*>(platform::heap_alloc(length, "old"));
      x.new_key = static_cast<std::uint8_t*>(platform::heap_alloc(length, "new"));
      char name[32];
      QMI_index_file_name(f, x, name, sizeof name);
      write_file(name, control_block(length, s.scheme1));
      db_->index = &x;
      ASSERT_GE(QMI_open_index(), 0);
    }
    use(0);
  }

  static Bytes control_block(std::uint16_t key_length, bool scheme1) {
    Bytes b(512, 0);
    put_le32(b, 2, 1);
    b[7] = scheme1 ? 0x08 : 0;
    put_le16(b, 8, key_length);
    put_le16(b, 10, index_table_capacity(key_length));
    put_le16(b, 12, 12);
    put_le32(b, 18, 0xFFFFFFFFu);
    return b;
  }

  void use(std::size_t i) {
    db_->form = &form();
    db_->index = &form().indexes[i];
  }
  IndexDescriptor& index() { return *db_->index; }

  static Bytes image(const Values& v) {
    Bytes r(kRecordLength, 0);
    put_le32(r, 2, static_cast<std::uint32_t>(v.num));
    std::memcpy(r.data() + 6, v.name.data(), std::min<std::size_t>(v.name.size(), 20));
    std::uint32_t bits;
    std::memcpy(&bits, &v.price, 4);
    put_le32(r, 26, bits);
    put_le32(r, 30, v.day);
    put_le16(r, 34, static_cast<std::uint16_t>(v.small));
    std::memcpy(r.data() + 36, v.code.data(), std::min<std::size_t>(v.code.size(), 20));
    return r;
  }

  // The key of `record` under the current index.
  Bytes key_of(const Bytes& record) {
    IndexDescriptor& x = index();
    Bytes key(x.key_length, 0);
    std::size_t at = 0;
    for (int k = 0; k < x.field_count; ++k) {
      Field& field = form().fields[x.field_numbers[k]];
      if (x.fast_text) {
        char text[21] = {};
        std::memcpy(text, record.data() + field.position, 20);
        db_->field = &field;
        put_le32(key, at, static_cast<std::uint32_t>(QMI_fast_text_hash(text)));
        at += 4;
      } else {
        std::memcpy(key.data() + at, record.data() + field.position, field.key_size);
        at += field.key_size;
      }
    }
    return key;
  }

  std::int32_t records() {
    return static_cast<std::int32_t>(platform::file_size(form().fdata) / kRecordLength);
  }

  // Appends a record to the data file (no index entry).
  std::int32_t append(const Bytes& record) {
    const std::int32_t n = records();
    EXPECT_EQ(platform::file_write(form().fdata, std::int64_t{n} * kRecordLength, record), kRecordLength);
    images_[n] = record;
    return n;
  }

  // Adds the record's entry to every index.
  std::int32_t add_entry(std::int32_t n) {
    std::int32_t first = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(form().field_indexes); ++i) {
      use(i);
      const Bytes key = key_of(images_[n]);
      std::memcpy(index().new_key, key.data(), key.size());
      form().current_record = n;
      std::int32_t rc = QMI_add_index_entry();
      if (rc < 0 && first == 0) first = rc;
    }
    use(0);
    return first;
  }

  std::int32_t add(const Values& v) {
    const std::int32_t n = append(image(v));
    EXPECT_EQ(add_entry(n), 0);
    return n;
  }

  // Removes the record's entry from every index and marks it deleted.
  std::int32_t remove(std::int32_t n) {
    std::int32_t first = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(form().field_indexes); ++i) {
      use(i);
      const Bytes key = key_of(images_[n]);
      std::memcpy(index().old_key, key.data(), key.size());
      form().current_record = n;
      std::int32_t rc = QMI_delete_index_entry();
      if (rc < 0 && first == 0) first = rc;
    }
    use(0);
    images_[n][0] |= kRecordDeleted;
    const std::uint8_t status = images_[n][0];
    platform::file_write(form().fdata, std::int64_t{n} * kRecordLength,
                         std::span<const std::uint8_t>(&status, 1));
    return first;
  }

  // Changes a live record the way saving a modification does: its entries
  // leave under the old key and come back under the new one, with the same
  // record number.
  std::int32_t modify(std::int32_t n, const Bytes& record) {
    std::int32_t first = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(form().field_indexes); ++i) {
      use(i);
      const Bytes key = key_of(images_[n]);
      std::memcpy(index().old_key, key.data(), key.size());
      form().current_record = n;
      std::int32_t rc = QMI_delete_index_entry();
      if (rc < 0 && first == 0) first = rc;
    }
    images_[n] = record;
    EXPECT_EQ(platform::file_write(form().fdata, std::int64_t{n} * kRecordLength, record), kRecordLength);
    std::int32_t rc = add_entry(n);
    return first != 0 ? first : rc;
  }

  // Live records and their keys under the current index.
  std::map<std::int32_t, Bytes> live_keys() {
    std::map<std::int32_t, Bytes> out;
    for (auto& [n, r] : images_)
      if (!(r[0] & kRecordDeleted)) out[n] = key_of(r);
    return out;
  }

  // Reads the whole index in order: the record numbers.
  std::vector<std::int32_t> scan() {
    std::vector<std::int32_t> out;
    form().current_record = -1;
    std::int32_t rc = QMI_read_first_indexed_record(' ');
    std::size_t guard = images_.size() + 2;
    while (rc >= 0 && guard-- > 0) {
      out.push_back(rc);
      rc = QMI_read_next_indexed_record(' ');
    }
    EXPECT_EQ(rc, kErrorEndOfFile);
    return out;
  }

  std::string check() { return check_index(live_keys()); }

  Bytes block(std::uint32_t n) {
    Bytes b(512);
    EXPECT_EQ(platform::file_read(index().findex, std::int64_t{n} * 512, b), 512);
    return b;
  }
  void put_block(std::uint32_t n, const Bytes& b) {
    ASSERT_EQ(platform::file_write(index().findex, std::int64_t{n} * 512, b), 512);
  }

  std::map<std::int32_t, Bytes> images_;
};

}  // namespace index_test
