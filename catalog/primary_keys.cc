// SQLPrimaryKeys: the form's unique key, one row per key field.
//
// DataEase keeps one combined key per form: the fields that carry the
// unique attribute (0x08) together; a record is refused when another has
// the same values in all of them. That key, in field order, is the primary
// key "Primary Key" (the name SQLStatistics gives it). A unique compound
// index is a combined key of its own, held beside the fields' key; a form
// without unique fields has its first unique compound index as primary key
// (the index's fields in key order, named after the index), and any further
// unique compound index is only a unique index of SQLStatistics. A form
// with neither has no primary key: the result has no rows.
//
// The key fields follow SQLColumns' rule for hidden fields, so that every
// key column is a column of the form: a hidden field counts only in a
// DataEase 8 database.
//
// STMT use: statistics_phase says where the key comes from (0 the unique
// fields, 1 the compound index numbered catalog_field, 2 no key);
// current_row walks the fields or the index's key positions; statistics_rows
// counts the rows given (KEY_SEQ).
#include "catalog/catalog.h"
#include "catalog/names.h"
#include "catalog/walk.h"
#include "database/metadata.h"
#include "engine/engine.h"
#include "odbc/odbc_version.h"
#include "platform/log.h"
#include "sql/resolve.h"

namespace {

const CatalogColumn kColumns[] = {
    {"TABLE_QUALIFIER", SQL_CHAR, 128, 0, 1}, {"TABLE_OWNER", SQL_CHAR, 128, 0, 1},
    {"TABLE_NAME", SQL_CHAR, 128, 0, 0},      {"COLUMN_NAME", SQL_CHAR, 128, 0, 0},
    {"KEY_SEQ", SQL_SMALLINT, 6, 0, 0},       {"PK_NAME", SQL_CHAR, 128, 0, 1},
};
// The same columns by their ODBC 3 names.
const CatalogColumn kColumns3[] = {
    {"TABLE_CAT", SQL_CHAR, 128, 0, 1},  {"TABLE_SCHEM", SQL_CHAR, 128, 0, 1},
    {"TABLE_NAME", SQL_CHAR, 128, 0, 0}, {"COLUMN_NAME", SQL_CHAR, 128, 0, 0},
    {"KEY_SEQ", SQL_SMALLINT, 6, 0, 0},  {"PK_NAME", SQL_CHAR, 128, 0, 1},
};

constexpr std::uint8_t kUniqueKey = 0x08;
constexpr std::uint8_t kHidden = 0x80;

constexpr std::int32_t kKeyFields = 0;
constexpr std::int32_t kCompoundIndex = 1;
constexpr std::int32_t kNoKey = 2;

// The attributes of field number `number` into stmt->field_name when the
// field is a key field of the form: 1 a key field, 0 not (or no field of
// that number), a negative engine code on failure.
std::int32_t key_field(STMT* stmt, std::int32_t number) {
  std::int32_t r = QM_field_name(stmt->table_name, number, stmt->field_name, sizeof stmt->field_name);
  if (r == kErrorSecurityAccessDenied) return 0;
  if (r < 0) return r;
  std::int32_t attributes = QM_field_attributes(stmt->table_name, stmt->field_name);
  if (attributes < 0) return attributes;
  const bool shows_hidden = stmt->dbc != nullptr && stmt->dbc->dataease_version == 8;
  if ((attributes & kHidden) != 0 && !shows_hidden) return 0;
  return (attributes & kUniqueKey) != 0 ? 1 : 0;
}

// The name of the compound index numbered catalog_field into `name`.
std::int32_t index_name(const STMT* stmt, char* name, std::size_t size) {
  return QM_compound_index_name(stmt->table_name, stmt->catalog_field, name, size);
}

// Finds where the key comes from: the unique fields when there are any,
// else the first unique compound index, else none. 0, or a negative code.
std::int32_t choose_key(STMT* stmt) {
  for (std::int32_t n = 0; n < stmt->row_total; ++n) {
    std::int32_t r = key_field(stmt, n);
    if (r < 0) return r;
    if (r == 1) {
      stmt->statistics_phase = kKeyFields;
      return 0;
    }
  }
  stmt->statistics_phase = kNoKey;
  std::int32_t count = QM_compound_indices(stmt->table_name);
  // A form of a database without compound indexes has none to offer.
  if (count < 0) return 0;
  char name[kSqlNameSize];
  for (stmt->catalog_field = 0; stmt->catalog_field < count; ++stmt->catalog_field) {
    // Only a level-1 user may see compound index names (-39).
    if (index_name(stmt, name, sizeof name) < 0) continue;
    std::int32_t unique = QM_compound_index_unique(stmt->table_name, name);
    if (unique < 0) return unique;
    if (unique != 0) {
      stmt->statistics_phase = kCompoundIndex;
      return 0;
    }
  }
  return 0;
}

}  // namespace

