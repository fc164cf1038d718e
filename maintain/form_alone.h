// Holding a form's data file alone while its storage is rebuilt.
//
// Every opening of a form opens its data file deny-none first, so a deny-all
// handle on the data file is granted exactly when no other statement or
// process has the form open, and refuses every opening until it is given
// back. The rebuild replaces the files by renaming new ones over them; a
// reader or writer that held the old files would go on using them, and its
// writes would be lost with them, so nobody may.
#pragma once

#include <cstdint>
#include <string>

struct Form;

class FormAlone {
 public:
  FormAlone() = default;
  FormAlone(const FormAlone&) = delete;
  FormAlone& operator=(const FormAlone&) = delete;
  ~FormAlone() { release(0); }

  // On DB -> form, whose data file is open: its handle is closed and the
  // file opened again deny-all (retried within the lock timeout). 0; -63
  // posted at `location` when another handle has the file open (the form
  // keeps a deny-none handle again); -99 when the data file is not open or
  // cannot be opened again.
  std::int32_t take(std::int16_t location) noexcept;

  // The data file's path (its name as found in the directory).
  const std::string& data_path() const { return data_path_; }

  // The data file was replaced: `handle` (deny-all, the file now under the
  // data file's name) becomes the form's handle and the old one is closed.
  void adopt(std::int32_t handle) noexcept;

  // Back to a deny-none handle of the file under the data file's name. 0;
  // -99 posted at `location` (when not 0) when it cannot be opened, the form's
  // data file then closed.
  std::int32_t release(std::int16_t location) noexcept;

 private:
  Form* form_ = nullptr;
  std::string data_path_;
};

// `path` as its directory spells it (the exact name, else the one equal
// ignoring case); as given when there is no such file. A rename must name
// the very entry the file was opened under.
std::string QMI_resolved_path(const std::string& path);
