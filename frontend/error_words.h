// The words of an error message: what is wrong and with which object, for
// the errors users meet most. The SQLSTATE, native code and location still
// follow the words in the message (frontend/diagnostics.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The words for an error posted at `location` with `sqlstate` and `native`
// about `object` (a column, form, token or user name; may be empty). The
// place that posted it chooses first, then the engine code, then the
// SQLSTATE; empty when none of them has words, and the message keeps its
// coded form.
std::string SQL_error_words(const char* sqlstate, std::int32_t native, std::uint32_t location,
                            std::string_view object);
