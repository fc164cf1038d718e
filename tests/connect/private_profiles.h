// A private odbcinst.ini and odbc.ini for one test process. unixODBC reads
// the profile files once per process and caches them, so the files are
// written and ODBCSYSINI/ODBCINI set before the first ODBC or installer call
// (from a global test environment), and never changed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace connect_test {

inline std::filesystem::path make_temp_directory(const char* stem) {
  std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
  char* made = mkdtemp(pattern.data());
  return made ? std::filesystem::path(made) : std::filesystem::path();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the two files into `directory` and points unixODBC at them.
inline void install_profiles(const std::filesystem::path& directory, const std::string& odbcinst,
                             const std::string& odbc) {
  write_text(directory / "odbcinst.ini", odbcinst);
  write_text(directory / "odbc.ini", odbc);
  setenv("ODBCSYSINI", directory.c_str(), 1);
  setenv("ODBCINI", (directory / "odbc.ini").c_str(), 1);
}

}  // namespace connect_test
