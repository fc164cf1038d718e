// SQLPrepare and the calls that describe a prepared statement's result
// columns: SQLNumResultCols, SQLDescribeCol, SQLColAttributes.
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/field_sql_types.h"
#include "database/open_form.h"
#include "engine/engine.h"
#include "engine/field_types.h"
#include "exec/optimizer.h"
#include "frontend/prologue.h"
#include "odbc/odbc_version.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/heap.h"
#include "sql/sql_text.h"
#include "sql/statement_parse.h"
#include "sql/tree_free.h"

namespace {

using platform::LogId;

// The one negative result of QM_close_form that prepare() lets pass.
constexpr std::int32_t kFormNotOpen = -23;

// The select item icol (1-based), or null past the end.
const SELITEM* select_item(const STMT* stmt, SQLUSMALLINT icol) {
  // Column numbers start at 1, so 0 is turned away before the walk. For icol 3 the loop follows
  // two links; a list that ends sooner gives null.
  if (icol == 0) return nullptr;
  const SELITEM* item = stmt->select_list;
  for (SQLUSMALLINT i = 1; item != nullptr && i < icol; ++i) item = item->next;
  return item;
}

// The column that describes an item's value: the column of a plain column
// reference, else the expression's result descriptor (none for `*`).
const COL* value_descriptor(const SELITEM* item) {
  const EXPR* e = item->expression;
  if (e == nullptr) return nullptr;
  // The operand may be read as a COL only for this pair of kind and op. Any other expression
  // answers through its result descriptor, which can be null, so callers must test what they get.
  if (e->kind == kKindColumn && e->op == ' ') return static_cast<const COL*>(e->operand);
  return e->result;
}

// The name a result column is shown by: the select list's alias where it
// gives one (`COUNT(*) AS n`, `Name AS Kunde`), else the column's own name.
const char* column_label(const SELITEM* item, const COL* column) {
  return item->alias != nullptr ? item->alias : column->column_name;
}

// Copies `text` into (out, size): at most size - 1 characters and a NUL;
// nothing when out is null or size is not positive. Returns the characters
// copied.
std::size_t copy_text(const char* text, SQLPOINTER out, SQLSMALLINT size) {
  std::size_t length = std::strlen(text);
  if (out == nullptr || size <= 0) return 0;
  // One byte is kept for the NUL: "CUSTOMER" into a size of 5 copies "CUST" and puts the NUL at
  // index 4. The test above has ruled out a size of 0, for which size - 1 would wrap to a huge
  // unsigned value.
  std::size_t n = length < static_cast<std::size_t>(size) - 1 ? length : static_cast<std::size_t>(size) - 1;
  std::memcpy(out, text, n);
  static_cast<char*>(out)[n] = '\0';
  return n;
}

// SQLPrepare after its prologue.
SQLRETURN prepare(STMT* stmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
  using frontend::trace;
  for (const TABLE* t = stmt->tables; t != nullptr; t = t->next) {
    std::int32_t rc = QM_close_form(t->correlation_name);
    trace("QM_close_form (%.21s): %d\n", t->correlation_name, rc);
    if (rc < 0 && rc != kFormNotOpen) return SQLPostError(stmt->error, "S1000", 37132, rc);
  }
  ODBC_catalog_release(stmt);
  ODBC_SQL_free_tree(stmt);
  // The new text has no result yet and waits for no data.
  stmt->executed = 0;
  stmt->need_data = 0;
  stmt->current_param = nullptr;

  const char* text = reinterpret_cast<const char*>(szSqlStr);
  std::size_t length = 0;
  if (text != nullptr) {
    if (cbSqlStr == SQL_NTS)
      length = std::strlen(text);
    else if (cbSqlStr >= 0)
      length = static_cast<std::size_t>(cbSqlStr);
    else
      return SQLPostError(stmt->error, "S1090", 0);
  }
  // The copy is NUL-terminated, so that the parser never reads past the
  // application's text.
  platform::HeapPtr<char> copy(static_cast<char*>(platform::heap_alloc(length + 1, "statement text")));
  if (!copy) return SQLPostError(stmt->error, "S1001", 37133);
  if (length > 0) std::memcpy(copy.get(), text, length);
  QM_set_debug_marker(copy.get());
  stmt->result_kind = 31;
  stmt->column_count = 0;
  stmt->parameter_count = 0;

  int result = ODBC_SQL_parse(stmt, text == nullptr ? nullptr : copy.get(), static_cast<int>(length),
                              ODBC_SQL_optimize_query);
  trace("ODBC_SQL_parse (%.50s): %d\n", copy.get(), result);
  if (platform::log_is_open(LogId::Sql)) {
    platform::log_printf(LogId::Sql, "%s", platform::time_text_now().c_str());
    platform::log_printf(LogId::Sql, "SQL [%p]: '%*s': %d", static_cast<void*>(stmt),
                         static_cast<int>(length), copy.get(), result);
    if (result < 0)
      platform::log_printf(LogId::Sql, " (%s [%ld])\n", stmt->error.sqlstate,
                           static_cast<long>(stmt->error.error_location));
    else
      platform::log_printf(LogId::Sql, "\n");
  }
  copy.reset();
  if (result < 0) return SQL_ERROR;

  trace("Parsed OK\n");
  ODBC_SQL_print_statement(stmt);
  trace("ODBC_SQL_parse: %d Dynamic Parameters\n", stmt->parameter_count);
  if (std::strcmp(stmt->dbc->env->program_name, "MSACCESS.EXE") == 0) ++stmt->dbc->active_statements;
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN SQL_API SQLPrepare(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
  using namespace frontend;
  // A text with a length need not be terminated: it is printed bounded.
  const char* shown = szSqlStr == nullptr ? "(null)" : reinterpret_cast<const char*>(szSqlStr);
  // -1 selects the unbounded format, used for SQL_NTS and for a null text, which is shown as
  // "(null)". With cbSqlStr 6, "SELECT * FROM T" is traced as "SELECT".
  int bound = szSqlStr != nullptr && cbSqlStr >= 0 ? static_cast<int>(cbSqlStr) : -1;
  if (bound >= 0)
    trace("SQLPrepare (%p, %.*s, %ld)\n", hstmt, bound, shown, static_cast<long>(cbSqlStr));
  else
    trace("SQLPrepare (%p, %s, %ld)\n", hstmt, shown, static_cast<long>(cbSqlStr));
  // The check must precede any use of the handle as a STMT. A dead handle has no error slot to
  // post to, so this return leaves no diagnostic.
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  // The prologue takes the connection's lock and the scope inside guarded() releases it, so the
  // whole prepare runs without another call on the same connection interfering. 37133 is also the
  // location reported if a container throws.
  return guarded(&stmt->error, 37133, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLPrepare", 37131) != SQL_SUCCESS) return SQL_ERROR;
    return prepare(stmt, szSqlStr, cbSqlStr);
  });
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT hstmt, SQLSMALLINT* pccol) {
  using namespace frontend;
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 38111, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLNumResultCols", 38111) != SQL_SUCCESS) return SQL_ERROR;
    // The count is read under the connection's lock: SQLDisconnect in another
    // thread may be releasing this statement.
    trace("SQLNumResultCols (%p): %d\n", hstmt, stmt->column_count);
    if (pccol != nullptr) *pccol = static_cast<SQLSMALLINT>(stmt->column_count);
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLCHAR* szColName,
                                 SQLSMALLINT cbColNameMax, SQLSMALLINT* pcbColName, SQLSMALLINT* pfSqlType,
                                 SQLULEN* pcbColDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
  using namespace frontend;
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 38121, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLDescribeCol", 38121) != SQL_SUCCESS) return SQL_ERROR;
    const SELITEM* item = select_item(stmt, icol);
    if (item == nullptr) return SQLPostError(stmt->error, "S1000", 38122);
    const COL* column = value_descriptor(item);
    if (column == nullptr) return SQLPostError(stmt->error, "24000", 38123);
    std::size_t copied = copy_text(column_label(item, column), szColName, cbColNameMax);
    if (pcbColName != nullptr) *pcbColName = static_cast<SQLSMALLINT>(copied);
    // A date or time column's type is the code the application's ODBC
    // version names it by, as the catalog's DATA_TYPE is.
    if (pfSqlType != nullptr)
      *pfSqlType = static_cast<SQLSMALLINT>(odbc_sql_type(odbc3(stmt), column->sql_type));
    if (pcbColDef != nullptr)
      *pcbColDef = static_cast<SQLULEN>(column->precision < 0 ? 0 : column->precision);
    if (pibScale != nullptr) *pibScale = static_cast<SQLSMALLINT>(column->scale);
    if (pfNullable != nullptr) *pfNullable = static_cast<SQLSMALLINT>(column->nullable);
    return SQL_SUCCESS;
  });
}

