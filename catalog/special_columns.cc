// SQLSpecialColumns: the fields of the form's unique key (attribute 0x08)
// identify a record (SQL_BEST_ROWID); DataEase keeps no row version, so
// SQL_ROWVER is an empty result.
#include "catalog/catalog.h"
#include "catalog/field_sql_types.h"
#include "catalog/names.h"
#include "catalog/walk.h"
#include "database/metadata.h"
#include "engine/engine.h"
#include "engine/field_types.h"
#include "odbc/odbc_version.h"
#include "platform/log.h"
#include "sql/resolve.h"

namespace {

// Entry order fixes the case numbers of special_columns_value, from SCOPE as 1 to PSEUDO_COLUMN as
// 8; kColumns3 renames some entries but must keep the same order.
const CatalogColumn kColumns[] = {
    {"SCOPE", SQL_SMALLINT, 6, 0, 1},     {"COLUMN_NAME", SQL_CHAR, 128, 0, 0},
    {"DATA_TYPE", SQL_SMALLINT, 6, 0, 0}, {"TYPE_NAME", SQL_CHAR, 128, 0, 0},
    {"PRECISION", SQL_INTEGER, 11, 0, 1}, {"LENGTH", SQL_INTEGER, 11, 0, 1},
    {"SCALE", SQL_SMALLINT, 6, 0, 1},     {"PSEUDO_COLUMN", SQL_SMALLINT, 6, 0, 1},
};
// The same columns by their ODBC 3 names.
const CatalogColumn kColumns3[] = {
    {"SCOPE", SQL_SMALLINT, 6, 0, 1},          {"COLUMN_NAME", SQL_CHAR, 128, 0, 0},
    {"DATA_TYPE", SQL_SMALLINT, 6, 0, 0},      {"TYPE_NAME", SQL_CHAR, 128, 0, 0},
    {"COLUMN_SIZE", SQL_INTEGER, 11, 0, 1},    {"BUFFER_LENGTH", SQL_INTEGER, 11, 0, 1},
    {"DECIMAL_DIGITS", SQL_SMALLINT, 6, 0, 1}, {"PSEUDO_COLUMN", SQL_SMALLINT, 6, 0, 1},
};

constexpr std::uint8_t kUniqueKey = 0x08;
constexpr std::int32_t kFixedPoint = 2;

}  // namespace

// Prepares the walk of special_columns_fetch in a fixed order: the name goes into
// stmt->table_name, the form is loaded under it, and then its fields are counted. The name stands
// for one form and is no pattern, so a form that cannot be loaded is an error here, not an empty
// result.
int ODBC_catalog_special_columns(STMT* stmt, SQLUSMALLINT column_type, const char* table_name,
                                 SQLSMALLINT table_length) noexcept {
  if (SQLRemoveEscapeCharacters(stmt, table_name, table_length, 41162) < 0) return -1;
  platform::trace("Table Name: %s)\n", stmt->table_name);
  std::int32_t rc = catalog::load_form(stmt);
  if (rc < 0) return catalog::engine_error(stmt, 41162, rc);
  rc = QM_maximum_fields(stmt->table_name);
  if (rc < 0) return catalog::engine_error(stmt, 41163, rc);
  // row_total is the number of fields to examine, not of rows to return. The 0 for SQL_ROWVER
  // makes the first fetch report 100; a column type that is neither is refused, though only after
  // the form has loaded.
  if (column_type == SQL_BEST_ROWID)
    stmt->row_total = rc;
  else if (column_type == SQL_ROWVER)
    stmt->row_total = 0;
  else
    return ODBC_SQL_post_error(stmt, "S1097", 41164);
  if (odbc3(stmt))
    return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns3)), kColumns3);
  return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns)), kColumns);
}

