/*
 * Classifies characters and measures tokens directly in the statement's NUL-terminated text,
 * copying nothing. The delimiter sets decide where token_length stops, and the keyword test,
 * number test and error excerpt all build on that length. White space must be skipped first,
 * because a token measured from a delimiter has length zero.
 */
#include "sql/scanner.h"

#include <cstring>

#include "sql/sql.h"

namespace sql {
namespace {

// strchr also finds the terminating NUL, so without the first test skip_white_space would run past
// the end of the text.
bool in_set(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool is_white_space(char c) { return in_set(c, " \n\r\t\f"); }
bool is_token_delimiter(char c) { return c == '\0' || in_set(c, " ,;<>=()\n\r\t\f"); }
bool is_name_delimiter(char c) { return c == '\0' || in_set(c, " .,;<>=()\n\r\t\f"); }
bool is_number_character(char c) { return in_set(c, "+-.0123456789Ee"); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_white_space(const char* p) {
  while (is_white_space(*p)) ++p;
  return p;
}

int post_syntax_error(STMT* stmt, const char* sqlstate, std::uint32_t location, const char* at) {
  SQLPostError(stmt->error, sqlstate, location);
  if (at == nullptr) return -1;
  at = skip_white_space(at);
  std::size_t n = token_length(at);
  // A delimiter such as ) measures zero, so it is reported as one character; at the end of the
  // text the length stays 0.
  if (n == 0 && *at != '\0') n = 1;
  SQLErrorObject(stmt->error, at, n);
  return -1;
}

std::size_t token_length(const char* p) {
  std::size_t n = 0;
  while (!is_token_delimiter(p[n])) ++n;
  return n;
}

bool is_keyword(const char* p, const char* keyword) {
  std::size_t n = token_length(p);
  // Equal lengths are required, so IN does not match the start of INTO.
  if (n != std::strlen(keyword)) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (upper(p[i]) != upper(keyword[i])) return false;
  return true;
}

bool is_number_token(const char* p) {
  std::size_t n = token_length(p);
  if (n == 0) return false;
  // E5 consists of number characters but starts like a name.
  if (p[0] == 'E' || p[0] == 'e') return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!is_number_character(p[i])) return false;
  return true;
}

const char* pass_name_part(const char* p) {
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    // An unclosed quote ends at the NUL, which must not be stepped over.
    return *p == '"' ? p + 1 : p;
  }
  while (!is_name_delimiter(*p)) ++p;
  return p;
}

}  // namespace sql
