// The statement tree: what the SQL layer builds from a statement's text and
// hangs off its STMT record (frontend/handles.h).
//
// The parser (scanner, expressions, predicates, conditions, statements) fills
// the names written in the text; name resolution binds every COL to its FROM
// entry and DataEase field; the read planner adds the OPTEXPR, RELATION and
// PLAN entries; execution evaluates the tree; the SQL text writer prints it
// back to the trace log.
//
// Every node is a zero-filled block of the private heap (platform/heap.h).
// The statement owns the whole tree and nothing in it is shared with another
// statement: each string, parameter name and literal value is a block of its
// own, owned by the node that points at it. Lists are linked through `next`
// and kept in the order of the text. ODBC_SQL_free_tree (sql/tree_free.h)
// releases all of it.
//
// Names are NUL-terminated arrays of kSqlNameSize bytes: a name written in SQL
// has at most 21 characters (bytes of the DataEase code page) and always
// keeps its terminator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "odbc/handles.h"

inline constexpr std::size_t kSqlNameSize = 22;
inline constexpr std::size_t kSqlNameMax = kSqlNameSize - 1;

// ---- Kind codes -----------------------------------------------------------
// A literal's kind is stored in the `kind` byte of the node that holds it;
// the numeric and date codes are the ODBC SQL type codes. Kinds are signed
// bytes because TINYINT is -6.
using SqlKind = signed char;

inline constexpr SqlKind kKindParameter = '?';  // value: parameter name "?001"
inline constexpr SqlKind kKindString = '\'';    // value: NUL-terminated text
inline constexpr SqlKind kKindTinyInt = -6;     // value: std::int8_t
inline constexpr SqlKind kKindSmallInt = 5;     // value: std::int16_t
inline constexpr SqlKind kKindInteger = 4;      // value: std::int32_t
inline constexpr SqlKind kKindDouble = 8;       // value: double
inline constexpr SqlKind kKindDate = 9;         // value: DATE_STRUCT
inline constexpr SqlKind kKindTime = 10;        // value: TIME_STRUCT
inline constexpr SqlKind kKindTimestamp = 11;   // value: TIMESTAMP_STRUCT
inline constexpr SqlKind kKindNull = 'N';       // no value (INSERT values)
// Expression kinds besides the literals.
inline constexpr SqlKind kKindParenthesis = '(';  // operand: the inner EXPR
inline constexpr SqlKind kKindColumn = 'C';       // operand: the COL
inline constexpr SqlKind kKindFunction = 'F';     // operand: the argument COL
inline constexpr SqlKind kKindStar = '*';         // the lone * of a select list

struct TABLE;
struct OPTEXPR;
struct RELATION;

// ---- Expression-level nodes ---------------------------------------------

// Column descriptor: a column reference, an INSERT or SET target, or the
// result descriptor of an EXPR. The parser sets lpstmt, qualifier and
// column_name; name resolution fills the rest and allocates the buffers.
struct COL {
  STMT* lpstmt;                    // owning statement
  TABLE* table;                    // FROM entry; null until resolved
  char qualifier[kSqlNameSize];    // table or correlation name written before it; "" none
  char column_name[kSqlNameSize];  // after character replacement and code-page conversion
  char data_type;                  // engine data type letter 'B' 'C' 'S' 'I' 'L' 'D' 'F' 'U' 'M'
  std::int32_t field_type;         // DataEase field type; -39 a field the user may not view
  std::int32_t number_type;
  std::int32_t field_size;  // bytes of `value` and `work_value`
  std::int32_t display_size;
  std::int32_t significant_digits;
  std::uint8_t attributes;  // field attribute bits
  std::int32_t sql_type;
  std::int32_t precision;
  std::int32_t scale;
  std::int32_t nullable;  // 1 nullable, 0 not
  void* value;            // current value in engine format
  void* work_value;       // second buffer (LIKE matching)
  // The table's entry in the statement's form table and the field's number
  // in that form, looked up by name at the first use in an execution: the
  // per-row reads go by number. -1 when the lookup failed. They are valid
  // only while resolved_execution equals the table's execution (0: never
  // resolved), since opening the forms again may renumber them.
  mutable std::int16_t form_number;
  mutable std::int16_t field_number;
  mutable std::uint32_t resolved_execution;
};

// Value expression: one primary (`kind`, `operand`), optionally followed by an
// operator and the right operand. `a - b - c` is held as (a - b) - c: a
// primary of kind '(' whose operand is the EXPR a - b, then '-' and c.
struct EXPR {
  SqlKind kind;           // a kKind... code
  void* operand;          // COL ('C', 'F'), inner EXPR ('('), parameter name ('?'), literal value
  char op;                // '+', '-', '*', '/' or ' ' (none)
  EXPR* right;            // right operand when op is not ' '
  char function;          // kind 'F': 'V' AVG, 'O' COUNT, 'A' MAX, 'I' MIN, 'U' SUM, '*' COUNT(*)
  std::uint8_t distinct;  // DISTINCT inside a set function: always 0 (refused)
  COL* result;            // result descriptor with an 8-byte value buffer; null for '*'
};

