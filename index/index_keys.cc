/*
 * Builds keys for the connection's current index and compares a caller's value with the form's
 * record buffer. The three functions that walk the key fields take index and form from
 * QMI_context(); without them the two key builders leave the key alone and the comparison answers
 * 1. Their walks share one pattern: look up the field number, work out the part's size, move the
 * offsets on. Lowest and highest values come from one set of bit patterns per key type.
 */
#include "index/index_keys.h"

#include <cstring>
#include <span>

#include "engine/compare.h"
#include "engine/context.h"
#include "engine/day_numbers.h"
#include "engine/engine.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/little_endian.h"

namespace {

// Writes the low `size` bytes of `bits`, least significant first, whatever the host's byte order:
// 0x7FFF in 2 bytes becomes FF 7F.
void fill_bits(std::uint8_t* buffer, std::size_t size, std::uint64_t bits) {
  for (std::size_t i = 0; i < size; ++i) buffer[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// C fills the whole size; the other types write their own width and nothing when `size` is
// smaller. The float patterns are finite limits, not infinities: F high is 0x7F7FFFFF, the largest
// finite float.
void extreme_value(char type, std::size_t size, std::uint8_t* buffer, bool high) {
  switch (type) {
    case 'C':
      std::memset(buffer, high ? 0x7F : 0x00, size);
      break;
    case 'U':
      if (size >= 1) buffer[0] = high ? 0xFF : 0x00;
      break;
    case 'S':
      if (size >= 1) buffer[0] = high ? 0x7F : 0x80;
      break;
    case 'I':
      if (size >= 2) fill_bits(buffer, 2, high ? 0x7FFF : 0x8000);
      break;
    case 'L':
      if (size >= 4) fill_bits(buffer, 4, high ? 0x7FFFFFFFu : 0x80000000u);
      break;
    case 'F':
      if (size >= 4) fill_bits(buffer, 4, high ? 0x7F7FFFFFu : 0xFF7FFFFFu);
      break;
    case 'D':
      if (size >= 8) fill_bits(buffer, 8, high ? 0x7FEFFFFFFFFFFFFFull : 0xFFEFFFFFFFFFFFFFull);
      break;
    default:
      break;
  }
}

}  // namespace

void QMI_low_value(char type, std::size_t size, std::uint8_t* buffer) noexcept {
  extreme_value(type, size, buffer, false);
}

void QMI_high_value(char type, std::size_t size, std::uint8_t* buffer) noexcept {
  extreme_value(type, size, buffer, true);
}

void QMI_low_values(std::uint8_t* key) noexcept {
  DB* db = QMI_context().connection;
  const IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  const Form* form = db != nullptr ? db->form : nullptr;
  if (index == nullptr || form == nullptr || key == nullptr || form->fields == nullptr) return;
  std::size_t offset = 0;
  for (int k = 0; k < index->field_count && k < 10; ++k) {
    const std::uint16_t number = index->field_numbers[k];
    if (number >= form->field_count) return;
    const Field& field = form->fields[number];
    const std::size_t size = index->fast_text ? 4 : field.key_size;
    // A part that would run past key_length ends the fill; the parts already written stay.
    if (offset + size > index->key_length) return;
    const char type = index->fast_text ? 'L' : field.key_type;
    extreme_value(type, size, key + offset, index->field_order[k] == 'D');
    offset += size;
  }
}

std::int32_t QMI_convert_keys(const std::uint8_t* value, std::uint8_t* key) noexcept {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  Form* form = db != nullptr ? db->form : nullptr;
  if (index == nullptr || form == nullptr || key == nullptr || value == nullptr || form->fields == nullptr)
    return 0;
  // `in` walks the caller's external layout and `out` the key. They move at different speeds: a
  // long date uses 8 characters of the value but key_size bytes of the key.
  std::size_t in = 0, out = 0;
  for (int k = 0; k < index->field_count && k < 10; ++k) {
    const std::uint16_t number = index->field_numbers[k];
    if (number >= form->field_count) break;
    Field& field = form->fields[number];
    const bool long_date = QMI_is_long_date(field, db->DataEase_version);
    const std::size_t part = index->fast_text ? 4 : field.key_size;
    if (out + part > index->key_length) break;
    if (index->fast_text) {
      char text[256] = {};
      std::memcpy(text, value + in, field.data_length);
      // The hash takes its size limit from DB -> field, so the field must be current before the
      // call.
      db->field = &field;
      put_le32(std::span<std::uint8_t>(key + out, 4), 0,
               static_cast<std::uint32_t>(QMI_fast_text_hash(text)));
    } else if (long_date) {
      char text[9] = {};
      std::memcpy(text, value + in, 8);
      put_le32(std::span<std::uint8_t>(key + out, 4), 0, QMI_ddmmyyyy2jjj(text));
    } else {
      std::memcpy(key + out, value + in, part);
    }
    in += long_date ? 8 : field.data_length;
    out += part;
  }
  return 0;
}

// Answers 1, not equal, when there is nothing to compare with or a field would reach past the
// record's end.
std::int32_t QMI_compare_field_keys(const std::uint8_t* value) noexcept {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  Form* form = db != nullptr ? db->form : nullptr;
  if (index == nullptr || form == nullptr || value == nullptr || form->fields == nullptr ||
      form->record == nullptr)
    return 1;
  std::size_t in = 0;
  for (int k = 0; k < index->field_count && k < 10; ++k) {
    const std::uint16_t number = index->field_numbers[k];
    if (number >= form->field_count) break;
    Field& field = form->fields[number];
    const bool long_date = QMI_is_long_date(field, db->DataEase_version);
    const std::size_t stored = long_date ? 4 : field.data_length;
    if (field.position + stored > form->record_length) return 1;
    const std::span<const std::uint8_t> mine(form->record + field.position, stored);
    std::uint8_t day[4];
    std::span<const std::uint8_t> given(value + in, stored);
    // The record holds a long date as a 4-byte day number, so the 8 given characters are brought
    // to that form first.
    if (long_date) {
      char text[9] = {};
      std::memcpy(text, value + in, 8);
      put_le32(day, 0, QMI_ddmmyyyy2jjj(text));
      given = std::span<const std::uint8_t>(day, 4);
    }
    db->field = &field;
    const std::int32_t result = QMI_compare_values(field, field.data_type, long_date, false, mine, given);
    if (result != 0) return result;
    in += long_date ? 8 : field.data_length;
  }
  return 0;
}
