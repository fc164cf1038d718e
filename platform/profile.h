// The ODBC profile files, read and written only through unixODBC's installer
// library. File names are "ODBCINST.INI" and "ODBC.INI"; unixODBC maps them to
// odbcinst.ini and odbc.ini (ODBCSYSINI, ODBCINI).
#pragma once

#include <cstddef>
#include <string>

namespace platform {

inline constexpr const char* kOdbcinstIni = "ODBCINST.INI";
inline constexpr const char* kOdbcIni = "ODBC.INI";
// The ODBCINST.INI section that holds the driver's own switches.
inline constexpr const char* kDriverSection = "Varnholt ODBC Driver for DataEase";

// The value of `key` in `section`, or `default_value` when the key or the
// section is missing, cut to `max_chars` characters.
std::string profile_get(const char* section, const char* key, const char* default_value,
                        std::size_t max_chars, const char* file);

bool profile_write(const char* section, const char* key, const char* value, const char* file);
bool profile_write_dsn(const char* dsn, const char* driver_description);
bool profile_remove_dsn(const char* dsn);

}  // namespace platform
