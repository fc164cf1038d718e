// The WHERE clause as a conjunction: the nodes its top-level ANDs join, each
// with the FROM entries whose columns it reads. A combination of records
// satisfies the clause only when every conjunct is true, so a conjunct
// whose tables are all read already can turn a combination away before the
// loops inside it run (exec/record_selection.h), and the planner can
// estimate how many combinations go on (exec/optimizer.h).
#pragma once

#include <cstdint>
#include <vector>

#include "sql/sql.h"

struct Conjunct {
  char kind;             // 'P' a PRED, '|' or '!' a COND (an AND is split)
  void* node;            // the PRED or COND in the WHERE tree
  std::uint64_t tables;  // bit i: the i-th FROM entry (stmt->tables) is read
  // False when the conjunct reads something besides columns of the FROM
  // entries, literals and parameters (EXISTS, a quantified predicate, a set
  // function): it is left to the whole clause.
  bool known;
};

// The bit of a FROM entry in Conjunct::tables; 0 when the entry is not in
// the statement's FROM list or lies past the 64th.
std::uint64_t ODBC_SQL_table_bit(const STMT* stmt, const TABLE* table) noexcept;

// Appends the conjuncts of the statement's WHERE clause (none without one)
// in the clause's order. False, with `out` left as it was, when the FROM
// list has more than 64 entries. May throw std::bad_alloc.
bool ODBC_SQL_conjuncts(const STMT* stmt, std::vector<Conjunct>& out);
