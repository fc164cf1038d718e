#include "exec/search_pattern.h"

#include <cstring>

#include "platform/log.h"

namespace {

unsigned char upper(char c) {
  auto b = static_cast<unsigned char>(c);
  return b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - 'a' + 'A') : b;
}

// Whether text character `c` matches the pattern element at p[j]; sets
// `advance` to the element's length (2 for an escaped character).
bool element_matches(char c, const char* p, std::size_t pn, std::size_t j, char escape,
                     std::size_t& advance) {
  advance = 1;
  if (escape != 0 && p[j] == escape && j + 1 < pn) {
    advance = 2;
    return upper(c) == upper(p[j + 1]);
  }
  return p[j] == '_' || upper(c) == upper(p[j]);
}

// The matcher over counted text and pattern; `escape` is the escape
// character, or 0 for none. Only the last '%' seen is ever returned to, so
// the work is bounded by text length times pattern length.
bool match(const char* t, std::size_t tn, const char* p, std::size_t pn, char escape) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t i = 0, j = 0, star_j = kNone, star_i = 0, advance = 1;
  while (i < tn) {
    if (j < pn && p[j] == '%') {
      while (j < pn && p[j] == '%') ++j;
      star_j = j;
      star_i = i;
      continue;
    }
    if (j < pn && element_matches(t[i], p, pn, j, escape, advance)) {
      ++i;
      j += advance;
      continue;
    }
    if (star_j == kNone) return false;
    j = star_j;
    i = ++star_i;
  }
  while (j < pn && p[j] == '%') ++j;
  return j == pn;
}

}  // namespace

int ODBC_SQL_match_search_pattern(const char* text, const char* pattern) noexcept {
  if (platform::log_is_open(platform::LogId::Trace))
    platform::log_printf(platform::LogId::Trace, "ODBC_SQL_match_search_pattern ('%s', '%s')\n",
                         text ? text : "", pattern ? pattern : "");
  if (pattern == nullptr) return 1;
  if (text == nullptr) text = "";
  return match(text, std::strlen(text), pattern, std::strlen(pattern), '\\') ? 1 : 0;
}

int ODBC_SQL_match_field(const char* text, std::size_t text_length, const char* pattern,
                         std::size_t pattern_length) noexcept {
  return match(text, text_length, pattern, pattern_length, 0) ? 1 : 0;
}
