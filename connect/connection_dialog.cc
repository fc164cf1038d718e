#include "connect/connection_dialog.h"

#include "connect/dialog_templates.h"
#include "connect/dictionary_browse.h"
#include "connect/settings.h"

namespace {

void fill(platform::Dialog& dialog, const DBC* dbc) {
  // The options part is everything below the group's top edge.
  dialog.set_height(dialog.top(kOptionsGroup));
  dialog.set_text(kDataSourceNameEdit, dbc->dsn ? dbc->dsn : "");
  dialog.enable(kDataSourceNameEdit, false);
  dialog.set_limit(kDatabaseDirectoryEdit, 255);
  dialog.set_text(kDatabaseDirectoryEdit,
                  SQL_ODBC_field_text(dbc->database_directory, sizeof dbc->database_directory));
  dialog.set_limit(kDatabaseNameEdit, 21);
  dialog.set_text(kDatabaseNameEdit, SQL_ODBC_field_text(dbc->database, sizeof dbc->database));
  dialog.set_limit(kUserNameEdit, kUserNameChars);
  dialog.set_text(kUserNameEdit, SQL_ODBC_field_text(dbc->user_name, sizeof dbc->user_name));
  dialog.set_limit(kPasswordEdit, kPasswordChars);
  dialog.set_text(kPasswordEdit, SQL_ODBC_field_text(dbc->password, sizeof dbc->password));
  dialog.set_text(kDataEaseDirectoryEdit,
                  SQL_ODBC_field_text(dbc->dataease_directory, sizeof dbc->dataease_directory));
  dialog.set_checked(kTranslateCheck, dbc->translate != 0);
  dialog.set_checked(kTrueUniqueKeysCheck, dbc->true_unique_keys != 0);
  dialog.set_checked(kReadOnlyCheck, dbc->read_only != 0);
  dialog.set_limit(kReplaceEdit, 20);
  dialog.set_text(kReplaceEdit, SQL_ODBC_field_text(dbc->replace_pairs, sizeof dbc->replace_pairs));
}

void take(const platform::Dialog& dialog, DBC* dbc) {
  SQL_ODBC_set_field(dbc->database_directory, sizeof dbc->database_directory, kDirectoryChars,
                     dialog.text(kDatabaseDirectoryEdit));
  SQL_ODBC_set_field(dbc->database, sizeof dbc->database, kDatabaseChars, dialog.text(kDatabaseNameEdit));
  SQL_ODBC_set_field(dbc->user_name, sizeof dbc->user_name, kUserNameChars, dialog.text(kUserNameEdit));
  SQL_ODBC_set_field(dbc->password, sizeof dbc->password, kPasswordChars, dialog.text(kPasswordEdit));
  SQL_ODBC_set_field(dbc->dataease_directory, sizeof dbc->dataease_directory, kDirectoryChars,
                     dialog.text(kDataEaseDirectoryEdit));
  dbc->translate = dialog.checked(kTranslateCheck) ? 1 : 0;
  dbc->true_unique_keys = dialog.checked(kTrueUniqueKeysCheck) ? 1 : 0;
  dbc->read_only = dialog.checked(kReadOnlyCheck) ? 1 : 0;
  SQL_ODBC_set_field(dbc->replace_pairs, sizeof dbc->replace_pairs, kReplaceChars, dialog.text(kReplaceEdit));
}

}  // namespace

bool SQLConnectionDlgProc(platform::Dialog& dialog, platform::DialogMessage message, int control,
                          void* parameter) {
  auto* dbc = static_cast<DBC*>(parameter);
  switch (message) {
    case platform::DialogMessage::Init:
      fill(dialog, dbc);
      return true;
    case platform::DialogMessage::Command:
      switch (control) {
        case kOptionsButton:
          dialog.set_height(dialog.dialog_template().height);
          dialog.enable(kOptionsButton, false);
          return true;
        case kBrowseButton:
          SQL_ODBC_browse_into(dialog);
          return true;
        case platform::kIdOk:
          take(dialog, dbc);
          dialog.end(kDialogOk);
          return true;
        case platform::kIdCancel:
          dialog.end(kDialogCancel);
          return true;
        default:
          return false;
      }
    case platform::DialogMessage::Change:
      return false;
  }
  return false;
}

int SQL_ODBC_connection_dialog(DBC* dbc, void* hwnd) {
  return platform::dialog_box(hwnd, kDataSourceDialogTemplate, SQLConnectionDlgProc, dbc);
}
