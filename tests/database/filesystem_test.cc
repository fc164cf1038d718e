// Remote paths and the case-insensitive listing of dictionaries.
#include "platform/filesystem.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "util/temp_dir.h"

namespace {

// Checks how paths are told apart as remote or local, and how a directory is listed by a wildcard
// pattern. A test fills a scratch directory with touch and direct filesystem calls, lists it, and
// compares the names or the error. SetUp asserts that the directory was made, so a test body does
// not run without it.
class FilesystemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.made()); }
  void touch(const std::string& name) { std::ofstream(directory_ / name) << "x"; }

  test_util::TempDir temp_{"varnholt-fs"};
  // Initialised from temp_.path(), and members are built in declaration order, so this must stay
  // below temp_.
  std::filesystem::path directory_ = temp_.path();
};

TEST_F(FilesystemTest, UncNamesAreRemoteAndTheTestDirectoryIsNot) {
  EXPECT_TRUE(platform::path_is_remote("//server/share/db"));
  EXPECT_TRUE(platform::path_is_remote("//"));
  EXPECT_FALSE(platform::path_is_remote("/server/share"));
  // A temporary directory of this machine (tmpfs or a local disk).
  EXPECT_FALSE(platform::path_is_remote(directory_.string()));
  EXPECT_FALSE(platform::path_is_remote((directory_ / "missing").string()));
}

TEST_F(FilesystemTest, ListsOrdinaryFilesMatchingIgnoringCase) {
  // Near misses stand beside the matches: ".DBMX" is one character too long, "RDRRAAA.DBM" one too
  // short because ? stands for exactly one character, and "RDRRDAAB.DBM" differs in a fixed place.
  for (const char* name :
       {"RDRRAAAA.DBM", "rdrrbaaa.dbm", "RDRRCAAA.DBMX", "RDRRAAA.DBM", "RDRRDAAB.DBM", "X"}) {
    touch(name);
  }
  std::filesystem::create_directories(directory_ / "RDRREAAA.DBM");
  std::filesystem::create_symlink(directory_ / "RDRRAAAA.DBM", directory_ / "RDRRFAAA.DBM");
  // A dangling link is left out, while the link above, which leads to an ordinary file, is listed
  // under its own name.
  std::filesystem::create_symlink(directory_ / "gone", directory_ / "RDRRGAAA.DBM");

  auto found = platform::list_matching_files(directory_.string() + "/", "RDRR?AAA.DBM");
  ASSERT_TRUE(found.has_value());
  std::vector<std::string> names = *found;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"RDRRAAAA.DBM", "RDRRFAAA.DBM", "rdrrbaaa.dbm"}));

  auto none = platform::list_matching_files(directory_.string(), "ZTERMDEF.???");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST_F(FilesystemTest, AMissingDirectoryIsNotAnEmptyList) {
  auto missing = platform::list_matching_files((directory_ / "missing").string(), "*");
  EXPECT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error, platform::FileError::NotFound) << platform::file_error_name(missing.error);
}

}  // namespace
