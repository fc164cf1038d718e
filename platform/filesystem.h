// Facts about files, directories and the file systems that hold them.
//
// The setup report prints the system's own error number of what failed, as
// DataEase support reads it; the calls it makes answer a SystemError that
// carries that number beside its FileError.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"

namespace platform {

// True when `path` lies on a network file system: it begins with "//" (a
// UNC-style name), or statfs reports NFS, SMB/CIFS, 9P, AFS, Ceph, Coda,
// NCP, Lustre, or a FUSE mount whose subtype is a network file system
// (sshfs, rclone, s3fs, ...; the subtype comes from /proc/self/mountinfo).
// A path that cannot be examined (missing, no permission) is not remote.
bool path_is_remote(const std::string& path);

// Names of the ordinary files (symbolic links are followed) in `directory`
// ("" is the current directory) that match `pattern` ignoring ASCII case,
// in directory order; '?' in the pattern matches any one character. An
// empty list when nothing matches; the error (NotFound, AccessDenied,
// NoMemory, ...) when the directory cannot be read.
FileResult<std::vector<std::string>> list_matching_files(const std::string& directory,
                                                         const std::string& pattern);

// A failed call as a report shows it: the FileError and the system's error
// number (errno) behind it; None and 0 after success.
struct SystemError {
  FileError error = FileError::None;
  int number = 0;
  bool failed() const { return error != FileError::None; }
};

// As list_matching_files, into `names` (emptied first); a directory that
// cannot be opened or read to its end answers its error with the number.
SystemError scan_matching_files(const std::string& directory, const std::string& pattern,
                                std::vector<std::string>& names);

// What this process may do with the file at `path` (its effective user and
// groups, as an open would be judged). `exists` is false when nothing of
// that name can be reached; readable and writable are then false too.
struct FileAccess {
  bool exists = false;
  bool readable = false;
  bool writable = false;
};
FileAccess file_access(const std::string& path);

// The step of read_bytes_at that failed.
enum class ReadStep : std::uint8_t { Open, Seek, Read };

// Reads exactly buffer.size() bytes at `offset` of the file at `path`
// (taken as given, not resolved), opened read-only for this call alone and
// without a share lock: a report looks at DataEase's files and takes no
// part in their sharing. On failure `*failed_step` says which step failed;
// a file that ends before the bytes asked for fails at Read with number 0
// (the system reports no error for a short file).
SystemError read_bytes_at(const std::string& path, std::int64_t offset, std::span<std::uint8_t> buffer,
                          ReadStep* failed_step);

// The whole content of the ordinary file at `path`, at most `max_bytes`
// of it (the rest is left out). A FIFO, device or directory is refused
// with NotRegularFile (number 0) without blocking.
SystemError read_small_file(const std::string& path, std::size_t max_bytes, std::string& content);

// The mount (from /proc/self/mountinfo) that holds `path`: the longest
// mount point that contains the path's canonical form (the path as given,
// made absolute, when it does not exist), the later of two mounts at the
// same point. nullopt when the mount table cannot be read.
struct MountPoint {
  std::string point;    // "/", "/mnt/dataease"
  std::string type;     // "ext4", "nfs4", "cifs", "fuse.sshfs"
  std::string source;   // "/dev/sda1", "server:/export", "//server/share"
  bool remote = false;  // the path or the mount point is remote (path_is_remote)
};
std::optional<MountPoint> mount_of(const std::string& path);

// The name under which a network file system's server shares `path`: the
// source of the remote mount that holds it ("//server/share",
// "server:/export"). A path on a local file system has none and answers
// ENOTCONN (no network connection); a path that cannot be examined or a
// mount table that cannot be read answers the system's error.
SystemError universal_name(const std::string& path, std::string& name);

}  // namespace platform
