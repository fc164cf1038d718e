// SQLGetTypeInfo: the driver's data types, the rows of one SQL type or,
// for SQL_ALL_TYPES, all of them.
#include "catalog/catalog.h"
#include "catalog/walk.h"
#include "odbc/odbc_version.h"
#include "platform/log.h"
#include "sql/resolve.h"

namespace {

// A column's place is the icol that type_info_value switches on. Both lists agree in position for
// the first 15 columns, so one switch serves both versions; a new column may only go at the end.
const CatalogColumn kColumns[] = {
    {"TYPE_NAME", SQL_CHAR, 128, 0, 0},       {"DATA_TYPE", SQL_SMALLINT, 5, 0, 0},
    {"PRECISION", SQL_INTEGER, 10, 0, 1},     {"LITERAL_PREFIX", SQL_CHAR, 128, 0, 1},
    {"LITERAL_SUFFIX", SQL_CHAR, 128, 0, 1},  {"CREATE_PARAMS", SQL_CHAR, 128, 0, 1},
    {"NULLABLE", SQL_SMALLINT, 5, 0, 0},      {"CASE_SENSITIVE", SQL_SMALLINT, 5, 0, 0},
    {"SEARCHABLE", SQL_SMALLINT, 5, 0, 0},    {"UNSIGNED_ATTRIBUTE", SQL_SMALLINT, 5, 0, 1},
    {"MONEY", SQL_SMALLINT, 5, 0, 0},         {"AUTO_INCREMENT", SQL_SMALLINT, 5, 0, 1},
    {"LOCAL_TYPE_NAME", SQL_CHAR, 128, 0, 1}, {"MINIMUM_SCALE", SQL_SMALLINT, 5, 0, 1},
    {"MAXIMUM_SCALE", SQL_SMALLINT, 5, 0, 1},
};
// ODBC 3 names three of them anew and adds four.
const CatalogColumn kColumns3[] = {
    {"TYPE_NAME", SQL_CHAR, 128, 0, 0},
    {"DATA_TYPE", SQL_SMALLINT, 5, 0, 0},
    {"COLUMN_SIZE", SQL_INTEGER, 10, 0, 1},
    {"LITERAL_PREFIX", SQL_CHAR, 128, 0, 1},
    {"LITERAL_SUFFIX", SQL_CHAR, 128, 0, 1},
    {"CREATE_PARAMS", SQL_CHAR, 128, 0, 1},
    {"NULLABLE", SQL_SMALLINT, 5, 0, 0},
    {"CASE_SENSITIVE", SQL_SMALLINT, 5, 0, 0},
    {"SEARCHABLE", SQL_SMALLINT, 5, 0, 0},
    {"UNSIGNED_ATTRIBUTE", SQL_SMALLINT, 5, 0, 1},
    {"FIXED_PREC_SCALE", SQL_SMALLINT, 5, 0, 0},
    {"AUTO_UNIQUE_VALUE", SQL_SMALLINT, 5, 0, 1},
    {"LOCAL_TYPE_NAME", SQL_CHAR, 128, 0, 1},
    {"MINIMUM_SCALE", SQL_SMALLINT, 5, 0, 1},
    {"MAXIMUM_SCALE", SQL_SMALLINT, 5, 0, 1},
    {"SQL_DATA_TYPE", SQL_SMALLINT, 5, 0, 0},
    {"SQL_DATETIME_SUB", SQL_SMALLINT, 5, 0, 1},
    {"NUM_PREC_RADIX", SQL_INTEGER, 10, 0, 1},
    {"INTERVAL_PRECISION", SQL_SMALLINT, 5, 0, 1},
};

// -1 stands for NULL in the small-integer columns; a null text is NULL.
struct TypeRow {
  const char* name;
  // Held as the ODBC 2 code, which is what type_info_fetch compares with; type_info_value converts
  // it for the application's version.
  std::int16_t data_type;
  // Always written as a number: the -1 convention does not apply to this column.
  std::int32_t precision;
  const char* prefix;
  const char* suffix;
  const char* create_params;
  std::int16_t unsigned_attribute;
  std::int16_t auto_increment;
  std::int16_t case_sensitive;
};

// small() applies this to every value it is given, type codes included. A row whose SQL type code
// is -1 (SQL_LONGVARCHAR) would therefore show a NULL DATA_TYPE.
constexpr std::int16_t kNull = -1;

// Several rows may share one SQL type: a request for SQL_CHAR returns both Char and Choice. Rows
// are delivered in the order they stand here.
constexpr TypeRow kRows[] = {
    {"Char", SQL_CHAR, 254, "'", "'", "max length", kNull, kNull, 1},
    {"Signed Char", SQL_TINYINT, 2, nullptr, nullptr, nullptr, 0, 0, 0},
    {"Integer", SQL_SMALLINT, 4, nullptr, nullptr, nullptr, 0, 0, 0},
    {"Long", SQL_INTEGER, 8, nullptr, nullptr, nullptr, 0, 0, 0},
    {"Float", SQL_REAL, 6, nullptr, nullptr, nullptr, kNull, kNull, 0},
    {"Double", SQL_DOUBLE, 14, nullptr, nullptr, nullptr, kNull, kNull, 0},
    {"Date", SQL_DATE, 10, nullptr, nullptr, nullptr, kNull, kNull, 0},
    {"Time", SQL_TIME, 8, nullptr, nullptr, nullptr, kNull, kNull, 0},
    {"Choice", SQL_CHAR, 3, nullptr, nullptr, "?", 0, 0, 0},
};
constexpr std::int32_t kRowCount = static_cast<std::int32_t>(std::size(kRows));

// An ODBC 3 application names the date and time types by their new codes.
std::int16_t odbc2_type(SQLSMALLINT type) {
  switch (type) {
    case SQL_TYPE_DATE:
      return SQL_DATE;
    case SQL_TYPE_TIME:
      return SQL_TIME;
    // No row has this type, so asking for timestamps gives an empty result, not an error.
    case SQL_TYPE_TIMESTAMP:
      return SQL_TIMESTAMP;
    default:
      return type;
  }
}

// For the small-integer columns: turns the table's -1 into a NULL outcome and leaves the buffer
// untouched in that case.
catalog::Value small(COL* column, std::int16_t value) {
  if (value == kNull) return catalog::Value::kNull;
  catalog::put_integer(column, value);
  return catalog::Value::kValue;
}

catalog::Value text(COL* column, const char* value) {
  if (value == nullptr) return catalog::Value::kNull;
  catalog::put_text(column, value);
  return catalog::Value::kValue;
}

}  // namespace

