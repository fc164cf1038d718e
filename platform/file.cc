#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/codepage.h"
#include "platform/dos_names.h"

namespace platform {
namespace {

constexpr std::int64_t kMaxOffset = std::numeric_limits<off_t>::max();

}  // namespace

// The one place where a system error becomes a FileError.
FileError file_error_from_errno(int error) noexcept {
  switch (error) {
    case 0:
      return FileError::Other;  // failed without saying why
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FileError::NotFound;
    case ENOTUNIQ:
      return FileError::NotUnique;
    case EACCES:
    case EPERM:
      return FileError::AccessDenied;
    case EROFS:
      return FileError::ReadOnlyFileSystem;
    case EMFILE:
    case ENFILE:
      return FileError::TooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
      return FileError::NoSpace;
    case ENOMEM:
      return FileError::NoMemory;
    case EINVAL:
    case EBADF:
      return FileError::InvalidArgument;
    default:
      return FileError::Other;
  }
}

namespace {

FileError last_error() { return file_error_from_errno(errno); }

// Handles opened and not yet closed; locked ranges are counted by the lock
// table.
std::atomic<std::size_t> open_handles{0};

// Fault injection: per kind, the number of calls still to pass before one
// fails (0 = off), and the error it fails with.
struct Fault {
  std::atomic<long> countdown{0};
  std::atomic<FileError> error{FileError::Other};
};
Fault faults[6];
std::atomic<FileError> refused_writing{FileError::None};

// True (once) when this call is the one the test asked to fail.
bool fault_fires(FileFault kind, FileError* error) {
  Fault& fault = faults[static_cast<int>(kind)];
  long left = fault.countdown.load();
  while (left > 0) {
    if (fault.countdown.compare_exchange_weak(left, left - 1)) {
      if (left != 1) return false;
      if (error != nullptr) *error = fault.error.load();
      return true;
    }
  }
  return false;
}

// Ranges locked through each handle. OFD locks of one open file description
// never conflict with each other — an overlapping request silently merges or
// converts, and an unlock of any sub-range succeeds — so the refusals Windows
// makes for its own handle come from this table.
struct Range {
  std::int64_t offset;
  std::int64_t length;
  bool overlaps(std::int64_t other_offset, std::int64_t other_length) const {
    return offset < other_offset + other_length && other_offset < offset + length;
  }
};

struct LockTable {
  std::mutex mutex;
  std::unordered_map<int, std::vector<Range>> ranges;
  std::size_t count = 0;  // ranges held over all handles
};

LockTable& lock_table() {
  // Never destroyed: handles may still be closed from other threads or from
  // library unload after static destructors have begun.
  static LockTable* table = new LockTable;
  return *table;
}

// Any entry, a dangling symbolic link included, counts as existing.
bool entry_exists(const std::string& path) {
  struct stat st;
  return fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool valid_handle(int handle) { return handle > 0; }

// [offset, offset + length) is a usable file range: not empty, not negative,
// and not wrapping past the largest off_t.
bool valid_range(std::int64_t offset, std::int64_t length) {
  return offset >= 0 && length > 0 && length <= kMaxOffset - offset;
}

FileError set_ofd_lock(int fd, short type, std::int64_t offset, std::int64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  int rc;
  do {
    rc = fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc == -1 && errno == EINTR);
  if (rc == 0) return FileError::None;
  // A lock held elsewhere is EAGAIN or EACCES depending on the kernel path.
  if (errno == EAGAIN || errno == EACCES) return FileError::LockConflict;
  return last_error();
}

// 1 when a lock of another open file description would block a lock of
// `type` on the range, 0 when none does, -1 on error. The kernel ignores the
// handle's own locks here, which is what Windows does too.
int range_conflicts(int fd, short type, std::int64_t offset, std::int64_t length) {
  struct flock fl {};  // F_OFD_GETLK insists on l_pid == 0
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &fl) == -1) return -1;
  return fl.l_type == F_UNLCK ? 0 : 1;
}

// Handles opened deny-all: no other handle can have their file open, so no
// other handle can hold a lock that would refuse a read or write, and the
// test costs a system call per transfer for nothing (a rebuilt index file
// takes millions of them).
// Handles of files in which nobody places byte-range locks (DataEase's
// index files: every lock of an index lies in the lock file) need the test
// no more.
constexpr int kTrackedHandles = 1 << 16;
std::atomic<std::uint8_t> alone_handles[kTrackedHandles];

void set_alone(int fd, bool alone) {
  if (fd >= 0 && fd < kTrackedHandles) alone_handles[fd].store(alone ? 1 : 0, std::memory_order_relaxed);
}
bool is_alone(int fd) {
  return fd >= 0 && fd < kTrackedHandles && alone_handles[fd].load(std::memory_order_relaxed) != 0;
}

// The access mode each handle was opened with (it never changes while the
// handle is open), so that a lock does not ask the system for it each
// time: 0 not known, 1 read-only, 2 writable.
std::atomic<std::uint8_t> access_of_handles[kTrackedHandles];

void note_access(int fd, int flags) {
  if (fd < 0 || fd >= kTrackedHandles) return;
  const std::uint8_t access = flags == -1 ? 0 : (flags & O_ACCMODE) == O_RDONLY ? 1 : 2;
  access_of_handles[fd].store(access, std::memory_order_relaxed);
}

// Whether this handle holds one lock over the whole range: no other handle
// can then hold any lock overlapping it (a read-only handle's read lock
// keeps writers out, and it only reads).
bool holds_covering(int fd, std::int64_t offset, std::int64_t length) {
  LockTable& table = lock_table();
  std::lock_guard<std::mutex> guard(table.mutex);
  if (table.count == 0) return false;
  const auto entry = table.ranges.find(fd);
  if (entry == table.ranges.end()) return false;
  for (const Range& r : entry->second)
    if (r.offset <= offset && offset + length <= r.offset + r.length) return true;
  return false;
}

// The range a ProvenRange of this thread names; handle -1 none.
struct Proven {
  int handle = -1;
  std::int64_t offset = 0;
  std::int64_t length = 0;
};
thread_local Proven t_proven;

bool proven(int fd, std::int64_t offset, std::int64_t length) {
  const Proven& p = t_proven;
  return p.handle == fd && p.offset <= offset && offset + length <= p.offset + p.length;
}

// Whether a read (lock type F_RDLCK) or write (F_WRLCK) of `size` bytes at
// `offset` may go ahead: the range must be valid and no other handle may
// hold a lock that refuses it.
FileError transfer_allowed(int handle, std::int64_t offset, std::size_t size, short lock_type) {
  auto length = static_cast<std::int64_t>(size);
  if (!valid_range(offset, length)) return FileError::InvalidArgument;
  if (is_alone(handle) || proven(handle, offset, length) || holds_covering(handle, offset, length))
    return FileError::None;
  int conflict = range_conflicts(handle, lock_type, offset, length);
  if (conflict == 1) return FileError::LockConflict;
  return conflict == 0 ? FileError::None : last_error();
}

// Refuses anything but an ordinary file (opened with O_NONBLOCK, so that a
// FIFO does not wait for a writer), clears O_NONBLOCK again, takes the
// share-mode lock and moves the descriptor off 0. On failure the
// descriptor is closed.
FileResult<int> finish_open(int fd, ShareMode share) {
  struct stat st;
  FileError error = FileError::None;
  if (fstat(fd, &st) == -1) {
    error = last_error();
  } else if (!S_ISREG(st.st_mode)) {
    error = FileError::NotRegularFile;
  } else {
    int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) error = last_error();
  }
  if (error == FileError::None && fd == 0) {
    // Handle 0 means "closed" in the engine; it happens when the
    // application runs with standard input closed.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved == -1) error = last_error();
    close(fd);
    if (moved == -1) return file_failure<int>(error);
    fd = moved;
  }
  if (error == FileError::None) {
    short type = share == ShareMode::DenyAll ? F_WRLCK : F_RDLCK;
    error = set_ofd_lock(fd, type, kShareLockOffset, 1);
    if (error == FileError::LockConflict) error = FileError::SharingViolation;
  }
  if (error != FileError::None) {
    close(fd);
    return file_failure<int>(error);
  }
  open_handles.fetch_add(1);
  set_alone(fd, share == ShareMode::DenyAll);
  note_access(fd, fcntl(fd, F_GETFL));
  return FileResult<int>{fd, FileError::None};
}

