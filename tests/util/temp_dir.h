// A private directory for one test, one fixture or one test program: made
// fresh under $TMPDIR (else /tmp) and removed with everything in it when
// the object goes.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace test_util {

class TempDir {
 public:
  // `stem` names the directory (stem-XXXXXX) so that a leftover one says
  // which test made it. path() is empty when no directory could be made.
  explicit TempDir(const std::string& stem = "varnholt") {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        (tmp != nullptr && *tmp != '\0' ? std::string(tmp) : std::string("/tmp")) + "/" + stem + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  bool made() const { return !path_.empty(); }

  // Removes the directory now (for fixtures that must be gone before the
  // test program's end); later calls do nothing.
  void remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace test_util
