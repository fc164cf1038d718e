// The data-source dialog "CONFIGDSN" in its connection form, which
// SQLDriverConnect shows under SQL_DRIVER_PROMPT or without a connection
// string: the connection's values to check and change before connecting.
#pragma once

#include "odbc/handles.h"
#include "platform/dialog.h"

// Its dialog procedure; `parameter` is the DBC. Init hides the options part
// (the dialog ends at the top edge of group 500), disables the data source
// name (400) and fills the other controls from the connection: 402 (at most
// 255), 403 (21), 404 (15), 405 (8, password style), 406, the check boxes
// 501 Translate, 502 True Unique Keys, 503 Read Only and 504 (20) the
// replace pairs. "Options >>" (303) shows the options part and disables
// itself; "Browse" (301) fills 402 and 403 from a chosen dictionary. OK
// copies the controls back, each cut to its field (directories 4095
// characters, which the 255 of their controls never reach, database 20,
// user name 15, password 8, replace pairs 19: no more than the controls
// take), and
// ends with IDOK (1); Cancel ends with IDCANCEL (2).
bool SQLConnectionDlgProc(platform::Dialog& dialog, platform::DialogMessage message, int control,
                          void* parameter);

// Shows the dialog owned by `hwnd`: IDOK, IDCANCEL, or -1 when it could not
// be shown (the connection is then unchanged).
int SQL_ODBC_connection_dialog(DBC* dbc, void* hwnd);