int ODBC_catalog_type_info(STMT* stmt, SQLSMALLINT sql_type) noexcept {
  // Converted once here, so that the fetch can compare codes directly: an ODBC 3 request for
  // SQL_TYPE_DATE finds the Date row stored as SQL_DATE.
  stmt->type_info_type = odbc2_type(sql_type);
  stmt->row_total = kRowCount;
  if (odbc3(stmt))
    return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns3)), kColumns3);
  return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns)), kColumns);
}

namespace catalog {

// current_row is an index into kRows, not a count of the rows delivered. For SQL_SMALLINT the
// first call passes 0 and 1 and stops at 2; the second runs to 9 and returns 100.
int type_info_fetch(STMT* stmt) noexcept {
  for (;;) {
    ++stmt->current_row;
    if (stmt->current_row >= stmt->row_total) {
      // Parked at the end, so that repeated calls do not let the index grow and type_info_value
      // refuses the position.
      stmt->current_row = stmt->row_total;
      return 100;
    }
    if (stmt->type_info_type == SQL_ALL_TYPES || kRows[stmt->current_row].data_type == stmt->type_info_type)
      return 0;
  }
}

Value type_info_value(STMT* stmt, int icol, COL* column) noexcept {
  // The index is checked against the table before kRows is read: current_row is out of range
  // before the first fetch and after the last.
  if (column == nullptr || stmt->current_row < 0 || stmt->current_row >= kRowCount) {
    platform::trace("Unknown icol [%d]\n", icol);
    SQLPostError(stmt->error, "S1002", 31181);
    return Value::kError;
  }
  const TypeRow& row = kRows[stmt->current_row];
  platform::trace("SQLGetTypeInfoData (%p, %u, %d)\n", static_cast<void*>(stmt), static_cast<unsigned>(icol),
                  static_cast<int>(row.data_type));
  switch (icol) {
    case 1:
    // LOCAL_TYPE_NAME repeats TYPE_NAME; the driver has no separate local names.
    case 13:
      return text(column, row.name);
    case 2:
      // The code shown depends on the application's ODBC version, while column 16 below is worked
      // out from the stored code alone.
      return small(column, static_cast<std::int16_t>(odbc_sql_type(odbc3(stmt), row.data_type)));
    case 3:
      put_integer(column, row.precision);
      return Value::kValue;
    case 4:
      return text(column, row.prefix);
    case 5:
      return text(column, row.suffix);
    case 6:
      return text(column, row.create_params);
    case 7:
      return small(column, SQL_NULLABLE);
    case 8:
      return small(column, row.case_sensitive);
    case 9:
      return small(column, SQL_SEARCHABLE);
    case 10:
      return small(column, row.unsigned_attribute);
    case 11:
      // No type of the table is a money type, or in ODBC 3 terms one of fixed precision and scale.
      return small(column, 0);
    case 12:
      return small(column, row.auto_increment);
    // The ODBC 3 columns: a date or time type is SQL_DATETIME with its
    // subcode; the numbers count decimal digits.
    case 16:
      // The Time row, for example, gives SQL_DATETIME here and SQL_CODE_TIME in column 17; the two
      // must be changed together, since the pair identifies the type.
      return small(column,
                   row.data_type == SQL_DATE || row.data_type == SQL_TIME ? SQL_DATETIME : row.data_type);
    case 17:
      if (row.data_type == SQL_DATE) return small(column, SQL_CODE_DATE);
      if (row.data_type == SQL_TIME) return small(column, SQL_CODE_TIME);
      return Value::kNull;
    case 18:
      // The radix has a meaning for numbers only. The test is by SQL type, so Choice, which is
      // stored as SQL_CHAR, gets NULL as well.
      if (row.data_type == SQL_CHAR || row.data_type == SQL_DATE || row.data_type == SQL_TIME)
        return Value::kNull;
      put_integer(column, 10);
      return Value::kValue;
    // Takes in columns 14, 15 and 19, the scales and the interval precision, for which the table
    // holds no data.
    default:
      return Value::kNull;
  }
}

}  // namespace catalog
