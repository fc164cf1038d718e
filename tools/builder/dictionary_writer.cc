// The dictionary RDRR?AAA.DBM, laid out by the offset table of
// engine/dictionary_format.h (the three record layouts of the versions).
//
// Record 0 describes the database: byte 2 is the version (in the oldest
// layout also the first byte of the name field), the database name follows
// the layout's database-name offset, and the other fields describe the
// dictionary itself as a form (record length = the dictionary record length,
// data file RDRR?AAA.DBM, type 0x0001). Records 1, 2, ... describe the forms.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dictionary_format.h"
#include "tools/builder/layout.h"

namespace dbbuild {

namespace {

struct FormFields {
  std::uint8_t status = 0;
  const std::uint8_t* key = nullptr;
  std::uint16_t record_length = 0;
  std::uint32_t existing = 0;
  std::uint32_t deleted = 0;
  std::string data_file;
  std::uint16_t type = 0;
};

void put_form_fields(std::vector<std::uint8_t>& b, std::size_t at, const DictionaryLayout& d,
                     const FormFields& f) {
  b[at] = f.status;
  for (std::size_t i = 0; i < 4; ++i) b[at + d.key_part + i] = f.key[i];
  // In versions other than 8 the count field and the existing-records
  // counter share their bytes; both hold the same number.
  put32(b, at + d.count_field, f.existing);
  put32(b, at + d.existing_records, f.existing);
  put32(b, at + d.deleted_records, f.deleted);
  put16(b, at + d.form_record_length, f.record_length);
  put_text(b, at + d.data_file, f.data_file, 16);
  put16(b, at + d.type, f.type);
}

}  // namespace

std::vector<std::uint8_t> dictionary_file(const Layout& layout) {
  const DictionaryLayout& d = dictionary_layout(layout.version);
  const std::size_t length = d.record_length;
  std::vector<std::uint8_t> b(length * (layout.forms.size() + 1), 0);

  std::uint32_t deleted_forms = 0;
  for (const LaidForm& form : layout.forms) deleted_forms += form.def.deleted ? 1 : 0;
  FormFields zero;
  zero.key = layout.database_key;
  zero.record_length = static_cast<std::uint16_t>(length);
  zero.existing = static_cast<std::uint32_t>(layout.forms.size());
  zero.deleted = deleted_forms;
  zero.data_file = std::string("RDRR") + layout.schema->letter + "AAA.DBM";
  zero.type = 0x0001;
  put_form_fields(b, 0, d, zero);
  put_text(b, d.database_name, layout.database_name, d.database_name_length);
  b[kDictionaryVersionOffset] = layout.version;

  for (const LaidForm& form : layout.forms) {
    const std::size_t at = length * form.dictionary_number;
    FormFields f;
    f.status = form.def.deleted ? kDictionaryDeleted : 0;
    f.key = form.key;
    f.record_length = form.record_length;
    f.existing = form.has_data_file ? static_cast<std::uint32_t>(form.records.size()) : 0;
    f.deleted = form.has_data_file ? form.deleted_records : 0;
    f.data_file = form.data_file;
    f.type = form.def.type;
    put_form_fields(b, at, d, f);
    put_text(b, at + d.name, form.name, 21);
  }
  return b;
}

}  // namespace dbbuild
