// The setup record: what one ConfigDSN call works on, and the installer's
// attribute list that fills it.
//
// An attribute list is a sequence of entries "keyword=value", each ended by
// a NUL, the list by an empty entry. Keywords are compared without regard
// to case; a keyword of 16 or more characters, an unknown keyword and an
// entry without "=" are skipped; a value keeps its first 255 characters.
//
//   keyword    slot                     ODBC.INI key
//   DSN        data source name         (the section)
//   DIRECTORY  database directory       "Database Directory"
//   DATABASE   database name            "Database"
//   USERNAME   user name                "User Name"
//   PASSWORD   password, plain text     "Password" (stored form)
//   DATAEASE   DataEase directory       "DataEase Directory"
//   TRANSLATE  Translate                "Translate"
//   TRUEKEYS   TrueUniqueKeys           "TrueUniqueKeys"
//   READONLY   ReadOnly                 "ReadOnly"
//   REPLACE    Replace                  "Replace"
//
// A later entry of a keyword replaces the earlier value, except that the
// name as given stays the first DSN: "DSN=Old\0DSN=New\0" changes the data
// source Old into New (the rename that the dialog makes when a new name is
// typed into it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class SetupSlot : std::uint8_t {
  DataSourceName,
  DatabaseDirectory,
  DatabaseName,
  UserName,
  Password,
  DataEaseDirectory,
  Translate,
  TrueUniqueKeys,
  ReadOnly,
  Replace,
};
inline constexpr std::size_t kSetupSlots = 10;
// Characters a slot keeps.
inline constexpr std::size_t kSetupValueChars = 255;
// Keywords longer than this are skipped.
inline constexpr std::size_t kSetupKeywordMaxChars = 15;

// The installer's requests (fRequest).
inline constexpr std::uint16_t kAddDataSource = 1;     // ODBC_ADD_DSN
inline constexpr std::uint16_t kConfigDataSource = 2;  // ODBC_CONFIG_DSN
inline constexpr std::uint16_t kRemoveDataSource = 3;  // ODBC_REMOVE_DSN

struct SetupValue {
  bool given = false;  // the attribute list held it
  std::string value;
};

struct SetupRecord {
  void* parent_window = nullptr;
  const char* driver = nullptr;  // the driver description ConfigDSN received
  std::array<SetupValue, kSetupSlots> slots;
  std::string name_as_given;  // the first DSN of the attribute list, "" without one
  bool adding = false;        // ODBC_ADD_DSN
  // States of the three check boxes when the dialog closed with OK.
  bool translate = false;
  bool true_unique_keys = false;
  bool read_only = false;
  // What the save step answered, once the dialog ran it.
  bool saved = false;

  SetupValue& slot(SetupSlot which) { return slots[static_cast<std::size_t>(which)]; }
  const SetupValue& slot(SetupSlot which) const { return slots[static_cast<std::size_t>(which)]; }
  const std::string& dsn() const { return slot(SetupSlot::DataSourceName).value; }
};

// The ODBC.INI key of a slot ("" for the data source name).
const char* SQL_ODBC_setup_key(SetupSlot slot);

// Reads `attributes` (null: none) into the record's slots and sets the name
// as given.
void SQL_ODBC_parse_setup_attributes(SetupRecord& record, const char* attributes);

// The attribute list as one line for the trace: entries separated by ";",
// the value of PASSWORD (and of any keyword holding "PWD" or "PASS") shown
// as "********".
std::string SQL_ODBC_masked_setup_attributes(const char* attributes);
