// The database builder: writes a complete DataEase database from a schema.
//
// Tests build their fixtures with it and the demo database comes from it, so
// every file is written in DataEase's own layouts, from the layouts alone: the
// builder shares no decoding code with the engine's readers (only the
// dictionary offset table of engine/dictionary_format.h, the record scramble
// of engine/record_scramble.h and the definition-file key table, which must be
// the same everywhere).
//
// Files written. In the database directory (letter L, data file base name B):
//
//   RDRRLAAA.DBM   dictionary: record 0 the database, then one record per
//                  form in schema order, "Users" and "Configuration" first
//   B.DBM          data file of each form that has one (type bits 0x0008 and
//                  0x0010 clear), records scrambled as the type word says
//   B.TDF / B.DBA  definition file of each ordinary form (DBA when the
//                  DataEase version is below 5 and the type lacks 0x0300)
//   B.Inn          field index per indexed field (nn: field number + 1)
//   B.Mnn          compound index (nn: its number); both empty, or holding
//                  the records as Schema::index_records says
//   USERLAAA.DBM   records of "Users"; CONFLAAA.DBM the one record of
//                  "Configuration"
//
// In the DataEase directory: CONFIGUR.DAT, ZTERMDEF.<ext>, and the system
// form descriptions userform.<ext> and configur.<ext> (and the description
// of any other form whose type word makes it a system form, named by the
// system form table: menuform., scrstyle., ...). <ext> is the language's
// code: ZTERMDEF takes DBZ and descriptions DBS for language 3, 0 or less, or
// outside the language table; otherwise the first column of that table. A
// version-8 database of another language gets each description a second
// time as <base>.DBS: its readers switch to language 3 after reading the
// database's configuration.
//
// Choices made where DataEase's layouts leave room (kept consistently):
//
// * Record keys. A form's key part is the FNV-1a hash of its upper-case name,
//   the database's that of its upper-case name followed by the letter, each
//   stored little-endian; a schema may give either as 8 hex digits.
// * Dictionary. Record 0: type 0x0001, record length = the dictionary record
//   length, data file RDRRLAAA.DBM, existing records = number of form
//   records, deleted = deleted form records; for version 8 the byte before the
//   database name (offset 3) is 0. Form records: existing records = record
//   places written, deleted = deleted ones, the count field = existing, the
//   second name field zero, bytes not in the layout zero.
// * Data file names default to the first four letters or digits of the form
//   name (upper case, padded with X), the letter and AAA; the last three
//   letters count up (AAB, AAC, ...) until the base name is unused.
// * Data records: status 0x0C for a live record, 0x0D for a deleted one
//   (saved, then deleted); flag byte 0; the field bit set zero. Fields not
//   given take their blank value. The default record has status and flags 0.
// * Definition files. Tagged files begin with "DET" and 19 zero bytes; the
//   header record is byte 0 the definition version, byte 2 the DataEase SQL
//   version, the rest zero. Bytes of a field descriptor that no entry field
//   uses are zero. The two records after the choice names are empty (tags 7
//   and 8); in a version 5 database the compound section always follows
//   (an empty tag 22 record, the count record, one record per index), and the
//   default record is last (no tag word): its image, or a zero length word
//   when the form has none. In a protected file bit 15 of the first length
//   word is set and the fields, choices and choice names records are
//   scrambled with the developer scramble.
// * Choices record: entry 0 (six bytes) is left zero, so that a field whose
//   derivation byte is 0 has no range or formula; entries are numbered from 1
//   in field order: a choice field's entry first, then its range/derivation
//   entry. No entry at all: an empty record.
// * Choice names record ("strings"): byte 0 is a NUL, so offset 0 is never a
//   text. A choice list is one lead-in byte (the number of choices, or 255
//   and three more bytes holding 0 and the 16-bit count), then the names,
//   each ended by NUL. Masks, help texts, range limits and formulas are NUL-
//   ended texts; a help number is the offset of its text.
// * Field names record: byte 0 the count (255 and a 16-bit count at bytes 2-3
//   for 255 fields), then one 21-byte NUL-padded slot per field.
// * Field positions follow one another after the flags and the bit set, in
//   field order, unless a field gives its own; virtual fields have none.
// * A long date (DataEase version above 3, numeric type 1) occupies 4 bytes
//   and its descriptor says length 4; any other date is 6 digits in the
//   order of the date standard (1 MMDDYY, 2 DDMMYY, other YYMMDD).
// * Empty index files: block 0 only, its file block count 1, scheme bit
//   0x08 as the schema says, no tables (first unique table -1). Filled ones
//   are built from that by the engine's index maintenance, in memory as a
//   rebuild of the index builds it (a split keeps its lower half in its
//   block, so no block is unreachable), each index in an engine session and
//   a thread of its own (the caller's current engine objects are restored).
// * "Users" (type 0x0005 unless the schema says otherwise: its records are
//   scrambled) has the fields of the Users record: "User Name" text 15 at 3,
//   "Password" text 8 at 18, "Security Level" number 1 at 26, "Screen Style"
//   text 15 at 27, "Start-up Menu" text 20 at 42, "Help Level" number 1 at 62;
//   record length 63. "Configuration" (type 0x0001) has one-byte numbers
//   "Language", "Date Standard", "Base Year", "Form Lock", "Record Lock" and
//   "Network Type" at the offsets of the configuration record (version 5:
//   308, 309, 324, 328, 329, 333; other versions 127, 128, 143, 147, 148,
//   152); its record ends after the network type. Both forms have the four
//   security levels 1. CONFIGUR.DAT is the same image as that record.
// * ZTERMDEF: file type 1 (long layout, 1,024 bytes) unless the schema says
//   otherwise; type 7 is the short layout (512 bytes). The sort table is
//   DataEase's default table unless the schema gives one.
//
// Values refused because DataEase could not read them back: a number whose
// stored image is exactly the blank one, zero bytes with 0x80 in the last
// (-128 in one byte, -32768 in two, -0.0; -32600, whose last byte is 0x80
// too, is a value), a date before 1 January 1776, 31 December 1776 (its
// day number is that of 1 January 1777), a six-digit date whose year does
// not fall in the hundred years of the base year b, 19(b+1) to 20b (two
// digits up to the base year read as 20yy, the others as 19yy), a text
// longer than its field.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/field_types.h"

