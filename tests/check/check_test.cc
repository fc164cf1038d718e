// Checking databases for damage: builder-made databases of every shape are
// found sound, damage planted in a copy is reported with its form, index,
// block and record, and the check changes no byte and no time stamp.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/form_load.h"
#include "engine/records.h"
#include "index/index_file.h"
#include "index/index_format.h"
#include "index/index_table_format.h"
#include "maintain/check_output.h"
#include "maintain/form_check.h"
#include "platform/clock.h"
#include "write/write_fixture.h"

namespace check_test {
namespace {

using write_test::Bytes;
using write_test::FieldDef;
using write_test::FormDef;
using write_test::Schema;

constexpr const char* kStock = "Stock";
constexpr const char* kKinds = "Kinds";
constexpr int kStockRecords = 60;
constexpr int kQtyValues = 7;  // Qty of record n is n % 7: chains of 8 or 9 records

// "Stock": Code (unique, 10 characters: 26 entries a table), Qty
// (duplicates), Label (100 characters: 4 entries a table, a deep tree).
FormDef stock_form(std::uint16_t type, std::uint8_t scheme, bool fast_label) {
  FormDef f;
  f.name = kStock;
  f.type = type;
  FieldDef label = write_test::text_field("Label", 100, dbbuild::kIndexed);
  if (fast_label) label.index_type = dbbuild::kFastText;
  f.fields = {write_test::text_field("Code", 10, dbbuild::kIndexed | dbbuild::kUnique),
              write_test::number_field("Qty", 0, 4, dbbuild::kIndexed), label,
              write_test::text_field("Note", 7)};
  for (FieldDef& field : f.fields) field.index_scheme = scheme;
  for (int n = 0; n < kStockRecords; ++n) {
    char code[11];
    std::snprintf(code, sizeof code, "C%03d", (n * 37) % 100);  // not in key order
    char text[40];
    std::snprintf(text, sizeof text, "Label %03d", (n * 13) % kStockRecords);
    f.records.push_back(
        built_test::record({built_test::text("Code", code), built_test::integer("Qty", n % kQtyValues),
                            built_test::text("Label", text), built_test::text("Note", "n")},
                           n % 11 == 5));
  }
  return f;
}

// "Kinds": a choice, a long date, a float and a time, indexed; in a
// version 5 database also a compound index over choice and date.
FormDef kinds_form(bool compound, std::uint8_t scheme) {
  FormDef f;
  f.name = kKinds;
  FieldDef kind = dbbuild::field_def("Kind", dbbuild::kChoice, -1, dbbuild::kIndexed);
  kind.choices = {"Red", "Green", "Blue"};
  FieldDef day = write_test::long_date_field("Day", dbbuild::kIndexed);
  FieldDef price = write_test::number_field("Price", 1, 4, dbbuild::kIndexed, 8, 2);
  FieldDef at = dbbuild::field_def("At", dbbuild::kTime, -1, 0);
  f.fields = {kind, day, price, at};
  for (FieldDef& field : f.fields) field.index_scheme = scheme;
  if (compound) {
    dbbuild::CompoundIndexDef by;
    by.name = "By Kind And Day";
    by.fields = {"Kind", "Day"};
    by.scheme = scheme;
    f.compound_indexes.push_back(by);
  }
  for (int n = 0; n < 30; ++n) {
    char date[11];
    std::snprintf(date, sizeof date, "19%02d-%02d-%02d", 50 + n % 9, 1 + n % 12, 1 + n % 28);
    f.records.push_back(built_test::record({{"Kind", dbbuild::Value::of_integer(n % 4)},
                                            built_test::text("Day", date),
                                            built_test::real("Price", (n % 5) * 1.25 - 2.5),
                                            built_test::text("At", "12:34:56")},
                                           n % 7 == 3));
  }
  return f;
}

struct Shape {
  const char* name;
  dbbuild::DictionaryVersion version;
  std::uint8_t scheme;
  std::uint16_t stock_type;  // 0 plain, 0x0004 scrambled, 0x0400 scrambled and rotated
  Schema::IndexRecords index_records;
  bool fast_label;
};

Schema schema_of(const Shape& shape) {
  Schema s = built_test::base_schema(shape.version, "CHECKS", 'K');
  s.index_records = shape.index_records;
  s.forms.push_back(stock_form(shape.stock_type, shape.scheme, shape.fast_label));
  s.forms.push_back(kinds_form(shape.version == dbbuild::DictionaryVersion::V5, shape.scheme));
  return s;
}

std::string lines(const std::vector<CheckFinding>& findings) {
  std::string out;
  for (const CheckFinding& f : findings) out += format_finding(f) + "\n";
  return out;
}

// An index entry reachable from the root, in tree order.
struct Reached {
  std::uint32_t block;
  int entry;
  std::uint32_t record;  // record field: a record, or a duplicates block
  std::uint8_t kind;
  std::uint32_t left;
  bool leaf;
};

// Every entry of index file `file` reachable from its root, in tree order,
// read straight from the layout.
std::vector<Reached> reachable(const Bytes& file, std::uint16_t key_length) {
  std::vector<Reached> out;
  const std::size_t es = key_length + kIndexEntryOverhead;
  std::function<void(std::uint32_t)> walk = [&](std::uint32_t block) {
    Bytes b(kIndexBlockSize + es + 1, 0);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(block * kIndexBlockSize), kIndexBlockSize,
                b.begin());
    const IndexTable t{b.data(), es};
    const bool leaf = t.right() == 0;
    for (int e = 0; e < t.count(); ++e) {
      if (!leaf) walk(t.left(e));
      out.push_back({block, e, t.record(e), t.kind(e), t.left(e), leaf});
    }
    if (!leaf) walk(t.right());
  };
  const auto root = static_cast<std::int32_t>(le32(file, kControlFirstUniqueTable));
  if (root > 0) walk(static_cast<std::uint32_t>(root));
  return out;
}

// The block of the data slot that holds `record` in the duplicates chain
// headed by slot `slot` of block `block`; 0 when the chain does not hold it.
std::uint32_t chain_block_of(const Bytes& file, std::uint32_t block, int slot, std::uint32_t record) {
  for (int step = 0; step < 1000; ++step) {
    const std::size_t at =
        block * kIndexBlockSize + kSlotsStart + kSlotSize * static_cast<std::size_t>(slot - 1);
    const int count = file[at + kSlotCount];
    for (int p = 0; count <= kSlotCapacity && p < count; ++p)
      if (le32(file, at + kSlotRecords + 4 * static_cast<std::size_t>(p)) == record) return block;
    slot = file[at + kSlotNextSlot];
    if (slot == 0) return 0;
    block = le32(file, at + kSlotNextBlock);
  }
  return 0;
}

// Where the key of entry `r` lies in its index file.
std::size_t key_at(const Reached& r, std::uint16_t key_length) {
  return r.block * kIndexBlockSize + kIndexTableHead + static_cast<std::size_t>(r.entry) * (key_length + 9u) +
         kEntryKey;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  database_test::write_bytes(path, bytes);
}

class CheckTest : public write_test::WriteTest {
 protected:
  // The form loaded with its attributes (not opened), for file names and
  // index descriptors.
  Form& loaded(const char* name) {
    if (QMI_get_form_number(name) < 0) {
      EXPECT_EQ(QM_load_form_attributes(name), 0);
    }
    return form(name);
  }
  IndexDescriptor& index_of(const char* form_name, const char* index_name) {
    Form& f = loaded(form_name);
    for (int i = 0; i < f.field_indexes + f.compound_indexes; ++i)
      if (std::string(f.indexes[i].name) == index_name) return f.indexes[i];
    ADD_FAILURE() << "no index " << index_name;
    return f.indexes[0];
  }
  std::filesystem::path index_path(const char* form_name, const char* index_name) {
    char name[32];
    QMI_index_file_name(loaded(form_name), index_of(form_name, index_name), name, sizeof name);
    return db_ / name;
  }
  std::filesystem::path dictionary_path() {
    char file[13];
    std::snprintf(file, sizeof file, "RDRR%cAAA.DBM", db().letter);
    return db_ / file;
  }
  std::vector<CheckFinding> check_database() {
    std::vector<CheckFinding> findings;
    const std::int32_t rc = QM_check_database(findings);
    EXPECT_EQ(rc, static_cast<std::int32_t>(findings.size())) << lines(findings);
    return findings;
  }
};

// ---- Sound databases -------------------------------------------------------

class SoundShapes : public CheckTest, public testing::WithParamInterface<Shape> {};

TEST_P(SoundShapes, NothingIsFound) {
  start(schema_of(GetParam()));
  std::vector<CheckFinding> findings;
  EXPECT_EQ(QM_check_database(findings), 0) << lines(findings);
  EXPECT_EQ(QM_check_form(kStock, findings), 0) << lines(findings);
  EXPECT_EQ(QM_check_form(kKinds, findings), 0) << lines(findings);
  EXPECT_EQ(findings.size(), 0u) << lines(findings);
}

INSTANTIATE_TEST_SUITE_P(Builder, SoundShapes,
                         testing::Values(Shape{"V5Scheme0Scrambled", dbbuild::DictionaryVersion::V5, 0,
                                               0x0004, Schema::IndexRecords::LiveAndDeleted, false},
                                         Shape{"V5Scheme1Rotated", dbbuild::DictionaryVersion::V5, 1, 0x0400,
                                               Schema::IndexRecords::Live, false},
                                         Shape{"V8FastText", dbbuild::DictionaryVersion::V8, 0, 0,
                                               Schema::IndexRecords::Live, true},
                                         Shape{"V8Scheme1", dbbuild::DictionaryVersion::V8, 1, 0x0004,
                                               Schema::IndexRecords::LiveAndDeleted, false},
                                         Shape{"OldestScheme0", dbbuild::DictionaryVersion::Oldest, 0, 0x0400,
                                               Schema::IndexRecords::LiveAndDeleted, false},
                                         Shape{"OldestScheme1", dbbuild::DictionaryVersion::Oldest, 1, 0,
                                               Schema::IndexRecords::Live, true}),
                         [](const testing::TestParamInfo<Shape>& p) { return std::string(p.param.name); });

// Records saved and deleted through the engine: splits leave their old
// blocks unused, deletions leave vacant entries and removed numbers; none of
// that is damage.
TEST_F(CheckTest, AfterSavesAndDeletesThroughTheEngineNothingIsFound) {
  start(schema_of({"", dbbuild::DictionaryVersion::V5, 0, 0x0004, Schema::IndexRecords::Live, false}));
  ASSERT_GE(QM_open_form(kStock, ""), 0);
  for (int n = 0; n < 40; ++n) {
    ASSERT_EQ(QM_clear_record(kStock), 0);
    ASSERT_EQ(put_text(kStock, "Code", "N" + std::to_string(n)), 0);
    ASSERT_EQ(put_int32(kStock, "Qty", n % 3), 0);
    ASSERT_EQ(put_text(kStock, "Label", "New " + std::to_string(n % 9)), 0);
    ASSERT_GE(QM_save_record(kStock), 0);
  }
  for (const std::int32_t n : {0, 7, 33, 61, 80}) {
    ASSERT_EQ(QM_read_record(kStock, n), n);
    ASSERT_EQ(QM_delete_record(kStock), 0);
  }
  ASSERT_GE(QM_close_form(kStock), 0);
  EXPECT_EQ(check_database().size(), 0u);
}

// Another process saves, changes and deletes records of the form while the
// check runs again and again: every check sees the form between two writes
// and finds nothing, without a network (the writers' lock of this driver's
// processes) and in network mode 'S' (a reader's lock of the form).
TEST_F(CheckTest, AFormAnotherProcessIsWritingIsFoundSound) {
  // Real time: the writer is a process of its own, and the check waits for
  // its writes to end.
  platform::clock_set_for_testing(nullptr, nullptr);
  for (const std::uint8_t network_type : {std::uint8_t{0}, std::uint8_t{3}}) {
    SCOPED_TRACE(static_cast<int>(network_type));
    Schema s = schema_of({"", dbbuild::DictionaryVersion::V5, 0, 0x0004, Schema::IndexRecords::Live, false});
    s.network_type = network_type;
    prepare(s);
    copy_pristine();
    write_file(de_ / "DENETWRK.OVL", Bytes(129 * 33, 0));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ::close(ready[0]);
      open_as_is();
      if (QM_open_form(kStock, "") < 0) _exit(10);
      if (::write(ready[1], "r", 1) != 1) _exit(11);
      // Another user's lock (the check's) refuses a write now and then: the
      // writer tries again a moment later, as an application does, for up
      // to a minute (the checks follow one another without a pause, and a
      // loaded machine may give the writer few moments between them).
      auto retried = [](const std::function<std::int32_t()>& write) {
        for (int attempt = 0; attempt < 60000; ++attempt) {
          const std::int32_t rc = write();
          if (rc != kErrorPossibleDeadlock) return rc;
          ::usleep(1000);
        }
        return std::int32_t{kErrorPossibleDeadlock};
      };
      std::vector<std::int32_t> saved;
      for (int n = 0; n < 600; ++n) {
        std::int32_t rc = 0;
        switch (n % 3) {
          case 0:
            QM_clear_record(kStock);
            put_text(kStock, "Code", "W" + std::to_string(n));
            put_int32(kStock, "Qty", n % 5);
            put_text(kStock, "Label", "Written " + std::to_string(n % 17));
            rc = retried([] { return QM_save_record(kStock); });
            if (rc >= 0) saved.push_back(rc);
            break;
          case 1:
            rc = QM_read_record(kStock, 1 + n % 50);
            if (rc == kErrorRecordDeleted) break;
            if (rc < 0) _exit(12);
            put_int32(kStock, "Qty", n % 6);
            put_text(kStock, "Label", "Changed " + std::to_string(n));
            rc = retried([] { return QM_modify_record(kStock); });
            break;
          default:
            if (saved.size() < 2) break;
            if (QM_read_record(kStock, saved.front()) < 0) _exit(13);
            saved.erase(saved.begin());
            rc = retried([] { return QM_delete_record(kStock); });
            break;
        }
        if (rc < 0 && rc != kErrorRecordDeleted) _exit(14);
      }
      QM_close_form(kStock);
      _exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    open_as_is();
    int checks = 0;
    int status = 0;
    for (;;) {
      const bool writing = ::waitpid(writer, &status, WNOHANG) == 0;
      std::vector<CheckFinding> findings;
      const std::int32_t rc = QM_check_form(kStock, findings);
      ASSERT_EQ(rc, 0) << "check " << checks << ":\n" << lines(findings);
      ++checks;
      if (!writing) break;
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(checks, 1);
    close_all();
  }
}

// ---- Undo journals -------------------------------------------------------------

// One journal entry as the undo journal lays it out: kind 1 the image of
// bytes at `offset`, kind 2 the file's length before (`offset`).
Bytes journal_entry(std::uint8_t kind, std::int16_t form, const std::string& path, std::int64_t offset,
                    const Bytes& image) {
  Bytes e(22 + path.size() + image.size() + 4, 0);
  put_le32(e, 0, 0x4A554856);
  e[4] = kind;
  put_le16(e, 6, static_cast<std::uint16_t>(form));
  put_le16(e, 8, static_cast<std::uint16_t>(path.size()));
  put_le32(e, 10, static_cast<std::uint32_t>(image.size()));
  put_le32(e, 14, static_cast<std::uint32_t>(offset));
  put_le32(e, 18, static_cast<std::uint32_t>(static_cast<std::uint64_t>(offset) >> 32));
  std::copy(path.begin(), path.end(), e.begin() + 22);
  std::copy(image.begin(), image.end(), e.begin() + 22 + static_cast<std::ptrdiff_t>(path.size()));
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < e.size() - 4; ++i) h = (h ^ e[i]) * 16777619u;
  put_le32(e, e.size() - 4, h);
  return e;
}

// A killed statement's journal: the first record overwritten and a record
// appended, its images kept. Whoever may write the files gives it back at
// the next opening, and the check finds nothing then; one who may not
// leaves it, and the check reports it waiting. A journal whose owner lives
// (held deny-all) is never touched, and is not waiting.
TEST_F(CheckTest, AKilledStatementsJournalIsGivenBackByTheNextOpeningOrReportedWaiting) {
  start(schema_of({"", dbbuild::DictionaryVersion::V5, 0, 0x0004, Schema::IndexRecords::Live, false}));
  ASSERT_GE(QM_open_form(kStock, ""), 0);
  Form& f = form(kStock);
  const std::filesystem::path data = file_of(f, ".DBM");
  const std::size_t length = f.record_length;
  const std::int16_t number = f.dictionary_number;
  const char letter = db().letter;
  close_all();
  const Bytes before = file_bytes(data);
  ASSERT_GE(before.size(), length);
  const std::string path = std::filesystem::canonical(data).string();
  Bytes journal = journal_entry(2, number, path, static_cast<std::int64_t>(before.size()), {});
  const Bytes first(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(length));
  const Bytes image = journal_entry(1, number, path, 0, first);
  journal.insert(journal.end(), image.begin(), image.end());
  // What the kill left: record 0 overwritten, one more record appended.
  Bytes damaged = before;
  std::fill(damaged.begin(), damaged.begin() + static_cast<std::ptrdiff_t>(length), std::uint8_t{0x5A});
  damaged.insert(damaged.end(), length, std::uint8_t{0x0C});
  write_file(data, damaged);
  const std::string name = std::string("VHJ") + letter + "0000000100.UND";
  write_file(db_ / name, journal);
  // A live owner's journal, with the same entries: held deny-all here.
  const std::string live = std::string("VHJ") + letter + "0000000200.UND";
  write_file(db_ / live, journal);
  const platform::FileResult<int> held = platform::file_open(
      (db_ / live).string(), platform::ShareMode::DenyAll, platform::AccessMode::ReadWrite);
  ASSERT_TRUE(held.ok());

  // A user who may not write: the journal waits.
  platform::file_refuse_writing(platform::FileError::AccessDenied);
  open_as_is();
  std::vector<CheckFinding> findings = check_database();
  platform::file_refuse_writing(platform::FileError::None);
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(format_finding(findings[0]),
            name + ": undo journal waiting: a killed statement not yet given back");
  for (const CheckFinding& finding : findings) EXPECT_NE(finding.form, live);
  close_all();
  EXPECT_EQ(file_bytes(data), damaged);

  // One who may: given back before anything reads, the journal removed.
  open_as_is();
  EXPECT_EQ(file_bytes(data), before);
  EXPECT_FALSE(std::filesystem::exists(db_ / name));
  EXPECT_EQ(check_database().size(), 0u) << lines(check_database());
  EXPECT_EQ(file_bytes(db_ / live), journal);
  close_all();
  platform::file_close(held.value);
}

// ---- Planted damage ----------------------------------------------------------

// A finding the damage must give: `what` is a part of the finding's text.
struct Wanted {
  std::string index;
  std::int64_t block;
  std::int64_t record;
  std::string what;
};

// Every finding is wanted and every wanted finding is there.
void expect_exactly(const std::vector<CheckFinding>& got, const std::vector<Wanted>& wanted) {
  auto matches = [](const CheckFinding& f, const Wanted& w) {
    return f.form == kStock && f.index == w.index && f.block == w.block && f.record == w.record &&
           f.what.find(w.what) != std::string::npos;
  };
  for (const CheckFinding& f : got) {
    bool found = false;
    for (const Wanted& w : wanted) found = found || matches(f, w);
    EXPECT_TRUE(found) << "unexpected: " << format_finding(f);
  }
  for (const Wanted& w : wanted) {
    bool found = false;
    for (const CheckFinding& f : got) found = found || matches(f, w);
    EXPECT_TRUE(found) << "missing: " << w.index << " block " << w.block << " record " << w.record << ": "
                       << w.what << "\nfound:\n"
                       << lines(got);
  }
}

// A damage case: changes the files of the open database and says what the
// check must find.
struct Damage {
  const char* name;
  std::function<std::vector<Wanted>(CheckTest&)> plant;
};

class PlantedDamage : public CheckTest, public testing::WithParamInterface<Damage> {
 public:
  using CheckTest::dictionary_counters;
  using CheckTest::dictionary_path;
  using CheckTest::file_bytes;
  using CheckTest::file_of;
  using CheckTest::index_of;
  using CheckTest::index_path;
  using CheckTest::loaded;
  Bytes dictionary() { return file_bytes(dictionary_path()); }
  std::size_t counter_offset(bool deleted) {
    const bool v5 = db().DataEase_version == 5;
    return static_cast<std::size_t>(loaded(kStock).dictionary_number) * db().rdrr_record_length +
           (deleted ? (v5 ? 34 : 33) : (v5 ? 30 : 29));
  }
};

Schema damage_schema() {
  return schema_of({"", dbbuild::DictionaryVersion::V5, 0, 0x0004, Schema::IndexRecords::Live, false});
}

// The live record numbers of Stock, from the builder's schema.
bool stock_live(int n) { return n % 11 != 5; }

const Damage kDamages[] = {
    {"RecordCounter",
     [](CheckTest& t) -> std::vector<Wanted> {
       auto& p = static_cast<PlantedDamage&>(t);
       Bytes d = p.dictionary();
       const std::size_t at = p.counter_offset(false);
       put_le32(d, at, le32(d, at) + 1);
       write_file(p.dictionary_path(), d);
       return {{"", -1, -1, "dictionary record count 61, the data file holds 60 record places"}};
     }},
    {"DeletedCounter",
     [](CheckTest& t) -> std::vector<Wanted> {
       auto& p = static_cast<PlantedDamage&>(t);
       Bytes d = p.dictionary();
       const std::size_t at = p.counter_offset(true);
       put_le32(d, at, le32(d, at) - 2);
       write_file(p.dictionary_path(), d);
       return {{"", -1, -1, "dictionary deleted count 3, the data file holds 5 deleted records"}};
     }},
    {"EntryForADeletedRecord",
     [](CheckTest& t) -> std::vector<Wanted> {
       // Record 12 (Qty 5, shared) is marked deleted by its status byte;
       // its entries stay.
       auto& p = static_cast<PlantedDamage&>(t);
       const std::filesystem::path data = p.file_of(p.loaded(kStock), ".DBM");
       Bytes d = p.file_bytes(data);
       const std::size_t length = p.loaded(kStock).record_length;
       d[12 * length] |= kRecordDeleted;
       write_file(data, d);
       std::vector<Wanted> out{
           {"", -1, -1, "dictionary deleted count 5, the data file holds 6 deleted records"}};
       for (const char* index : {"Code", "Label"}) {
         const IndexDescriptor& x = p.index_of(kStock, index);
         for (const Reached& r : reachable(p.file_bytes(p.index_path(kStock, index)), x.key_length))
           if (r.kind == kEntrySingle && r.record == 12)
             out.push_back({index, r.block, 12, "entry for a deleted record"});
       }
       // In Qty the record sits in the duplicates chain of its key (5): the
       // finding names the block of its data slot.
       const IndexDescriptor& qty = p.index_of(kStock, "Qty");
       const Bytes file = p.file_bytes(p.index_path(kStock, "Qty"));
       for (const Reached& r : reachable(file, qty.key_length))
         if (is_duplicates_head(r.kind) && le32(file, key_at(r, qty.key_length)) == 5)
           out.push_back(
               {"Qty", chain_block_of(file, r.record, r.kind, 12), 12, "entry for a deleted record"});
       EXPECT_EQ(out.size(), 4u);
       return out;
     }},
    {"LiveRecordMissing",
     [](CheckTest& t) -> std::vector<Wanted> {
       // The entry of record 20 in Code is made vacant, as a deletion
       // would leave it.
       auto& p = static_cast<PlantedDamage&>(t);
       const std::filesystem::path path = p.index_path(kStock, "Code");
       Bytes file = p.file_bytes(path);
       const IndexDescriptor& x = p.index_of(kStock, "Code");
       for (const Reached& r : reachable(file, x.key_length))
         if (r.kind == kEntrySingle && r.record == 20)
           file[r.block * kIndexBlockSize + kIndexTableHead +
                static_cast<std::size_t>(r.entry) * (x.key_length + 9u) + kEntryKind] = kEntryVacant;
       write_file(path, file);
       return {{"Code", -1, 20, "live record missing from the index"}};
     }},
    {"BrokenDuplicatesChain",
     [](CheckTest& t) -> std::vector<Wanted> {
       // The head slot of the chain of Qty 3 points beyond the file.
       auto& p = static_cast<PlantedDamage&>(t);
       const std::filesystem::path path = p.index_path(kStock, "Qty");
       Bytes file = p.file_bytes(path);
       const IndexDescriptor& x = p.index_of(kStock, "Qty");
       std::vector<Wanted> out;
       for (const Reached& r : reachable(file, x.key_length)) {
         if (!is_duplicates_head(r.kind) || le32(file, key_at(r, x.key_length)) != 3) continue;
         const std::size_t slot = r.record * kIndexBlockSize + kSlotsStart + kSlotSize * (r.kind - 1u);
         put_le32(file, slot + kSlotNextBlock, static_cast<std::uint32_t>(file.size() / kIndexBlockSize + 4));
         out.push_back({"Qty", r.record, -1, "points to block"});
       }
       EXPECT_EQ(out.size(), 1u);
       write_file(path, file);
       for (int n = 3; n < kStockRecords; n += kQtyValues)
         if (stock_live(n)) out.push_back({"Qty", -1, n, "live record missing from the index"});
       return out;
     }},
    {"HeadNamesAnEarlierLastSlot",
     [](CheckTest& t) -> std::vector<Wanted> {
       // The head of the chain of Qty 3 (eight records: two data slots)
       // names the first data slot as the last.
       auto& p = static_cast<PlantedDamage&>(t);
       const std::filesystem::path path = p.index_path(kStock, "Qty");
       Bytes file = p.file_bytes(path);
       const IndexDescriptor& x = p.index_of(kStock, "Qty");
       std::vector<Wanted> out;
       for (const Reached& r : reachable(file, x.key_length)) {
         if (!is_duplicates_head(r.kind) || le32(file, key_at(r, x.key_length)) != 3) continue;
         const std::size_t head = r.record * kIndexBlockSize + kSlotsStart + kSlotSize * (r.kind - 1u);
         const std::uint32_t first_block = le32(file, head + kSlotNextBlock);
         const std::uint8_t first_slot = file[head + kSlotNextSlot];
         EXPECT_FALSE(le32(file, head + kSlotLastBlock) == first_block &&
                      file[head + kSlotLastSlot] == first_slot);
         put_le32(file, head + kSlotLastBlock, first_block);
         file[head + kSlotLastSlot] = first_slot;
         out.push_back({"Qty", r.record, -1,
                        "names " + std::to_string(first_block) + "/" + std::to_string(first_slot) +
                            " as its last slot"});
       }
       EXPECT_EQ(out.size(), 1u);
       write_file(path, file);
       return out;
     }},
    {"KeyOutOfOrder",
     [](CheckTest& t) -> std::vector<Wanted> {
       // Two neighbouring entries of a Code leaf change places.
       auto& p = static_cast<PlantedDamage&>(t);
       const std::filesystem::path path = p.index_path(kStock, "Code");
       Bytes file = p.file_bytes(path);
       const IndexDescriptor& x = p.index_of(kStock, "Code");
       const std::size_t es = x.key_length + 9u;
       const std::vector<Reached> entries = reachable(file, x.key_length);
       for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
         const Reached& a = entries[i];
         const Reached& b = entries[i + 1];
         if (!a.leaf || b.block != a.block || a.kind != kEntrySingle || b.kind != kEntrySingle) continue;
         const std::size_t at =
             a.block * kIndexBlockSize + kIndexTableHead + static_cast<std::size_t>(a.entry) * es;
         std::swap_ranges(file.begin() + static_cast<std::ptrdiff_t>(at),
                          file.begin() + static_cast<std::ptrdiff_t>(at + es),
                          file.begin() + static_cast<std::ptrdiff_t>(at + es));
         write_file(path, file);
         return {{"Code", a.block, a.record, "key out of order at entry " + std::to_string(b.entry)}};
       }
       ADD_FAILURE() << "no leaf with two entries";
       return {};
     }},
    {"BlockPointerBeyondTheFile",
     [](CheckTest& t) -> std::vector<Wanted> {
       // The root of Code points below its first entry to a block beyond
       // the file: the records of that leaf go missing.
       auto& p = static_cast<PlantedDamage&>(t);
       const std::filesystem::path path = p.index_path(kStock, "Code");
       Bytes file = p.file_bytes(path);
       const IndexDescriptor& x = p.index_of(kStock, "Code");
       const auto root = le32(file, kControlFirstUniqueTable);
       const std::vector<Reached> entries = reachable(file, x.key_length);
       // The first entry in tree order lies in the leftmost leaf, which
       // hangs below entry 0 of an inner root.
       bool two_levels = false;
       for (const Reached& r : entries)
         two_levels = two_levels || (r.block == root && r.entry == 0 && !r.leaf &&
                                     r.left == entries.front().block && entries.front().leaf);
       EXPECT_TRUE(two_levels) << "Code needs a root over leaves";
       if (!two_levels) return {};
       const std::uint32_t leaf = entries.front().block;
       const auto beyond = static_cast<std::uint32_t>(file.size() / kIndexBlockSize + 2);
       put_le32(file, root * kIndexBlockSize + kIndexTableHead + kEntryLeftPointer, beyond);
       write_file(path, file);
       std::vector<Wanted> out{
           {"Code", root, -1,
            "left pointer of entry 0 points to block " + std::to_string(beyond) + " beyond the file"}};
       for (const Reached& r : entries)
         if (r.block == leaf) out.push_back({"Code", -1, r.record, "live record missing from the index"});
       return out;
     }},
    {"PartialRecordAtTheEnd",
     [](CheckTest& t) -> std::vector<Wanted> {
       auto& p = static_cast<PlantedDamage&>(t);
       const std::filesystem::path data = p.file_of(p.loaded(kStock), ".DBM");
       Bytes d = p.file_bytes(data);
       d.insert(d.end(), {0x0C, 0, 1, 2, 3});
       write_file(data, d);
       return {{"", -1, kStockRecords, "data file ends with a partial record of 5 bytes"}};
     }},
};

