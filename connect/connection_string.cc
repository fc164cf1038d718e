#include "connect/connection_string.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "connect/settings.h"
#include "connect/stored_password.h"
#include "connect/trace.h"
#include "platform/heap.h"
#include "platform/log.h"

namespace {

enum class Keyword {
  Dsn,
  Driver,
  Uid,
  Pwd,
  UserName,
  Password,
  DatabaseDirectory,
  Database,
  Directory,
  DataEase,
  Translate,
  TrueUniqueKeys,
  ReadOnly,
  Replace,
};

struct KeywordEntry {
  const char* text;
  Keyword keyword;
};

// In the order of comparison: the first that the element begins with wins.
constexpr KeywordEntry kKeywords[] = {
    {"DSN", Keyword::Dsn},
    {"DRIVER", Keyword::Driver},
    {"UID", Keyword::Uid},
    {"PWD", Keyword::Pwd},
    {"USER NAME", Keyword::UserName},
    {"PASSWORD", Keyword::Password},
    {"DATABASE DIRECTORY", Keyword::DatabaseDirectory},
    {"DATABASE", Keyword::Database},
    {"DIRECTORY", Keyword::Directory},
    {"DATAEASE", Keyword::DataEase},
    {"TRANSLATE", Keyword::Translate},
    {"TRUEUNIQUEKEYS", Keyword::TrueUniqueKeys},
    {"READONLY", Keyword::ReadOnly},
    {"REPLACE", Keyword::Replace},
};

std::optional<Keyword> match_keyword(std::string_view element) {
  for (const KeywordEntry& entry : kKeywords) {
    std::size_t length = std::strlen(entry.text);
    if (element.size() >= length && strncasecmp(element.data(), entry.text, length) == 0)
      return entry.keyword;
  }
  return std::nullopt;
}

// One value in its own heap block, wiped before it goes back (it may be a
// password).
struct ValueBlock {
  char* text = nullptr;
  std::size_t length = 0;
  ~ValueBlock() {
    if (text) {
      explicit_bzero(text, length);
      platform::heap_free(text);
    }
  }
  char* release() { return std::exchange(text, nullptr); }
};

bool copy_value(std::string_view value, ValueBlock& block) {
  if (value.size() >= platform::kMaxHeapBlock) return false;
  block.text = static_cast<char*>(platform::heap_alloc(value.size() + 1, "connection string value"));
  if (!block.text) return false;
  block.length = value.size();
  std::memcpy(block.text, value.data(), value.size());
  return true;
}

void replace_string(char*& field, ValueBlock& block) {
  platform::heap_free(field);
  field = block.release();
}

bool names_password(std::string_view keyword) {
  std::string upper(keyword);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper.find("PWD") != std::string::npos || upper.find("PASS") != std::string::npos;
}

void apply(DBC* dbc, Keyword keyword, ValueBlock& block, std::optional<std::string>& key) {
  std::string_view value(block.text, block.length);
  switch (keyword) {
    case Keyword::Dsn:
      replace_string(dbc->dsn, block);
      break;
    case Keyword::Driver:
      replace_string(dbc->driver, block);
      break;
    case Keyword::Uid:
    case Keyword::UserName:
      SQL_ODBC_set_field(dbc->user_name, sizeof dbc->user_name, kUserNameChars, value);
      break;
    case Keyword::Pwd:
      SQL_ODBC_set_field(dbc->password, sizeof dbc->password, kPasswordChars, value);
      break;
    case Keyword::Password: {
      if (!key) key = SQL_ODBC_password_key();
      std::string password = SQL_ODBC_decrypt_password(value, *key);
      SQL_ODBC_set_field(dbc->password, sizeof dbc->password, kPasswordChars, password);
      explicit_bzero(password.data(), password.size());
      break;
    }
    case Keyword::DatabaseDirectory:
    case Keyword::Directory:
      SQL_ODBC_set_field(dbc->database_directory, sizeof dbc->database_directory, kDirectoryChars, value);
      break;
    case Keyword::Database:
      SQL_ODBC_set_field(dbc->database, sizeof dbc->database, kDatabaseChars, value);
      break;
    case Keyword::DataEase:
      SQL_ODBC_set_field(dbc->dataease_directory, sizeof dbc->dataease_directory, kDirectoryChars, value);
      break;
    case Keyword::Translate:
      dbc->translate = SQL_ODBC_is_yes(value) ? 1 : 0;
      break;
    case Keyword::TrueUniqueKeys:
      dbc->true_unique_keys = SQL_ODBC_is_yes(value) ? 1 : 0;
      break;
    case Keyword::ReadOnly:
      dbc->read_only = SQL_ODBC_is_yes(value) ? 1 : 0;
      break;
    case Keyword::Replace:
      SQL_ODBC_set_field(dbc->replace_pairs, sizeof dbc->replace_pairs, kReplaceChars, value);
      break;
  }
}

const char* yes_no(std::uint8_t flag) { return flag ? "Yes;" : "No;"; }

}  // namespace

