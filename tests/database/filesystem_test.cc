// Remote paths and the case-insensitive listing of dictionaries.
#include "platform/filesystem.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class FilesystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varnholt-fs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }
  void touch(const std::string& name) { std::ofstream(directory_ / name) << "x"; }

  std::filesystem::path directory_;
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
  for (const char* name :
       {"RDRRAAAA.DBM", "rdrrbaaa.dbm", "RDRRCAAA.DBMX", "RDRRAAA.DBM", "RDRRDAAB.DBM", "X"}) {
    touch(name);
  }
  std::filesystem::create_directories(directory_ / "RDRREAAA.DBM");
  std::filesystem::create_symlink(directory_ / "RDRRAAAA.DBM", directory_ / "RDRRFAAA.DBM");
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
  errno = 0;
  EXPECT_FALSE(platform::list_matching_files((directory_ / "missing").string(), "*").has_value());
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
