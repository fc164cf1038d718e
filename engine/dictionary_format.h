// The database dictionary RDRR?AAA.DBM (the ? is the database letter).
//
// A file of fixed-length records. Byte 2 of the file is the dictionary
// version, which selects the record length: 177 bytes for version 8, 74 for
// version 5, 55 for any other value (the oldest layout, in which byte 2 is
// already part of the name). Record n starts at byte n x record length.
// Record 0 describes the database; every further record describes one form,
// DataEase's own system forms ("Users", "Configuration", ...) included.
//
// Form record, offsets in bytes, integers little-endian ("-" = not present):
//
//   field               width  v8   v5   other  meaning
//   status                1     0    0    0     bit 0: deleted, skipped by every lookup
//   name                 21     3    3    2     form name, NUL-padded; compared on 20 chars
//   key part              4    24   24   23     form half of the record key
//   existing records    u32    29   30   29     records ever saved
//   deleted records     u32    33   34   33     records deleted
//   record length       u16    59   28   27     length of one data record
//   count field         u32    61   30   29     copied, not used further
//   data file name       16    69   40   37     DOS name of the data file (base name used)
//   second name field    14    85   56    -     copied, not used further
//   form type           u16   173   70   53     form type flags
//
// Record 0 uses the same layout for status, name, key part (the database half
// of the record key), record length, data file name and form type. Its name
// field holds the database name: for version 5 the 21 characters from byte 3;
// for the other versions the 20 characters after the first byte of the name
// field (bytes 4 to 23 for version 8, 3 to 22 for the oldest layout).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

inline constexpr std::uint16_t kDictionaryVersion8Length = 177;
inline constexpr std::uint16_t kDictionaryVersion5Length = 74;
inline constexpr std::uint16_t kDictionaryOldestLength = 55;
// Offset of the version byte in the file (and in record 0).
inline constexpr std::size_t kDictionaryVersionOffset = 2;

// Status bit 0 of a dictionary record: the form is deleted.
inline constexpr std::uint8_t kDictionaryDeleted = 0x01;

// Form type flags of the dictionary record.
inline constexpr std::uint16_t kFormTypeScrambled = 0x0004;  // additive body scramble
inline constexpr std::uint16_t kFormTypeNoData8 = 0x0008;    // no data file
inline constexpr std::uint16_t kFormTypeNoData10 = 0x0010;   // no data file
inline constexpr std::uint16_t kFormTypeRotated = 0x0400;    // scramble plus word rotation

struct DictionaryLayout {
  std::uint16_t record_length;
  std::uint16_t name;
  std::uint16_t key_part;
  std::uint16_t existing_records;
  std::uint16_t deleted_records;
  std::uint16_t form_record_length;
  std::uint16_t count_field;
  std::uint16_t data_file;
  std::int16_t second_name;  // -1: not present
  std::uint16_t type;
  std::uint16_t database_name;         // where record 0 keeps the database name
  std::uint16_t database_name_length;  // 21 for version 5, else 20
};

// Offsets of the dictionary version `version` (the byte at offset 2).
const DictionaryLayout& dictionary_layout(std::uint8_t version);

// One decoded dictionary record. Text fields are NUL-padded and may fill
// their arrays without a terminator (a 21st byte is kept for one).
struct DictionaryRecord {
  std::uint8_t status = 0;
  char name[22] = {};
  std::uint8_t key_part[4] = {};
  std::uint32_t existing_records = 0;
  std::uint32_t deleted_records = 0;
  std::uint16_t record_length = 0;
  std::uint32_t count_field = 0;
  char data_file[17] = {};
  char second_name[15] = {};
  std::uint16_t type = 0;
};

// Decodes one record of a dictionary of version `version`; nullopt when
// `bytes` is shorter than that version's record length.
std::optional<DictionaryRecord> decode_dictionary_record(std::span<const std::uint8_t> bytes,
                                                         std::uint8_t version);

// The database name held in record 0 (`bytes` is record 0, at least the
// version's record length), without trailing NULs.
std::string dictionary_database_name(std::span<const std::uint8_t> record0, std::uint8_t version);
