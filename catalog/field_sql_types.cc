/*
 * Translates the engine's description of a field, a storage letter and a field kind, into the SQL
 * type code and the type name of the catalog results. Both functions choose by letter first and
 * then let the kind override the choice, so a change to one usually needs the same change in the
 * other, or a field's type and name will disagree. They keep no state and post no errors; the
 * caller reports a 0 or null result.
 */
#include "catalog/field_sql_types.h"

#include "engine/field_types.h"
#include "odbc/odbc.h"

namespace catalog {

namespace {

// DataEase's date-time field kind.
constexpr std::int32_t kFieldDateTime = 6;

}  // namespace

std::int32_t field_sql_type(char letter, std::int32_t kind, bool tinyint, TypeRule rule) noexcept {
  std::int32_t type;
  bool small_as_tinyint = tinyint || rule == TypeRule::kSpecialColumns;
  switch (letter) {
    case 'B':
      type = SQL_BIT;
      break;
    case 'C':
      type = SQL_CHAR;
      break;
    case 'S':
    case 'U':
      type = small_as_tinyint ? SQL_TINYINT : SQL_SMALLINT;
      break;
    case 'I':
      type = SQL_SMALLINT;
      break;
    case 'L':
      type = SQL_INTEGER;
      break;
    case 'D':
      type = SQL_DOUBLE;
      break;
    case 'F':
      type = SQL_REAL;
      break;
    case 'M':
      type = SQL_LONGVARCHAR;
      break;
    default:
      // Leaves before the kind is looked at, so an unknown letter gives 0 even for a date field.
      return 0;
  }
  if (kind == kFieldDate) type = SQL_DATE;
  if (kind == kFieldTime) type = SQL_TIME;
  if (kind == kFieldDateTime && rule == TypeRule::kColumns) type = SQL_TIMESTAMP;
  if (kind == kFieldChoice) type = SQL_CHAR;
  return type;
}

const char* field_type_name(char letter, std::int32_t kind, TypeRule rule) noexcept {
  const char* name;
  switch (letter) {
    case 'B':
      name = "Bit";
      break;
    case 'C':
      name = "Char";
      break;
    case 'S':
      name = "Signed Char";
      break;
    case 'I':
      name = "Integer";
      break;
    case 'L':
      name = "Long";
      break;
    case 'D':
      name = "Double";
      break;
    case 'F':
      name = "Float";
      break;
    case 'U':
      name = "Unsigned Char";
      break;
    case 'M':
      name = "Memo";
      break;
    default:
      return nullptr;
  }
  if (kind == kFieldDate) name = "Date";
  if (kind == kFieldTime) name = "Time";
  if (kind == kFieldDateTime && rule == TypeRule::kColumns) name = "Timestamp";
  if (kind == kFieldChoice) name = "Choice";
  return name;
}

}  // namespace catalog
