#include "connect/setup_save.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "connect/stored_password.h"
#include "platform/message_sink.h"
#include "platform/profile.h"

namespace {

// Longest value of a key kept when an old section is written back.
constexpr std::size_t kKeptValueChars = 4095;

constexpr SetupSlot kKeySlots[] = {
    SetupSlot::DatabaseDirectory, SetupSlot::DatabaseName,      SetupSlot::UserName,
    SetupSlot::Password,          SetupSlot::DataEaseDirectory, SetupSlot::Translate,
    SetupSlot::TrueUniqueKeys,    SetupSlot::ReadOnly,          SetupSlot::Replace};

const char* yes_no(bool yes) { return yes ? "Yes" : "No"; }

struct KeyValue {
  std::string key;
  std::string value;
};

// Whether this save writes `slot`'s key.
bool writes(const SetupRecord& record, SetupSlot slot, bool with_dialog) {
  return with_dialog || record.slot(slot).given;
}

// The keys of the old section that this save neither writes nor replaces
// by SQLWriteDSNToIni's "Driver", with their values.
std::vector<KeyValue> kept_keys(const SetupRecord& record, bool with_dialog) {
  std::vector<KeyValue> kept;
  if (record.adding || record.name_as_given.empty()) return kept;
  const char* section = record.name_as_given.c_str();
  for (std::string& key : platform::profile_keys(section, platform::kOdbcIni)) {
    if (strcasecmp(key.c_str(), "Driver") == 0) continue;
    bool written = false;
    for (SetupSlot slot : kKeySlots)
      if (writes(record, slot, with_dialog) && strcasecmp(key.c_str(), SQL_ODBC_setup_key(slot)) == 0)
        written = true;
    if (written) continue;
    std::string value = platform::profile_get(section, key.c_str(), "", kKeptValueChars, platform::kOdbcIni);
    kept.push_back({std::move(key), std::move(value)});
  }
  return kept;
}

std::string key_value(const SetupRecord& record, SetupSlot slot, bool with_dialog) {
  const std::string& value = record.slot(slot).value;
  switch (slot) {
    case SetupSlot::Password:
      return SQL_ODBC_encrypt_password(value, SQL_ODBC_password_key());
    case SetupSlot::Translate:
      return yes_no(with_dialog ? record.translate : value == "Yes");
    case SetupSlot::TrueUniqueKeys:
      return yes_no(with_dialog ? record.true_unique_keys : value == "Yes");
    case SetupSlot::ReadOnly:
      return yes_no(with_dialog ? record.read_only : value == "Yes");
    default:
      return value;
  }
}

void report_failed_write(const std::string& dsn, bool with_dialog) {
  std::vector<char> text(std::char_traits<char>::length(kSaveFailedText) + dsn.size() + 1);
  std::snprintf(text.data(), text.size(), kSaveFailedText, dsn.c_str());
  platform::installer_post_error(platform::kInstallerErrorCreateDsnFailed, text.data());
  if (with_dialog) platform::message_sink(text.data(), kSaveFailedCaption);
}

// The ODBC.INI key of the first value this save would write that cannot
// stand on one line, or null when all fit. A name with a bracket is left to
// SQLWriteDSNToIni, which refuses it with its own reason.
const char* unwritable_key(const SetupRecord& record, bool with_dialog) {
  if (!platform::profile_value_fits(record.dsn())) return "DSN";
  for (SetupSlot slot : kKeySlots)
    if (writes(record, slot, with_dialog) &&
        !platform::profile_value_fits(key_value(record, slot, with_dialog)))
      return SQL_ODBC_setup_key(slot);
  return nullptr;
}

void report_unwritable(const char* key, bool with_dialog) {
  std::vector<char> text(std::char_traits<char>::length(kUnwritableValueText) + std::strlen(key) + 1);
  std::snprintf(text.data(), text.size(), kUnwritableValueText, key);
  platform::installer_post_error(platform::kInstallerErrorInvalidKeywordValue, text.data());
  if (with_dialog) platform::message_sink(text.data(), kSaveFailedCaption);
}

}  // namespace

bool SQL_ODBC_save_data_source(const SetupRecord& record, bool with_dialog) {
  const std::string& dsn = record.dsn();
  if (record.adding && dsn.empty()) {
    platform::installer_post_error(platform::kInstallerErrorInvalidDsn, "No data source name was given.");
    return false;
  }
  // Refused before SQLWriteDSNToIni empties the section: nothing is lost.
  if (const char* key = unwritable_key(record, with_dialog)) {
    report_unwritable(key, with_dialog);
    return false;
  }
  // Read before SQLWriteDSNToIni empties the section.
  std::vector<KeyValue> kept = kept_keys(record, with_dialog);

  if (!platform::profile_write_dsn(dsn, record.driver)) {
    report_failed_write(dsn, with_dialog);
    return false;
  }
  for (SetupSlot slot : kKeySlots) {
    if (!writes(record, slot, with_dialog)) continue;
    std::string value = key_value(record, slot, with_dialog);
    platform::profile_write(dsn, SQL_ODBC_setup_key(slot), value, platform::kOdbcIni);
  }
  for (const KeyValue& key : kept) platform::profile_write(dsn, key.key, key.value, platform::kOdbcIni);

  if (!record.name_as_given.empty() && strcasecmp(record.name_as_given.c_str(), dsn.c_str()) != 0)
    platform::profile_remove_dsn(record.name_as_given.c_str());
  return true;
}
