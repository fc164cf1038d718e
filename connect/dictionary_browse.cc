/*
 * Lets the user pick a dictionary file and turns the pick into a folder and a database name for
 * the dialog's edits. The path comes from the file chooser, the name from the first bytes of the
 * file itself. A cancelled chooser, an overlong path or an unreadable file comes back as an empty
 * optional, and the edits are written after both values are known, so they change together or not
 * at all.
 */
#include "connect/dictionary_browse.h"

#include <array>
#include <cstdint>

#include "connect/dialog_templates.h"
#include "engine/dictionary_format.h"
#include "platform/file.h"

namespace {

constexpr std::int64_t kVersionOffset = 2;
// Used for the size of the read buffer; where the name starts in a given file comes from
// dictionary_layout.
constexpr std::size_t kNameOffset = 3;
constexpr std::size_t kLongNameChars = 21;   // version 5
constexpr std::size_t kShortNameChars = 20;  // other versions
constexpr std::uint8_t kLongNameVersion = 5;
// The file buffer of the chooser holds 256 characters with the terminator.
constexpr std::size_t kMaxPathChars = 255;

// Closes the file on every return path. A handle of 0 or less is a failed open and is left alone.
// Do not copy one: both copies would close the same handle.
struct FileCloser {
  int handle;
  ~FileCloser() {
    if (handle > 0) platform::file_close(handle);
  }
};

}  // namespace

std::optional<std::string> SQL_ODBC_dictionary_name(const std::string& path) {
  FileCloser file{platform::file_open(path, platform::ShareMode::DenyNone, platform::AccessMode::ReadOnly)};
  if (file.handle <= 0) return std::nullopt;
  // 3 + 1 + 21 = 25 bytes, enough for 21 characters that start at byte 4.
  std::array<std::uint8_t, kNameOffset + 1 + kLongNameChars> head{};
  std::int64_t read = platform::file_read(file.handle, 0, head);
  // Also catches a negative result, which the cast below would turn into a huge length.
  if (read <= kVersionOffset) return std::nullopt;
  std::size_t available = static_cast<std::size_t>(read);
  std::size_t chars = head[kVersionOffset] == kLongNameVersion ? kLongNameChars : kShortNameChars;
  // A version-8 dictionary keeps the name from byte 4, after a byte of its
  // own; the others from byte 3.
  const std::size_t from = dictionary_layout(head[kVersionOffset]).database_name;
  std::string name;
  // Bounded by the bytes really read: a file of 10 bytes with its name from byte 3 gives at most 7
  // characters.
  for (std::size_t i = from; i < available && i < from + chars && head[i] != 0; ++i)
    name.push_back(static_cast<char>(head[i]));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // May be empty, which still counts as a name and not as a failure.
  return name;
}

std::optional<DictionaryChoice> SQL_ODBC_browse_dictionary(void* owner) {
  platform::OpenFileRequest request{"Varnholt - ODBC Driver for DataEase Setup - Select a Database",
                                    "DataEase Databases",
                                    "RDRR?AAA.DBM",
                                    kMaxPathChars,
                                    true,
                                    true};
  std::optional<std::string> path = platform::get_open_file_name(owner, request);
  if (!path || path->size() > kMaxPathChars) return std::nullopt;
  std::optional<std::string> name = SQL_ODBC_dictionary_name(*path);
  if (!name) return std::nullopt;
  std::size_t slash = path->rfind('/');
  // The slash stays on the folder: "/data/RDRRAAAA.DBM" gives "/data/".
  return DictionaryChoice{slash == std::string::npos ? std::string() : path->substr(0, slash + 1), *name};
}

void SQL_ODBC_browse_into(platform::Dialog& dialog) {
  std::optional<DictionaryChoice> choice = SQL_ODBC_browse_dictionary(dialog.owner());
  if (!choice) return;
  dialog.set_text(kDatabaseNameEdit, choice->database_name);
  dialog.set_text(kDatabaseDirectoryEdit, choice->folder);
}
