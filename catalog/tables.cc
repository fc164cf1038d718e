// SQLTables: one row per form of the dictionary that has visible fields,
// of the table types asked for and whose name matches the pattern.
#include <strings.h>

#include <cstring>

#include "catalog/catalog.h"
#include "catalog/names.h"
#include "catalog/walk.h"
#include "database/metadata.h"
#include "exec/search_pattern.h"
#include "odbc/odbc_version.h"
#include "platform/heap.h"
#include "platform/log.h"
#include "sql/resolve.h"

namespace {

// Table type bits of STMT::table_types.
constexpr std::uint8_t kTypeTable = 1;
// Bits 2, 8 and 16 of the name tables have no constant here: tables_fetch gives each form either
// bit 1 or bit 4, so a type list of 'VIEW' alone yields no rows.
constexpr std::uint8_t kTypeSystemTable = 4;
constexpr std::uint8_t kAllTypes = 0xFF;

// A column's place in this list is the icol that tables_value and table_types_value switch on (3
// is the name, 4 the type), so both lists must keep the same order.
const CatalogColumn kColumns[] = {
    {"TABLE_QUALIFIER", SQL_CHAR, 21, 0, 1}, {"TABLE_OWNER", SQL_CHAR, 21, 0, 1},
    {"TABLE_NAME", SQL_CHAR, 21, 0, 0},      {"TABLE_TYPE", SQL_CHAR, 21, 0, 0},
    {"REMARKS", SQL_CHAR, 21, 0, 1},
};
// The same columns by their ODBC 3 names.
const CatalogColumn kColumns3[] = {
    {"TABLE_CAT", SQL_CHAR, 21, 0, 1},  {"TABLE_SCHEM", SQL_CHAR, 21, 0, 1},
    {"TABLE_NAME", SQL_CHAR, 21, 0, 0}, {"TABLE_TYPE", SQL_CHAR, 21, 0, 0},
    {"REMARKS", SQL_CHAR, 21, 0, 1},
};

struct TypeName {
  const char* name;
  std::uint8_t bit;
};
// DataEase has tables and system tables only; views, aliases and synonyms
// select nothing.
constexpr TypeName kQuotedTypes[] = {
    {"'TABLE'", 1}, {"'VIEW'", 2}, {"'SYSTEM TABLE'", 4}, {"'ALIAS'", 8}, {"'SYNONYM'", 16},
};
// Order matters for unquoted items, because type_bit takes the first entry that fits: SY selects
// SYSTEM TABLE, which stands before SYNONYM.
constexpr TypeName kPlainTypes[] = {
    {"TABLE", 1}, {"VIEW", 2}, {"SYSTEM TABLE", 4}, {"ALIAS", 8}, {"SYNONYM", 16},
};

// The newline is missing because type_bits has already split the list there.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The bit of one item of the type list. A quoted name must match whole; an
// unquoted item selects the first name it begins, or that begins it (TAB
// selects TABLE). "%" selects every type.
std::uint8_t type_bit(const char* item, std::size_t length) {
  platform::trace("Key [%d]: %.*s\n", static_cast<int>(length), static_cast<int>(length), item);
  if (length == 1 && item[0] == '%') return kAllTypes;
  for (const TypeName& t : kQuotedTypes) {
    std::size_t n = std::strlen(t.name);
    // The length must agree first, so 'TAB' in quotes selects nothing. It cannot match below
    // either, since no plain name begins with a quote.
    if (length == n && strncasecmp(item, t.name, n) == 0) return t.bit;
  }
  for (const TypeName& t : kPlainTypes) {
    std::size_t n = std::strlen(t.name);
    // Only the shorter of the two lengths is compared, so TABLES also selects TABLE. A length of 0
    // would compare equal to the first name; type_bits never passes an empty item.
    if (strncasecmp(item, t.name, length < n ? length : n) == 0) return t.bit;
  }
  return 0;
}

// The type list: items separated by commas or newlines. Blanks around an
// item are not part of it ('TABLE', 'VIEW' is two items), and an empty item
// selects nothing.
std::uint8_t type_bits(const char* types, std::size_t length) {
  platform::trace("SQLTables: \"%.*s\"\n", static_cast<int>(length), types);
  std::uint8_t bits = 0;
  std::size_t start = 0;
  // The bound is inclusive so that an empty item at the very end is still a normal turn. With
  // TABLE,VIEW (length 10) the items end at 5 and 10, start becomes 6 and then 11, and 11 ends the
  // loop.
  while (start <= length) {
    std::size_t end = start;
    while (end < length && types[end] != ',' && types[end] != '\n') ++end;
    std::size_t first = start, last = end;
    while (first < last && is_blank(types[first])) ++first;
    while (last > first && is_blank(types[last - 1])) --last;
    // Bits are collected over all items, so the order of the list and repeated names make no
    // difference. An unknown item adds 0.
    if (last > first) bits = static_cast<std::uint8_t>(bits | type_bit(types + first, last - first));
    start = end + 1;
  }
  return bits;
}

}  // namespace

