// "Browse" of the data-source dialog: choosing a DataEase dictionary file
// fills the database directory and the database name.
//
// Dictionary RDRR?AAA.DBM, the bytes read here:
//
//   offset  size  meaning
//        2     1  dictionary version byte
//        3    21  database name, padded; 21 characters when the version
//                 byte is 5, else 20
#pragma once

#include <optional>
#include <string>

#include "platform/dialog.h"

struct DictionaryChoice {
  std::string folder;         // the chosen path cut just before the file name
  std::string database_name;  // without its padding
};

// The database name held by the dictionary file at `path`; nullopt when the
// file cannot be opened or is too short to hold a version byte. The name
// ends at its first zero byte, and trailing blanks are its padding.
std::optional<std::string> SQL_ODBC_dictionary_name(const std::string& path);

// Offers the file chooser (owned by `owner`) for "DataEase Databases"
// RDRR?AAA.DBM and reads the chosen dictionary. nullopt when none was
// chosen or it cannot be read: the dialog then changes nothing. The
// process's current directory is left as it is; the file is opened by its
// full path.
std::optional<DictionaryChoice> SQL_ODBC_browse_dictionary(void* owner);

// Browse inside a dialog of the CONFIGDSN template: on a choice, puts the
// name into 403 and the folder into 402.
void SQL_ODBC_browse_into(platform::Dialog& dialog);
