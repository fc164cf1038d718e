// UTF-16 text as unixODBC passes SQL_C_WCHAR values (UTF-16LE, 2 bytes a
// code unit) and its conversion to and from UTF-8.
#pragma once

#include <cstddef>

// Converts `length` bytes of UTF-16LE (an odd last byte is ignored) into
// UTF-8 in `out` (room for `size` bytes; no terminator) and returns the
// length written. An unpaired surrogate becomes U+FFFD. Sets `complete` to
// false when `out` filled up before the end of the input (the output ends
// at a whole character).
std::size_t ODBC_SQL_utf16_to_utf8(const unsigned char* in, std::size_t length, char* out, std::size_t size,
                                   bool& complete) noexcept;

// Converts `length` bytes of UTF-8 into UTF-16LE in `out` (room for `size`
// bytes; no terminator) and returns the bytes written. An invalid byte
// becomes U+FFFD. Sets `complete` as above.
std::size_t ODBC_SQL_utf8_to_utf16(const char* in, std::size_t length, unsigned char* out, std::size_t size,
                                   bool& complete) noexcept;

// Length in bytes of a NUL-terminated UTF-16 text (the terminating code
// unit excluded), looking at no more than `limit` bytes.
std::size_t ODBC_SQL_utf16_length(const unsigned char* in, std::size_t limit) noexcept;