namespace catalog {

// Steps current_row to the next key field and returns 0 with its name in stmt->field_name, or 100
// past the last field. The number is raised before use, so the first call reaches field 0 only if
// current_row was -1.
int special_columns_fetch(STMT* stmt) noexcept {
  for (;;) {
    ++stmt->current_row;
    if (stmt->current_row >= stmt->row_total) return 100;
    std::int32_t r =
        QM_field_name(stmt->table_name, stmt->current_row, stmt->field_name, sizeof stmt->field_name);
    // A denied name drops just this field; the key fields after it are still found.
    if (r == kErrorSecurityAccessDenied) continue;
    if (r < 0) return engine_error(stmt, 38168, r);
    std::int32_t attributes = QM_field_attributes(stmt->table_name, stmt->field_name);
    if (attributes < 0) return engine_error(stmt, 38168, attributes);
    if ((attributes & kUniqueKey) != 0) return 0;
  }
}

Value special_columns_value(STMT* stmt, int icol, COL* column) noexcept {
  if (column == nullptr) {
    SQLPostError(stmt->error, "S1002", 31171);
    return Value::kError;
  }
  const char* form = stmt->table_name;
  const char* field = stmt->field_name;
  switch (icol) {
    case 1:
      put_integer(column, SQL_SCOPE_SESSION);
      return Value::kValue;
    case 2:
      platform::trace("Column Name: %s\n", field);
      SQLReplaceSpecialCharacters(stmt, column, field);
      return Value::kValue;
    case 3:
    case 4: {
      std::int32_t letter = QM_field_data_type(form, field);
      // Both columns need the letter and the kind; the error locations differ so that a failure
      // shows which column was asked for.
      if (letter < 0) return engine_failure(stmt, icol == 3 ? 31161 : 31163, letter);
      std::int32_t kind = QM_field_type(form, field);
      if (kind < 0) return engine_failure(stmt, icol == 3 ? 31162 : 31164, kind);
      auto type_letter = static_cast<char>(letter);
      if (icol == 3) {
        // The true has no further effect, since the rule alone already selects SQL_TINYINT for
        // letters S and U. The data source's setting is therefore not consulted, unlike in
        // SQLColumns, and a date-time field keeps its letter's type.
        std::int32_t type = field_sql_type(type_letter, kind, true, TypeRule::kSpecialColumns);
        if (type == 0) return engine_failure(stmt, 31161, 0);
        platform::trace("CValue: %d\n", type);
        put_integer(column, odbc_sql_type(odbc3(stmt), type));
      } else {
        const char* name = field_type_name(type_letter, kind, TypeRule::kSpecialColumns);
        if (name == nullptr) return engine_failure(stmt, 31163, 0);
        platform::trace("CValue: %s\n", name);
        put_text(column, name);
      }
      return Value::kValue;
    }
    case 5: {
      std::int32_t size = QM_field_display_size(form, field);
      if (size < 0) return engine_failure(stmt, 31165, size);
      put_integer(column, size);
      return Value::kValue;
    }
    case 6: {
      // LENGTH comes from the engine's field size, whereas PRECISION above uses the display size.
      std::int32_t size = QM_field_size(form, field);
      platform::trace("field_size: %d\n", size);
      if (size < 0) return engine_failure(stmt, 31166, size);
      put_integer(column, size);
      return Value::kValue;
    }
    case 7: {
      std::int32_t kind = QM_field_type(form, field);
      if (kind < 0) return engine_failure(stmt, 31167, kind);
      // Stays 0 unless the field is a fixed-point number: a display size of 8 with 5 significant
      // digits gives 8 - 5 - 1 = 2.
      std::int32_t scale = 0;
      if (kind == kFieldNumber) {
        std::int32_t number_type = QM_field_number_type(form, field);
        if (number_type < 0) return engine_failure(stmt, 31168, number_type);
        if (number_type == kFixedPoint) {
          std::int32_t digits = QM_field_significant_digits(form, field);
          if (digits < 0) return engine_failure(stmt, 31169, digits);
          std::int32_t size = QM_field_display_size(form, field);
          if (size < 0) return engine_failure(stmt, 31170, size);
          scale = size - digits - 1;
        }
      }
      put_integer(column, scale);
      return Value::kValue;
    }
    case 8:
      put_integer(column, SQL_PC_UNKNOWN);
      return Value::kValue;
    // The eight columns each have a case, so null answers just a number outside the table.
    default:
      return Value::kNull;
  }
}

}  // namespace catalog
