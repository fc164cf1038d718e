#include "platform/profile.h"

#include <odbcinst.h>

#include <mutex>
#include <string>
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

bool profile_value_fits(std::string_view text) {
  return text.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

bool profile_name_fits(std::string_view text, bool is_key) {
  if (!profile_value_fits(text) || text.find_first_of("[]") != std::string_view::npos) return false;
  return !is_key || text.find('=') == std::string_view::npos;
}

bool profile_write(std::string_view section, std::string_view key, std::string_view value, const char* file) {
  if (!profile_name_fits(section, false) || !profile_name_fits(key, true) || !profile_value_fits(value))
    return false;
  const std::string section_text(section), key_text(key), value_text(value);
  std::lock_guard lock(installer_mutex());
  return SQLWritePrivateProfileString(section_text.c_str(), key_text.c_str(), value_text.c_str(), file) != 0;
}

bool profile_write_dsn(std::string_view dsn, const char* driver_description) {
  // Brackets are the installer's to refuse (SQLValidDSN), with its reason.
  if (!profile_value_fits(dsn) || driver_description == nullptr || !profile_value_fits(driver_description))
    return false;
  const std::string dsn_text(dsn);
  std::lock_guard lock(installer_mutex());
  return SQLWriteDSNToIni(dsn_text.c_str(), driver_description) != 0;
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
