// The text of the wide-character (W) entry points: UTF-16 at the API, the
// connection's own character set for the ANSI calls that do the work.
//
// What an ANSI call takes and gives is text in the application's character
// set ("Client Charset") when the data source's Translate setting is on,
// and DataEase's own bytes (its "OEM Code Page") when it is off. A W call
// converts its arguments from UTF-16 into that set, calls the ANSI call,
// and converts what it answers back. A character that set cannot hold is
// refused rather than stood in for: the text would no longer be the
// application's. Lengths at the API are in UTF-16 code units (characters,
// as ODBC counts them for W calls), or bytes where ODBC says so.
//
// Locations: 47101 a character the connection's character set lacks
// (22005), 47102 a length that is no length (S1090), 47103 no conversion
// between UTF-8 and the configured character sets (S1000), 47104 a W call's
// handle that cannot be made current (S1000) or no memory (S1001).
#pragma once

#include <cstddef>
#include <string>

#include "odbc/handles.h"

namespace frontend {

// One text argument of a W call, converted. A null argument stays null.
class NarrowArgument {
 public:
  // Converts `units` code units of `text` (SQL_NTS: up to its terminator)
  // for the ANSI calls of `dbc` (null: a connection not yet made, whose
  // text is the application's character set). False with the error posted
  // on `slot`.
  bool take(ErrorSlot& slot, const DBC* dbc, const SQLWCHAR* text, SQLINTEGER units);

  SQLCHAR* data() { return is_null_ ? nullptr : reinterpret_cast<SQLCHAR*>(text_.data()); }
  // The length for the ANSI call: a byte count, or SQL_NTS for a null one.
  SQLSMALLINT small_length() const {
    return is_null_ || text_.size() > 32767 ? SQL_NTS : static_cast<SQLSMALLINT>(text_.size());
  }
  SQLINTEGER length() const { return is_null_ ? SQL_NTS : static_cast<SQLINTEGER>(text_.size()); }

 private:
  bool is_null_ = true;
  std::string text_;
};

// An ANSI call's answer `text` (NUL-terminated) as UTF-16 into `out`, room
// for `room` code units with the terminator. *units gets the whole
// answer's length in code units. Returns SQL_SUCCESS, or
// SQL_SUCCESS_WITH_INFO with 01004 posted on `slot` when the answer was
// cut at a whole character; SQL_ERROR when it cannot be converted.
SQLRETURN put_wide(ErrorSlot& slot, const DBC* dbc, const char* text, SQLWCHAR* out, std::size_t room,
                   std::size_t* units);

}  // namespace frontend
