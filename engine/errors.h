// Posting engine errors.
//
// Every place that fails posts its code with a location number: five decimal
// digits, four naming the operation and one the place within it (an operation
// with more than nine places continues into the next operation number). The
// current environment keeps the first error (until QM_first_error reads it)
// and the last one, each with its location and the operation in progress.
//
// Location numbers of the operations here:
//   20111       QMI_open_env
//   20121       QM_open_connection        20131  QMI_open_connection
//   20141       QM_open_statement         20151  QMI_open_statement
//   20161       QM_set_connection         20171  QM_set_statement
//   20181       QM_close_statement        20191-20192  QMI_close_statement
//   20201       QM_close_connection       20211-20213  QMI_close_connection
//   20221       QM_close_env              20222  QMI_close_env
//   20231-20232 QMI_get_form_number       20241  QMI_get_field_number
//   20251       QMI_get_index_number      20261  QM_set_debug
//   11311       QM_close_database
#pragma once

#include <cstdint>
#include <new>

// Posts `code` at `location` and returns the code to pass on. Writes
// "QMI_error (code, location)" to the debug log; without an environment, or
// with display_errors set, shows "Error %d @ Location %d" in an "Error
// Message" box. With an open database a code below -90 names a missing or
// damaged file: -91 to -96 and -99 become a "System Error" box and -90,
// other codes below -90 become -99 without a box.
std::int32_t QMI_error(std::int16_t code, std::int16_t location) noexcept;

// Shows "name\ntext [location]\n" in a "System Error" box and posts -90 at
// the same location; returns -90.
std::int32_t QMI_system_error(const char* name, const char* text, std::int16_t location) noexcept;

// The fixed message text of a code (see QM_error_message).
const char* QMI_error_message(std::int16_t code) noexcept;

// Records `name` (a constant text) as the operation in progress of the
// current environment, if there is one.
void QMI_set_operation(const char* name) noexcept;

// Runs the body of a public engine operation. Our code throws nothing, but a
// standard container may throw std::bad_alloc; that ends the operation with
// -71 posted at `location`, and RAII gives back what the body held.
template <class Body>
std::int32_t QMI_guarded(std::int16_t location, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return QMI_error(-71, location);
  }
}