// One open(2), retried on EINTR.
FileResult<int> open_descriptor(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) return file_failure<int>(last_error());
  return FileResult<int>{fd, FileError::None};
}

bool is_read_only(int fd) {
  if (fd >= 0 && fd < kTrackedHandles) {
    const std::uint8_t known = access_of_handles[fd].load(std::memory_order_relaxed);
    if (known != 0) return known == 1;
  }
  int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) == O_RDONLY;
}

bool has_non_ascii(const std::string& name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// `name` converted from the OEM code page to UTF-8; empty when it cannot be.
std::string oem_name_in_utf8(const std::string& name) {
  // One OEM byte is at most three UTF-8 bytes.
  std::string converted(name.size() * 3 + 1, '\0');
  std::size_t length = 0;
  if (codepage_convert(CodepageDirection::OemToUtf8, name.data(), name.size(), converted.data(),
                       converted.size(), &length) != 0)
    return {};
  converted.resize(length);
  return converted;
}

}  // namespace

const char* file_error_name(FileError error) noexcept {
  switch (error) {
    case FileError::None:
      return "None";
    case FileError::NotFound:
      return "NotFound";
    case FileError::NotUnique:
      return "NotUnique";
    case FileError::NotRegularFile:
      return "NotRegularFile";
    case FileError::AccessDenied:
      return "AccessDenied";
    case FileError::ReadOnlyFileSystem:
      return "ReadOnlyFileSystem";
    case FileError::SharingViolation:
      return "SharingViolation";
    case FileError::LockConflict:
      return "LockConflict";
    case FileError::NotLocked:
      return "NotLocked";
    case FileError::TooManyOpenFiles:
      return "TooManyOpenFiles";
    case FileError::NoSpace:
      return "NoSpace";
    case FileError::NoMemory:
      return "NoMemory";
    case FileError::InvalidArgument:
      return "InvalidArgument";
    case FileError::Other:
      return "Other";
  }
  return "Other";
}

