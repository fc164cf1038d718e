// C to field: an application's value of an ODBC C type (a parameter, a
// literal, an INSERT or UPDATE value, an index key) into a column's `value`
// buffer in the engine's encoding. NULL never comes here: callers handle it
// (INSERT and UPDATE clear the field).
//
// By the column's data type:
//
// | Data type  | Accepted C types                                            |
// |------------|-------------------------------------------------------------|
// | 'C', 'M'   | CHAR, WCHAR: text, numeric string, date (YYYY-MM-DD), time  |
// |            | (HH:MM:SS) by field type; DATE, TIME, TIMESTAMP into date   |
// |            | and time fields                                             |
// | 'D'        | integer types, FLOAT, DOUBLE, CHAR, WCHAR; DATE into a date |
// | 'F'        | integer types, FLOAT, DOUBLE, CHAR, WCHAR                   |
// | 'L', 'I'   | integer types, FLOAT and DOUBLE (cut toward zero), CHAR     |
// | 'S', 'B'   | and WCHAR (a choice field takes the number of the choice    |
// |            | named, 'S' excepted)                                        |
// | 'U'        | CHAR, WCHAR: the choice number of the text for a choice     |
// |            | field, else the bytes                                       |
//
// Text is copied as it is, or through the DataEase code page when the data
// source's Translate setting is on; WCHAR text (UTF-16LE) always goes
// through the code page. What does not fit is refused and never cut: a
// number outside the field's range 22003 (NaN and the infinities too, and
// for a floating-point field a number with more integer digits than its
// display shows), a text longer than the field 22001, a date or time that
// does not exist 22008, a character the code page lacks 22005. A text
// into a number field must be one number as a whole ("12abc" is 22005); a
// numeric string is its digits, written with the field's mask or without
// (22005 for any other character, or no digit at all). The one change a
// value may undergo is the fraction an integer field cannot keep: it is
// cut, with the warning 01S07. (A float or double field takes -0.0, and a
// negative too close to zero for it, as 0.0: their image would be the
// field's blank one, exec/field_number.h.)
//
// Locations:
//   'U'  choice S1000 44101; other C type 07006 44102
//   'C'  mask S1000 44103; numeric string 22005 44104; time text 22008
//        44105; DATE 22008 44106, into a non-date 07006 44107; TIME 22008
//        44108, into a non-time 07006 44109; TIMESTAMP date part 22008
//        44110, time part 44111, into another field 07006 44112; other C
//        type 07006 44113; text too long 22001 44132, numeric string too
//        long 44140; date text 22008 44133
//   'S'  text 22005 44114; other 07006 44115; range 22003 44134
//   'I'  choice S1000 44116; text 22005 44117; other 07006 44118; range
//        22003 44135
//   'L'  choice S1000 44119; text 22005 44120; other 07006 44121; range
//        22003 44136
//   'F'  text 22005 44122; other 07006 44123; range 22003 44137
//   'D'  text 22005 44124; DATE 22008 44125, into a non-date 07006 44126;
//        other 07006 44127; range 22003 44139
//   'B'  choice S1000 44128; text 22005 44129; other 07006 44130; range
//        22003 44138
//   unknown data type 07006 44131 (trace "UNKNOWN DATA TYPE [%c]\n");
//   a text length below 0 other than SQL_NTS S1090 44141; text the code
//   page cannot convert S1000 44142; a character the code page lacks 22005
//   44143; a numeric string without digits 22005 44144; a fraction cut
//   01S07 44145
#pragma once

#include "odbc/odbc.h"
#include "sql/sql.h"

// What the converted value is for.
enum class ConvertPurpose {
  kStore,    // a value to be written into the field (INSERT, UPDATE)
  kCompare,  // a value the field is compared with (WHERE, index keys)
};

// Converts the value at `value` (never null) into the column's value.
// `length` is the byte length of a CHAR or WCHAR value, or SQL_NTS when it
// is terminated (by a NUL byte, or a NUL code unit for WCHAR); other types
// ignore it. Returns
//   0   the value, exactly;
//   1   (kStore) the value with its fraction cut, the warning 01S07 posted
//       to the error slot of the column's statement;
//   2   (kCompare) a value made to fit (a fraction cut, a numeric string's
//       surplus digits, a character the code page lacks as '?') that no
//       stored value equals;
//   -1  after posting to the error slot; the field buffer may then be
//       partly written.
// Without a purpose the value is one to be stored, the stricter reading.
int ODBC_SQL_convert_to_field(COL* col, SQLSMALLINT c_type, const void* value, SQLLEN length,
                              ConvertPurpose purpose = ConvertPurpose::kStore) noexcept;
