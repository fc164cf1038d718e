// Diagnostic log files.
//
// The front end's trace, memory, SQL and flight-recorder logs and the engine's
// debug log are files of fixed names in the log directory (ODBCINST.INI "Log
// Directory", default $TMPDIR, else /tmp). A log is written only while it is
// open; every line is formatted whole and written with one write(2), so
// threads may share a log without a lock. Files are opened with O_NOFOLLOW and
// mode 0600 and truncated when opened, so a planted link or another user
// cannot capture them. No caller ever writes a password to a log.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace platform {

enum class LogId { Trace, Memory, Sql, Flight, Engine };

// File names of the logs, as DataEase support staff know them.
const char* log_file_name(LogId id);

// Directory used for logs opened from now on; empty restores the default.
void log_set_directory(std::string_view directory);
std::string log_directory();

// Opens (creating or truncating) the log's file in the log directory.
// Returns false when the file cannot be created; the log then stays closed.
bool log_open(LogId id);
bool log_is_open(LogId id);
void log_close(LogId id);
// Path of the log's file in the current log directory.
std::string log_path(LogId id);

void log_write(LogId id, std::string_view text);
void log_printf(LogId id, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_vprintf(LogId id, const char* format, va_list args);

// A line of the trace log (ODBC.DBG) / the flight-recorder log
// (BlackBox.DBG), formatted only while that log is open.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void flight(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
