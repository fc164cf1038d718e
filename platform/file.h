// Database files with Windows semantics.
//
// DataEase shares its files between users through share modes and byte-range
// locks as Windows has them. POSIX gives neither by default, so this is the
// only place that calls open/fcntl on database files:
//
// * Share modes. A file opened deny-none holds a shared open-file-description
//   lock (F_OFD_SETLK, F_RDLCK) on the reserved byte kShareLockOffset, far
//   beyond any DataEase offset; a deny-all open must get an exclusive lock on
//   that byte or fails like a sharing violation (errno EACCES). Deny-all opens
//   are always read-write.
// * Byte-range locks are exclusive OFD write locks: they belong to the open
//   file description, like a Windows handle, and survive the closing of other
//   descriptors of the same file. Windows also refuses a lock that overlaps
//   one held by the same handle, and an unlock that does not match a held
//   range exactly; a process-wide table of held ranges refuses those too.
// * Reads and writes of a range that another handle has locked fail (errno
//   EACCES), as on Windows; the record readers rely on that and retry.
//
// A handle is the file descriptor; it is never 0, which means "closed"
// throughout the engine. Offsets are 64-bit: DataEase's lock segments lie
// near 2^32. Failures return -1 with errno set.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

inline constexpr std::int64_t kShareLockOffset = std::int64_t{1} << 62;

enum class ShareMode { DenyNone, DenyAll };
enum class AccessMode { ReadOnly, ReadWrite };

// Resolves `name` inside `directory` the way DOS names behave: the exact name
// when it exists, else the one directory entry equal to it ignoring ASCII
// case. No entry: nullopt, errno ENOENT. Two or more case-insensitive matches
// and no exact one: nullopt, errno ENOTUNIQ — never a guess.
std::optional<std::string> resolve_file_name(const std::string& directory, const std::string& name);

// Resolves the last component of `path` with resolve_file_name.
std::optional<std::string> resolve_path(const std::string& path);

// Directory entries whose names match `pattern` ignoring ASCII case, in
// directory order; '?' matches one character. Used for RDRR?AAA.DBM.
std::optional<std::string> find_first_matching(const std::string& directory, const std::string& pattern);

// Opens an existing file (name resolved as above) with a share mode. Returns
// the handle (>= 1) or -1.
int file_open(const std::string& path, ShareMode share, AccessMode access);
// Creates a file (or truncates an existing one) for reading and writing,
// deny-none, mode 0644 less the umask.
int file_create(const std::string& path);
// Closes the handle, dropping its share lock and every range it holds.
int file_close(int handle);

// Reads up to buffer.size() bytes at `offset`. Returns the bytes read (0 at
// end of file) or -1; -1 with EACCES when another handle holds a lock that
// overlaps the range.
std::int64_t file_read(int handle, std::int64_t offset, std::span<std::uint8_t> buffer);
// Writes the whole buffer at `offset`; returns its size or -1 (EACCES as for
// reads).
std::int64_t file_write(int handle, std::int64_t offset, std::span<const std::uint8_t> buffer);
std::int64_t file_size(int handle);
int file_truncate(int handle, std::int64_t size);
// Forces written data to the disk.
int file_sync(int handle);

// Locks [offset, offset + length) exclusively for this handle. Returns 0, or
// -1 with EACCES when another handle holds an overlapping range or this
// handle already holds one, EINVAL for an empty range.
int file_lock(int handle, std::int64_t offset, std::int64_t length);
// Unlocks a range locked by this handle with exactly this offset and length;
// anything else is -1 with ENOLCK.
int file_unlock(int handle, std::int64_t offset, std::int64_t length);
// True when another handle (of this or another process) holds a lock that
// overlaps the range.
bool file_range_locked_by_other(int handle, std::int64_t offset, std::int64_t length);

// Owns one open handle and closes it when it goes out of scope.
class ScopedFile {
 public:
  explicit ScopedFile(int handle) : handle_(handle) {}
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ~ScopedFile() {
    if (handle_ > 0) file_close(handle_);
  }
  int get() const { return handle_; }

 private:
  int handle_;
};

// Device and inode of an open handle; nullopt when the handle is not open.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
std::optional<FileIdentity> file_identity(int handle);

}  // namespace platform