FileResult<std::string> resolve_file_name(const std::string& directory, const std::string& name) {
  try {
    if (name.empty() || name.find('/') != std::string::npos)
      return file_failure<std::string>(FileError::NotFound);
    FileResult<std::string> found = find_dos_name(directory, name);
    if (found.error != FileError::NotFound || !has_non_ascii(name)) return found;
    const std::string converted = oem_name_in_utf8(name);
    if (converted.empty() || converted == name || converted.find('/') != std::string::npos) return found;
    return find_dos_name(directory, converted);
  } catch (...) {
    return file_failure<std::string>(FileError::NoMemory);
  }
}

FileResult<std::string> resolve_path(const std::string& path) {
  try {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return resolve_file_name("", path);
    std::string directory = path.substr(0, slash + 1);
    std::string name = path.substr(slash + 1);
    if (name.empty()) {
      // "dir/": nothing to resolve but the directory itself.
      if (entry_exists(path)) return FileResult<std::string>{path, FileError::None};
      return file_failure<std::string>(last_error());
    }
    FileResult<std::string> resolved = resolve_file_name(directory, name);
    if (!resolved.ok()) return resolved;
    return FileResult<std::string>{directory + resolved.value, FileError::None};
  } catch (...) {
    return file_failure<std::string>(FileError::NoMemory);
  }
}

