// Form definition files and system form descriptions.
//
// A form's definition lies in the database directory as "<data file base
// name>.DBA" (DataEase 4 and older) or ".TDF"; DataEase's own forms are
// described by files of the same layout in the DataEase program directory
// ("userform.DBS" and so on, see below).
//
// File layout. Tagged files begin with a 22-byte file header; untagged files
// begin directly with the first record.
//
//   File header (tagged files only)
//   offset size  meaning
//   0      3     "DET"
//   3      19    not interpreted
//
// Then records, one after another:
//
//   offset size    meaning
//   0      2       length word n of the data (little-endian); on the first
//                  record of the file bit 15 marks a protected file and is
//                  not part of the length
//   2      2       tag word (tagged files only; never on the default record)
//   2 / 4  n       data
//
// Records in file order (tag: value of the tag word in tagged files;
// "scrambled": stored with the developer scramble below in a protected
// file, the whole record at once):
//
//   order record           tag       length
//   1     header           1         23; a first length other than 23 means
//                                    there is no header record (all zero) and
//                                    the first record is read again as the next
//   2     properties       2         11 (definition version below 8), 6 (8 and
//                                    later); absent for definition version <= 2
//   3     fields           3         field count x descriptor size; scrambled
//   4     choices          4         any: 6-byte entries, kept whole; scrambled
//   5     field names      5         any
//   6     choice names     6         any: NUL-terminated texts, kept whole;
//                                    scrambled
//   7, 8  two records      any       any: skipped, not interpreted
//   9     compound indexes 22,23,24  DataEase 5 dictionaries only, see below
//   10    default record   none      a record image of the form when n >= 2
//
// In a DataEase 5 database fewer than two bytes left where the compound index
// section would begin mean: no compound indexes and no default record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/little_endian.h"

// ---- Framing -------------------------------------------------------------
inline constexpr std::size_t kDefinitionFileHeaderSize = 22;
inline constexpr char kDefinitionTag[3] = {'D', 'E', 'T'};
inline constexpr std::uint16_t kProtectedBit = 0x8000;

inline constexpr std::uint16_t kTagHeader = 1;
inline constexpr std::uint16_t kTagProperties = 2;
inline constexpr std::uint16_t kTagFields = 3;
inline constexpr std::uint16_t kTagChoices = 4;
inline constexpr std::uint16_t kTagFieldNames = 5;
inline constexpr std::uint16_t kTagChoiceNames = 6;
inline constexpr std::uint16_t kTagCompoundStart = 22;
inline constexpr std::uint16_t kTagCompoundCount = 23;
inline constexpr std::uint16_t kTagCompoundIndex = 24;

// ---- Header record (23 bytes, kept whole in Form::header) -----------------
//   offset size  meaning
//   0      1     Form Definition Version Number
//   1      1     not interpreted
//   2      1     DataEase SQL Version Number
//   3      20    not interpreted
inline constexpr std::uint16_t kHeaderRecordLength = 23;
inline constexpr std::size_t kHeaderDefinitionVersion = 0;
inline constexpr std::size_t kHeaderSqlVersion = 2;

// ---- Properties record -----------------------------------------------------
//   offset size  meaning
//   0      1     view security
//   1      1     modify security
//   2      1     enter security
//   3      1     delete security
//   4      5     five further security levels (a 6-byte record holds only the
//                first two; the other three are 1)
//   9      2     form help: offset of its text in the choice names record
//                (11-byte record only; 0 otherwise)
// A zero level means the default: view 7, modify/enter/delete 4, others 1.
inline constexpr std::uint16_t kPropertiesLengthOld = 11;  // definition version below 8
inline constexpr std::uint16_t kPropertiesLengthNew = 6;   // version 8 and later
inline constexpr std::size_t kPropertiesOtherSecurity = 4;
inline constexpr std::size_t kPropertiesHelp = 9;

