// Display text of field values (QMI_format_display).
#include <bit>
#include <cstdio>
#include <cstring>

#include "engine/day_numbers.h"
#include "engine/field_types.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/little_endian.h"

namespace {

// Appends to a NUL-terminated text of at most size - 1 characters.
class TextOut {
 public:
  // Starts with an empty text, so a caller that returns early still leaves a terminated string;
  // with size 0 nothing is written.
  TextOut(char* out, std::size_t size) : out_(out), size_(size) {
    if (size_ > 0) out_[0] = '\0';
  }
  void put(char c) {
    // One place is reserved for the NUL, so size 4 holds three characters and later ones are
    // dropped. Adding to the length rather than subtracting from the size keeps size 0 from
    // wrapping.
    if (length_ + 1 < size_) {
      out_[length_++] = c;
      out_[length_] = '\0';
    }
  }
  void put(const char* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) put(text[i]);
  }
  // Counts the characters stored, not those a larger buffer would have taken.
  std::size_t length() const { return length_; }

 private:
  char* out_;
  std::size_t size_;
  std::size_t length_ = 0;
};

// Characters of a text that ends at NUL or after `limit` characters.
std::size_t bounded_length(const char* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

// A mask is a constant text or lies inside the form's strings; inside, it
// may not run past their end.
std::size_t mask_length(const char* mask, std::span<const char> strings) {
  // A mask inside the form's strings may lack a NUL before their end, so its scan is bounded by
  // the bytes that remain.
  if (!strings.empty() && mask >= strings.data() && mask < strings.data() + strings.size()) {
    return bounded_length(mask, static_cast<std::size_t>(strings.data() + strings.size() - mask));
  }
  return std::strlen(mask);
}

// Each '0' of the mask takes the next stored character and other mask characters are copied. With
// mask "00/00/00", the value "3112" gives "31/12/" and two blanks.
void format_through_mask(const char* mask, std::size_t mask_chars, std::span<const std::uint8_t> value,
                         TextOut& text) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < mask_chars; ++i) {
    if (mask[i] != '0') {
      text.put(mask[i]);
    } else if (next < value.size() && value[next] != 0) {
      text.put(static_cast<char>(value[next++]));
    } else {
      // From the first NUL on the stored position stays: blanks only.
      text.put(' ');
    }
  }
}

void format_number(const char* format, long long number, TextOut& text) {
  char buffer[32];
  int n = std::snprintf(buffer, sizeof buffer, format, number);
  if (n > 0) text.put(buffer, bounded_length(buffer, sizeof buffer));
}

// With s equal to w the number has no decimals. With another non-zero s, one of the w places goes
// to the point: w 8 and s 5 leave 2 decimals, so 3.14159 gives "3.14". With s zero, the number is
// cut to w characters and then trimmed.
void format_float(double number, const Field& field, TextOut& text) {
  const int s = field.significant_digits;
  const int w = field.display_size;
  char buffer[1024];
  if (s == w) {
    std::snprintf(buffer, sizeof buffer, "%.0f", number);
  } else if (s != 0) {
    std::snprintf(buffer, sizeof buffer, "%.*f", w - 1 - s, number);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.*f", w, number);
    // The cut drops digits without rounding again: with w 4, 1.23456 is printed as "1.2346" and
    // becomes "1.23".
    std::size_t length = bounded_length(buffer, static_cast<std::size_t>(w));
    buffer[length] = '\0';
    // Only digits after a decimal point are dropped: "1000" stays 1000.
    if (std::memchr(buffer, '.', length) != nullptr) {
      while (length > 0 && buffer[length - 1] == '0') buffer[--length] = '\0';
      // With w 5, 1000 is cut to "1000." and loses its point here; the zeros before the point
      // survive because the trimming stops at it.
      if (length > 0 && buffer[length - 1] == '.') buffer[--length] = '\0';
    }
  }
  text.put(buffer, bounded_length(buffer, sizeof buffer));
}

}  // namespace

// The kind of field is settled in order: long date, mask, choice, then storage type. A value too
// short for its kind gives an empty text and length 0.
std::size_t QMI_format_display(const Field& field, bool long_date, std::span<const std::uint8_t> value,
                               std::span<const std::uint8_t> choices, std::span<const char> strings,
                               char* out, std::size_t size) noexcept {
  if (out == nullptr) return 0;
  TextOut text(out, size);
  if (long_date) {
    if (value.size() < 4) return 0;
    char date[8];
    // The eight characters have no terminator, so each part is copied by its width. Day 1 gives
    // "01/01/1776", and the blank date gives "//" with length 2.
    QMI_jjj2ddmmyyyy(le32(value, 0), date, sizeof date);
    // "%2.2s/%2.2s/%4.4s": a blank date has empty parts.
    text.put(date, bounded_length(date, 2));
    text.put('/');
    text.put(date + 2, bounded_length(date + 2, 2));
    text.put('/');
    text.put(date + 4, bounded_length(date + 4, 4));
    return text.length();
  }
  // Without a mask, or with an empty one, these types fall through to the formatting by data type
  // below.
  if ((field.type == kFieldNumericString || field.type == kFieldDate || field.type == kFieldTime) &&
      field.mask != nullptr && field.mask[0] != '\0') {
    format_through_mask(field.mask, mask_length(field.mask, strings), value, text);
    return text.length();
  }
  if (field.type == kFieldChoice) {
    if (value.empty()) return 0;
    std::size_t length = 0;
    // The name comes back as a pointer and a separate length, so it is copied by count; a null
    // result leaves the text empty.
    const char* name = QMI_choice_name(field, choices, strings, value[0], length);
    if (name != nullptr) text.put(name, length);
    return text.length();
  }
  switch (field.data_type) {
    case 'C':
    case 'M': {
      // The declared length may exceed the bytes supplied, so the smaller of the two bounds the
      // search for a NUL.
      std::size_t limit = field.data_length < value.size() ? field.data_length : value.size();
      text.put(reinterpret_cast<const char*>(value.data()),
               bounded_length(reinterpret_cast<const char*>(value.data()), limit));
      break;
    }
    case 'S':
      // The cast restores the sign: byte 0xFF shows as -1 here but as 255 under 'U'.
      if (value.size() >= 1) format_number("%lld", static_cast<std::int8_t>(value[0]), text);
      break;
    case 'I':
      if (value.size() >= 2) format_number("%lld", static_cast<std::int16_t>(le16(value, 0)), text);
      break;
    case 'L':
      if (value.size() >= 4) format_number("%lld", static_cast<std::int32_t>(le32(value, 0)), text);
      break;
    case 'U':
      if (value.size() >= 1) format_number("%lld", value[0], text);
      break;
    case 'F':
      // The four bytes are reinterpreted as a float, not converted from an integer; widening it to
      // double is exact.
      if (value.size() >= 4) format_float(std::bit_cast<float>(le32(value, 0)), field, text);
      break;
    case 'D':
      if (value.size() >= 8) {
        // The low word comes first: words 0x00000000 and 0x3FF00000 combine to 1.0.
        std::uint64_t bits = le32(value, 0) | (static_cast<std::uint64_t>(le32(value, 4)) << 32);
        format_float(std::bit_cast<double>(bits), field, text);
      }
      break;
    default:
      break;
  }
  return text.length();
}
