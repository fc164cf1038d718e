// The catalog calls: SQLTables, SQLColumns, SQLStatistics,
// SQLSpecialColumns, SQLPrimaryKeys and SQLGetTypeInfo prepare a result set
// on the statement that SQLFetch and SQLGetData then read; the privilege,
// foreign-key and procedure calls are declined with IM001.
//
// Locations: the handle checks 41111 (SQLTables), 41121 (SQLColumns), 41131
// (SQLStatistics), 41161 (SQLSpecialColumns), 41171 (SQLPrimaryKeys), 46201
// (SQLGetTypeInfo); the forms of a previous statement that cannot be closed
// 37132; the declined calls 41141 (SQLTablePrivileges), 41151
// (SQLColumnPrivileges), 41181 (SQLForeignKeys), 41191 (SQLProcedures),
// 41201 (SQLProcedureColumns).
#include <cstring>

#include "catalog/catalog.h"
#include "database/open_form.h"
#include "engine/engine.h"
#include "frontend/prologue.h"
#include "frontend/statement.h"
#include "odbc/odbc_version.h"
#include "sql/tree_free.h"

namespace {

using frontend::trace;

constexpr std::int32_t kFormNotOpen = -23;

const char* shown(const SQLCHAR* text) { return text == nullptr ? "" : reinterpret_cast<const char*>(text); }
const char* name_of(const SQLCHAR* text) { return reinterpret_cast<const char*>(text); }

// Clears whatever the statement held before: the forms and tree of a
// prepared statement, the cursor, a previous catalog result; then the
// result set of `kind` starts with no columns, before its first row.
SQLRETURN start_result(STMT* stmt, const char* name, std::int32_t kind) {
  for (const TABLE* t = stmt->tables; t != nullptr; t = t->next) {
    std::int32_t rc = QM_close_form(t->correlation_name);
    trace("QM_close_form (%.21s): %d\n", t->correlation_name, rc);
    if (rc < 0 && rc != kFormNotOpen) return SQLPostError(stmt->error, "S1000", 37132, rc);
  }
  ODBC_catalog_release(stmt);
  ODBC_SQL_free_tree(stmt);
  frontend::statement_close_cursor(stmt);
  stmt->need_data = 0;
  stmt->current_param = nullptr;
  QM_set_debug_marker(name);
  std::memcpy(stmt->verb, "CATALOG", sizeof "CATALOG");
  stmt->result_kind = kind;
  stmt->column_count = 0;
  stmt->current_row = -1;
  stmt->row_count = -1;
  return SQL_SUCCESS;
}

// Runs one catalog call on a live statement: prologue, the common start,
// then `build`; the result can be fetched once it succeeds.
template <class Build>
SQLRETURN catalog_call(SQLHSTMT hstmt, const char* name, std::uint32_t check, std::int32_t kind,
                       Build&& build) {
  using namespace frontend;
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, check, [&]() -> SQLRETURN {
    if (prologue(stmt, name, check) != SQL_SUCCESS) return SQL_ERROR;
    if (start_result(stmt, name, kind) != SQL_SUCCESS) return SQL_ERROR;
    if (build(stmt) < 0) {
      // Nothing of a failed call can be fetched or described.
      stmt->column_count = 0;
      return SQL_ERROR;
    }
    stmt->executed = 1;
    return SQL_SUCCESS;
  });
}

SQLRETURN decline(SQLHSTMT hstmt, const char* name, std::uint32_t location) {
  using namespace frontend;
  trace("%s ()\n", name);
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, location, [&]() -> SQLRETURN {
    if (prologue(stmt, name, location) != SQL_SUCCESS) return SQL_ERROR;
    return SQLPostError(stmt->error, "IM001", location);
  });
}

// Whether a catalog argument names nothing: null, or a text of no
// characters.
bool no_name(const SQLCHAR* text, SQLSMALLINT length) {
  return text == nullptr || length == 0 || (length == SQL_NTS && text[0] == '\0');
}

// Whether a catalog argument is exactly "%" (SQL_ALL_CATALOGS,
// SQL_ALL_SCHEMAS, SQL_ALL_TABLE_TYPES).
bool is_all(const SQLCHAR* text, SQLSMALLINT length) {
  if (text == nullptr) return false;
  const std::size_t n =
      length == SQL_NTS ? std::strlen(name_of(text)) : static_cast<std::size_t>(length < 0 ? 0 : length);
  return n == 1 && text[0] == '%';
}

// Whether a catalog argument is the empty text (not null).
bool is_empty(const SQLCHAR* text, SQLSMALLINT length) { return text != nullptr && no_name(text, length); }

}  // namespace

