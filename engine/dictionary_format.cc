/*
 * Turns raw dictionary bytes into typed values, using one table of offsets per version. Both
 * decoders choose the table first, check the length once and then read without further tests, so
 * the offsets and widths in a table must stay inside the length that was checked.
 */
#include "engine/dictionary_format.h"

#include <cstring>

#include "engine/little_endian.h"

namespace {

// The values are positional and must follow the member order of DictionaryLayout.
constexpr DictionaryLayout kVersion8{177, 3, 24, 29, 33, 59, 61, 69, 85, 173, 4, 20};
constexpr DictionaryLayout kVersion5{74, 3, 24, 30, 34, 28, 30, 40, 56, 70, 3, 21};
constexpr DictionaryLayout kOldest{55, 2, 23, 29, 33, 27, 29, 37, -1, 53, 3, 20};

void copy_text(char* out, std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  std::memcpy(out, bytes.data() + offset, width);
}

}  // namespace

const DictionaryLayout& dictionary_layout(std::uint8_t version) {
  if (version == 8) return kVersion8;
  if (version == 5) return kVersion5;
  return kOldest;
}

std::optional<DictionaryRecord> decode_dictionary_record(std::span<const std::uint8_t> bytes,
                                                         std::uint8_t version) {
  const DictionaryLayout& l = dictionary_layout(version);
  if (bytes.size() < l.record_length) return std::nullopt;
  DictionaryRecord r;
  r.status = bytes[0];
  // Copies 21 of the 22 bytes; the last stays zero and ends the text.
  copy_text(r.name, bytes, l.name, 21);
  std::memcpy(r.key_part, bytes.data() + l.key_part, 4);
  r.existing_records = le32(bytes, l.existing_records);
  r.deleted_records = le32(bytes, l.deleted_records);
  r.record_length = le16(bytes, l.form_record_length);
  r.count_field = le32(bytes, l.count_field);
  copy_text(r.data_file, bytes, l.data_file, 16);
  if (l.second_name >= 0) copy_text(r.second_name, bytes, static_cast<std::size_t>(l.second_name), 14);
  r.type = le16(bytes, l.type);
  return r;
}

std::string dictionary_database_name(std::span<const std::uint8_t> record0, std::uint8_t version) {
  const DictionaryLayout& l = dictionary_layout(version);
  std::size_t end = l.database_name + l.database_name_length;
  if (record0.size() < end) return {};
  std::string name(reinterpret_cast<const char*>(record0.data()) + l.database_name, l.database_name_length);
  // Cuts at the first NUL, dropping whatever follows it; a name that fills its field is kept
  // whole.
  name.resize(std::strlen(name.c_str()));
  return name;
}
