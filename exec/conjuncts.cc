/*
 * Splits a WHERE clause at its top-level ANDs and works out which tables each part reads, as a
 * mask with one bit for each table in the statement's list order. With tables A and B, "A.x = 1
 * AND A.y = B.y" gives two conjuncts with masks 1 and 3. A part whose tables cannot be told is
 * still returned, with `known` false.
 */
#include "exec/conjuncts.h"

namespace {

// One bit of the 64-bit mask for each table.
constexpr std::int32_t kMaxTables = 64;

// Adds the tables of the columns an expression reads; false when it reads
// something else than columns, literals and parameters.
bool expression_tables(const STMT* stmt, const EXPR* e, std::uint64_t& tables) {
  // A null expression reads no table and succeeds. On false, `tables` may hold only some of the
  // bits.
  for (; e != nullptr; e = e->right) {
    switch (e->kind) {
      case kKindColumn: {
        const auto* column = static_cast<const COL*>(e->operand);
        const std::uint64_t bit = column != nullptr ? ODBC_SQL_table_bit(stmt, column->table) : 0;
        // Zero means no column, or a table outside the statement's list.
        if (bit == 0) return false;
        tables |= bit;
        break;
      }
      case kKindParenthesis:
        if (!expression_tables(stmt, static_cast<const EXPR*>(e->operand), tables)) return false;
        break;
      case kKindFunction:
      case kKindStar:
        return false;
      default:
        break;  // a literal or a parameter
    }
  }
  return true;
}

bool column_tables(const STMT* stmt, const void* operand, std::uint64_t& tables) {
  const auto* column = static_cast<const COL*>(operand);
  const std::uint64_t bit = column != nullptr ? ODBC_SQL_table_bit(stmt, column->table) : 0;
  tables |= bit;
  return bit != 0;
}

bool predicate_tables(const STMT* stmt, const PRED* p, std::uint64_t& tables) {
  if (p == nullptr) return false;
  switch (p->kind) {
    case 'C':
      return expression_tables(stmt, static_cast<const EXPR*>(p->operand2), tables) &&
             expression_tables(stmt, static_cast<const EXPR*>(p->operand3), tables);
    case 'B':
      return expression_tables(stmt, static_cast<const EXPR*>(p->operand1), tables) &&
             expression_tables(stmt, static_cast<const EXPR*>(p->operand2), tables) &&
             expression_tables(stmt, static_cast<const EXPR*>(p->operand3), tables);
    case 'I':  // the list holds literals only
      return expression_tables(stmt, static_cast<const EXPR*>(p->operand2), tables);
    case 'L':  // the pattern is a literal or a parameter
    case 'N':
      return column_tables(stmt, p->operand2, tables);
    default:
      return false;
  }
}

// An OR takes the union of both sides, since either may decide it; one unknown side makes the
// whole unknown.
bool condition_tables(const STMT* stmt, char kind, const void* node, std::uint64_t& tables) {
  if (node == nullptr) return false;
  if (kind == 'P') return predicate_tables(stmt, static_cast<const PRED*>(node), tables);
  if (kind != '&' && kind != '|' && kind != '!') return false;
  const auto* c = static_cast<const COND*>(node);
  // A NOT has its operand on the right only.
  if (kind != '!' && !condition_tables(stmt, c->left_kind, c->left, tables)) return false;
  return condition_tables(stmt, c->right_kind, c->right, tables);
}

// Only ANDs are opened, left to right; an OR or NOT stays whole, so "a AND (b OR c)" gives two
// conjuncts. They point into the statement's tree rather than copying it.
void split(const STMT* stmt, char kind, void* node, std::vector<Conjunct>& out) {
  if (node == nullptr) return;
  if (kind == '&') {
    auto* c = static_cast<COND*>(node);
    split(stmt, c->left_kind, c->left, out);
    split(stmt, c->right_kind, c->right, out);
    return;
  }
  Conjunct conjunct{kind, node, 0, false};
  // The mask counts only when `known` is true.
  conjunct.known = condition_tables(stmt, kind, node, conjunct.tables);
  out.push_back(conjunct);
}

}  // namespace

std::uint64_t ODBC_SQL_table_bit(const STMT* stmt, const TABLE* table) noexcept {
  if (table == nullptr) return 0;
  std::int32_t i = 0;
  for (const TABLE* t = stmt->tables; t != nullptr && i < kMaxTables; t = t->next, ++i) {
    // The third table gives 4; no listed table gives 0, so 0 can mean not found.
    if (t == table) return std::uint64_t{1} << i;
  }
  return 0;
}

bool ODBC_SQL_conjuncts(const STMT* stmt, std::vector<Conjunct>& out) {
  std::int32_t count = 0;
  for (const TABLE* t = stmt->tables; t != nullptr; t = t->next) ++count;
  // Refused before anything is added, so `out` stays unchanged.
  if (count > kMaxTables) return false;
  std::vector<Conjunct> found;
  split(stmt, stmt->where_kind, stmt->where, found);
  out.insert(out.end(), found.begin(), found.end());
  return true;
}
