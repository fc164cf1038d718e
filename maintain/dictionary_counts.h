// Setting a form's two counters in its dictionary record directly: the
// record count and the deleted count (offsets in write/form_control_record.h).
#pragma once

#include <cstdint>

// On DB -> form: its dictionary record gets `records` and `deleted`
// (write/form_control_record.h), synced whatever "Flush Writes" says, and
// the form forgets the records it saved and deleted since it was opened
// (they are counted in). 0; failures posted at `location` (the read at
// location + 1, the write at location + 3): -99, -62 refused by another
// user's lock, -39 a dictionary that refuses writing.
std::int32_t QMI_set_dictionary_counts(std::uint32_t records, std::uint32_t deleted,
                                       std::int16_t location) noexcept;
