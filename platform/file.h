// Database files with Windows semantics.
//
// DataEase shares its files between users through share modes and byte-range
// locks as Windows has them. POSIX gives neither by default, so this is the
// only place that calls open/fcntl on database files:
//
// * Share modes. A file opened deny-none holds a shared open-file-description
//   lock (F_OFD_SETLK, F_RDLCK) on the reserved byte kShareLockOffset, far
//   beyond any DataEase offset; a deny-all open must get an exclusive lock on
//   that byte or fails with a sharing violation. Deny-all opens are always
//   read-write.
// * Byte-range locks are exclusive OFD write locks: they belong to the open
//   file description, like a Windows handle, and survive the closing of other
//   descriptors of the same file. Windows also refuses a lock that overlaps
//   one held by the same handle, and an unlock that does not match a held
//   range exactly; a process-wide table of held ranges refuses those too.
// * Reads and writes of a range that another handle has locked fail with a
//   lock conflict, as on Windows; the record readers rely on that and retry.
//
// A handle is the file descriptor; it is never 0, which means "closed"
// throughout the engine. Offsets are 64-bit: DataEase's lock segments lie
// near 2^32. Every call answers its value together with a FileError: the
// system's error is mapped here once, and nothing above this layer reads
// errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

namespace platform {

inline constexpr std::int64_t kShareLockOffset = std::int64_t{1} << 62;

// Why a file call failed, as the engine tells its cases apart.
enum class FileError : std::uint8_t {
  None,
  NotFound,            // no such file or directory
  NotUnique,           // two names equal ignoring case and no exact one
  NotRegularFile,      // a FIFO, device or directory where a file belongs
  AccessDenied,        // the file's permissions refuse it
  ReadOnlyFileSystem,  // the file system refuses writing
  SharingViolation,    // another handle holds the file deny-all (or it holds it)
  LockConflict,        // a byte range locked by another handle, or by this one
  NotLocked,           // an unlock of a range not locked exactly so
  TooManyOpenFiles,
  NoSpace,
  NoMemory,
  InvalidArgument,  // an empty or negative range, a bad handle
  Other,
};

// The error's name, for logs and test output ("AccessDenied").
const char* file_error_name(FileError error) noexcept;
// The FileError of a system error number: for platform/ itself, the only
// layer that sees one.
FileError file_error_from_errno(int error) noexcept;

// A missing file and anything that is not an ordinary file are answered
// alike: a FIFO or device in place of a DataEase file is no such file.
inline bool file_missing(FileError error) {
  return error == FileError::NotFound || error == FileError::NotRegularFile;
}
// The file's permissions or file system refuse the access asked for.
inline bool file_refused(FileError error) {
  return error == FileError::AccessDenied || error == FileError::ReadOnlyFileSystem;
}

// The value of a file call with its error. `value` is the call's answer (-1
// or an empty text on failure); `error` is None exactly when it succeeded.
// It converts to its value so that callers that only need the number read
// it as before.
template <class T>
struct FileResult {
  T value{};
  FileError error = FileError::None;

