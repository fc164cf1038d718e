// The texts of a private odbcinst.ini and odbc.ini: the driver's section,
// and the writing of both files into one directory. The Driver Manager is
// pointed at them through ODBCSYSINI (the directory of odbcinst.ini) and
// ODBCINI (the path of odbc.ini).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "util/text_file.h"

namespace test_util {

inline constexpr const char* kDriverName = "Varnholt ODBC Driver for DataEase";

// The driver's section of odbcinst.ini, Driver and Setup naming
// `driver_library`; `switches` ("Name = value\n" lines) follow them.
inline std::string driver_section(const std::string& driver_library, const std::string& switches = "") {
  return std::string("[") + kDriverName + "]\nDescription = " + kDriverName + "\nDriver = " + driver_library +
         "\nSetup = " + driver_library + "\n" + switches;
}

// One data source of odbc.ini: database `database` in `database_directory`,
// the DataEase files in `dataease_directory`.
inline std::string data_source(const std::string& name, const std::string& database_directory,
                               const std::string& database, const std::string& dataease_directory) {
  return "[" + name + "]\nDriver = " + kDriverName + "\nDatabase Directory = " + database_directory +
         "\nDatabase = " + database + "\nDataEase Directory = " + dataease_directory + "\n";
}

// Writes odbcinst.ini and odbc.ini into `directory`.
inline void write_profiles(const std::filesystem::path& directory, const std::string& odbcinst,
                           const std::string& odbc) {
  write_text(directory / "odbcinst.ini", odbcinst);
  write_text(directory / "odbc.ini", odbc);
}

// Points the Driver Manager at the profiles in `directory`; before the
// process's first ODBC or installer call, which caches them.
inline void use_profiles(const std::filesystem::path& directory) {
  setenv("ODBCSYSINI", directory.c_str(), 1);
  setenv("ODBCINI", (directory / "odbc.ini").c_str(), 1);
}

}  // namespace test_util
