// SQLColumns: one row per field of the forms whose names match the table
// pattern, in field order, for the fields that match the column pattern.
// Hidden fields (attribute 0x80) are listed only in DataEase 8 databases,
// where they are readable.
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/field_sql_types.h"
#include "catalog/names.h"
#include "catalog/walk.h"
#include "database/metadata.h"
#include "engine/engine.h"
#include "engine/field_types.h"
#include "exec/search_pattern.h"
#include "odbc/odbc_version.h"
#include "platform/codepage.h"
#include "platform/heap.h"
#include "platform/log.h"
#include "sql/resolve.h"

namespace {

// Positions matter more than names: columns_value answers by number, so the third entry,
// TABLE_NAME, is filled by its case 3. One switch serves both ODBC versions, so the first twelve
// entries of kColumns3 must keep this order, and moving or inserting an entry means renumbering
// the cases.
const CatalogColumn kColumns[] = {
    {"TABLE_QUALIFIER", SQL_CHAR, 128, 0, 1}, {"TABLE_OWNER", SQL_CHAR, 128, 0, 1},
    {"TABLE_NAME", SQL_CHAR, 128, 0, 0},      {"COLUMN_NAME", SQL_CHAR, 128, 0, 0},
    {"DATA_TYPE", SQL_SMALLINT, 6, 0, 0},     {"TYPE_NAME", SQL_CHAR, 128, 0, 0},
    {"PRECISION", SQL_INTEGER, 11, 0, 1},     {"LENGTH", SQL_INTEGER, 11, 0, 1},
    {"SCALE", SQL_SMALLINT, 6, 0, 1},         {"RADIX", SQL_SMALLINT, 6, 0, 1},
    {"NULLABLE", SQL_SMALLINT, 6, 0, 0},      {"REMARKS", SQL_CHAR, 254, 0, 1},
};
// ODBC 3 names the first twelve anew and adds six.
const CatalogColumn kColumns3[] = {
    {"TABLE_CAT", SQL_CHAR, 128, 0, 1},          {"TABLE_SCHEM", SQL_CHAR, 128, 0, 1},
    {"TABLE_NAME", SQL_CHAR, 128, 0, 0},         {"COLUMN_NAME", SQL_CHAR, 128, 0, 0},
    {"DATA_TYPE", SQL_SMALLINT, 6, 0, 0},        {"TYPE_NAME", SQL_CHAR, 128, 0, 0},
    {"COLUMN_SIZE", SQL_INTEGER, 11, 0, 1},      {"BUFFER_LENGTH", SQL_INTEGER, 11, 0, 1},
    {"DECIMAL_DIGITS", SQL_SMALLINT, 6, 0, 1},   {"NUM_PREC_RADIX", SQL_SMALLINT, 6, 0, 1},
    {"NULLABLE", SQL_SMALLINT, 6, 0, 0},         {"REMARKS", SQL_CHAR, 254, 0, 1},
    {"COLUMN_DEF", SQL_CHAR, 254, 0, 1},         {"SQL_DATA_TYPE", SQL_SMALLINT, 6, 0, 0},
    {"SQL_DATETIME_SUB", SQL_SMALLINT, 6, 0, 1}, {"CHAR_OCTET_LENGTH", SQL_INTEGER, 11, 0, 1},
    {"ORDINAL_POSITION", SQL_INTEGER, 11, 0, 0}, {"IS_NULLABLE", SQL_CHAR, 3, 0, 1},
};

constexpr std::uint8_t kRequired = 0x01;
constexpr std::uint8_t kHidden = 0x80;
constexpr std::int32_t kFixedPoint = 2;
constexpr std::int32_t kFloating = 3;

// Clears the pointers as well as freeing them, because ODBC_catalog_columns may return early: if
// the table pattern cannot be converted, the column pattern must be null and not point at freed
// memory.
void free_patterns(STMT* stmt) {
  platform::heap_free(stmt->table_search_pattern);
  platform::heap_free(stmt->column_search_pattern);
  stmt->table_search_pattern = nullptr;
  stmt->column_search_pattern = nullptr;
}

// Asked by both columns_fetch and ordinal_position, so that a row is numbered by the same rule by
// which it is listed. A statement without a connection hides such fields.
bool shows_hidden_fields(const STMT* stmt) {
  return stmt->dbc != nullptr && stmt->dbc->dataease_version == 8;
}

// The field's SQL type as SQLColumns reports it to the application's ODBC
// version; 0 after posting the engine's failure at `letter_location` or
// `kind_location`.
std::int32_t column_sql_type(STMT* stmt, std::uint32_t letter_location, std::uint32_t kind_location) {
  const char* form = stmt->table_name;
  const char* field = stmt->field_name;
  std::int32_t letter = QM_field_data_type(form, field);
  platform::trace("data_type: %c\n", letter > 0 ? static_cast<char>(letter) : '?');
  if (letter < 0) {
    catalog::engine_failure(stmt, letter_location, letter);
    return 0;
  }
  std::int32_t kind = QM_field_type(form, field);
  platform::trace("field_type: %d\n", kind);
  if (kind < 0) {
    catalog::engine_failure(stmt, kind_location, kind);
    return 0;
  }
  bool tinyint = stmt->dbc != nullptr && stmt->dbc->tinyint != 0;
  std::int32_t type =
      catalog::field_sql_type(static_cast<char>(letter), kind, tinyint, catalog::TypeRule::kColumns);
  // The engine answered, but the letter has no SQL type. This is tested before the version mapping
  // below so that 0 keeps its one meaning, a failure already posted.
  if (type == 0) {
    catalog::engine_failure(stmt, letter_location, 0);
    return 0;
  }
  return odbc_sql_type(odbc3(stmt), type);
}

// The position of the current field among the form's fields that
// SQLColumns lists (1 the first), whatever the column pattern: hidden
// fields count only where they are listed.
std::int32_t ordinal_position(STMT* stmt) {
  std::int32_t position = 0;
  // A separate buffer, since stmt->field_name holds the current row's field, which later calls of
  // columns_value still read.
  char name[sizeof stmt->field_name];
  // columns_fetch has already moved catalog_field one past the current field, so the loop includes
  // the current field itself. With the current field number 2, catalog_field is 3 and fields 0, 1
  // and 2 are visited; if field 1 is hidden and unlisted, the position is 2.
  for (std::int32_t n = 0; n < stmt->catalog_field; ++n) {
    std::int32_t r = QM_field_name(stmt->table_name, n, name, sizeof name);
    if (r < 0) continue;
    std::int32_t attributes = QM_field_attributes(stmt->table_name, name);
    if (attributes < 0) continue;
    if ((attributes & kHidden) != 0 && !shows_hidden_fields(stmt)) continue;
    ++position;
  }
  return position;
}

}  // namespace

