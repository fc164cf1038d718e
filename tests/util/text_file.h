// Whole files as text, for tests that write their inputs and read back logs.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_util {

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Empty when the file cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test_util