namespace dbbuild {

// Results. Errors come with a text that names the schema item or the file.
inline constexpr int kBuildOk = 0;
inline constexpr int kBuildBadSchema = -1;   // the schema cannot be written; nothing was written
inline constexpr int kBuildNoMemory = -71;   // memory ran out
inline constexpr int kBuildFileError = -99;  // a directory or file could not be written

// DataEase field types, as the engine reads them.
inline constexpr std::uint8_t kText = kFieldText;
inline constexpr std::uint8_t kNumericString = kFieldNumericString;
inline constexpr std::uint8_t kNumber = kFieldNumber;
inline constexpr std::uint8_t kDate = kFieldDate;
inline constexpr std::uint8_t kTime = kFieldTime;
inline constexpr std::uint8_t kChoice = kFieldChoice;
inline constexpr std::uint8_t kLongText = kFieldLongText;

// Field attribute bits.
inline constexpr std::uint8_t kRequired = 0x01;
inline constexpr std::uint8_t kIndexed = 0x02;
inline constexpr std::uint8_t kUnique = 0x08;
inline constexpr std::uint8_t kRange = 0x10;    // set by the builder when a range is given
inline constexpr std::uint8_t kDerived = 0x20;  // set by the builder when a formula is given
inline constexpr std::uint8_t kNotStored = 0x40;
inline constexpr std::uint8_t kVirtual = 0x80;
// Index type bit: fast-text index (keys are 4-byte hashes).
inline constexpr std::uint8_t kFastText = 0x10;

// The layout of the dictionary: version 5, version 8, or the oldest one, in
// which byte 2 (the DataEase version) may be any other value.
enum class DictionaryVersion : std::uint8_t { Oldest = 0, V5 = 5, V8 = 8 };

// A field value of a record.
struct Value {
  enum class Kind { Blank, Text, Integer, Real, Bytes };
  Kind kind = Kind::Blank;
  std::string text;                 // Text: OEM (code page 437) bytes
  std::int64_t integer = 0;         // Integer
  double real = 0;                  // Real
  std::vector<std::uint8_t> bytes;  // Bytes: the stored bytes themselves, exactly the field's size