// Predicate. Operands by kind:
//   'B' BETWEEN  operand1 column EXPR, operand2 low EXPR, operand3 high EXPR
//   'C' compare  operand2 left EXPR, operand3 right EXPR
//   'I' IN       operand2 column EXPR, operand3 first VALUE
//   'L' LIKE     operand2 the COL, operand3 pattern text or parameter name
//   'N' NULL     operand2 the COL, operand3 null
// Operator codes: "=" "<>" "<" ">" "<=" ">="; BETWEEN "><", NOT BETWEEN "!";
// IN "I", NOT IN "!I"; LIKE "~", NOT LIKE "!~"; IS NULL "!!", IS NOT NULL
// "=!"; EXISTS "E"; quantified "Q".
struct PRED {
  char kind;  // 'B' 'C' 'E' 'I' 'L' 'N' 'Q'
  void* operand1;
  void* operand2;
  char op[3];
  char pattern_kind;  // LIKE: '\'' literal pattern, '?' parameter
  void* operand3;
  std::int32_t optimized;  // set by the planner when it became an index or relationship entry
};

// Condition: kind 'P' means the pointer is a PRED; '&', '|' or '!' a COND
// with that operator. A NOT node has no left subtree (kind 0, null) and its
// operand on the right. AND and OR group to the right.
struct COND {
  char left_kind;
  void* left;
  char op[2];  // "&" AND, "|" OR, "!" NOT
  char right_kind;
  void* right;
};

// Literal list element (IN list, INSERT values), in text order.
struct VALUE {
  SqlKind kind;  // a literal kind, or kKindNull
  void* value;   // null for kKindNull
  VALUE* next;
};

// ---- Statement-level records --------------------------------------------

// FROM-list entry (INSERT, UPDATE, DELETE: the single target).
struct TABLE {
  char table_name[kSqlNameSize];        // DataEase form name as written
  char correlation_name[kSqlNameSize];  // equal to table_name when none is written
  std::int32_t records_read;            // linear reads of one execution
  std::int32_t columns;                 // column references resolved to this table
  std::int32_t expressions;             // planner: usable index predicates
  std::int32_t primary_keys;            // planner: joins reaching it through a unique index
  std::int32_t foreign_keys;            // planner: relationships leaving it
  std::int32_t hit;                     // planner: already placed in the plan
  std::uint32_t execution;              // executions of the statement, counting from 1 (COL form_number)
  OPTEXPR* expression_list;             // planner: its index predicates
  RELATION* relationship_list;          // planner: relationships from it
  TABLE* next;
};

struct SELITEM {
  char* alias;          // heap copy of the alias; null when none
  std::int32_t offset;  // slot of the item's value in the result record
  std::int32_t length;  // bytes of that slot; 0 none
  EXPR* expression;
  SELITEM* next;
};

struct ORDITEM {
  COL* column;
  char direction;  // 'A' ASC, 'D' DESC, ' ' neither (ascending)
  std::int32_t sql_type;
  std::int32_t key_offset;  // place of the key in the sort record
  std::int32_t key_length;
  ORDITEM* next;
};

struct SETITEM {
  char null_marker;  // 'N' when the value is the keyword NULL, else 0
  COL* column;       // target column, empty qualifier
  EXPR* expression;  // the value; null for NULL
  SETITEM* next;
};

struct COLITEM {
  COL* column;  // INSERT target column, empty qualifier
  COLITEM* next;
};

// ---- Read plan (built by the planner, freed with the tree) --------------
// The predicates these point at belong to the WHERE tree.

// Index predicate of a table.
struct OPTEXPR {
  TABLE* table;
  PRED* predicate;
  std::uint8_t unique;  // 1 when the column's index is unique
  OPTEXPR* next;
};

// Relationship from one table to another through an indexed column.
struct RELATION {
  TABLE* from_table;
  TABLE* to_table;
  PRED* predicate;  // the join predicate
  char side;        // 'L' indexed column is the left operand, 'R' the right
  RELATION* next;
};

// Read-plan entry, in execution order.
struct PLAN {
  char type;             // ' ' linear read, 'E' index read, 'R' relationship read
  TABLE* table;          // the table read; for 'R' the table read from
  TABLE* related_table;  // 'R': the table read
  PRED* predicate;       // 'E', 'R': the predicate driving the read
  char side;             // 'R' only
  PLAN* next;
};

// ---- Errors --------------------------------------------------------------

// Posts `sqlstate` at `location` on the statement's error slot and returns
// -1, the failure answer of every SQL-layer operation.
inline int ODBC_SQL_post_error(STMT* stmt, const char* sqlstate, std::uint32_t location) {
  SQLPostError(stmt->error, sqlstate, location);
  return -1;
}

// As ODBC_SQL_post_error, naming the column, table or token the failure is
// about, for the words of its message.
inline int ODBC_SQL_post_error_about(STMT* stmt, const char* sqlstate, std::uint32_t location,
                                     const char* name) {
  SQLPostErrorAbout(stmt->error, sqlstate, location, name);
  return -1;
}