int ODBC_catalog_columns(STMT* stmt, const char* table_name, SQLSMALLINT table_length,
                         const char* column_name, SQLSMALLINT column_length) noexcept {
  // The table name is a search pattern like the column name: null or "%"
  // takes every form, and a pattern that matches no form gives no rows.
  stmt->catalog_form = 0;
  // Zero tells columns_fetch to take a form first; another value would make it continue in the
  // fields of the form last loaded.
  stmt->catalog_field = 0;
  // Must precede the conversions: each starts by setting its output pointer to null, which would
  // lose the old string without freeing it.
  free_patterns(stmt);
  catalog::search_text(stmt, table_name, table_length);
  if (SQLReplaceSpecialSearchCharacters(stmt, table_name, table_length, &stmt->table_search_pattern, 41124) <
      0)
    return -1;
  // On failure the table pattern stays with the statement, and the next call of this function
  // frees it through free_patterns.
  if (SQLReplaceSpecialSearchCharacters(stmt, column_name, column_length, &stmt->column_search_pattern,
                                        41125) < 0)
    return -1;
  platform::trace("lpstmt -> table_search_pattern [%p]: \"%s\"\n",
                  static_cast<void*>(stmt->table_search_pattern),
                  stmt->table_search_pattern == nullptr ? "" : stmt->table_search_pattern);
  platform::trace("lpstmt -> column_search_pattern [%p]: \"%s\"\n",
                  static_cast<void*>(stmt->column_search_pattern),
                  stmt->column_search_pattern == nullptr ? "" : stmt->column_search_pattern);
  if (odbc3(stmt))
    return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns3)), kColumns3);
  return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns)), kColumns);
}

