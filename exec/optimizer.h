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
// one entry per table with the last FROM table outermost. Returns 1, or -1
// with S1001 posted when an entry cannot be allocated (everything built is
// then released with the tree). Writes its counts to the trace log.
int ODBC_SQL_optimize_query(STMT* stmt);
