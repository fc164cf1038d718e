/*
 * Picks the bytes a LIKE is matched against and hands them back as pointer and length. Narrow text
 * that is empty or needs no translation is returned in place, where the literal or parameter value
 * holds it; converted text lies in the caller's `room`. The caller must therefore keep both source
 * and `room` alive while it uses the pattern.
 */
#include "exec/like_pattern.h"

#include <cstring>

#include "exec/parameter_value.h"
#include "exec/value.h"
#include "exec/wide_text.h"
#include "platform/codepage.h"

namespace {

// The client's text (or a WCHAR pattern made UTF-8) through the code page into `room`; 1, 2 (a character
// the code page lacks) or -1 posted.
int to_code_page(STMT* stmt, const char* text, std::size_t text_length, char* room, std::size_t room_size,
                 const char*& pattern, std::size_t& length,
                 platform::CodepageDirection direction = platform::CodepageDirection::ClientToOem) {
  std::size_t converted = 0;
  int rc = platform::codepage_convert(direction, text, text_length, room, room_size, &converted);
  // The outputs are set only past this test, so on -1 `pattern` and `length` keep what the caller
  // had in them.
  if (rc < 0 || rc == 1) return ODBC_SQL_post_error(stmt, "S1000", 33142);
  pattern = room;
  length = converted;
  return rc == 2 ? 2 : 1;
}

}  // namespace

int ODBC_SQL_like_pattern(STMT* stmt, const PRED* p, char* room, std::size_t room_size, const char*& pattern,
                          std::size_t& length) noexcept {
  const bool translate = stmt->dbc != nullptr && stmt->dbc->translate != 0;
  const auto* text = static_cast<const char*>(p->operand3);
  if (p->pattern_kind != kKindParameter) {
    const char* literal = text != nullptr ? text : "";
    std::size_t n = std::strlen(literal);
    if (translate && n > 0) return to_code_page(stmt, literal, n, room, room_size, pattern, length);
    pattern = literal;
    length = n;
    return 1;
  }
  Value v;
  if (ODBC_SQL_parameter_value(stmt, text, v) < 0) return -1;
  // Tested before the type, so a NULL parameter gives 0 whatever its type, never 07006.
  if (v.is_null()) return 0;
  if (v.type == SQL_C_CHAR) {
    const auto* chars = static_cast<const char*>(v.data);
    // A negative length means the text runs to its terminator.
    std::size_t n = v.length >= 0 ? static_cast<std::size_t>(v.length) : std::strlen(chars);
    if (translate && n > 0) return to_code_page(stmt, chars, n, room, room_size, pattern, length);
    pattern = chars;
    length = n;
    return 1;
  }
  if (v.type != SQL_C_WCHAR) return ODBC_SQL_post_error(stmt, "07006", 33141);
  const auto* wide = static_cast<const unsigned char*>(v.data);
  std::size_t bytes =
      v.length >= 0 ? static_cast<std::size_t>(v.length) : ODBC_SQL_utf16_length(wide, 1u << 20);
  // This buffer ends with the call, so `pattern` must not point into it: empty text yields a
  // static "" and other text is converted into `room`.
  char utf8[kLikePatternRoom];
  bool complete = true;
  std::size_t n = ODBC_SQL_utf16_to_utf8(wide, bytes, utf8, sizeof utf8, complete);
  if (!complete) return ODBC_SQL_post_error(stmt, "S1000", 33142);
  if (n == 0) {
    pattern = "";
    length = 0;
    return 1;
  }
  return to_code_page(stmt, utf8, n, room, room_size, pattern, length,
                      platform::CodepageDirection::Utf8ToOem);
}
