// Search conditions: predicates joined by OR, AND and NOT.
//
//   condition := term [OR condition]        COND "|", or_count + 1
//   term      := factor [AND term]          COND "&", and_count + 1
//   factor    := NOT primary | primary      COND "!" with no left subtree
//   primary   := ( condition ) | predicate
//
// Precedence rises from OR to NOT, and both binary operators group to the
// right: `a = 1 OR b = 2 AND c = 3` is a = 1 OR (b = 2 AND c = 3). The result
// is a (kind, pointer) pair: 'P' for a bare predicate, else the operator of
// the COND at the top.
#pragma once

#include "sql/sql.h"

// Returns the characters consumed (leading white space included) or -1 after
// posting to the statement's error slot; *kind and *tree are set only on
// success (*tree null otherwise) and everything built is given back.
int ODBC_SQL_search_condition(STMT* stmt, const char* text, char* kind, void** tree);