TEST_P(PlantedDamage, IsReportedWhereItLies) {
  start(damage_schema());
  std::vector<CheckFinding> before;
  ASSERT_EQ(QM_check_database(before), 0) << lines(before);
  std::vector<Wanted> wanted = GetParam().plant(*this);
  ASSERT_FALSE(wanted.empty());
  const std::vector<CheckFinding> found = check_database();
  expect_exactly(found, wanted);
  std::vector<CheckFinding> form_only;
  EXPECT_EQ(QM_check_form(kStock, form_only), static_cast<std::int32_t>(found.size()));
  EXPECT_EQ(lines(form_only), lines(found)) << "Kinds has nothing to report";
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedDamage, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& p) { return std::string(p.param.name); });

// A value its field cannot hold: the choice of record 0 of Kinds beyond its
// three choices. The indexes over the field then hold the record under
// another key.
TEST_F(CheckTest, AValueTheFieldCannotHoldIsReportedWithItsRecord) {
  start(schema_of({"", dbbuild::DictionaryVersion::V5, 0, 0, Schema::IndexRecords::Live, false}));
  Form& kinds = loaded(kKinds);
  const std::filesystem::path data = file_of(kinds, ".DBM");
  Bytes d = file_bytes(data);
  d[field(kKinds, "Kind").position] = 9;
  write_file(data, d);
  const std::vector<CheckFinding> found = check_database();
  ASSERT_EQ(found.size(), 3u) << lines(found);
  EXPECT_EQ(format_finding(found[0]),
            "Kinds: record 0: field Kind: choice number beyond the field's choices");
  for (const char* index : {"Kind", "By Kind And Day"}) {
    bool reported = false;
    for (const CheckFinding& f : found)
      reported = reported || (f.form == kKinds && f.index == index && f.record == 0 && f.block > 0 &&
                              f.what == "record under a wrong key");
    EXPECT_TRUE(reported) << index << "\n" << lines(found);
  }
}

