// The two dialog resources of the driver: the login dialog "EDRIVERCONNECT"
// and the data-source dialog "CONFIGDSN" (its setup form and its connection
// form share the template). Positions are dialog units.
#pragma once

#include "platform/dialog.h"

// "EDRIVERCONNECT": "Login to Database", Courier New 10.
inline constexpr int kLoginUserNameEdit = 101;  // at most 15 characters
inline constexpr int kLoginPasswordEdit = 102;  // password style, at most 8
extern const platform::DialogTemplate kLoginDialogTemplate;

// "CONFIGDSN": "Varnholt - ODBC Driver for DataEase Setup", Courier New 8,
// 314 x 193. The group box 500 and everything below its top edge form the
// options part.
inline constexpr int kDataSourceNameEdit = 400;  // 52
inline constexpr int kDataSourceNameLabel = 401;
inline constexpr int kDatabaseDirectoryEdit = 402;  // 255
inline constexpr int kDatabaseNameEdit = 403;       // 21
inline constexpr int kUserNameEdit = 404;           // 15
inline constexpr int kPasswordEdit = 405;           // 8, password style
inline constexpr int kDataEaseDirectoryEdit = 406;
inline constexpr int kBrowseButton = 301;
inline constexpr int kHelpButton = 302;  // present, never visible
inline constexpr int kOptionsButton = 303;
inline constexpr int kOptionsGroup = 500;
inline constexpr int kTranslateCheck = 501;
inline constexpr int kTrueUniqueKeysCheck = 502;
inline constexpr int kReadOnlyCheck = 503;
inline constexpr int kReplaceEdit = 504;  // 20, multi-line, OEM conversion
extern const platform::DialogTemplate kDataSourceDialogTemplate;

// Results of the data-source dialog.
inline constexpr int kDialogOk = platform::kIdOk;          // IDOK
inline constexpr int kDialogCancel = platform::kIdCancel;  // IDCANCEL
