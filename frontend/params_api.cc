// The parameter calls: SQLBindParameter, SQLSetParam, SQLNumParams,
// SQLDescribeParam.
//
// Locations: SQLBindParameter 37141 handle, 37142 no memory, 37144 unknown
// C type (S1003), 37145 unknown SQL type (S1004), 37146 parameter number 0
// (S1093), 37147 a buffer length that is no length (S1090), 37148 unknown
// parameter type (S1105). SQLSetParam 37151. SQLDescribeParam 37161 handle,
// 37162 no such marker (S1093). SQLNumParams 37181.
#include <cstring>

#include "engine/engine.h"
#include "exec/parameter_value.h"
#include "frontend/execution.h"
#include "frontend/prologue.h"
#include "platform/heap.h"
#include "sql/sql.h"

namespace frontend {

// Reads the length through pcbValue, so the pointer must already be a real address:
// execute_parameter_rows calls this only after RowAddresses::select has added the bind offset. A
// null length pointer means the value is in the buffer, unless the parameter type alone already
// decides it.
bool param_at_execution(const PARAM* param) noexcept {
  if (param->fParamType == -2) return true;
  if (param->pcbValue == nullptr) return false;
  SQLLEN n = *param->pcbValue;
  // An application may announce a length with the request, coded as -100 minus the length: 500
  // bytes arrive as -600, which the second test catches. SQL_NULL_DATA (-1) and SQL_NTS (-3) match
  // neither test and count as ordinary lengths.
  return n == SQL_DATA_AT_EXEC || n <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// SQL_C_DEFAULT is resolved on each call from the bound SQL type, while fCType keeps what the
// application gave. RowAddresses::select takes its column-wise step from the resolved type.
SQLSMALLINT param_c_type(const PARAM* param) noexcept {
  SQLSMALLINT c_type = param->fCType;
  if (c_type == SQL_C_DEFAULT) c_type = ODBC_SQL_default_c_type(param->fSqlType);
  return c_type;
}

bool c_type_is_text(SQLSMALLINT c_type) noexcept { return c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR; }

SQLLEN c_type_size(SQLSMALLINT c_type) noexcept { return ODBC_SQL_c_type_size(c_type); }

// SQL_C_DEFAULT passes without a size of its own, because its real type follows from the SQL type,
// which bind_parameter checks separately. For a type that is neither default nor text, a size of
// zero or less means unknown.
bool c_type_is_known(SQLSMALLINT c_type) noexcept {
  return c_type == SQL_C_DEFAULT || c_type_is_text(c_type) || c_type_size(c_type) > 0;
}

}  // namespace frontend

namespace {

// The SQL types a parameter may be described with.
bool sql_type_is_known(SQLSMALLINT sql_type) {
  // Date and time types are accepted under both their ODBC 2 codes (SQL_DATE) and their ODBC 3
  // codes (SQL_TYPE_DATE). Binary types are not in the list, so binding one ends in S1004.
  switch (sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
      return true;
    default:
      return false;
  }
}

// Does the work of both SQLBindParameter and SQLSetParam. Every argument is checked before the
// list is touched, so a refused call leaves an earlier binding of the same number as it was.
SQLRETURN bind_parameter(STMT* stmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType, SQLSMALLINT fCType,
                         SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue,
                         SQLLEN cbValueMax, SQLLEN* pcbValue) {
  // The number is stored as a 16-bit signed value: 32768 would turn into -32768 and never match a
  // marker. marker_number keeps to the same upper limit.
  if (ipar == 0 || ipar > 32767) return SQLPostError(stmt->error, "S1093", 37146);
  if (fParamType != SQL_PARAM_INPUT && fParamType != SQL_PARAM_INPUT_OUTPUT && fParamType != SQL_PARAM_OUTPUT)
    return SQLPostError(stmt->error, "S1105", 37148);
  if (!frontend::c_type_is_known(fCType)) return SQLPostError(stmt->error, "S1003", 37144);
  if (!sql_type_is_known(fSqlType)) return SQLPostError(stmt->error, "S1004", 37145);
  // SQLSetParam's buffer length -1 says none is known.
  if (cbValueMax < 0 && cbValueMax != SQL_SETPARAM_VALUE_MAX)
    return SQLPostError(stmt->error, "S1090", 37147);

  PARAM* param = nullptr;
  // A number bound before keeps its node and is overwritten in place, so the list holds at most
  // one binding for each number.
  for (PARAM* p = stmt->params; p != nullptr && param == nullptr; p = p->next)
    if (p->ipar == static_cast<std::int16_t>(ipar)) param = p;
  if (param != nullptr) {
    // Data collected for the former binding must not be taken for the new one's. Clearing the
    // pointer keeps the freed block from being used or freed again.
    platform::heap_free(param->buffer);
    param->buffer = nullptr;
  } else {
    // release() hands the node over to the statement's list, which holds it from here on.
    param = platform::heap_new<PARAM>("PARAM").release();
    if (param == nullptr) return SQLPostError(stmt->error, "S1001", 37142);
    // Walking the links rather than the nodes makes an empty list and a filled one the same case.
    // New bindings go to the end, so the list is in order of first binding, not of parameter
    // number.
    PARAM** link = &stmt->params;
    while (*link != nullptr) link = &(*link)->next;
    *link = param;
  }
  param->ipar = static_cast<std::int16_t>(ipar);
  param->fParamType = fParamType;
  param->fCType = fCType;
  param->fSqlType = fSqlType;
  param->cbColDef = cbColDef;
  param->ibScale = ibScale;
  param->rgbValue = rgbValue;
  param->cbValueMax = cbValueMax;
  param->pcbValue = pcbValue;
  // The data-at-execution block is taken by the first SQLPutData, so that
  // a long column's binding costs nothing when its value is bound.
  param->buffer_size = 0;
  param->buffer_length = 0;
  return SQL_SUCCESS;
}

// The marker number of a parameter name "?nnn"; -1 for anything else.
int marker_number(const void* name) {
  const char* p = static_cast<const char*>(name);
  if (p == nullptr || *p != '?') return -1;
  int n = 0;
  // "?12" gives 1, then 12. A lone "?" gives 0, a number SQLDescribeParam refuses before it
  // searches.
  for (++p; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Testing after each digit keeps n below 327680 at its largest, so a long row of digits cannot
    // overflow the int.
    if (n > 32767) return -1;
  }
  return n;
}

// The kind is tested before the operand is read, because operand is a marker's name in a parameter
// node but a COL in a column node.
bool is_marker(const EXPR* e, int number) {
  return e != nullptr && e->kind == kKindParameter && e->op == ' ' && marker_number(e->operand) == number;
}

// Only a bare column counts. For a computed operand the result is null, and if no other place
// gives a column, SQLDescribeParam answers with its defaults.
const COL* plain_column(const EXPR* e) {
  if (e == nullptr || e->kind != kKindColumn || e->op != ' ') return nullptr;
  return static_cast<const COL*>(e->operand);
}

// The column a marker of the predicate is compared with.
const COL* predicate_column(const PRED* pred, int number) {
  // What operand1 to operand3 point to depends on the predicate's kind, so each case has casts of
  // its own.
  switch (pred->kind) {
    // The marker may stand on either side: both "Name = ?" and "? = Name" find Name. With markers
    // on both sides there is no column, and the result is null.
    case 'C': {
      auto* left = static_cast<const EXPR*>(pred->operand2);
      auto* right = static_cast<const EXPR*>(pred->operand3);
      if (is_marker(right, number)) return plain_column(left);
      if (is_marker(left, number)) return plain_column(right);
      return nullptr;
    }
    // A marker in either operand2 or operand3 is described by the column in operand1.
    case 'B': {
      auto* column = static_cast<const EXPR*>(pred->operand1);
      if (is_marker(static_cast<const EXPR*>(pred->operand2), number) ||
          is_marker(static_cast<const EXPR*>(pred->operand3), number))
        return plain_column(column);
      return nullptr;
    }
    // The markers stand in a linked list of values, and each of them is described by the same
    // tested column.
    case 'I':
      for (auto* v = static_cast<const VALUE*>(pred->operand3); v != nullptr; v = v->next)
        if (v->kind == kKindParameter && marker_number(v->value) == number)
          return plain_column(static_cast<const EXPR*>(pred->operand2));
      return nullptr;
    case 'L':
      // operand3 is read as a marker name only when pattern_kind says so. operand2 is the column
      // itself here, not an expression around it, so plain_column is not used.
      if (pred->pattern_kind == '?' && marker_number(pred->operand3) == number)
        return static_cast<const COL*>(pred->operand2);
      return nullptr;
    default:
      return nullptr;
  }
}

// Searches depth first, left before right, and returns the first column found. The kind stored
// beside each pointer is the only sign of what the untyped node is, so it must be tested before
// the cast.
const COL* condition_column(char kind, const void* node, int number, int depth) {
  // The root has depth 0, so nodes down to depth 200 are searched. The limit bounds the recursion
  // on the stack; a marker nested deeper is treated as having no column.
  if (node == nullptr || depth > 200) return nullptr;
  if (kind == 'P') return predicate_column(static_cast<const PRED*>(node), number);
  if (kind != '&' && kind != '|' && kind != '!') return nullptr;
  auto* cond = static_cast<const COND*>(node);
  const COL* found = condition_column(cond->left_kind, cond->left, number, depth + 1);
  return found != nullptr ? found : condition_column(cond->right_kind, cond->right, number, depth + 1);
}

// The column the marker is compared with or assigned to; null when none.
const COL* parameter_column(const STMT* stmt, int number) {
  // Columns and values are walked in step, so a marker that is the third value gets the third
  // column. Once the columns run out, target stays null and later values match nothing.
  const COLITEM* target = stmt->insert_columns;
  for (const VALUE* v = stmt->insert_values; v != nullptr; v = v->next) {
    if (v->kind == kKindParameter && marker_number(v->value) == number && target != nullptr)
      return target->column;
    if (target != nullptr) target = target->next;
  }
  // The assigned expression must be the marker alone; a marker inside a larger expression is not
  // matched here.
  for (const SETITEM* s = stmt->set_list; s != nullptr; s = s->next)
    if (is_marker(s->expression, number)) return s->column;
  return condition_column(stmt->where_kind, stmt->where, number, 0);
}

}  // namespace

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                                   SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                   SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                   SQLLEN* pcbValue) {
  using namespace frontend;
  // The length pointer is only an address until SQLExecute: an application
  // that binds with a bind offset (row-wise parameter arrays) passes an
  // offset here, and the length itself is often set after binding.
  trace("SQLBindParameter (%p, %u, %d, %d, %d, %lu, %d, %p, %ld, %p)\n", hstmt, static_cast<unsigned>(ipar),
        static_cast<int>(fParamType), static_cast<int>(fCType), static_cast<int>(fSqlType),
        static_cast<unsigned long>(cbColDef), static_cast<int>(ibScale), rgbValue,
        static_cast<long>(cbValueMax), static_cast<void*>(pcbValue));
  // The trace above only prints the handle's address; the handle must prove live before
  // stmt->error is touched.
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 37142, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLBindParameter", 37141) != SQL_SUCCESS) return SQL_ERROR;
    return bind_parameter(stmt, ipar, fParamType, fCType, fSqlType, cbColDef, ibScale, rgbValue, cbValueMax,
                          pcbValue);
  });
}

