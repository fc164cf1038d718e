// What the catalog result sets share inside this folder: the walk over the
// dictionary's forms, the form whose attributes a walk has loaded, and each
// result set's fetch and value producer.
#pragma once

#include <cstdint>

#include "catalog/values.h"
#include "odbc/handles.h"

namespace catalog {

// One step of the walk over the dictionary's forms: catalog_form moves to
// the next form record, whose name QM_form_name copies into table_name.
enum class FormStep {
  kForm,   // a form; *type_word is its form type word
  kSkip,   // a number without a form the user may see (deleted, denied, unreadable)
  kEnd,    // past the last form record
  kError,  // S1000 with the engine's code posted at `location`
};
FormStep next_form(STMT* stmt, std::uint32_t location, std::int32_t* type_word) noexcept;

// Whether the form is one of DataEase's own: type bit 0x08, or a bit of
// 0x101 without 0x200, or a "$DeStat" statistics form, or "Application
// Objects".
bool is_system_form(const char* name, std::int32_t type_word) noexcept;

// Makes the attributes of the form named table_name available, giving back
// those of the form loaded before (STMT::catalog_loaded). 0, or the engine's
// negative code (nothing posted).
std::int32_t load_form(STMT* stmt) noexcept;

// The form named by stmt->table_name as the dictionary spells it, into
// table_name: an application may name a form in any case, TABLE_NAME gives
// the form's own name. Unchanged when no form has that name.
void dictionary_spelling(STMT* stmt) noexcept;

// The application's table name as a search text: called by DFW.EXE, a name
// ODBCx<name><five characters> stands for <name>.
void search_text(const STMT* stmt, const char*& name, SQLSMALLINT& length) noexcept;

// Each result set: the next row (0, 100 at the end, -1), and the value of
// column icol of the current row (the column number is checked).
int tables_fetch(STMT* stmt) noexcept;
Value tables_value(STMT* stmt, int icol, COL* column) noexcept;
int table_types_fetch(STMT* stmt) noexcept;
Value table_types_value(STMT* stmt, int icol, COL* column) noexcept;
int columns_fetch(STMT* stmt) noexcept;
Value columns_value(STMT* stmt, int icol, COL* column) noexcept;
int statistics_fetch(STMT* stmt) noexcept;
Value statistics_value(STMT* stmt, int icol, COL* column) noexcept;
int special_columns_fetch(STMT* stmt) noexcept;
Value special_columns_value(STMT* stmt, int icol, COL* column) noexcept;
int primary_keys_fetch(STMT* stmt) noexcept;
Value primary_keys_value(STMT* stmt, int icol, COL* column) noexcept;
int type_info_fetch(STMT* stmt) noexcept;
Value type_info_value(STMT* stmt, int icol, COL* column) noexcept;

}  // namespace catalog
