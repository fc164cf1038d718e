#include "catalog/names.h"

#include <cstring>

#include "engine/engine.h"
#include "platform/codepage.h"
#include "platform/heap.h"
#include "platform/log.h"

namespace {

// An application may write a DataEase character as up to four bytes
// (UTF-8): a form name is 21 DataEase characters.
constexpr std::size_t kWrittenNameMax = kSqlNameMax * 4;

std::size_t text_length(const char* text, SQLSMALLINT length) {
  if (text == nullptr) return 0;
  if (length == SQL_NTS) return std::strlen(text);
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

bool translates(const STMT* stmt) { return stmt->dbc != nullptr && stmt->dbc->translate != 0; }

// Maps each character once through the Replace pairs: from the pairs'
// application characters to their DataEase ones (to_dataease) or back.
void replace_characters(const STMT* stmt, char* text, std::size_t length, bool to_dataease) {
  if (stmt->dbc == nullptr) return;
  const std::uint8_t* pairs = stmt->dbc->replace_pairs;
  for (std::size_t i = 0; i < length; ++i) {
    for (std::size_t k = 0; k + 1 < sizeof stmt->dbc->replace_pairs; k += 2) {
      if (pairs[k] == 0 || pairs[k + 1] == 0) break;
      std::uint8_t from = to_dataease ? pairs[k + 1] : pairs[k];
      if (static_cast<std::uint8_t>(text[i]) == from) {
        text[i] = static_cast<char>(to_dataease ? pairs[k] : pairs[k + 1]);
        break;
      }
    }
  }
}

// Converts text[0, length) to the DataEase code page in place, through
// `scratch` of length + 1 bytes; the result is never longer, since a
// DataEase character is one byte. Text that the configured character sets
// cannot convert, or that holds a character the DataEase code page lacks,
// stays as written (and finds no DataEase name).
std::size_t to_dataease_code_page(char* text, std::size_t length, char* scratch) {
  if (length == 0) return 0;
  std::size_t out = 0;
  const int rc = platform::codepage_convert(platform::CodepageDirection::ClientToOem, text, length, scratch,
                                            length + 1, &out);
  if (rc < 0 || rc == 2) return length;
  std::memcpy(text, scratch, out);
  text[out] = '\0';
  return out;
}

}  // namespace

int SQLRemoveEscapeCharacters(STMT* stmt, const char* name, SQLSMALLINT length, std::uint32_t location) {
  std::size_t n = text_length(name, length);
  platform::trace("SQLRemoveEscapeCharacters (%.*s, %d)\n", static_cast<int>(n), name == nullptr ? "" : name,
                  static_cast<int>(length));
  char written[kWrittenNameMax + 1];
  std::size_t out = 0;
  bool too_long = false;
  for (std::size_t i = 0; i < n && name[i] != '\0'; ++i) {
    if (name[i] == '\\' && i + 1 < n) ++i;
    if (name[i] == '\0') break;
    if (out == kWrittenNameMax) {
      too_long = true;
      break;
    }
    written[out++] = name[i];
  }
  written[out] = '\0';
  replace_characters(stmt, written, out, true);
  char scratch[kWrittenNameMax + 1];
  if (translates(stmt)) out = to_dataease_code_page(written, out, scratch);
  if (too_long || out > kSqlNameMax) {
    stmt->table_name[0] = '\0';
    SQLPostError(stmt->error, "S1000", location, kErrorUnknownForm);
    return -1;
  }
  std::memcpy(stmt->table_name, written, out + 1);
  return 0;
}

int SQLReplaceSpecialSearchCharacters(STMT* stmt, const char* pattern, SQLSMALLINT length, char** out,
                                      std::uint32_t location) {
  *out = nullptr;
  std::size_t n = text_length(pattern, length);
  if (n == 0) return 0;
  platform::HeapPtr<char> copy(static_cast<char*>(platform::heap_alloc(n + 1, "search pattern")));
  if (!copy) return ODBC_SQL_post_error(stmt, "S1001", location);
  std::memcpy(copy.get(), pattern, n);
  copy.get()[n] = '\0';
  n = std::strlen(copy.get());
  platform::trace("SQLReplaceSpecialSearchCharacters (%s)\n", copy.get());
  // Mapped before the conversion, as the SQL scanner maps names: the pairs
  // are characters of the application's character set.
  replace_characters(stmt, copy.get(), n, true);
  if (translates(stmt)) {
    platform::HeapPtr<char> scratch(static_cast<char*>(platform::heap_alloc(n + 1, "search pattern")));
    if (!scratch) return ODBC_SQL_post_error(stmt, "S1001", location);
    to_dataease_code_page(copy.get(), n, scratch.get());
  }
  *out = copy.release();
  return 0;
}

void SQLReplaceSpecialCharacters(const STMT* stmt, COL* column, const char* name) {
  auto* value = static_cast<char*>(column->value);
  std::size_t size = column->field_size > 0 ? static_cast<std::size_t>(column->field_size) : 0;
  std::memset(value, 0, size);
  std::size_t n = 0;
  while (n < size && n < kSqlNameMax && name[n] != '\0') {
    value[n] = name[n];
    ++n;
  }
  replace_characters(stmt, value, n, false);
  platform::trace("SQLReplaceSpecialCharacters (%.*s, %ld)\n", static_cast<int>(n), value,
                  static_cast<long>(size));
}
