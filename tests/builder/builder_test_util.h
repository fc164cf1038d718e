// Helpers of the builder tests: finding a built file, writing byte fixtures,
// and reference scrambles written from the layouts (to check the builder's
// output against, rather than against the engine's own readers).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/form_definition_format.h"
#include "tools/builder/builder.h"

namespace builder_test {

using Bytes = std::vector<std::uint8_t>;

inline const dbbuild::OutputFile* find_file(const std::vector<dbbuild::OutputFile>& files,
                                            const std::string& name) {
  for (const dbbuild::OutputFile& f : files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Bytes from a list of pieces: numbers are bytes, texts are their characters.
struct Piece {
  Piece(int byte) : bytes{static_cast<std::uint8_t>(byte)} {}
  Piece(const char* text) : bytes(text, text + std::char_traits<char>::length(text)) {}
  Bytes bytes;
};
inline Bytes make(std::initializer_list<Piece> pieces) {
  Bytes out;
  for (const Piece& p : pieces) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return out;
}
inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A text NUL-padded to `width`.
inline Bytes padded(const std::string& text, std::size_t width) {
  Bytes out(text.begin(), text.end());
  out.resize(width, 0);
  return out;
}
inline Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
  if (at + n > b.size()) return {};
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Scrambling of a data record as DataEase writes it: the body scramble with
// the record key, flag bit 0x01; for type 0x0400 then the word rotation and
// status bit 0x40.
inline void reference_scramble(Bytes& r, const std::uint8_t key[8], std::uint16_t type) {
  const std::size_t n = r.size() < 2 ? 0 : r.size() - 2;
  if (n < 1) return;
  const bool rotate = (type & 0x0400) != 0;
  if (rotate && ((r[1] & 0x01) != 0 || n <= 8)) return;
  if (!rotate && (type & 0x0004) == 0) return;
  std::uint8_t* body = r.data() + 2;
  const std::size_t a = n / 2, b = n / 3;
  const std::uint8_t A = body[a], B = body[b];
  body[a] = static_cast<std::uint8_t>(body[a] - (B * n + a));
  body[b] = static_cast<std::uint8_t>(body[b] - (b * n + a));
  int k = 7;
  for (std::size_t i = 0; i < n; ++i) {
    if (i != a && i != b) body[i] = static_cast<std::uint8_t>(body[i] - (B * i + 3 * key[k] + A));
    k = k == 0 ? 7 : k - 1;
  }
  r[1] |= 0x01;
  if (!rotate) return;
  const std::size_t m = r.size() - 2;
  const std::size_t p = m % 2 == 1 ? 3 : 2;
  for (std::size_t j = 0; j < m / 2; ++j) {
    const std::size_t at = p + 2 * j;
    std::uint16_t w = static_cast<std::uint16_t>(r[at] | (r[at + 1] << 8));
    w = static_cast<std::uint16_t>((w << 5) | (w >> 11));
    r[at] = static_cast<std::uint8_t>(w);
    r[at + 1] = static_cast<std::uint8_t>(w >> 8);
    r[at - 1] = static_cast<std::uint8_t>(w);
    r[at] = static_cast<std::uint8_t>(w >> 8);
  }
  r[0] |= 0x40;
}

// Unscrambling of a protected definition record, as DataEase reads it.
inline void reference_developer_unscramble(Bytes& b) {
  const std::size_t n = b.size();
  if (n == 0) return;
  if (n == 1) {
    b[0] = static_cast<std::uint8_t>(b[0] - 1);
    return;
  }
  b[1] = static_cast<std::uint8_t>(b[1] + n);
  for (std::size_t i = 0; i + 3 <= n; ++i) {
    b[i + 2] = static_cast<std::uint8_t>(b[i + 2] - (kDeveloperKey[i % 9] - b[0]) +
                                         static_cast<int>((n + i + 2) * std::size_t{b[1]}));
  }
  b[0] = static_cast<std::uint8_t>(b[0] + b[1] * n);
}

inline dbbuild::FieldDef field(const char* name, std::uint8_t type, int length = -1,
                               std::uint8_t attributes = 0) {
  return dbbuild::field_def(name, type, length, attributes);
}

inline dbbuild::Record record(std::vector<dbbuild::FieldValue> values, bool deleted = false) {
  dbbuild::Record r;
  r.values = std::move(values);
  r.deleted = deleted;
  return r;
}

}  // namespace builder_test
