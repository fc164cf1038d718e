/*
 * Converts text between UTF-16LE and UTF-8 one character at a time, with a code point as the step
 * between decoding and encoding. Both converters work out a character's output size and compare it
 * with the room left before writing, so a full buffer ends the loop at a character boundary. Input
 * that is consumed as malformed is replaced and decoding goes on, so `complete` reports lack of
 * room and not bad text.
 */
#include "exec/wide_text.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The caller must have room for utf8_length(c) bytes; sharing that function keeps the size check
// and the writing in step. U+20AC takes three bytes, E2 82 AC.
void put_utf8(char32_t c, char* out) {
  switch (utf8_length(c)) {
    case 1:
      out[0] = static_cast<char>(c);
      break;
    case 2:
      out[0] = static_cast<char>(0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
      break;
    case 3:
      out[0] = static_cast<char>(0xE0 | (c >> 12));
      out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      break;
    default:
      out[0] = static_cast<char>(0xF0 | (c >> 18));
      out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[3] = static_cast<char>(0x80 | (c & 0x3F));
      break;
  }
}

char16_t unit_at(const unsigned char* in, std::size_t at) {
  return static_cast<char16_t>(in[at] | (in[at + 1] << 8));
}

// Decodes one UTF-8 character at in[0..left); sets its byte count.
char32_t next_utf8(const unsigned char* in, std::size_t left, std::size_t& used) {
  unsigned char lead = in[0];
  // Stays 1 on the failure returns, so a bad sequence costs one byte and decoding resumes at the
  // next, which may start a valid character. `left` must be at least 1.
  used = 1;
  if (lead < 0x80) return lead;
  std::size_t count = lead >= 0xF0 && lead < 0xF5   ? 4
                      : lead >= 0xE0                ? 3
                      : lead >= 0xC2 && lead < 0xE0 ? 2
                                                    : 0;
  if (count == 0 || count > left) return kReplacement;
  // Strips the length bits from the lead byte: the mask is 1F, 0F or 07 for 2, 3 or 4 bytes. C3 A9
  // gives 3, then (3 << 6) | 29 hex, which is E9.
  char32_t c = lead & (0x7F >> count);
  for (std::size_t i = 1; i < count; ++i) {
    if ((in[i] & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (in[i] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if (utf8_length(c) != count || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return kReplacement;
  used = count;
  return c;
}

}  // namespace

std::size_t ODBC_SQL_utf16_to_utf8(const unsigned char* in, std::size_t length, char* out, std::size_t size,
                                   bool& complete) noexcept {
  complete = true;
  std::size_t written = 0;
  std::size_t at = 0;
  while (at + 1 < length) {
    char32_t c = unit_at(in, at);
    std::size_t units = 1;
    // Looks for a partner only when a whole second unit remains. D83D DE00 becomes 10000 + F400 +
    // 200 = 1F600 in hex.
    if (c >= 0xD800 && c <= 0xDBFF && at + 3 < length) {
      char16_t low = unit_at(in, at + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        units = 2;
      }
    }
    // Catches only unpaired surrogates, as a joined pair is already 0x10000 or more. One unit is
    // consumed, so the unit after it is decoded on its own.
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
    std::size_t n = utf8_length(c);
    if (written + n > size) {
      complete = false;
      break;
    }
    put_utf8(c, out + written);
    written += n;
    at += 2 * units;
  }
  return written;
}

std::size_t ODBC_SQL_utf8_to_utf16(const char* in, std::size_t length, unsigned char* out, std::size_t size,
                                   bool& complete) noexcept {
  complete = true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(in);
  std::size_t written = 0;
  std::size_t at = 0;
  while (at < length) {
    std::size_t used = 1;
    char32_t c = next_utf8(bytes + at, length - at, used);
    std::size_t n = c >= 0x10000 ? 4 : 2;
    // Stops here even if a later, shorter character would fit, so the output is a prefix of the
    // converted text.
    if (written + n > size) {
      complete = false;
      break;
    }
    if (c >= 0x10000) {
      // Splits the 20 bits left after subtracting 0x10000 into two halves: U+1F600 gives D83D and
      // DE00, stored as 3D D8 00 DE.
      char32_t v = c - 0x10000;
      auto high = static_cast<std::uint16_t>(0xD800 + (v >> 10));
      auto low = static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF));
      out[written] = static_cast<unsigned char>(high);
      out[written + 1] = static_cast<unsigned char>(high >> 8);
      out[written + 2] = static_cast<unsigned char>(low);
      out[written + 3] = static_cast<unsigned char>(low >> 8);
    } else {
      out[written] = static_cast<unsigned char>(c);
      out[written + 1] = static_cast<unsigned char>(c >> 8);
    }
    written += n;
    at += used;
  }
  return written;
}

// Steps by whole units, so without a terminator the result is `limit` rounded down to even: 5
// gives 4.
std::size_t ODBC_SQL_utf16_length(const unsigned char* in, std::size_t limit) noexcept {
  std::size_t at = 0;
  while (at + 1 < limit && (in[at] != 0 || in[at + 1] != 0)) at += 2;
  return at;
}
