#include "sql/expression.h"

#include <cstring>

#include "platform/heap.h"
#include "platform/log.h"
#include "sql/identifier.h"
#include "sql/literal.h"
#include "sql/parse_depth.h"
#include "sql/scanner.h"
#include "sql/tree_free.h"

namespace {

using namespace sql;

bool is_set_function(const char* p) {
  return is_keyword(p, "AVG") || is_keyword(p, "COUNT") || is_keyword(p, "MAX") || is_keyword(p, "MIN") ||
         is_keyword(p, "SUM");
}

void describe_result(COL* result, char function) {
  result->nullable = 1;
  result->field_type = 3;
  result->number_type = 2;
  result->field_size = 8;
  result->display_size = 9;
  // COUNT(*) and COUNT(column) count records and values: an integer.
  if (function == '*' || function == 'O') {
    result->sql_type = SQL_INTEGER;
    result->precision = 10;
    result->scale = 0;
    result->data_type = 'L';
    result->significant_digits = 0;
  } else {
    result->sql_type = SQL_DOUBLE;
    result->precision = 15;
    result->scale = 2;
    result->data_type = 'D';
    result->significant_digits = 6;
  }
}

int value_sum(STMT* stmt, const char* text, ExprPtr& out);
int value_primary(STMT* stmt, const char* text, ExprPtr& out);

// A digit, or a period and a digit: what a signed number goes on with.
bool starts_number(const char* p) { return is_digit(*p) || (*p == '.' && is_digit(p[1])); }

// A sign before a primary that is not a number (`-Qty`, `- (a + 1)`): the
// tree has no unary operator, so -x is held as the parenthesised 0 - x and
// +x as x. A name cannot begin with a sign unless it is quoted.
int signed_primary(STMT* stmt, const char* text, const char* sign, ExprPtr& out) {
  TreeDepth depth;
  if (!depth.add_level()) return ODBC_SQL_post_error(stmt, "37000", 32275);
  ExprPtr operand;
  int n = value_primary(stmt, sign + 1, operand);
  if (n < 0) return -1;
  const int consumed = static_cast<int>(sign + 1 + n - text);
  if (*sign == '+') {
    out = std::move(operand);
    return consumed;
  }
  ExprPtr zero(ODBC_SQL_new_expression(stmt, kKindTinyInt, ' '));
  if (!zero) return -1;
  zero->operand = platform::heap_alloc(sizeof(std::int8_t), "literal");
  if (zero->operand == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 32231);
  zero->op = '-';
  zero->right = operand.release();
  ExprPtr negated(ODBC_SQL_new_expression(stmt, kKindParenthesis, ' '));
  if (!negated) return -1;
  negated->operand = zero.release();
  out = std::move(negated);
  return consumed;
}

// One primary, as a new EXPR without operator.
int value_primary(STMT* stmt, const char* text, ExprPtr& out) {
  const char* p = skip_white_space(text);
  int n;
  if (*p == '(') {
    TreeDepth depth;
    if (!depth.add_parenthesis()) return ODBC_SQL_post_error(stmt, "37000", 32275);
    ExprPtr inner;
    n = value_sum(stmt, p + 1, inner);
    if (n < 0) return -1;
    const char* q = skip_white_space(p + 1 + n);
    if (*q != ')') return post_syntax_error(stmt, "37000", 32271, q);
    ExprPtr e(ODBC_SQL_new_expression(stmt, kKindParenthesis, ' '));
    if (!e) return -1;
    e->operand = inner.release();
    out = std::move(e);
    return static_cast<int>(q + 1 - text);
  }

  if ((*p == '-' || *p == '+') && !starts_number(p + 1)) return signed_primary(stmt, text, p, out);

  SqlKind kind;
  char function = ' ';
  void* operand = nullptr;
  if (*p == '?') {
    char* name = nullptr;
    n = ODBC_SQL_parameter_marker(stmt, p, &name);
    kind = kKindParameter;
    operand = name;
  } else if (*p == '\'') {
    char* value = nullptr;
    n = ODBC_SQL_string_literal(stmt, p, &value);
    kind = kKindString;
    operand = value;
  } else if (*p == '{') {
    n = ODBC_SQL_escape_clause(stmt, p, &kind, &operand);
  } else if (token_length(p) == 0) {
    // An operand position at a delimiter or the end (`a = )`, `SELECT , x`).
    return post_syntax_error(stmt, "37000", 32222, p);
  } else if (is_number_token(p)) {
    n = ODBC_SQL_numeric_literal(stmt, p, &kind, &operand);
  } else if (is_set_function(p)) {
    COL* argument = nullptr;
    n = ODBC_SQL_set_function_reference(stmt, p, &argument, &function);
    kind = kKindFunction;
    operand = argument;
  } else {
    COL* column = nullptr;
    n = ODBC_SQL_column_reference(stmt, p, &column);
    kind = kKindColumn;
    operand = column;
  }
  if (n < 0) return -1;
  EXPR* e = ODBC_SQL_new_expression(stmt, kind, function);
  if (e == nullptr) {
    // Not yet in a node: freed by what it is.
    if (kind == kKindColumn || kind == kKindFunction)
      ODBC_SQL_free_column(static_cast<COL*>(operand));
    else
      platform::heap_free(operand);
    return -1;
  }
  e->operand = operand;
  out.reset(e);
  return static_cast<int>(p + n - text);
}

// left op right as one node: the left operand's own node when it has no
// operator yet, else a '(' primary around it. A set function is always
// wrapped: its result descriptor holds its accumulator and describes its
// own value, so the arithmetic result needs a node of its own.
int combine(STMT* stmt, ExprPtr& left, char op, ExprPtr right) {
  if (left->op != ' ' || left->kind == kKindFunction) {
    ExprPtr wrap(ODBC_SQL_new_expression(stmt, kKindParenthesis, ' '));
    if (!wrap) return -1;
    wrap->operand = left.release();
    left = std::move(wrap);
  }
  left->op = op;
  left->right = right.release();
  return 0;
}

// A chain of operands joined by the operators in `ops`, grouped to the
// left; `operand` reads one operand.
template <class Operand>
int value_chain(STMT* stmt, const char* text, const char* ops, Operand operand, ExprPtr& out) {
  ExprPtr left;
  int n = operand(stmt, text, left);
  if (n < 0) return -1;
  const char* p = text + n;
  TreeDepth depth;
  for (;;) {
    const char* q = skip_white_space(p);
    // strchr also finds the terminating NUL of ops, so the end of the text must be ruled out first
    // or it would pass for an operator.
    if (*q == '\0' || std::strchr(ops, *q) == nullptr) break;
    if (!depth.add_level()) return ODBC_SQL_post_error(stmt, "37000", 32275);
    char op = *q;
    ExprPtr right;
    n = operand(stmt, q + 1, right);
    if (n < 0) return -1;
    if (combine(stmt, left, op, std::move(right)) < 0) return -1;
    p = q + 1 + n;
  }
  out = std::move(left);
  return static_cast<int>(p - text);
}

int value_product(STMT* stmt, const char* text, ExprPtr& out) {
  return value_chain(stmt, text, "*/", value_primary, out);
}

// Each operand is a complete product, which is what makes * and / bind tighter: in `a + b * c` the
// loop sees only the '+'.
int value_sum(STMT* stmt, const char* text, ExprPtr& out) {
  return value_chain(stmt, text, "+-", value_product, out);
}

}  // namespace

