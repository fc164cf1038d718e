/*
 * Resolves the columns that a statement's WHERE tree reads and stops at the first negative answer.
 * A recursive walk takes operator nodes apart, left subtree before right, and hands each predicate
 * to a switch on its kind, which picks the operands for the resolver.
 */
#include "sql/check_query.h"

#include "platform/log.h"
#include "sql/resolve.h"

namespace {

using platform::LogId;

int resolve_operand(void* expression) { return ODBC_SQL_resolve_expression(static_cast<EXPR*>(expression)); }

int check_predicate(PRED* p) {
  switch (p->kind) {
    case 'B':
      if (resolve_operand(p->operand1) < 0 || resolve_operand(p->operand2) < 0 ||
          resolve_operand(p->operand3) < 0)
        return -1;
      return 0;
    case 'C':
      // Both operands whole: `a + b > 5` reads a and b.
      if (resolve_operand(p->operand2) < 0 || resolve_operand(p->operand3) < 0) return -1;
      return 0;
    case 'I':
      return resolve_operand(p->operand2);
    case 'L':
    case 'N':
      // The operand here is a bare COL, not an EXPR, so it bypasses resolve_operand; the cast is
      // unchecked and relies on the kind.
      return p->operand2 == nullptr ? 0 : ODBC_SQL_resolve_column(static_cast<COL*>(p->operand2));
    case 'E':
      platform::log_printf(LogId::Trace, "ODBC_SQL_check_exist_predicate (%p)\n", static_cast<void*>(p));
      return 0;
    case 'Q':
      platform::log_printf(LogId::Trace, "ODBC_SQL_check_quantified_predicate (%p)\n", static_cast<void*>(p));
      return 0;
    default:
      return 0;
  }
}

// Null counts as success, which lets a '!' node through: its absent left answers 0, then its right
// is checked.
int check_condition(char kind, void* node) {
  if (node == nullptr) return 0;
  if (kind == 'P') return check_predicate(static_cast<PRED*>(node));
  if (kind != '&' && kind != '|' && kind != '!') return 0;
  auto* c = static_cast<COND*>(node);
  if (check_condition(c->left_kind, c->left) < 0) return -1;
  return check_condition(c->right_kind, c->right);
}

}  // namespace

int ODBC_SQL_check_query(STMT* stmt) {
  platform::log_printf(LogId::Trace, "ODBC_SQL_check_query (%p)\n", static_cast<void*>(stmt));
  if (stmt->where == nullptr) return 0;
  return check_condition(stmt->where_kind, stmt->where);
}
