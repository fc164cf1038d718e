// varnholt-setup: the driver's data sources from the command line.
//
//   varnholt-setup [--driver NAME] add DSN [KEY=VALUE ...]
//   varnholt-setup [--driver NAME] change DSN [KEY=VALUE ...]   (DSN=NEW renames)
//   varnholt-setup [--driver NAME] remove DSN
//   varnholt-setup [--driver NAME] list
//   varnholt-setup [--driver NAME] report DSN
//   varnholt-setup --help
//
// add, change and remove go through the ODBC installer's SQLConfigDataSource,
// which loads the Setup library that odbcinst.ini names for the driver
// (NAME, default "Varnholt ODBC Driver for DataEase") and calls its
// ConfigDSN without a window: the data source is written into the user's
// odbc.ini ($ODBCINI, else ~/.odbc.ini). KEY is a ConfigDSN keyword or the
// odbc.ini key it sets, in any case:
//
//   DIRECTORY  "Database Directory"   DATAEASE  "DataEase Directory"
//   DATABASE   "Database"             TRANSLATE "Translate"       Yes / No
//   USERNAME   "User Name"            TRUEKEYS  "TrueUniqueKeys"  Yes / No
//   PASSWORD   "Password" (plain;     READONLY  "ReadOnly"        Yes / No
//              stored encrypted)      REPLACE   "Replace"
//
// add refuses a data source that exists, and one whose database directory
// does not exist or holds no DataEase dictionary RDRR?AAA.DBM (with a
// database name: none of that name); change checks a directory it is given
// the same way. Nothing is written then. On a terminal add asks for the
// database directory, database name, user name, password (not echoed) and
// DataEase directory not given; without one it uses the arguments only.
// change keeps every key it is not given. list shows the data sources of
// the driver, one a line: name, database directory, database. report writes
// the setup report ODBCINFO.TXT of DSN into the driver's log directory.
//
// Exit status 0 on success (--help, -h: the usage on standard output); 1
// with a one-line message on failure; 2 for a command line that cannot be
// read.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connect/setup_report.h"
#include "database/database.h"
#include "engine/engine.h"
#include "platform/dialog.h"
#include "platform/filesystem.h"
#include "platform/log.h"
#include "platform/profile.h"

namespace {

constexpr std::uint16_t kAdd = 1;     // ODBC_ADD_DSN
constexpr std::uint16_t kChange = 2;  // ODBC_CONFIG_DSN
constexpr std::uint16_t kRemove = 3;  // ODBC_REMOVE_DSN

enum class Kind { Text, Password, YesNo };

struct Key {
  const char* keyword;  // ConfigDSN's
  const char* ini_key;  // odbc.ini's
  Kind kind;
  std::size_t max_chars;  // longer values are refused, not cut
  const char* prompt;     // asked for by add on a terminal; null: not asked
};

// The lengths are what the setup dialog accepts; a longer user name or
// password would be cut into another one.
constexpr Key kKeys[] = {
    {"DIRECTORY", "Database Directory", Kind::Text, 255, "Database Directory: "},
    {"DATABASE", "Database", Kind::Text, 21, "Database Name: "},
    {"USERNAME", "User Name", Kind::Text, 15, "User Name: "},
    {"PASSWORD", "Password", Kind::Password, 8, "Password: "},
    {"DATAEASE", "DataEase Directory", Kind::Text, 255, "DataEase Directory: "},
    {"TRANSLATE", "Translate", Kind::YesNo, 3, nullptr},
    {"TRUEKEYS", "TrueUniqueKeys", Kind::YesNo, 3, nullptr},
    {"READONLY", "ReadOnly", Kind::YesNo, 3, nullptr},
    {"REPLACE", "Replace", Kind::Text, 20, nullptr},
};

constexpr std::size_t kMaxDsnChars = 52;

bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "varnholt-setup: %s\n", message.c_str());
  return 1;
}

constexpr const char* kUsage =
    "usage: varnholt-setup [--driver NAME] add DSN [KEY=VALUE ...]\n"
    "       varnholt-setup [--driver NAME] change DSN [KEY=VALUE ...]  (DSN=NEW renames)\n"
    "       varnholt-setup [--driver NAME] remove DSN\n"
    "       varnholt-setup [--driver NAME] list\n"
    "       varnholt-setup [--driver NAME] report DSN\n"
    "       varnholt-setup --help\n"
    "KEY: DIRECTORY DATABASE USERNAME PASSWORD DATAEASE TRANSLATE TRUEKEYS READONLY REPLACE\n"
    "     (or the odbc.ini key: \"Database Directory\", \"DataEase Directory\", ...)\n"
    "add needs DIRECTORY, a directory that holds a DataEase database (RDRR?AAA.DBM);\n"
    "on a terminal it asks for what is not given. NAME: the driver's odbcinst.ini\n"
    "section (default \"Varnholt ODBC Driver for DataEase\"). The data sources are\n"
    "written to $ODBCINI, else ~/.odbc.ini.\n";

