// The engine debug log (QUENMARK.DBG in the log directory).
//
// Support staff switch it on with a debug access code that is valid for one
// day only, so that a code copied from one site's configuration does not keep
// a log of customer data running forever. The code of a day is derived from
// the date and a site key:
//
//   code = FNV-1a-32("<key>/<yyyy>/<ddd>") mod 999999999 + 1
//
// with yyyy the four-digit local year and ddd the three-digit day of the year
// (001 = 1 January). The key is the ODBCINST.INI value "Debug Access Key" of
// the driver section, "QUENMARK" when unset. A code is never 0, so 0 can
// always mean "close the log".
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

struct DS;

// Writes one formatted line to the debug log when it is open. Lines longer
// than 4095 characters are cut. Never fails.
void QMI_debug(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
bool QMI_debug_is_open() noexcept;

// Writes the statement's form table to the debug log, one line per entry:
// number, attribute loads, dictionary number, first name byte, name, record
// length, data file, type, field count, first stored field.
void QMI_dump_form_table(const DS* statement) noexcept;

// The code for `key` on day `day_of_year` (1..366) of `year`: 1..999999999.
std::uint32_t QMI_derive_debug_access_code(std::string_view key, int year, int day_of_year) noexcept;

// The code valid on the local date of `when`, with the configured key; 0
// (which opens nothing) when the date cannot be read.
// Reads ODBCINST.INI; a std::bad_alloc may leave it (callers guard).
std::uint32_t QMI_debug_access_code(std::time_t when);
// The code valid today.
std::uint32_t QMI_debug_access_code_today();
