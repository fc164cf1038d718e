// The file-system facts the setup report prints, with the system's error
// numbers: directory scans, access, bytes at an offset, small files, mounts
// and universal names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "util/temp_dir.h"
#include "util/text_file.h"

namespace {

namespace fs = std::filesystem;
using platform::FileError;
using platform::ReadStep;

// GoogleTest builds a new fixture object for each test, so every test works in its own directory
// and names such as "fifo" can be used again without clashing.
class ReportFiles : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test writes below a directory
  // that was not made.
  void SetUp() override { ASSERT_TRUE(temp_.made()); }
  std::string path(const std::string& name) const { return (temp_.path() / name).string(); }

  test_util::TempDir temp_{"varnholt-report-files"};
};

TEST_F(ReportFiles, ScanListsMatchesIgnoringCaseAndAnswersTheSystemsNumber) {
  // Against RDRR?AAA.DBM the first two names match, the second only because case is ignored.
  // RDRRCAAA.DBMX has a character too many, and RDRRDAAB.DBM differs in its eighth character.
  for (const char* name : {"RDRRAAAA.DBM", "rdrrbaaa.dbm", "RDRRCAAA.DBMX", "RDRRDAAB.DBM"})
    test_util::write_text(path(name), "x");
  fs::create_directory(path("RDRREAAA.DBM"));  // a directory is no dictionary

  // The old entry shows that a scan replaces the list rather than appending to it.
  std::vector<std::string> names = {"left over"};
  EXPECT_FALSE(platform::scan_matching_files(temp_.string(), "RDRR?AAA.DBM", names).failed());
  // Directory order is not defined, so the names are sorted. The comparison is by byte, which puts
  // upper case before lower case.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"RDRRAAAA.DBM", "rdrrbaaa.dbm"}));

  // Both cases give the same FileError; only the system's number tells a missing directory from a
  // path that is a file.
  struct Case {
    std::string directory;
    FileError error;
    int number;
  } cases[] = {
      {path("missing"), FileError::NotFound, ENOENT},
      {path("RDRRAAAA.DBM"), FileError::NotFound, ENOTDIR},
  };
  for (const Case& c : cases) {
    names = {"left over"};
    const platform::SystemError error = platform::scan_matching_files(c.directory, "RDRR?AAA.DBM", names);
    EXPECT_EQ(error.error, c.error) << c.directory;
    EXPECT_EQ(error.number, c.number) << c.directory;
    EXPECT_TRUE(names.empty());
  }
}

TEST_F(ReportFiles, AccessOfAFileAndOfNothing) {
  test_util::write_text(path("file"), "x");
  platform::FileAccess access = platform::file_access(path("file"));
  EXPECT_TRUE(access.exists && access.readable && access.writable);
  access = platform::file_access(path("missing"));
  EXPECT_FALSE(access.exists || access.readable || access.writable);
  // The skip leaves the test here, after the checks that hold for any user. The mode checks below
  // would fail for root.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads and writes whatever the mode";
  ::chmod(path("file").c_str(), 0400);
  access = platform::file_access(path("file"));
  EXPECT_TRUE(access.exists && access.readable && !access.writable);
  ::chmod(path("file").c_str(), 0200);
  access = platform::file_access(path("file"));
  EXPECT_TRUE(access.exists && !access.readable && access.writable);
}

