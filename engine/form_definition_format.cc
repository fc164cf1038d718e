/*
 * Turns the raw bytes of form definition records into values, applies and reverses the scramble of
 * protected files, and picks the file names of system form descriptions. The two header version
 * numbers choose a descriptor layout, and the descriptor decoder reads through that layout. A
 * scrambled record has to be unscrambled as a whole before it is decoded. No function keeps state
 * between calls, and the decoders check the length before they read.
 */
#include "engine/form_definition_format.h"

#include <cstring>
#include <iterator>

#include "engine/names.h"

namespace {

//                                        size len attr idx pos der sec col help
constexpr FieldDescriptorLayout kSize12{12, 7, 8, -1, 9, 11, -1, -1, -1};
constexpr FieldDescriptorLayout kSize16{16, 7, 8, -1, 9, 11, 12, 13, 14};
constexpr FieldDescriptorLayout kSize18{18, 7, 8, 9, 12, 14, 15, -1, 16};
constexpr FieldDescriptorLayout kSize20{20, 8, 9, 10, 13, 15, 17, -1, 18};

struct SystemForm {
  const char* name;
  const char* base;
};

constexpr SystemForm kSystemForms[] = {
    {"Users", "userform."},
    {"Menus", "menuform."},
    {"Screen Styles", "scrstyle."},
    {"REPORT DIRECTORY", "repoform."},
    {"Printers", "printers."},
    {"Configuration", "configur."},
    {"Relationships", "relation."},
    {"Dictionary", "dictnary."},
    {"Custom Functions", "cdfsform."},
    {"Locations", "location."},
    {"Masks", "maskform."},
};

// ZTERMDEF code and descriptions code of languages 1 to 17.
constexpr DescriptionExtensions kLanguages[] = {
    {"DAN", "DNT"}, {"DUT", "DUT"}, {"ENG", "ENG"}, {"FIN", "FIT"}, {"FRE", "FRT"}, {"GER", "GET"},
    {"ICE", "ICT"}, {"ITA", "ITT"}, {"JPN", "JPT"}, {"NOR", "NOT"}, {"POR", "PRT"}, {"RUS", "RUT"},
    {"SPA", "SPT"}, {"SWE", "SWT"}, {"HUN", "HNT"}, {"POL", "PLT"}, {"UKR", "UKT"},
};

}  // namespace

// Version 10 gives 18 bytes with SQL version 3 and 20 with SQL version 4, while version 9 stays at
// 18 for both. The result refers to a static table, so it stays valid after the call.
const FieldDescriptorLayout& field_descriptor_layout(std::uint8_t definition_version,
                                                     std::uint8_t sql_version) noexcept {
  if (definition_version == 0) return kSize12;
  if (definition_version <= 7) return kSize16;
  if (definition_version <= 9 || sql_version < 4) return kSize18;
  return kSize20;
}

std::optional<FieldDescriptor> decode_field_descriptor(std::span<const std::uint8_t> bytes,
                                                       const FieldDescriptorLayout& layout) noexcept {
  if (bytes.size() < layout.size) return std::nullopt;
  FieldDescriptor d;
  d.name_offset = le16(bytes, 0);
  d.type = bytes[2];
  d.display_size = bytes[3];
  d.numeric_type = bytes[4];
  d.significant_digits = bytes[5];
  // Reads the same bytes 4 and 5 as the two values above: 2, 1 gives numeric type 2, 1 significant
  // digit and mask offset 258.
  d.mask_offset = le16(bytes, 4);
  d.format = bytes[6];
  d.data_length = bytes[layout.data_length];
  d.attributes = bytes[layout.attributes];
  // The sign test has to precede the cast, which would turn -1 into a huge index.
  if (layout.index_type >= 0) d.index_type = bytes[static_cast<std::size_t>(layout.index_type)];
  d.position = le16(bytes, layout.position);
  d.derivation = bytes[layout.derivation];
  if (layout.security >= 0) {
    // One byte carries two levels: 0x47 gives view 7 and write 4.
    std::uint8_t security = bytes[static_cast<std::size_t>(layout.security)];
    d.view_security = security & 0x0F;
    d.write_security = static_cast<std::uint8_t>(security >> 4);
  }
  if (layout.colour >= 0) d.colour = bytes[static_cast<std::size_t>(layout.colour)];
  if (layout.help >= 0) d.help = le16(bytes, static_cast<std::size_t>(layout.help));
  return d;
}

