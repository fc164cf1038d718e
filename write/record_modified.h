// Whether a record as it is in the file now is still the one that was read
// (the optimistic check of modifying and deleting).
//
// Only what a record means is compared: the deleted bit of its status byte
// and the bytes of every field that is stored. The other status bits, the
// flag byte and the field bit set are not: the word rotation of type-0x0400
// forms does not bring back the flag byte (even record lengths) or the
// first byte of the bit set (odd lengths), so a rotated record read again
// differs from its saved copy there even when nobody changed it.
#pragma once

#include <cstdint>
#include <span>

struct Form;

// True when `now` and `read` (record images of `form`, record_length
// bytes each) agree in the deleted bit and in every field that is not
// virtual. A field that lies outside the record is not compared.
// `dataease_version` decides which dates are long (4 stored bytes).
bool QMI_record_unchanged(const Form& form, std::uint8_t dataease_version, std::span<const std::uint8_t> now,
                          std::span<const std::uint8_t> read) noexcept;
