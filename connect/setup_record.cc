/*
 * Turns the installer's attribute list into SetupRecord slots and, separately, into a masked line
 * for the trace. Both go through for_each_entry, which splits the list without judging it; each
 * caller decides what to do with odd entries. One keyword table serves the parsing and the lookup
 * of ODBC.INI keys.
 */
#include "connect/setup_record.h"

#include <strings.h>

#include <cstring>

namespace {

struct Keyword {
  const char* keyword;
  SetupSlot slot;
  const char* key;
};

constexpr Keyword kKeywords[] = {
    {"DSN", SetupSlot::DataSourceName, ""},
    {"DIRECTORY", SetupSlot::DatabaseDirectory, "Database Directory"},
    {"DATABASE", SetupSlot::DatabaseName, "Database"},
    {"USERNAME", SetupSlot::UserName, "User Name"},
    {"PASSWORD", SetupSlot::Password, "Password"},
    {"DATAEASE", SetupSlot::DataEaseDirectory, "DataEase Directory"},
    {"TRANSLATE", SetupSlot::Translate, "Translate"},
    {"TRUEKEYS", SetupSlot::TrueUniqueKeys, "TrueUniqueKeys"},
    {"READONLY", SetupSlot::ReadOnly, "ReadOnly"},
    {"REPLACE", SetupSlot::Replace, "Replace"},
};

bool names_password(std::string_view keyword) {
  std::string upper;
  for (char c : keyword) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return upper.find("PWD") != std::string::npos || upper.find("PASS") != std::string::npos;
}

// Calls `entry(keyword, value, has_equals)` for each entry of the list.
template <class Entry>
void for_each_entry(const char* attributes, Entry&& entry) {
  if (attributes == nullptr) return;
  // Each step passes one entry and its NUL, 8 characters for "DSN=Old", and the walk stops at an
  // empty entry, so the last entry needs a second NUL after its own.
  for (const char* at = attributes; *at != '\0'; at += std::strlen(at) + 1) {
    std::string_view text(at);
    // Only the first "=" splits, so "REPLACE=a=b" gives the value "a=b".
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
      entry(text, std::string_view(), false);
    else
      entry(text.substr(0, equals), text.substr(equals + 1), true);
  }
}

}  // namespace

const char* SQL_ODBC_setup_key(SetupSlot slot) {
  for (const Keyword& k : kKeywords)
    if (k.slot == slot) return k.key;
  return "";
}

void SQL_ODBC_parse_setup_attributes(SetupRecord& record, const char* attributes) {
  bool have_name = false;
  for_each_entry(attributes, [&](std::string_view keyword, std::string_view value, bool has_equals) {
    if (!has_equals || keyword.size() > kSetupKeywordMaxChars) return;
    for (const Keyword& k : kKeywords) {
      // The lengths must agree first: strncasecmp over the given length alone would take "DATA"
      // for DATABASE.
      if (std::strlen(k.keyword) != keyword.size() ||
          strncasecmp(k.keyword, keyword.data(), keyword.size()) != 0)
        continue;
      SetupValue& slot = record.slot(k.slot);
      slot.given = true;
      slot.value.assign(value.substr(0, kSetupValueChars));
      // The flag, not an empty name, marks the first DSN: after "DSN=" a later "DSN=New" fills the
      // slot, but name_as_given stays empty.
      if (k.slot == SetupSlot::DataSourceName && !have_name) {
        record.name_as_given = slot.value;
        have_name = true;
      }
      return;
    }
  });
}

// Works on the raw entries, so keywords that the parser skips appear too, and values are not cut
// to 255 characters.
std::string SQL_ODBC_masked_setup_attributes(const char* attributes) {
  std::string line;
  for_each_entry(attributes, [&](std::string_view keyword, std::string_view value, bool has_equals) {
    if (!line.empty()) line += ';';
    if (!has_equals) {
      // Perhaps the rest of a value that held a NUL: nothing of it shows.
      line += "********";
      return;
    }
    line.append(keyword);
    line += '=';
    if (names_password(keyword))
      line += "********";
    else
      line.append(value);
  });
  return line;
}
