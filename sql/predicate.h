// Predicates: BETWEEN, comparison, IN, LIKE, NULL test and EXISTS.
//
// The dispatcher looks past the first operand's name (one name part, or two
// joined by a period) at the next token: BETWEEN, EXISTS, IN, LIKE, IS, or
// NOT followed by BETWEEN, IN or LIKE selects that predicate; anything else
// is a comparison. The chosen parser reads the text again from the start.
// Subqueries are recognised and refused (IM001 for SELECT), so EXISTS and IN
// (SELECT ...) never succeed.
//
// Each operation takes the statement and a position in its NUL-terminated
// text and returns the characters consumed (leading white space included),
// or -1 after posting to the statement's error slot; the out pointer stays
// null on failure and everything built is given back.
#pragma once

#include "sql/sql.h"

int ODBC_SQL_predicate(STMT* stmt, const char* text, PRED** predicate);

// column [NOT] BETWEEN low AND high; the column is a value expression that
// must be a column reference. A missing AND is SQLSTATE "37024".
int ODBC_SQL_between_predicate(STMT* stmt, const char* text, PRED** predicate);
// left op right with op one of <= >= <> < > = (tried in that order).
int ODBC_SQL_comparison_predicate(STMT* stmt, const char* text, PRED** predicate);
// column [NOT] IN ( literal list ).
int ODBC_SQL_in_predicate(STMT* stmt, const char* text, PRED** predicate);
// column [NOT] LIKE 'pattern' or ?; no ESCAPE clause.
int ODBC_SQL_like_predicate(STMT* stmt, const char* text, PRED** predicate);
// column IS [NOT] NULL.
int ODBC_SQL_null_predicate(STMT* stmt, const char* text, PRED** predicate);
// EXISTS ( subquery ): always refused, as every subquery is.
int ODBC_SQL_exists_predicate(STMT* stmt, const char* text, PRED** predicate);
// A subquery where one may stand: IM001 when it begins with SELECT, 37000
// otherwise. Always -1.
int ODBC_SQL_sub_query(STMT* stmt, const char* text);