// Prepares the result set only: the name pattern, the type mask and the start of the walk over the
// forms go into the statement, and tables_fetch later applies them form by form.
int ODBC_catalog_tables(STMT* stmt, const char* table_name, SQLSMALLINT table_length, const char* table_types,
                        SQLSMALLINT types_length) noexcept {
  stmt->table_types = 0;
  // The statement may still hold the pattern of an earlier call. The pointer is cleared as well as
  // freed, so an error return further down leaves no dangling pointer for the next call to free
  // again.
  platform::heap_free(stmt->table_search_pattern);
  stmt->table_search_pattern = nullptr;
  if (table_name != nullptr && table_length != 0) {
    // Takes the name and its length by reference and may change both, so it has to run before the
    // pattern is built from them.
    catalog::search_text(stmt, table_name, table_length);
    if (SQLReplaceSpecialSearchCharacters(stmt, table_name, table_length, &stmt->table_search_pattern,
                                          41112) < 0)
      return -1;
  }
  platform::trace("lpstmt -> table_search_pattern [%p]: \"%s\"\n",
                  static_cast<void*>(stmt->table_search_pattern),
                  stmt->table_search_pattern == nullptr ? "" : stmt->table_search_pattern);
  if (table_types != nullptr && types_length != 0) {
    // SQL_NTS is itself negative, so it must be tested before other negative lengths are turned
    // into 0. A list that is present but names no known type leaves the mask 0 and the result
    // empty, unlike an absent list, which selects everything.
    std::size_t n = types_length == SQL_NTS ? std::strlen(table_types)
                                            : static_cast<std::size_t>(types_length < 0 ? 0 : types_length);
    stmt->table_types = type_bits(table_types, n);
  } else {
    stmt->table_types = kAllTypes;
  }
  platform::trace("Table Types: %X\n", static_cast<unsigned>(stmt->table_types));
  // The count is taken once, here; catalog_form restarts at 0 because next_form moves on from it.
  std::int32_t forms = QM_maximum_forms();
  if (forms < 0) return catalog::engine_error(stmt, 41114, forms);
  stmt->row_total = forms;
  stmt->catalog_form = 0;
  if (odbc3(stmt))
    return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns3)), kColumns3);
  return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns)), kColumns);
}

namespace {

// DataEase's forms are tables or system tables.
constexpr const char* kTableTypeNames[] = {"SYSTEM TABLE", "TABLE"};
constexpr std::int32_t kTableTypeCount = static_cast<std::int32_t>(std::size(kTableTypeNames));

}  // namespace

// SQLTables' special request for the list of table types. It shares the five columns of the table
// list, but result_kind marks the rows as coming from kTableTypeNames, not from the dictionary.
int ODBC_catalog_table_types(STMT* stmt) noexcept {
  stmt->result_kind = kResultTableTypes;
  stmt->row_total = kTableTypeCount;
  if (odbc3(stmt))
    return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns3)), kColumns3);
  return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns)), kColumns);
}

// An empty result with the usual columns: with row_total 0 table_types_fetch returns 100 at once,
// so table_types_value is not reached for a row.
int ODBC_catalog_no_tables(STMT* stmt) noexcept {
  stmt->result_kind = kResultTableTypes;
  stmt->row_total = 0;
  if (odbc3(stmt))
    return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns3)), kColumns3);
  return ODBC_SQL_catalog_result_columns(stmt, static_cast<int>(std::size(kColumns)), kColumns);
}