// ---- Field descriptors -----------------------------------------------------
// One per field in the fields record; the size follows from the header's two
// version numbers. Offsets within the descriptor ("-" not present, the value
// is then 0):
//
//   field                       12    16    18    20
//   name_offset (u16)           0     0     0     0
//   type                        2     2     2     2
//   display_size                3     3     3     3
//   numeric_type                4     4     4     4
//   significant_digits          5     5     5     5
//   mask_offset (u16, bytes 4-5) 4    4     4     4
//   format                      6     6     6     6
//   data_length (= key size)    7     7     7     8
//   attributes                  8     8     8     9
//   index_type                  -     -     9     10
//   position (u16)              9     9     12    13
//   derivation                  11    11    14    15
//   security: view low nibble,  -     12    15    17
//             write high nibble
//   colour                      -     13    -     -
//   help (u16)                  -     14    16    18
struct FieldDescriptorLayout {
  std::uint8_t size;
  std::uint8_t data_length;
  std::uint8_t attributes;
  std::int8_t index_type;  // -1: not present
  std::uint8_t position;
  std::uint8_t derivation;
  std::int8_t security;  // -1: not present
  std::int8_t colour;    // -1: not present
  std::int8_t help;      // -1: not present
};

// The descriptor layout of a definition with these header version numbers:
// 12 bytes for definition version 0, 16 for 1-7, 18 for 8 and 9 and for 10
// and later with SQL version below 4, 20 for 10 and later with SQL version 4
// or later.
const FieldDescriptorLayout& field_descriptor_layout(std::uint8_t definition_version,
                                                     std::uint8_t sql_version) noexcept;

// A field descriptor's values as the file holds them.
struct FieldDescriptor {
  std::uint16_t name_offset = 0;
  std::uint8_t type = 0;
  std::uint8_t display_size = 0;
  std::uint8_t numeric_type = 0;
  std::uint8_t significant_digits = 0;
  std::uint16_t mask_offset = 0;
  std::uint8_t format = 0;
  std::uint8_t data_length = 0;
  std::uint8_t attributes = 0;
  std::uint8_t index_type = 0;
  std::uint16_t position = 0;
  std::uint8_t derivation = 0;
  std::uint8_t view_security = 0;   // 0: default 7
  std::uint8_t write_security = 0;  // 0: default 4
  std::uint8_t colour = 0;
  std::uint16_t help = 0;
};

// Decodes one descriptor; nullopt when `bytes` is shorter than layout.size.
std::optional<FieldDescriptor> decode_field_descriptor(std::span<const std::uint8_t> bytes,
                                                       const FieldDescriptorLayout& layout) noexcept;

// Bit 4 of a descriptor's index_type: the field's index keeps 4-byte hashes.
inline constexpr std::uint8_t kIndexTypeFastText = 0x10;

// ---- Field names record ----------------------------------------------------
//   offset size  meaning
//   0      1     count of names, or 255: the count is the u16 at offset 2
//   2      2     count (only when byte 0 is 255)
//   ...          names, up to 20 characters each, NUL-padded or -ended; each
//                field's name lies at the field's name_offset
inline constexpr std::uint8_t kFieldNamesLongCount = 255;
inline constexpr std::size_t kFieldNamesCountOffset = 2;
inline constexpr std::size_t kFieldNameLength = 20;

// The count of names in a field names record; 0 when the record is too short
// to hold it.
std::uint16_t field_names_count(std::span<const std::uint8_t> record) noexcept;

// ---- Choices record --------------------------------------------------------
// An array of 6-byte entries; entry n lies at offset 6 x n.
//   Choice entry (numbered by a choice field's format):
//   offset size  meaning
//   0      2     not used here
//   2      1     number of choices
//   3      1     length of the longest choice name
//   4      2     offset in the choice names record of the choice name list
//   Range / derivation entry (numbered by a field's derivation byte):
//   0      2     offset of the lower limit text (0 none)
//   2      2     offset of the upper limit text (0 none)
//   4      2     offset of the derivation formula text
// A choice name list begins with one byte; below 255 the first name follows
// it, 255 means the names begin 4 bytes after the start of the list. Names
// are NUL-terminated, one after another, numbered from 1.
inline constexpr std::size_t kChoiceEntrySize = 6;
inline constexpr std::size_t kChoiceEntryCount = 2;
inline constexpr std::size_t kChoiceEntryLongest = 3;
inline constexpr std::size_t kChoiceEntryList = 4;
inline constexpr std::size_t kRangeEntryLower = 0;
inline constexpr std::size_t kRangeEntryUpper = 2;
inline constexpr std::size_t kRangeEntryFormula = 4;
inline constexpr std::uint8_t kChoiceListLongLeadIn = 255;

