// The error slot that every handle record carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "odbc/odbc.h"

// The pending error of one handle: SQLError reads and empties it. Every
// layer that works for a handle posts here (the SQL layer and execution
// too), so posting is part of this record rather than a front-end call.
struct ErrorSlot {
  char sqlstate[6];              // five-character SQLSTATE; empty: no error pending
  std::int32_t native_error;     // engine code (negative) or errno (positive)
  std::uint32_t error_location;  // five-digit number of the place that posted it
  // The name the failure is about (a column, a form, the token where the
  // syntax broke, a user), for the words of its message; empty when the
  // place that posted it names none. Never a password or other secret.
  char object[32];
  // 1 once SQLGetDiagRec or SQLGetDiagField has read the pending error,
  // which leaves it in place (the Driver Manager reads it and then passes
  // the application's own reads on); the handle's next call forgets it, as
  // SQLError's read would have.
  std::uint8_t reported;
};

// Keeps `name` (cut to the room there is) as the object of the error
// posted last on `slot`.
inline void SQLErrorObject(ErrorSlot& slot, const char* name, std::size_t length) {
  std::size_t i = 0;
  for (; i < length && i + 1 < sizeof slot.object && name[i] != '\0'; ++i) slot.object[i] = name[i];
  slot.object[i] = '\0';
}

// Posts an error that carries no native code: native_error stays as it was.
// Posting never clears anything else but the object of the error it
// replaces; the error stays until SQLError reports it or a later post
// overwrites it. Returns SQL_ERROR, or SQL_SUCCESS_WITH_INFO for the
// warning 01004.
inline SQLRETURN SQLPostError(ErrorSlot& slot, const char* sqlstate, std::uint32_t location) {
  std::size_t i = 0;
  for (; i < 5 && sqlstate[i] != '\0'; ++i) slot.sqlstate[i] = sqlstate[i];
  slot.sqlstate[i] = '\0';
  slot.error_location = location;
  slot.object[0] = '\0';
  slot.reported = 0;
  bool warning = sqlstate[0] == '0' && sqlstate[1] == '1' && sqlstate[2] == '0' && sqlstate[3] == '0' &&
                 sqlstate[4] == '4';
  return warning ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

// Posts an error with its native code (engine code or errno).
inline SQLRETURN SQLPostError(ErrorSlot& slot, const char* sqlstate, std::uint32_t location,
                              std::int32_t native) {
  slot.native_error = native;
  return SQLPostError(slot, sqlstate, location);
}

// Posts an error about the object `name` (see ErrorSlot::object).
inline SQLRETURN SQLPostErrorAbout(ErrorSlot& slot, const char* sqlstate, std::uint32_t location,
                                   const char* name) {
  SQLRETURN rc = SQLPostError(slot, sqlstate, location);
  SQLErrorObject(slot, name, sizeof slot.object);
  return rc;
}

inline SQLRETURN SQLPostErrorAbout(ErrorSlot& slot, const char* sqlstate, std::uint32_t location,
                                   std::int32_t native, const char* name) {
  slot.native_error = native;
  return SQLPostErrorAbout(slot, sqlstate, location, name);
}
