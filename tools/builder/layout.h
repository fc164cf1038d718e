// The builder's resolved view of a schema: every form with its fields placed,
// its text stores built and its records encoded, ready for the writers of
// each file kind. Internal to the builder (and its tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/builder/builder.h"

namespace dbbuild {

// How a date field stores its value.
enum class DateForm { None, Long, Digits6 };

struct LaidField {
  FieldDef def;  // as given, name and texts in OEM bytes
  std::uint8_t type = 0;
  std::uint8_t numeric_type = 0;  // as written (bytes 4-5 hold the mask offset for format 127)
  std::uint8_t significant_digits = 0;
  std::uint8_t display_size = 0;
  std::uint8_t format = 0;       // display format, or the choices entry of a choice field
  std::uint8_t data_length = 0;  // the descriptor's length byte: bytes in the record
  std::uint8_t attributes = 0;
  std::uint8_t derivation = 0;  // choices entry of the range and formula; 0 none
  std::uint16_t name_offset = 0;
  std::uint16_t mask_offset = 0;
  std::uint16_t help = 0;  // offset of the help text in the strings; 0 none
  std::uint16_t position = 0;
  std::uint16_t key_size = 0;       // bytes of the value in an index key
  std::uint16_t engine_length = 0;  // data_length as the engine takes it (8 for a long date)
  DateForm date = DateForm::None;
  char number_class = 0;   // S, I, L, F, D for numbers
  bool stored = true;      // false for virtual fields
  bool has_index = false;  // gets a field index file
  std::uint8_t choice_count = 0;
};

struct LaidCompound {
  CompoundIndexDef def;
  std::uint8_t number = 0;
  std::vector<std::size_t> fields;  // field numbers (0-based)
  std::uint16_t key_length = 0;
};

enum class DefinitionPlace { None, Database, DataEase };

struct LaidForm {
  FormDef def;  // as given, without its records (the system forms built by the builder)
  std::uint16_t dictionary_number = 0;
  std::string name;          // OEM bytes
  std::string data_file;     // dictionary data file name
  std::string base;          // data file base name (no extension)
  std::uint8_t key[8] = {};  // form key part, then the database's
  std::uint16_t record_length = 0;
  std::uint8_t definition_version = 0;
  std::uint8_t sql_version = 0;
  std::size_t descriptor_size = 0;
  bool has_data_file = true;
  DefinitionPlace definition_place = DefinitionPlace::None;
  std::string definition_file;       // file name in its place
  std::string definition_extension;  // TDF or DBA, in the database directory
  std::vector<LaidField> fields;
  std::vector<LaidCompound> compounds;
  std::vector<std::uint8_t> choices;  // choices record
  std::vector<std::uint8_t> strings;  // choice names record
  std::vector<std::uint8_t> names;    // field names record
  std::uint16_t help = 0;
  std::vector<std::vector<std::uint8_t>> records;  // plain record images, status set
  std::optional<std::vector<std::uint8_t>> default_record;
  std::uint32_t deleted_records = 0;
};

struct Layout {
  const Schema* schema = nullptr;
  std::uint8_t version = 0;         // byte 2 of the dictionary: DataEase version
  std::uint8_t layout_version = 0;  // what selects the dictionary layout: 5, 8, or the version
  std::uint16_t dictionary_record_length = 0;
  std::uint8_t database_key[4] = {};
  std::string database_name;          // OEM bytes
  std::vector<LaidForm> forms;        // dictionary records 1, 2, ...
  std::string zterm_extension;        // DBZ, FRE, ...
  std::string description_extension;  // DBS, FRE, ...
};

// Bit of a form record and of the data records' status byte.
inline constexpr std::uint8_t kStatusLive = 0x0C;
inline constexpr std::uint8_t kStatusDeleted = 0x0D;

// Resolves and checks the schema. kBuildOk, or kBuildBadSchema with `error`.
int lay_out(const Schema& schema, Layout* layout, std::string* error);

// The system forms the builder adds (schema.cc lays them out like any form).
FormDef users_form(const Schema& schema);
FormDef configuration_form(const Schema& schema, std::uint8_t version);

// Encodes one value into `image` at the field's position. kBuildOk or
// kBuildBadSchema with `error` (without the record's name; the caller adds it).
int encode_value(const Layout& layout, const LaidField& field, const Value& value,
                 std::vector<std::uint8_t>& image, std::string* error);
// Writes the blank value of the field into `image`.
void encode_blank(const LaidField& field, std::vector<std::uint8_t>& image);
// True when the stored value of the field in `image` is blank.
bool stored_blank(const LaidField& field, const std::vector<std::uint8_t>& image);

// File images of each kind.
std::vector<std::uint8_t> dictionary_file(const Layout& layout);
std::vector<std::uint8_t> definition_file(const Layout& layout, const LaidForm& form);
std::vector<std::uint8_t> data_file(const LaidForm& form);
std::vector<OutputFile> index_files(const Layout& layout, const LaidForm& form);
std::vector<std::uint8_t> configur_dat(const Layout& layout);
std::vector<std::uint8_t> ztermdef_file(const Schema& schema);

// The developer scramble of protected definition records: the inverse of
// DataEase's unscrambling, so that unscrambling restores `record`.
void developer_scramble_record(std::vector<std::uint8_t>& record);

// DataEase's default collating table.
std::array<std::uint8_t, 256> default_sort_table();

// Language codes: ZTERMDEF's (DBZ for 3, 0 or less, or outside the table) and
// the system descriptions' (DBS in those cases).
std::string zterm_extension(std::uint8_t language);
std::string description_extension(std::uint8_t language);
// The base name ("userform.") of a system form's description; empty when
// the form has none.
std::string system_description_base(std::string_view form_name);

// Little-endian stores into a byte vector that is long enough.
inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Copies `text` into `b` at `at`, at most `width` bytes; the rest stays as it is.
inline void put_text(std::vector<std::uint8_t>& b, std::size_t at, std::string_view text, std::size_t width) {
  for (std::size_t i = 0; i < text.size() && i < width; ++i) b[at + i] = static_cast<std::uint8_t>(text[i]);
}

// ASCII upper case of a text (OEM bytes above 0x7F unchanged).
std::string upper(std::string_view text);
bool equal_ignoring_case(std::string_view a, std::string_view b);

// UTF-8 to code page 437. nullopt with `bad` set to the code point that has no
// code page 437 form (or 0xFFFD for a malformed sequence).
std::optional<std::string> utf8_to_cp437(std::string_view utf8, std::uint32_t* bad);

}  // namespace dbbuild
