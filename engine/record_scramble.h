// Scrambled DataEase data records.
//
// A data record (the form's record_length bytes) starts with two flag bytes:
//
// | Offset | Size | Meaning                                                    |
// |--------|------|------------------------------------------------------------|
// | 0      | 1    | status: 0x01 deleted, 0x40 body also word-rotated,         |
// |        |      | 0x02/0x04/0x08 written by record saving, not read          |
// | 1      | 1    | flags: 0x01 body scrambled with the additive key scramble  |
// | 2      | n    | body: field bit set, then the field values                 |
//
// Two scrambles exist, chosen by the form's type word:
//   0x0400  additive key scramble of the body, then the word rotation of the
//           whole record (status bit 0x40); only for bodies longer than 8
//           bytes whose flag bit is still clear.
//   0x0004  additive key scramble of the body alone (flag bit 0x01).
// The key is the form's 8-byte record key.
//
// The word rotation loses one byte: the flag byte (even record lengths) or
// the first byte of the field bit set (odd lengths) comes back as a copy of
// its neighbour. Unscrambling sets the flag bit again for records longer
// than 10 bytes, so the rotated record is then passed through the additive
// step too. DataEase's own files depend on that layout, so it is kept.
//
// The additive scramble hinges on two body positions h = n/2 and t = n/3.
// When they coincide (bodies of 1 and 3 bytes) the scramble cannot be undone;
// scramble_record leaves such records plain with the flag bit clear, which
// every reader handles.
#pragma once

#include <cstdint>
#include <span>

// Scrambles `record` in place as a form with `type_word` stores it; `key` is
// the form's 8-byte record key. A record of fewer than 3 bytes, a type word
// with neither scramble bit, or (0x0400) a record already flagged or with a
// body of 8 bytes or fewer is left as it is. Never reads or writes outside
// `record`.
void scramble_record(std::span<std::uint8_t> record, const std::uint8_t key[8],
                     std::uint16_t type_word) noexcept;

// Undoes the scrambles the record's own flag bits name (status bit 0x40,
// then flag bit 0x01), whatever the type word; `type_word` is accepted for
// symmetry and not consulted. Any byte pattern is accepted; a record of
// fewer than 2 bytes is left alone. Never reads or writes outside `record`.
void unscramble_record(std::span<std::uint8_t> record, const std::uint8_t key[8],
                       std::uint16_t type_word) noexcept;

// Unscrambles the current form's `record` (record_length bytes) with the
// form's key, as the record's own flag bits say. Always 0; without a current
// form or record buffer nothing is done.
std::int32_t QMI_decrypt_record() noexcept;

// Scrambles the current form's `record` in place as its type word requires,
// logging "QMI_encrypt_record (): %X\n" with the type word. Always 0;
// without a current form or record buffer nothing is done.
std::int32_t QMI_encrypt_record() noexcept;
