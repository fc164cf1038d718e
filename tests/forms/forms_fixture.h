// What the form tests share: byte builders for dictionaries and definition
// files, and a session with a database "open" on a hand-written dictionary
// in a private directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/form_load.h"
#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/form_definition_format.h"
#include "engine/lookup.h"
#include "platform/file.h"
#include "platform/heap.h"

namespace forms_test {

using Bytes = std::vector<std::uint8_t>;

// Appends the low byte first, whatever the byte order of the machine, so 0x8017 is stored as 0x17,
// 0x80.
inline void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Overwrites two bytes in place and never grows the buffer, so at + 1 must lie inside it.
inline void set16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Copies no terminator and does not check the length. Callers rely on the zero-filled buffer
// behind the text and must pass a text that fits its field.
inline void set_text(Bytes& b, std::size_t at, const std::string& text) {
  std::memcpy(b.data() + at, text.data(), text.size());
}

inline Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// An existing file is emptied and refilled rather than replaced, so a handle that is already open
// on the dictionary reads the new content. Binary mode keeps bytes that look like line ends
// unchanged.
inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One record of a definition file.
struct Record {
  std::uint16_t tag;
  Bytes data;
};

// Tag of the default record, which carries no tag word.
inline constexpr std::uint16_t kNoTagWord = 0xFFFF;

// The field names are not in this list, so they stay readable in a protected file, as do the
// header and the properties.
inline bool scrambled_record(std::uint16_t tag) {
  return tag == kTagFields || tag == kTagChoices || tag == kTagChoiceNames;
}

// A definition file: the "DET" file header when tagged, then each record as
// length word, tag word (tagged only, never for kNoTagWord) and data;
// protected files carry bit 15 in the first length word and the fields,
// choices and choice names records scrambled.
inline Bytes definition_file(const std::vector<Record>& records, bool tagged, bool protect) {
  Bytes out;
  if (tagged) {
    out = {'D', 'E', 'T'};
    out.resize(kDefinitionFileHeaderSize, 0);
  }
  bool first = true;
  for (const Record& r : records) {
    std::uint16_t length = static_cast<std::uint16_t>(r.data.size());
    // The length counts the data alone, without the tag word. Bit 15 goes on whichever record
    // comes first, which is the fields record when there is no header. Data must stay below 32768
    // bytes, or its length would itself set that bit.
    put16(out, static_cast<std::uint16_t>(length | (protect && first ? kProtectedBit : 0)));
    first = false;
    if (tagged && r.tag != kNoTagWord) put16(out, r.tag);
    // Scrambling works on a copy, so the caller's records stay plain and can be written again with
    // other framing.
    Bytes data = r.data;
    if (protect && scrambled_record(r.tag)) developer_scramble(data);
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

inline Bytes header_record(std::uint8_t definition_version, std::uint8_t sql_version) {
  Bytes h(kHeaderRecordLength, 0);
  h[0] = definition_version;
  h[2] = sql_version;
  return h;
}

// A field of the definition, written as a descriptor of the given size.
struct FieldSpec {
  std::string name;
  std::uint8_t type = 1;
  std::uint8_t display_size = 10;
  std::uint8_t numeric_type = 0;
  std::uint8_t significant_digits = 0;
  std::uint8_t format = 0;
  std::uint8_t data_length = 10;
  // Bit 0x02 makes the field indexed and bit 0x80 makes it virtual.
  std::uint8_t attributes = 0;
  std::uint8_t index_type = 0;
  std::uint16_t position = 0;
  std::uint8_t derivation = 0;
  std::uint8_t view_security = 0;
  std::uint8_t write_security = 0;
  std::uint8_t colour = 0;
  std::uint16_t help = 0;
  std::uint16_t mask_offset = 0;  // overrides numeric_type/significant_digits when non-zero
};

inline Bytes descriptor(const FieldSpec& f, std::size_t size, std::uint16_t name_offset) {
  Bytes d(size, 0);
  set16(d, 0, name_offset);
  d[2] = f.type;
  d[3] = f.display_size;
  d[4] = f.numeric_type;
  d[5] = f.significant_digits;
  // The offset shares its two bytes with numeric type and significant digits, so it is written
  // after them and replaces both. Zero means that there is no offset and leaves them as they are.
  if (f.mask_offset != 0) set16(d, 4, f.mask_offset);
  d[6] = f.format;
  // In the 20-byte form the data length and what follows sit at least one byte later than in the
  // shorter forms.
  std::size_t len = size == 20 ? 8 : 7, attr = size == 20 ? 9 : 8;
  d[len] = f.data_length;
  d[attr] = f.attributes;
  // Two levels share one byte, write in the high half and view in the low half. Write level 2 with
  // view level 3 gives 0x23.
  std::uint8_t security = static_cast<std::uint8_t>((f.write_security << 4) | (f.view_security & 0x0F));
  // The sizes differ in more than length: 12 bytes have no security byte, colour exists only with
  // 16, and the index type only with 18 and 20. Values a size cannot hold are left out silently,
  // so a test must not expect them back.
  switch (size) {
    case 12:
      set16(d, 9, f.position);
      d[11] = f.derivation;
      break;
    case 16:
      set16(d, 9, f.position);
      d[11] = f.derivation;
      d[12] = security;
      d[13] = f.colour;
      set16(d, 14, f.help);
      break;
    case 18:
      d[9] = f.index_type;
      set16(d, 12, f.position);
      d[14] = f.derivation;
      d[15] = security;
      set16(d, 16, f.help);
      break;
    case 20:
      d[10] = f.index_type;
      set16(d, 13, f.position);
      d[15] = f.derivation;
      d[17] = security;
      set16(d, 18, f.help);
      break;
  }
  return d;
}

// Field names record: count byte, then each name NUL-padded to 21 bytes.
inline Bytes names_record(const std::vector<FieldSpec>& fields, std::vector<std::uint16_t>& offsets) {
  Bytes r{static_cast<std::uint8_t>(fields.size())};
  offsets.clear();
  for (const FieldSpec& f : fields) {
    // The offset is taken before the name is appended. It starts at 1 behind the count byte and
    // grows by 21, giving 1, 22, 43 and so on.
    offsets.push_back(static_cast<std::uint16_t>(r.size()));
    Bytes name(21, 0);
    // At most 20 characters are copied into the 21 zeroed bytes, so each name keeps a terminator.
    std::memcpy(name.data(), f.name.data(), std::min<std::size_t>(f.name.size(), 20));
    r.insert(r.end(), name.begin(), name.end());
  }
  return r;
}

// Everything a definition file holds, for the builder below.
struct Definition {
  std::uint8_t definition_version = 5;
  std::uint8_t sql_version = 0;
  bool header = true;
  // Eleven bytes are the right length for versions 3 to 7. A definition of version 8 or later has
  // to replace this record with one of its own length.
  Bytes properties = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<FieldSpec> fields;
  Bytes choices;
  Bytes strings;
  bool compound_section = false;
  std::vector<Bytes> compound_indexes;  // 51-byte records
  bool default_record = false;
  Bytes defaults;
};

inline std::size_t descriptor_size(std::uint8_t version, std::uint8_t sql) {
  // The size comes from the engine's own layout table, so builder and loader agree on it. The
  // offsets inside a descriptor are written out separately in descriptor().
  return field_descriptor_layout(version, sql).size;
}

inline std::vector<Record> definition_records(const Definition& d) {
  std::vector<Record> records;
  if (d.header) records.push_back({kTagHeader, header_record(d.definition_version, d.sql_version)});
  if (d.definition_version > 2) records.push_back({kTagProperties, d.properties});
  std::vector<std::uint16_t> offsets;
  // The names record is built first because the descriptors store offsets into it, although it
  // comes after them in the file.
  Bytes names = names_record(d.fields, offsets);
  Bytes descriptors;
  std::size_t size = descriptor_size(d.definition_version, d.sql_version);
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    Bytes one = descriptor(d.fields[i], size, offsets[i]);
    descriptors.insert(descriptors.end(), one.begin(), one.end());
  }
  records.push_back({kTagFields, descriptors});
  records.push_back({kTagChoices, d.choices});
  records.push_back({kTagFieldNames, names});
  records.push_back({kTagChoiceNames, d.strings});
  // These two records have no use for the loader but must be present, as it steps over them. With
  // a header and properties they take places 6 and 7, and tests that damage a record by its index
  // depend on this order.
  records.push_back({7, Bytes{1, 2, 3}});
  records.push_back({8, Bytes{}});
  if (d.compound_section) {
    records.push_back({kTagCompoundStart, Bytes{0, 0}});
    Bytes count;
    put16(count, static_cast<std::uint16_t>(d.compound_indexes.size()));
    records.push_back({kTagCompoundCount, count});
    for (const Bytes& index : d.compound_indexes) records.push_back({kTagCompoundIndex, index});
  }
  // The default record comes last and has no tag word even in a tagged file, so its length word is
  // followed directly by its data.
  if (d.default_record) records.push_back({kNoTagWord, d.defaults});
  return records;
}

inline Bytes compound_index(const std::string& name, std::uint16_t number, std::uint16_t fast_text,
                            const std::vector<std::uint16_t>& fields_from_1, std::uint16_t unique,
                            std::uint16_t unknown = 0) {
  Bytes r(kCompoundIndexRecordLength, 0);
  set_text(r, 0, name);
  set16(r, 21, number);
  set16(r, 23, unknown);
  set16(r, 25, fast_text);
  set16(r, 27, static_cast<std::uint16_t>(fields_from_1.size()));
  // Field numbers are counted from 1 and take two bytes each from offset 29. The tenth ends at
  // offset 48, so a longer list would run into the unique word at 49.
  for (std::size_t k = 0; k < fields_from_1.size(); ++k) set16(r, 29 + 2 * k, fields_from_1[k]);
  set16(r, 49, unique);
  return r;
}

// A dictionary form record.
struct FormSpec {
  std::string name;
  std::string data_file;
  std::uint16_t record_length = 40;
  std::uint16_t type = 0;
  std::uint32_t existing = 0;
  std::uint32_t deleted = 0;
  bool deleted_record = false;
};

// A dictionary of version 5 (74-byte records) or of the oldest layout (55
// bytes; `version` is then byte 2, the first byte of record 0's name).
inline Bytes dictionary(std::uint8_t version, const std::string& database_name,
                        const std::vector<FormSpec>& forms) {
  const bool v5 = version == 5;
  const std::size_t length = v5 ? 74 : 55;
  // The older layout has no byte in front of a form's name for the version, so its name, key and
  // counters begin one byte earlier. The later fields differ by other amounts, and so each offset
  // is given for both.
  const std::size_t name = v5 ? 3 : 2, key = v5 ? 24 : 23, existing = v5 ? 30 : 29, deleted = v5 ? 34 : 33;
  const std::size_t record_length = v5 ? 28 : 27, data_file = v5 ? 40 : 37, type = v5 ? 70 : 53;
  Bytes out;
  Bytes r0(length, 0);
  r0[2] = version;
  set_text(r0, 3, database_name);
  set_text(r0, key, "DBKY");
  set16(r0, record_length, 60);
  out = r0;
  int n = 1;
  for (const FormSpec& f : forms) {
    Bytes r(length, 0);
    r[0] = f.deleted_record ? 1 : 0;
    set_text(r, name, f.name);
    // The number counts deleted records too, so it equals the record's place in the file. A
    // deleted form at place 2 leaves the next one with number 3.
    r[key] = static_cast<std::uint8_t>(n++);
    set32(r, existing, f.existing);  // also the count field
    set32(r, deleted, f.deleted);
    set16(r, record_length, f.record_length);
    set_text(r, data_file, f.data_file);
    set16(r, type, f.type);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

class FormsTest : public engine_test::EngineTest {
 protected:
  // A session whose connection has the database of `dictionary_bytes` open.
  void open_database(const Bytes& dictionary_bytes, std::uint8_t version) {
    session_ = open_session();
    // The dictionary must be on disk before it is opened below. DenyNone sharing lets tests
    // rewrite or lock the file later while this handle stays open.
    write_file(directory_ / "RDRRAAAA.DBM", dictionary_bytes);
    DB* db = session_.db;
    db->frdrr = platform::file_open((directory_ / "RDRRAAAA.DBM").string(), platform::ShareMode::DenyNone,
                                    platform::AccessMode::ReadOnly);
    ASSERT_GT(db->frdrr, 0);
    db->DataEase_version = version;
    // This must match the record length that dictionary() used, or the records would be read from
    // the wrong places.
    db->rdrr_record_length = version == 5 ? 74 : 55;
    std::memcpy(db->record_key, "RKEY", 4);
    // The paths are copied onto the platform heap, so they can be released with heap_free, as one
    // test does to take the DataEase directory away.
    db->database_directory = platform::heap_strdup(directory_.c_str(), "test");
    std::filesystem::create_directory(directory_ / "dease");
    db->DataEase_directory = platform::heap_strdup((directory_ / "dease").c_str(), "test");
    db->language = 3;
    db->security_level = 1;
  }

  // The pointer is followed anew on each call. A reference kept across a load or unload may no
  // longer be valid, because the form table can move or shrink, and there must be a current form.
  Form& current() { return *session_.db->form; }

  // The first error since the last call and its location; clears it.
  std::pair<std::int32_t, std::int32_t> first_error() {
    // The location is read before the code, because reading the code clears the error and the
    // location would be lost with it.
    std::int32_t location = QM_first_error_location();
    std::int32_t code = QM_first_error();
    return {code, location};
  }

  engine_test::EngineTest::Session session_{};
};

}  // namespace forms_test
