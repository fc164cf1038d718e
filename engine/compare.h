// Field and key comparison: how DataEase orders and matches stored values.
//
// Every comparison answers negative when the first value sorts before the
// second, 0 when they are equal, positive otherwise; the stored value is
// the first. The comparison is chosen by the value's class (data_type for
// fields, key_type for index keys):
//
// | Class | Field type        | Comparison                                           |
// |-------|-------------------|------------------------------------------------------|
// | C     | 4, long date      | signed 32-bit day numbers (fields only; keys are L)  |
// | C     | 4                 | short date: year by date standard and base year,     |
// |       |                   | then the two further two-character parts             |
// | C     | 5                 | time: the first six characters HHMMSS as text        |
// | C, M  | any other         | text through DB -> sort_table                        |
// | D     |                   | doubles, equal within 1e-15                          |
// | F     |                   | floats, equal within a tolerance from the display    |
// | I L S |                   | signed 16 / 32 / 8-bit                               |
// | U     |                   | unsigned 8-bit                                       |
//
// Short dates are six characters; where the two-digit year lies depends on
// the date standard, and the year becomes 20yy when the base year is at
// least yy, else 19yy:
//
// | Date standard | Layout | Year at | Second key | Third key |
// |---------------|--------|---------|------------|-----------|
// | 1             | MMDDYY | 4-5     | 0-1        | 2-3       |
// | 2             | DDMMYY | 4-5     | 2-3        | 0-1       |
// | 3 and others  | YYMMDD | 0-1     | 2-3        | 4-5       |
//
// (Version-8 databases have date standard 0 and store YYMMDD.)
//
// Float tolerance, s = significant_digits, w = display_size: s == w 0.5;
// s != 0 0.5 / 10^(w - 1 - s); s == 0 1e-7.
//
// A class without comparison is a field type error: the system error of
// QMI_field_type_error, whose -90 is then the result.
//
// Location numbers:
//   25111-25115 QM_compare_field (25115: field place)
//   25121-25129 QM_compare_fields (25117, 25118: the two field places)
//   25131 field class error        25141 key class error
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct Field;

// ---- Pure comparisons ------------------------------------------------------

// Text over at most `length` bytes of both: the first pair whose mapped
// bytes differ decides (-1 or 1); equal pairs end the comparison with 0 at
// a NUL.
int QMI_compare_text(const std::uint8_t sort_table[256], std::span<const std::uint8_t> a,
                     std::span<const std::uint8_t> b, std::size_t length) noexcept;

// Two texts of possibly different lengths, as two fields of one length
// compare: the shorter counts as NUL-padded to the longer, so over the
// shorter length the mapped bytes decide and past it the longer text is
// the greater unless it ends there too.
int QMI_compare_padded_text(const std::uint8_t sort_table[256], std::span<const std::uint8_t> a,
                            std::span<const std::uint8_t> b) noexcept;

// A collation key of a text, for sorting without the table at hand: every
// byte up to the first NUL mapped through `sort_table`, then NUL bytes to
// the end of `key` (a text longer than the key is cut). Two keys of one
// length compared byte by byte as unsigned values order as their texts do
// through the table.
void QMI_collation_key(const std::uint8_t sort_table[256], std::span<const std::uint8_t> text,
                       std::span<std::uint8_t> key) noexcept;

// Two short dates (up to six characters each; missing ones count as NUL).
// Years: -1 or 1; then the difference of the first unequal characters.
int QMI_compare_short_dates(std::int8_t date_standard, std::int8_t base_year, std::span<const std::uint8_t> a,
                            std::span<const std::uint8_t> b) noexcept;

// Two times: the first six characters as text (difference of the first
// unequal characters; a NUL ends).
int QMI_compare_times(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

// Floats of a field with `significant_digits` and `display_size`.
int QMI_compare_floats(float a, float b, std::uint8_t significant_digits, std::uint8_t display_size) noexcept;
int QMI_compare_doubles(double a, double b) noexcept;

// ---- Comparisons under the current database --------------------------------

// Compares two values of `field` in its stored encoding (for a key value:
// key_size bytes; for a long-date field: the 4-byte day numbers), by the
// class `value_class` (data_type or key_type), using DB -> sort_table,
// date_standard and base_year. `as_key` selects the key table (no long-date
// row) and the key error message. A class without comparison gives the
// field type error's -90.
std::int32_t QMI_compare_values(const Field& field, char value_class, bool long_date, bool as_key,
                                std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

// Compares two keys of the current index (DB -> index of DB -> form), each
// its key_length bytes: key field by key field (each made current), 4-byte
// signed hashes for a fast-text index, else by each field's key_type over
// its key_size; a descending position negates. The first non-zero result;
// 0 when all are equal. A key field outside the form or past key_length
// ends the comparison there.
std::int32_t QMI_compare_index_keys(const std::uint8_t* key1, const std::uint8_t* key2) noexcept;

// ---- Public operations -----------------------------------------------------

// The collating table of the current database (DB -> sort_table), which
// WHERE, the indexes and the sorts of a SELECT share; null without a
// current database.
const std::uint8_t* QM_sort_table() noexcept;

// The stored field against `value` (data_length bytes in the stored
// encoding; a long date as its DDMMYYYY text). 1 when value is null.
// Checks: lookup (posted again at 25111), form open (-23, 25112), field
// view security (-39, 25113), not virtual unless version 8 (-34, 25114).
std::int32_t QM_compare_field(const char* form_name, const char* field_name, const void* value) noexcept;

// Field 1 against field 2, both from their forms' record buffers. Both
// sides checked as above (25121-25124, 25125-25128); data_type and
// data_length must agree, and both be long dates or neither (-37, 25129).
std::int32_t QM_compare_fields(const char* form1, const char* field1, const char* form2,
                               const char* field2) noexcept;

// Both for numbers resolved by QM_find_field_number: the same results,
// error codes and locations; numbers outside the table fail as unknown
// names do (-23, -31).
std::int32_t QM_compare_field_at(std::int32_t form_number, std::int32_t field_number,
                                 const void* value) noexcept;
std::int32_t QM_compare_fields_at(std::int32_t form1, std::int32_t field1, std::int32_t form2,
                                  std::int32_t field2) noexcept;
