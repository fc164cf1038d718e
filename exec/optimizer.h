// The read planner: decides in which order and how the executor reads the
// tables of a resolved statement.
//
// Plan entries (PLAN, sql/sql.h) in execution order, outermost loop first:
//   ' '  linear read of `table`
//   'E'  read of `table` through the index of `predicate`'s column
//   'R'  read of `related_table` through the index of the join column that
//        `predicate` compares with a column of `table` (read before it);
//        `side` names the indexed operand: 'L' left, 'R' right
// With `rushmore` set, the plan is an index union: every entry is an 'E'
// range of the single table, merged by record number.
#pragma once

#include "sql/sql.h"

// Analyses the WHERE clause (index predicates and relationships per table),
// then builds the plan into optimization_list: a first table from which
// every table is reached through relationships, else the index union, else
// one entry per table with the last FROM table outermost. The first table
// is the first one found in the order of preference (index predicates, no
// unique index reaching it), unless another from which the relationships
// reach every table is estimated clearly cheaper from the forms' record
// counts, the index predicates and the uniqueness of the indexes read (the
// customers of one city driving, their orders read through the index on
// the customer number, rather than every order looking up its customer).
// Returns 1, or -1 with S1001 posted when an entry cannot be allocated
// (everything built is then released with the tree). Writes its counts and
// estimates to the trace log.
int ODBC_SQL_optimize_query(STMT* stmt);
