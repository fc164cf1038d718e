// File names as DOS gives them to DataEase: compared ignoring the case of
// ASCII letters, found in a directory by the exact name first and then by
// the one entry equal to it ignoring case, and listed by patterns such as
// RDRR?AAA.DBM in the order the directory keeps its entries.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace platform {

// True when the names are equal once ASCII letters are folded to one case;
// every other byte (OEM or UTF-8 letters among them) equals only itself.
bool dos_names_equal(std::string_view entry, std::string_view name);

// True when `entry` matches `pattern` ignoring ASCII case, '?' in the
// pattern standing for any one character. The lengths must be equal.
bool dos_name_matches(std::string_view entry, std::string_view pattern);

// Hands every entry of `directory` ("" is the current directory) other than
// "." and ".." to `visit`, in directory order, until `visit` answers false.
// Returns None, or the error that kept the directory from being opened or
// read to its end.
FileError walk_directory(const std::string& directory, const std::function<bool(const char* entry)>& visit);

// The entry of `directory` named `name`: `name` itself when an entry of that
// exact name exists, else the one entry equal to it ignoring ASCII case.
// NotFound when there is none, NotUnique when two or more are equal to it
// ignoring case and none exactly.
FileResult<std::string> find_dos_name(const std::string& directory, const std::string& name);

}  // namespace platform
