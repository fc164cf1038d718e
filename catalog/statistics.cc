// SQLStatistics: the table statistics row, then the form's unique key as
// the index "Primary Key" (one row per key field), then one row per indexed
// field, its single-field index, named after the field, then the compound
// indexes, one row per key field in key order, each under its own name.
//
// The walk goes three times over the fields (STMT::statistics_phase): phase
// 0 counts the fields of the unique key (attribute 0x08) and ends with the
// table row; phase 1 gives the key fields (with TrueUniqueKeys off an
// indexed field, 0x02, counts as a key field too); phase 2 the indexed
// fields. Hidden fields (0x80) never take part. Phase 3 walks the compound
// indexes: catalog_field is the index's number, current_row the key
// position. A compound index is unique when its definition says so.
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
    {"TABLE_QUALIFIER", SQL_CHAR, 128, 0, 1},  {"TABLE_OWNER", SQL_CHAR, 128, 0, 1},
    {"TABLE_NAME", SQL_CHAR, 128, 0, 0},       {"NON_UNIQUE", SQL_SMALLINT, 6, 0, 1},
    {"INDEX_QUALIFIER", SQL_CHAR, 128, 0, 1},  {"INDEX_NAME", SQL_CHAR, 128, 0, 1},
    {"TYPE", SQL_SMALLINT, 6, 0, 0},           {"SEQ_IN_INDEX", SQL_SMALLINT, 6, 0, 1},
    {"COLUMN_NAME", SQL_CHAR, 128, 0, 1},      {"COLLATION", SQL_CHAR, 1, 0, 1},
    {"CARDINALITY", SQL_INTEGER, 11, 0, 1},    {"PAGES", SQL_INTEGER, 11, 0, 1},
    {"FILTER_CONDITION", SQL_CHAR, 128, 0, 1},
};
// The same columns by their ODBC 3 names.
const CatalogColumn kColumns3[] = {
    {"TABLE_CAT", SQL_CHAR, 128, 0, 1},        {"TABLE_SCHEM", SQL_CHAR, 128, 0, 1},
    {"TABLE_NAME", SQL_CHAR, 128, 0, 0},       {"NON_UNIQUE", SQL_SMALLINT, 6, 0, 1},
    {"INDEX_QUALIFIER", SQL_CHAR, 128, 0, 1},  {"INDEX_NAME", SQL_CHAR, 128, 0, 1},
    {"TYPE", SQL_SMALLINT, 6, 0, 0},           {"ORDINAL_POSITION", SQL_SMALLINT, 6, 0, 1},
    {"COLUMN_NAME", SQL_CHAR, 128, 0, 1},      {"ASC_OR_DESC", SQL_CHAR, 1, 0, 1},
    {"CARDINALITY", SQL_INTEGER, 11, 0, 1},    {"PAGES", SQL_INTEGER, 11, 0, 1},
    {"FILTER_CONDITION", SQL_CHAR, 128, 0, 1},
};

constexpr std::uint8_t kIndexed = 0x02;
constexpr std::uint8_t kUniqueKey = 0x08;
constexpr std::uint8_t kHidden = 0x80;

constexpr std::int32_t kCountKey = 0;
constexpr std::int32_t kKeyFields = 1;
constexpr std::int32_t kIndexedFields = 2;
constexpr std::int32_t kCompoundIndexes = 3;

// The next row of the compound indexes: the key field at the next key
// position into stmt->field_name. 0 a row, 100 none left, -1 error.
int compound_fetch(STMT* stmt) {
  std::int32_t count = QM_compound_indices(stmt->table_name);
  if (count < 0) return 100;  // a database without compound indexes
  char name[kSqlNameSize];
  for (; stmt->catalog_field < count; ++stmt->catalog_field, stmt->current_row = -1) {
    // Only a level-1 user may see compound index names (-39).
    if (QM_compound_index_name(stmt->table_name, stmt->catalog_field, name, sizeof name) < 0) continue;
    std::int32_t fields = QM_compound_index_fields(stmt->table_name, name);
    if (fields < 0) return catalog::engine_error(stmt, 38167, fields);
    if (stmt->current_row + 1 >= fields) continue;
    ++stmt->current_row;
    std::int32_t r = QM_compound_index_field_name(stmt->table_name, name, stmt->current_row, stmt->field_name,
                                                  sizeof stmt->field_name);
    if (r < 0) return catalog::engine_error(stmt, 38167, r);
    ++stmt->statistics_rows;
    return 0;
  }
  return 100;
}

bool is_table_row(const STMT* stmt) {
  return stmt->statistics_phase == kKeyFields && stmt->current_row == -1;
}

}  // namespace

int ODBC_catalog_statistics(STMT* stmt, const char* table_name, SQLSMALLINT table_length) noexcept {
  if (SQLRemoveEscapeCharacters(stmt, table_name, table_length, 41132) < 0) return -1;
  catalog::dictionary_spelling(stmt);
  std::int32_t rc = catalog::load_form(stmt);
  if (rc < 0) return catalog::engine_error(stmt, 41132, rc);
  rc = QM_maximum_fields(stmt->table_name);
  if (rc < 0) return catalog::engine_error(stmt, 41133, rc);
  stmt->row_total = rc;
  stmt->statistics_phase = kCountKey;
  stmt->statistics_key_count = 0;
  stmt->statistics_rows = 0;
  if (odbc3(stmt))
    return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns3)), kColumns3);
  return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns)), kColumns);
}

