// Names between the application and the DataEase dictionary.
//
// DataEase names may hold characters that applications do not accept in
// identifiers. The data source's Replace pairs (DBC::replace_pairs: up to
// ten pairs of DataEase character, application character; by default full
// stop shown as comma, exclamation mark as vertical bar, grave accent as
// apostrophe) map them: the catalog shows Order.Lines as Order,Lines, and
// the name or pattern Order,Lines finds Order.Lines again. Each character is
// looked up once among the pairs, in order, so the two directions stay
// exact inverses of each other and of the SQL scanner's mapping.
//
// With the data source's Translate setting on, what the application writes
// is converted to the DataEase code page before it is compared with the
// dictionary, and names go back through the value conversion, which turns
// DataEase text into the application's character set.
#pragma once

#include <cstdint>

#include "odbc/handles.h"
#include "sql/sql.h"

// The application's name of a form (length SQL_NTS or a byte count; null
// is the empty name) into stmt->table_name in DataEase characters: every
// backslash is dropped and the character after it taken literally, the
// Replace pairs map application characters back, and with Translate on the
// name is converted to the DataEase code page. A name longer than a form
// name can be names no form: S1000 with native -21 (Unknown Form) at
// `location`. 0 or -1.
int SQLRemoveEscapeCharacters(STMT* stmt, const char* name, SQLSMALLINT length, std::uint32_t location);

// A search pattern of the application in DataEase characters, as a heap
// string (platform::heap_free): converted to the DataEase code page with
// Translate on, application characters of the Replace pairs mapped back;
// the pattern characters % _ and \ are kept. *pattern is null for a null or
// empty pattern, which matches every name. 0, or -1 with S1001 at
// `location`.
int SQLReplaceSpecialSearchCharacters(STMT* stmt, const char* pattern, SQLSMALLINT length, char** out,
                                      std::uint32_t location);

// A DataEase name (NUL-terminated, at most 21 characters) as the value of a
// name column of the result: DataEase characters of the Replace pairs
// become the application's. The value conversion delivers it in the
// application's character set.
void SQLReplaceSpecialCharacters(const STMT* stmt, COL* column, const char* name);