  static Value blank() { return {}; }
  static Value of_text(std::string t) {
    Value v;
    v.kind = Kind::Text;
    v.text = std::move(t);
    return v;
  }
  static Value of_integer(std::int64_t i) {
    Value v;
    v.kind = Kind::Integer;
    v.integer = i;
    return v;
  }
  static Value of_real(double r) {
    Value v;
    v.kind = Kind::Real;
    v.real = r;
    return v;
  }
  static Value of_bytes(std::vector<std::uint8_t> b) {
    Value v;
    v.kind = Kind::Bytes;
    v.bytes = std::move(b);
    return v;
  }
};

// What each field type takes:
//   text, long text     Text, at most the field's length
//   numeric string      Text of digits, at most the field's length
//   number              Integer or Real (integer classes take whole numbers in range)
//   date                Text "YYYY-MM-DD"; a short date also takes its six stored
//                       digits, a long date "DDMMYYYY"
//   time                Text "HH:MM:SS", or the six stored digits
//   choice              Integer (the choice number, 0 blank) or Text (a choice name,
//                       ignoring case; "" blank)
//   any type            Blank, or Bytes (the stored image, not checked)
struct FieldValue {
  std::string field;  // field name, matched ignoring case
  Value value;
};

struct Record {
  std::vector<FieldValue> values;
  bool deleted = false;
};

struct FieldDef {
  std::string name;  // 1 to 20 characters
  std::uint8_t type = kText;
  std::uint8_t numeric_type = 0;
  int length = -1;                      // bytes in the record; -1: the type's own (required for texts)
  int display_size = -1;                // -1: from the type and length
  std::uint8_t significant_digits = 0;  // numbers: display_size - significant_digits - 1 decimals
  int format = -1;                      // display format (types 2, 4, 5); -1: from the type
  std::uint8_t attributes = 0;          // k... attribute bits
  std::uint8_t index_type = 0;          // kFastText
  std::uint8_t index_scheme = 0;        // 0: duplicates tables, 1: one entry per record
  std::uint8_t view_security = 0, write_security = 0;   // 0: DataEase's defaults (7, 4)
  std::uint8_t colour = 0;                              // 16-byte descriptors only
  std::string help;                                     // help text; empty: none
  std::string mask;                                     // custom mask (format 127), types 2 and 5
  std::vector<std::string> choices;                     // choice fields
  std::optional<std::string> range_lower, range_upper;  // range limits
  std::optional<std::string> derivation;                // derivation formula
  int position = -1;                                    // -1: after the previous field
};

// A field with the members most schemas set; the others keep their defaults.
inline FieldDef field_def(std::string name, std::uint8_t type, int length = -1, std::uint8_t attributes = 0) {
  FieldDef f;
  f.name = std::move(name);
  f.type = type;
  f.length = length;
  f.attributes = attributes;
  return f;
}

struct CompoundIndexDef {
  std::string name;                 // 1 to 20 characters
  int number = -1;                  // 0 to 255, the file extension's two hex digits; -1: its place from 1
  std::vector<std::string> fields;  // 1 to 10 field names, key order
  bool unique = false;
  bool fast_text = false;
  std::uint16_t unknown = 0;  // the further definition word
  std::uint8_t scheme = 0;
};

struct FormDef {
  std::string name;        // 1 to 20 characters
  std::uint16_t type = 0;  // type word: 0x0004 scrambled, 0x0400 scrambled and rotated, ...
  std::string data_file;   // dictionary data file name (DOS 8.3); empty: derived
  std::optional<std::array<std::uint8_t, 4>> key;  // key part; empty: derived
  bool deleted = false;                            // dictionary status bit 0; no files are written
  int definition_version = -1;                     // -1: the schema's
  int sql_version = -1;                            // -1: the schema's
  bool tagged = false;                             // "DET" file with tag words
  bool protected_ = false;                         // scrambled definition records
  bool write_definition = true;
  std::uint8_t view_security = 0, modify_security = 0, enter_security = 0, delete_security = 0;
  std::array<std::uint8_t, 5> other_security{};
  std::string help;        // form help text (definition versions 3 to 7)
  int record_length = -1;  // -1: the end of the last field
  std::vector<FieldDef> fields;
  std::vector<CompoundIndexDef> compound_indexes;  // version 5 databases only
  std::optional<std::vector<FieldValue>> default_record;
  std::vector<Record> records;
};

struct UserDef {
  std::string name;          // 1 to 15 characters
  std::string password;      // at most 8
  std::uint8_t level = 1;    // 1 (highest) to 9
  std::string screen_style;  // at most 15
  std::string startup_menu;  // at most 20
  std::uint8_t help_level = 0;
  bool deleted = false;
};

struct ZtermdefSettings {
  bool write = true;
  std::uint8_t file_type = 1;  // 7: the short layout
  // "Data File Record Lock Segment", "Highest Lockable Offset", "Form
  // Definition Lock Segment", "Form Reorg Lock Segment", "Add Record Lock
  // Segment", "Index Lock Segment".
  std::array<std::int32_t, 6> lock_segments{0x40000000, 0x7FFFF000, 0x20000000,
                                            0x28000000, 0x30000000, 0x38000000};
  std::optional<std::array<std::uint8_t, 256>> sort_table;  // empty: DataEase's default table
};

struct Schema {
  std::string database_name;  // 1 to 21 characters (version 5), else 1 to 20
  char letter = 'A';          // A to Z or 0 to 9
  DictionaryVersion dictionary_version = DictionaryVersion::V5;
  int dataease_version = -1;  // byte 2 of the dictionary; -1: 5 / 8 as the layout, 4 for the oldest
  std::optional<std::array<std::uint8_t, 4>> key;  // database key part; empty: derived
  std::uint8_t language = 3;
  std::uint8_t date_standard = 1;  // 1 MMDDYY, 2 DDMMYY, other YYMMDD
  std::uint8_t base_year = 50;     // two-digit year pivot, 0 to 99
  std::uint8_t network_type = 0;
  std::uint8_t form_lock = 0, record_lock = 0;
  std::uint8_t definition_version = 9;  // default of the forms: 18-byte field descriptors
  std::uint8_t sql_version = 0;
  bool system_forms = true;  // write "Users" and "Configuration"
  std::uint16_t users_type = 0x0005;
  std::uint16_t configuration_type = 0x0001;
  bool check_records = true;  // refuse blank required fields and duplicate unique keys
  // What the index files hold. None: empty indexes (block 0 only). Live:
  // one entry per live record, added in record order through the engine's
  // own index maintenance, so splits, duplicates chains (scheme 0) and
  // per-record entries (scheme 1) are DataEase's, and the file is byte for
  // byte what rebuilding the index from the data file writes. LiveAndDeleted: every
  // record is added in record order, then the deleted ones are removed
  // again, leaving vacant entries and removed duplicate numbers as a file
  // that has been in use for years has them.
  enum class IndexRecords { None, Live, LiveAndDeleted };
  IndexRecords index_records = IndexRecords::Live;
  std::vector<UserDef> users;
  ZtermdefSettings ztermdef;
  std::vector<FormDef> forms;
};

// One file of a built database.
struct OutputFile {
  enum class Place { Database, DataEase };
  Place place = Place::Database;
  std::string name;  // file name without directory
  std::vector<std::uint8_t> bytes;
};

// Lays out every file of the database in memory. Returns kBuildOk with
// `files` filled, or kBuildBadSchema / kBuildNoMemory with `error` saying why
// (`files` is then empty). `error` may be null.
int build_files(const Schema& schema, std::vector<OutputFile>* files, std::string* error);

// Builds the database and writes it: the database files into `directory`,
// the DataEase files into `dataease_directory` (the database directory when
// empty). Missing directories are created; files of the same names (ignoring
// case) are replaced, other files are left alone. Nothing is written when the
// schema is refused. Returns kBuildOk or a negative kBuild... code with
// `error` saying why.
int write_database(const Schema& schema, const std::string& directory, const std::string& dataease_directory,
                   std::string* error);

// Reads a schema from JSON (the format is described in json_schema.cc and
// shown by tools/builder/demo.json). Texts are UTF-8 in the JSON and become
// code page 437. Unknown members are refused, so that a misspelt name is
// not silently ignored. Returns kBuildOk, or kBuildBadSchema with `error`
// naming the member ("forms[1].fields[2].type: ..."); kBuildNoMemory.
int parse_schema(const std::string& json, Schema* schema, std::string* error);

// DataEase's day number of a date (1 January 1776 is 1; from 1 January 1777
// on, the days since 1 January 1776). 0 when the date is not a date of the
// Gregorian calendar from 1776 to 9999, and for 31 December 1776.
std::uint32_t day_number(int year, int month, int day);

}  // namespace dbbuild
