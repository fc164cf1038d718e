// Lines of the front end's trace log (ODBC.DBG) written by the connection
// steps. A line is formatted only while the log is open. No caller passes a
// password, in plain text or stored form: connection strings are traced
// through SQL_ODBC_masked_connection_string.
#pragma once

#include "platform/log.h"

namespace connection {

using platform::trace;

}  // namespace connection