namespace {

// Indexed by the descriptor number itself, from SQL_COLUMN_COUNT at 0 to SQL_COLUMN_LABEL at 18,
// so the order must not change. Its size also serves SQLColAttributes as the limit between known
// and unknown descriptors.
const char* kDescriptorNames[] = {
    "SQL_COLUMN_COUNT",          "SQL_COLUMN_NAME",       "SQL_COLUMN_TYPE",
    "SQL_COLUMN_LENGTH",         "SQL_COLUMN_PRECISION",  "SQL_COLUMN_SCALE",
    "SQL_COLUMN_DISPLAY_SIZE",   "SQL_COLUMN_NULLABLE",   "SQL_COLUMN_UNSIGNED",
    "SQL_COLUMN_MONEY",          "SQL_COLUMN_UPDATABLE",  "SQL_COLUMN_AUTO_INCREMENT",
    "SQL_COLUMN_CASE_SENSITIVE", "SQL_COLUMN_SEARCHABLE", "SQL_COLUMN_TYPE_NAME",
    "SQL_COLUMN_TABLE_NAME",     "SQL_COLUMN_OWNER_NAME", "SQL_COLUMN_QUALIFIER_NAME",
    "SQL_COLUMN_LABEL",
};

// SQL_COLUMN_PRECISION by data type letter, then field type; -1 unknown.
std::int32_t column_precision(const COL* c) {
  std::int32_t precision;
  switch (c->data_type) {
    case 'B':
      precision = 1;
      break;
    case 'C':
    case 'M':
      precision = c->field_size;
      break;
    case 'S':
      precision = 2;
      break;
    case 'I':
      precision = 4;
      break;
    case 'L':
      precision = 8;
      break;
    case 'D':
      precision = 14;
      break;
    case 'F':
      precision = 6;
      break;
    case 'U':
      precision = 3;
      break;
    default:
      return -1;
  }
  if (c->field_type == kFieldDate) precision = 10;
  if (c->field_type == kFieldTime) precision = 8;
  // A choice is its name, a numeric string its digits through the mask.
  if (c->field_type == kFieldChoice || c->field_type == kFieldNumericString) precision = c->display_size;
  return precision;
}

// The describe calls name a column's type as SQLSpecialColumns does: a
// date-time field keeps its letter's name.
const char* column_type_name(const COL* c) {
  return catalog::field_type_name(c->data_type, c->field_type, catalog::TypeRule::kSpecialColumns);
}

}  // namespace

SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                   SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                                   SQLLEN* pfDesc) {
  using namespace frontend;
  trace("SQLColAttributes (%p, %u, %u, rgbDesc, %d, pcbDesc [%p], pfDesc)\n", hstmt,
        static_cast<unsigned>(icol), static_cast<unsigned>(fDescType), static_cast<int>(cbDescMax),
        static_cast<void*>(pcbDesc));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 38131, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLColAttributes", 38131) != SQL_SUCCESS) return SQL_ERROR;
    auto number = [&](SQLLEN value) -> SQLRETURN {
      if (pfDesc != nullptr) *pfDesc = value;
      return SQL_SUCCESS;
    };
    auto text = [&](const char* value) -> SQLRETURN {
      copy_text(value, rgbDesc, cbDescMax);
      if (pcbDesc != nullptr) *pcbDesc = static_cast<SQLSMALLINT>(std::strlen(value));
      return SQL_SUCCESS;
    };
    if (fDescType < std::size(kDescriptorNames)) trace("%s\n", kDescriptorNames[fDescType]);
    // The count needs no column: ODBC 3 applications ask for it with
    // column number 0.
    if (fDescType == SQL_COLUMN_COUNT) return number(stmt->column_count);
    // Every refusal carries a diagnostic, so that no application reports
    // an error the driver did not describe: 38133 a column past the result
    // (S1002), 38134 an item without a column descriptor (24000, as
    // SQLDescribeCol answers), 38135 a data type without a precision or
    // type name (S1000).
    const SELITEM* item = select_item(stmt, icol);
    if (item == nullptr) return SQLPostError(stmt->error, "S1002", 38133);
    const COL* c = value_descriptor(item);
    if (c == nullptr && fDescType < std::size(kDescriptorNames))
      return SQLPostError(stmt->error, "24000", 38134);
    switch (fDescType) {
      case SQL_COLUMN_NAME:
        return text(column_label(item, c));
      case SQL_COLUMN_TYPE:
        return number(odbc_sql_type(odbc3(stmt), c->sql_type));
      case SQL_COLUMN_LENGTH:
        return number(c->data_type == 'C' || c->field_type == kFieldChoice ? c->display_size : c->field_size);
      case SQL_COLUMN_PRECISION: {
        std::int32_t precision = column_precision(c);
        if (precision < 0) return SQLPostError(stmt->error, "S1000", 38135);
        return number(precision);
      }
      case SQL_COLUMN_SCALE:
        return number(c->scale);
      case SQL_COLUMN_DISPLAY_SIZE:
        return number(c->display_size);
      case SQL_COLUMN_NULLABLE:
        return number(c->nullable);
      case SQL_COLUMN_UNSIGNED:
        return number(c->data_type == 'C' ? 1 : 0);
      case SQL_COLUMN_MONEY:
        return number(0);
      case SQL_COLUMN_UPDATABLE:
        return number(SQL_ATTR_READWRITE_UNKNOWN);
      case SQL_COLUMN_AUTO_INCREMENT:
        return number(0);
      case SQL_COLUMN_CASE_SENSITIVE:
        return number(0);
      case SQL_COLUMN_SEARCHABLE:
        return number(SQL_SEARCHABLE);
      case SQL_COLUMN_TYPE_NAME: {
        const char* name = column_type_name(c);
        if (name == nullptr) return SQLPostError(stmt->error, "S1000", 38135);
        return text(name);
      }
      case SQL_COLUMN_TABLE_NAME:
        return text(stmt->table_name);
      case SQL_COLUMN_OWNER_NAME:
        return text("");
      case SQL_COLUMN_QUALIFIER_NAME:
        return text("");
      case SQL_COLUMN_LABEL:
        return text(column_label(item, c));
      case SQL_DESC_OCTET_LENGTH: {
        // ODBC 3 applications (PHP) size their buffers by it, and unixODBC
        // passes it on to an ODBC 2 driver unchanged: the bytes of the
        // longest value the application can receive, text in its own
        // character set.
        if (c->data_type == 'C' || c->data_type == 'M' || c->field_type == kFieldChoice) {
          const std::int32_t characters =
              c->data_type == 'C' || c->field_type == kFieldChoice ? c->display_size : c->field_size;
          const bool converted = stmt->dbc != nullptr && stmt->dbc->translate != 0;
          const std::size_t bytes = converted ? platform::codepage_client_bytes_per_character() : 1;
          return number(static_cast<SQLLEN>(characters) * static_cast<SQLLEN>(bytes));
        }
        return number(c->field_size);
      }
      default:
        trace("Unknown Descriptor Type [%d]\n", static_cast<int>(fDescType));
        return SQLPostError(stmt->error, "S1C00", 38132);
    }
  });
}