FileResult<std::string> find_first_matching(const std::string& directory, const std::string& pattern) {
  try {
    std::optional<std::string> found;
    const FileError error = walk_directory(directory, [&](const char* entry) {
      if (!dos_name_matches(entry, pattern)) return true;
      found = entry;
      return false;
    });
    if (found) return FileResult<std::string>{std::move(*found), FileError::None};
    return file_failure<std::string>(error == FileError::None ? FileError::NotFound : error);
  } catch (...) {
    return file_failure<std::string>(FileError::NoMemory);
  }
}

FileResult<int> file_open(const std::string& path, ShareMode share, AccessMode access) {
  FileResult<std::string> resolved = resolve_path(path);
  if (!resolved.ok()) return file_failure<int>(resolved.error);
  const bool writing = share == ShareMode::DenyAll || access == AccessMode::ReadWrite;
  FileError injected = FileError::None;
  if (fault_fires(FileFault::Open, &injected)) return file_failure<int>(injected);
  if (writing && refused_writing.load() != FileError::None) return file_failure<int>(refused_writing.load());
  FileResult<int> fd = open_descriptor(resolved.value, writing ? O_RDWR : O_RDONLY);
  if (!fd.ok()) return fd;
  return finish_open(fd.value, share);
}

namespace {

// file_open_or_create; `*created` tells whether this call made the file.
FileResult<int> open_or_create(const std::string& path, bool* created) {
  *created = false;
  std::string target;
  try {
    // An existing file is reached under its DOS name, as Windows would.
    FileResult<std::string> resolved = resolve_path(path);
    if (resolved.ok())
      target = std::move(resolved.value);
    else if (resolved.error == FileError::NotFound)
      target = path;
    else
      return file_failure<int>(resolved.error);
  } catch (...) {
    return file_failure<int>(FileError::NoMemory);
  }
  FileError injected = FileError::None;
  if (fault_fires(FileFault::Open, &injected)) return file_failure<int>(injected);
  if (refused_writing.load() != FileError::None) return file_failure<int>(refused_writing.load());
  // Exclusive first, to know whether this call made the file.
  int made;
  do {
    made = open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  } while (made == -1 && errno == EINTR);
  FileResult<int> fd{made, FileError::None};
  if (made != -1)
    *created = true;
  else if (errno == EEXIST)
    fd = open_descriptor(target, O_RDWR);
  else
    fd = file_failure<int>(last_error());
  if (!fd.ok()) return fd;
  return finish_open(fd.value, ShareMode::DenyNone);
}

}  // namespace

FileResult<int> file_open_or_create(const std::string& path) {
  bool created = false;
  return open_or_create(path, &created);
}

FileResult<int> file_open_or_create_like(const std::string& path, int model) {
  bool created = false;
  FileResult<int> fd = open_or_create(path, &created);
  if (fd.ok() && created && model > 0) file_take_mode_of(fd.value, model);
  return fd;
}

FileResult<int> file_create(const std::string& path) {
  // No O_TRUNC: a file that another handle holds deny-all must come out of a
  // refused create untouched, so truncation waits for the share lock.
  FileResult<int> fd = file_open_or_create(path);
  if (!fd.ok()) return fd;
  if (ftruncate(fd.value, 0) == -1) {
    FileError error = last_error();
    file_close(fd.value);
    return file_failure<int>(error);
  }
  return fd;
}

FileResult<int> file_create_new(const std::string& path, ShareMode share, unsigned mode) {
  FileError injected = FileError::None;
  if (fault_fires(FileFault::Open, &injected)) return file_failure<int>(injected);
  if (refused_writing.load() != FileError::None) return file_failure<int>(refused_writing.load());
  if (::unlink(path.c_str()) == -1 && errno != ENOENT) return file_failure<int>(last_error());
  FileResult<int> fd =
      open_descriptor(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, static_cast<mode_t>(mode & 07777));
  if (!fd.ok()) return fd;
  return finish_open(fd.value, share);
}