int usage(const char* why) {
  std::fprintf(stderr, "varnholt-setup: %s\n%s", why, kUsage);
  return 2;
}

const Key* find_key(std::string_view name) {
  for (const Key& key : kKeys)
    if (same(name, key.keyword) || same(name, key.ini_key)) return &key;
  return nullptr;
}

// The data source `name` as odbc.ini spells it, if it exists.
std::optional<std::string> existing(std::string_view name) {
  for (const std::string& section : platform::profile_sections(platform::kOdbcIni))
    if (same(section, name)) return section;
  return std::nullopt;
}

// The installer's attribute list: entries ended by a NUL, then an empty one.
class Attributes {
 public:
  void add(std::string_view keyword, std::string_view value) {
    text_.append(keyword);
    text_ += '=';
    text_.append(value);
    text_ += '\0';
  }
  bool has(const Key& key) const {
    for (const auto& given : given_)
      if (given == key.keyword) return true;
    return false;
  }
  void note(const Key& key, const std::string& value) {
    given_.emplace_back(key.keyword);
    values_.push_back(value);
  }
  // The value given for `key` (the last one), "" when none.
  std::string value(const Key& key) const {
    for (std::size_t i = given_.size(); i-- > 0;)
      if (given_[i] == key.keyword) return values_[i];
    return "";
  }
  std::string list() const { return text_ + '\0'; }

 private:
  std::string text_;
  std::vector<std::string> given_;
  std::vector<std::string> values_;
};

// Checks one KEY=VALUE and adds it; an error message, or "".
std::string take(Attributes& attributes, const Key& key, std::string value) {
  if (key.kind == Kind::YesNo) {
    if (same(value, "Yes"))
      value = "Yes";
    else if (same(value, "No"))
      value = "No";
    else
      return std::string(key.ini_key) + " takes Yes or No, not \"" + value + "\"";
  }
  // odbc.ini is lines of text: a line break would start a line of the
  // value's choosing, another data source's section or Driver among them.
  if (!platform::profile_value_fits(value))
    return std::string(key.ini_key) + " may not hold a line break or a NUL";
  if (value.size() > key.max_chars)
    return std::string(key.ini_key) + " holds at most " + std::to_string(key.max_chars) + " characters";
  attributes.add(key.keyword, value);
  attributes.note(key, value);
  return "";
}

// Why `directory` cannot be a data source's database directory, or "": it
// must exist and hold a dictionary RDRR?AAA.DBM, and one of `database` when
// that is given. The dictionaries are found as a connection finds them.
std::string check_database(const std::string& directory, const std::string& database) {
  if (directory.empty()) return "the database directory is empty";
  const platform::FileResult<std::vector<std::string>> found =
      platform::list_matching_files(directory, "RDRR?AAA.DBM");
  if (!found.ok()) {
    if (platform::file_missing(found.error)) return "no directory " + directory;
    return "cannot read the directory " + directory;
  }
  if (found.value.empty()) return directory + " holds no DataEase database (no dictionary RDRR?AAA.DBM)";
  if (database.empty()) return "";
  QM* env = nullptr;
  DB* connection = nullptr;
  std::int32_t rc = QM_open_env(&env);
  if (rc >= 0) rc = QM_open_connection(&connection);
  char name[13] = {};
  if (rc >= 0) rc = QM_get_database_filename(directory.c_str(), database.c_str(), name, sizeof name);
  if (env != nullptr) {
    QM_set_env(env);
    QM_close_env();
  }
  if (rc == kErrorUnknownDatabase) return "no database " + database + " in " + directory;
  if (rc < 0)
    return "the dictionaries in " + directory +
           " cannot be read: " + QM_error_message(static_cast<std::int16_t>(rc));
  return "";
}

// The one-line reason of a failed installer call.
std::string installer_failure(const std::string& what, const std::string& driver) {
  std::string message = platform::installer_error_message();
  if (message.empty())
    message = "the installer could not run the setup of \"" + driver +
              "\" (is it in odbcinst.ini with Setup = the path of libVarnholt.so?)";
  return what + ": " + message;
}

