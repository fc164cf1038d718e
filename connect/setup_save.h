// The save step of the data-source setup: a setup record becomes a data
// source of ODBC.INI.
//
// The installer's SQLWriteDSNToIni registers the data source and starts its
// section anew with the one key "Driver" (both on Windows and in unixODBC:
// an existing section is removed first). The keys are then written into the
// section:
//
//   "Database Directory", "Database", "User Name", "Password" (stored form,
//   stored_password.h), "DataEase Directory", "Translate", "TrueUniqueKeys",
//   "ReadOnly" ("Yes" or "No"), "Replace"
//
// every one of them from the dialog; without it only those the attribute
// list gave, a switch being "Yes" exactly when its value is "Yes". When an
// existing data source is changed (not added), every other key its section
// held (a key the dialog does not show, such as "TinyInt", or one the
// attribute list did not give) is written back with its old value, so that
// changing one setting keeps the rest. When the final name differs (without
// regard to case) from the name as given, the old data source is removed.
//
// Nothing here writes a password, plain or stored, to a log.
#pragma once

#include "connect/setup_record.h"

// The warning box of a failed SQLWriteDSNToIni, shown when the save step
// runs from the dialog: caption and the format of its text (with the data
// source name).
inline constexpr const char* kSaveFailedCaption = "Varnholt ODBC Driver for DataEase Setup";
inline constexpr const char* kSaveFailedText =
    "The data source \"%s\" could not be written. Check that its name is valid and that the ODBC.INI "
    "file can be written.";

// The refusal of a value that cannot stand on one line of ODBC.INI (a line
// feed, a carriage return or a NUL in it), with the ODBC.INI key it was
// meant for ("DSN" for the name).
inline constexpr const char* kUnwritableValueText =
    "The value of \"%s\" holds a line break or a NUL and cannot be written to ODBC.INI.";

// Saves `record`; `with_dialog`: the dialog filled the record (every slot
// and the three check-box states) and is its owner. True when the data
// source was written. False, writing nothing, when adding without a name;
// false when SQLWriteDSNToIni refused the data source: ODBC.INI is then
// unchanged, an installer error (SQLInstallerError) says why, and with the
// dialog the warning box (resources 800 and 801) is shown too. False,
// writing nothing, when the name or a value to be written does not fit on
// one line (kUnwritableValueText, installer error 8). The writes of single
// keys are not checked otherwise.
bool SQL_ODBC_save_data_source(const SetupRecord& record, bool with_dialog);
