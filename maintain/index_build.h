// Building one index of a form anew, into a replacement of its file.
//
// The new file starts as its control block alone (the flags, the index
// scheme among them, kept as the old control record had them; entries per
// table 504 / (key length + 9); no duplicates table; no root), and, for a
// rebuild, gets an entry for every record of the form's data file that is
// not deleted, in record order, through the ordinary addition of entries.
// Nobody else reads the new file, so a table that splits keeps its lower
// half in its own block and no block is left unused.
//
// While the build runs the descriptor works on the new file; committing
// renames it over the old one and closes the old file. A build that is
// given up (or fails) puts the descriptor back on the old file, as it was.
#pragma once

#include <cstdint>
#include <string>

#include "maintain/replacement.h"

struct IndexDescriptor;

class IndexBuild {
 public:
  IndexBuild() = default;
  IndexBuild(const IndexBuild&) = delete;
  IndexBuild& operator=(const IndexBuild&) = delete;
  ~IndexBuild() { give_up(); }

  // Builds DB -> index of DB -> form; with `records` false it stays empty.
  // The form's data file is read from its current handle. 0 or a negative
  // code (posted); on failure the descriptor is back on the old file.
  std::int32_t build(bool records, std::int16_t location) noexcept;

  // Renames the new file over the old one and closes the old one; the
  // descriptor then holds the new file open deny-none, as a form's opening
  // does. 0 or -99 (posted).
  std::int32_t commit(std::int16_t location) noexcept;

  void give_up() noexcept;

  // Makes the new file reach the disk before anything is renamed. 0; -99.
  std::int32_t sync(std::int16_t location) noexcept { return file_.sync(location); }
  // Gives up as give_up does but leaves the new file in place, for the
  // opening that finishes an interrupted rebuild.
  void keep() noexcept {
    file_.keep();
    give_up();
  }
  // The name of the index file, without its directory.
  std::string name() const { return file_.name(); }

 private:
  IndexDescriptor* index_ = nullptr;
  std::int32_t old_handle_ = 0;
  std::uint16_t old_max_entries_ = 0;
  std::uint32_t old_last_multiple_table_ = 0;
  std::int32_t old_first_unique_table_ = -1;
  std::string path_;
  Replacement file_;
};

// Forgets every table and duplicates block the descriptor's cursors hold and
// what it knows of its file's length, so that the next search reads its file
// afresh.
void QMI_forget_index_tables(IndexDescriptor& index) noexcept;
