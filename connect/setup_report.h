// The setup analyzer report ODBCINFO.TXT.
//
// When a connection fails because a data source or a workstation is set up
// wrongly, support needs the whole setup at once. With the driver's
// ODBCINST.INI switch "ODBC Setup Analysis" at "Yes", every reading of a data
// source's values (SQL_ODBC_get_DSN_values) first writes this plain-text
// report; the setup tool writes it on request. It reads files and settings
// only and changes nothing.
//
// The report is the file ODBCINFO.TXT in the log directory (ODBCINST.INI
// "Log Directory", default $TMPDIR, else /tmp), opened like the logs: a
// private file of mode 0600, emptied by each report, never written through a
// symbolic link planted under its name. When it cannot be had the report is
// skipped silently. Two reports at once write the same file; none takes a
// lock.
//
// In order, one line or group of lines each:
//   "Varnholt ODBC Setup Analyzer: <time text>"
//   the driver: "Driver: <ODBCINST.INI Driver, the whole path> [<version>]
//     <size> bytes - <time text of its modification>" (our own library
//     shows its version, any other file an empty one); "Driver: <path> [] -
//     missing" when no file has that path; or "No Driver!"
//   "Lock Timeout: ", "Machine Data Source: <dsn>", the data source's
//     Driver (in full), Database and Database Directory
//   each dictionary RDRR?AAA.DBM of the database directory (any case, in
//     directory order) with its access (6 read and write, 4 read, 2 write,
//     0 neither, 255 gone), the database name (21 characters of byte 3 on)
//     and the version byte (byte 2); or the error that ended the listing
//   the DataEase Directory and its ZTERMDEF.DBZ (any case) or "missing"
//   User Name, ReadOnly, Translate, TrueUniqueKeys, Replace (never the
//     password)
//   the file data source <ODBC.INI "ODBC File DSN" DefaultDSNDir>/<dsn>.dsn
//     and its lines, a password in it left out
//   the NetWare client CALWIN32.DLL ("NetWare Library NOT Loaded" when it
//     cannot be loaded, as on Linux without one)
//   in place of drive letters: the file systems (mount points) that hold
//     the database directory and the DataEase directory, each once, as
//     "Drive <n> [<mount point>] is REMOTE" / "is not REMOTE", a remote one
//     with its universal name (the mount's source)
//   "DEPATH=<environment variable>" and its network details
//   "DataEase Configuration Files:": CONFIGUR.DAT of the database
//     directory, the DataEase directory and DEPATH, and CONF?AAA.DBM of the
//     database directory ("?" the first character of "Database"), each with
//     its network type byte (offset 333 when the version byte of the
//     dictionary of that letter is 5, else 152)
// Failures are lines of the report with the system's error number.
#pragma once

// Writes the report for data source `dsn` (null: the empty name).
void SQL_ODBC_setup_report(const char* dsn);
