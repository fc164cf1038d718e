// The databases and data sources the connection tests connect to, written
// with the database builder:
//
//   <root>/db      "Shop" (letter B; users ALICE/WONDER level 1 and
//                  BOB/BUILDER level 4) and "Other" (letter C; user CAROL)
//   <root>/broken  "Shop" again, without the records of its Users form
//   <root>/de      the DataEase program files
//
// and the data sources of odbc_ini().
#pragma once

#include <filesystem>
#include <string>

#include "connect/stored_password.h"
#include "tools/builder/builder.h"

namespace connect_test {

inline constexpr const char* kUser = "ALICE";
inline constexpr const char* kPassword = "WONDER";
inline constexpr const char* kDriverName = "Varnholt ODBC Driver for DataEase";

inline dbbuild::Schema schema(const char* name, char letter, std::vector<dbbuild::UserDef> users) {
  dbbuild::Schema s;
  s.database_name = name;
  s.letter = letter;
  s.users = std::move(users);
  s.date_standard = 2;
  s.base_year = 30;
  return s;
}

// Empty on success, else what went wrong.
inline std::string build_databases(const std::filesystem::path& root) {
  std::string error;
  auto shop =
      schema("Shop", 'B', {{kUser, kPassword, 1, "", "", 0, false}, {"BOB", "BUILDER", 4, "", "", 0, false}});
  auto other = schema("Other", 'C', {{"CAROL", "CAROL1", 1, "", "", 0, false}});
  const std::string db = (root / "db").string(), de = (root / "de").string(),
                    broken = (root / "broken").string();
  if (dbbuild::write_database(shop, db, de, &error) != dbbuild::kBuildOk) return error;
  if (dbbuild::write_database(other, db, de, &error) != dbbuild::kBuildOk) return error;
  if (dbbuild::write_database(shop, broken, de, &error) != dbbuild::kBuildOk) return error;
  std::error_code ignored;
  std::filesystem::remove(root / "broken" / "USERBAAA.DBM", ignored);
  return "";
}

// The driver's section; `extra` lines are added to it.
inline std::string odbcinst_ini(const std::string& driver_library, const std::string& extra = "") {
  return std::string("[") + kDriverName + "]\nDescription = " + kDriverName + "\nDriver = " + driver_library +
         "\nSetup = " + driver_library + "\n" + extra;
}

// Data sources, the stored passwords written under `key`:
//   Shop          everything, stored user ALICE with her password
//   ShopNoUser    no stored user
//   ShopBadStore  stored user ALICE with a wrong password
//   Options       Translate no, TrueUniqueKeys and ReadOnly yes, TinyInt Yes,
//                 Replace empty
//   Broken        the database without Users records
//   NoDirectory   no "Database Directory" (DataEase Directory names nothing)
//   NoDataEase    no "DataEase Directory"
inline std::string odbc_ini(const std::filesystem::path& root, const std::string& key) {
  const std::string db = (root / "db").string(), de = (root / "de").string();
  auto source = [&](const char* name, const std::string& keys) {
    return std::string("[") + name + "]\nDriver = " + kDriverName + "\n" + keys + "\n";
  };
  const std::string shop =
      "Database Directory = " + db + "\nDatabase = Shop\nDataEase Directory = " + de + "\n";
  return source("Shop", shop + "User Name = ALICE\nPassword = " + SQL_ODBC_encrypt_password(kPassword, key)) +
         source("ShopNoUser", shop) +
         source("ShopBadStore",
                shop + "User Name = ALICE\nPassword = " + SQL_ODBC_encrypt_password("WRONG", key)) +
         source("Options",
                shop + "Translate = no\nTrueUniqueKeys = yes\nReadOnly = YES\nTinyInt = Yes\nReplace =") +
         source("Broken", "Database Directory = " + (root / "broken").string() +
                              "\nDatabase = Shop\nDataEase Directory = " + de) +
         source("NoDirectory", "Database = Shop\nDataEase Directory = " + (root / "nothing").string()) +
         source("NoDataEase", "Database Directory = " + db + "\nDatabase = Shop");
}

}  // namespace connect_test
