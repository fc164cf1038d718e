/*
 * Turns the text of a search condition into a tree of COND nodes over predicates by recursive
 * descent. OR chains read AND chains as their operands, those read factors, and a parenthesis
 * leads back to the OR level. Each step returns the characters it consumed, counted from the text
 * it was given, so callers add that to their own position. Subtrees stay in owning Condition
 * locals until they are linked in, so an early return drops whatever was built.
 */
#include "sql/condition.h"

#include <cstring>

#include "platform/heap.h"
#include "sql/parse_depth.h"
#include "sql/predicate.h"
#include "sql/scanner.h"
#include "sql/tree_free.h"

namespace {

using namespace sql;

int condition(STMT* stmt, const char* text, Condition& out);

// Only the operator is written here. factor sets no left side for '!', so it relies on heap_alloc
// handing out zeroed memory.
COND* new_cond(char op) {
  auto* cond = static_cast<COND*>(platform::heap_alloc(sizeof(COND), "COND"));
  if (cond != nullptr) cond->op[0] = op;
  return cond;
}

// p is text with its white space skipped; p - text is added so the count covers that space too.
// For two blanks and `a = 1` the result is 2 + 5 = 7.
int predicate_primary(STMT* stmt, const char* text, const char* p, Condition& out) {
  PRED* pred = nullptr;
  int n = ODBC_SQL_predicate(stmt, p, &pred);
  if (n < 0) return -1;
  out = Condition('P', pred);
  return static_cast<int>(p + n - text);
}

// A condition in parentheses, up to and including the ')'.
int condition_group(STMT* stmt, const char* text, const char* p, Condition& out) {
  TreeDepth depth;
  if (!depth.add_parenthesis()) return ODBC_SQL_post_error(stmt, "37000", 30102);
  Condition inner;
  int n = condition(stmt, p + 1, inner);
  if (n < 0) return -1;
  const char* q = skip_white_space(p + 1 + n);
  if (*q != ')') return post_syntax_error(stmt, "37000", 30101, q);
  out = std::move(inner);
  return static_cast<int>(q + 1 - text);
}

int primary(STMT* stmt, const char* text, Condition& out) {
  const char* p = skip_white_space(text);
  if (*p != '(') return predicate_primary(stmt, text, p, out);
  // '(' opens a condition group, `(a = 1 OR b = 2)`, or the first operand
  // of a predicate, `(a + 1) * 2 > 5`. Read as a group first; when that
  // fails, read again as a predicate, forgetting what the first reading
  // did. When neither reading works, the group's error stands.
  const ErrorSlot error = stmt->error;
  // The first reading can change all of these: chain raises the AND and OR counts, and a set
  // function sets result_kind to 19. Without the reset, the second reading would count on top of
  // the first.
  const std::int32_t parameters = stmt->parameter_count;
  const std::int32_t result_kind = stmt->result_kind;
  const std::int32_t and_count = stmt->and_count;
  const std::int32_t or_count = stmt->or_count;
  int n = condition_group(stmt, text, p, out);
  if (n >= 0) return n;
  const ErrorSlot group_error = stmt->error;
  const std::int32_t group_parameters = stmt->parameter_count;
  const std::int32_t group_result_kind = stmt->result_kind;
  stmt->error = error;
  stmt->parameter_count = parameters;
  stmt->result_kind = result_kind;
  stmt->and_count = and_count;
  stmt->or_count = or_count;
  // out is still as the caller passed it, because condition_group assigns it only once the ')' is
  // found.
  n = predicate_primary(stmt, text, p, out);
  if (n >= 0) return n;
  stmt->error = group_error;
  stmt->parameter_count = group_parameters;
  stmt->result_kind = group_result_kind;
  return -1;
}

// NOT takes one primary, so `NOT a = 1 AND b = 2` negates only `a = 1`.
int factor(STMT* stmt, const char* text, Condition& out) {
  const char* p = skip_white_space(text);
  if (!is_keyword(p, "NOT")) return primary(stmt, text, out);
  Condition operand;
  int n = primary(stmt, p + 3, operand);
  if (n < 0) return -1;
  COND* cond = new_cond('!');
  if (cond == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 30111);
  cond->right_kind = operand.kind();
  cond->right = operand.release();
  out = Condition('!', cond);
  return static_cast<int>(p + 3 + n - text);
}

// operand [keyword operand]...: each keyword makes a COND whose right
// subtree holds the rest of the chain. Built in a loop, keeping the COND
// whose right subtree is the last operand so far.
template <class Operand>
int chain(STMT* stmt, const char* text, const char* keyword, char op, std::int32_t& count,
          std::uint32_t location, Operand operand, Condition& out) {
  Condition root;
  int n = operand(stmt, text, root);
  if (n < 0) return -1;
  const char* p = text + n;
  COND* last = nullptr;  // inside root
  std::size_t keyword_length = std::strlen(keyword);
  TreeDepth depth;
  for (;;) {
    const char* q = skip_white_space(p);
    if (!is_keyword(q, keyword)) break;
    // Each further operand nests one level deeper on the right, so a long chain uses up depth even
    // without parentheses.
    if (!depth.add_level()) return ODBC_SQL_post_error(stmt, "37000", 30102);
    Condition next;
    n = operand(stmt, q + keyword_length, next);
    if (n < 0) return -1;
    COND* cond = new_cond(op);
    if (cond == nullptr) return ODBC_SQL_post_error(stmt, "S1001", location);
    if (last == nullptr) {
      cond->left_kind = root.kind();
      cond->left = root.release();
      root = Condition(op, cond);
    } else {
      // The last operand moves down to become the new node's left side. For `a AND b AND c`, the
      // node (a, b) becomes (a, (b, c)), and root still points at the top.
      cond->left_kind = last->right_kind;
      cond->left = last->right;
      last->right_kind = op;
      last->right = cond;
    }
    cond->right_kind = next.kind();
    cond->right = next.release();
    last = cond;
    ++count;
    p = q + keyword_length + n;
  }
  out = std::move(root);
  return static_cast<int>(p - text);
}

int term(STMT* stmt, const char* text, Condition& out) {
  return chain(stmt, text, "AND", '&', stmt->and_count, 30121, factor, out);
}

int condition(STMT* stmt, const char* text, Condition& out) {
  return chain(stmt, text, "OR", '|', stmt->or_count, 30131, term, out);
}

}  // namespace

int ODBC_SQL_search_condition(STMT* stmt, const char* text, char* kind, void** tree) {
  *tree = nullptr;
  Condition result;
  int n = condition(stmt, text, result);
  if (n < 0) return -1;
  *kind = result.kind();
  *tree = result.release();
  // Reading stops at the first text that continues no chain, and that is no error here; the caller
  // must check what follows.
  return n;
}