SQLRETURN SQL_API SQLSetParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fCType, SQLSMALLINT fSqlType,
                              SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN* pcbValue) {
  using namespace frontend;
  trace("SQLSetParam (%p, %u, %d, %d, %lu, %d, %p, %p)\n", hstmt, static_cast<unsigned>(ipar),
        static_cast<int>(fCType), static_cast<int>(fSqlType), static_cast<unsigned long>(cbColDef),
        static_cast<int>(ibScale), rgbValue, static_cast<void*>(pcbValue));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 37142, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLSetParam", 37151) != SQL_SUCCESS) return SQL_ERROR;
    // This call has no arguments for direction or buffer length, so fixed values stand in that
    // pass bind_parameter's checks on both.
    return bind_parameter(stmt, ipar, SQL_PARAM_INPUT_OUTPUT, fCType, fSqlType, cbColDef, ibScale, rgbValue,
                          SQL_SETPARAM_VALUE_MAX, pcbValue);
  });
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
  using namespace frontend;
  // The check comes before the trace here because the trace reads parameter_count from the
  // statement.
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  trace("SQLNumParams (%p): %d\n", hstmt, stmt->parameter_count);
  return guarded(&stmt->error, 37181, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLNumParams", 37181) != SQL_SUCCESS) return SQL_ERROR;
    // The count comes from parsing in SQLPrepare, not from the bindings, so parameters not yet
    // bound are counted too.
    if (pcpar != nullptr) *pcpar = static_cast<SQLSMALLINT>(stmt->parameter_count);
    return SQL_SUCCESS;
  });
}

