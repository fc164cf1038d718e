// Facts about the process and the files the logs describe.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace platform {

// Value of an environment variable; nullopt when unset.
std::optional<std::string> env_get(const char* name);

// This process's number (getpid).
std::uint32_t process_id();

// Full path of the program file of this process (/proc/self/exe), cut to
// `max_chars`; empty when it cannot be read.
std::string module_file_name(std::size_t max_chars);

// The file name (without directory) of the file that holds the driver's
// code: the shared library an application's Driver Manager loaded, or the
// program the driver is linked into; empty when it cannot be told.
std::string driver_file_name();

// Bytes of memory still available to the process (MemAvailable of
// /proc/meminfo), capped at 2^32-1.
std::uint32_t available_memory();

struct FileStatus {
  std::time_t modified = 0;
  std::int64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
// Status of a file by path; nullopt when it does not exist.
std::optional<FileStatus> file_status(const std::string& path);

// The driver's own version text when `path` names this driver library (same
// device and inode), else empty: only our library carries our version.
std::string file_version_of(const std::string& path, const char* own_version);

}  // namespace platform
