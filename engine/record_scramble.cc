#include "engine/record_scramble.h"

#include <cstddef>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/dictionary_format.h"
#include "engine/engine.h"
#include "engine/form.h"
#include "engine/little_endian.h"

namespace {

constexpr std::uint8_t kStatusRotated = 0x40;
constexpr std::uint8_t kFlagScrambled = 0x01;

// The key position runs 7, 6, ... 0, 7, 6, ... one step per body byte.
std::size_t next_key_position(std::size_t k) { return k == 0 ? 7 : k - 1; }

std::uint16_t rotate_left5(std::uint16_t w) { return static_cast<std::uint16_t>((w << 5) | (w >> 11)); }
std::uint16_t rotate_right5(std::uint16_t w) { return static_cast<std::uint16_t>((w >> 5) | (w << 11)); }

// The additive scramble hinges on the body bytes h = n/2 and t = n/3; each
// other byte moves by an amount built from the original values of those two,
// its position and the key. Arithmetic is modulo 256 (32-bit intermediates:
// n <= 65,533 keeps every product below 2^32).
void scramble_body(std::span<std::uint8_t> d, const std::uint8_t key[8]) {
  const std::uint32_t n = static_cast<std::uint32_t>(d.size());
  const std::uint32_t a = n / 2;
  const std::uint32_t b = n / 3;
  const std::uint32_t A = d[a];
  const std::uint32_t B = d[b];
  d[a] = static_cast<std::uint8_t>(d[a] - (B * n + a));
  d[b] = static_cast<std::uint8_t>(d[b] - (b * n + a));
  std::size_t k = 7;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i != a && i != b) d[i] = static_cast<std::uint8_t>(d[i] - (B * i + 3u * key[k] + A));
    k = next_key_position(k);
  }
}

void unscramble_body(std::span<std::uint8_t> d, const std::uint8_t key[8]) {
  const std::uint32_t n = static_cast<std::uint32_t>(d.size());
  if (n == 0) return;
  const std::uint32_t h = n / 2;
  const std::uint32_t t = n / 3;
  d[t] = static_cast<std::uint8_t>(d[t] + t * n + h);
  const std::uint32_t A = d[t];
  d[h] = static_cast<std::uint8_t>(d[h] + A * n + h);
  const std::uint32_t B = d[h];
  std::size_t k = 7;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i != h && i != t) d[i] = static_cast<std::uint8_t>(d[i] + A * i + 3u * key[k] + B);
    k = next_key_position(k);
  }
}

// Each 16-bit word from offset 2 (3 for an odd body) is rotated and stored
// one byte lower, so the byte before the first word (the flag byte or the
// first bit-set byte) is overwritten and the last byte repeats the last
// word's high byte.
void rotate_record(std::span<std::uint8_t> b) {
  const std::size_t m = b.size() - 2;
  const std::size_t p = (m % 2 == 0) ? 2 : 3;
  for (std::size_t j = 0; j < m / 2; ++j) {
    const std::size_t at = p + 2 * j;
    const std::uint16_t r = rotate_left5(le16(b, at));
    put_le16(b, at, r);
    put_le16(b, at - 1, r);
  }
}

void unrotate_record(std::span<std::uint8_t> b) {
  const std::size_t length = b.size();
  const std::size_t c = (length - 2) / 2;
  for (std::size_t step = 0; step < c; ++step) {
    const std::size_t p = length - 3 - 2 * step;
    const std::uint16_t r = rotate_right5(le16(b, p));
    put_le16(b, p, r);
    put_le16(b, p + 1, r);
  }
}

}  // namespace

void scramble_record(std::span<std::uint8_t> record, const std::uint8_t key[8],
                     std::uint16_t type_word) noexcept {
  if (record.size() < 3) return;
  const std::size_t n = record.size() - 2;
  std::span<std::uint8_t> body = record.subspan(2);
  if (type_word & kFormTypeRotated) {
    if ((record[1] & kFlagScrambled) != 0 || n <= 8) return;
    scramble_body(body, key);
    record[1] |= kFlagScrambled;
    rotate_record(record);
    record[0] |= kStatusRotated;
  } else if (type_word & kFormTypeScrambled) {
    // Bodies of 1 and 3 bytes put h and t on the same byte, which the
    // unscrambling cannot restore: they stay plain, flag bit clear.
    if (n == 1 || n == 3) return;
    scramble_body(body, key);
    record[1] |= kFlagScrambled;
  }
}

void unscramble_record(std::span<std::uint8_t> record, const std::uint8_t key[8],
                       std::uint16_t /*type_word*/) noexcept {
  if (record.size() < 2) return;
  if (record[0] & kStatusRotated) {
    unrotate_record(record);
    record[0] = static_cast<std::uint8_t>(record[0] & ~kStatusRotated);
    if (record.size() > 10) record[1] |= kFlagScrambled;
  }
  if (record[1] & kFlagScrambled) {
    unscramble_body(record.subspan(2), key);
    record[1] = static_cast<std::uint8_t>(record[1] & ~kFlagScrambled);
  }
}

std::int32_t QMI_decrypt_record() noexcept {
  const DB* db = QMI_context().connection;
  if (db == nullptr || db->form == nullptr || db->form->record == nullptr) return 0;
  Form& form = *db->form;
  unscramble_record(std::span<std::uint8_t>(form.record, form.record_length), form.key, form.type);
  return 0;
}

std::int32_t QMI_encrypt_record() noexcept {
  const DB* db = QMI_context().connection;
  if (db == nullptr || db->form == nullptr || db->form->record == nullptr) return 0;
  Form& form = *db->form;
  QMI_debug("QMI_encrypt_record (): %X\n", static_cast<unsigned>(form.type));
  scramble_record(std::span<std::uint8_t>(form.record, form.record_length), form.key, form.type);
  return 0;
}
