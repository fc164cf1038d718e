// The statement tree printed back as SQL text, for the trace log.
//
// Support staff compare what an application sent with what the parser
// built: every node is written as SQL-like text with names in double quotes
// and literals in a canonical form, resolved columns qualified by their
// table's correlation name, predicates in "[ ]" and conditions in "( )".
// Nothing else reads this text, and the printers format nothing while the
// trace log is closed.
//
//   SELECT DISTINCT a FROM t WHERE b = 'x' ORDER BY a DESC   (resolved)
//   SELECT DISTINCT "t"."a" FROM "t" "t" WHERE [ "t"."b" = 'x' ] ORDER BY "t"."a" DESC
#pragma once

#include <string>

#include "sql/sql.h"

// Formatters: append the text to `out`. False when memory ran out (`out`
// then holds part of it).
//
// The statement by verb (SELECT, INSERT INTO, UPDATE, DELETE FROM), ending in
// a line end; nothing for other verbs.
bool ODBC_SQL_format_statement(const STMT* stmt, std::string& out) noexcept;
// The select items separated by ", ", ending in a line end.
bool ODBC_SQL_format_select_list(const STMT* stmt, std::string& out) noexcept;
bool ODBC_SQL_format_expression(const EXPR* expression, std::string& out) noexcept;
bool ODBC_SQL_format_predicate(const PRED* predicate, std::string& out) noexcept;
// A (kind, pointer) pair as the WHERE fields hold it.
bool ODBC_SQL_format_condition(char kind, const void* tree, std::string& out) noexcept;
// One line per SQLBindParameter binding, in list order, with its value.
bool ODBC_SQL_format_parameters(const STMT* stmt, std::string& out) noexcept;

// Printers: the same texts written to the trace log while it is open.
void ODBC_SQL_print_statement(const STMT* stmt) noexcept;
void ODBC_SQL_print_select_list(const STMT* stmt) noexcept;
// No line end: the callers write the predicate inside their own line.
void ODBC_SQL_print_predicate(const PRED* predicate) noexcept;
void ODBC_SQL_print_condition(char kind, const void* tree) noexcept;
void ODBC_SQL_print_parameters(const STMT* stmt) noexcept;