std::uint16_t field_names_count(std::span<const std::uint8_t> record) noexcept {
  if (record.empty()) return 0;
  // 255 is a marker, not a count: the bytes 255, 0, 44, 1 give 44 + 256 = 300.
  if (record[0] != kFieldNamesLongCount) return record[0];
  if (record.size() < kFieldNamesCountOffset + 2) return 0;
  return le16(record, kFieldNamesCountOffset);
}

std::optional<CompoundIndexRecord> decode_compound_index_record(
    std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.size() < kCompoundIndexRecordLength) return std::nullopt;
  CompoundIndexRecord r;
  std::memcpy(r.name, bytes.data(), sizeof r.name);
  r.number = le16(bytes, 21);
  r.unknown = le16(bytes, 23);
  r.fast_text = le16(bytes, 25);
  r.field_count = le16(bytes, 27);
  // Reads all ten slots whatever field_count says; the last one ends at byte 48, within the length
  // checked above.
  for (std::size_t k = 0; k < kCompoundMaxFields; ++k) r.field_numbers[k] = le16(bytes, 29 + 2 * k);
  r.unique = le16(bytes, 49);
  return r;
}

void developer_unscramble(std::span<std::uint8_t> b) noexcept {
  const std::size_t n = b.size();
  if (n == 0) return;
  const auto n8 = static_cast<std::uint8_t>(n);
  if (n == 1) {
    b[0] = static_cast<std::uint8_t>(b[0] - n8);
    return;
  }
  // Comes first because the loop needs the unscrambled b[1], whereas b[0] keeps its stored value
  // until the loop is done. With n = 2, stored 253, 0 gives b[1] = 2, then b[0] = 253 + 2 x 2 =
  // 257, which wraps to 1.
  b[1] = static_cast<std::uint8_t>(b[1] + n8);
  const std::uint8_t b0 = b[0];
  const std::uint8_t b1 = b[1];
  for (std::size_t i = 0; i + 2 < n; ++i) {
    auto factor = static_cast<std::uint8_t>(n + i + 2);
    b[i + 2] = static_cast<std::uint8_t>(b[i + 2] - (kDeveloperKey[i % 9] - b0) + factor * b1);
  }
  b[0] = static_cast<std::uint8_t>(b0 + b1 * n8);
}

// Undoes each step of developer_unscramble with the same n and factor, both cut to a byte, so
// records longer than 255 bytes also survive the round trip. The pair 1, 2 becomes 253, 0.
void developer_scramble(std::span<std::uint8_t> b) noexcept {
  const std::size_t n = b.size();
  if (n == 0) return;
  const auto n8 = static_cast<std::uint8_t>(n);
  if (n == 1) {
    b[0] = static_cast<std::uint8_t>(b[0] + n8);
    return;
  }
  // b[1] as unscrambled is the stored b[1] + n; b[0] as stored follows from it.
  const std::uint8_t b1 = b[1];
  const auto b0 = static_cast<std::uint8_t>(b[0] - b1 * n8);
  for (std::size_t i = 0; i + 2 < n; ++i) {
    auto factor = static_cast<std::uint8_t>(n + i + 2);
    b[i + 2] = static_cast<std::uint8_t>(b[i + 2] + (kDeveloperKey[i % 9] - b0) - factor * b1);
  }
  b[0] = b0;
  b[1] = static_cast<std::uint8_t>(b1 - n8);
}

const char* system_description_base_name(const char (&name)[21], std::int16_t dictionary_number) noexcept {
  if (dictionary_number == 0) return "rdrrform.";
  for (const SystemForm& form : kSystemForms) {
    if (std::strlen(form.name) <= kFieldNameLength && same_name(name, form.name, kFieldNameLength))
      return form.base;
  }
  return nullptr;
}

DescriptionExtensions system_description_extensions(std::int8_t language) noexcept {
  // The range test guards the table index: 17 reads the last row, at index 16, and 18 takes the
  // default pair.
  if (language == 3 || language <= 0 || language > static_cast<int>(std::size(kLanguages)))
    return {"DBS", "TDS"};
  return kLanguages[language - 1];
}
