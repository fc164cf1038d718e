// The pattern of a LIKE predicate as bytes of the DataEase code page, the
// form in which it meets a field's stored text.
//
// The pattern is the literal written in the statement or the parameter's
// value. Text from the application (a literal, a CHAR parameter) goes
// through the code page when the data source's Translate setting is on, as
// every other text compared with a field does; WCHAR text (UTF-16LE)
// always goes through it. The wildcards '%' and '_' are ASCII and come
// through unchanged.
//
// Failures: a parameter that is neither CHAR nor WCHAR 07006 at 33141; a
// pattern the code page cannot convert, or longer than a converted pattern
// may be, S1000 at 33142.
#pragma once

#include <cstddef>

#include "sql/sql.h"

// Room enough for the converted pattern of any LIKE: far beyond the longest
// DataEase field.
inline constexpr std::size_t kLikePatternRoom = 1024;

// Sets `pattern` and `length` to the pattern of the LIKE predicate `p`,
// converted into `room` when it had to be. Returns
//   1  a pattern;
//   0  NULL (a parameter bound with SQL_NULL_DATA);
//   2  a pattern holding a character the code page lacks: no stored text
//      can match it;
//  -1  after posting to the statement's error slot.
int ODBC_SQL_like_pattern(STMT* stmt, const PRED* p, char* room, std::size_t room_size, const char*& pattern,
                          std::size_t& length) noexcept;
