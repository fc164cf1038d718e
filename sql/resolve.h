// Name resolution: binds each COL of a parsed statement to its FROM entry and
// to the DataEase field behind it, expands `SELECT *`, and lays out the
// result and sort records.
//
// Everything here runs while the forms' field definitions are loaded
// (QM_load_form_attributes for every FROM entry); the engine's metadata calls
// are given the entry's table_name. Each operation returns 0, or -1 with the
// statement's error slot set (engine failures: S1000 with the engine code as
// native error). A failure stops at once; what was resolved stays resolved and
// is freed with the tree.
//
// Result record (built by execution, one per selected row):
//
//   offset  size  meaning
//   0       4     record sequence number
//   4       1     status byte
//   5       ...   one slot per select item that has one (SELITEM offset/length)
//
// Sort record (one per result record when there is an ORDER BY):
//
//   offset  size  meaning
//   0       4     result record number
//   4       ...   one key per ORDER BY item (ORDITEM key_offset/key_length);
//                 a date key is 8 bytes, the text YYYYMMDD
#pragma once

#include <cstdint>

#include "sql/sql.h"

// The characters a numeric string field is delivered in: its mask's
// characters when it has a mask (000-00-0000 shows nine digits in eleven),
// else `display_size`; a negative engine code when the mask cannot be read.
// The forms' field definitions must be loaded.
std::int32_t ODBC_SQL_delivered_size(const char* form, const char* field, std::int32_t display_size);

// Chooses the qualifier of an unqualified column: the statement's
// table_name when it is set (INSERT, UPDATE, DELETE, a `*` expansion), else
// the correlation name of the first FROM entry whose form has a field of
// that name (a virtual field, attribute 0x80, counts only in a DataEase 8
// database). S0022 (39131) when no entry has it.
int ODBC_SQL_find_table(COL* column);

// Binds the column to its FROM entry (the first whose correlation name is
// the qualifier, else the first whose table name is, ignoring case) and
// fills its engine and ODBC descriptions and its value and work buffers
// (field_size bytes each). A field the user may not view (-39) keeps
// field_type -39, field_size 0 and no buffers, so that it reads as NULL,
// and is described by its field (QM_field_description: SQL type, data
// type, display size, precision, scale; a failure there 39151). Safe to
// call again for the same COL: the buffers are replaced and everything is
// derived anew.
int ODBC_SQL_resolve_column(COL* column);

// Every column reference of an expression: its primary (a column, a set
// function's argument other than COUNT(*), a parenthesised expression) and
// its right operands.
int ODBC_SQL_resolve_expression(EXPR* expression);

// Replaces the lone `*` item with one item per visible field (neither 0x80,
// unless DataEase 8, nor both 0x40 and 0x20): the last FROM entry's fields
// first, each table's in field-number order, qualified with the entry's
// correlation name. column_count counts the items.
int ODBC_SQL_expand_star(STMT* stmt);

// Resolves the select items and gives each its slot in the result record:
// a plain (possibly parenthesised) column or a set function takes its
// column's field_size, an expression with an operator 8 bytes (a double),
// an item without columns no slot. result_record_length ends past the last.
//
// Set functions are described by what they answer: COUNT an integer, SUM
// and AVG a double, MIN and MAX as their argument (type, sizes, scale).
// Arithmetic over counts and integer literals with +, - and * is an
// integer; other arithmetic a double. A statement with a set function
// answers one row, so a select item that reads a column outside every set
// function is refused: 37000 at 39153. S1001 at 39154 when a MIN or MAX
// result buffer as long as its argument cannot be had.
int ODBC_SQL_resolve_select_list(STMT* stmt);

// Resolves the ORDER BY columns and lays out their keys in the sort record;
// sort_record_length ends past the last key.
int ODBC_SQL_resolve_order_by(STMT* stmt);

// Resolves the INSERT column list against the target table. Without a list,
// one is made of the target's fields in field order (the fields `SELECT *`
// of the table lists), so that the values pair with them in that order.
// A field named twice is 37000 (30175); a list of another length than the
// values 21S01 (30174).
int ODBC_SQL_resolve_insert_columns(STMT* stmt);

// Resolves the SET targets and every column their value expressions read.
// A field named twice is 37000 (30254).
int ODBC_SQL_resolve_set_list(STMT* stmt);

// One column of a catalog result set.
struct CatalogColumn {
  const char* name;
  std::int32_t sql_type;
  std::int32_t precision;
  std::int32_t scale;
  std::int32_t nullable;
};

// Replaces the select list with `count` synthetic columns in the order
// given, without table, and sets column_count. An SQL type the engine
// description table lacks ends the build with -1 and no error slot; S1001 at
// 39171 (COL), 39172 (buffer), 39173 (EXPR), 39174 (item).
int ODBC_SQL_catalog_result_columns(STMT* stmt, int count, const CatalogColumn* descriptions);
