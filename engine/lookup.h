// Finding forms, fields and compound indexes by name in the current
// statement's form table. Names compare ignoring ASCII case; DataEase names
// have at most 20 significant characters, so a longer wanted name matches on
// its first 20. Each lookup needs a current environment and connection with
// an open database (else -18) and a current statement, and posts its
// failures.
#pragma once

#include <cstdint>

struct DS;

// Number of the entry of `ds`'s form table that `form_name` names, or -1;
// nothing is posted or made current. Every alias comes before any form
// name: the first entry whose alias equals the name, else the first whose
// form name agrees with it in the first 20 characters. A form opened twice
// in one statement (joined with itself) has two entries of one form name,
// told apart only by the names they were opened under, and a later entry's
// alias may be an earlier entry's form name.
std::int16_t QMI_find_form_entry(const DS& ds, const char* form_name) noexcept;

// The entry QMI_find_form_entry names becomes DB -> form, the statement's
// form_number, and the statement's field_number becomes -1; its number is
// returned. No such entry: -23.
std::int32_t QMI_get_form_number(const char* form_name) noexcept;

// The form lookup (its failure returned as it is), then the number of the
// form's first field whose name agrees in the first 20 characters; it
// becomes DB -> field and the statement's field_number. No such field: -31,
// DB -> field back to the statement's field_number.
std::int32_t QMI_get_field_number(const char* form_name, const char* field_name) noexcept;

// The form lookup, then the number (in the form's index table) of the
// compound index of that name; compound indexes follow the field indexes, and
// only they are searched. It becomes DB -> index and the statement's
// index_number. No such index: -45, DB -> index back to index_number.
std::int32_t QMI_get_index_number(const char* form_name, const char* index_name) noexcept;
