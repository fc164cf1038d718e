/*
 * Finds names in a directory by ASCII case folding, without relying on the file system to ignore
 * case. find_dos_name asks for the exact name first and only then scans the entries through
 * walk_directory, whose visitor decides when to stop. System errors come back as FileError values
 * made from errno.
 */
#include "platform/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

namespace platform {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

class Directory {
 public:
  // On failure get() is null and errno still tells why, which walk_directory reads at once.
  explicit Directory(const std::string& path) : dir_(opendir(path.empty() ? "." : path.c_str())) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    if (dir_ != nullptr) closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Any entry, a dangling symbolic link included, counts as existing.
bool entry_exists(const std::string& path) {
  struct stat st;
  return fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

bool dos_names_equal(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size()) return false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (ascii_lower(entry[i]) != ascii_lower(name[i])) return false;
  }
  return true;
}

bool dos_name_matches(std::string_view entry, std::string_view pattern) {
  if (entry.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    // Only a ? in the pattern is special; one in the entry is an ordinary character.
    if (pattern[i] != '?' && ascii_lower(entry[i]) != ascii_lower(pattern[i])) return false;
  }
  return true;
}

FileError walk_directory(const std::string& directory, const std::function<bool(const char* entry)>& visit) {
  Directory dir(directory);
  if (dir.get() == nullptr) return file_error_from_errno(errno);
  for (;;) {
    // readdir answers nullptr both at the end and on an error; only errno
    // tells them apart.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) return errno == 0 ? FileError::None : file_error_from_errno(errno);
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    // Stopping early counts as success, so callers keep their own note of what they found.
    if (!visit(entry->d_name)) return FileError::None;
  }
}

FileResult<std::string> find_dos_name(const std::string& directory, const std::string& name) {
  // With Data.dbm and DATA.DBM both present, DATA.DBM succeeds here, while data.dbm goes on to the
  // scan and ends as NotUnique.
  if (entry_exists(join(directory, name))) return FileResult<std::string>{name, FileError::None};
  std::optional<std::string> found;
  bool unique = true;
  const FileError error = walk_directory(directory, [&](const char* entry) {
    if (!dos_names_equal(entry, name)) return true;
    if (found) {
      unique = false;
      return false;
    }
    // Copied, since the next readdir may overwrite the entry.
    found = entry;
    return true;
  });
  if (!unique) return file_failure<std::string>(FileError::NotUnique);
  // An incomplete scan proves neither absence nor uniqueness, so its error outranks both NotFound
  // and a single match.
  if (error != FileError::None) return file_failure<std::string>(error);
  if (!found) return file_failure<std::string>(FileError::NotFound);
  return FileResult<std::string>{std::move(*found), FileError::None};
}

}  // namespace platform
