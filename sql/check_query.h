// The query check: resolves the columns the WHERE clause reads.
#pragma once

#include "sql/sql.h"

// Walks the WHERE tree (a condition's left subtree, none for NOT, then its
// right) and resolves, predicate by predicate: every column of a
// comparison's two operands, of BETWEEN's column and bounds and of IN's
// column expression; the COL of LIKE and of the NULL tests. EXISTS and
// quantified predicates hold no columns. 0 without a WHERE clause or when
// all resolved; -1 at the first failure with the error slot set.
int ODBC_SQL_check_query(STMT* stmt);
