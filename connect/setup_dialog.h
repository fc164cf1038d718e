// The data-source dialog "CONFIGDSN" in its setup form, which ConfigDSN
// shows when the installer passed a parent window.
#pragma once

#include "connect/setup_record.h"
#include "platform/dialog.h"

// Its dialog procedure; `parameter` is the SetupRecord.
//
// Init: hides the options part (the dialog ends at the top edge of group
// 500, "Options >>" brings it back). Fills 400 with the data source name;
// every other control from its slot when the attribute list gave it, else
// from the data source's ODBC.INI key (the section of the name as given),
// with the defaults "" for the texts and Replace, "Yes" for Translate and
// "No" for TrueUniqueKeys and ReadOnly; the stored "Password" is shown
// decrypted. A check box is checked when its value is exactly "Yes" (so a
// Translate of "yes", which a connection takes as Yes, shows unchecked).
// Edit limits: 400 52, 402 255, 403 21, 404 15, 405 8, 504 20. OK starts
// enabled exactly when 400 and 403 both hold text.
//
// Change of 400 or 403: OK enabled only while both hold text. "Options >>"
// (303): shows the options part and disables itself. "Browse" (301): the
// dictionary chooser fills 402 and 403 (dictionary_browse.h). OK (1): reads
// every control into the record, runs the save step with the dialog
// (setup_save.h), keeps its answer in record.saved and ends the dialog
// with IDOK whatever it answered. Cancel (2): ends it with IDCANCEL.
bool ConfigDlgProc(platform::Dialog& dialog, platform::DialogMessage message, int control, void* parameter);

// Shows the dialog owned by `owner`: IDOK, IDCANCEL, or -1 when it could not
// be shown.
int SQL_ODBC_setup_dialog(SetupRecord& record, void* owner);