namespace catalog {

// Returns one row per call: 0 with table_name and field_name set, 100 when the forms are used up.
// It is a nested walk over forms and fields whose place is kept in the statement, so a call picks
// up where the last one returned.
int columns_fetch(STMT* stmt) noexcept {
  for (;;) {
    // Not zero after a returned row: the form was loaded by an earlier call and only its next
    // field is wanted.
    if (stmt->catalog_field == 0) {
      std::int32_t type_word = 0;
      switch (next_form(stmt, 38163, &type_word)) {
        case FormStep::kEnd:
          return 100;
        case FormStep::kError:
          return -1;
        case FormStep::kSkip:
          continue;
        case FormStep::kForm:
          break;
      }
      // Matched before loading, so a form outside the pattern costs no load and cannot fail the
      // whole listing by being unreadable.
      if (ODBC_SQL_match_search_pattern(stmt->table_name, stmt->table_search_pattern) == 0) continue;
      std::int32_t rc = load_form(stmt);
      // DataEase describes only some of its own forms in its program
      // directory: a system form without a description has no columns to
      // show. A user form that cannot be read is a failure.
      if (rc < 0 && is_system_form(stmt->table_name, type_word)) continue;
      if (rc < 0) return engine_error(stmt, 38163, rc);
    }
    for (;;) {
      std::int32_t r =
          QM_field_name(stmt->table_name, stmt->catalog_field, stmt->field_name, sizeof stmt->field_name);
      platform::trace("QM_field_name (%s, %ld, %s): %d (%X)\n", stmt->table_name,
                      static_cast<long>(stmt->catalog_field), stmt->field_name, r, static_cast<unsigned>(r));
      // Advanced before the result is examined, so that the continues below cannot read the same
      // field again and the next call starts at the following field. ordinal_position counts on
      // this too.
      ++stmt->catalog_field;
      // Each of these codes ends the field list. Resetting the number to 0 and leaving the inner
      // loop makes the outer one move to the next form; a form without fields thus adds no rows.
      if (r == kErrorInvalidFieldNumber || r == -11 || r == kErrorEndOfFile) {
        stmt->catalog_field = 0;
        break;
      }
      // A field this user may not read is left out while the rest of the form is still listed;
      // other failures end the fetch.
      if (r == kErrorSecurityAccessDenied) continue;
      if (r < 0) return engine_error(stmt, 38165, r);
      std::int32_t attributes = QM_field_attributes(stmt->table_name, stmt->field_name);
      platform::trace("QM_field_attributes (%s, %s): %X\n", stmt->table_name, stmt->field_name,
                      static_cast<unsigned>(attributes));
      if (attributes < 0) return engine_error(stmt, 38165, attributes);
      if ((attributes & kHidden) != 0 && !shows_hidden_fields(stmt)) continue;
      if (ODBC_SQL_match_search_pattern(stmt->field_name, stmt->column_search_pattern) == 0) continue;
      return 0;
    }
  }
}

// Computes one value of the row that columns_fetch last returned, asking the engine anew by form
// and field name, so it needs a successful fetch first.
Value columns_value(STMT* stmt, int icol, COL* column) noexcept {
  if (column == nullptr) {
    SQLPostError(stmt->error, "S1002", 31134);
    return Value::kError;
  }
  const char* form = stmt->table_name;
  const char* field = stmt->field_name;
  switch (icol) {
    case 3:
      SQLReplaceSpecialCharacters(stmt, column, form);
      return Value::kValue;
    case 4:
      SQLReplaceSpecialCharacters(stmt, column, field);
      return Value::kValue;
    case 5: {
      std::int32_t type = column_sql_type(stmt, 31121, 31122);
      if (type == 0) return Value::kError;
      put_integer(column, type);
      return Value::kValue;
    }
    case 6: {
      std::int32_t letter = QM_field_data_type(form, field);
      platform::trace("data_type: %c\n", letter > 0 ? static_cast<char>(letter) : '?');
      if (letter < 0) return engine_failure(stmt, 31123, letter);
      std::int32_t kind = QM_field_type(form, field);
      platform::trace("field_type: %d\n", kind);
      if (kind < 0) return engine_failure(stmt, 31124, kind);
      // The tinyint setting plays no part in the name: letter S is called Signed Char whether
      // column 5 reports SQL_TINYINT or SQL_SMALLINT.
      const char* name = field_type_name(static_cast<char>(letter), kind, TypeRule::kColumns);
      if (name == nullptr) return engine_failure(stmt, 31123, 0);
      put_text(column, name);
      return Value::kValue;
    }
    case 7:
    case 8: {
      // Only here do dates part ways: column 8 gives them the fixed length 11, while column 7 goes
      // on to the display size.
      if (icol == 8) {
        std::int32_t kind = QM_field_type(form, field);
        if (kind < 0) return engine_failure(stmt, 31127, kind);
        if (kind == kFieldDate) {
          put_integer(column, 11);
          return Value::kValue;
        }
      }
      std::int32_t size = QM_field_display_size(form, field);
      platform::trace("display_size: %d\n", size);
      if (size < 0) return engine_failure(stmt, icol == 7 ? 31126 : 31128, size);
      // A numeric string is read through its mask, in the mask's characters.
      if (QM_field_type(form, field) == kFieldNumericString)
        size = ODBC_SQL_delivered_size(form, field, size);
      if (size < 0) return engine_failure(stmt, icol == 7 ? 31126 : 31128, size);
      put_integer(column, size);
      return Value::kValue;
    }
    case 9: {
      std::int32_t kind = QM_field_type(form, field);
      if (kind < 0) return engine_failure(stmt, 31129, kind);
      std::int32_t scale = 0;
      if (kind == kFieldNumber) {
        std::int32_t number_type = QM_field_number_type(form, field);
        platform::trace("number_type: %d\n", number_type);
        if (number_type < 0) return engine_failure(stmt, 31130, number_type);
        if (number_type == kFloating) return Value::kNull;
        if (number_type == kFixedPoint) {
          std::int32_t digits = QM_field_significant_digits(form, field);
          platform::trace("significant_digits: %d\n", digits);
          if (digits < 0) return engine_failure(stmt, 31131, digits);
          std::int32_t size = QM_field_display_size(form, field);
          if (size < 0) return engine_failure(stmt, 31132, size);
          // With a display size of 10 and 7 significant digits the scale is 10 - 7 - 1 = 2.
          scale = size - digits - 1;
        }
      }
      put_integer(column, scale);
      return Value::kValue;
    }
    case 10:
      put_integer(column, 10);
      return Value::kValue;
    case 11: {
      std::int32_t attributes = QM_field_attributes(form, field);
      platform::trace("field_attributes: %02X\n", static_cast<unsigned>(attributes));
      if (attributes < 0) return engine_failure(stmt, 31125, attributes);
      put_integer(column, (attributes & kRequired) != 0 ? SQL_NO_NULLS : SQL_NULLABLE);
      return Value::kValue;
    }
    // The ODBC 3 columns: SQL_DATA_TYPE and SQL_DATETIME_SUB split a date or
    // time type into SQL_DATETIME and its subcode; CHAR_OCTET_LENGTH is the
    // bytes of a text's longest value in the application's character set.
    case 14:
    case 15: {
      std::int32_t type = column_sql_type(stmt, 31121, 31122);
      if (type == 0) return Value::kError;
      // For a type of SQL_TYPE_DATE the code becomes SQL_CODE_DATE, so column 14 gives
      // SQL_DATETIME and column 15 SQL_CODE_DATE. For SQL_SMALLINT the code stays 0: column 14
      // repeats the type and column 15 is null.
      std::int32_t code = 0;
      if (type == SQL_TYPE_DATE) code = SQL_CODE_DATE;
      if (type == SQL_TYPE_TIME) code = SQL_CODE_TIME;
      if (type == SQL_TYPE_TIMESTAMP) code = SQL_CODE_TIMESTAMP;
      if (icol == 15 && code == 0) return Value::kNull;
      put_integer(column, icol == 15 ? code : code != 0 ? SQL_DATETIME : type);
      return Value::kValue;
    }
    case 16: {
      std::int32_t type = column_sql_type(stmt, 31121, 31122);
      if (type == 0) return Value::kError;
      // Choice fields pass this test too, as field_sql_type reports them as SQL_CHAR whatever
      // their known letter.
      if (type != SQL_CHAR && type != SQL_LONGVARCHAR) return Value::kNull;
      std::int32_t size = QM_field_display_size(form, field);
      if (size < 0) return engine_failure(stmt, 31128, size);
      const bool converted = stmt->dbc != nullptr && stmt->dbc->translate != 0;
      const auto bytes =
          converted ? static_cast<std::int32_t>(platform::codepage_client_bytes_per_character()) : 1;
      // With conversion on and a client character set of up to 4 bytes per character, a display
      // size of 20 gives 80; with conversion off it stays 20.
      put_integer(column, size * bytes);
      return Value::kValue;
    }
    case 17:
      put_integer(column, ordinal_position(stmt));
      return Value::kValue;
    case 18: {
      std::int32_t attributes = QM_field_attributes(form, field);
      if (attributes < 0) return engine_failure(stmt, 31125, attributes);
      put_text(column, (attributes & kRequired) != 0 ? "NO" : "YES");
      return Value::kValue;
    }
    // Columns 1, 2, 12 and 13 end here: forms are reported without qualifier, owner, remarks or
    // default value.
    default:
      return Value::kNull;
  }
}

}  // namespace catalog
