/*
 * Parses one predicate of a search condition into a PRED node. The entry point only looks ahead
 * for the keyword and then hands the untouched text to the parser of that form, which reads it
 * again from the start. Those parsers move a local position through operand, optional NOT, keyword
 * and remaining operands, holding each piece in an owning pointer until the node exists, so an
 * early return leaks nothing. The node's kind tells what its operand pointers refer to, and the
 * operator string also records a NOT.
 */
#include "sql/predicate.h"

#include <cstring>

#include "platform/heap.h"
#include "platform/log.h"
#include "sql/expression.h"
#include "sql/identifier.h"
#include "sql/literal.h"
#include "sql/scanner.h"
#include "sql/tree_free.h"

namespace {

using namespace sql;

// Copies op without its NUL and leaves the operands alone: the block from heap_alloc is
// zero-filled, which ends the string and makes unset operands null.
PRED* new_predicate(char kind, const char* op) {
  auto* pred = static_cast<PRED*>(platform::heap_alloc(sizeof(PRED), "PRED"));
  if (pred == nullptr) return nullptr;
  pred->kind = kind;
  std::memcpy(pred->op, op, std::strlen(op));  // at most two characters
  return pred;
}

// An optional NOT before the predicate's keyword: passes it and answers
// whether it was there.
bool pass_not(const char*& p) {
  p = skip_white_space(p);
  if (!is_keyword(p, "NOT")) return false;
  p = skip_white_space(p + 3);
  return true;
}

// White space is passed even when the keyword is missing, so p then stands on the unexpected
// token, where the callers report the syntax error.
bool pass_keyword(const char*& p, const char* keyword) {
  p = skip_white_space(p);
  if (!is_keyword(p, keyword)) return false;
  p += std::strlen(keyword);
  return true;
}

// p moves only on success, and out takes ownership at once. On failure the parser called here has
// already posted, so callers just return -1.
int expression_at(STMT* stmt, const char*& p, ExprPtr& out) {
  EXPR* e = nullptr;
  int n = ODBC_SQL_value_expression(stmt, p, &e);
  if (n < 0) return -1;
  out.reset(e);
  p += n;
  return n;
}

int column_at(STMT* stmt, const char*& p, ColPtr& out) {
  COL* c = nullptr;
  int n = ODBC_SQL_column_reference(stmt, p, &c);
  if (n < 0) return -1;
  out.reset(c);
  p += n;
  return n;
}

}  // namespace

int ODBC_SQL_predicate(STMT* stmt, const char* text, PRED** predicate) {
  *predicate = nullptr;
  // Looks past a name or table.column to the word behind it. This p serves only the choice; the
  // parsers called below get text.
  const char* p = pass_name_part(skip_white_space(text));
  const char* q = skip_white_space(p);
  if (*q == '.') p = pass_name_part(skip_white_space(q + 1));
  p = skip_white_space(p);
  if (is_keyword(p, "BETWEEN")) return ODBC_SQL_between_predicate(stmt, text, predicate);
  if (is_keyword(p, "EXISTS")) return ODBC_SQL_exists_predicate(stmt, text, predicate);
  if (is_keyword(p, "IN")) return ODBC_SQL_in_predicate(stmt, text, predicate);
  if (is_keyword(p, "LIKE")) return ODBC_SQL_like_predicate(stmt, text, predicate);
  if (is_keyword(p, "IS")) return ODBC_SQL_null_predicate(stmt, text, predicate);
  // After an operand, NOT may lead only to BETWEEN, IN or LIKE; anything else is a syntax error at
  // the word after NOT.
  if (is_keyword(p, "NOT")) {
    p = skip_white_space(p + 3);
    if (is_keyword(p, "BETWEEN")) return ODBC_SQL_between_predicate(stmt, text, predicate);
    if (is_keyword(p, "IN")) return ODBC_SQL_in_predicate(stmt, text, predicate);
    if (is_keyword(p, "LIKE")) return ODBC_SQL_like_predicate(stmt, text, predicate);
    return post_syntax_error(stmt, "37000", 34211, p);
  }
  return ODBC_SQL_comparison_predicate(stmt, text, predicate);
}

