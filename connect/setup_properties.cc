/*
 * Builds the property list afresh on every call, nine rows from constants and the TinyInt row from
 * the driver's own setting.
 */
#include "connect/setup_properties.h"

#include "connect/settings.h"

std::vector<SetupProperty> SQL_ODBC_setup_properties() {
  using Kind = SetupPropertyKind;
  std::string tinyint = SQL_ODBC_driver_value("TinyInt", "Yes", 3);
  // The names must match the keys in setup_record.cc, which the dialog reads by, and the defaults
  // of Translate, TrueUniqueKeys and ReadOnly are repeated in initial() of setup_dialog.cc, so
  // change them together. TinyInt has no SetupSlot: neither the dialog nor the attribute list sets
  // it.
  return {
      {"Database Directory", "", Kind::Text, "Directory of the DataEase database (its RDRR?AAA.DBM)."},
      {"Database", "", Kind::Text, "DataEase database name, as the dictionary holds it."},
      {"User Name", "", Kind::Text, "DataEase user signed on when the application's user is refused."},
      {"Password", "", Kind::Password,
       "Stored form of the DataEase user's password (16 hexadecimal digits, as varnholt-setup writes it)."},
      {"DataEase Directory", "", Kind::Text, "Directory of the DataEase program and configuration files."},
      {"Translate", "Yes", Kind::YesNo,
       "Translate names and text between the OEM and the client character set."},
      {"TrueUniqueKeys", "No", Kind::YesNo, "Report and use unique indexes as truly unique."},
      {"ReadOnly", "No", Kind::YesNo, "Refuse INSERT, UPDATE and DELETE."},
      {"Replace", kDefaultReplacePairs, Kind::Text,
       "Pairs of characters: the first as DataEase names hold it, the second as applications see it."},
      {"TinyInt", tinyint, Kind::YesNo, "Type one-byte DataEase numbers as TINYINT (No: as SMALLINT)."},
  };
}
