// Error posting, message texts, the message box and the front end's logs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "odbc/handles.h"
#include "platform/log.h"
#include "platform/profile.h"

inline constexpr const char* kDriverName = "Varnholt ODBC Driver for DataEase";
using platform::kDriverSection;
inline constexpr const char* kDriverVersion = "02.50.58.00";

// The message text of one error slot, in the driver's six message forms;
// an error with words (frontend/error_words.h) says them first, about
// `object`, and its SQLSTATE, location and engine code after them.
std::string SQLKestruneError(const char* sqlstate, std::int32_t native, std::uint32_t location,
                             std::string_view object = {});
// The same text naming the state `shown` (the state as the application's
// ODBC version reads it, frontend/odbc3_states.h) for the slot's `sqlstate`,
// whose words it says.
std::string SQLKestruneErrorAs(const char* sqlstate, const char* shown, std::int32_t native,
                               std::uint32_t location, std::string_view object = {});

void SQLMessageBox(const char* text, const char* caption);

// Dumps the private heap to the memory log.
void ODBC_heapwalk();

// Bytes of memory still available to the process, for sizing sort areas.
std::uint32_t ODBC_max_memory();

namespace frontend {

// Lines of the trace and flight-recorder logs (written only while open).
using platform::flight;
using platform::trace;

}  // namespace frontend
