// Texts of the builder: case, and UTF-8 (JSON) to code page 437 (DataEase's
// OEM code page).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/builder/layout.h"

namespace dbbuild {

namespace {

// Unicode code points of the code page 437 bytes 0x80 to 0xFF.
constexpr std::uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Changes only the 26 letters a to z, whatever the locale. Bytes from 0x80 up pass through
// unchanged, so UTF-8 sequences and code page 437 letters stay intact.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// Sizes are compared first, so the loop can index both views with one counter. Accented letters
// match only when their bytes are identical, because ascii_upper leaves them alone.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// Decodes one character at a time and writes one byte for each, so the output never outgrows the
// reserved input size. The first failure discards the whole result: bad then receives 0xFFFD for
// malformed UTF-8, or the code point that has no code page 437 byte. On success bad is left
// untouched, and it may be null.
std::optional<std::string> utf8_to_cp437(std::string_view utf8, std::uint32_t* bad) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    std::uint32_t cp = 0;
    std::size_t extra = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1Fu;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0Fu;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07u;
      extra = 3;
    } else {
      if (bad != nullptr) *bad = 0xFFFD;
      return std::nullopt;
    }
    // Refuses a sequence cut off by the end of the text before its bytes are read. A final lead
    // byte 0xC3 leaves 1 byte and has extra = 1, so it fails here. The subtraction cannot wrap,
    // since i is below the size.
    if (utf8.size() - i <= extra) {
      if (bad != nullptr) *bad = 0xFFFD;
      return std::nullopt;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<std::uint8_t>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) {
        if (bad != nullptr) *bad = 0xFFFD;
        return std::nullopt;
      }
      // Each continuation byte adds six bits. For 0xC3 0xA9, cp goes from 0x03 to 0xE9, which is
      // entry 2 of the table and is written as 0x82.
      cp = (cp << 6) | (c & 0x3Fu);
    }
    i += extra + 1;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    int found = -1;
    for (int k = 0; k < 128; ++k) {
      if (kCp437High[k] == cp) {
        found = k;
        break;
      }
    }
    if (found < 0) {
      if (bad != nullptr) *bad = cp;
      return std::nullopt;
    }
    out.push_back(static_cast<char>(0x80 + found));
  }
  return out;
}

}  // namespace dbbuild
