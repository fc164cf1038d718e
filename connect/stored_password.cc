/*
 * Turns a password into its stored hexadecimal form and back. Both directions work on one cipher
 * block and build the key schedule in the same way, so they must be given the same key;
 * SQL_ODBC_password_key supplies the configured one. The key bytes, the schedule and the plain
 * block sit in Wiped, which clears them when their scope ends.
 */
#include "connect/stored_password.h"

#include <nettle/des.h>
#include <string.h>

#include <array>
#include <cstdint>

#include "platform/profile.h"

namespace {

using Block = std::array<std::uint8_t, DES_BLOCK_SIZE>;

// Wipes what it guards when it goes, on every path.
template <class T>
struct Wiped {
  T value{};
  // A plain memset just before an object dies may be optimised away; explicit_bzero is not.
  ~Wiped() { explicit_bzero(&value, sizeof value); }
};

void schedule(des_ctx& context, std::string_view key) {
  Wiped<std::array<std::uint8_t, DES_KEY_SIZE>> bytes;
  for (std::size_t i = 0; i < key.size() && i < DES_KEY_SIZE; ++i)
    bytes.value[i] = static_cast<std::uint8_t>(key[i]);
  // A weak key (all zero bytes, say) still schedules; DES ignores the parity
  // bits, so every 8-character text is a key.
  des_set_key(&context, bytes.value.data());
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string SQL_ODBC_password_key() {
  std::string key = platform::profile_get(platform::kDriverSection, "Password Key", kDefaultPasswordKey,
                                          DES_KEY_SIZE, platform::kOdbcinstIni);
  // The default passed to profile_get covers a missing key; this covers one that is present but
  // empty.
  if (key.empty()) key = kDefaultPasswordKey;
  return key;
}

std::string SQL_ODBC_encrypt_password(std::string_view password, std::string_view key) {
  Wiped<Block> plain;
  for (std::size_t i = 0; i < password.size() && i < plain.value.size() && password[i] != '\0'; ++i)
    plain.value[i] = static_cast<std::uint8_t>(password[i]);
  Wiped<des_ctx> context;
  schedule(context.value, key);
  Block cipher{};
  des_encrypt(&context.value, cipher.size(), cipher.data(), plain.value.data());
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(kStoredPasswordDigits);
  for (std::uint8_t byte : cipher) {
    // The high half goes first: byte 0x4F becomes "4F".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::string SQL_ODBC_decrypt_password(std::string_view stored, std::string_view key) {
  // The length is checked before the loop, which reads digits up to index 15.
  if (stored.size() != kStoredPasswordDigits) return std::string();
  Block cipher{};
  for (std::size_t i = 0; i < cipher.size(); ++i) {
    int high = hex_value(stored[2 * i]);
    int low = hex_value(stored[2 * i + 1]);
    if (high < 0 || low < 0) return std::string();
    cipher[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  Wiped<des_ctx> context;
  schedule(context.value, key);
  Wiped<Block> plain;
  des_decrypt(&context.value, cipher.size(), plain.value.data(), cipher.data());
  std::string password;
  for (std::uint8_t byte : plain.value) {
    // An 8-character password fills the block and leaves no zero byte; the loop then ends with the
    // block.
    if (byte == 0) break;
    password.push_back(static_cast<char>(byte));
  }
  return password;
}
