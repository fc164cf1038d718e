#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

constexpr std::int64_t kMaxOffset = std::numeric_limits<off_t>::max();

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
};

LockTable& lock_table() {
  // Never destroyed: handles may still be closed from other threads or from
  // library unload after static destructors have begun.
  static LockTable* table = new LockTable;
  return *table;
}

bool ascii_equal_ignoring_case(char a, char b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
}

bool names_equal_ignoring_case(const char* entry, const std::string& name) {
  std::size_t i = 0;
  for (; entry[i] != '\0'; ++i) {
    if (i >= name.size() || !ascii_equal_ignoring_case(entry[i], name[i])) return false;
  }
  return i == name.size();
}

bool matches_pattern(const char* entry, const std::string& pattern) {
  std::size_t i = 0;
  for (; entry[i] != '\0'; ++i) {
    if (i >= pattern.size()) return false;
    if (pattern[i] != '?' && !ascii_equal_ignoring_case(entry[i], pattern[i])) return false;
  }
  return i == pattern.size();
}

class Directory {
 public:
  explicit Directory(const std::string& path) : dir_(opendir(path.empty() ? "." : path.c_str())) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    int saved = errno;  // the caller's result is already decided
    if (dir_ != nullptr) closedir(dir_);
    errno = saved;
  }
  bool is_open() const { return dir_ != nullptr; }
  // The next entry other than "." and "..", or nullptr at the end or on an
  // error (errno tells which: 0 at the end).
  const char* next() {
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir_);
      if (entry == nullptr) return nullptr;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      return name;
    }
  }

 private:
  DIR* dir_;
};

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