TEST_F(ReportFiles, BytesAtAnOffsetAndWhereReadingStops) {
  test_util::write_text(path("ten"), "0123456789");
  fs::create_directory(path("directory"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);

  std::uint8_t bytes[4] = {};
  ReadStep step = ReadStep::Open;
  // Offset 6 plus 4 bytes ends exactly at the file's size of 10, the last offset that can fill the
  // buffer. From 7 only three bytes remain, which the table below expects to fail.
  ASSERT_FALSE(platform::read_bytes_at(path("ten"), 6, bytes, &step).failed());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "6789");

  // A number of 0 stands for a file that ended too early: the read counts as failed although the
  // system reported no error.
  struct Case {
    std::string path;
    std::int64_t offset;
    ReadStep step;
    int number;
  } cases[] = {
      {path("ten"), 7, ReadStep::Read, 0},  // the file ends first
      {path("ten"), 10, ReadStep::Read, 0},
      {path("ten"), -1, ReadStep::Seek, EINVAL},
      {path("missing"), 0, ReadStep::Open, ENOENT},
      {path("ten/x"), 0, ReadStep::Open, ENOTDIR},
      {path("directory"), 0, ReadStep::Read, EISDIR},
      {path("fifo"), 0, ReadStep::Seek, ESPIPE},  // without blocking
  };
  for (const Case& c : cases) {
    // Reset so that the step left by the previous case cannot pass for the answer of this one.
    step = ReadStep::Open;
    const platform::SystemError error = platform::read_bytes_at(c.path, c.offset, bytes, &step);
    EXPECT_TRUE(error.failed()) << c.path << " at " << c.offset;
    EXPECT_EQ(step, c.step) << c.path << " at " << c.offset;
    EXPECT_EQ(error.number, c.number) << c.path << " at " << c.offset;
  }
}

TEST_F(ReportFiles, SmallFilesWholeOrCutAndNeverAFifo) {
  test_util::write_text(path("dsn"), "[ODBC]\nDRIVER=x\n");
  // Nothing ever opens this fifo for writing, so a plain blocking open for reading would hang the
  // test instead of failing it.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::string content;
  EXPECT_FALSE(platform::read_small_file(path("dsn"), 100, content).failed());
  EXPECT_EQ(content, "[ODBC]\nDRIVER=x\n");
  // Reaching the limit is no failure: the content is cut to the first 4 bytes.
  EXPECT_FALSE(platform::read_small_file(path("dsn"), 4, content).failed());
  EXPECT_EQ(content, "[ODB");
  EXPECT_EQ(platform::read_small_file(path("fifo"), 100, content).error, FileError::NotRegularFile);
  EXPECT_EQ(platform::read_small_file(path("missing"), 100, content).number, ENOENT);
  // The content still held "[ODB" before the two failing calls, so a failure must not leave old
  // text behind.
  EXPECT_TRUE(content.empty());
}

// The topmost directory above `path` on its device: where its file system
// is mounted, found without the mount table.
std::string topmost_on_device(fs::path path) {
  // Resolves symbolic links first, so that each parent_path() is the real parent directory. It
  // throws when the path does not exist.
  path = fs::canonical(path);
  struct stat st {};
  ::stat(path.c_str(), &st);
  while (path != path.root_path()) {
    struct stat up {};
    // A parent on another device means that `path` is itself the mount point. With /tmp on its own
    // device, /tmp/a climbs to /tmp and stops there, because / has a different st_dev.
    if (::stat(path.parent_path().c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    path = path.parent_path();
  }
  return path.string();
}

// The path missing/deeper does not exist and must be answered by the file system of its nearest
// existing directory. Its expected point is therefore taken from the test directory.
TEST_F(ReportFiles, TheMountThatHoldsAPath) {
  struct Case {
    std::string path;
    std::string point;
    std::string type;  // empty: not checked
  } cases[] = {
      {"/", "/", ""},
      {"/proc/self", "/proc", "proc"},
      {temp_.string(), topmost_on_device(temp_.path()), ""},
      {path("missing/deeper"), topmost_on_device(temp_.path()), ""},
  };
  for (const Case& c : cases) {
    auto mount = platform::mount_of(c.path);
    ASSERT_TRUE(mount.has_value()) << c.path;
    EXPECT_EQ(mount->point, c.point) << c.path;
    if (!c.type.empty()) {
      EXPECT_EQ(mount->type, c.type) << c.path;
    }
    EXPECT_FALSE(mount->source.empty()) << c.path;
    EXPECT_FALSE(mount->remote) << c.path;
  }
}

TEST_F(ReportFiles, UniversalNames) {
  std::string name = "left over";
  EXPECT_FALSE(platform::universal_name("//server/share/db", name).failed());
  EXPECT_EQ(name, "//server/share/db");
  // The name from the call above must be cleared on failure, which the next check shows.
  EXPECT_EQ(platform::universal_name(temp_.string(), name).number, ENOTCONN);  // a local disk
  EXPECT_EQ(name, "");
  EXPECT_EQ(platform::universal_name(path("missing"), name).number, ENOENT);
}

}  // namespace
