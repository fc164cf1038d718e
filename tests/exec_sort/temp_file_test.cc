// Temporary record files: the same records in memory and spilled, the
// memory bound and the directory from odbcinst.ini, and what is left
// behind.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sort_fixture.h"

namespace {

using platform::TempFile;
using sort_test::SortEnvironment;
using sort_test::temp_directory_entries;

// Byte i holds n * 31 + i modulo 256, and the first four bytes are then overwritten with n, so the
// length must be at least 4. For n = 1, byte 4 is 35. Since a record can be rebuilt from its
// number, the tests need no copy of what they wrote.
std::vector<std::uint8_t> record_of(std::size_t length, std::uint32_t n) {
  std::vector<std::uint8_t> r(length);
  for (std::size_t i = 0; i < length; ++i) r[i] = static_cast<std::uint8_t>(n * 31 + i);
  put_le32(r, 0, n);
  return r;
}

struct FileCase {
  const char* name;
  std::size_t record_length;
  std::size_t memory_bound;
  std::uint32_t records;
  // Expected to be true exactly when records times record_length is more than memory_bound.
  bool spills;
};
// The framework finds this by argument lookup, so it has to stay in the namespace of FileCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.name << " (" << c.records << " records of " << c.record_length << " bytes, bound "
      << c.memory_bound << ")";
}

class TempFileCases : public ::testing::TestWithParam<FileCase> {};

TEST_P(TempFileCases, AppendsReadsAndRewritesRecords) {
  const FileCase& c = GetParam();
  // Open files are counted against this starting value, so the test does not depend on what else
  // is open. The inner block ends the file's life before the last comparison.
  const std::size_t open_before = platform::temp_file_open_count();
  {
    std::unique_ptr<TempFile> file = TempFile::create(c.record_length, c.memory_bound);
    ASSERT_NE(file, nullptr);
    for (std::uint32_t n = 0; n < c.records; ++n)
      ASSERT_TRUE(file->append(record_of(c.record_length, n)).ok());
    EXPECT_EQ(file->record_count(), c.records);
    EXPECT_EQ(file->spilled(), c.spills);
    // A file that still fits in memory has no disk file open at all; one that spilled has exactly
    // one.
    EXPECT_EQ(platform::temp_file_open_count(), open_before + (c.spills ? 1 : 0));
    EXPECT_EQ(temp_directory_entries(), 0u) << "a temporary file kept its name";

    // Sequential read from the start, twice.
    for (int pass = 0; pass < 2; ++pass) {
      // The second pass starts from the end of the file, so it shows that rewinding works after
      // the end has been reached.
      file->rewind();
      for (std::uint32_t n = 0; n < c.records; ++n) {
        platform::FileResult<const std::uint8_t*> next = file->read_next();
        ASSERT_TRUE(next.ok());
        ASSERT_NE(next.value, nullptr);
        ASSERT_EQ(std::vector<std::uint8_t>(next.value, next.value + c.record_length),
                  record_of(c.record_length, n))
            << "record " << n;
      }
      // The end of the file is a successful read with a null pointer, so callers must check both
      // the error and the value.
      platform::FileResult<const std::uint8_t*> end = file->read_next();
      ASSERT_TRUE(end.ok());
      EXPECT_EQ(end.value, nullptr);
    }

    // Marks written by number, from the back and the front, read back by
    // number and sequentially.
    std::vector<std::uint8_t> buffer(c.record_length);
    // Testing before decrementing lets the unsigned counter run from the last record down to 0 and
    // stop there without wrapping round.
    for (std::uint32_t n = c.records; n-- > 0;) {
      if (n % 3 != 0) continue;
      ASSERT_TRUE(file->read_record(n, buffer).ok());
      // Offset 4 is where results records carry their duplicate mark. The remainder keeps the
      // index inside the record whatever the length.
      buffer[4 % c.record_length] = 255;
      ASSERT_TRUE(file->write_record(n, buffer).ok());
    }
    // Reading in sequence after writing by number checks that the two ways of access see the same
    // data, changed records and untouched neighbours alike.
    file->rewind();
    for (std::uint32_t n = 0; n < c.records; ++n) {
      platform::FileResult<const std::uint8_t*> next = file->read_next();
      ASSERT_TRUE(next.ok() && next.value != nullptr);
      std::vector<std::uint8_t> expected = record_of(c.record_length, n);
      if (n % 3 == 0) expected[4 % c.record_length] = 255;
      ASSERT_EQ(std::vector<std::uint8_t>(next.value, next.value + c.record_length), expected)
          << "record " << n;
    }
    // Appending after reading continues the file.
    ASSERT_TRUE(file->append(record_of(c.record_length, c.records)).ok());
    // Record numbers start at 0, so the record just appended has the old record count as its
    // number.
    ASSERT_TRUE(file->read_record(c.records, buffer).ok());
    EXPECT_EQ(buffer, record_of(c.record_length, c.records));
    // Past the end is refused.
    EXPECT_EQ(file->read_record(c.records + 1, buffer).error, platform::FileError::InvalidArgument);
  }
  EXPECT_EQ(platform::temp_file_open_count(), open_before);
}

