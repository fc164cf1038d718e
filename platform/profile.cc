#include "platform/profile.h"

#include <odbcinst.h>

#include <mutex>
#include <vector>

namespace platform {

namespace {

// unixODBC's installer library builds the profile paths in static buffers
// and caches the files it has read without a lock of its own: two threads
// of one process reading or writing profiles at once (connections opened
// side by side) race in it. Every call goes through this lock.
std::mutex& installer_mutex() {
  static std::mutex* mutex = new std::mutex;  // never destroyed: used at exit
  return *mutex;
}

}  // namespace

std::string profile_get(const char* section, const char* key, const char* default_value,
                        std::size_t max_chars, const char* file) {
  // unixODBC keeps one character less than a buffer of max_chars + 1 would
  // hold, so the buffer has room to spare and the value is cut here.
  std::vector<char> buffer(max_chars + 16, '\0');
  std::lock_guard lock(installer_mutex());
  SQLGetPrivateProfileString(section, key, default_value ? default_value : "", buffer.data(),
                             static_cast<int>(buffer.size()), file);
  buffer.back() = '\0';
  std::string value(buffer.data());
  if (value.size() > max_chars) value.resize(max_chars);
  return value;
}

bool profile_write(const char* section, const char* key, const char* value, const char* file) {
  std::lock_guard lock(installer_mutex());
  return SQLWritePrivateProfileString(section, key, value, file) != 0;
}

bool profile_write_dsn(const char* dsn, const char* driver_description) {
  std::lock_guard lock(installer_mutex());
  return SQLWriteDSNToIni(dsn, driver_description) != 0;
}

bool profile_remove_dsn(const char* dsn) {
  std::lock_guard lock(installer_mutex());
  return SQLRemoveDSNFromIni(dsn) != 0;
}

}  // namespace platform