FileResult<unsigned> file_mode(int handle) {
  if (!valid_handle(handle)) return file_failure<unsigned>(FileError::InvalidArgument);
  struct stat st;
  if (fstat(handle, &st) == -1) return file_failure<unsigned>(last_error());
  return FileResult<unsigned>{static_cast<unsigned>(st.st_mode & 07777), FileError::None};
}

FileResult<int> file_take_mode_of(int handle, int model) {
  if (!valid_handle(handle) || !valid_handle(model)) return file_failure<int>(FileError::InvalidArgument);
  struct stat st;
  if (fstat(model, &st) == -1) return file_failure<int>(last_error());
  // Before the fchmod: a change of owner or group clears the set-id bits.
  // Refused where the process may not (EPERM): the file keeps the process's
  // own group, and its bits still give that group what the old file's did.
  const uid_t owner = geteuid() == 0 ? st.st_uid : static_cast<uid_t>(-1);
  if (fchown(handle, owner, st.st_gid) == -1 && owner != static_cast<uid_t>(-1))
    (void)fchown(handle, static_cast<uid_t>(-1), st.st_gid);
  if (fchmod(handle, st.st_mode & 07777) == -1) return file_failure<int>(last_error());
  return FileResult<int>{0, FileError::None};
}

namespace {

// Syncs the directory that holds `path`: a rename or a removal lives in the
// directory, and without this a crash may bring back the old name although
// the new file's data reached the disk.
FileResult<int> sync_directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int dir;
  do {
    dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dir == -1 && errno == EINTR);
  if (dir == -1) return file_failure<int>(last_error());
  const int rc = ::fsync(dir);
  const FileError error = rc == -1 ? last_error() : FileError::None;
  ::close(dir);
  if (rc == -1) return file_failure<int>(error);
  return FileResult<int>{0, FileError::None};
}

}  // namespace

FileResult<int> file_replace(const std::string& from, const std::string& to) {
  FileError injected = FileError::None;
  if (fault_fires(FileFault::Rename, &injected)) return file_failure<int>(injected);
  if (::rename(from.c_str(), to.c_str()) == -1) return file_failure<int>(last_error());
  return sync_directory_of(to);
}

FileResult<int> file_remove(const std::string& path) {
  if (::unlink(path.c_str()) == -1) return file_failure<int>(last_error());
  return FileResult<int>{0, FileError::None};
}

FileResult<int> file_remove_synced(const std::string& path) {
  if (::unlink(path.c_str()) == -1) return file_failure<int>(last_error());
  return sync_directory_of(path);
}

FileResult<int> file_close(int handle) {
  if (!valid_handle(handle)) return file_failure<int>(FileError::InvalidArgument);
  {
    // Dropped before close: once the descriptor is closed its number can be
    // handed to another open, which must not inherit these ranges.
    LockTable& table = lock_table();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto entry = table.ranges.find(handle);
    if (entry != table.ranges.end()) {
      table.count -= entry->second.size();
      table.ranges.erase(entry);
    }
  }
  set_alone(handle, false);
  note_access(handle, -1);
  // Not retried on EINTR: Linux has released the descriptor either way.
  const int rc = close(handle);
  if (rc == -1 && errno == EBADF) return file_failure<int>(FileError::InvalidArgument);
  open_handles.fetch_sub(1);
  if (rc == -1) return file_failure<int>(last_error());
  return FileResult<int>{0, FileError::None};
}

