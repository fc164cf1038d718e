// A new file that takes an existing file's name once it is complete: written
// beside it under the name plus kReplacementSuffix, made to reach the disk,
// then renamed over it. Until the rename nothing of the old file changed;
// a replacement given up (or never finished) is removed again.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

class Replacement {
 public:
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();

  // Creates the new file for `path` (a leftover of an interrupted run is
  // removed first) with the permission bits, the group and, where this
  // process may, the owner of the open file `model` (the file it replaces,
  // or another file of the form), whatever the umask: the users who shared
  // the old file share the new one. 0; -99 posted at `location` when it
  // cannot be created.
  std::int32_t create(const std::string& path, std::int32_t model, platform::ShareMode share,
                      std::int16_t location) noexcept;
  std::int32_t handle() const { return handle_; }

  // Syncs the new file, renames it over the old one; the handle then holds
  // the file under the old name and belongs to the caller (take_handle). 0;
  // -99 posted at `location` when the sync or the rename fails (nothing
  // renamed).
  std::int32_t commit(std::int16_t location) noexcept;
  std::int32_t take_handle() noexcept;

  // Makes the new file reach the disk without renaming it. 0; -99 posted at
  // `location`.
  std::int32_t sync(std::int16_t location) noexcept;
  // The new file stays where it is when this goes (its handle is closed):
  // a note of an unfinished rebuild names it, and the next opening of the
  // form renames it.
  void keep() noexcept { kept_ = true; }
  // The name of the file it replaces, without its directory.
  std::string name() const;

 private:
  std::string path_;
  std::string new_path_;
  std::int32_t handle_ = 0;
  bool committed_ = false;
  bool kept_ = false;
};
