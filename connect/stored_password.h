// The stored form of a DataEase password, as ODBC.INI "Password" and the
// connection-string keyword PASSWORD hold it.
//
// A password has at most 8 characters. Its block is those characters
// followed by zero bytes up to 8; the block is encrypted with DES in ECB
// mode (one block, nettle) under the password key and written as 16
// upper-case hexadecimal digits. Reading accepts either case.
//
// The password key is a driver setting: the ODBCINST.INI key "Password Key"
// of the driver section, 8 characters (a shorter key is padded with zero
// bytes, a longer one cut), "MossGate" when the key is missing or empty.
// A data source stays readable only with the key it was written with.
//
// Nothing here writes to any log; plain-text buffers are wiped after use.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* kDefaultPasswordKey = "MossGate";
inline constexpr std::size_t kStoredPasswordDigits = 16;

// The configured password key (ODBCINST.INI, driver section).
std::string SQL_ODBC_password_key();

// The 16 upper-case hexadecimal digits of `password` (its first 8
// characters; the block ends at an embedded zero byte) encrypted under `key`.
std::string SQL_ODBC_encrypt_password(std::string_view password, std::string_view key);

// The password held by `stored` under `key`: the characters of the
// decrypted block before its first zero byte (at most 8). A value that is
// not exactly 16 hexadecimal digits holds the empty password.
std::string SQL_ODBC_decrypt_password(std::string_view stored, std::string_view key);