FileResult<std::int64_t> file_read(int handle, std::int64_t offset, std::span<std::uint8_t> buffer) {
  if (!valid_handle(handle)) return file_failure<std::int64_t>(FileError::InvalidArgument);
  if (buffer.empty()) return FileResult<std::int64_t>{0, FileError::None};
  FileError injected = FileError::None;
  if (fault_fires(FileFault::Read, &injected)) return file_failure<std::int64_t>(injected);
  // A short read answers what a file ending inside the range would.
  if (fault_fires(FileFault::ShortRead, nullptr)) buffer = buffer.first(buffer.size() / 2);
  // Reads are refused by exclusive locks of others; a shared lock taken by
  // another program (say through Samba) lets them through, as on Windows.
  FileError allowed = transfer_allowed(handle, offset, buffer.size(), F_RDLCK);
  if (allowed != FileError::None) return file_failure<std::int64_t>(allowed);
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n =
        pread(handle, buffer.data() + done, buffer.size() - done, offset + static_cast<std::int64_t>(done));
    if (n == -1) {
      if (errno == EINTR) continue;
      return file_failure<std::int64_t>(last_error());
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return FileResult<std::int64_t>{static_cast<std::int64_t>(done), FileError::None};
}

FileResult<std::int64_t> file_write(int handle, std::int64_t offset, std::span<const std::uint8_t> buffer) {
  if (!valid_handle(handle)) return file_failure<std::int64_t>(FileError::InvalidArgument);
  if (buffer.empty()) return FileResult<std::int64_t>{0, FileError::None};
  FileError injected = FileError::None;
  if (fault_fires(FileFault::Write, &injected)) return file_failure<std::int64_t>(injected);
  FileError allowed = transfer_allowed(handle, offset, buffer.size(), F_WRLCK);
  if (allowed != FileError::None) return file_failure<std::int64_t>(allowed);
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n =
        pwrite(handle, buffer.data() + done, buffer.size() - done, offset + static_cast<std::int64_t>(done));
    if (n == -1) {
      if (errno == EINTR) continue;
      // A database opened read-only (its files refuse writing) reads as
      // usual; the refusal shows here, as the permission it is.
      if (errno == EBADF && is_read_only(handle)) return file_failure<std::int64_t>(FileError::AccessDenied);
      return file_failure<std::int64_t>(last_error());
    }
    // Nothing written and no error: treat as a full disk rather than spin.
    if (n == 0) return file_failure<std::int64_t>(FileError::NoSpace);
    done += static_cast<std::size_t>(n);
  }
  return FileResult<std::int64_t>{static_cast<std::int64_t>(buffer.size()), FileError::None};
}

FileResult<std::int64_t> file_size(int handle) {
  if (!valid_handle(handle)) return file_failure<std::int64_t>(FileError::InvalidArgument);
  struct stat st;
  if (fstat(handle, &st) == -1) return file_failure<std::int64_t>(last_error());
  return FileResult<std::int64_t>{st.st_size, FileError::None};
}

FileResult<int> file_truncate(int handle, std::int64_t size) {
  if (!valid_handle(handle) || size < 0) return file_failure<int>(FileError::InvalidArgument);
  int rc;
  do {
    rc = ftruncate(handle, size);
  } while (rc == -1 && errno == EINTR);
  if (rc == -1) return file_failure<int>(last_error());
  return FileResult<int>{0, FileError::None};
}

FileResult<std::string> file_path_of(int handle) {
  if (!valid_handle(handle)) return file_failure<std::string>(FileError::InvalidArgument);
  const std::string link = "/proc/self/fd/" + std::to_string(handle);
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return file_failure<std::string>(n == 0 ? FileError::Other : last_error());
  return FileResult<std::string>{std::string(target, static_cast<std::size_t>(n)), FileError::None};
}

FileResult<int> file_sync(int handle) {
  if (!valid_handle(handle)) return file_failure<int>(FileError::InvalidArgument);
  if (fdatasync(handle) == -1) return file_failure<int>(last_error());
  return FileResult<int>{0, FileError::None};
}

