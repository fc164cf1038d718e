/*
 * Moves settings from the two profile files into the fixed fields of a connection record. The
 * value readers fetch text cut to a given length, the field helpers copy text into and out of the
 * record, and two functions fill the options: one with defaults, the other from a data source's
 * section. Loading a data source stops at the first directory that is empty or too long, and the
 * fields set before that keep their new values. The stored user name and password are not read
 * while loading; the sign-on fallback in database_steps.cc fetches them when it needs them.
 */
#include "connect/settings.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

#include "connect/refusals.h"
#include "connect/setup_report.h"
#include "connect/trace.h"
#include "platform/profile.h"

// A null `dsn` is looked up as an empty section name.
std::string SQL_ODBC_dsn_value(const char* dsn, const char* key, const char* default_value,
                               std::size_t chars) {
  return platform::profile_get(dsn ? dsn : "", key, default_value, chars, platform::kOdbcIni);
}

std::string SQL_ODBC_driver_value(const char* key, const char* default_value, std::size_t chars) {
  return platform::profile_get(platform::kDriverSection, key, default_value, chars, platform::kOdbcinstIni);
}

// The length is tested first because a string_view need not end in a NUL; it also makes "Yes" with
// a trailing blank count as no.
bool SQL_ODBC_is_yes(std::string_view value) {
  return value.size() == 3 && strncasecmp(value.data(), "Yes", 3) == 0;
}

// `value` must not point into `field`, since memcpy does not allow overlap. With a size of 9 and a
// limit of 8, a value of 10 characters keeps its first 8.
void SQL_ODBC_set_field(char* field, std::size_t size, std::size_t chars, std::string_view value) {
  if (size == 0) return;
  std::size_t length = 0;
  while (length < value.size() && length < chars && length + 1 < size && value[length] != '\0') ++length;
  std::memcpy(field, value.data(), length);
  // Clears the whole tail, so that nothing of a longer earlier value, such as a password, remains
  // behind a shorter one.
  std::memset(field + length, 0, size - length);
}

void SQL_ODBC_set_field(std::uint8_t* field, std::size_t size, std::size_t chars, std::string_view value) {
  SQL_ODBC_set_field(reinterpret_cast<char*>(field), size, chars, value);
}

// A field filled to its last byte without a terminator is read no further than `size`.
std::string SQL_ODBC_field_text(const char* field, std::size_t size) {
  std::size_t length = 0;
  while (length < size && field[length] != '\0') ++length;
  return std::string(field, length);
}

std::string SQL_ODBC_field_text(const std::uint8_t* field, std::size_t size) {
  return SQL_ODBC_field_text(reinterpret_cast<const char*>(field), size);
}

namespace {

// A count of "Transaction Record Locks": its leading digits, 0 (the
// default) for none or for more than the engine keeps.
std::uint32_t count_of(const std::string& value) {
  // Wider than the result, so that the test after each digit sees the overflow: "4294967296" gives
  // 0, "12ab" gives 12 and "abc" gives 0.
  std::uint64_t count = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') break;
    count = count * 10 + static_cast<std::uint64_t>(c - '0');
    if (count > 0xFFFFFFFFu) return 0;
  }
  return static_cast<std::uint32_t>(count);
}

// The driver's "TinyInt": on unless it is "No", in any case.
std::uint8_t tinyint_of(const std::string& value) { return strcasecmp(value.c_str(), "No") == 0 ? 0 : 1; }

}  // namespace

// Overwrites all the option fields, read_only included, so it has to run before the options of a
// connection string are stored, or they would be lost.
void SQL_ODBC_default_options(DBC* dbc) {
  dbc->translate = 1;
  SQL_ODBC_set_field(dbc->replace_pairs, sizeof dbc->replace_pairs, kReplaceChars, kDefaultReplacePairs);
  dbc->true_unique_keys = 0;
  dbc->read_only = 0;
  dbc->tinyint = tinyint_of(SQL_ODBC_driver_value("TinyInt", "Yes", 3));
  dbc->transaction_record_locks = 0;
}

