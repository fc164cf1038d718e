// Index keys of DB -> index: the fast-text hash, building keys from a
// caller's search value, comparing a search value with a record, and the
// lowest and highest key values.
//
// A key is its key fields' parts one after another: the field's key bytes
// as they stand in the record (key_size bytes at its position), or for a
// fast-text index the 4-byte hash of each field's text. A caller's search
// value holds the fields' external values one after another, each the
// field's size (data_length) long, a long date as 8 characters DDMMYYYY.
//
// Location numbers: 14251 QMI_check_fast_text_key.
#pragma once

#include <cstddef>
#include <cstdint>

// Hash of the text of the current field (DB -> field), read up to its first
// NUL but at most the field's size: three runs of up to ten characters
// ('a'-'z' taken as upper case), hashed as DataEase's index files hold them.
std::int32_t QMI_fast_text_hash(const char* text) noexcept;

// Compares the hashes of the record in the form's buffer with the key of
// the current entry (copied into new_key): 0; -99 on a mismatch (logged and
// posted; callers go on).
std::int32_t QMI_check_fast_text_key() noexcept;

// Builds the key of `value` into `key` (key_length bytes): fast-text fields
// hashed, long dates turned into day numbers, other fields copied. A null
// value leaves the key as it was. 0.
std::int32_t QMI_convert_keys(const std::uint8_t* value, std::uint8_t* key) noexcept;

// Compares `value` (laid out as for QMI_convert_keys) with the key fields of
// the form's record buffer, field by field: the first non-zero result, 0
// when all are equal.
std::int32_t QMI_compare_field_keys(const std::uint8_t* value) noexcept;

// The lowest / highest value of key type `type` in `size` bytes: C 0x00 /
// 0x7F bytes; U, S, I, L, F, D their least and greatest. Other types leave
// the buffer as it is.
void QMI_low_value(char type, std::size_t size, std::uint8_t* buffer) noexcept;
void QMI_high_value(char type, std::size_t size, std::uint8_t* buffer) noexcept;

// The lowest key of DB -> index (a descending position takes the highest
// value; a fast-text index 'L' values) into `key`.
void QMI_low_values(std::uint8_t* key) noexcept;