int ODBC_catalog_primary_keys(STMT* stmt, const char* table_name, SQLSMALLINT table_length) noexcept {
  // The table name names one form, as for SQLStatistics: it is no pattern.
  if (SQLRemoveEscapeCharacters(stmt, table_name, table_length, 41172) < 0) return -1;
  catalog::dictionary_spelling(stmt);
  std::int32_t rc = catalog::load_form(stmt);
  if (rc < 0) {
    SQLPostErrorAbout(stmt->error, "S1000", 41172, rc, stmt->table_name);
    return -1;
  }
  rc = QM_maximum_fields(stmt->table_name);
  if (rc < 0) return catalog::engine_error(stmt, 41173, rc);
  stmt->row_total = rc;
  stmt->statistics_rows = 0;
  rc = choose_key(stmt);
  if (rc < 0) return catalog::engine_error(stmt, 41173, rc);
  platform::trace("SQLPrimaryKeys (%s): key %d\n", stmt->table_name, stmt->statistics_phase);
  if (odbc3(stmt))
    return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns3)), kColumns3);
  return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns)), kColumns);
}

namespace catalog {

int primary_keys_fetch(STMT* stmt) noexcept {
  if (stmt->statistics_phase == kNoKey) return 100;
  if (stmt->statistics_phase == kCompoundIndex) {
    char name[kSqlNameSize];
    std::int32_t r = index_name(stmt, name, sizeof name);
    if (r < 0) return engine_error(stmt, 38166, r);
    std::int32_t fields = QM_compound_index_fields(stmt->table_name, name);
    if (fields < 0) return engine_error(stmt, 38166, fields);
    ++stmt->current_row;
    if (stmt->current_row >= fields) return 100;
    r = QM_compound_index_field_name(stmt->table_name, name, stmt->current_row, stmt->field_name,
                                     sizeof stmt->field_name);
    if (r < 0) return engine_error(stmt, 38166, r);
    ++stmt->statistics_rows;
    return 0;
  }
  for (;;) {
    ++stmt->current_row;
    if (stmt->current_row >= stmt->row_total) return 100;
    std::int32_t r = key_field(stmt, stmt->current_row);
    if (r < 0) return engine_error(stmt, 38166, r);
    if (r == 1) {
      ++stmt->statistics_rows;
      return 0;
    }
  }
}

Value primary_keys_value(STMT* stmt, int icol, COL* column) noexcept {
  if (column == nullptr) {
    SQLPostError(stmt->error, "S1002", 31175);
    return Value::kError;
  }
  switch (icol) {
    case 3:
      SQLReplaceSpecialCharacters(stmt, column, stmt->table_name);
      return Value::kValue;
    case 4:
      SQLReplaceSpecialCharacters(stmt, column, stmt->field_name);
      return Value::kValue;
    case 5:
      put_integer(column, stmt->statistics_rows);
      return Value::kValue;
    case 6: {
      if (stmt->statistics_phase != kCompoundIndex) {
        put_text(column, "Primary Key");
        return Value::kValue;
      }
      char name[kSqlNameSize];
      std::int32_t r = index_name(stmt, name, sizeof name);
      if (r < 0) return engine_failure(stmt, 31174, r);
      SQLReplaceSpecialCharacters(stmt, column, name);
      return Value::kValue;
    }
    default:
      return Value::kNull;
  }
}

}  // namespace catalog
