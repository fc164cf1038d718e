/*
 * Runs the data source dialog over one SetupRecord, which SQL_ODBC_setup_dialog hands to
 * ConfigDlgProc as the untyped parameter. On Init the controls are filled from the record and
 * ODBC.INI; Change messages only recompute whether OK is available. What the user types reaches
 * the record only on OK, when it is copied in first and the save step then works from the record.
 * Cancel leaves the record as it was.
 */
#include "connect/setup_dialog.h"

#include "connect/dialog_templates.h"
#include "connect/dictionary_browse.h"
#include "connect/setup_save.h"
#include "connect/stored_password.h"
#include "platform/profile.h"

namespace {

struct Control {
  SetupSlot slot;
  int id;
  std::size_t limit;  // 0: the template's (none)
};

constexpr Control kEdits[] = {
    {SetupSlot::DatabaseDirectory, kDatabaseDirectoryEdit, 255},
    {SetupSlot::DatabaseName, kDatabaseNameEdit, 21},
    {SetupSlot::UserName, kUserNameEdit, 15},
    {SetupSlot::Password, kPasswordEdit, 8},
    {SetupSlot::DataEaseDirectory, kDataEaseDirectoryEdit, 0},
    {SetupSlot::Replace, kReplaceEdit, 20},
};

// take() loops over kEdits but names each check box itself, because the states go into separate
// bool fields; a new row here also needs a field and a line there.
constexpr Control kChecks[] = {
    {SetupSlot::Translate, kTranslateCheck, 0},
    {SetupSlot::TrueUniqueKeys, kTrueUniqueKeysCheck, 0},
    {SetupSlot::ReadOnly, kReadOnlyCheck, 0},
};

constexpr std::size_t kDataSourceNameLimit = 52;

// A setting as the dialog opens with it: the attribute list's value, else
// the data source's key, else the default.
std::string initial(const SetupRecord& record, SetupSlot slot) {
  // Being given counts, not being non-empty: "USERNAME=" opens the field blank even when ODBC.INI
  // holds a user name. A given password is plain text and returns here, before the decryption that
  // only the stored form needs.
  const SetupValue& given = record.slot(slot);
  if (given.given) return given.value;
  const char* default_value = "";
  if (slot == SetupSlot::Translate) default_value = "Yes";
  if (slot == SetupSlot::TrueUniqueKeys || slot == SetupSlot::ReadOnly) default_value = "No";
  // unixODBC answers a read of the section "" from whichever section holds
  // the key: a dialog without a data source name reads nothing.
  if (record.name_as_given.empty()) return default_value;
  // The section is the first DSN, not the name shown: with "DSN=Old" and then "DSN=New" the dialog
  // displays New but loads the settings of Old.
  std::string stored = platform::profile_get(record.name_as_given.c_str(), SQL_ODBC_setup_key(slot),
                                             default_value, kSetupValueChars, platform::kOdbcIni);
  if (slot == SetupSlot::Password) return SQL_ODBC_decrypt_password(stored, SQL_ODBC_password_key());
  return stored;
}

void enable_ok(platform::Dialog& dialog) {
  dialog.enable(platform::kIdOk,
                !dialog.text(kDataSourceNameEdit).empty() && !dialog.text(kDatabaseNameEdit).empty());
}

void fill(platform::Dialog& dialog, const SetupRecord& record) {
  // The options part is everything below the group's top edge.
  dialog.set_height(dialog.top(kOptionsGroup));
  dialog.set_limit(kDataSourceNameEdit, kDataSourceNameLimit);
  dialog.set_text(kDataSourceNameEdit, record.dsn());
  for (const Control& edit : kEdits) {
    if (edit.limit != 0) dialog.set_limit(edit.id, edit.limit);
    dialog.set_text(edit.id, initial(record, edit.slot));
  }
  for (const Control& check : kChecks) dialog.set_checked(check.id, initial(record, check.slot) == "Yes");
  // Filling an edit control tells a Windows dialog of the change; the rule
  // for OK applies from the start.
  enable_ok(dialog);
}

void take(const platform::Dialog& dialog, SetupRecord& record) {
  // Neither name_as_given nor the given flags change here, so a new name typed over the old one
  // can still be told from it afterwards. The slots of the three check boxes keep their earlier
  // text; the bools carry the answer.
  SetupValue& name = record.slot(SetupSlot::DataSourceName);
  name.value = dialog.text(kDataSourceNameEdit);
  for (const Control& edit : kEdits) record.slot(edit.slot).value = dialog.text(edit.id);
  record.translate = dialog.checked(kTranslateCheck);
  record.true_unique_keys = dialog.checked(kTrueUniqueKeysCheck);
  record.read_only = dialog.checked(kReadOnlyCheck);
}

}  // namespace

bool ConfigDlgProc(platform::Dialog& dialog, platform::DialogMessage message, int control, void* parameter) {
  auto* record = static_cast<SetupRecord*>(parameter);
  switch (message) {
    case platform::DialogMessage::Init:
      fill(dialog, *record);
      return true;
    case platform::DialogMessage::Change:
      if (control != kDataSourceNameEdit && control != kDatabaseNameEdit) return false;
      enable_ok(dialog);
      return true;
    case platform::DialogMessage::Command:
      switch (control) {
        case kOptionsButton:
          // Undoes the shrinking done by fill(); nothing shrinks the dialog again, so the button
          // has no second use.
          dialog.set_height(dialog.dialog_template().height);
          dialog.enable(kOptionsButton, false);
          return true;
        case kBrowseButton:
          SQL_ODBC_browse_into(dialog);
          enable_ok(dialog);  // a chosen dictionary fills 403
          return true;
        case platform::kIdOk:
          take(dialog, *record);
          record->saved = SQL_ODBC_save_data_source(*record, true);
          dialog.end(kDialogOk);
          return true;
        case platform::kIdCancel:
          dialog.end(kDialogCancel);
          return true;
        default:
          return false;
      }
  }
  return false;
}

int SQL_ODBC_setup_dialog(SetupRecord& record, void* owner) {
  return platform::dialog_box(owner, kDataSourceDialogTemplate, ConfigDlgProc, &record);
}