// ---- Compound index section (DataEase 5) ------------------------------------
// A record of tag 22 (skipped), a record of tag 23 whose first two bytes are
// the count of compound indexes, then one 51-byte record of tag 24 each:
//
//   offset size      meaning
//   0      21        name, NUL-padded
//   21     2         index file number (the two hex digits of ".Mhh")
//   23     2         further definition word, not interpreted
//   25     2         fast text: non-zero when every key field is hashed
//   27     2         key field count, 1 to 10
//   29     10 x 2    key field numbers counted from 1
//   49     2         unique flag
inline constexpr std::uint16_t kCompoundIndexRecordLength = 51;
inline constexpr std::uint16_t kCompoundCountLength = 2;
inline constexpr std::size_t kCompoundMaxFields = 10;

struct CompoundIndexRecord {
  char name[21] = {};
  std::uint16_t number = 0;
  std::uint16_t unknown = 0;
  std::uint16_t fast_text = 0;
  std::uint16_t field_count = 0;
  std::uint16_t field_numbers[kCompoundMaxFields] = {};  // as in the file: from 1
  std::uint16_t unique = 0;
};

// Decodes one compound index record; nullopt when `bytes` is shorter than 51.
std::optional<CompoundIndexRecord> decode_compound_index_record(std::span<const std::uint8_t> bytes) noexcept;

// ---- Developer scramble of protected files ----------------------------------
// The scrambled records' data of n bytes b[0..n-1]; unscrambling,
// with byte arithmetic modulo 256 and K the 9-byte table below:
//   n is 1:      b[0] = b[0] - 1
//   n >= 2:      b[1] = b[1] + n
//                b[i+2] = b[i+2] - (K[i mod 9] - b[0]) + (n + i + 2) x b[1],
//                         i = 0 .. n-3, with b[0] as stored, b[1] as above
//                b[0] = b[0] + b[1] x n
// A record of length 0 has no bytes and is left alone.
inline constexpr std::uint8_t kDeveloperKey[9] = {0x56, 0x61, 0x72, 0x6E, 0x68, 0x6F, 0x6C, 0x74, 0x21};

// Unscrambles `record` in place (n = its size). Never touches a byte
// outside it.
void developer_unscramble(std::span<std::uint8_t> record) noexcept;
// The inverse: scrambles a record so that developer_unscramble restores it.
void developer_scramble(std::span<std::uint8_t> record) noexcept;

// ---- System form descriptions ----------------------------------------------
// Base names (with their trailing ".") of the forms DataEase describes in its
// program directory: the dictionary itself (dictionary record 0) is
// "rdrrform."; the others by form name, compared ignoring case: "Users",
// "Menus", "Screen Styles", "REPORT DIRECTORY", "Printers", "Configuration",
// "Relationships", "Dictionary", "Custom Functions", "Locations", "Masks".
// `name` is the form's NUL-padded 21-byte name field (compared on 20
// characters). nullptr: the form has no description of its own.
const char* system_description_base_name(const char (&name)[21], std::int16_t dictionary_number) noexcept;

// The two extensions a language's system descriptions are tried with, first
// then second: "DBS" and "TDS" for language 3 (English), and for a number
// that is 0 or less or lies outside the language table; else the language's
// three-letter ZTERMDEF code and its descriptions code (5: "FRE", "FRT").
struct DescriptionExtensions {
  const char* first;
  const char* second;
};
DescriptionExtensions system_description_extensions(std::int8_t language) noexcept;
