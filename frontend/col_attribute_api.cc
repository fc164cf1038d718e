// SQLColAttribute: an ODBC 3 application's description of a result column
// by the descriptor fields (SQL_DESC_*).
//
// The fields ODBC 3 shares with SQLColAttributes (the numbers 0 to 18:
// SQL_DESC_CONCISE_TYPE is SQL_COLUMN_TYPE, SQL_DESC_LABEL SQL_COLUMN_LABEL
// …) and the ones that only rename an ODBC 2 field (SQL_DESC_COUNT,
// SQL_DESC_LENGTH, SQL_DESC_NAME …) are SQLColAttributes' answers; a date
// or time column's type is the ODBC 3 code (91, 92, 93) as SQLDescribeCol
// gives it. SQL_DESC_TYPE names the type's group (SQL_DATETIME for a date
// or time, with SQL_DESC_DATETIME_INTERVAL_CODE its subcode), and a
// date or time has no fractional seconds (SQL_DESC_PRECISION 0).
//
// Locations: 38136 handle; the refusals are those of SQLColAttributes
// (38132 an unknown field, S1C00; 38133 a column past the result, S1002;
// 38134 an item without a column descriptor, 24000).
#include <cstring>

#include "frontend/prologue.h"
#include "odbc/odbc_version.h"
#include "sql/sql.h"

namespace {

// What SQLColAttributes answers for an ODBC 3 field that renames an ODBC 2
// one; the number itself for every other.
SQLUSMALLINT odbc2_field(SQLUSMALLINT field) {
  switch (field) {
    case SQL_DESC_COUNT:
      return SQL_COLUMN_COUNT;
    case SQL_DESC_LENGTH:
      return SQL_COLUMN_LENGTH;
    case SQL_DESC_SCALE:
      return SQL_COLUMN_SCALE;
    case SQL_DESC_NULLABLE:
      return SQL_COLUMN_NULLABLE;
    case SQL_DESC_NAME:
      return SQL_COLUMN_NAME;
    case SQL_DESC_LOCAL_TYPE_NAME:
      return SQL_COLUMN_TYPE_NAME;
    case SQL_DESC_BASE_TABLE_NAME:
      return SQL_COLUMN_TABLE_NAME;
    default:
      return field;
  }
}

bool is_datetime(SQLLEN type) {
  return type == SQL_TYPE_DATE || type == SQL_TYPE_TIME || type == SQL_TYPE_TIMESTAMP || type == SQL_DATE ||
         type == SQL_TIME || type == SQL_TIMESTAMP;
}

bool is_text(SQLLEN type) { return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR; }

// The column's field name (a select item that is a plain column), else
// null.
const char* base_column_name(const STMT* stmt, SQLUSMALLINT icol) {
  const SELITEM* item = stmt->select_list;
  for (SQLUSMALLINT i = 1; item != nullptr && i < icol; ++i) item = item->next;
  if (icol == 0 || item == nullptr || item->expression == nullptr) return nullptr;
  const EXPR* e = item->expression;
  if (e->kind == kKindColumn && e->op == ' ') return static_cast<const COL*>(e->operand)->column_name;
  return e->result != nullptr ? "" : nullptr;
}

SQLRETURN put_text(const char* text, SQLPOINTER out, SQLSMALLINT size, SQLSMALLINT* length) {
  std::size_t n = std::strlen(text);
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(n);
  if (out == nullptr || size <= 0) return SQL_SUCCESS;
  std::size_t copied = n < static_cast<std::size_t>(size) ? n : static_cast<std::size_t>(size) - 1;
  std::memcpy(out, text, copied);
  static_cast<char*>(out)[copied] = '\0';
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fField, SQLPOINTER rgbDesc,
                                  SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc, SQLLEN* pfDesc) {
  using namespace frontend;
  trace("SQLColAttribute (%p, %u, %u, rgbDesc, %d, pcbDesc [%p], pfDesc)\n", hstmt,
        static_cast<unsigned>(icol), static_cast<unsigned>(fField), static_cast<int>(cbDescMax),
        static_cast<void*>(pcbDesc));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 38136, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLColAttribute", 38136) != SQL_SUCCESS) return SQL_ERROR;
    auto number = [&](SQLLEN value) -> SQLRETURN {
      if (pfDesc != nullptr) *pfDesc = value;
      return SQL_SUCCESS;
    };
    // The column's SQL type as SQLColAttributes reports it (its refusals
    // posted).
    SQLLEN type = 0;
    auto column_type = [&]() -> SQLRETURN {
      SQLRETURN rc = SQLColAttributes(hstmt, icol, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &type);
      type = odbc_sql_type(odbc3(stmt), static_cast<std::int32_t>(type));
      return rc;
    };
    switch (fField) {
      case SQL_DESC_CONCISE_TYPE: {
        SQLRETURN rc = column_type();
        return rc == SQL_SUCCESS ? number(type) : rc;
      }
      case SQL_DESC_TYPE: {
        SQLRETURN rc = column_type();
        return rc == SQL_SUCCESS ? number(is_datetime(type) ? SQL_DATETIME : type) : rc;
      }
      case SQL_DESC_DATETIME_INTERVAL_CODE: {
        SQLRETURN rc = column_type();
        if (rc != SQL_SUCCESS) return rc;
        if (type == SQL_TYPE_DATE || type == SQL_DATE) return number(SQL_CODE_DATE);
        if (type == SQL_TYPE_TIME || type == SQL_TIME) return number(SQL_CODE_TIME);
        if (type == SQL_TYPE_TIMESTAMP || type == SQL_TIMESTAMP) return number(SQL_CODE_TIMESTAMP);
        return number(0);
      }
      case SQL_DESC_PRECISION: {
        SQLRETURN rc = column_type();
        if (rc != SQL_SUCCESS) return rc;
        if (is_datetime(type)) return number(0);
        return SQLColAttributes(hstmt, icol, SQL_COLUMN_PRECISION, rgbDesc, cbDescMax, pcbDesc, pfDesc);
      }
      case SQL_DESC_NUM_PREC_RADIX: {
        SQLRETURN rc = column_type();
        if (rc != SQL_SUCCESS) return rc;
        return number(is_text(type) || is_datetime(type) || type == SQL_BIT ? 0 : 10);
      }
      case SQL_DESC_LITERAL_PREFIX:
      case SQL_DESC_LITERAL_SUFFIX: {
        SQLRETURN rc = column_type();
        if (rc != SQL_SUCCESS) return rc;
        return put_text(is_text(type) ? "'" : "", rgbDesc, cbDescMax, pcbDesc);
      }
      case SQL_DESC_UNNAMED:
      case SQL_DESC_BASE_COLUMN_NAME: {
        SQLRETURN rc = column_type();  // the column's refusals
        if (rc != SQL_SUCCESS) return rc;
        const char* name = base_column_name(stmt, icol);
        if (name == nullptr) name = "";
        if (fField == SQL_DESC_UNNAMED) {
          // A result column is named when it has an alias or is a column.
          const SELITEM* item = stmt->select_list;
          for (SQLUSMALLINT i = 1; item != nullptr && i < icol; ++i) item = item->next;
          const bool named = name[0] != '\0' || (item != nullptr && item->alias != nullptr);
          return number(named ? SQL_NAMED : SQL_UNNAMED);
        }
        return put_text(name, rgbDesc, cbDescMax, pcbDesc);
      }
      default:
        return SQLColAttributes(hstmt, icol, odbc2_field(fField), rgbDesc, cbDescMax, pcbDesc, pfDesc);
    }
  });
}
