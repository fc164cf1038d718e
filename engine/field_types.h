// DataEase field types: the `type` byte of a field descriptor in a form
// definition and of the engine's field entry. The builder writes them, the
// engine encodes values by them and the SQL layer maps them onto SQL types.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kFieldText = 1;
inline constexpr std::uint8_t kFieldNumericString = 2;  // digits shown through a mask (000-00-0000)
inline constexpr std::uint8_t kFieldNumber = 3;
inline constexpr std::uint8_t kFieldDate = 4;
inline constexpr std::uint8_t kFieldTime = 5;
inline constexpr std::uint8_t kFieldChoice = 8;
inline constexpr std::uint8_t kFieldLongText = 13;

// A date field with this numeric type holds a 32-bit day number from
// DataEase 4 on; other dates, and every date of older versions, hold digits.
inline constexpr std::uint8_t kLongDateNumericType = 1;

// Whether a field of `type` and `numeric_type` holds a long date in a
// database of DataEase version `dataease_version`.
inline constexpr bool is_long_date(std::uint8_t type, std::uint8_t numeric_type, int dataease_version) {
  return dataease_version > 3 && type == kFieldDate && numeric_type == kLongDateNumericType;
}