EXPR* ODBC_SQL_new_expression(STMT* stmt, SqlKind kind, char function) {
  auto* e = static_cast<EXPR*>(platform::heap_alloc(sizeof(EXPR), "EXPR"));
  if (e == nullptr) {
    ODBC_SQL_post_error(stmt, "S1001", 32272);
    return nullptr;
  }
  e->kind = kind;
  e->op = ' ';
  e->function = function;
  // The operand is not attached yet, so the failure paths below free only the node and its result;
  // the caller still owns the operand and must free it when null comes back.
  e->result = ODBC_SQL_new_column(stmt);
  if (e->result == nullptr) {
    ODBC_SQL_free_expression(e);
    ODBC_SQL_post_error(stmt, "S1001", 32273);
    return nullptr;
  }
  describe_result(e->result, function);
  e->result->value = platform::heap_alloc(8, "result value");
  if (e->result->value == nullptr) {
    ODBC_SQL_free_expression(e);
    ODBC_SQL_post_error(stmt, "S1001", 32274);
    return nullptr;
  }
  return e;
}

// Parsing ends at the first character that is no operator, and the rest is left to the caller: for
// `a + b > 5` the answer is 5, the length of `a + b`.
int ODBC_SQL_value_expression(STMT* stmt, const char* text, EXPR** expression) {
  *expression = nullptr;
  ExprPtr e;
  int n = value_sum(stmt, text, e);
  if (n < 0) return -1;
  *expression = e.release();
  return n;
}

int ODBC_SQL_set_function_reference(STMT* stmt, const char* text, COL** argument, char* function) {
  *argument = nullptr;
  const char* p = skip_white_space(text);
  platform::log_printf(platform::LogId::Trace, "ODBC_SQL_set_function_reference (%.50s)\n", p);
  stmt->result_kind = 19;
  char code = p[1];  // the name has at least three letters
  if (code >= 'a' && code <= 'z') code = static_cast<char>(code - 'a' + 'A');
  p = skip_white_space(p + token_length(p));
  if (*p != '(') return post_syntax_error(stmt, "37000", 32261, p);
  p = skip_white_space(p + 1);
  if (is_keyword(p, "DISTINCT")) return ODBC_SQL_post_error(stmt, "37000", 32262);

  ColPtr column;
  std::uint32_t no_parenthesis = 32251;
  if (code == 'O') {
    platform::log_printf(platform::LogId::Trace, "ODBC_SQL_distinct_function (%.50s, %c)\n", p, code);
    no_parenthesis = 32242;
  }
  if (code == 'O' && *p == '*') {
    code = '*';
    column.reset(ODBC_SQL_new_column(stmt));
    if (!column) return ODBC_SQL_post_error(stmt, "S1001", 32241);
    column->column_name[0] = '*';
    column->data_type = 'L';
    column->field_size = 4;
    column->display_size = 9;
    ++p;
  } else {
    COL* c = nullptr;
    int n = ODBC_SQL_column_reference(stmt, p, &c);
    if (n < 0) return -1;
    column.reset(c);
    p += n;
  }
  p = skip_white_space(p);
  if (*p != ')') return post_syntax_error(stmt, "37000", no_parenthesis, p);
  column->sql_type = SQL_INTEGER;
  column->precision = 10;
  column->scale = 0;
  column->nullable = 1;
  *function = code;
  *argument = column.release();
  return static_cast<int>(p + 1 - text);
}