// The system forms are checked as the others are.
TEST_F(CheckTest, SystemFormsAreChecked) {
  start(damage_schema());
  const std::filesystem::path users = db_ / "USERKAAA.DBM";
  Bytes d = file_bytes(users);
  const std::size_t length = loaded("Users").record_length;
  ASSERT_EQ(d.size() % length, 0u);
  d.push_back(0);
  write_file(users, d);
  const std::vector<CheckFinding> found = check_database();
  ASSERT_EQ(found.size(), 1u) << lines(found);
  EXPECT_EQ(format_finding(found[0]), "Users: record " + std::to_string(d.size() / length) +
                                          ": data file ends with a partial record of 1 bytes");
}

// ---- Files the check cannot read -------------------------------------------

TEST_F(CheckTest, AMissingIndexFileStopsTheFormCheckAndIsOneFindingOfTheDatabase) {
  start(damage_schema());
  std::filesystem::remove(index_path(kStock, "Qty"));
  ASSERT_EQ(QM_clear_form_attributes(kStock), 0);
  std::vector<CheckFinding> findings;
  EXPECT_LT(QM_check_form(kStock, findings), 0);
  const std::vector<CheckFinding> all = check_database();
  ASSERT_EQ(all.size(), 1u) << lines(all);
  EXPECT_EQ(all[0].form, kStock);
  EXPECT_EQ(all[0].what.rfind("not checked: ", 0), 0u) << all[0].what;
}

