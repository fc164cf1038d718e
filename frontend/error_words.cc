/*
 * Turns the codes of a posted error into a readable sentence by searching three constant tables,
 * from the most specific key to the most general. The first matching entry wins, and its text is
 * completed with the name of the object concerned. An empty result is a normal answer:
 * SQLKestruneErrorAs then falls back to its coded message forms. The tables are read-only, so a
 * lookup depends on nothing but its arguments.
 */
#include "frontend/error_words.h"

#include <cstring>

namespace {

// One message's words. `about` holds "%s" where the object's name goes;
// `plain` serves when the place that posted the error named none.
struct Words {
  // Not a printf format: fill replaces the first "%s" only, and a text without one is used as it
  // stands.
  const char* about;
  // Returned unchanged, so a "%s" in here would reach the user.
  const char* plain;
};

// The number has to equal the location handed to SQLPostError. If only one side is renumbered, the
// lookup silently falls through to the more general tables.
struct ByLocation {
  std::uint32_t location;
  Words words;
};

// Searched only for negative native codes, so an entry with a zero or positive code would never
// match.
struct ByEngineCode {
  std::int32_t native;
  Words words;
};

// The key is compared over five characters, the length of a SQLSTATE.
struct ByState {
  const char* sqlstate;
  Words words;
};

// Shared by three locations. Both texts are the same, so an object's name never shows in this
// message.
constexpr Words kReadOnly = {"The data source is read-only", "The data source is read-only"};

// The places that say more than their SQLSTATE.
constexpr ByLocation kByLocation[] = {
    {30271, {"The statement is empty", "The statement is empty"}},
    // An unknown verb is mostly a typing error: "SELEC".
    {30272, {"Syntax error near '%s'", "Syntax error"}},
    {30141, {"CREATE TABLE is not supported", "CREATE TABLE is not supported"}},
    {30161, {"DROP is not supported", "DROP is not supported"}},
    {30151, kReadOnly},
    {30191, kReadOnly},
    {30261, kReadOnly},
    {30152, {"Syntax error near '%s': FROM expected", "Syntax error: FROM expected"}},
    {30241, {"Syntax error near '%s': FROM expected", "Syntax error: FROM expected"}},
    {30192, {"Syntax error near '%s': INTO expected", "Syntax error: INTO expected"}},
    {30193, {"Syntax error near '%s': VALUES expected", "Syntax error: VALUES expected"}},
    {30194, {"Syntax error near '%s': '(' expected", "Syntax error: '(' expected"}},
    {30211, {"Syntax error near '%s': BY expected", "Syntax error: BY expected"}},
    {30251, {"Syntax error near '%s': '=' expected", "Syntax error: '=' expected"}},
    {30262, {"Syntax error near '%s': SET expected", "Syntax error: SET expected"}},
    {32162, {"Syntax error: string literal not closed", "Syntax error: string literal not closed"}},
    {34122,
     {"Syntax error near '%s': comparison operator expected", "Syntax error: comparison operator expected"}},
    {30175, {"Column named twice in INSERT: %s", "Column named twice in INSERT"}},
    {30254, {"Column set twice in UPDATE: %s", "Column set twice in UPDATE"}},
    {30174,
     {"The number of INSERT values differs from the number of columns",
      "The number of INSERT values differs from the number of columns"}},
    {39153,
     {"A set function and a plain column cannot be selected together",
      "A set function and a plain column cannot be selected together"}},
    {32211,
     {"Approximate numeric literals are not supported", "Approximate numeric literals are not supported"}},
    {34132, {"Subqueries are not supported", "Subqueries are not supported"}},
    {39131, {"Column not found: %s", "Column not found"}},
    {39141, {"Table or correlation name not found: %s", "Table or correlation name not found"}},
};

// Engine failures, named after the form, field or user they met. The
// engine's own short text follows its code only where no words are given.
constexpr ByEngineCode kByEngineCode[] = {
    {-14, {"Database not found", "Database not found"}},
    {-15, {"The database is locked by another user", "The database is locked by another user"}},
    {-16, {"Unknown user name: %s", "Unknown user name"}},
    {-17, {"Wrong password for user %s", "Wrong password"}},
    {-21, {"Form not found: %s", "Form not found"}},
    {-31, {"Column not found: %s", "Column not found"}},
    {-39, {"Access denied by DataEase security: %s", "Access denied by DataEase security"}},
    {-41, {"A required field is blank in form %s", "A required field is blank"}},
    {-42, {"Record not unique in form %s: a unique field already holds this value", "Record not unique"}},
    {-51, {"Record deleted by another user in form %s", "Record deleted by another user"}},
    {-61, {"Record changed by another user in form %s", "Record changed by another user"}},
    {-62, {"Record locked by another user in form %s", "Record locked by another user"}},
    {-63, {"Possible deadlock: form %s is locked by another user", "Possible deadlock with another user"}},
};

// What a SQLSTATE means wherever it is posted; the ODBC 3 names of the
// same states (42000, 22018, HY008) mean the same.
constexpr ByState kByState[] = {
    {"37000", {"Syntax error near '%s'", "Syntax error"}},
    {"42000", {"Syntax error near '%s'", "Syntax error"}},
    {"22001", {"Value too long for column %s", "String data right truncation"}},
    {"22003", {"Numeric value out of range for column %s", "Numeric value out of range"}},
    {"22005", {"Value cannot be converted for column %s", "Value cannot be converted"}},
    {"22008", {"Invalid date or time value for column %s", "Invalid date or time value"}},
    {"22018", {"Invalid character value for column %s", "Invalid character value"}},
    {"07006",
     {"Conversion not supported for column %s", "Conversion between these data types is not supported"}},
    {"S1008", {"The statement was cancelled", "The statement was cancelled"}},
    {"HY008", {"The statement was cancelled", "The statement was cancelled"}},
};

// For location 39131 and the object "Nmae", find gives 18 in "Column not found: %s", and the two
// characters there become the name: "Column not found: Nmae". The name is inserted as plain text,
// so a percent sign inside it is not interpreted.
std::string fill(const Words& words, std::string_view object) {
  if (object.empty()) return words.plain;
  std::string text = words.about;
  std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, object);
  return text;
}

}  // namespace

// Example: S1000 with native -21 at location 30243 about "Orders" finds no location entry, then
// matches the engine code and gives "Form not found: Orders". With native 0 and location 35702,
// S1001 matches nothing and the result is empty.
std::string SQL_error_words(const char* sqlstate, std::int32_t native, std::uint32_t location,
                            std::string_view object) {
  // Location comes first because many places post the same SQLSTATE: a 37000 from 30192 can say
  // that INTO was expected, where the state alone gives just a syntax error.
  for (const ByLocation& entry : kByLocation)
    if (entry.location == location) return fill(entry.words, object);
  // This branch always returns, so an engine failure never takes its words from the SQLSTATE
  // table. An unlisted code must come back empty, since only then does the caller print
  // QM_error_message.
  if (native < 0) {
    for (const ByEngineCode& entry : kByEngineCode)
      if (entry.native == native) return fill(entry.words, object);
    // Any other engine failure keeps the engine's own text.
    return std::string();
  }
  for (const ByState& entry : kByState)
    if (std::strncmp(entry.sqlstate, sqlstate, 5) == 0) return fill(entry.words, object);
  // The caller's timeout form for S1T00 and its refusal texts are reached only through this empty
  // result. A new entry in the state table that matches such an error would replace those forms.
  return std::string();
}
