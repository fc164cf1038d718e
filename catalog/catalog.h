// Catalog result sets: the DataEase forms as tables, their fields as
// columns, their keys and indexes as statistics, the unique-key fields as
// special columns, and the driver's type information.
//
// A catalog call builds no rows in advance. It fixes the form name or the
// search patterns and the result columns on the statement; each fetch walks
// the dictionary (or the form's fields) on to the next qualifying row, and
// each value is computed from the engine's metadata only when it is asked
// for, into the result column's value buffer, from where the front end
// converts it to the application's C type like any other value.
//
// Every operation works on the statement made current in the calling
// thread's engine context and returns 0, or -1 with the statement's error
// slot set (engine failures: S1000 with the engine's code as native error).
//
// Locations:
//   SQLTables 41112 (no memory for the pattern), 41114 (QM_maximum_forms);
//     fetch 38162; TABLE_TYPE 31112; column past the result 31113
//   SQLColumns 41124/41125 (no memory for the table / column pattern); fetch 38163 (forms), 38165 (fields);
//   values 31121 to
//     31132; column past the result 31134
//   SQLStatistics 41132 (no such form), 41133 (QM_maximum_fields); fetch
//     38167; column past the result 31141 (table row), 31151 (index rows)
//   SQLSpecialColumns 41162 (no such form), 41163 (QM_maximum_fields), 41164
//     (a column type other than SQL_BEST_ROWID and SQL_ROWVER, S1097); fetch
//     38168; values 31161 to 31170; column past the result 31171
//   SQLPrimaryKeys 41172 (no such form), 41173 (QM_maximum_fields); fetch
//     38166; values 31172 to 31174; column past the result 31175
//   SQLGetTypeInfo: column past the result 31181
//   result columns: 39171 to 39174 (S1001)
#pragma once

#include <cstdint>

#include "odbc/handles.h"
#include "sql/sql.h"

// STMT::result_kind of the catalog result sets.
inline constexpr std::int32_t kResultTables = 1;
// SQLTables' list of the table types DataEase has (an ODBC 3 application's
// SQL_ALL_TABLE_TYPES with no names, odbc/odbc_version.h).
inline constexpr std::int32_t kResultTableTypes = 4;
inline constexpr std::int32_t kResultColumns = 2;
inline constexpr std::int32_t kResultStatistics = 3;
inline constexpr std::int32_t kResultSpecialColumns = 6;
inline constexpr std::int32_t kResultPrimaryKeys = 7;
inline constexpr std::int32_t kResultTypeInfo = 21;

// Whether the statement's result is a catalog result set.
bool ODBC_catalog_is_result(const STMT* stmt) noexcept;

// Gives back what the statement's last catalog call holds in the engine
// (the attributes of the form it walked). Called before every catalog call,
// before a prepare and before the statement is dropped.
void ODBC_catalog_release(STMT* stmt) noexcept;

// The preparation of each result set, after the front end has cleared the
// statement's previous result and set verb, result_kind, column_count and
// current_row. Names and patterns are the application's (length SQL_NTS or
// a byte count; null for none).
int ODBC_catalog_tables(STMT* stmt, const char* table_name, SQLSMALLINT table_length, const char* table_types,
                        SQLSMALLINT types_length) noexcept;
// The table types, one row each, TABLE_TYPE their name and every other
// column NULL; result_kind becomes kResultTableTypes.
int ODBC_catalog_table_types(STMT* stmt) noexcept;
// SQLTables' list of catalogs or of schemas: DataEase has neither, so the
// result has SQLTables' columns and no rows (result_kind kResultTableTypes).
int ODBC_catalog_no_tables(STMT* stmt) noexcept;
int ODBC_catalog_columns(STMT* stmt, const char* table_name, SQLSMALLINT table_length,
                         const char* column_name, SQLSMALLINT column_length) noexcept;
int ODBC_catalog_statistics(STMT* stmt, const char* table_name, SQLSMALLINT table_length) noexcept;
int ODBC_catalog_special_columns(STMT* stmt, SQLUSMALLINT column_type, const char* table_name,
                                 SQLSMALLINT table_length) noexcept;
// The form's primary key: one row per key field, in key order.
int ODBC_catalog_primary_keys(STMT* stmt, const char* table_name, SQLSMALLINT table_length) noexcept;
// The type information rows of one SQL type (SQL_ALL_TYPES: every row).
int ODBC_catalog_type_info(STMT* stmt, SQLSMALLINT sql_type) noexcept;

// Moves to the next row: 0 a row, 100 no more rows, -1 error.
int ODBC_catalog_fetch(STMT* stmt) noexcept;

// Computes column `icol` (1-based) of the current row into its result
// column's value buffer: *column is that result column, *is_null tells a
// NULL value (the buffer is then untouched). 0, or -1 (S1002 for a column
// past the result).
int ODBC_catalog_value(STMT* stmt, int icol, COL** column, bool* is_null) noexcept;
