// Reorganising and purging forms through the engine, on databases written by
// the builder with records deleted here and there and index files that hold
// vacant entries, as a database in use for years has them.
#include "maintain/reorganize.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/open_form.h"
#include "engine/lookup.h"
#include "index/index_file.h"
#include "index/index_format.h"
#include "platform/file.h"
#include "write/write_fixture.h"

namespace write_test {
namespace {

constexpr const char* kItems = "Items";

struct Shape {
  const char* name;
  dbbuild::DictionaryVersion version;
  std::uint16_t type;   // 0, scrambled 0x0004, rotated 0x0400
  std::uint8_t scheme;  // of every index
  int records;
  int deleted_every;  // every n-th record deleted; 1: all
};

// "Items": Code (unique), Qty (many records share a value: duplicates
// tables in scheme 0), Label (100 characters, so that four entries fill a
// table and splits come early), and in a version-5 database a compound
// index on Qty and Code.
Schema items(const Shape& shape) {
  Schema s = built_test::base_schema(shape.version, "STORE", 'T');
  s.users.push_back({"CLERK", "PW2", 2, "", "", 0, false});
  s.index_records = Schema::IndexRecords::LiveAndDeleted;
  FormDef f;
  f.name = kItems;
  f.type = shape.type;
  f.fields = {text_field("Code", 8, dbbuild::kIndexed | dbbuild::kUnique),
              number_field("Qty", 0, 4, dbbuild::kIndexed), text_field("Label", 100, dbbuild::kIndexed),
              text_field("Note", 12)};
  for (FieldDef& field : f.fields) field.index_scheme = shape.scheme;
  if (shape.version == dbbuild::DictionaryVersion::V5)
    f.compound_indexes.push_back({"QtyCode", -1, {"Qty", "Code"}, false, false, 0, shape.scheme});
  for (int i = 0; i < shape.records; ++i) {
    const bool deleted =
        shape.deleted_every == 1 || (shape.deleted_every > 0 && i % shape.deleted_every == 0);
    f.records.push_back(built_test::record(
        {built_test::text("Code", "C" + std::to_string(1000 + i)), built_test::integer("Qty", i % 7),
         built_test::text("Label", "label " + std::to_string((i * 37) % 101)),
         built_test::text("Note", "n" + std::to_string(i))},
        deleted));
  }
  s.forms.push_back(f);
  return s;
}

class ReorganizeTest : public WriteTest {
 protected:
  // The raw bytes of the records of the data file that are not deleted, in
  // order, as they lie in the file (scrambled or not).
  std::vector<Bytes> live_raw(const char* name) {
    Form& f = form(name);
    const Bytes bytes = file_bytes(file_of(f, ".DBM"));
    std::vector<Bytes> out;
    for (std::size_t at = 0; at + f.record_length <= bytes.size(); at += f.record_length)
      if ((bytes[at] & kRecordDeleted) == 0)
        out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + f.record_length));
    return out;
  }
  // Every file of the database directory, for "nothing changed".
  std::map<std::string, Bytes> all_files() {
    std::map<std::string, Bytes> out;
    for (const auto& entry : std::filesystem::directory_iterator(db_))
      out[entry.path().filename().string()] = file_bytes(entry.path());
    return out;
  }
  std::size_t index_file_size(const char* name, int n) {
    Form& f = form(name);
    char file[32];
    QMI_index_file_name(f, f.indexes[n], file, sizeof file);
    return static_cast<std::size_t>(std::filesystem::file_size(db_ / file));
  }
  int index_count(const char* name) {
    Form& f = form(name);
    return f.field_indexes + f.compound_indexes;
  }
};

const Shape kShapes[] = {
    {"v5_scheme0", dbbuild::DictionaryVersion::V5, 0, 0, 120, 3},
    {"v5_scheme1_scrambled", dbbuild::DictionaryVersion::V5, 0x0004, 1, 120, 4},
    {"v8_rotated_scheme0", dbbuild::DictionaryVersion::V8, 0x0400, 0, 90, 2},
    {"oldest_scheme1", dbbuild::DictionaryVersion::Oldest, 0, 1, 60, 5},
    {"no_deleted", dbbuild::DictionaryVersion::V5, 0, 0, 50, 0},
};

