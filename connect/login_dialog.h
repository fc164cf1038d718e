// The login dialog "EDRIVERCONNECT" that SQLDriverConnect shows while
// DataEase refuses the user name or password.
#pragma once

#include "odbc/handles.h"
#include "platform/dialog.h"

// Its dialog procedure; `parameter` is the DBC. Init fills the user name
// (101, at most 15 characters) and the password (102, password style, at
// most 8) from the connection; OK copies them back and ends the dialog with
// 1; Cancel ends it with 0.
bool FDriverConnectProc(platform::Dialog& dialog, platform::DialogMessage message, int control,
                        void* parameter);

// Shows the login dialog owned by `hwnd`: 1 (OK: user_name and password
// hold what was entered), 0 (Cancel) or -1 (it could not be shown).
int SQL_ODBC_login_dialog(DBC* dbc, void* hwnd);