SQLRETURN SQL_API SQLTables(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                            SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                            SQLSMALLINT cbTableName, SQLCHAR* szTableType, SQLSMALLINT cbTableType) {
  trace("SQLTables (%p, \"%s\", %d, \"%s\", %d, \"%s\", %d, \"%s\", %d)\n", hstmt, shown(szTableQualifier),
        cbTableQualifier, shown(szTableOwner), cbTableOwner, shown(szTableName), cbTableName,
        shown(szTableType), cbTableType);
  return catalog_call(hstmt, "SQLTables", 41111, kResultTables, [&](STMT* stmt) {
    // The enumerations: "%" in one argument and the others empty lists the
    // catalogs, the schemas or the table types. DataEase has no catalogs
    // and no schemas. An ODBC 3 application may leave the other names null
    // (LibreOffice does); for an ODBC 2 one a null name keeps meaning every
    // name, so its "%" type with null names still lists every table.
    const bool odbc3_call = odbc3(stmt);
    auto other = [&](const SQLCHAR* text, SQLSMALLINT length) {
      return odbc3_call ? no_name(text, length) : is_empty(text, length);
    };
    const bool no_type = no_name(szTableType, cbTableType);
    if (is_all(szTableType, cbTableType) && other(szTableQualifier, cbTableQualifier) &&
        other(szTableOwner, cbTableOwner) && other(szTableName, cbTableName))
      return ODBC_catalog_table_types(stmt);
    if (is_all(szTableQualifier, cbTableQualifier) && other(szTableOwner, cbTableOwner) &&
        other(szTableName, cbTableName) && no_type)
      return ODBC_catalog_no_tables(stmt);
    if (is_all(szTableOwner, cbTableOwner) && other(szTableQualifier, cbTableQualifier) &&
        other(szTableName, cbTableName) && no_type)
      return ODBC_catalog_no_tables(stmt);
    return ODBC_catalog_tables(stmt, name_of(szTableName), cbTableName, name_of(szTableType), cbTableType);
  });
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                             SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                             SQLSMALLINT cbTableName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) {
  trace("SQLColumns (%p, \"%s\", %d, \"%s\", %d, \"%s\", %d, \"%s\", %d)\n", hstmt, shown(szTableQualifier),
        cbTableQualifier, shown(szTableOwner), cbTableOwner, shown(szTableName), cbTableName,
        shown(szColumnName), cbColumnName);
  return catalog_call(hstmt, "SQLColumns", 41121, kResultColumns, [&](STMT* stmt) {
    return ODBC_catalog_columns(stmt, name_of(szTableName), cbTableName, name_of(szColumnName), cbColumnName);
  });
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                                SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                SQLSMALLINT cbTableName, SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy) {
  trace("SQLStatistics (%p, \"%s\", %d, \"%s\", %d, \"%s\", %d, %d, %d)\n", hstmt, shown(szTableQualifier),
        cbTableQualifier, shown(szTableOwner), cbTableOwner, shown(szTableName), cbTableName, fUnique,
        fAccuracy);
  return catalog_call(hstmt, "SQLStatistics", 41131, kResultStatistics, [&](STMT* stmt) {
    return ODBC_catalog_statistics(stmt, name_of(szTableName), cbTableName);
  });
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLCHAR* szTableQualifier,
                                    SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                                    SQLSMALLINT cbTableOwner, SQLCHAR* szTableName, SQLSMALLINT cbTableName,
                                    SQLUSMALLINT fScope, SQLUSMALLINT fNullable) {
  trace("SQLSpecialColumns (%p, %u, \"%s\", %d, \"%s\", %d, \"%s\", %d, %d, %d)\n", hstmt, fColType,
        shown(szTableQualifier), cbTableQualifier, shown(szTableOwner), cbTableOwner, shown(szTableName),
        cbTableName, fScope, fNullable);
  return catalog_call(hstmt, "SQLSpecialColumns", 41161, kResultSpecialColumns, [&](STMT* stmt) {
    return ODBC_catalog_special_columns(stmt, fColType, name_of(szTableName), cbTableName);
  });
}

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT hstmt, SQLSMALLINT fSqlType) {
  trace("SQLGetTypeInfo (%p, %d)\n", hstmt, fSqlType);
  return catalog_call(hstmt, "SQLGetTypeInfo", 46201, kResultTypeInfo,
                      [&](STMT* stmt) { return ODBC_catalog_type_info(stmt, fSqlType); });
}

SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                     SQLSMALLINT) {
  return decline(hstmt, "SQLTablePrivileges", 41141);
}

SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                      SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  return decline(hstmt, "SQLColumnPrivileges", 41151);
}

SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                                 SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                 SQLSMALLINT cbTableName) {
  trace("SQLPrimaryKeys (%p, \"%s\", %d, \"%s\", %d, \"%s\", %d)\n", hstmt, shown(szTableQualifier),
        cbTableQualifier, shown(szTableOwner), cbTableOwner, shown(szTableName), cbTableName);
  return catalog_call(hstmt, "SQLPrimaryKeys", 41171, kResultPrimaryKeys, [&](STMT* stmt) {
    return ODBC_catalog_primary_keys(stmt, name_of(szTableName), cbTableName);
  });
}

SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                 SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                 SQLSMALLINT) {
  return decline(hstmt, "SQLForeignKeys", 41181);
}

SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                SQLSMALLINT) {
  return decline(hstmt, "SQLProcedures", 41191);
}

SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                      SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  return decline(hstmt, "SQLProcedureColumns", 41201);
}
