// The databases and data sources the connection tests connect to, written
// with the database builder:
//
//   <root>/db      "Shop" (letter B; users ALICE/WONDER level 1 and
//                  BOB/BUILDER level 4) and "Other" (letter C; users CAROL
//                  and DAVE, whose password kDavesPassword holds ";", "{",
//                  "}" and "=" and is as long as DataEase allows)
//   <root>/broken  "Shop" again, without the records of its Users form
//   <root>/de      the DataEase program files
//   long_directory(root), a directory path of 95 characters, and
//   cut_directory(root), its first 79 characters, a directory of its own:
//                  each "Shop" with its own DataEase files; only the long
//                  one has user LONG/WONDER, only the cut one CUT/WONDER
//
// and the data sources of odbc_ini().
#pragma once

#include <filesystem>
#include <string>

#include "connect/stored_password.h"
#include "tools/builder/builder.h"
#include "util/odbc_profiles.h"

namespace connect_test {

inline constexpr const char* kUser = "ALICE";
inline constexpr const char* kPassword = "WONDER";
using test_util::kDriverName;
inline constexpr const char* kDavesPassword = "T;}b{=3x";

inline std::string cut_directory(const std::filesystem::path& root) {
  std::string path = (root / "cut-").string();
  path.resize(79, 'c');
  return path;
}
inline std::string long_directory(const std::filesystem::path& root) {
  std::string path = cut_directory(root);
  path.resize(95, 'l');
  return path;
}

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
  // The cut directory must still end in its own name at 79 characters.
  if ((root / "cut-").string().size() >= 79) return "the test directory's path is too long: " + root.string();
  std::string error;
  auto shop =
      schema("Shop", 'B', {{kUser, kPassword, 1, "", "", 0, false}, {"BOB", "BUILDER", 4, "", "", 0, false}});
  auto other =
      schema("Other", 'C',
             {{"CAROL", "CAROL1", 1, "", "", 0, false}, {"DAVE", kDavesPassword, 1, "", "", 0, false}});
  auto long_shop = schema("Shop", 'B', {{"LONG", kPassword, 1, "", "", 0, false}});
  auto cut_shop = schema("Shop", 'B', {{"CUT", kPassword, 1, "", "", 0, false}});
  const std::string db = (root / "db").string(), de = (root / "de").string(),
                    broken = (root / "broken").string();
  if (dbbuild::write_database(shop, db, de, &error) != dbbuild::kBuildOk) return error;
  if (dbbuild::write_database(other, db, de, &error) != dbbuild::kBuildOk) return error;
  if (dbbuild::write_database(shop, broken, de, &error) != dbbuild::kBuildOk) return error;
  const std::string long_db = long_directory(root), cut_db = cut_directory(root);
  if (dbbuild::write_database(long_shop, long_db, long_db, &error) != dbbuild::kBuildOk) return error;
  if (dbbuild::write_database(cut_shop, cut_db, cut_db, &error) != dbbuild::kBuildOk) return error;
  std::error_code ignored;
  std::filesystem::remove(root / "broken" / "USERBAAA.DBM", ignored);
  return "";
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
//   Long          long_directory() as Database and DataEase Directory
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
                shop +
                    "Translate = no\nTrueUniqueKeys = yes\nReadOnly = YES\nTinyInt = Yes\nReplace =\n"
                    "Transaction Record Locks = 25") +
         source("Broken", "Database Directory = " + (root / "broken").string() +
                              "\nDatabase = Shop\nDataEase Directory = " + de) +
         source("NoDirectory", "Database = Shop\nDataEase Directory = " + (root / "nothing").string()) +
         source("NoDataEase", "Database Directory = " + db + "\nDatabase = Shop") +
         source("Long", "Database Directory = " + long_directory(root) +
                            "\nDatabase = Shop\nDataEase Directory = " + long_directory(root));
}

}  // namespace connect_test
