// The ODBC profile files, read and written only through unixODBC's installer
// library. File names are "ODBCINST.INI" and "ODBC.INI"; unixODBC maps them to
// odbcinst.ini and odbc.ini (ODBCSYSINI, ODBCINI).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr const char* kOdbcinstIni = "ODBCINST.INI";
inline constexpr const char* kOdbcIni = "ODBC.INI";
// The ODBCINST.INI section that holds the driver's own switches.
inline constexpr const char* kDriverSection = "Varnholt ODBC Driver for DataEase";

// The value of `key` in `section`, or `default_value` when the key or the
// section is missing, cut to `max_chars` characters.
std::string profile_get(const char* section, const char* key, const char* default_value,
                        std::size_t max_chars, const char* file);

// Whether `text` can be written as a profile value: the profile is a text
// file of lines, so a line feed or a carriage return would end the value and
// let the rest stand as a line of its own (a "[section]" header, a key of
// the data source, a "Driver" that the Driver Manager loads), and a NUL
// would cut it short.
bool profile_value_fits(std::string_view text);
// The same for a section name or a key, which also may not open a section
// or hold the brackets of one, and a key no '=' that would end it early.
bool profile_name_fits(std::string_view text, bool is_key);

// Writes are refused (false, nothing written) when the section, key or
// value does not fit; SQLWriteDSNToIni itself refuses a name with brackets.
bool profile_write(std::string_view section, std::string_view key, std::string_view value, const char* file);
bool profile_write_dsn(std::string_view dsn, const char* driver_description);
bool profile_remove_dsn(const char* dsn);

// The names of the keys of `section` in `file`, in file order; empty when
// the section is missing.
std::vector<std::string> profile_keys(const char* section, const char* file);
// The names of the sections of `file`, in the order the installer lists
// them.
std::vector<std::string> profile_sections(const char* file);

// ---- Installer requests and messages ----

// Installer error codes (SQLInstallerError) the driver posts.
inline constexpr std::uint32_t kInstallerErrorInvalidKeywordValue = 8;  // ODBC_ERROR_INVALID_KEYWORD_VALUE
inline constexpr std::uint32_t kInstallerErrorInvalidDsn = 9;           // ODBC_ERROR_INVALID_DSN
inline constexpr std::uint32_t kInstallerErrorRequestFailed = 11;       // ODBC_ERROR_REQUEST_FAILED
inline constexpr std::uint32_t kInstallerErrorUserCanceled = 16;        // ODBC_ERROR_USER_CANCELED
inline constexpr std::uint32_t kInstallerErrorCreateDsnFailed = 18;     // ODBC_ERROR_CREATE_DSN_FAILED
inline constexpr std::uint32_t kInstallerErrorRemoveDsnFailed = 20;     // ODBC_ERROR_REMOVE_DSN_FAILED

// SQLConfigDataSource: the installer finds the Setup library of the driver
// named `driver` in ODBCINST.INI, loads it and calls its ConfigDSN with
// `request` and `attributes` (entries "keyword=value", each ended by a NUL,
// the list by an empty entry). Not serialised with the profile calls: the
// Setup library's ConfigDSN makes its own profile calls inside it.
bool installer_config_data_source(void* hwnd, std::uint16_t request, const char* driver,
                                  const char* attributes);
// SQLPostInstallerError: a message that the caller of the installer call
// under way reads with SQLInstallerError.
void installer_post_error(std::uint32_t code, const char* message);
// The first message of the last installer call (SQLInstallerError 1), empty
// when it left none.
std::string installer_error_message();

}  // namespace platform
