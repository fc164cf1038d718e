/*
 * Checks values against the length their connection fields can hold and supplies the wording for
 * refusals. SQL_ODBC_value_fits posts only an SQLSTATE and a location; the location is the key by
 * which SQL_ODBC_refusal_text finds the explanation. Both draw on the same constants for the
 * length limits, so the two stay in step.
 */
#include "connect/refusals.h"

#include "connect/settings.h"

namespace {

struct Refusal {
  std::uint32_t location;
  const char* sqlstate;
  const char* text;
};

constexpr Refusal kUserNameTooLong = {40101, "28000",
                                      "user name longer than the 15 characters DataEase keeps"};
constexpr Refusal kPasswordTooLong = {40102, "28000", "password longer than the 8 characters DataEase keeps"};
constexpr Refusal kDatabaseDirectoryTooLong = {40103, "S1000",
                                               "Database Directory longer than 4095 characters"};
constexpr Refusal kDataEaseDirectoryTooLong = {40104, "S1000",
                                               "DataEase Directory longer than 4095 characters"};

// The first four are the constants SQL_ODBC_value_fits posts; the others are only explained here.
// A location without an entry gets no text.
constexpr Refusal kExplained[] = {
    kUserNameTooLong,
    kPasswordTooLong,
    kDatabaseDirectoryTooLong,
    kDataEaseDirectoryTooLong,
    {40124, "S1000", "the driver's OEM Code Page names a character set that cannot be converted"},
    {40125, "S1000", "the driver's Client Charset names a character set that cannot be converted"},
    {40155, "S1090", "negative string or buffer length"},
};

}  // namespace

bool SQL_ODBC_value_fits(DBC* dbc, LimitedValue which, std::string_view value) {
  std::size_t chars = 0;
  const Refusal* refusal = nullptr;
  switch (which) {
    case LimitedValue::UserName:
      chars = kUserNameChars;
      refusal = &kUserNameTooLong;
      break;
    case LimitedValue::Password:
      chars = kPasswordChars;
      refusal = &kPasswordTooLong;
      break;
    case LimitedValue::DatabaseDirectory:
      chars = kDirectoryChars;
      refusal = &kDatabaseDirectoryTooLong;
      break;
    case LimitedValue::DataEaseDirectory:
      chars = kDirectoryChars;
      refusal = &kDataEaseDirectoryTooLong;
      break;
  }
  // The fields end at an embedded NUL, as the value then does.
  std::size_t length = value.find('\0');
  // Characters after a NUL do not count: 20 bytes with a NUL at index 15 fit a user name, while 16
  // without one do not.
  if (length == std::string_view::npos) length = value.size();
  if (length <= chars) return true;
  SQLPostError(dbc->error, refusal->sqlstate, refusal->location);
  return false;
}

// The text returned is a string literal and must not be freed.
const char* SQL_ODBC_refusal_text(std::uint32_t location) {
  for (const Refusal& r : kExplained)
    if (r.location == location) return r.text;
  return nullptr;
}