// The caller must treat -1 as final: when the second directory is refused, the first is already in
// the record.
int SQL_ODBC_get_DSN_values(DBC* dbc) {
  using connection::trace;
  trace("SQL_ODBC_get_DSN_values (%p)\n", static_cast<void*>(dbc));
  const char* dsn = dbc->dsn ? dbc->dsn : "";

  std::string analysis = SQL_ODBC_driver_value("ODBC Setup Analysis", "No", 3);
  trace("ODBC Setup Analysis: %s\n", analysis.c_str());
  if (SQL_ODBC_is_yes(analysis)) SQL_ODBC_setup_report(dsn);

  // Read one character beyond the field, so that a longer value shows.
  std::string value = SQL_ODBC_dsn_value(dsn, "Database Directory", "", kDirectoryChars + 1);
  trace("Database Directory: %s\n", value.c_str());
  // The comma operator posts the error first and then yields the -1 that is returned.
  if (value.empty()) return SQLPostError(dbc->error, "S1000", 40115), -1;
  // A path of 4096 characters or more arrives here as 4096, one above the limit of 4095, and is
  // refused before set_field could cut it.
  if (!SQL_ODBC_value_fits(dbc, LimitedValue::DatabaseDirectory, value)) return -1;
  SQL_ODBC_set_field(dbc->database_directory, sizeof dbc->database_directory, kDirectoryChars, value);

  value = SQL_ODBC_dsn_value(dsn, "Database", "", kDatabaseChars);
  trace("Database: %s\n", value.c_str());
  SQL_ODBC_set_field(dbc->database, sizeof dbc->database, kDatabaseChars, value);

  value = SQL_ODBC_dsn_value(dsn, "DataEase Directory", "", kDirectoryChars + 1);
  trace("DataEase Directory: %s\n", value.c_str());
  if (value.empty()) return SQLPostError(dbc->error, "S1000", 40116), -1;
  if (!SQL_ODBC_value_fits(dbc, LimitedValue::DataEaseDirectory, value)) return -1;
  SQL_ODBC_set_field(dbc->dataease_directory, sizeof dbc->dataease_directory, kDirectoryChars, value);

  value = SQL_ODBC_dsn_value(dsn, "Translate", "Yes", 3);
  trace("Translation: %s\n", value.c_str());
  dbc->translate = SQL_ODBC_is_yes(value) ? 1 : 0;

  value = SQL_ODBC_dsn_value(dsn, "Replace", kDefaultReplacePairs, kReplaceChars);
  trace("Replace String: %s\n", value.c_str());
  SQL_ODBC_set_field(dbc->replace_pairs, sizeof dbc->replace_pairs, kReplaceChars, value);

  value = SQL_ODBC_dsn_value(dsn, "TrueUniqueKeys", "No", 3);
  trace("TrueUniqueKeys: %s\n", value.c_str());
  dbc->true_unique_keys = SQL_ODBC_is_yes(value) ? 1 : 0;

  value = SQL_ODBC_dsn_value(dsn, "ReadOnly", "No", 3);
  trace("ReadOnly: %s\n", value.c_str());
  if (SQL_ODBC_is_yes(value)) dbc->read_only = 1;

  // The driver's value serves as the default of the data source's key: with "No" in the driver
  // section, a data source without the key gets 0, and one that says "Yes" gets 1.
  std::string driver_tinyint = SQL_ODBC_driver_value("TinyInt", "Yes", 3);
  trace("Driver TinyInt: %s\n", driver_tinyint.c_str());
  value = SQL_ODBC_dsn_value(dsn, "TinyInt", driver_tinyint.c_str(), 3);
  trace("DSN TinyInt: %s\n", value.c_str());
  dbc->tinyint = tinyint_of(value);

  // Ten characters hold the largest count the field can take, 4294967295.
  value = SQL_ODBC_dsn_value(dsn, "Transaction Record Locks", "1000", 10);
  trace("Transaction Record Locks: %s\n", value.c_str());
  dbc->transaction_record_locks = count_of(value);
  return 0;
}
