/*
 * Answers questions about paths by asking Linux directly: statfs and stat for the file system
 * type, /proc/self/mountinfo for the mount table, and plain descriptors for short reads. The mount
 * lookups build on each other: universal_name resolves a path and hands it to mount_of, which
 * picks a table line and asks path_is_remote whether it is on a network. Functions that report a
 * SystemError pass errno through system_error, and those that catch exceptions turn them into an
 * ordinary failure answer. No state is kept between calls, so each answer is a snapshot that may
 * be outdated by the time it is used.
 */
#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "platform/dos_names.h"

namespace platform {
namespace {

// statfs f_type values of network file systems (linux/magic.h and the file
// systems' own headers; not every one is in the system headers).
constexpr std::array<std::uint64_t, 12> kNetworkMagics = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x01021997,  // 9P
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x00C36400,  // Ceph
    0x73757245,  // Coda
    0x564C,      // NCP (NetWare)
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
};
// One number covers FUSE file systems both local and remote, so a match settles nothing by itself
// and leads on to the subtype check.
constexpr std::uint64_t kFuseMagic = 0x65735546;

// FUSE subtypes ("fuse.<subtype>" in mountinfo) that reach another machine.
constexpr std::array<std::string_view, 12> kNetworkFuseTypes = {
    "sshfs", "rclone",    "s3fs",      "gcsfuse",  "goofys", "curlftpfs",
    "davfs", "glusterfs", "ceph-fuse", "smbnetfs", "afpfs",  "juicefs",
};

// File system type of the mount that holds device `device`, from
// /proc/self/mountinfo ("id parent major:minor root point options ... - type
// source options"); empty when it is not listed.
std::string mount_type_of(dev_t device) {
  std::ifstream in("/proc/self/mountinfo");
  char wanted[32];
  // Device 8, minor 1 becomes "8:1", the form of the third mountinfo field, so the match is a
  // plain text comparison.
  std::snprintf(wanted, sizeof wanted, "%u:%u", major(device), minor(device));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    if (!(fields >> id >> parent >> numbers) || numbers != wanted) continue;
    // The number of optional tags before the dash varies, so the type cannot be found by counting
    // fields from the left.
    std::size_t separator = line.find(" - ");
    if (separator == std::string::npos) continue;
    std::istringstream tail(line.substr(separator + 3));
    std::string type;
    tail >> type;
    return type;
  }
  return {};
}