  bool ok() const { return error == FileError::None; }
  bool has_value() const { return ok(); }
  const T& operator*() const { return value; }
  const T* operator->() const { return &value; }
  T value_or(T other) const { return ok() ? value : other; }
  operator T() const { return value; }  // NOLINT(google-explicit-constructor)
};

template <class T>
FileResult<T> file_failure(FileError error) {
  if constexpr (std::is_arithmetic_v<T>)
    return FileResult<T>{T(-1), error};
  else
    return FileResult<T>{T{}, error};
}

enum class ShareMode { DenyNone, DenyAll };
enum class AccessMode { ReadOnly, ReadWrite };

// Resolves `name` inside `directory` the way DOS names behave: the exact name
// when it exists, else the one directory entry equal to it ignoring ASCII
// case. DataEase stores its file names in the OEM code page while shares
// (Samba, vfat) present them in UTF-8, so a name with bytes outside ASCII
// that is not found as stored is looked up again converted from the "OEM
// Code Page" to UTF-8, by the same two rules. No entry: NotFound. Two or
// more case-insensitive matches and no exact one: NotUnique — never a guess.
FileResult<std::string> resolve_file_name(const std::string& directory, const std::string& name);

// Resolves the last component of `path` with resolve_file_name.
FileResult<std::string> resolve_path(const std::string& path);

// The first directory entry whose name matches `pattern` ignoring ASCII
// case, in directory order; '?' matches one character. Used for
// RDRR?AAA.DBM. NotFound when none matches.
FileResult<std::string> find_first_matching(const std::string& directory, const std::string& pattern);

// Opens an existing ordinary file (name resolved as above) with a share
// mode. Returns the handle (>= 1). Anything but an ordinary file (a FIFO, a
// device, a directory) is refused with NotRegularFile without blocking. A
// deny-all open is refused with SharingViolation while another handle holds
// the file, a deny-none open while one holds it deny-all; the permissions
// refuse with AccessDenied or ReadOnlyFileSystem.
FileResult<int> file_open(const std::string& path, ShareMode share, AccessMode access);
// As file_open_or_create; a file it creates takes the permission bits, the
// group and (for a process that may) the owner of the open file `model`
// (file_take_mode_of), so that a file DataEase users share is made as the
// database's other files are, whatever this process's umask.
FileResult<int> file_open_or_create_like(const std::string& path, int model);
// Creates a file (or truncates an existing one) for reading and writing,
// deny-none, mode 0644 less the umask.
FileResult<int> file_create(const std::string& path);
// Opens `path` (name resolved as above) for reading and writing, deny-none,
// creating it (mode 0644 less the umask) when no file of that name exists;
// an existing file keeps its content. Refusals as for file_open.
FileResult<int> file_open_or_create(const std::string& path);
// Replacing a file whole, so that an interruption leaves either the old
// content or the new one under its name, never a mix: the new content is
// written to a new file beside the old one (file_create_new), made to reach
// the disk (file_sync), and moved over the old name (file_replace).
//
// Creates `path` under exactly this name (no DOS-name resolution) for
// reading and writing with the share mode `share` and the permission bits
// `mode` (less the umask). It never follows or writes through a link: an
// entry of that name that is already there (a leftover of an interrupted
// replacement, or something planted in a shared directory) is removed first
// — removing a link removes the link, not its target — and the creation is
// exclusive, so whatever appears in between makes it fail.
FileResult<int> file_create_new(const std::string& path, ShareMode share, unsigned mode);
// The permission bits of the open handle's file.
FileResult<unsigned> file_mode(int handle);
// Gives the file of `handle` the permission bits of the file of the open
// handle `model` (the umask plays no part), and its group and owner as far
// as this process may change them: the group when the process belongs to
// it, the owner only with the privilege to. A file that replaces another
// is then shared as the old one was. Failure: the fchmod's error, or
// InvalidArgument for a handle that is not open.
FileResult<int> file_take_mode_of(int handle, int model);
// Gives the file `from` the name `to` in one step (a file of that name is
// replaced) and syncs the directory, so that the new name survives a crash.
// Both lie in one directory.
FileResult<int> file_replace(const std::string& from, const std::string& to);
// Removes the directory entry `path` (a link itself, never its target);
// NotFound when there is none.
FileResult<int> file_remove(const std::string& path);
// The same, and syncs the directory, so that the removal survives a crash.
FileResult<int> file_remove_synced(const std::string& path);

// Closes the handle, dropping its share lock and every range it holds.
FileResult<int> file_close(int handle);

// Reads up to buffer.size() bytes at `offset`. Returns the bytes read (0 at
// end of file); LockConflict when another handle holds a lock that overlaps
// the range.
FileResult<std::int64_t> file_read(int handle, std::int64_t offset, std::span<std::uint8_t> buffer);
// Writes the whole buffer at `offset`; returns its size. LockConflict as for
// reads; AccessDenied when the handle was opened read-only.
FileResult<std::int64_t> file_write(int handle, std::int64_t offset, std::span<const std::uint8_t> buffer);
FileResult<std::int64_t> file_size(int handle);
FileResult<int> file_truncate(int handle, std::int64_t size);
// The path the open handle's file has now (as the system gives it for the
// descriptor): where an undo journal finds the file again after a crash.
FileResult<std::string> file_path_of(int handle);
// Forces written data to the disk (fdatasync: the data and what is needed
// to read it back, such as a grown size; not the time stamps).
FileResult<int> file_sync(int handle);

// Locks [offset, offset + length) exclusively for this handle. Returns 0, or
// LockConflict when another handle holds an overlapping range or this handle
// already holds one, InvalidArgument for an empty range.
FileResult<int> file_lock(int handle, std::int64_t offset, std::int64_t length);
// Unlocks a range locked by this handle with exactly this offset and length;
// anything else is NotLocked.
FileResult<int> file_unlock(int handle, std::int64_t offset, std::int64_t length);
// Says that nobody places byte-range locks in the file of `handle` (the
// file's format keeps its locks elsewhere): its reads and writes are not
// tested against other handles' locks, one system call each saved. Until
// the handle closes.
void file_set_lock_free(int handle);
// Undoes file_set_lock_free, for a handle that is closed without file_close
// (whose number the next open may be given).
void file_clear_lock_free(int handle);
// While one lives, on its thread: the caller holds a lock of its own file
// format that keeps every other user off [offset, offset + length) of the
// file of `handle` (DataEase's exclusive record lock, taken in the lock
// segment, not on the bytes), so that no other handle's byte-range lock can
// refuse a transfer within it: those transfers are not tested. Nest; the
// one made last counts.
class ProvenRange {
 public:
  ProvenRange(int handle, std::int64_t offset, std::int64_t length) noexcept;
  ~ProvenRange();
  ProvenRange(const ProvenRange&) = delete;
  ProvenRange& operator=(const ProvenRange&) = delete;

 private:
  int handle_;
  std::int64_t offset_;
  std::int64_t length_;
};

// True when another handle (of this or another process) holds a lock that
// overlaps the range.
bool file_range_locked_by_other(int handle, std::int64_t offset, std::int64_t length);

// True when the handle was opened for reading only.
bool file_read_only(int handle);

// Handles open through file_open and file_create and not yet closed, and
// byte ranges locked through file_lock and not yet unlocked, in this
// process. Tests check that a failed operation leaves nothing behind.
std::size_t file_open_count();
std::size_t file_locked_range_count();

// Fault injection for tests, like the heap's: the nth following call of the
// kind (1 = the next one) fails with `error`; a short read instead answers
// fewer bytes than asked without an error. 0 switches the kind off. Each
// fault fires once.
enum class FileFault { Open, Read, ShortRead, Write, Lock, Rename };
void file_fail_nth(FileFault fault, long n, FileError error = FileError::Other);
// True while a fault armed by file_fail_nth has not fired yet.
bool file_fault_pending(FileFault fault);
// While set (not None), every open for writing is refused with `error`
// (AccessDenied or ReadOnlyFileSystem) as a read-only share or a file of
// mode 0444 refuses it — which a process running as root never sees.
void file_refuse_writing(FileError error);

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

// Whether `path` still names the file of `handle`. A handle opened by name
// and only then locked may hold a file its owner removed in between (the
// name gone, or given to a new file): what it holds is no longer what the
// name stands for.
bool file_still_named(int handle, const std::string& path);

}  // namespace platform
