// Field to C: a column's value (its `value` buffer, in the engine's
// encoding) into an application's buffer of an ODBC C type. Used for
// SQLGetData and bound columns, and by expression evaluation and the set
// functions.
//
// C types: the ODBC 2 codes CHAR 1, LONG 4, SHORT 5, FLOAT 7, DOUBLE 8,
// DATE 9, TIME 10, TIMESTAMP 11, BIT -7, TINYINT -6, SLONG -16, SSHORT -15,
// STINYINT -26, ULONG -18, USHORT -17, UTINYINT -28, and WCHAR -8, SBIGINT
// -25, UBIGINT -27 of ODBC 3 (the ODBC 3 date codes 91, 92, 93 are taken as
// DATE, TIME, TIMESTAMP). SQL_C_DEFAULT is replaced by the caller.
//
// | C type            | From numbers                  | From text           | Bytes |
// |-------------------|-------------------------------|---------------------|-------|
// | integer types     | the value, 'F' and 'D' cut    | a decimal integer   | 1/2/4/8 |
// |                   | toward zero                   | (TINYINT: a number, |       |
// |                   |                               | cut toward zero)    |       |
// | BIT               | 0 or 1                        | not converted       | 1     |
// | FLOAT, DOUBLE     | the value                     | a number; DOUBLE of |       |
// |                   |                               | a date yyyymmdd, of |       |
// |                   |                               | a time hhmmss       | 4/8   |
// | CHAR, WCHAR       | the field's text (field_text.h), in pieces      | text  |
// | DATE              | date fields only              |                     | 6     |
// | TIME              | time fields only              |                     | 6     |
// | TIMESTAMP         | date (time 0), time (the      |                     | 16    |
// |                   | statement's date), date-time  |                     |       |
//
// A value outside the target's range is 22003, never cut.
//
// Locations (22005 text unreadable / 07006 no conversion / 22003 range):
//   BIT 45101 / 45131            TINYINT 45102 45103 45132
//   SHORT 45104 45105 45133      LONG 45106 45107 45134
//   FLOAT 45108 45109 45141      DOUBLE 45110 45111
//   DATE 45112, TIME 45113, TIMESTAMP 45114 (07006)
//   SSHORT 45115 45116 45135     SLONG 45117 45118 45136
//   USHORT 45119 45120 45137     ULONG 45121 45122 45138
//   STINYINT 45123 45124 45139   UTINYINT 45125 45126 45140
//   SBIGINT 45142 45143 45144    UBIGINT 45145 45146 45147
//   unknown C type 45127 (trace "Unknown fCType [%d]\n"); text that the
//   code page cannot convert S1000 45148; a null target for a fixed-size
//   type S1009 45149; a text cut to its piece 01004 45150; field text 45201,
//   45202; blank test 45301.
#pragma once

#include "odbc/odbc.h"
#include "sql/sql.h"

// Converts the column's value into `target`. Text (CHAR, WCHAR) is written
// in pieces of at most `target_size` bytes with a terminator; the
// statement's getdata_offset says how much of this column's text was
// returned before and is advanced. Fixed-size types ignore `target_size`.
// `length_out` (may be null: then it is not written) receives the bytes of
// the value, for text the bytes left from the current piece on, or
// SQL_NULL_DATA for a NULL value (the target is then untouched).
//
// Returns 0 success, 1 success with the text cut (01004 posted), 2 when
// the target holds a terminator but not the next whole character (a UTF-8
// sequence, a UTF-16 code unit or surrogate pair): the target holds only
// the terminator, `length_out` the bytes left, the offset stays and nothing
// is posted, so that the caller says whether that is an error (a piece of
// SQLGetData) or a cut (a bound column); 100 no more text (a later piece
// after the last), -1 after posting the error to the statement's error
// slot.
int ODBC_SQL_convert_to_c(STMT* stmt, COL* col, SQLSMALLINT c_type, SQLPOINTER target, SQLLEN target_size,
                          SQLLEN* length_out) noexcept;