// Describes a marker from the parsed statement alone; what the application bound plays no part.
SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT* pfSqlType,
                                   SQLULEN* pcbColDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
  using namespace frontend;
  trace("SQLDescribeParam (%p, %u)\n", hstmt, static_cast<unsigned>(ipar));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 37161, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLDescribeParam", 37161) != SQL_SUCCESS) return SQL_ERROR;
    // Without markers the count is 0 and every number is refused. The outputs are written only
    // after this check, so a refusal leaves them unchanged.
    if (ipar == 0 || ipar > stmt->parameter_count) return SQLPostError(stmt->error, "S1093", 37162);
    const COL* c = parameter_column(stmt, ipar);
    // A marker that meets no column takes any text.
    SQLSMALLINT type = SQL_VARCHAR;
    SQLULEN size = 255;
    SQLSMALLINT scale = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    // A column whose sql_type is 0 is treated like no column: the four defaults stay together
    // rather than mixing with the column's values.
    if (c != nullptr && c->sql_type != 0) {
      type = static_cast<SQLSMALLINT>(c->sql_type);
      // The target type is unsigned, so a negative precision such as -1 would otherwise become an
      // enormous size.
      size = static_cast<SQLULEN>(c->precision < 0 ? 0 : c->precision);
      scale = static_cast<SQLSMALLINT>(c->scale);
      nullable = static_cast<SQLSMALLINT>(c->nullable);
    }
    if (pfSqlType != nullptr) *pfSqlType = type;
    if (pcbColDef != nullptr) *pcbColDef = size;
    if (pibScale != nullptr) *pibScale = scale;
    if (pfNullable != nullptr) *pfNullable = nullable;
    return SQL_SUCCESS;
  });
}
