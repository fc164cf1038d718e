// Database files: DOS name lookup, share modes and byte-range locks, within
// one process and between processes.
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/temp_file.h"
#include "util/temp_dir.h"

namespace {

using platform::AccessMode;
using platform::FileError;
using platform::ShareMode;

constexpr std::int64_t k4G = std::int64_t{1} << 32;

// The test's directory, with the file helpers the tests use.
class TempDir {
 public:
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void touch(const std::string& name, const std::string& content = "") const {
    std::ofstream(file(name), std::ios::binary) << content;
  }

 private:
  test_util::TempDir dir_{"varnholt-file"};
  std::string path_ = dir_.string();
};

// Closes a handle at the end of a scope unless the test closed it itself.
class Handle {
 public:
  explicit Handle(int fd) : fd_(fd) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  int get() const { return fd_; }
  int close() {
    int rc = fd_ > 0 ? platform::file_close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// A forked process that runs `body` and steps through its phases with the
// parent: each side sends one byte when it is ready and waits for the other's.
// If the parent leaves early, the child reads end of file and exits.
class Child {
 public:
  explicit Child(const std::function<int(Child&)>& body) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      to_other_ = up[1];
      from_other_ = down[0];
      _exit(body(*this));
    }
    ::close(up[1]);
    ::close(down[0]);
    to_other_ = down[1];
    from_other_ = up[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { finish(); }

  bool started() const { return pid_ > 0; }
  void tell() {
    char byte = 1;
    if (write(to_other_, &byte, 1) != 1 && pid_ == 0) _exit(98);
  }
  // True when the other side said it is ready. In the child, end of file
  // (the parent is gone or gave up) ends the process.
  bool hear() {
    char byte;
    ssize_t n;
    do {
      n = read(from_other_, &byte, 1);
    } while (n == -1 && errno == EINTR);
    if (n != 1 && pid_ == 0) _exit(99);
    return n == 1;
  }
  // Waits for the child; its exit status, or -1.
  int finish() {
    if (to_other_ >= 0) ::close(to_other_);
    if (from_other_ >= 0) ::close(from_other_);
    to_other_ = from_other_ = -1;
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t pid = pid_;
    pid_ = -1;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  pid_t pid_ = -1;
  int to_other_ = -1;
  int from_other_ = -1;
};

std::vector<std::uint8_t> bytes(std::size_t count, std::uint8_t value) {
  return std::vector<std::uint8_t>(count, value);
}

// The call failed with `expected`, or its value and error as a printable text.
template <class T>
::testing::AssertionResult FailsWith(const platform::FileResult<T>& result, FileError expected) {
  if (result.error == expected && result.value == T(-1)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "value " << result.value << ", error " << platform::file_error_name(result.error) << ", expected "
         << platform::file_error_name(expected);
}

TEST(FileNames, ResolveByExactThenCaseInsensitiveNameNeverGuessing) {
  TempDir dir;
  for (const char* name : {"CUST.DBM", "userform.DBS", "Twin.dat", "TWIN.DAT", "\xC3\x84RA.DBM"})
    dir.touch(name);
  std::filesystem::create_directory(dir.file("Sub"));
  dir.touch("Sub/CUST.I01");

  struct Case {
    const char* name;
    const char* resolved;  // nullptr: fails
    FileError error;
  };
  const Case cases[] = {
      {"CUST.DBM", "CUST.DBM", FileError::None},
      {"cust.dbm", "CUST.DBM", FileError::None},
      {"USERFORM.dbs", "userform.DBS", FileError::None},
      {"TWIN.DAT", "TWIN.DAT", FileError::None},  // exact name wins over the other match
      {"twin.dat", nullptr, FileError::NotUnique},
      {"missing.dbm", nullptr, FileError::NotFound},
      {"CUST.DB", nullptr, FileError::NotFound},
      {"\xC3\xA4RA.dbm", nullptr, FileError::NotFound},  // only ASCII letters fold
      // A stored OEM name (0x8E is \xC4 in code page 437) is found under its
      // UTF-8 name, as a share presents it, ignoring ASCII case.
      {"\x8ERA.dbm", "\xC3\x84RA.DBM", FileError::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in_dir = platform::resolve_file_name(dir.path(), c.name);
    auto by_path = platform::resolve_path(dir.path() + "/" + c.name);
    if (c.resolved == nullptr) {
      EXPECT_FALSE(in_dir.has_value());
      EXPECT_EQ(in_dir.error, c.error);
      EXPECT_FALSE(by_path.has_value());
      EXPECT_EQ(by_path.error, c.error);
    } else {
      EXPECT_EQ(in_dir.value_or("<none>"), c.resolved);
      EXPECT_EQ(by_path.value_or("<none>"), dir.path() + "/" + c.resolved);
    }
  }
  // Only the last component is looked up; a path without "/" is relative to
  // the current directory.
  EXPECT_EQ(platform::resolve_path(dir.path() + "/Sub/cust.i01").value_or("<none>"),
            dir.path() + "/Sub/CUST.I01");
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(platform::resolve_path("Cust.Dbm").value_or("<none>"), "CUST.DBM");
  std::filesystem::current_path(cwd);

  // file_open goes through the same lookup.
  Handle lower(platform::file_open(dir.file("cust.dbm"), ShareMode::DenyNone, AccessMode::ReadOnly));
  ASSERT_GT(lower.get(), 0);
  Handle exact(platform::file_open(dir.file("CUST.DBM"), ShareMode::DenyNone, AccessMode::ReadOnly));
  ASSERT_GT(exact.get(), 0);
  EXPECT_EQ(platform::file_identity(lower.get())->inode, platform::file_identity(exact.get())->inode);
  EXPECT_TRUE(FailsWith(platform::file_open(dir.file("twin.dat"), ShareMode::DenyNone, AccessMode::ReadOnly),
                        FileError::NotUnique));
}

TEST(FileNames, FindFirstMatchingTakesOneCharacterPerQuestionMark) {
  TempDir dir;
  for (const char* name : {"RDRRAAA.DBM", "RDRRBAAAX.DBM", "XDRRBAAA.DBM", "RDRRBAAA.DBS", "rdrrbaaa.dbm"})
    dir.touch(name);
  EXPECT_EQ(platform::find_first_matching(dir.path(), "RDRR?AAA.DBM").value_or("<none>"), "rdrrbaaa.dbm");

  dir.touch("RDRRCAAA.DBM");
  auto first = platform::find_first_matching(dir.path(), "RDRR?AAA.DBM");
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(*first == "rdrrbaaa.dbm" || *first == "RDRRCAAA.DBM") << *first;

  EXPECT_EQ(platform::find_first_matching(dir.path(), "RDRR?AAA.DBX").error, FileError::NotFound);
}

// Opens `path` with `mode` read-write; the handle or -1.
platform::FileResult<int> open_mode(const std::string& path, ShareMode mode) {
  return platform::file_open(path, mode, AccessMode::ReadWrite);
}

TEST(ShareModes, HolderRefusesConflictingOpensInThisAndOtherProcesses) {
  TempDir dir;
  dir.touch("CUST.DBM", "data");
  const std::string path = dir.file("CUST.DBM");
  struct Case {
    ShareMode held;
    ShareMode requested;
    bool granted;
  };
  const Case cases[] = {
      {ShareMode::DenyNone, ShareMode::DenyNone, true},
      {ShareMode::DenyNone, ShareMode::DenyAll, false},
      {ShareMode::DenyAll, ShareMode::DenyNone, false},
      {ShareMode::DenyAll, ShareMode::DenyAll, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "held " << static_cast<int>(c.held) << ", requested " << static_cast<int>(c.requested));
    {
      SCOPED_TRACE("same process");
      Handle holder(open_mode(path, c.held));
      ASSERT_GT(holder.get(), 0);
      const platform::FileResult<int> opened = open_mode(path, c.requested);
      Handle second(opened.value);
      if (c.granted) {
        EXPECT_GT(second.get(), 0);
      } else {
        EXPECT_TRUE(FailsWith(opened, FileError::SharingViolation));
      }
      // A read-only deny-none open is refused by a deny-all holder too.
      Handle reader(platform::file_open(path, ShareMode::DenyNone, AccessMode::ReadOnly));
      EXPECT_EQ(reader.get() > 0, c.held == ShareMode::DenyNone);
      reader.close();
      second.close();
      ASSERT_EQ(holder.close(), 0);
      Handle after_close(open_mode(path, c.requested));
      EXPECT_GT(after_close.get(), 0) << "a closed handle keeps its share mode";
    }
    {
      SCOPED_TRACE("other process");
      Child child([&](Child& self) {
        int h = open_mode(path, c.held);
        if (h <= 0) return 1;
        self.tell();
        self.hear();
        platform::file_close(h);
        self.tell();
        self.hear();
        return 0;
      });
      ASSERT_TRUE(child.started());
      ASSERT_TRUE(child.hear());
      const platform::FileResult<int> opened = open_mode(path, c.requested);
      Handle second(opened.value);
      if (c.granted) {
        EXPECT_GT(second.get(), 0);
      } else {
        EXPECT_TRUE(FailsWith(opened, FileError::SharingViolation));
      }
      second.close();
      child.tell();
      ASSERT_TRUE(child.hear());
      Handle after_close(open_mode(path, c.requested));
      EXPECT_GT(after_close.get(), 0);
      child.tell();
      EXPECT_EQ(child.finish(), 0);
    }
  }
}

TEST(ShareModes, RefusedCreateLeavesFileHeldDenyAllUntouched) {
  TempDir dir;
  dir.touch("CUST.DBM", "0123456789");
  Handle holder(open_mode(dir.file("CUST.DBM"), ShareMode::DenyAll));
  ASSERT_GT(holder.get(), 0);
  EXPECT_TRUE(FailsWith(platform::file_create(dir.file("cust.dbm")), FileError::SharingViolation));
  EXPECT_EQ(platform::file_size(holder.get()), 10);
  holder.close();

  Handle created(platform::file_create(dir.file("cust.dbm")));
  ASSERT_GT(created.get(), 0);
  EXPECT_EQ(platform::file_size(created.get()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("cust.dbm"))) << "created beside the DOS-named file";
  EXPECT_NE(fcntl(created.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(FileHandles, AHandleKnowsWhetherItsNameStillNamesItsFile) {
  TempDir dir;
  dir.touch("VHJB0001.UND", "entries");
  Handle held(open_mode(dir.file("VHJB0001.UND"), ShareMode::DenyAll));
  ASSERT_GT(held.get(), 0);
  EXPECT_TRUE(platform::file_still_named(held.get(), dir.file("VHJB0001.UND")));
  // Removed by its owner: the handle holds a file without a name.
  ASSERT_EQ(::unlink(dir.file("VHJB0001.UND").c_str()), 0);
  EXPECT_FALSE(platform::file_still_named(held.get(), dir.file("VHJB0001.UND")));
  // The name given to a new file: still not the file held.
  dir.touch("VHJB0001.UND", "other");
  EXPECT_FALSE(platform::file_still_named(held.get(), dir.file("VHJB0001.UND")));
  EXPECT_FALSE(platform::file_still_named(-1, dir.file("VHJB0001.UND")));
}

// What a handle of one process may do with [offset, offset + length) while
// another handle (of another process, or of this one) holds the lock
// [kLocked, kLocked + kLockedLength). The ranges straddle 2^32, where
// DataEase places its lock segments.
constexpr std::int64_t kLocked = k4G - 4;
constexpr std::int64_t kLockedLength = 8;

struct Probe {
  const char* what;
  std::int64_t offset;
  std::int64_t length;
  bool blocked;
};
const Probe kProbes[] = {
    {"same range", kLocked, kLockedLength, true},         {"first byte", kLocked - 10, 11, true},
    {"last byte", kLocked + kLockedLength - 1, 10, true}, {"inside", k4G, 1, true},
    {"around", kLocked - 1, kLockedLength + 2, true},     {"just before", kLocked - 10, 10, false},
    {"just after", kLocked + kLockedLength, 10, false},   {"low offset", 0, 16, false},
};

// Checks the probes through `other`; each lock it takes is released again.
void expect_blocked_as_windows(int other) {
  for (const Probe& p : kProbes) {
    SCOPED_TRACE(p.what);
    auto data = bytes(static_cast<std::size_t>(p.length), 0x5A);
    EXPECT_EQ(platform::file_range_locked_by_other(other, p.offset, p.length), p.blocked);
    if (p.blocked) {
      EXPECT_TRUE(FailsWith(platform::file_lock(other, p.offset, p.length), FileError::LockConflict));
      EXPECT_TRUE(FailsWith(platform::file_read(other, p.offset, data), FileError::LockConflict));
      EXPECT_TRUE(FailsWith(platform::file_write(other, p.offset, data), FileError::LockConflict));
    } else {
      EXPECT_EQ(platform::file_read(other, p.offset, data), p.length);
      EXPECT_EQ(platform::file_write(other, p.offset, data), p.length);
      EXPECT_EQ(platform::file_lock(other, p.offset, p.length), 0);
      EXPECT_EQ(platform::file_unlock(other, p.offset, p.length), 0);
    }
  }
}

class ByteRangeLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("CUST.DBM");
    Handle h(platform::file_create(path_));
    ASSERT_GT(h.get(), 0);
    // Big enough to read and write every probe range without reaching the end.
    ASSERT_EQ(platform::file_truncate(h.get(), k4G + 4096), 0);
  }
  TempDir dir_;
  std::string path_;
};

TEST_F(ByteRangeLocks, LockOfAnotherProcessRefusesOverlappingLockReadAndWrite) {
  Child child([&](Child& self) {
    int h = open_mode(path_, ShareMode::DenyNone);
    if (h <= 0 || platform::file_lock(h, kLocked, kLockedLength) != 0) return 1;
    self.tell();
    self.hear();
    // The lock goes with the handle; the file stays open in another handle.
    int keep = open_mode(path_, ShareMode::DenyNone);
    if (keep <= 0 || platform::file_close(h) != 0) return 2;
    self.tell();
    self.hear();
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.hear());
  Handle mine(open_mode(path_, ShareMode::DenyNone));
  ASSERT_GT(mine.get(), 0);
  expect_blocked_as_windows(mine.get());

  child.tell();
  ASSERT_TRUE(child.hear());
  EXPECT_FALSE(platform::file_range_locked_by_other(mine.get(), kLocked, kLockedLength));
  EXPECT_EQ(platform::file_lock(mine.get(), kLocked, kLockedLength), 0) << "closing did not release the lock";
  child.tell();
  EXPECT_EQ(child.finish(), 0);
}

TEST_F(ByteRangeLocks, LockOfAnotherHandleRefusesOverlappingLockReadAndWrite) {
  Handle holder(open_mode(path_, ShareMode::DenyNone));
  Handle other(open_mode(path_, ShareMode::DenyNone));
  ASSERT_GT(holder.get(), 0);
  ASSERT_GT(other.get(), 0);
  ASSERT_EQ(platform::file_lock(holder.get(), kLocked, kLockedLength), 0);
  expect_blocked_as_windows(other.get());

  // The holder's own lock never blocks it.
  auto data = bytes(kLockedLength, 0x33);
  EXPECT_FALSE(platform::file_range_locked_by_other(holder.get(), kLocked, kLockedLength));
  EXPECT_EQ(platform::file_write(holder.get(), kLocked, data), kLockedLength);
  EXPECT_EQ(platform::file_read(holder.get(), kLocked, data), kLockedLength);

  ASSERT_EQ(holder.close(), 0);
  EXPECT_EQ(platform::file_lock(other.get(), kLocked, kLockedLength), 0)
      << "closing did not release the lock";
}

TEST_F(ByteRangeLocks, HandleIsRefusedOverlapsOfItsOwnLocksAndInexactUnlocks) {
  Handle h(open_mode(path_, ShareMode::DenyNone));
  Handle other(open_mode(path_, ShareMode::DenyNone));
  ASSERT_GT(h.get(), 0);
  ASSERT_GT(other.get(), 0);
  ASSERT_EQ(platform::file_lock(h.get(), kLocked, kLockedLength), 0);
  for (const Probe& p : kProbes) {
    SCOPED_TRACE(p.what);
    if (p.blocked) {
      EXPECT_TRUE(FailsWith(platform::file_lock(h.get(), p.offset, p.length), FileError::LockConflict));
    }
  }
  // An adjacent range is a separate lock, even though the kernel merges the
  // two: unlocking one must leave the other held.
  ASSERT_EQ(platform::file_lock(h.get(), kLocked + kLockedLength, 4), 0);

  struct Unlock {
    std::int64_t offset;
    std::int64_t length;
  };
  const Unlock inexact[] = {
      {kLocked, kLockedLength - 1},
      {kLocked + 1, kLockedLength - 1},
      {kLocked, kLockedLength + 4},
      {kLocked - 1, kLockedLength + 1},
      {kLocked, 0},
      {0, 16},
  };
  for (const Unlock& u : inexact) {
    SCOPED_TRACE(::testing::Message() << "unlock " << u.offset << "+" << u.length);
    EXPECT_TRUE(FailsWith(platform::file_unlock(h.get(), u.offset, u.length), FileError::NotLocked));
  }
  EXPECT_TRUE(platform::file_range_locked_by_other(other.get(), kLocked, 1)) << "a refused unlock released";
  // Another handle cannot unlock what this one holds.
  EXPECT_TRUE(FailsWith(platform::file_unlock(other.get(), kLocked, kLockedLength), FileError::NotLocked));

  EXPECT_EQ(platform::file_unlock(h.get(), kLocked, kLockedLength), 0);
  EXPECT_TRUE(FailsWith(platform::file_unlock(h.get(), kLocked, kLockedLength), FileError::NotLocked));
  EXPECT_FALSE(platform::file_range_locked_by_other(other.get(), kLocked, kLockedLength));
  EXPECT_TRUE(platform::file_range_locked_by_other(other.get(), kLocked + kLockedLength, 4));
  // Unlocked ranges may be locked again by the handle.
  EXPECT_EQ(platform::file_lock(h.get(), kLocked, 2), 0);
}

TEST_F(ByteRangeLocks, InvalidRangesAreRefused) {
  Handle h(open_mode(path_, ShareMode::DenyNone));
  ASSERT_GT(h.get(), 0);
  struct Case {
    std::int64_t offset;
    std::int64_t length;
  };
  const Case cases[] = {
      {100, 0},
      {100, -1},
      {-1, 10},
      {platform::kShareLockOffset, 1},
      {platform::kShareLockOffset - 1, 2},
      {INT64_MAX, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.length);
    EXPECT_TRUE(FailsWith(platform::file_lock(h.get(), c.offset, c.length), FileError::InvalidArgument));
  }
  // The share lock is still in place: a deny-all open is refused.
  EXPECT_TRUE(FailsWith(open_mode(path_, ShareMode::DenyAll), FileError::SharingViolation));
  // Far offsets below the share byte work.
  EXPECT_EQ(platform::file_lock(h.get(), platform::kShareLockOffset - 16, 16), 0);
}

TEST_F(ByteRangeLocks, ReusedDescriptorNumberDoesNotInheritClosedHandlesRanges) {
  int first;
  {
    Handle h(open_mode(path_, ShareMode::DenyNone));
    ASSERT_GT(h.get(), 0);
    first = h.get();
    ASSERT_EQ(platform::file_lock(h.get(), 100, 10), 0);
  }
  Handle again(open_mode(path_, ShareMode::DenyNone));
  ASSERT_EQ(again.get(), first) << "the lowest free descriptor was expected";
  EXPECT_EQ(platform::file_lock(again.get(), 100, 10), 0);
  EXPECT_TRUE(FailsWith(platform::file_unlock(again.get(), 200, 10), FileError::NotLocked));
}

TEST_F(ByteRangeLocks, ReadOnlyHandleLocksAgainstOtherHandlesWrites) {
  Handle reader(platform::file_open(path_, ShareMode::DenyNone, AccessMode::ReadOnly));
  Handle writer(open_mode(path_, ShareMode::DenyNone));
  ASSERT_GT(reader.get(), 0);
  ASSERT_GT(writer.get(), 0);
  ASSERT_EQ(platform::file_lock(reader.get(), 100, 10), 0);
  EXPECT_TRUE(FailsWith(platform::file_lock(reader.get(), 105, 1), FileError::LockConflict));
  auto data = bytes(4, 1);
  EXPECT_TRUE(platform::file_range_locked_by_other(writer.get(), 100, 10));
  EXPECT_TRUE(FailsWith(platform::file_lock(writer.get(), 108, 4), FileError::LockConflict));
  EXPECT_TRUE(FailsWith(platform::file_write(writer.get(), 108, data), FileError::LockConflict));
  EXPECT_EQ(platform::file_unlock(reader.get(), 100, 10), 0);
  EXPECT_EQ(platform::file_write(writer.get(), 108, data), 4);
}

// A handle's access mode is kept from its opening for its locks; a number
// closed and given to the next open is asked afresh: a writable handle
// taking the number of a read-only one locks exclusively, refusing other
// handles' reads.
TEST_F(ByteRangeLocks, ReusedDescriptorNumberLocksWithItsOwnAccessMode) {
  int first;
  {
    Handle reader(platform::file_open(path_, ShareMode::DenyNone, AccessMode::ReadOnly));
    ASSERT_GT(reader.get(), 0);
    first = reader.get();
    ASSERT_EQ(platform::file_lock(reader.get(), 100, 10), 0);
  }
  Handle writer(open_mode(path_, ShareMode::DenyNone));
  ASSERT_EQ(writer.get(), first) << "the lowest free descriptor was expected";
  Handle other(open_mode(path_, ShareMode::DenyNone));
  ASSERT_GT(other.get(), 0);
  ASSERT_EQ(platform::file_lock(writer.get(), 100, 10), 0);
  auto data = bytes(4, 0);
  EXPECT_TRUE(FailsWith(platform::file_read(other.get(), 102, data), FileError::LockConflict));
}

// The driver's own temporary files are unlinked: their transfers are not
// tested against locks. The number of one closed and given to a data file
// is tested again: another handle's lock refuses its read.
TEST_F(ByteRangeLocks, ADescriptorNumberATemporaryFileHadIsTestedAgain) {
  int number;
  {
    std::unique_ptr<platform::TempFile> temp = platform::TempFile::create(16, 16);
    ASSERT_NE(temp, nullptr);
    auto record = bytes(16, 7);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(temp->append(record).ok());
    ASSERT_TRUE(temp->spilled());
    Handle probe(open_mode(path_, ShareMode::DenyNone));
    number = probe.get();
  }
  Handle data_file(open_mode(path_, ShareMode::DenyNone));
  Handle other(open_mode(path_, ShareMode::DenyNone));
  ASSERT_GT(other.get(), 0);
  ASSERT_LT(data_file.get(), number) << "the temporary file's number was expected";
  ASSERT_EQ(platform::file_lock(other.get(), 100, 10), 0);
  auto data = bytes(4, 0);
  EXPECT_TRUE(FailsWith(platform::file_read(data_file.get(), 102, data), FileError::LockConflict));
}

// A range the caller proves (its own file format's lock keeps others off
// it) is transferred without the test; beside it, on another handle, and
// once the proof is gone, another handle's lock refuses as before.
TEST_F(ByteRangeLocks, AProvenRangeIsTransferredWithoutTheTestAndNothingElse) {
  Handle mine(open_mode(path_, ShareMode::DenyNone));
  Handle second(open_mode(path_, ShareMode::DenyNone));
  Handle other(open_mode(path_, ShareMode::DenyNone));
  ASSERT_GT(other.get(), 0);
  ASSERT_EQ(platform::file_lock(other.get(), 100, 50), 0);
  auto data = bytes(10, 3);
  {
    const platform::ProvenRange proven(mine.get(), 100, 20);
    EXPECT_EQ(platform::file_write(mine.get(), 105, data), 10);
    EXPECT_EQ(platform::file_read(mine.get(), 100, data), 10);
    EXPECT_TRUE(FailsWith(platform::file_read(mine.get(), 115, data), FileError::LockConflict));
    EXPECT_TRUE(FailsWith(platform::file_read(second.get(), 105, data), FileError::LockConflict));
    {
      const platform::ProvenRange none(-1, 0, 0);
      EXPECT_TRUE(FailsWith(platform::file_read(mine.get(), 105, data), FileError::LockConflict));
    }
    EXPECT_EQ(platform::file_read(mine.get(), 105, data), 10);
  }
  EXPECT_TRUE(FailsWith(platform::file_read(mine.get(), 105, data), FileError::LockConflict));
}

TEST(FileHandles, DescriptorZeroIsNeverAHandle) {
  TempDir dir;
  dir.touch("CUST.DBM", "abc");
  Child child([&](Child&) {
    ::close(0);
    int opened = platform::file_open(dir.file("cust.dbm"), ShareMode::DenyNone, AccessMode::ReadOnly);
    if (opened <= 0) return 1;
    std::uint8_t buffer[3];
    if (platform::file_read(opened, 0, buffer) != 3 || buffer[0] != 'a') return 2;
    if (fcntl(0, F_GETFD) != -1) return 3;  // 0 itself was given back
    // The moved descriptor keeps the share lock.
    if (open_mode(dir.file("CUST.DBM"), ShareMode::DenyAll) != -1) return 4;
    int created = platform::file_create(dir.file("NEW.DBM"));
    if (created <= 0) return 5;
    if ((fcntl(opened, F_GETFD) & FD_CLOEXEC) == 0 || (fcntl(created, F_GETFD) & FD_CLOEXEC) == 0) return 6;
    return 0;
  });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.finish(), 0);
}

TEST(FileHandles, ReadWriteSizeAndTruncateAtOffsetsBeyond4G) {
  TempDir dir;
  Handle h(platform::file_create(dir.file("BIG.DBM")));
  ASSERT_GT(h.get(), 0);
  const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5};
  ASSERT_EQ(platform::file_write(h.get(), k4G + 1, data), 5);
  EXPECT_EQ(platform::file_size(h.get()), k4G + 6);
  std::vector<std::uint8_t> back(8, 0xFF);
  // A read running past the end returns what is there.
  EXPECT_EQ(platform::file_read(h.get(), k4G, back), 6);
  EXPECT_EQ(back, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 0xFF, 0xFF}));
  EXPECT_EQ(platform::file_read(h.get(), k4G + 6, back), 0);
  ASSERT_EQ(platform::file_truncate(h.get(), k4G + 2), 0);
  EXPECT_EQ(platform::file_size(h.get()), k4G + 2);
  EXPECT_EQ(platform::file_sync(h.get()), 0);
  EXPECT_TRUE(FailsWith(platform::file_read(0, 0, back), FileError::InvalidArgument));
  EXPECT_FALSE(platform::file_identity(0).has_value());
}

}  // namespace

namespace {

// Sets the umask for the scope of one test.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

gid_t group_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_gid;
}

// A group that this process may give its files other than its effective
// one, if it has one: any for root.
std::optional<gid_t> other_group() {
  if (geteuid() == 0) return static_cast<gid_t>(4242);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  if (groups.empty() || getgroups(static_cast<int>(groups.size()), groups.data()) < 0) return std::nullopt;
  for (gid_t g : groups)
    if (g != getegid()) return g;
  return std::nullopt;
}

}  // namespace

TEST(FileModes, ANewFileTakesTheModeAndGroupOfItsModelWhateverTheUmask) {
  TempDir dir;
  Umask mask(022);
  struct Case {
    unsigned model_mode;
  } cases[] = {{0664}, {0660}, {0640}, {0666}, {0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model_mode);
    dir.touch("CUST.DBM", "x");
    ASSERT_EQ(::chmod(dir.file("CUST.DBM").c_str(), c.model_mode), 0);
    const std::optional<gid_t> group = other_group();
    if (group) {
      ASSERT_EQ(::chown(dir.file("CUST.DBM").c_str(), static_cast<uid_t>(-1), *group), 0);
    }
    Handle model(
        platform::file_open(dir.file("CUST.DBM"), ShareMode::DenyNone, platform::AccessMode::ReadWrite));
    ASSERT_GT(model.get(), 0);

    // A replacement: created with what the umask leaves, then the model's.
    std::filesystem::remove(dir.file("CUST.DBM.new"));
    Handle fresh(platform::file_create_new(dir.file("CUST.DBM.new"), ShareMode::DenyAll, 0666));
    ASSERT_GT(fresh.get(), 0);
    EXPECT_EQ(mode_of(dir.file("CUST.DBM.new")), 0644u);
    ASSERT_TRUE(platform::file_take_mode_of(fresh.get(), model.get()).ok());
    EXPECT_EQ(mode_of(dir.file("CUST.DBM.new")), c.model_mode);
    EXPECT_EQ(group_of(dir.file("CUST.DBM.new")), group_of(dir.file("CUST.DBM")));

    // A file opened or created beside it: a new one takes the model's mode,
    // an existing one keeps its own.
    std::filesystem::remove(dir.file("RDRFBAAA.LAN"));
    Handle made(platform::file_open_or_create_like(dir.file("RDRFBAAA.LAN"), model.get()));
    ASSERT_GT(made.get(), 0);
    EXPECT_EQ(mode_of(dir.file("RDRFBAAA.LAN")), c.model_mode);
    EXPECT_EQ(group_of(dir.file("RDRFBAAA.LAN")), group_of(dir.file("CUST.DBM")));
    made.close();
    ASSERT_EQ(::chmod(dir.file("RDRFBAAA.LAN").c_str(), 0604), 0);
    Handle again(platform::file_open_or_create_like(dir.file("RDRFBAAA.LAN"), model.get()));
    ASSERT_GT(again.get(), 0);
    EXPECT_EQ(mode_of(dir.file("RDRFBAAA.LAN")), 0604u);
  }
  EXPECT_FALSE(platform::file_take_mode_of(-1, 1).ok());
}
