// The SQLSTATE an application sees. Every place of the driver posts the
// ODBC 2 state of its failure (S1000, S0022 …); an ODBC 2 application reads
// it as posted, an ODBC 3 application reads the state ODBC 3 names for the
// same failure (HY000, 42S22 …), in the SQLSTATE and in the message text.
#pragma once

#include <cstdint>
#include <string>

#include "odbc/error_slot.h"

namespace frontend {

// The ODBC 3 state of an ODBC 2 state; a state both versions share (01004,
// 22003, 23000, 24000, 28000, IM001 …) is itself. `state` has five
// characters and a terminator; so has the answer, which is static text or
// `state` itself.
const char* odbc3_state(const char* state) noexcept;

// The state of `slot` as the handle's application reads it.
const char* reported_state(const ErrorSlot& slot, bool version3) noexcept;

// The message text of `slot` for the handle's application: one state in
// it, the one the application reads.
std::string reported_message(const ErrorSlot& slot, bool version3);

}  // namespace frontend