int ODBC_SQL_between_predicate(STMT* stmt, const char* text, PRED** predicate) {
  *predicate = nullptr;
  const char* p = text;
  ExprPtr column, low, high;
  if (expression_at(stmt, p, column) < 0) return -1;
  // The operand is read as a general expression, so `a + 1 BETWEEN ...` parses up to here and is
  // then refused, because only a plain column may be tested.
  if (column->kind != kKindColumn) return ODBC_SQL_post_error(stmt, "37000", 34111);
  const char* op = pass_not(p) ? "!" : "><";
  if (!pass_keyword(p, "BETWEEN")) return post_syntax_error(stmt, "37000", 34112, p);
  if (expression_at(stmt, p, low) < 0) return -1;
  // This AND belongs to the range and is consumed here; the returned count reaches past the upper
  // bound, so a caller does not meet it as a logical AND.
  if (!pass_keyword(p, "AND")) return ODBC_SQL_post_error(stmt, "37024", 34113);
  if (expression_at(stmt, p, high) < 0) return -1;
  PRED* pred = new_predicate('B', op);
  if (pred == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 34114);
  // The only kind that fills operand1. `a NOT BETWEEN 1 AND 5` gives op "!" with a, 1 and 5 in
  // order, all three of them EXPR nodes.
  pred->operand1 = column.release();
  pred->operand2 = low.release();
  pred->operand3 = high.release();
  *predicate = pred;
  return static_cast<int>(p - text);
}

int ODBC_SQL_comparison_predicate(STMT* stmt, const char* text, PRED** predicate) {
  *predicate = nullptr;
  const char* p = text;
  ExprPtr left, right;
  if (expression_at(stmt, p, left) < 0) return -1;
  p = skip_white_space(p);
  // Two-character operators come first, because the first prefix that matches wins: with "<"
  // ahead, `a <= 5` would leave "= 5" for the right operand.
  static const char* const kOperators[] = {"<=", ">=", "<>", "<", ">", "="};
  const char* op = nullptr;
  for (const char* candidate : kOperators) {
    std::size_t n = std::strlen(candidate);
    if (std::strncmp(p, candidate, n) == 0) {
      op = candidate;
      p += n;
      break;
    }
  }
  if (op == nullptr) return post_syntax_error(stmt, "37000", 34122, p);
  if (expression_at(stmt, p, right) < 0) return -1;
  PRED* pred = new_predicate('C', op);
  if (pred == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 34123);
  // The two sides go into operand2 and operand3, and operand1 stays null.
  pred->operand2 = left.release();
  pred->operand3 = right.release();
  *predicate = pred;
  return static_cast<int>(p - text);
}

int ODBC_SQL_in_predicate(STMT* stmt, const char* text, PRED** predicate) {
  *predicate = nullptr;
  const char* p = text;
  ExprPtr column;
  if (expression_at(stmt, p, column) < 0) return -1;
  if (column->kind != kKindColumn) return ODBC_SQL_post_error(stmt, "37000", 34161);
  const char* op = pass_not(p) ? "!I" : "I";
  if (!pass_keyword(p, "IN")) return post_syntax_error(stmt, "37000", 34162, p);
  p = skip_white_space(p);
  if (*p != '(') return post_syntax_error(stmt, "37000", 34163, p);
  p = skip_white_space(p + 1);
  // A subquery ends in a posted error, so this returns a negative count with *predicate still
  // null; the column is freed by its owner.
  if (is_keyword(p, "SELECT")) return ODBC_SQL_sub_query(stmt, p);
  VALUE* first = nullptr;
  // NULL is not allowed as an element here, so it is posted as a syntax error at the second
  // location.
  int n = ODBC_SQL_literal_list(stmt, p, false, {34151, 34152, 34153}, &first);
  if (n < 0) return -1;
  // Owned from here on, so a missing parenthesis or a failed allocation also frees the elements.
  ValueList values(first);
  p = skip_white_space(p + n);
  if (*p != ')') return post_syntax_error(stmt, "37000", 34164, p);
  ++p;
  PRED* pred = new_predicate('I', op);
  if (pred == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 34165);
  pred->operand2 = column.release();
  // operand2 is an EXPR as in a comparison, but operand3 is the head of a VALUE list.
  pred->operand3 = values.release();
  *predicate = pred;
  return static_cast<int>(p - text);
}

