// Taking every index of a form at once, around the index changes of record
// writing: each index goes to level 2 (exclusive) in index order and back
// to the level it had before.
#pragma once

#include <cstdint>

// Remembers every index's lock_level in remembered_lock_level (all of them
// first, so that giving back after a failure part-way restores each index
// to its own level), then locks each at level 2 in order; the first failure
// stops and is returned. Indexes whose file is not open are passed over.
// DB -> index and the statement's index number end as they were.
std::int32_t QMI_lock_all_indices() noexcept;

// Sets every index of DB -> form back to its remembered level, last index
// first, each one even after a failure; the first failure is returned, else
// 0. DB -> index and the statement's index number end as they were.
std::int32_t QMI_unlock_all_indices() noexcept;
