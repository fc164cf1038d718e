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

namespace {

// A list of names, each ended by a NUL, the list by an empty name, as
// SQLGetPrivateProfileString answers for a missing key or section.
std::vector<std::string> names(const char* section, const char* file) {
  // unixODBC fills what fits and cuts the rest: a profile whose names
  // outgrow this is not one the driver writes.
  std::vector<char> buffer(65536, '\0');
  {
    std::lock_guard lock(installer_mutex());
    SQLGetPrivateProfileString(section, nullptr, "", buffer.data(), static_cast<int>(buffer.size() - 1),
                               file);
  }
  std::vector<std::string> out;
  for (std::size_t at = 0; at < buffer.size() && buffer[at] != '\0';) {
    std::string name(buffer.data() + at);
    at += name.size() + 1;
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace

std::vector<std::string> profile_keys(const char* section, const char* file) {
  if (section == nullptr || *section == '\0') return {};
  return names(section, file);
}

std::vector<std::string> profile_sections(const char* file) { return names(nullptr, file); }

bool installer_config_data_source(void* hwnd, std::uint16_t request, const char* driver,
                                  const char* attributes) {
  return SQLConfigDataSource(static_cast<HWND>(hwnd), request, driver, attributes) != 0;
}

void installer_post_error(std::uint32_t code, const char* message) {
  std::lock_guard lock(installer_mutex());
  SQLPostInstallerError(code, message);
}

std::string installer_error_message() {
  DWORD code = 0;
  char message[SQL_MAX_MESSAGE_LENGTH + 1] = "";
  WORD length = 0;
  std::lock_guard lock(installer_mutex());
  RETCODE rc = SQLInstallerError(1, &code, message, sizeof message, &length);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return std::string();
  message[sizeof message - 1] = '\0';
  return message;
}

}  // namespace platform