std::string SQL_ODBC_masked_connection_string(std::string_view text) {
  std::string masked;
  masked.reserve(text.size());
  while (true) {
    std::size_t end = text.find(';');
    std::string_view element = text.substr(0, end);
    std::size_t equals = element.find('=');
    if (equals != std::string_view::npos && names_password(element.substr(0, equals))) {
      masked.append(element.substr(0, equals + 1));
      masked.append("********");
    } else {
      masked.append(element);
    }
    if (end == std::string_view::npos) break;
    masked.push_back(';');
    text.remove_prefix(end + 1);
  }
  return masked;
}

int SQL_ODBC_parse_connection_string(DBC* dbc, std::string_view text) {
  std::optional<std::string> key;
  while (true) {
    if (platform::log_is_open(platform::LogId::Trace))
      connection::trace("SQLDriverConnect: \"%s\"\n", SQL_ODBC_masked_connection_string(text).c_str());
    // The element ends at the next ";": a keyword is looked for only inside
    // it, so an element without "=" ends the string instead of joining the
    // next element's keyword.
    std::size_t end = text.find(';');
    std::string_view element = text.substr(0, end);
    std::size_t equals = element.find('=');
    if (equals == std::string_view::npos || equals == 0) return 0;
    ValueBlock block;
    if (!copy_value(element.substr(equals + 1), block)) return SQLPostError(dbc->error, "S1001", 40152), -1;
    if (std::optional<Keyword> keyword = match_keyword(element)) apply(dbc, *keyword, block, key);
    if (end == std::string_view::npos) return 0;
    text.remove_prefix(end + 1);
  }
}

bool SQL_ODBC_has_dsn(const DBC* dbc) { return dbc->dsn != nullptr && dbc->dsn[0] != '\0'; }
bool SQL_ODBC_has_driver(const DBC* dbc) { return dbc->driver != nullptr && dbc->driver[0] != '\0'; }

std::string SQL_ODBC_completed_string(const DBC* dbc) {
  std::string out;
  if (SQL_ODBC_has_dsn(dbc)) {
    out.append("DSN=").append(dbc->dsn).append(";");
  } else if (SQL_ODBC_has_driver(dbc)) {
    out.append("DRIVER=").append(dbc->driver).append(";");
    out.append("Database Directory=")
        .append(SQL_ODBC_field_text(dbc->database_directory, sizeof dbc->database_directory))
        .append(";");
    out.append("Database=").append(SQL_ODBC_field_text(dbc->database, sizeof dbc->database)).append(";");
  }
  out.append("UID=").append(SQL_ODBC_field_text(dbc->user_name, sizeof dbc->user_name)).append(";");
  out.append("PWD=").append(SQL_ODBC_field_text(dbc->password, sizeof dbc->password)).append(";");
  return out;
}

std::string SQL_ODBC_prompted_string(const DBC* dbc, std::string_view key) {
  std::string out;
  if (SQL_ODBC_has_driver(dbc)) out.append("DRIVER=").append(dbc->driver).append(";");
  if (SQL_ODBC_has_dsn(dbc)) out.append("DSN=").append(dbc->dsn).append(";");
  out.append("User Name=").append(SQL_ODBC_field_text(dbc->user_name, sizeof dbc->user_name)).append(";");
  std::string password = SQL_ODBC_field_text(dbc->password, sizeof dbc->password);
  if (!password.empty()) out.append("Password=").append(SQL_ODBC_encrypt_password(password, key)).append(";");
  explicit_bzero(password.data(), password.size());
  out.append("Database Directory=")
      .append(SQL_ODBC_field_text(dbc->database_directory, sizeof dbc->database_directory))
      .append(";");
  out.append("Database=").append(SQL_ODBC_field_text(dbc->database, sizeof dbc->database)).append(";");
  out.append("DataEase Directory=")
      .append(SQL_ODBC_field_text(dbc->dataease_directory, sizeof dbc->dataease_directory))
      .append(";");
  out.append("ReadOnly=").append(yes_no(dbc->read_only));
  out.append("TrueUniqueKeys=").append(yes_no(dbc->true_unique_keys));
  out.append("Translate=").append(yes_no(dbc->translate));
  out.append("Replace=")
      .append(SQL_ODBC_field_text(dbc->replace_pairs, sizeof dbc->replace_pairs))
      .append(";");
  return out;
}

SQLRETURN SQL_ODBC_return_connection_string(DBC* dbc, const std::string& completed, SQLCHAR* szConnStrOut,
                                            SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                            std::uint32_t location) {
  if (cbConnStrOutMax > 0 && szConnStrOut != nullptr) {
    std::size_t length = std::min(completed.size(), static_cast<std::size_t>(cbConnStrOutMax - 1));
    std::memcpy(szConnStrOut, completed.data(), length);
    szConnStrOut[length] = '\0';
  }
  if (pcbConnStrOut == nullptr) return SQL_SUCCESS;
  constexpr std::size_t kLongest = std::numeric_limits<SQLSMALLINT>::max();
  *pcbConnStrOut = static_cast<SQLSMALLINT>(std::min(completed.size(), kLongest));
  if (static_cast<long>(completed.size()) > static_cast<long>(cbConnStrOutMax) - 1)
    return SQLPostError(dbc->error, "01004", location);
  return SQL_SUCCESS;
}
