/*
 * Answers questions about the running process and about files by asking the system afresh on each
 * call. Nothing is cached, and a lookup that fails gives nullopt, an empty string or 0, not an
 * error code.
 */
#include "platform/process.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<std::string> env_get(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string module_file_name(std::size_t max_chars) {
  char path[4096];
  // readlink adds no NUL, so the length it returns is what bounds the string.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string name(path, static_cast<std::size_t>(n));
  if (name.size() > max_chars) name.resize(max_chars);
  return name;
}

std::uint32_t available_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    std::istringstream fields(line.substr(13));
    unsigned long long kib = 0;
    fields >> kib;
    // The field is in KiB: 8388608 KiB is 2^33 bytes, more than 32 bits hold, and is answered as
    // 0xFFFFFFFF.
    unsigned long long bytes = kib * 1024ull;
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
  }
  return 0;
}

std::optional<FileStatus> file_status(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStatus{st.st_mtime, static_cast<std::int64_t>(st.st_size), static_cast<std::uint64_t>(st.st_dev),
                    static_cast<std::uint64_t>(st.st_ino)};
}

std::string driver_file_name() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&driver_file_name), &info) == 0 || info.dli_fname == nullptr)
    return {};
  std::string path = info.dli_fname;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  return path.substr(path.rfind('/') + 1);
}

std::string file_version_of(const std::string& path, const char* own_version) {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&file_version_of), &info) == 0 || info.dli_fname == nullptr) return {};
  auto own = file_status(info.dli_fname);
  auto other = file_status(path);
  if (!own || !other) return {};
  // Comparing device and inode lets a symbolic link or another spelling of the path still match.
  if (own->device != other->device || own->inode != other->inode) return {};
  return own_version;
}

}  // namespace platform
