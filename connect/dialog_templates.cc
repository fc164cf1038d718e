/*
 * Constant tables that describe two dialogs; nothing here runs. The arrays hold the controls of a
 * dialog in order, and the templates at the end join an array to its resource name, caption, font
 * and overall size. Dialog code refers to the controls by the numbers of the header, so a number
 * changed there changes both sides, while positions and captions are set here.
 */
#include "connect/dialog_templates.h"

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::kIdStatic;

// A row reads: number, kind, text, x, y, width, height, most characters an edit accepts, style
// flags. The limits 15 and 8 equal kUserNameChars and kPasswordChars of settings.h, so that an
// entry fits the connection's fields; keep them in step.
constexpr ControlTemplate kLoginControls[] = {
    {kIdStatic, ControlKind::Label, "&User Name:", 8, 6, 110, 10, 0, 0},
    {kLoginUserNameEdit, ControlKind::Edit, "", 8, 16, 110, 12, 15, 0},
    {kIdStatic, ControlKind::Label, "&Password:", 8, 34, 110, 10, 0, 0},
    {kLoginPasswordEdit, ControlKind::Edit, "", 8, 44, 110, 12, 8, platform::kStylePassword},
    {platform::kIdOk, ControlKind::DefaultButton, "OK", 126, 6, 46, 14, 0, 0},
    {platform::kIdCancel, ControlKind::Button, "Cancel", 126, 24, 46, 14, 0, 0},
};

// Template order is the tab order, and the order in which a terminal asks:
// "Browse" comes before the two fields it fills.
constexpr ControlTemplate kDataSourceControls[] = {
    {kDataSourceNameLabel, ControlKind::Label, "Data Source Name:", 8, 8, 88, 10, 0, 0},
    {kDataSourceNameEdit, ControlKind::Edit, "", 100, 6, 150, 12, 52, 0},
    {kBrowseButton, ControlKind::Button, "Browse", 258, 42, 48, 14, 0, 0},
    {kIdStatic, ControlKind::Label, "Database Directory:", 8, 26, 88, 10, 0, 0},
    {kDatabaseDirectoryEdit, ControlKind::Edit, "", 100, 24, 150, 12, 255, 0},
    {kIdStatic, ControlKind::Label, "Database Name:", 8, 44, 88, 10, 0, 0},
    {kDatabaseNameEdit, ControlKind::Edit, "", 100, 42, 150, 12, 21, 0},
    {kIdStatic, ControlKind::Label, "User Name:", 8, 62, 88, 10, 0, 0},
    {kUserNameEdit, ControlKind::Edit, "", 100, 60, 100, 12, 15, 0},
    {kIdStatic, ControlKind::Label, "Password:", 8, 80, 88, 10, 0, 0},
    {kPasswordEdit, ControlKind::Edit, "", 100, 78, 100, 12, 8, platform::kStylePassword},
    {kIdStatic, ControlKind::Label, "DataEase Directory:", 8, 98, 88, 10, 0, 0},
    {kDataEaseDirectoryEdit, ControlKind::Edit, "", 100, 96, 150, 12, 0, 0},
    {kOptionsButton, ControlKind::Button, "Options >>", 258, 96, 48, 14, 0, 0},
    {kOptionsGroup, ControlKind::GroupBox, "Driver Options", 6, 118, 302, 70, 0, 0},
    {kTranslateCheck, ControlKind::CheckBox, "Translate OEM to / from ANSI", 14, 130, 120, 10, 0, 0},
    {kTrueUniqueKeysCheck, ControlKind::CheckBox, "True Unique Keys", 14, 144, 120, 10, 0, 0},
    {kReadOnlyCheck, ControlKind::CheckBox, "Read Only", 14, 158, 120, 10, 0, 0},
    {kIdStatic, ControlKind::Label,
     "Any character from the left  column found in Table or Column names will be replaced by the "
     "corresponding character in the right column.",
     140, 130, 110, 50, 0, 0},
    {kReplaceEdit, ControlKind::Edit, "", 258, 130, 40, 50, 20,
     platform::kStyleMultiLine | platform::kStyleOemConvert},
    {platform::kIdOk, ControlKind::DefaultButton, "OK", 258, 6, 48, 14, 0, 0},
    {platform::kIdCancel, ControlKind::Button, "Cancel", 258, 24, 48, 14, 0, 0},
    {kHelpButton, ControlKind::Button, "Help", 258, 60, 48, 14, 0, platform::kStyleHidden},
};

}  // namespace

// 180 by 64 leaves a margin of 8 units: the buttons end at 126 + 46 = 172 and the password edit at
// 44 + 12 = 56.
const platform::DialogTemplate kLoginDialogTemplate = {
    "EDRIVERCONNECT", "Login to Database", "Courier New", 10, 180, 64, kLoginControls};

// The size has to cover the options part as well: the group box ends at 6 + 302 = 308 across and
// 118 + 70 = 188 down, inside 314 by 193.
const platform::DialogTemplate kDataSourceDialogTemplate = {
    "CONFIGDSN",        "Varnholt - ODBC Driver for DataEase Setup", "Courier New", 8, 314, 193,
    kDataSourceControls};
