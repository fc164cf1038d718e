#include "platform/filesystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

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
constexpr std::uint64_t kFuseMagic = 0x65735546;

// FUSE subtypes ("fuse.<subtype>" in mountinfo) that reach another machine.
constexpr std::array<std::string_view, 12> kNetworkFuseTypes = {
    "sshfs", "rclone",    "s3fs",      "gcsfuse",  "goofys", "curlftpfs",
    "davfs", "glusterfs", "ceph-fuse", "smbnetfs", "afpfs",  "juicefs",
};

bool ascii_equal_ignoring_case(char a, char b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
}

bool matches_pattern(std::string_view entry, std::string_view pattern) {
  if (entry.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (pattern[i] != '?' && !ascii_equal_ignoring_case(entry[i], pattern[i])) return false;
  }
  return true;
}

// File system type of the mount that holds device `device`, from
// /proc/self/mountinfo ("id parent major:minor root point options ... - type
// source options"); empty when it is not listed.
std::string mount_type_of(dev_t device) {
  std::ifstream in("/proc/self/mountinfo");
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "%u:%u", major(device), minor(device));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    if (!(fields >> id >> parent >> numbers) || numbers != wanted) continue;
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
  if (type.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  std::string_view subtype = std::string_view(type).substr(kPrefix.size());
  for (std::string_view network : kNetworkFuseTypes) {
    if (subtype == network) return true;
  }
  return false;
}

class Directory {
 public:
  explicit Directory(const std::string& path) : dir_(opendir(path.empty() ? "." : path.c_str())) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    int saved = errno;
    if (dir_ != nullptr) closedir(dir_);
    errno = saved;
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace

bool path_is_remote(const std::string& path) {
  if (path.size() >= 2 && path[0] == '/' && path[1] == '/') return true;
  try {
    struct statfs fs {};
    if (statfs(path.empty() ? "." : path.c_str(), &fs) != 0) return false;
    auto type = static_cast<std::uint64_t>(static_cast<std::uint32_t>(fs.f_type));
    for (std::uint64_t magic : kNetworkMagics) {
      if (type == magic) return true;
    }
    if (type != kFuseMagic) return false;
    struct stat st {};
    if (stat(path.empty() ? "." : path.c_str(), &st) != 0) return false;
    return is_network_fuse(st.st_dev);
  } catch (...) {
    return false;
  }
}

std::optional<std::vector<std::string>> list_matching_files(const std::string& directory,
                                                            const std::string& pattern) {
  try {
    Directory dir(directory);
    if (dir.get() == nullptr) return std::nullopt;
    std::string prefix = directory.empty() ? std::string() : directory;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir.get());
      if (entry == nullptr) break;
      if (!matches_pattern(entry->d_name, pattern)) continue;
      struct stat st {};
      if (stat((prefix + entry->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      names.emplace_back(entry->d_name);
    }
    if (errno != 0) return std::nullopt;
    return names;
  } catch (...) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

}  // namespace platform