FileResult<int> file_lock(int handle, std::int64_t offset, std::int64_t length) {
  if (!valid_handle(handle)) return file_failure<int>(FileError::InvalidArgument);
  // A range reaching the share-mode byte would merge with the share lock and
  // take it away on unlock.
  if (!valid_range(offset, length) || offset + length > kShareLockOffset)
    return file_failure<int>(FileError::InvalidArgument);
  FileError injected = FileError::None;
  if (fault_fires(FileFault::Lock, &injected)) return file_failure<int>(injected);
  LockTable& table = lock_table();
  std::lock_guard<std::mutex> guard(table.mutex);
  std::vector<Range>* held;
  try {
    held = &table.ranges[handle];
    for (const Range& range : *held) {
      if (range.overlaps(offset, length)) return file_failure<int>(FileError::LockConflict);
    }
    // Room first, so that a lock the kernel has granted is always recorded.
    held->reserve(held->size() + 1);
  } catch (...) {
    return file_failure<int>(FileError::NoMemory);
  }
  // A read-only descriptor cannot hold a write lock (EBADF), so such a handle
  // locks with a read lock: it still blocks every other handle's writes and
  // locks, but not another read-only handle's lock of the same range nor
  // others' reads.
  short type = is_read_only(handle) ? F_RDLCK : F_WRLCK;
  FileError error = set_ofd_lock(handle, type, offset, length);
  if (error != FileError::None) {
    if (held->empty()) table.ranges.erase(handle);
    return file_failure<int>(error);
  }
  held->push_back(Range{offset, length});
  ++table.count;
  return FileResult<int>{0, FileError::None};
}

FileResult<int> file_unlock(int handle, std::int64_t offset, std::int64_t length) {
  if (!valid_handle(handle)) return file_failure<int>(FileError::InvalidArgument);
  LockTable& table = lock_table();
  std::lock_guard<std::mutex> guard(table.mutex);
  auto entry = table.ranges.find(handle);
  if (entry == table.ranges.end()) return file_failure<int>(FileError::NotLocked);
  std::vector<Range>& held = entry->second;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i].offset != offset || held[i].length != length) continue;
    // Only this exact range goes: the kernel may have merged it with an
    // adjacent range of ours, and the unlock splits that again.
    FileError error = set_ofd_lock(handle, F_UNLCK, offset, length);
    if (error != FileError::None) return file_failure<int>(error);
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
    --table.count;
    if (held.empty()) table.ranges.erase(entry);
    return FileResult<int>{0, FileError::None};
  }
  return file_failure<int>(FileError::NotLocked);
}

void file_set_lock_free(int handle) { set_alone(handle, true); }
void file_clear_lock_free(int handle) { set_alone(handle, false); }

ProvenRange::ProvenRange(int handle, std::int64_t offset, std::int64_t length) noexcept
    : handle_(t_proven.handle), offset_(t_proven.offset), length_(t_proven.length) {
  t_proven = Proven{handle > 0 ? handle : -1, offset, length};
}

ProvenRange::~ProvenRange() { t_proven = Proven{handle_, offset_, length_}; }

bool file_range_locked_by_other(int handle, std::int64_t offset, std::int64_t length) {
  if (!valid_handle(handle) || !valid_range(offset, length)) return false;
  return range_conflicts(handle, F_WRLCK, offset, length) == 1;
}

bool file_read_only(int handle) { return valid_handle(handle) && is_read_only(handle); }

std::size_t file_open_count() { return open_handles.load(); }

std::size_t file_locked_range_count() {
  LockTable& table = lock_table();
  std::lock_guard<std::mutex> guard(table.mutex);
  return table.count;
}

void file_fail_nth(FileFault fault, long n, FileError error) {
  Fault& slot = faults[static_cast<int>(fault)];
  slot.error.store(error);
  slot.countdown.store(n > 0 ? n : 0);
}

bool file_fault_pending(FileFault fault) { return faults[static_cast<int>(fault)].countdown.load() > 0; }

void file_refuse_writing(FileError error) { refused_writing.store(error); }

std::optional<FileIdentity> file_identity(int handle) {
  if (!valid_handle(handle)) return std::nullopt;
  struct stat st;
  if (fstat(handle, &st) == -1) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool file_still_named(int handle, const std::string& path) {
  if (!valid_handle(handle)) return false;
  struct stat held;
  struct stat named;
  if (fstat(handle, &held) == -1 || held.st_nlink == 0) return false;
  if (::stat(path.c_str(), &named) == -1) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace platform
