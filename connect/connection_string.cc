#include "connect/connection_string.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "connect/refusals.h"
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

// Sets what `keyword` names; 0, or -1 after posting the refusal of a value
// that does not fit its field.
int apply(DBC* dbc, Keyword keyword, ValueBlock& block, std::optional<std::string>& key) {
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
      if (!SQL_ODBC_value_fits(dbc, LimitedValue::UserName, value)) return -1;
      SQL_ODBC_set_field(dbc->user_name, sizeof dbc->user_name, kUserNameChars, value);
      break;
    case Keyword::Pwd:
      if (!SQL_ODBC_value_fits(dbc, LimitedValue::Password, value)) return -1;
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
      if (!SQL_ODBC_value_fits(dbc, LimitedValue::DatabaseDirectory, value)) return -1;
      SQL_ODBC_set_field(dbc->database_directory, sizeof dbc->database_directory, kDirectoryChars, value);
      break;
    case Keyword::Database:
      SQL_ODBC_set_field(dbc->database, sizeof dbc->database, kDatabaseChars, value);
      break;
    case Keyword::DataEase:
      if (!SQL_ODBC_value_fits(dbc, LimitedValue::DataEaseDirectory, value)) return -1;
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
  return 0;
}

const char* yes_no(std::uint8_t flag) { return flag ? "Yes;" : "No;"; }

// One element of a connection string. A value that begins with "{" runs to
// the matching "}", holding any ";" and "=", with "}}" standing for one
// "}"; text between that "}" and the next ";" belongs to no value. A "{"
// never closed takes the rest of the string.
struct Element {
  std::string_view keyword;  // the text before "="
  bool has_equals = false;
  std::string value;       // braces taken off; may be a password, wiped
  std::size_t length = 0;  // characters the element takes, its ";" included
  bool separated = false;  // a ";" ended it: another element may follow
  ~Element() { explicit_bzero(value.data(), value.size()); }
};

void read_element(std::string_view text, Element& e) {
  std::size_t equals = text.find('=');
  std::size_t semicolon = text.find(';');
  if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
    e.keyword = text.substr(0, semicolon);
    e.separated = semicolon != std::string_view::npos;
    e.length = e.separated ? semicolon + 1 : text.size();
    return;
  }
  e.keyword = text.substr(0, equals);
  e.has_equals = true;
  std::size_t at = equals + 1;
  // Room for the whole rest at once: no partial copy of a password is left
  // behind in a block given back while growing.
  e.value.reserve(text.size() - at);
  if (at < text.size() && text[at] == '{') {
    std::size_t i = at + 1;
    bool closed = false;
    while (i < text.size()) {
      if (text[i] == '}') {
        if (i + 1 < text.size() && text[i + 1] == '}') {
          e.value.push_back('}');
          i += 2;
          continue;
        }
        closed = true;
        ++i;
        break;
      }
      e.value.push_back(text[i++]);
    }
    if (!closed) {
      e.length = text.size();
      return;
    }
    semicolon = text.find(';', i);
  } else {
    e.value.assign(
        text.substr(at, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - at));
  }
  e.separated = semicolon != std::string_view::npos;
  e.length = e.separated ? semicolon + 1 : text.size();
}

// A value as an element of a completed string: in braces, with "}" doubled,
// when it holds a character that would end or open a value there, or a
// blank (driver names hold blanks and are always written braced).
void append_element(std::string& out, const char* keyword, std::string_view value) {
  out.append(keyword).append("=");
  if (value.find_first_of(";{} \t") == std::string_view::npos) {
    out.append(value);
  } else {
    out.push_back('{');
    for (char c : value) {
      out.push_back(c);
      if (c == '}') out.push_back('}');
    }
    out.push_back('}');
  }
  out.push_back(';');
}

void append_field(std::string& out, const char* keyword, const char* field, std::size_t size) {
  std::string value = SQL_ODBC_field_text(field, size);
  append_element(out, keyword, value);
  explicit_bzero(value.data(), value.size());
}

}  // namespace