bool is_network_fuse(dev_t device) {
  std::string type = mount_type_of(device);
  constexpr std::string_view kPrefix = "fuse.";
  // An empty type (device not listed) and a bare "fuse" or "fuseblk" both stop here and count as
  // local; "fuse.sshfs" goes on with "sshfs".
  if (type.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  std::string_view subtype = std::string_view(type).substr(kPrefix.size());
  for (std::string_view network : kNetworkFuseTypes) {
    if (subtype == network) return true;
  }
  return false;
}

// The number comes in as an argument, so errno is read before a destructor that closes a
// descriptor or directory can change it.
SystemError system_error(int number) { return SystemError{file_error_from_errno(number), number}; }

// Owns a descriptor opened for one call.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // Two owners would close the same number twice, and the second close could hit an unrelated file
  // that had since been given it.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// mountinfo writes a space, tab, newline and backslash of a path as an
// octal escape ("\040").
std::string unescape_mount_field(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Three digits must follow the backslash, and the first may be at most 3, so the largest value
    // is 3*64 + 7*8 + 7 = 255 and fits a byte. Anything else is copied unchanged.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      // For "\040" this is 0*64 + 4*8 + 0 = 32, a space.
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      // Decoded output is not scanned again: "\134040" yields a backslash followed by the literal
      // digits 040.
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The canonical form of `path` when it exists; else the path as given,
// made absolute against the current directory.
std::string canonical_path(const std::string& path) {
  char resolved[PATH_MAX];
  // Symbolic links must be resolved first, because a link's own location can lie on a different
  // mount from its target.
  if (::realpath(path.empty() ? "." : path.c_str(), resolved) != nullptr) return resolved;
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return "/" + path;
  std::string absolute = cwd;
  // In the root directory cwd is already "/", and a second slash would produce a "//name" path.
  if (absolute.back() != '/') absolute += '/';
  return absolute + path;
}

// True when `path` is `point` or lies below it.
bool path_within(const std::string& path, const std::string& point) {
  // The root needs its own case: the general test below would look for a slash at index 1 of
  // "/home" and reject it.
  if (point == "/") return !path.empty() && path[0] == '/';
  if (path.compare(0, point.size(), point) != 0) return false;
  // The character after the prefix must be a slash, so "/mnt/data" holds "/mnt/data/x" but not
  // "/mnt/database".
  return path.size() == point.size() || path[point.size()] == '/';
}

}  // namespace

bool path_is_remote(const std::string& path) {
  if (path.size() >= 2 && path[0] == '/' && path[1] == '/') return true;
  try {
    struct statfs fs {};
    if (statfs(path.empty() ? "." : path.c_str(), &fs) != 0) return false;
    // Narrowing to 32 bits first drops any sign extension; a signed f_type holding 0xFF534D42
    // would otherwise widen to a value that matches no table entry.
    auto type = static_cast<std::uint64_t>(static_cast<std::uint32_t>(fs.f_type));
    for (std::uint64_t magic : kNetworkMagics) {
      if (type == magic) return true;
    }
    if (type != kFuseMagic) return false;
    struct stat st {};
    // statfs does not give the device number that mountinfo is keyed by, so a second call fetches
    // it.
    if (stat(path.empty() ? "." : path.c_str(), &st) != 0) return false;
    return is_network_fuse(st.st_dev);
  } catch (...) {
    return false;
  }
}

SystemError scan_matching_files(const std::string& directory, const std::string& pattern,
                                std::vector<std::string>& names) {
  names.clear();
  try {
    std::string prefix = directory;
    // An empty directory keeps an empty prefix, so names stay relative to the current directory;
    // adding a slash would look in the root.
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.empty() ? "." : directory.c_str()),
                                            ::closedir);
    if (dir == nullptr) return system_error(errno);
    for (;;) {
      // readdir answers nullptr both at the end and on an error; only errno
      // tells them apart.
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        // Names gathered before the error stay in `names`, so the caller must check the result
        // before using them.
        if (errno != 0) return system_error(errno);
        break;
      }
      struct stat st {};
      // The cheap name test runs first, so only matching entries cost a stat. An entry that
      // vanished meanwhile, or a dangling link, is left out without failing the scan.
      if (dos_name_matches(entry->d_name, pattern) && ::stat((prefix + entry->d_name).c_str(), &st) == 0 &&
          S_ISREG(st.st_mode))
        names.emplace_back(entry->d_name);
    }
    return {};
  } catch (...) {
    return system_error(ENOMEM);
  }
}

FileResult<std::vector<std::string>> list_matching_files(const std::string& directory,
                                                         const std::string& pattern) {
  using Names = std::vector<std::string>;
  Names names;
  const SystemError error = scan_matching_files(directory, pattern, names);
  if (error.failed()) return file_failure<Names>(error.error);
  return FileResult<Names>{std::move(names), FileError::None};
}

FileAccess file_access(const std::string& path) {
  FileAccess access;
  // AT_EACCESS judges by the effective ids; without it the real ids would be used, which differ in
  // a set-user-ID process.
  access.exists = ::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) == 0;
  if (!access.exists) return access;
  access.readable = ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
  access.writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
  return access;
}