bool entry_exists(const std::string& path) {
  struct stat st;
  return fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool valid_handle(int handle) {
  if (handle > 0) return true;
  errno = EBADF;
  return false;
}

// [offset, offset + length) is a usable file range: not empty, not negative,
// and not wrapping past the largest off_t.
bool valid_range(std::int64_t offset, std::int64_t length) {
  return offset >= 0 && length > 0 && length <= kMaxOffset - offset;
}

int set_ofd_lock(int fd, short type, std::int64_t offset, std::int64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  int rc;
  do {
    rc = fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc == -1 && errno == EINTR);
  // A lock held elsewhere is EAGAIN or EACCES depending on the kernel path;
  // callers see one value, the sharing/lock violation.
  if (rc == -1 && errno == EAGAIN) errno = EACCES;
  return rc;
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

// A read (lock type F_RDLCK) or write (F_WRLCK) of `size` bytes at `offset`
// may go ahead: the range is valid (else EINVAL) and no other handle holds
// a lock that refuses it (else EACCES).
bool transfer_allowed(int handle, std::int64_t offset, std::size_t size, short lock_type) {
  auto length = static_cast<std::int64_t>(size);
  if (!valid_range(offset, length)) {
    errno = EINVAL;
    return false;
  }
  int conflict = range_conflicts(handle, lock_type, offset, length);
  if (conflict == 1) errno = EACCES;
  return conflict == 0;
}

// Takes the share-mode lock on a freshly opened descriptor, first moving it
// off descriptor 0. On failure the descriptor is closed and errno kept.
int finish_open(int fd, ShareMode share) {
  if (fd == 0) {
    // Handle 0 means "closed" in the engine; it happens when the
    // application runs with standard input closed.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    close(fd);
    if (moved == -1) {
      errno = saved;
      return -1;
    }
    fd = moved;
  }
  short type = share == ShareMode::DenyAll ? F_WRLCK : F_RDLCK;
  if (set_ofd_lock(fd, type, kShareLockOffset, 1) == -1) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool is_read_only(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) == O_RDONLY;
}

}  // namespace

std::optional<std::string> resolve_file_name(const std::string& directory, const std::string& name) {
  try {
    if (name.empty() || name.find('/') != std::string::npos) {
      errno = ENOENT;
      return std::nullopt;
    }
    if (entry_exists(join(directory, name))) return name;
    Directory dir(directory);
    if (!dir.is_open()) return std::nullopt;
    std::optional<std::string> found;
    while (const char* entry = dir.next()) {
      if (!names_equal_ignoring_case(entry, name)) continue;
      if (found) {
        errno = ENOTUNIQ;
        return std::nullopt;
      }
      found = entry;
    }
    if (errno != 0) return std::nullopt;
    if (!found) errno = ENOENT;
    return found;
  } catch (...) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

std::optional<std::string> resolve_path(const std::string& path) {
  try {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return resolve_file_name("", path);
    std::string directory = path.substr(0, slash + 1);
    std::string name = path.substr(slash + 1);
    if (name.empty()) {
      // "dir/": nothing to resolve but the directory itself.
      if (entry_exists(path)) return path;
      return std::nullopt;
    }
    auto resolved = resolve_file_name(directory, name);
    if (!resolved) return std::nullopt;
    return directory + *resolved;
  } catch (...) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

std::optional<std::string> find_first_matching(const std::string& directory, const std::string& pattern) {
  try {
    Directory dir(directory);
    if (!dir.is_open()) return std::nullopt;
    while (const char* entry = dir.next()) {
      if (matches_pattern(entry, pattern)) return std::string(entry);
    }
    if (errno == 0) errno = ENOENT;
    return std::nullopt;
  } catch (...) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

int file_open(const std::string& path, ShareMode share, AccessMode access) {
  auto resolved = resolve_path(path);
  if (!resolved) return -1;
  int flags = share == ShareMode::DenyAll || access == AccessMode::ReadWrite ? O_RDWR : O_RDONLY;
  int fd;
  do {
    fd = open(resolved->c_str(), flags | O_CLOEXEC | O_NOCTTY);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) return -1;
  return finish_open(fd, share);
}

int file_create(const std::string& path) {
  // An existing file is reached under its DOS name, as Windows would.
  std::optional<std::string> resolved = resolve_path(path);
  if (!resolved) {
    if (errno != ENOENT) return -1;
    try {
      resolved = path;
    } catch (...) {
      errno = ENOMEM;
      return -1;
    }
  }
  // No O_TRUNC: a file that another handle holds deny-all must come out of a
  // refused create untouched, so truncation waits for the share lock.
  int fd;
  do {
    fd = open(resolved->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) return -1;
  fd = finish_open(fd, ShareMode::DenyNone);
  if (fd == -1) return -1;
  if (ftruncate(fd, 0) == -1) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

int file_close(int handle) {
  if (!valid_handle(handle)) return -1;
  {
    // Dropped before close: once the descriptor is closed its number can be
    // handed to another open, which must not inherit these ranges.
    LockTable& table = lock_table();
    std::lock_guard<std::mutex> guard(table.mutex);
    table.ranges.erase(handle);
  }
  // Not retried on EINTR: Linux has released the descriptor either way.
  return close(handle);
}

std::int64_t file_read(int handle, std::int64_t offset, std::span<std::uint8_t> buffer) {
  if (!valid_handle(handle)) return -1;
  if (buffer.empty()) return 0;
  // Reads are refused by exclusive locks of others; a shared lock taken by
  // another program (say through Samba) lets them through, as on Windows.
  if (!transfer_allowed(handle, offset, buffer.size(), F_RDLCK)) return -1;
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = pread(handle, buffer.data() + done, buffer.size() - done, offset + static_cast<std::int64_t>(done));
    if (n == -1) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t file_write(int handle, std::int64_t offset, std::span<const std::uint8_t> buffer) {
  if (!valid_handle(handle)) return -1;
  if (buffer.empty()) return 0;
  if (!transfer_allowed(handle, offset, buffer.size(), F_WRLCK)) return -1;
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = pwrite(handle, buffer.data() + done, buffer.size() - done, offset + static_cast<std::int64_t>(done));
    if (n == -1) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) {
      // Nothing written and no error: treat as a full disk rather than spin.
      errno = ENOSPC;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(buffer.size());
}

std::int64_t file_size(int handle) {
  if (!valid_handle(handle)) return -1;
  struct stat st;
  if (fstat(handle, &st) == -1) return -1;
  return st.st_size;
}

int file_truncate(int handle, std::int64_t size) {
  if (!valid_handle(handle)) return -1;
  if (size < 0) {
    errno = EINVAL;
    return -1;
  }
  int rc;
  do {
    rc = ftruncate(handle, size);
  } while (rc == -1 && errno == EINTR);
  return rc;
}

int file_sync(int handle) {
  if (!valid_handle(handle)) return -1;
  return fsync(handle);
}

int file_lock(int handle, std::int64_t offset, std::int64_t length) {
  if (!valid_handle(handle)) return -1;
  // A range reaching the share-mode byte would merge with the share lock and
  // take it away on unlock.
  if (!valid_range(offset, length) || offset + length > kShareLockOffset) {
    errno = EINVAL;
    return -1;
  }
  LockTable& table = lock_table();
  std::lock_guard<std::mutex> guard(table.mutex);
  std::vector<Range>* held;
  try {
    held = &table.ranges[handle];
    for (const Range& range : *held) {
      if (range.overlaps(offset, length)) {
        errno = EACCES;
        return -1;
      }
    }
    // Room first, so that a lock the kernel has granted is always recorded.
    held->reserve(held->size() + 1);
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
  // A read-only descriptor cannot hold a write lock (EBADF), so such a handle
  // locks with a read lock: it still blocks every other handle's writes and
  // locks, but not another read-only handle's lock of the same range nor
  // others' reads.
  short type = is_read_only(handle) ? F_RDLCK : F_WRLCK;
  if (set_ofd_lock(handle, type, offset, length) == -1) {
    if (held->empty()) table.ranges.erase(handle);
    return -1;
  }
  held->push_back(Range{offset, length});
  return 0;
}

int file_unlock(int handle, std::int64_t offset, std::int64_t length) {
  if (!valid_handle(handle)) return -1;
  LockTable& table = lock_table();
  std::lock_guard<std::mutex> guard(table.mutex);
  auto entry = table.ranges.find(handle);
  if (entry == table.ranges.end()) {
    errno = ENOLCK;
    return -1;
  }
  std::vector<Range>& held = entry->second;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i].offset != offset || held[i].length != length) continue;
    // Only this exact range goes: the kernel may have merged it with an
    // adjacent range of ours, and the unlock splits that again.
    if (set_ofd_lock(handle, F_UNLCK, offset, length) == -1) return -1;
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
    if (held.empty()) table.ranges.erase(entry);
    return 0;
  }
  errno = ENOLCK;
  return -1;
}

bool file_range_locked_by_other(int handle, std::int64_t offset, std::int64_t length) {
  if (!valid_handle(handle) || !valid_range(offset, length)) return false;
  return range_conflicts(handle, F_WRLCK, offset, length) == 1;
}

std::optional<FileIdentity> file_identity(int handle) {
  if (!valid_handle(handle)) return std::nullopt;
  struct stat st;
  if (fstat(handle, &st) == -1) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace platform
