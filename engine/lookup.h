// Finding forms, fields and compound indexes by name in the current
// statement's form table. Names compare ignoring ASCII case; DataEase names
// have at most 20 significant characters, so a longer wanted name matches on
// its first 20. Each lookup needs a current environment and connection with
// an open database (else -18) and a current statement, and posts its
// failures.
#pragma once

#include <cstdint>

// Number of the first entry whose alias equals `form_name`, or whose form
// name agrees with it in the first 20 characters; it becomes DB -> form, the
// statement's form_number, and the statement's field_number becomes -1.
// No such entry: -23.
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
