// The statement parsers: the statement verb, then SELECT, INSERT, UPDATE or
// DELETE into the statement tree (sql/sql.h); CREATE and DROP are recognised
// and refused (IM001).
//
//   SELECT [ALL | DISTINCT] {* | item [, item]...} FROM table [corr] [, ...]
//          [WHERE condition] [ORDER BY column [ASC | DESC] [, ...]]
//       item := value-expression [[AS] alias]
//   INSERT INTO table [(column [, column]...)] VALUES (literal [, literal]...)
//   UPDATE table SET column = {NULL | value-expression} [, ...] [WHERE condition]
//   DELETE FROM table [WHERE condition]
//
// Table names may carry an owner prefix (owner.table), which is ignored.
// The whole text must be used: anything left after the statement is a
// syntax error (37000), but for one ';' at its end, which clients send;
// only the closing parenthesis of an INSERT's VALUES list may be left out.
#pragma once

#include "sql/sql.h"

// Parses `text`, which is NUL-terminated: `length` characters (SQL_NTS or
// any negative value: up to the terminator). The statement's previous tree
// is released first, and the names, column_count and parameter_count start
// from empty and 0. On success returns 0 with the tree built: verb,
// result_kind (11, or 19 with a set function), column_count, the lists,
// where_kind/where, table_count, parameter_count and the AND/OR counts set;
// names are as written (after character replacement and code-page
// conversion) and no COL is resolved yet. On failure returns -1 with the
// statement's error slot set and the tree released again. INSERT, UPDATE and
// DELETE on a read-only data source fail with 42000 before anything else is
// read.
int ODBC_SQL_parse_text(STMT* stmt, const char* text, int length) noexcept;

// A read planner: builds the statement's read plan from its resolved tree
// while the forms' field definitions are still loaded; 1, or -1 with the
// error slot set. The execution layer provides it (ODBC_SQL_optimize_query);
// it is passed in so that this layer calls nothing above itself.
using ODBC_SQL_planner = int (*)(STMT* stmt);

// The whole preparation of a statement's text: the syntax (as
// ODBC_SQL_parse_text), then for every FROM entry its form's field
// definitions loaded (QM_load_form_attributes), `*` expanded, the select
// items, ORDER BY, INSERT and SET columns resolved, the WHERE clause checked,
// the reads planned by `plan` (none when null), and the field definitions
// released again (QM_clear_form_attributes) on every path. Returns 0 when
// the statement is ready to execute; -1 with the error slot set otherwise,
// the tree then released, result_kind 31 and column_count 0, so that the
// statement cannot be executed.
int ODBC_SQL_parse(STMT* stmt, const char* text, int length, ODBC_SQL_planner plan) noexcept;
