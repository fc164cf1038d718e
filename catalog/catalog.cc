/*
 * Walks the form dictionary for the catalog result sets and sends each fetch or value request to
 * the code for the statement's result_kind. The statement carries the state between calls:
 * catalog_form is the position in the dictionary, table_name the form found there, and
 * catalog_loaded the form whose attributes are held in the engine. A row must be fetched before
 * its values are asked for, since both work from that state.
 */
#include "catalog/catalog.h"

#include <cstring>

#include "catalog/walk.h"
#include "database/form_load.h"
#include "database/metadata.h"
#include "engine/engine.h"
#include "engine/names.h"
#include "platform/log.h"

namespace catalog {

// Advances the counter before reading, so a walk that starts with catalog_form at 0 reads record 1
// first. After kSkip the counter stays on the skipped record, and calling again moves past it.
// *type_word is set only for kForm.
FormStep next_form(STMT* stmt, std::uint32_t location, std::int32_t* type_word) noexcept {
  ++stmt->catalog_form;
  std::int32_t r = QM_form_name(stmt->catalog_form, stmt->table_name, sizeof stmt->table_name);
  platform::trace("QM_form_name (%ld, %s): %d (%X)\n", static_cast<long>(stmt->catalog_form),
                  stmt->table_name, r, static_cast<unsigned>(r));
  switch (r) {
    case kErrorInvalidFormNumber:  // past the last record
    case -11:
    case kErrorEndOfFile:
      return FormStep::kEnd;
    case -91:
    case -92:
    case kErrorSecurityAccessDenied:
    case -51:  // a deleted form record
    case -90:
      return FormStep::kSkip;
    default:
      break;
  }
  if (r < 0) {
    SQLPostError(stmt->error, "S1000", location, r);
    return FormStep::kError;
  }
  *type_word = r;
  return FormStep::kForm;
}

// Bit 0x08 decides alone; 0x001 or 0x100 count only while 0x200 is clear. So 0x001 gives true,
// 0x201 false and 0x209 true.
bool is_system_form(const char* name, std::int32_t type_word) noexcept {
  if (std::strncmp(name, "$DeStat", 7) == 0 || std::strcmp(name, "Application Objects") == 0) return true;
  if ((type_word & 0x08) != 0) return true;
  return (type_word & 0x101) != 0 && (type_word & 0x200) == 0;
}

// Returns the engine's negative code without posting an error, which is left to the caller.
std::int32_t load_form(STMT* stmt) noexcept {
  if (stmt->catalog_loaded[0] != '\0' && same_name(stmt->catalog_loaded, stmt->table_name, kSqlNameSize))
    return 0;
  ODBC_catalog_release(stmt);
  std::int32_t rc = QM_load_form_attributes(stmt->table_name);
  platform::trace("QM_load_form_attributes (%s): %d\n", stmt->table_name, rc);
  if (rc < 0) return rc;
  // Recorded only after a successful load, so a failure leaves the name empty and the next call
  // tries again.
  std::memcpy(stmt->catalog_loaded, stmt->table_name, sizeof stmt->catalog_loaded);
  return 0;
}

// Leaves table_name as it was when no readable form matches.
void dictionary_spelling(STMT* stmt) noexcept {
  std::int32_t forms = QM_maximum_forms();
  char name[kSqlNameSize];
  for (std::int32_t n = 1; n <= forms; ++n) {
    if (QM_form_name(n, name, sizeof name) < 0) continue;
    if (same_name(name, stmt->table_name, kSqlNameSize)) {
      std::memcpy(stmt->table_name, name, sizeof name);
      return;
    }
  }
}

// Cuts five characters from each end: "ODBCxORDERS12345" has 16, so name moves to "ORDERS12345"
// and length becomes 6. The result is not terminated at its new end, so callers must go by length.
void search_text(const STMT* stmt, const char*& name, SQLSMALLINT& length) noexcept {
  if (name == nullptr || stmt->dbc == nullptr || stmt->dbc->env == nullptr) return;
  if (std::strcmp(stmt->dbc->env->program_name, "DFW.EXE") != 0) return;
  // SQL_NTS is itself negative, so it is tested before other negative lengths become 0.
  std::size_t n = length == SQL_NTS ? std::strlen(name) : static_cast<std::size_t>(length < 0 ? 0 : length);
  if (n < 10 || std::strncmp(name, "ODBCx", 5) != 0) return;
  name += 5;
  length = static_cast<SQLSMALLINT>(n - 10);
}

}  // namespace catalog

// A new result kind needs a case here and in both switches below.
bool ODBC_catalog_is_result(const STMT* stmt) noexcept {
  switch (stmt->result_kind) {
    case kResultTables:
    case kResultTableTypes:
    case kResultColumns:
    case kResultStatistics:
    case kResultSpecialColumns:
    case kResultPrimaryKeys:
    case kResultTypeInfo:
      return true;
    default:
      return false;
  }
}

void ODBC_catalog_release(STMT* stmt) noexcept {
  if (stmt->catalog_loaded[0] == '\0') return;
  std::int32_t rc = QM_clear_form_attributes(stmt->catalog_loaded);
  platform::trace("QM_clear_form_attributes (%s): %d\n", stmt->catalog_loaded, rc);
  // Cleared even if the engine call failed; a repeated release then does nothing.
  stmt->catalog_loaded[0] = '\0';
}

int ODBC_catalog_fetch(STMT* stmt) noexcept {
  using namespace catalog;
  switch (stmt->result_kind) {
    case kResultTables:
      return tables_fetch(stmt);
    case kResultTableTypes:
      return table_types_fetch(stmt);
    case kResultColumns:
      return columns_fetch(stmt);
    case kResultStatistics:
      return statistics_fetch(stmt);
    case kResultSpecialColumns:
      return special_columns_fetch(stmt);
    case kResultPrimaryKeys:
      return primary_keys_fetch(stmt);
    case kResultTypeInfo:
      return type_info_fetch(stmt);
    default:
      return ODBC_SQL_post_error(stmt, "S1010", 38162);
  }
}

int ODBC_catalog_value(STMT* stmt, int icol, COL** column, bool* is_null) noexcept {
  using namespace catalog;
  *column = result_column(stmt, icol);
  Value v;
  switch (stmt->result_kind) {
    case kResultTables:
      v = tables_value(stmt, icol, *column);
      break;
    case kResultTableTypes:
      v = table_types_value(stmt, icol, *column);
      break;
    case kResultColumns:
      v = columns_value(stmt, icol, *column);
      break;
    case kResultStatistics:
      v = statistics_value(stmt, icol, *column);
      break;
    case kResultSpecialColumns:
      v = special_columns_value(stmt, icol, *column);
      break;
    case kResultPrimaryKeys:
      v = primary_keys_value(stmt, icol, *column);
      break;
    case kResultTypeInfo:
      v = type_info_value(stmt, icol, *column);
      break;
    default:
      return ODBC_SQL_post_error(stmt, "S1000", 38183);
  }
  // On an error *is_null is not written, though *column already is.
  if (v == Value::kError) return -1;
  *is_null = v == Value::kNull;
  return 0;
}