TEST_F(ReorganizeTest, KeepsExactlyTheLiveRecordsInOrderAndRebuildsEveryIndex) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    start(items(shape));
    ASSERT_GE(QM_open_form(kItems, ""), 0);
    const std::vector<Bytes> live = live_raw(kItems);
    std::vector<std::size_t> sizes_before;
    for (int n = 0; n < index_count(kItems); ++n) sizes_before.push_back(index_file_size(kItems, n));

    ASSERT_EQ(QM_reorganize_form(kItems), 0) << QM_last_error_location();

    // Byte for byte, contiguous from record 0, nothing deleted left.
    const Bytes data = file_bytes(file_of(form(kItems), ".DBM"));
    ASSERT_EQ(data.size(), live.size() * form(kItems).record_length);
    EXPECT_EQ(live_raw(kItems), live);
    const Counters counters = dictionary_counters(kItems);
    EXPECT_EQ(counters.records, live.size());
    EXPECT_EQ(counters.deleted, 0u);
    // Every index answers as the linear read does, and none grew.
    EXPECT_EQ(check_indexes(kItems), "");
    for (int n = 0; n < index_count(kItems); ++n)
      EXPECT_LE(index_file_size(kItems, n), sizes_before[static_cast<std::size_t>(n)]) << n;
    // The form goes on: read through an index, then closed, reopened, read.
    ASSERT_EQ(QM_read_first_record(kItems), 0);  // record 0 is live now
    EXPECT_EQ(form(kItems).reorg_locks, 1);
    EXPECT_EQ(platform::file_locked_range_count(), 0u);
    ASSERT_GE(QM_close_form(kItems), 0);
    ASSERT_GE(QM_open_form(kItems, ""), 0);
    EXPECT_EQ(dictionary_counters(kItems).records, live.size());
    EXPECT_EQ(dictionary_counters(kItems).deleted, 0u);
    // No leftover replacement files.
    for (const auto& entry : std::filesystem::directory_iterator(db_))
      EXPECT_EQ(entry.path().string().find(kReplacementSuffix), std::string::npos) << entry.path();
  }
}

TEST_F(ReorganizeTest, APartialRecordAtTheEndIsDroppedAndAllDeletedLeavesEmptyFiles) {
  start(items({"all_deleted", dbbuild::DictionaryVersion::V5, 0, 0, 30, 1}));
  ASSERT_GE(QM_open_form(kItems, ""), 0);
  {
    std::ofstream out(file_of(form(kItems), ".DBM"), std::ios::app | std::ios::binary);
    out << "abc";
  }
  ASSERT_EQ(QM_reorganize_form(kItems), 0);
  EXPECT_EQ(data_file_size(kItems), 0u);
  EXPECT_EQ(dictionary_counters(kItems).records, 0u);
  for (int n = 0; n < index_count(kItems); ++n) {
    EXPECT_EQ(index_file_size(kItems, n), kIndexBlockSize) << n;
    IndexDescriptor& index = form(kItems).indexes[n];
    db().index = &index;
    ASSERT_EQ(QMI_read_index_control_record(), 0);
    EXPECT_EQ(index.first_unique_table, -1);
    EXPECT_EQ(index.max_entries, index_table_capacity(index.key_length));
  }
  EXPECT_EQ(check_indexes(kItems), "");
}

TEST_F(ReorganizeTest, PurgeLeavesEmptyFilesWithTheirControlRecordsAndClosesTheForm) {
  for (const std::uint8_t scheme : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(scheme));
    start(items({"purge", dbbuild::DictionaryVersion::V5, 0, scheme, 80, 3}));
    ASSERT_GE(QM_open_form(kItems, ""), 0);
    std::vector<std::uint8_t> flags;
    for (int n = 0; n < index_count(kItems); ++n) {
      db().index = &form(kItems).indexes[n];
      ASSERT_EQ(QMI_read_index_control_record(), 0);
      flags.push_back(db().index->descriptor_flags);
    }
    EXPECT_GE(QM_purge_form(kItems), 0) << QM_last_error_location();
    EXPECT_EQ(QMI_get_form_number(kItems), kErrorFormNotOpen);  // closed
    ASSERT_GE(QM_open_form(kItems, ""), 0);
    EXPECT_EQ(data_file_size(kItems), 0u);
    EXPECT_EQ(dictionary_counters(kItems).records, 0u);
    EXPECT_EQ(dictionary_counters(kItems).deleted, 0u);
    // Code (8 bytes), Qty (4), Label (100), Qty+Code (12): 504 / (key + 9).
    const std::uint16_t expected_entries[] = {29, 38, 4, 24};
    for (int n = 0; n < index_count(kItems); ++n) {
      EXPECT_EQ(index_file_size(kItems, n), kIndexBlockSize) << n;
      IndexDescriptor& index = form(kItems).indexes[n];
      db().index = &index;
      ASSERT_EQ(QMI_read_index_control_record(), 0);
      EXPECT_EQ(index.first_unique_table, -1);
      EXPECT_EQ(index.last_multiple_table, 0u);
      EXPECT_EQ(index.max_entries, expected_entries[n]) << n;
      EXPECT_EQ(index.descriptor_flags, flags[static_cast<std::size_t>(n)]) << n;
    }
    EXPECT_EQ(QM_read_first_record(kItems), kErrorEndOfFile);
    EXPECT_EQ(platform::file_locked_range_count(), 0u);
  }
}