TEST_F(CheckTest, AnUnknownFormIsRefused) {
  start(damage_schema());
  std::vector<CheckFinding> findings;
  EXPECT_EQ(QM_check_form("Nowhere", findings), kErrorUnknownForm);
  EXPECT_STREQ(QM_operation_name(), "QM_check_form");
  EXPECT_TRUE(findings.empty());
}

// ---- Read-only ---------------------------------------------------------------

Bytes raw_bytes(const std::filesystem::path& path) {
  const std::string text = engine_test::read_file(path);
  return Bytes(text.begin(), text.end());
}

struct FileState {
  Bytes bytes;
  std::filesystem::file_time_type written;
  bool operator==(const FileState&) const = default;
};

std::map<std::filesystem::path, FileState> snapshot(const std::vector<std::filesystem::path>& dirs) {
  std::map<std::filesystem::path, FileState> out;
  for (const auto& dir : dirs)
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file())
        out[e.path()] = {raw_bytes(e.path()), std::filesystem::last_write_time(e.path())};
  return out;
}

TEST_F(CheckTest, TheCheckChangesNoByteAndNoTimeOfAnyFile) {
  prepare(schema_of(
      {"", dbbuild::DictionaryVersion::V5, 0, 0x0400, Schema::IndexRecords::LiveAndDeleted, false}));
  restart();
  // Damage too, so that the paths that report run; every file gets an old
  // time stamp, which any write would move.
  {
    const std::filesystem::path data = file_of(loaded(kStock), ".DBM");
    Bytes d = file_bytes(data);
    d.push_back(0);
    write_file(data, d);
  }
  ASSERT_EQ(QM_clear_form_attributes(kStock), 0);
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  for (const auto& dir : {db_, de_})
    for (const auto& e : std::filesystem::directory_iterator(dir))
      std::filesystem::last_write_time(e.path(), old);
  const auto before = snapshot({db_, de_});
  ASSERT_GT(before.size(), 10u);

  std::vector<CheckFinding> findings;
  EXPECT_EQ(QM_check_database(findings), 1) << lines(findings);
  EXPECT_EQ(QM_check_form(kStock, findings), 1);
  EXPECT_EQ(QM_check_form(kKinds, findings), 0);
  ASSERT_EQ(QM_close_database(), 0);
  EXPECT_TRUE(snapshot({db_, de_}) == before);
}