SystemError read_bytes_at(const std::string& path, std::int64_t offset, std::span<std::uint8_t> buffer,
                          ReadStep* failed_step) {
  // Number 0 skips the errno mapping, so an early end of file still answers failed(). The caller
  // may pass a null failed_step, and on success it is left untouched.
  auto fail = [failed_step](ReadStep step, int number) {
    if (failed_step != nullptr) *failed_step = step;
    return number == 0 ? SystemError{FileError::Other, 0} : system_error(number);
  };
  // O_NONBLOCK: a FIFO planted under the name does not hold the report up.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return fail(ReadStep::Open, errno);
  // Seeking past the end of a regular file succeeds, so such an offset shows up as a failure at
  // Read; a FIFO fails here.
  if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return fail(ReadStep::Seek, errno);
  std::size_t done = 0;
  // One read may deliver less than asked: with 200 of 512 bytes in, the next asks for 312 at
  // position 200. An empty buffer succeeds once open and seek have.
  while (done < buffer.size()) {
    ssize_t n = ::read(fd.get(), buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ReadStep::Read, errno);
    if (n == 0) return fail(ReadStep::Read, 0);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

SystemError read_small_file(const std::string& path, std::size_t max_bytes, std::string& content) {
  content.clear();
  try {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return system_error(errno);
    struct stat st {};
    // The check is made on the open descriptor, so it describes the very file that is read even if
    // the name is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return system_error(errno);
    if (!S_ISREG(st.st_mode)) return SystemError{FileError::NotRegularFile, 0};
    char chunk[4096];
    while (content.size() < max_bytes) {
      // With max_bytes 5000 the requests are at most 4096 and then 904 bytes, so the limit is
      // never exceeded. Reaching it counts as success, with no sign that more followed.
      std::size_t want = std::min(sizeof chunk, max_bytes - content.size());
      ssize_t n = ::read(fd.get(), chunk, want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return system_error(errno);
      if (n == 0) break;
      content.append(chunk, static_cast<std::size_t>(n));
    }
    return {};
  } catch (...) {
    content.clear();
    return system_error(ENOMEM);
  }
}

std::optional<MountPoint> mount_of(const std::string& path) {
  try {
    std::string canonical = canonical_path(path);
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return std::nullopt;
    std::optional<MountPoint> best;
    std::string line;
    while (std::getline(in, line)) {
      // id parent major:minor root point options [tags...] - type source options
      std::istringstream fields(line);
      std::string id, parent, numbers, root, point;
      if (!(fields >> id >> parent >> numbers >> root >> point)) continue;
      std::size_t separator = line.find(" - ");
      if (separator == std::string::npos) continue;
      std::istringstream tail(line.substr(separator + 3));
      std::string type, source;
      tail >> type >> source;
      // Decoding has to wait until the line is split, since a decoded space would break the point
      // into two fields.
      point = unescape_mount_field(point);
      if (!path_within(canonical, point)) continue;
      // The longest point holds the path; of two at one point the later
      // one covers the earlier.
      if (best && point.size() < best->point.size()) continue;
      best = MountPoint{point, type, unescape_mount_field(source), false};
    }
    if (!best) return std::nullopt;
    // A path that does not exist fails statfs and would count as local, so the mount point is
    // asked as well.
    best->remote = path_is_remote(path) || path_is_remote(best->point);
    return best;
  } catch (...) {
    return std::nullopt;
  }
}

SystemError universal_name(const std::string& path, std::string& name) {
  name.clear();
  try {
    // A "//server/share/..." name is already the universal one.
    if (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
      name = path;
      return {};
    }
    char resolved[PATH_MAX];
    // Resolving here makes a missing path an error with its own errno; mount_of alone would fall
    // back to the unresolved name and still find a mount.
    if (::realpath(path.empty() ? "." : path.c_str(), resolved) == nullptr) return system_error(errno);
    std::optional<MountPoint> mount = mount_of(resolved);
    if (!mount) return system_error(ENOENT);
    if (!mount->remote) return system_error(ENOTCONN);
    // Only the source is given: a file deep below the mount point of "//server/share" still
    // answers "//server/share".
    name = mount->source;
    return {};
  } catch (...) {
    name.clear();
    return system_error(ENOMEM);
  }
}

}  // namespace platform