TEST_F(ReorganizeTest, NewFilesTakeTheModeAndGroupOfTheFilesTheyReplaceWhateverTheUmask) {
  // A database shared by a group, maintained by a user whose umask would
  // take the group's write access away.
  const bool root = geteuid() == 0;
  const gid_t group = root ? static_cast<gid_t>(4242) : getegid();
  struct Operation {
    const char* name;
    std::function<std::int32_t()> run;
  } operations[] = {
      {"reorganize", [] { return QM_reorganize_form(kItems); }},
      {"index", [] { return QM_reorganize_index(kItems, "Label"); }},
      {"purge", [] { return QM_purge_form(kItems); }},
  };
  prepare(items({"modes", dbbuild::DictionaryVersion::V5, 0, 0, 40, 3}));
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    copy_pristine();
    for (const auto& entry : std::filesystem::directory_iterator(db_)) {
      ASSERT_EQ(::chmod(entry.path().c_str(), 0664), 0);
      ASSERT_EQ(::chown(entry.path().c_str(), static_cast<uid_t>(-1), group), 0);
    }
    const mode_t old_mask = ::umask(022);
    open_as_is();
    ASSERT_GE(QM_open_form(kItems, ""), 0);
    const std::int32_t rc = operation.run();
    ::umask(old_mask);
    ASSERT_GE(rc, 0) << QM_last_error_location();
    for (const auto& entry : std::filesystem::directory_iterator(db_)) {
      struct stat st {};
      ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0664u) << entry.path();
      EXPECT_EQ(st.st_gid, group) << entry.path();
    }
  }
}

TEST_F(ReorganizeTest, OneIndexIsRebuiltFromTheDataFile) {
  start(items({"one", dbbuild::DictionaryVersion::V5, 0, 0, 100, 4}));
  ASSERT_GE(QM_open_form(kItems, ""), 0);
  // Damage two index files: cut to their control record, which then points
  // at a root beyond the file.
  for (const int n : {1, 3}) {
    Form& f = form(kItems);
    char file[32];
    QMI_index_file_name(f, f.indexes[n], file, sizeof file);
    std::filesystem::resize_file(db_ / file, kIndexBlockSize);
  }
  EXPECT_NE(check_indexes(kItems), "");
  ASSERT_EQ(QM_reorganize_index(kItems, "Qty"), 0) << QM_last_error_location();
  ASSERT_EQ(QM_reorganize_compound_index(kItems, "QtyCode"), 0) << QM_last_error_location();
  EXPECT_EQ(check_indexes(kItems), "");
  EXPECT_EQ(form(kItems).reorg_locks, 1);
  for (int n = 0; n < index_count(kItems); ++n) EXPECT_EQ(form(kItems).indexes[n].lock_level, 0) << n;
}

TEST_F(ReorganizeTest, RefusalsChangeNothing) {
  start(items({"refusals", dbbuild::DictionaryVersion::V5, 0, 0, 40, 3}));
  ASSERT_GE(QM_open_form(kItems, ""), 0);
  const std::map<std::string, Bytes> before = all_files();
  struct Case {
    const char* what;
    std::int32_t result;
    std::int32_t (*run)();
  };
  const Case lookups[] = {
      {"unknown form", kErrorFormNotOpen, [] { return QM_reorganize_form("Nothing"); }},
      {"unknown field", kErrorUnknownField, [] { return QM_reorganize_index(kItems, "Nothing"); }},
      {"field without index", kErrorFieldNotIndexed, [] { return QM_reorganize_index(kItems, "Note"); }},
      {"unknown compound index", -45, [] { return QM_reorganize_compound_index(kItems, "Nothing"); }},
  };
  for (const Case& c : lookups) EXPECT_EQ(c.run(), c.result) << c.what;
  EXPECT_EQ(all_files(), before);

  // A user below level 1 is refused by every operation, the purge before it
  // opens the form.
  ASSERT_EQ(QM_user_sign_on("CLERK", "PW2"), 2);
  const Case clerk[] = {
      {"reorganize", kErrorSecurityAccessDenied, [] { return QM_reorganize_form(kItems); }},
      {"index", kErrorSecurityAccessDenied, [] { return QM_reorganize_index(kItems, "Code"); }},
      {"compound", kErrorSecurityAccessDenied,
       [] { return QM_reorganize_compound_index(kItems, "QtyCode"); }},
      {"purge", kErrorSecurityAccessDenied, [] { return QM_purge_form(kItems); }},
  };
  for (const Case& c : clerk) EXPECT_EQ(c.run(), c.result) << c.what;
  EXPECT_EQ(all_files(), before);
  EXPECT_GT(form(kItems).fdata, 0);  // still open: the purge refused before anything
}