// A form the caller has open keeps its current record and record buffer.
TEST_F(CheckTest, TheCallersOpenFormStaysAsItWas) {
  start(damage_schema());
  ASSERT_GE(QM_open_form(kStock, ""), 0);
  ASSERT_EQ(QM_read_record(kStock, 3), 3);
  Form& f = form(kStock);
  const Bytes record(f.record, f.record + f.record_length);
  DS* ds = QMI_context().statement;
  const std::int16_t form_number = ds->form_number;
  const std::int16_t count = ds->form_count;
  std::vector<CheckFinding> findings;
  EXPECT_EQ(QM_check_form(kStock, findings), 0) << lines(findings);
  EXPECT_EQ(QM_check_database(findings), 0) << lines(findings);
  EXPECT_EQ(ds->form_count, count);
  EXPECT_EQ(ds->form_number, form_number);
  EXPECT_EQ(db().form, &ds->forms[form_number]);
  EXPECT_EQ(QM_current_record(kStock), 3);
  EXPECT_EQ(Bytes(db().form->record, db().form->record + db().form->record_length), record);
  EXPECT_EQ(QM_read_next_record(kStock), 4);
  ASSERT_GE(QM_close_form(kStock), 0);
}

// ---- Output --------------------------------------------------------------------

TEST(CheckOutput, OneLinePerFindingWithThepartsItHas) {
  const std::vector<CheckFinding> findings = {
      {"Stock", "Code", 7, -1, "key out of order at entry 3"},
      {"Stock", "", -1, 60, "data file ends with a partial record of 5 bytes"},
      {"Stock", "Qty", 4, 12, "entry for a deleted record"},
      {"Kinds", "", -1, -1, "dictionary record count 3, the data file holds 2 record places"},
  };
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  print_findings(findings, out);
  std::rewind(out);
  std::string text;
  for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text += static_cast<char>(c);
  std::fclose(out);
  EXPECT_EQ(text,
            "Stock: index Code: block 7: key out of order at entry 3\n"
            "Stock: record 60: data file ends with a partial record of 5 bytes\n"
            "Stock: index Qty: block 4: record 12: entry for a deleted record\n"
            "Kinds: dictionary record count 3, the data file holds 2 record places\n");
}

}  // namespace
}  // namespace check_test
