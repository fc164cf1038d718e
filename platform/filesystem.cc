#include "platform/filesystem.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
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

FileResult<std::vector<std::string>> list_matching_files(const std::string& directory,
                                                         const std::string& pattern) {
  using Names = std::vector<std::string>;
  try {
    std::string prefix = directory;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    Names names;
    const FileError error = walk_directory(directory, [&](const char* entry) {
      struct stat st {};
      if (dos_name_matches(entry, pattern) && stat((prefix + entry).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        names.emplace_back(entry);
      return true;
    });
    if (error != FileError::None) return file_failure<Names>(error);
    return FileResult<Names>{std::move(names), FileError::None};
  } catch (...) {
    return file_failure<Names>(FileError::NoMemory);
  }
}

}  // namespace platform
