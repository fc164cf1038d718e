// LIKE patterns: the search patterns of the catalog functions and the LIKE
// predicate's matching of a field.
//
// Characters compare ignoring case ('a' to 'z' as 'A' to 'Z', every other
// byte as it is). '_' matches any one character; '%' any run of characters,
// none included (the rest of the pattern is tried from each position of
// the text onward, the first success winning). When the text ends, the
// match succeeds if the pattern has ended or only '%' remains; when the
// pattern ends before the text, it fails.
#pragma once

#include <cstddef>

// A catalog search pattern against a name (both NUL-terminated). A
// backslash makes the next pattern character literal; a null pattern
// matches everything. 1 match, 0 none. Trace
// "ODBC_SQL_match_search_pattern ('%s', '%s')\n".
int ODBC_SQL_match_search_pattern(const char* text, const char* pattern) noexcept;

// LIKE on a field: `text` is `text_length` bytes (a field's value ends at
// its first NUL or after its size), the pattern `pattern_length` bytes.
// There is no escape character. 1 match, 0 none.
int ODBC_SQL_match_field(const char* text, std::size_t text_length, const char* pattern,
                         std::size_t pattern_length) noexcept;