namespace catalog {

int table_types_fetch(STMT* stmt) noexcept {
  // From -1 the two rows are 0 and 1. The third call finds 2 >= 2 and parks current_row at
  // row_total, so further calls keep returning 100 and the value function rejects the position.
  if (stmt->current_row + 1 >= stmt->row_total) {
    stmt->current_row = stmt->row_total;
    return 100;
  }
  ++stmt->current_row;
  return 0;
}

Value table_types_value(STMT* stmt, int icol, COL* column) noexcept {
  if (column == nullptr || stmt->current_row < 0 || stmt->current_row >= kTableTypeCount) {
    SQLPostError(stmt->error, "S1002", 31113);
    return Value::kError;
  }
  // Only TABLE_TYPE has a value in this result; the other columns are NULL, even those described
  // as not nullable.
  if (icol != 4) return Value::kNull;
  put_text(column, kTableTypeNames[stmt->current_row]);
  return Value::kValue;
}

// Moves to the next form that passes all three tests: type mask, name pattern, visible fields. The
// engine is asked for the field count only when the first two have passed.
int tables_fetch(STMT* stmt) noexcept {
  for (;;) {
    std::int32_t type_word = 0;
    switch (next_form(stmt, 38162, &type_word)) {
      case FormStep::kEnd:
        return 100;
      case FormStep::kError:
        return -1;
      case FormStep::kSkip:
        // next_form has already moved catalog_form on, so going round again takes the next number
        // and does not repeat this one.
        continue;
      case FormStep::kForm:
        break;
    }
    std::uint8_t bit = is_system_form(stmt->table_name, type_word) ? kTypeSystemTable : kTypeTable;
    if ((stmt->table_types & bit) == 0) continue;
    if (ODBC_SQL_match_search_pattern(stmt->table_name, stmt->table_search_pattern) == 0) continue;
    // A form whose fields are all hidden has nothing to show.
    std::int32_t fields = QM_active_fields(stmt->table_name);
    if (fields < 0) return engine_error(stmt, 38162, fields);
    // A count of 0 falls through to the next turn of the loop.
    if (fields > 0) return 0;
  }
}

Value tables_value(STMT* stmt, int icol, COL* column) noexcept {
  if (column == nullptr) {
    SQLPostError(stmt->error, "S1002", 31113);
    return Value::kError;
  }
  switch (icol) {
    case 3:
      platform::trace("Table Name: %s\n", stmt->table_name);
      SQLReplaceSpecialCharacters(stmt, column, stmt->table_name);
      return Value::kValue;
    case 4: {
      const char* type = "TABLE";
      // These names decide the type without asking the engine for the form's type word. The first
      // test compares 7 characters, so it takes every name beginning with $DeStat; the second
      // needs the whole name.
      if (std::strncmp(stmt->table_name, "$DeStat", 7) == 0 ||
          std::strcmp(stmt->table_name, "Application Objects") == 0) {
        type = "SYSTEM TABLE";
      } else {
        std::int32_t word = QM_form_type(stmt->table_name);
        platform::trace("QM_form_type (%s): %X\n", stmt->table_name, static_cast<unsigned>(word));
        if (word < 0) return engine_failure(stmt, 31112, word);
        // The order of the tests is the rule: 0x08 wins over everything, and 0x200 wins over
        // 0x101. So 0x209 is a system table, 0x201 a table, 0x101 a system table, and 0 stays a
        // table. This must agree with is_system_form, by which tables_fetch filters, or a row
        // would show a type that was not asked for.
        if ((word & 0x08) != 0)
          type = "SYSTEM TABLE";
        else if ((word & 0x200) != 0)
          type = "TABLE";
        else if ((word & 0x101) != 0)
          type = "SYSTEM TABLE";
      }
      platform::trace("Table Type: %s\n", type);
      put_text(column, type);
      return Value::kValue;
    }
    default:
      return Value::kNull;
  }
}

}  // namespace catalog
