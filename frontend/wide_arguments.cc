#include "frontend/wide_arguments.h"

#include <cstring>
#include <vector>

#include "exec/wide_text.h"
#include "platform/codepage.h"

namespace frontend {
namespace {

using platform::CodepageDirection;

bool keeps_dataease_bytes(const DBC* dbc) { return dbc != nullptr && dbc->translate == 0; }

bool is_ascii(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

// Converts through `direction` into `out`; the result codes of
// codepage_convert. A text grows at most fourfold between the character
// sets iconv is given here.
int convert(CodepageDirection direction, const char* in, std::size_t length, std::string& out) {
  std::vector<char> room(length * 4 + 1);
  std::size_t converted = 0;
  const int rc = platform::codepage_convert(direction, in, length, room.data(), room.size(), &converted);
  out.assign(room.data(), converted);
  return rc;
}

}  // namespace

bool NarrowArgument::take(ErrorSlot& slot, const DBC* dbc, const SQLWCHAR* text, SQLINTEGER units) {
  is_null_ = text == nullptr;
  text_.clear();
  if (is_null_) return true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t byte_length = 0;
  if (units == SQL_NTS)
    byte_length = ODBC_SQL_utf16_length(bytes, static_cast<std::size_t>(-1) / 2);
  else if (units >= 0)
    byte_length = static_cast<std::size_t>(units) * sizeof(SQLWCHAR);
  else {
    SQLPostError(slot, "S1090", 47102);
    return false;
  }
  // A code unit is at most three bytes of UTF-8 (a pair of them four).
  std::string utf8(byte_length / 2 * 3, '\0');
  bool complete = true;
  utf8.resize(ODBC_SQL_utf16_to_utf8(bytes, byte_length, utf8.data(), utf8.size(), complete));
  if (is_ascii(utf8.data(), utf8.size())) {
    text_ = std::move(utf8);
    return true;
  }
  const auto direction =
      keeps_dataease_bytes(dbc) ? CodepageDirection::Utf8ToOem : CodepageDirection::Utf8ToClient;
  const int rc = convert(direction, utf8.data(), utf8.size(), text_);
  if (rc == 0) return true;
  SQLPostError(slot, rc == 2 ? "22005" : "S1000", rc == 2 ? 47101 : 47103);
  return false;
}

SQLRETURN put_wide(ErrorSlot& slot, const DBC* dbc, const char* text, SQLWCHAR* out, std::size_t room,
                   std::size_t* units) {
  const std::size_t length = std::strlen(text);
  std::string utf8;
  if (is_ascii(text, length)) {
    utf8.assign(text, length);
  } else {
    // Names come from the dictionary in DataEase's code page, other answers
    // in the application's character set: a text that is not the latter is
    // the former.
    int rc = 2;
    if (!keeps_dataease_bytes(dbc)) rc = convert(CodepageDirection::ClientToUtf8, text, length, utf8);
    if (rc != 0) rc = convert(CodepageDirection::OemToUtf8, text, length, utf8);
    if (rc < 0) return SQLPostError(slot, "S1000", 47103);
  }
  std::vector<unsigned char> wide(utf8.size() * 2 + 2);
  bool complete = true;
  const std::size_t bytes =
      ODBC_SQL_utf8_to_utf16(utf8.data(), utf8.size(), wide.data(), wide.size(), complete);
  const std::size_t whole = bytes / 2;
  if (units != nullptr) *units = whole;
  if (out == nullptr) return SQL_SUCCESS;
  if (room == 0) return whole == 0 ? SQL_SUCCESS : SQLPostError(slot, "01004", 0);
  std::size_t copied = whole < room ? whole : room - 1;
  // A cut never separates the two halves of a surrogate pair.
  if (copied < whole && copied > 0) {
    const unsigned unit = wide[2 * (copied - 1)] | (static_cast<unsigned>(wide[2 * (copied - 1) + 1]) << 8);
    if (unit >= 0xD800 && unit <= 0xDBFF) --copied;
  }
  std::memcpy(out, wide.data(), copied * 2);
  out[copied] = 0;
  if (copied < whole) {
    SQLPostError(slot, "01004", 0);
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

}  // namespace frontend