std::string SQL_ODBC_masked_connection_string(std::string_view text) {
  constexpr const char* kMask = "********";
  std::string masked;
  masked.reserve(text.size());
  while (!text.empty()) {
    Element e;
    read_element(text, e);
    // Shown: the elements the driver reads, other than passwords. Anything
    // else may be the rest of a password the application did not brace
    // ("PWD=Tr0ub;4dor&3"), so nothing of it is shown.
    std::optional<Keyword> keyword = e.has_equals ? match_keyword(e.keyword) : std::nullopt;
    if (e.length == (e.separated ? 1u : 0u)) {
      // an empty element shows as it is
    } else if (!keyword) {
      masked.append(kMask);
    } else if (*keyword == Keyword::Pwd || *keyword == Keyword::Password || names_password(e.keyword)) {
      masked.append(e.keyword).append("=").append(kMask);
    } else {
      masked.append(text.substr(0, e.length - (e.separated ? 1 : 0)));
    }
    if (e.separated) masked.push_back(';');
    text.remove_prefix(e.length);
  }
  return masked;
}

int SQL_ODBC_parse_connection_string(DBC* dbc, std::string_view text) {
  std::optional<std::string> key;
  while (true) {
    if (platform::log_is_open(platform::LogId::Trace))
      connection::trace("SQLDriverConnect: \"%s\"\n", SQL_ODBC_masked_connection_string(text).c_str());
    Element e;
    read_element(text, e);
    if (!e.has_equals || e.keyword.empty()) return 0;
    ValueBlock block;
    if (!copy_value(e.value, block)) return SQLPostError(dbc->error, "S1001", 40152), -1;
    if (std::optional<Keyword> keyword = match_keyword(e.keyword))
      if (apply(dbc, *keyword, block, key) < 0) return -1;
    if (!e.separated) return 0;
    text.remove_prefix(e.length);
  }
}

bool SQL_ODBC_has_dsn(const DBC* dbc) { return dbc->dsn != nullptr && dbc->dsn[0] != '\0'; }
bool SQL_ODBC_has_driver(const DBC* dbc) { return dbc->driver != nullptr && dbc->driver[0] != '\0'; }

std::string SQL_ODBC_completed_string(const DBC* dbc) {
  std::string out;
  if (SQL_ODBC_has_dsn(dbc)) {
    append_element(out, "DSN", dbc->dsn);
  } else if (SQL_ODBC_has_driver(dbc)) {
    append_element(out, "DRIVER", dbc->driver);
    append_field(out, "Database Directory", dbc->database_directory, sizeof dbc->database_directory);
    append_field(out, "Database", dbc->database, sizeof dbc->database);
  }
  append_field(out, "UID", dbc->user_name, sizeof dbc->user_name);
  append_field(out, "PWD", dbc->password, sizeof dbc->password);
  return out;
}

std::string SQL_ODBC_prompted_string(const DBC* dbc, std::string_view key) {
  std::string out;
  if (SQL_ODBC_has_driver(dbc)) append_element(out, "DRIVER", dbc->driver);
  if (SQL_ODBC_has_dsn(dbc)) append_element(out, "DSN", dbc->dsn);
  append_field(out, "User Name", dbc->user_name, sizeof dbc->user_name);
  std::string password = SQL_ODBC_field_text(dbc->password, sizeof dbc->password);
  if (!password.empty()) append_element(out, "Password", SQL_ODBC_encrypt_password(password, key));
  explicit_bzero(password.data(), password.size());
  append_field(out, "Database Directory", dbc->database_directory, sizeof dbc->database_directory);
  append_field(out, "Database", dbc->database, sizeof dbc->database);
  append_field(out, "DataEase Directory", dbc->dataease_directory, sizeof dbc->dataease_directory);
  out.append("ReadOnly=").append(yes_no(dbc->read_only));
  out.append("TrueUniqueKeys=").append(yes_no(dbc->true_unique_keys));
  out.append("Translate=").append(yes_no(dbc->translate));
  append_field(out, "Replace", reinterpret_cast<const char*>(dbc->replace_pairs), sizeof dbc->replace_pairs);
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