namespace catalog {

int statistics_fetch(STMT* stmt) noexcept {
  for (;;) {
    if (stmt->statistics_phase == kCompoundIndexes) return compound_fetch(stmt);
    ++stmt->current_row;
    if (stmt->current_row >= stmt->row_total) {
      if (stmt->statistics_phase == kCountKey) {
        stmt->statistics_phase = kKeyFields;
        stmt->current_row = -1;
        return 0;
      }
      if (stmt->statistics_phase == kIndexedFields) {
        stmt->statistics_phase = kCompoundIndexes;
        stmt->catalog_field = 0;
        stmt->current_row = -1;
        continue;
      }
      stmt->statistics_phase = kIndexedFields;
      stmt->current_row = 0;
      if (stmt->row_total == 0) continue;
    }
    std::int32_t r =
        QM_field_name(stmt->table_name, stmt->current_row, stmt->field_name, sizeof stmt->field_name);
    if (r == kErrorSecurityAccessDenied) continue;
    if (r < 0) return engine_error(stmt, 38167, r);
    std::int32_t attributes = QM_field_attributes(stmt->table_name, stmt->field_name);
    if (attributes < 0) return engine_error(stmt, 38167, attributes);
    if ((attributes & kHidden) != 0) continue;
    bool row = false;
    switch (stmt->statistics_phase) {
      case kCountKey:
        if ((attributes & kUniqueKey) != 0) ++stmt->statistics_key_count;
        break;
      case kKeyFields: {
        bool true_unique = stmt->dbc != nullptr && stmt->dbc->true_unique_keys != 0;
        std::int32_t key_bits = true_unique ? kUniqueKey : (kUniqueKey | kIndexed);
        row = stmt->statistics_key_count > 0 && (attributes & key_bits) != 0;
        break;
      }
      default:
        row = (attributes & kIndexed) != 0;
        break;
    }
    if (row) {
      ++stmt->statistics_rows;
      return 0;
    }
  }
}

Value statistics_value(STMT* stmt, int icol, COL* column) noexcept {
  bool table_row = is_table_row(stmt);
  if (column == nullptr) {
    SQLPostError(stmt->error, "S1002", table_row ? 31141 : 31151);
    return Value::kError;
  }
  if (icol == 3) {
    platform::trace("TABLE_NAME\n");
    SQLReplaceSpecialCharacters(stmt, column, stmt->table_name);
    return Value::kValue;
  }
  if (icol == 7) {
    put_integer(column, table_row ? SQL_TABLE_STAT : SQL_INDEX_OTHER);
    return Value::kValue;
  }
  if (table_row) return Value::kNull;
  bool key = stmt->statistics_phase == kKeyFields;
  if (stmt->statistics_phase == kCompoundIndexes) {
    char name[kSqlNameSize];
    std::int32_t r = QM_compound_index_name(stmt->table_name, stmt->catalog_field, name, sizeof name);
    if (r < 0) return engine_failure(stmt, 31151, r);
    switch (icol) {
      case 4: {
        std::int32_t unique = QM_compound_index_unique(stmt->table_name, name);
        if (unique < 0) return engine_failure(stmt, 31151, unique);
        put_integer(column, unique != 0 ? 0 : 1);
        return Value::kValue;
      }
      case 6:
        SQLReplaceSpecialCharacters(stmt, column, name);
        return Value::kValue;
      case 8:
        put_integer(column, stmt->current_row + 1);
        return Value::kValue;
      case 9:
        SQLReplaceSpecialCharacters(stmt, column, stmt->field_name);
        return Value::kValue;
      default:
        return Value::kNull;
    }
  }
  switch (icol) {
    case 4: {
      platform::trace("NONE_UNIQUE\n");
      std::int32_t non_unique = 0;
      if (!key) {
        std::int32_t attributes = QM_field_attributes(stmt->table_name, stmt->field_name);
        if (attributes < 0) return engine_failure(stmt, 31151, attributes);
        // A single-field index is unique when its field is the whole key.
        non_unique = stmt->statistics_key_count == 1 && (attributes & kUniqueKey) != 0 ? 0 : 1;
      }
      platform::trace("NONE_UNIQUE: %d (%X)\n", non_unique, static_cast<unsigned>(non_unique));
      put_integer(column, non_unique);
      return Value::kValue;
    }
    case 6:
      platform::trace("INDEX_NAME\n");
      if (key)
        put_text(column, "Primary Key");
      else
        SQLReplaceSpecialCharacters(stmt, column, stmt->field_name);
      return Value::kValue;
    case 8:
      // The key's fields are numbered in field order; a single-field index
      // has its one field.
      put_integer(column, key ? stmt->statistics_rows : 1);
      return Value::kValue;
    case 9:
      platform::trace("COLUMN_NAME\n");
      SQLReplaceSpecialCharacters(stmt, column, stmt->field_name);
      return Value::kValue;
    default:
      return Value::kNull;
  }
}

}  // namespace catalog