int ODBC_SQL_like_predicate(STMT* stmt, const char* text, PRED** predicate) {
  *predicate = nullptr;
  const char* p = text;
  ColPtr column;
  if (column_at(stmt, p, column) < 0) return -1;
  const char* op = pass_not(p) ? "!~" : "~";
  if (!pass_keyword(p, "LIKE")) return post_syntax_error(stmt, "37000", 34181, p);
  p = skip_white_space(p);
  // The first character selects the reader and is kept in the node: a quoted pattern and a
  // parameter name such as ?001 are both plain text in operand3, and only pattern_kind tells them
  // apart.
  char pattern_kind = *p;
  char* pattern = nullptr;
  int n;
  if (pattern_kind == '\'')
    n = ODBC_SQL_string_literal(stmt, p, &pattern);
  else if (pattern_kind == '?')
    n = ODBC_SQL_parameter_marker(stmt, p, &pattern);
  else
    return ODBC_SQL_post_error(stmt, "S1001", 34171);
  if (n < 0) return -1;
  TextPtr owned(pattern);
  p += n;
  PRED* pred = new_predicate('L', op);
  if (pred == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 34182);
  pred->pattern_kind = pattern_kind;
  // A COL, not an EXPR: LIKE and IS NULL read a bare column reference, so code that walks or frees
  // operand2 must look at the kind first.
  pred->operand2 = column.release();
  pred->operand3 = owned.release();
  *predicate = pred;
  return static_cast<int>(p - text);
}

int ODBC_SQL_null_predicate(STMT* stmt, const char* text, PRED** predicate) {
  *predicate = nullptr;
  const char* p = text;
  ColPtr column;
  if (column_at(stmt, p, column) < 0) return -1;
  if (!pass_keyword(p, "IS")) return post_syntax_error(stmt, "37000", 34191, p);
  // NOT follows IS here instead of preceding the keyword. `a IS NULL` gives "!!" and `a IS NOT
  // NULL` gives "=!"; there is no second operand.
  const char* op = pass_not(p) ? "=!" : "!!";
  if (!pass_keyword(p, "NULL")) return post_syntax_error(stmt, "37000", 34192, p);
  PRED* pred = new_predicate('N', op);
  if (pred == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 34193);
  pred->operand2 = column.release();
  *predicate = pred;
  return static_cast<int>(p - text);
}

int ODBC_SQL_exists_predicate(STMT* stmt, const char* text, PRED** predicate) {
  *predicate = nullptr;
  const char* p = skip_white_space(text);
  platform::log_printf(platform::LogId::Trace, "ODBC_SQL_exists_predicate (%.50s)\n", p);
  if (!pass_keyword(p, "EXISTS")) return post_syntax_error(stmt, "37000", 34141, p);
  p = skip_white_space(p);
  if (*p != '(') return post_syntax_error(stmt, "37000", 34142, p);
  // No subquery is accepted, so the predicate ends here.
  return ODBC_SQL_sub_query(stmt, p + 1);
}

// Posts an error on both paths, so callers can return its result directly. SELECT gets IM001, to
// tell an unsupported subquery from text that is no subquery at all, which gets 37000.
int ODBC_SQL_sub_query(STMT* stmt, const char* text) {
  const char* p = skip_white_space(text);
  platform::log_printf(platform::LogId::Trace, "ODBC_SQL_sub_query (%.50s)\n", p);
  if (is_keyword(p, "SELECT")) return ODBC_SQL_post_error(stmt, "IM001", 34132);
  return ODBC_SQL_post_error(stmt, "37000", 34131);
}