TEST_F(ReorganizeTest, AnotherOpeningOfTheFormRefusesWithNothingChanged) {
  start(items({"other", dbbuild::DictionaryVersion::V5, 0, 0, 40, 3}));
  ASSERT_GE(QM_open_form(kItems, ""), 0);
  // A second statement of the connection has the form open as well.
  DS* mine = QMI_context().statement;
  DS* other = nullptr;
  ASSERT_EQ(QM_open_statement(&other), 0);
  ASSERT_GE(QM_open_form(kItems, ""), 0);
  QM_set_statement(mine);
  QM_set_lock_timeout(0);
  const std::map<std::string, Bytes> before = all_files();
  EXPECT_EQ(QM_reorganize_form(kItems), kErrorPossibleDeadlock);
  EXPECT_EQ(QM_reorganize_index(kItems, "Code"), kErrorPossibleDeadlock);
  EXPECT_EQ(QM_purge_form(kItems), kErrorPossibleDeadlock);
  EXPECT_EQ(all_files(), before);
  // Once the other statement lets go, it works.
  QM_set_statement(other);
  ASSERT_GE(QM_close_form(kItems), 0);
  QM_set_statement(mine);
  ASSERT_GE(QM_open_form(kItems, ""), 0);
  EXPECT_EQ(QM_reorganize_form(kItems), 0);
  EXPECT_EQ(check_indexes(kItems), "");
}

TEST_F(ReorganizeTest, AFailureAnywhereLosesNothingAndASecondRunMends) {
  // Every read, write and file opening of a reorganisation fails in turn
  // (the k-th of its kind). Before the renames that changes nothing at all;
  // after the data file's rename (the dictionary's counters, an index's
  // rename) the data file is the compacted one, and running the
  // reorganisation again finishes the job.
  Shape shape{"faults", dbbuild::DictionaryVersion::V5, 0, 0, 2000, 3};
  prepare(items(shape));
  for (const platform::FileFault kind : {platform::FileFault::Read, platform::FileFault::ShortRead,
                                         platform::FileFault::Write, platform::FileFault::Open}) {
    int failed = 0;
    for (long k = 1;; ++k) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + "/" + std::to_string(k));
      restart();
      ASSERT_GE(QM_open_form(kItems, ""), 0);
      const std::map<std::string, Bytes> before = all_files();
      const std::vector<Bytes> live = live_raw(kItems);
      platform::file_fail_nth(kind, k);
      const std::int32_t rc = QM_reorganize_form(kItems);
      const bool fired = !platform::file_fault_pending(kind);
      platform::file_fail_nth(kind, 0);
      if (!fired) {
        EXPECT_EQ(rc, 0);
        break;
      }
      ++failed;
      EXPECT_LT(rc, 0);
      const std::int32_t where = QM_last_error_location();
      EXPECT_EQ(live_raw(kItems), live);
      EXPECT_EQ(form(kItems).reorg_locks, 1);
      if (all_files() == before) {
        EXPECT_EQ(check_indexes(kItems), "");
        continue;
      }
      // Failed after the data file was replaced: it is compacted. The form
      // is opened again (the failure may have left it without its files),
      // as a second run of the maintenance tool opens it.
      EXPECT_EQ(data_file_size(kItems), live.size() * form(kItems).record_length);
      QM_close_form(kItems);
      ASSERT_GE(QM_open_form(kItems, ""), 0);
      ASSERT_EQ(QM_reorganize_form(kItems), 0) << "first run failed at " << where;
      EXPECT_EQ(check_indexes(kItems), "");
      EXPECT_EQ(dictionary_counters(kItems).records, live.size());
      EXPECT_EQ(dictionary_counters(kItems).deleted, 0u);
    }
    EXPECT_GT(failed, 0) << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace write_test
