// Names of forms, fields, indexes, aliases and choices. DataEase compares
// them ignoring the case of the ASCII letters only: OEM letters above 127
// must match exactly, whatever the code page makes of them.
#pragma once

#include <cstddef>

inline constexpr char fold_name_char(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether `a` and `b` hold the same name in their first `limit` characters;
// a NUL in both ends the name (the arrays are NUL-padded). Callers pass the
// size of a fixed array, or the number of significant characters, as limit.
inline constexpr bool same_name(const char* a, const char* b, std::size_t limit) {
  for (std::size_t i = 0; i < limit; ++i) {
    if (fold_name_char(a[i]) != fold_name_char(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}
