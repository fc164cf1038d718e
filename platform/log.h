// Diagnostic log files.
//
// The front end's trace, memory, SQL and flight-recorder logs and the engine's
// debug log are files of fixed names in the log directory (ODBCINST.INI "Log
// Directory", default $TMPDIR, else /tmp). A log is written only while it is
// open; every line is formatted whole and written with one write(2), so
// threads may share a log, and a log closed by one thread is never written
// by another afterwards. The log directory may be shared with other users:
// a log is always a private regular file (this user's, one link, mode 0600),
// emptied when opened; a symbolic link planted under its name is refused,
// any other planted file or FIFO is replaced, never written into. No caller
// ever writes a password to a log.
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

// Opens (creating or emptying) the log's file in the log directory.
// Returns false when no private file can be had (the name is a symbolic
// link, or what lies there cannot be replaced); the log then stays closed.
bool log_open(LogId id);
bool log_is_open(LogId id);
void log_close(LogId id);
// Path of the log's file in the current log directory.
std::string log_path(LogId id);

void log_write(LogId id, std::string_view text);
void log_printf(LogId id, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_vprintf(LogId id, const char* format, va_list args);

// A file of the log directory that one writer fills from start to end and
// closes (the setup report ODBCINFO.TXT): made private and emptied exactly
// as the logs are, never opened through a symbolic link planted under its
// name. When no such file can be had it stays closed and every write is
// dropped. Not shared between threads.
class LogFile {
 public:
  explicit LogFile(const char* name);
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  bool is_open() const { return fd_ >= 0; }
  void write(std::string_view text);
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  int fd_ = -1;
};

// A line of the trace log (ODBC.DBG) / the flight-recorder log
// (BlackBox.DBG), formatted only while that log is open.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void flight(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
