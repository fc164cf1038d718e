// ConfigDSN: the installer's request to add, change or remove a data source
// of this driver.
#pragma once

#include <cstdint>

// The work of ConfigDSN (hwndParent, fRequest, lpszDriver, lpszAttributes);
// true for TRUE. The setup record lives for this call only.
//
// ODBC_REMOVE_DSN (3): SQLRemoveDSNFromIni of the attribute list's data
// source; false, removing nothing, without a DSN attribute.
// ODBC_ADD_DSN (1), ODBC_CONFIG_DSN (2): with a parent window the setup
// dialog (setup_dialog.h) runs, owned by it; true when it ended with OK and
// the data source was saved (false after Cancel, when it could not be
// shown, or when its save failed: the warning box has then been shown).
// Without a window the save step runs on the attribute list alone
// (setup_save.h) when it names a data source, and its answer is returned;
// false without a DSN attribute. Any other request: false. Every false
// leaves an installer error (SQLInstallerError) saying why.
//
// Traces "ConfigDSN (hwnd, request, \"driver\", \"attributes\")" with the
// password masked.
bool SQL_ODBC_config_dsn(void* hwnd_parent, std::uint16_t request, const char* driver,
                         const char* attributes);
