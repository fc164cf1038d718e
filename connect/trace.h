// Lines of the front end's trace log (ODBC.DBG) written by the connection
// steps. A line is formatted only while the log is open. No caller passes a
// password, in plain text or stored form: connection strings are traced
// through SQL_ODBC_masked_connection_string.
#pragma once

namespace connection {

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace connection
