#include "sql/identifier.h"

#include <cstring>

#include "platform/codepage.h"
#include "platform/heap.h"
#include "sql/scanner.h"
#include "sql/tree_free.h"

namespace {

using namespace sql;

// A name written in the application's character set may take up to four
// bytes per DataEase character (UTF-8); anything longer cannot fit 21.
constexpr std::size_t kMaxWrittenName = kSqlNameMax * 4;

bool translates(const STMT* stmt) {
  const DBC* dbc = stmt->dbc;
  if (dbc == nullptr || dbc->translate == 0) return false;
  return dbc->env == nullptr || std::strcmp(dbc->env->program_name, "DFW.EXE") != 0;
}

// The Replace pairs, applied to the name in place. Each character is looked
// up once, among the application characters of the pairs in order, so the
// mapping stays the exact inverse of the one the catalog functions show.
void replace_characters(const STMT* stmt, char* name, std::size_t length) {
  if (stmt->dbc == nullptr) return;
  const std::uint8_t* pairs = stmt->dbc->replace_pairs;
  for (std::size_t i = 0; i < length; ++i) {
    for (std::size_t k = 0; k + 1 < sizeof stmt->dbc->replace_pairs; k += 2) {
      if (pairs[k] == 0 || pairs[k + 1] == 0) break;
      if (static_cast<std::uint8_t>(name[i]) == pairs[k + 1]) {
        name[i] = static_cast<char>(pairs[k]);
        break;
      }
    }
  }
}

// Stores the written name [start, start + length) into `name` transformed;
// false when it is longer than 21 characters.
bool store_name(const STMT* stmt, const char* start, std::size_t length, char (&name)[kSqlNameSize]) {
  bool translate = translates(stmt);
  if (length > (translate ? kMaxWrittenName : kSqlNameMax)) return false;
  char written[kMaxWrittenName + 1];
  std::memcpy(written, start, length);
  written[length] = '\0';
  replace_characters(stmt, written, length);
  if (translate) {
    std::size_t converted = 0;
    int result = platform::codepage_convert(platform::CodepageDirection::ClientToOem, written, length, name,
                                            sizeof name, &converted);
    if (result == 0) return true;
    if (result == 1) return false;  // more than 21 DataEase characters
    // No conversion between the configured character sets, or a character
    // the DataEase code page cannot hold: the name stays as written (and
    // then names no DataEase form or field, rather than one with a '?').
  }
  if (length > kSqlNameMax) return false;
  std::memcpy(name, written, length + 1);
  return true;
}

const char* pass_period(const char* p) {
  p = skip_white_space(p);
  return *p == '.' ? p + 1 : p;
}

// Number of periods between the name parts at `text`.
int count_periods(const char* text) {
  int periods = 0;
  const char* p = text;
  for (;;) {
    p = skip_white_space(p);
    p = pass_name_part(p);
    p = skip_white_space(p);
    if (*p != '.') return periods;
    ++p;
    ++periods;
  }
}

}  // namespace

COL* ODBC_SQL_new_column(STMT* stmt) {
  auto* column = static_cast<COL*>(platform::heap_alloc(sizeof(COL), "COL"));
  if (column != nullptr) column->lpstmt = stmt;
  return column;
}

int ODBC_SQL_identifier(STMT* stmt, const char* text, int skip, char (&name)[kSqlNameSize],
                        std::uint32_t location) {
  name[0] = '\0';
  const char* p = text;
  if (skip != 0) {
    p = pass_name_part(skip_white_space(p));
    p = pass_period(p);
  }
  p = skip_white_space(p);
  const char* start;
  std::size_t length;
  if (*p == '"') {
    start = p + 1;
    const char* close = start;
    while (*close != '\0' && *close != '"') ++close;
    if (*close != '"') return ODBC_SQL_post_error(stmt, "37000", location);
    length = static_cast<std::size_t>(close - start);
    p = close + 1;
  } else {
    start = p;
    while (!is_name_delimiter(*p)) ++p;
    length = static_cast<std::size_t>(p - start);
  }
  if (!store_name(stmt, start, length, name)) {
    name[0] = '\0';
    return ODBC_SQL_post_error(stmt, "37000", location);
  }
  return static_cast<int>(p - text);
}

int ODBC_SQL_table_name(STMT* stmt, const char* text, char (&name)[kSqlNameSize]) {
  return ODBC_SQL_identifier(stmt, text, count_periods(text) > 0 ? 1 : 0, name, 32111);
}

int ODBC_SQL_column_reference(STMT* stmt, const char* text, COL** column) {
  *column = nullptr;
  int periods = count_periods(text);
  const char* p = text;
  char qualifier[kSqlNameSize] = "";
  if (periods > 0) {
    int n = ODBC_SQL_identifier(stmt, p, periods - 1, qualifier, 32111);
    if (n < 0) return -1;
    p = pass_period(p + n);
  }
  char name[kSqlNameSize];
  int n = ODBC_SQL_identifier(stmt, p, 0, name, 32131);
  if (n < 0) return -1;
  p += n;
  COL* made = ODBC_SQL_new_column(stmt);
  if (made == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 32141);
  std::memcpy(made->qualifier, qualifier, sizeof qualifier);
  std::memcpy(made->column_name, name, sizeof name);
  *column = made;
  return static_cast<int>(p - text);
}