int configure(std::uint16_t request, const std::string& driver, const std::string& dsn,
              const std::vector<std::string>& settings) {
  if (dsn.empty() || dsn.find('=') != std::string::npos) return usage("a data source name comes first");
  if (dsn.size() > kMaxDsnChars) return fail("a data source name holds at most 52 characters");
  if (!platform::profile_value_fits(dsn))
    return fail("a data source name may not hold a line break or a NUL");
  std::optional<std::string> old = existing(dsn);
  if (request == kAdd && old)
    return fail("data source \"" + dsn + "\" exists; change it, or remove it first");
  if (request != kAdd && !old) return fail("no data source \"" + dsn + "\"");

  Attributes attributes;
  attributes.add("DSN", request == kAdd ? dsn : *old);
  std::string final_name = request == kAdd ? dsn : *old;
  for (const std::string& setting : settings) {
    std::size_t equals = setting.find('=');
    if (equals == std::string::npos || request == kRemove)
      return usage(("cannot read \"" + setting + "\"").c_str());
    std::string name = setting.substr(0, equals), value = setting.substr(equals + 1);
    if (same(name, "DSN") && request == kChange) {
      if (value.empty() || value.size() > kMaxDsnChars)
        return fail("the new name must have 1 to 52 characters");
      if (!platform::profile_value_fits(value))
        return fail("a data source name may not hold a line break or a NUL");
      if (!same(value, *old) && existing(value)) return fail("data source \"" + value + "\" exists");
      attributes.add("DSN", value);
      final_name = value;
      continue;
    }
    const Key* key = find_key(name);
    if (key == nullptr) return usage(("unknown key \"" + name + "\"").c_str());
    std::string error = take(attributes, *key, value);
    if (!error.empty()) return fail(error);
  }

  if (request == kAdd) {
    if (std::unique_ptr<platform::Terminal> terminal = platform::terminal_open()) {
      for (const Key& key : kKeys) {
        if (key.prompt == nullptr || attributes.has(key)) continue;
        std::string answer;
        if (!terminal->ask(key.prompt, key.kind != Kind::Password, answer)) return fail("cancelled");
        if (answer.empty()) continue;
        std::string error = take(attributes, key, answer);
        if (!error.empty()) return fail(error);
      }
    }
  }

  if (request == kAdd && !attributes.has(kKeys[0]))
    return fail("a database directory is needed: DIRECTORY=/path/of/the/database");
  if (attributes.has(kKeys[0])) {
    std::string error = check_database(attributes.value(kKeys[0]), attributes.value(kKeys[1]));
    if (!error.empty()) return fail(error);
  }

  std::string list = attributes.list();
  if (!platform::installer_config_data_source(nullptr, request, driver.c_str(), list.c_str())) {
    const char* what = request == kAdd      ? "cannot add"
                       : request == kChange ? "cannot change"
                                            : "cannot remove";
    return fail(installer_failure(std::string(what) + " \"" + dsn + "\"", driver));
  }
  if (request == kRemove && existing(dsn)) return fail("data source \"" + dsn + "\" is still there");
  if (request != kRemove && !existing(final_name))
    return fail("data source \"" + final_name + "\" was not written");
  return 0;
}

int list(const std::string& driver) {
  std::string library = platform::profile_get(driver.c_str(), "Driver", "", 4095, platform::kOdbcinstIni);
  for (const std::string& section : platform::profile_sections(platform::kOdbcIni)) {
    if (same(section, "ODBC Data Sources") || same(section, "ODBC")) continue;
    std::string of = platform::profile_get(section.c_str(), "Driver", "", 4095, platform::kOdbcIni);
    if (!same(of, driver) && (library.empty() || of != library)) continue;
    std::string directory =
        platform::profile_get(section.c_str(), "Database Directory", "", 4095, platform::kOdbcIni);
    std::string database = platform::profile_get(section.c_str(), "Database", "", 255, platform::kOdbcIni);
    std::printf("%s\t%s\t%s\n", section.c_str(), directory.c_str(), database.c_str());
  }
  return 0;
}

int report(const std::string& driver, const std::string& dsn) {
  std::optional<std::string> name = existing(dsn);
  if (!name) return fail("no data source \"" + dsn + "\"");
  // The driver's logs and its report go to the directory its switch names.
  platform::log_set_directory(
      platform::profile_get(driver.c_str(), "Log Directory", "", 4095, platform::kOdbcinstIni));
  SQL_ODBC_setup_report(name->c_str());
  std::string path = platform::log_directory();
  if (!path.empty() && path.back() != '/') path += '/';
  std::printf("%sODBCINFO.TXT\n", path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string driver = platform::kDriverSection;
  if (args.size() >= 2 && args[0] == "--driver") {
    driver = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.empty()) return usage("no command");
  const std::string command = args[0];
  const std::string dsn = args.size() > 1 ? args[1] : "";
  std::vector<std::string> settings;
  if (args.size() > 2) settings.assign(args.begin() + 2, args.end());
  if (command == "list") return args.size() == 1 ? list(driver) : usage("list takes no arguments");
  if (command == "report") return args.size() == 2 ? report(driver, dsn) : usage("report takes one DSN");
  if (command == "remove" && args.size() != 2) return usage("remove takes one DSN");
  if (command == "add") return configure(kAdd, driver, dsn, settings);
  if (command == "change") return configure(kChange, driver, dsn, settings);
  if (command == "remove") return configure(kRemove, driver, dsn, settings);
  return usage(("unknown command \"" + command + "\"").c_str());
}