// The two cases at the bound fix it as inclusive: 100 records of 20 bytes are exactly 2,000 and
// stay in memory, while the 101st makes 2,020 and spills.
INSTANTIATE_TEST_SUITE_P(Files, TempFileCases,
                         ::testing::Values(FileCase{"InMemory", 20, 1 << 20, 5000, false},
                                           FileCase{"ExactlyAtTheBound", 20, 20 * 100, 100, false},
                                           FileCase{"OnePastTheBound", 20, 20 * 100, 101, true},
                                           FileCase{"SpilledOverManyWindows", 24, 4096, 30000, true},
                                           FileCase{"RecordsLargerThanAWindow", 70000, 100000, 5, true},
                                           FileCase{"HeaderOnlyRecords", 5, 64, 200000, true}),
                         [](const ::testing::TestParamInfo<FileCase>& param) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters and digits only.
                           return std::string(param.param.name);
                         });

TEST(TempFileSettings, SortMemoryAndTempDirectoryComeFromOdbcinst) {
  // A bound of 0 leaves the odbcinst.ini setting in force, here 1 megabyte as written by the
  // shared test environment.
  platform::temp_set_memory_bound(0);
  EXPECT_EQ(platform::temp_memory_bound(), std::size_t{1} << 20);
  EXPECT_EQ(platform::temp_directory(), SortEnvironment::temp_directory());
}

TEST(TempFileFailures, AFailedSpillLeavesNoFile) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. Calling it
    // late lets the fault be set right before the append that should hit it.
    void (*arm)();
    platform::FileError error;
  };
  const Case cases[] = {
      {"create", [] { platform::temp_fail_nth_create(1, platform::FileError::NoSpace); },
       platform::FileError::NoSpace},
      {"write", [] { platform::file_fail_nth(platform::FileFault::Write, 1, platform::FileError::NoSpace); },
       platform::FileError::NoSpace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t open_before = platform::temp_file_open_count();
    {
      std::unique_ptr<TempFile> file = TempFile::create(16, 64);
      ASSERT_NE(file, nullptr);
      // Four records of 16 bytes fill the 64-byte bound exactly, so none of these appends spills
      // and the fifth is the one that must.
      for (std::uint32_t n = 0; n < 4; ++n) ASSERT_TRUE(file->append(record_of(16, n)).ok());
      c.arm();
      EXPECT_EQ(file->append(record_of(16, 4)).error, c.error);
    }
    EXPECT_EQ(platform::temp_file_open_count(), open_before);
    EXPECT_EQ(temp_directory_entries(), 0u);
  }
}

TEST(TempFileFailures, ReadFaultsOfTheSpilledFileAreAnswered) {
  std::unique_ptr<TempFile> file = TempFile::create(16, 64);
  for (std::uint32_t n = 0; n < 10000; ++n) ASSERT_TRUE(file->append(record_of(16, n)).ok());
  std::vector<std::uint8_t> buffer(16);
  platform::file_fail_nth(platform::FileFault::Read, 1, platform::FileError::Other);
  // Record 3 lies far in front of the most recently written records, so reading it has to go to
  // the disk, where the fault is waiting.
  EXPECT_EQ(file->read_record(3, buffer).error, platform::FileError::Other);
  platform::file_fail_nth(platform::FileFault::ShortRead, 1);
  file->rewind();
  EXPECT_FALSE(file->read_next().ok());
  // Afterwards the file reads as before.
  file->rewind();
  // A failed read must not leave partial data that a later read takes for good, so the first
  // record is compared in full.
  platform::FileResult<const std::uint8_t*> first = file->read_next();
  ASSERT_TRUE(first.ok() && first.value != nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(first.value, first.value + 16), record_of(16, 0));
}

}  // namespace
