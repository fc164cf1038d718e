// Setting a form's two counters in its dictionary record directly: the
// record count and the deleted count (offsets in write/form_control_record.h).
#pragma once

#include <cstdint>

// On DB -> form: its dictionary record gets `records` and `deleted`, and the
// form forgets the records it saved and deleted since it was opened (they
// are counted in). 0; -99 posted at `location` (read at location + 1, write
// at location + 3) when the record cannot be read or written.
std::int32_t QMI_set_dictionary_counts(std::uint32_t records, std::uint32_t deleted,
                                       std::int16_t location) noexcept;
