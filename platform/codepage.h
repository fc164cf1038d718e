// Conversion between the DataEase code page and the application's character
// set.
//
// DataEase files hold OEM text (setting "OEM Code Page", default CP437); the
// application sees its own character set (setting "Client Charset", default
// UTF-8). Both are keys of the driver's ODBCINST.INI section, read at the
// first conversion. This is the only user of iconv in the driver.
//
// Texts change length between the two (one CP437 byte may be three UTF-8
// bytes), so a conversion writes into a destination of known size and
// reports the converted length; a text that does not fit ends at the last
// whole character that did.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class CodepageDirection {
  ClientToOem,   // what the application wrote into the DataEase code page
  OemToClient,   // DataEase text for the application
  OemToUtf8,     // a DataEase file name as a share presents it (Samba, vfat);
                 // DataEase text for a wide-character (UTF-16) application
  Utf8ToOem,     // what a wide-character application wrote, made UTF-8
  Utf8ToClient,  // a wide-character application's text for the calls that
                 // take the application's character set
  ClientToUtf8,  // the application's character set, for a wide-character
                 // application
};

// Character sets used from the next conversion on, by iconv name. A null or
// empty name means the setting of ODBCINST.INI (or its default).
void codepage_set_charsets(const char* oem, const char* client);

// The setting whose character set iconv cannot convert (to or from UTF-8,
// or between the two), or None when both can be used. Reads ODBCINST.INI
// as the first conversion would; *charset gets the name that failed.
enum class CodepageSetting { None, OemCodePage, ClientCharset };
CodepageSetting codepage_unusable_setting(std::string* charset) noexcept;

// Converts `in_length` bytes of `in` into `out`, which has room for
// `out_size` bytes including a terminating NUL (out_size >= 1). Stores the
// converted length (terminator excluded) in *out_length. Returns
//   0  all of `in` was converted, character for character;
//   1  `out` filled up first;
//   2  all of `in` was converted, but a character that is invalid in the
//      source or has no counterpart in the target (Ł in CP437) stands as '?'
//      in `out`: a text to be stored must be refused, since storing it
//      would change it; a text shown may show the '?';
//  -1  iconv cannot convert between the two character sets (out is then
//      the empty text).
// Thread-safe; never throws.
int codepage_convert(CodepageDirection direction, const char* in, std::size_t in_length, char* out,
                     std::size_t out_size, std::size_t* out_length) noexcept;

// The most bytes one DataEase character takes in the application's
// character set (1 for a single-byte set, 3 for UTF-8): a text of n
// characters needs n times this many bytes in the application's buffer.
std::size_t codepage_client_bytes_per_character() noexcept;

}  // namespace platform
