/*
 * Turns an expression tree into one Value by recursive descent. The first operand is fetched
 * according to its kind, and with no operator it is handed back in its own type. Otherwise both
 * sides are reduced to doubles and combined, and the result is written into the expression's
 * result descriptor. Errors are posted to the statement and travel up as -1, while NULL travels as
 * an ordinary value with return code 0.
 */
#include "exec/evaluate_expression.h"

#include <cstdint>
#include <cstring>

#include "engine/field_values.h"
#include "exec/aggregates.h"
#include "exec/convert_to_c.h"
#include "exec/field_number.h"
#include "exec/parameter_value.h"
#include "exec/resolved_field.h"
#include "exec/value_compare.h"

namespace {

constexpr std::int32_t kFieldBlank = -40;
constexpr std::int32_t kInvalidChoice = -36;

// A value read as a double for arithmetic: 0 a number, 1 NULL, -1 posted.
int operand_number(STMT* stmt, const Value& v, double& out) {
  if (v.is_null()) return 1;
  FieldNumber n{};
  NumberRead read = ODBC_SQL_value_number(v, true, n);
  if (read == NumberRead::kNumber) {
    out = number_as_double(n);
    return 0;
  }
  if (v.column != nullptr) {
    // Dates, times and numbers in text fields read through the conversion.
    auto* col = const_cast<COL*>(v.column);
    SQLLEN length = 0;
    // The offset is put back on failure as well as on success, so evaluating an operand leaves the
    // statement's offset as it found it.
    std::int32_t offset = stmt->getdata_offset;
    int rc = ODBC_SQL_convert_to_c(stmt, col, SQL_C_DOUBLE, &out, sizeof out, &length);
    stmt->getdata_offset = offset;
    if (rc < 0) return -1;
    return length == SQL_NULL_DATA ? 1 : 0;
  }
  return ODBC_SQL_post_error(stmt, "22005", 33123);
}

int primary(STMT* stmt, EXPR* e, Value& v) {
  switch (e->kind) {
    case kKindColumn: {
      auto* col = static_cast<COL*>(e->operand);
      int rc = ODBC_SQL_read_column(stmt, col);
      if (rc < 0) return -1;
      v = column_value(col, rc == 1);
      return 0;
    }
    case kKindFunction:
      return ODBC_SQL_set_function_value(stmt, e, v);
    case kKindParenthesis:
      return ODBC_SQL_evaluate_expression(stmt, static_cast<EXPR*>(e->operand), v);
    default:
      return ODBC_SQL_literal_value(stmt, e->kind, e->operand, v, 33121);
  }
}

}  // namespace

int ODBC_SQL_literal_value(STMT* stmt, SqlKind kind, void* operand, Value& v,
                           std::uint32_t unknown_location) noexcept {
  switch (kind) {
    case kKindParameter:
      return ODBC_SQL_parameter_value(stmt, static_cast<const char*>(operand), v);
    case kKindString:
      v = make_value(SQL_C_CHAR, operand);
      return 0;
    case kKindTinyInt:
    case kKindSmallInt:
    case kKindInteger:
    case kKindDouble:
    case kKindDate:
    case kKindTime:
    case kKindTimestamp:
      v = make_value(kind, operand);
      return 0;
    default:
      return ODBC_SQL_post_error(stmt, "07006", unknown_location);
  }
}

int ODBC_SQL_read_column(STMT* stmt, COL* col) noexcept {
  // A column without a buffer, table or size counts as NULL, not as an error, and the engine is
  // not called.
  if (col->value == nullptr || col->table == nullptr || col->field_size <= 0) return 1;
  std::int32_t rc =
      ODBC_SQL_get_field_at(col, static_cast<char*>(col->value), static_cast<std::size_t>(col->field_size));
  // Both codes are negative, so this test must come before the general failure test or blank
  // fields would be posted as errors.
  if (rc == kFieldBlank || rc == kInvalidChoice) return 1;
  if (rc < 0) {
    SQLPostError(stmt->error, "S1000", 33122, rc);
    return -1;
  }
  return 0;
}

// The right side is evaluated whole before it is combined, so grouping to the left depends on a
// parenthesis node as first operand: 10 - 3 - 2 as (10 - 3) - 2 gives 5, whereas a flat chain
// would give 10 - (3 - 2) = 9.
int ODBC_SQL_evaluate_expression(STMT* stmt, EXPR* expression, Value& value) noexcept {
  value = Value{};
  if (expression == nullptr) return ODBC_SQL_post_error(stmt, "07006", 33121);
  Value left;
  if (primary(stmt, expression, left) < 0) return -1;
  if (expression->op == ' ' || expression->right == nullptr) {
    value = left;
    return 0;
  }
  double a = 0, b = 0;
  int la = operand_number(stmt, left, a);
  if (la < 0) return -1;
  Value right;
  if (ODBC_SQL_evaluate_expression(stmt, expression->right, right) < 0) return -1;
  int lb = operand_number(stmt, right, b);
  if (lb < 0) return -1;
  // Set only after both sides were evaluated, so an error on the right is still reported when the
  // left is NULL.
  value = null_value(SQL_C_DOUBLE);
  if (la == 1 || lb == 1) return 0;
  double r;
  switch (expression->op) {
    case '+':
      r = a + b;
      break;
    case '-':
      r = a - b;
      break;
    case '*':
      r = a * b;
      break;
    case '/':
      if (b == 0) return 0;
      r = a / b;
      break;
    default:
      return ODBC_SQL_post_error(stmt, "07006", 33121);
  }
  COL* result = expression->result;
  if (result->data_type == 'L') {
    // Arithmetic over counts and integer literals, described as an integer.
    if (!(r >= INT32_MIN && r <= INT32_MAX)) return ODBC_SQL_post_error(stmt, "22003", 33124);
    const auto n = static_cast<std::int32_t>(r);
    std::memcpy(result->value, &n, sizeof n);
    value = make_value(SQL_C_LONG, result->value);
    return 0;
  }
  // Arithmetic over values is never NULL: 0 * -1 is 0, not the cleared
  // image -0.0.
  r = ODBC_SQL_not_blank(r);
  std::memcpy(result->value, &r, sizeof r);
  value = make_value(SQL_C_DOUBLE, result->value);
  return 0;
}
