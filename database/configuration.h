// The configuration files that govern a DataEase database: the DataEase
// configuration CONFIGUR.DAT, the terminal definition ZTERMDEF and the
// database configuration record of the system form "Configuration".
//
// CONFIGUR.DAT (in the DEPATH directory, else the DataEase directory). Only
// two bytes are read; the offsets depend on the dictionary version:
//
//   field                 width  version 5  other versions
//   language number         1      308         127
//   network type number     1      333         152
//
// ZTERMDEF."ext" (in the DataEase directory, else the database directory;
// "ext" is the language's three-letter extension, below):
//
//   field           offset             width        meaning
//   file type         0                 1           7 selects the short layout
//   lock segments   536                 6 x i32     only when the type is not 7:
//                                                   data file record, highest
//                                                   lockable offset, form
//                                                   definition, form reorg, add
//                                                   record, index
//   sort table      768 (type 7: 256)   256         collating value of each byte
//
// Database configuration: the first record of the form "Configuration"
// (decrypted data record; version 8 takes none of these, language becomes 3):
//
//   field                      version 5  versions other than 5 and 8
//   language number              308        127
//   date standard                309        128
//   base year                    324        143
//   View or Modify Form Lock     328        147
//   View Record Lock             329        148
//
// Language extensions: language n (1..17) selects a row; ZTERMDEF uses the
// first column, the system form descriptions the second, the third is kept
// for completeness. ZTERMDEF takes "DBZ" for language 3, 0 or less, or a
// number outside the table.
//
// Location numbers:
//   11111-11126 QMI_read_ztermdef
//   18331-18341 QMI_read_DataEase_configuration (CONFIGUR.DAT)
//   11027, 11029 QMI_read_database_configuration (in the block of the database
//               opening, which calls it)
#pragma once

#include <cstdint>

struct DB;

inline constexpr int kLanguageCount = 17;
inline constexpr int kLanguageEnglish = 3;

// The extension of `column` (0 ZTERMDEF, 1 system descriptions, 2 third) for
// language `language`; null outside 1..17 or for a column outside 0..2.
const char* QMI_language_extension(int language, int column) noexcept;

// The extension of ZTERMDEF for `language`: the first column, "DBZ" for
// language 3, 0 or less, or outside the table.
const char* QMI_ztermdef_extension(int language) noexcept;

// Fills `table` with the default collating table in force until ZTERMDEF is
// read: each byte maps to itself except a-z to A-Z, 0xE1 to 'S' and the
// accented letters 0x80-0xAF to their base letters.
void QMI_default_sort_table(std::uint8_t (&table)[256]) noexcept;

// Reads the language and network type numbers of CONFIGUR.DAT into the
// current connection's `language` and `DataEase_network`, at the offsets of
// its `DataEase_version`. Tries "<DEPATH>/CONFIGUR.DAT" when the environment's
// depath is set (and not empty), else or when that cannot be opened
// "<DataEase directory>/CONFIGUR.DAT". Open failure: access denied -15,
// too many open files -14, not found (or no directory to look in) -96,
// other -99; a read failure or a file too short -99. Posts its failures.
std::int32_t QMI_read_DataEase_configuration() noexcept;

// Loads the default sort table and zero lock segments into the current
// connection, then reads "ZTERMDEF.<ext>" (ext by `language`) from the
// DataEase directory, or the database directory when none is set; never
// from the process's current directory. The six lock segments and the sort
// table are taken only when every read succeeded; otherwise the defaults
// stay. Returns 0 or the failure: open access denied -15, too many open
// files -14, not found -96, other -99; reads -99. Failures are posted only
// when `network` is not ' ' (without a network a missing or short ZTERMDEF
// is no error of the opening).
std::int32_t QMI_read_ztermdef() noexcept;

// Reads the database configuration: opens the form "Configuration" in the
// current statement (with security level 1 for the open and the read, 9
// afterwards), reads its first record, takes the values of the table above
// (version 8: language 3 only), and closes the form. -59 (posted at 11027)
// when the form has no record; a record too short for the fields is -99
// (11029); failures of the open and read are returned as they are, after
// the form is released.
std::int32_t QMI_read_database_configuration() noexcept;
