/*
 * Lets the user correct the name and password of a connection. SQL_ODBC_login_dialog hands the DBC
 * to the dialog as its parameter, and FDriverConnectProc fills the controls from it on Init and
 * writes to it only on OK.
 */
#include "connect/login_dialog.h"

#include "connect/dialog_templates.h"
#include "connect/settings.h"

bool FDriverConnectProc(platform::Dialog& dialog, platform::DialogMessage message, int control,
                        void* parameter) {
  auto* dbc = static_cast<DBC*>(parameter);
  switch (message) {
    case platform::DialogMessage::Init:
      // The limits equal those given to SQL_ODBC_set_field below, so an entry within them is not
      // cut when OK stores it.
      dialog.set_limit(kLoginUserNameEdit, kUserNameChars);
      dialog.set_text(kLoginUserNameEdit, SQL_ODBC_field_text(dbc->user_name, sizeof dbc->user_name));
      dialog.set_limit(kLoginPasswordEdit, kPasswordChars);
      dialog.set_text(kLoginPasswordEdit, SQL_ODBC_field_text(dbc->password, sizeof dbc->password));
      return true;
    case platform::DialogMessage::Command:
      if (control == platform::kIdOk) {
        SQL_ODBC_set_field(dbc->user_name, sizeof dbc->user_name, kUserNameChars,
                           dialog.text(kLoginUserNameEdit));
        SQL_ODBC_set_field(dbc->password, sizeof dbc->password, kPasswordChars,
                           dialog.text(kLoginPasswordEdit));
        dialog.end(1);
        return true;
      }
      // Cancel touches neither field, so the connection keeps its earlier values.
      if (control == platform::kIdCancel) {
        dialog.end(0);
        return true;
      }
      return false;
    case platform::DialogMessage::Change:
      return false;
  }
  return false;
}

int SQL_ODBC_login_dialog(DBC* dbc, void* hwnd) {
  return platform::dialog_box(hwnd, kLoginDialogTemplate, FDriverConnectProc, dbc);
}
