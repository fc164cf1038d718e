// The engine's public lock operations: what an application of the engine
// locks explicitly (a database, a form, an index, the current record, or a
// plain byte range), on top of the internal locks of engine/locks.h.
//
// Each records its name as the operation in progress and writes its entry
// line to the debug log ("QM_lock_form (%s, %d)\n" and so on). Without a
// current environment and connection with an open database: -18 (the
// lookups of the form operations answer it as their own code). Lock levels
// given: 1 or 2 (QM_lock_multi_user also 0), else -70 Invalid Lock Type.
// Failures of the locks themselves are theirs (-63, -99).
//
// Location numbers:
//   22111-22112 QM_lock_multi_user       22121 QM_lock_database    22126 QM_unlock_database
//   22131 QM_lock_all_forms              22136 QM_unlock_all_forms
//   22141-22143 QM_lock_form             22151-22153 QM_unlock_form
//   22161-22165 QM_lock_index            22166-22170 QM_unlock_index
//   22171-22173 QM_lock_compound_index   22176-22178 QM_unlock_compound_index
//   22181-22184 QM_lock_current_record   22191-22194 QM_unlock_current_record
//   23211-23215 QM_lock, QM_unlock
#pragma once

#include <cstdint>

// Sets DB -> record_lock, the level a newly saved record keeps (0, 1 or 2).
std::int32_t QM_lock_multi_user(std::int16_t level) noexcept;

// The database lock to level 2 / back to level 1.
std::int32_t QM_lock_database() noexcept;
std::int32_t QM_unlock_database() noexcept;

// Nothing to do: 0 with an open database.
std::int32_t QM_lock_all_forms() noexcept;
std::int32_t QM_unlock_all_forms() noexcept;

// The form must be open (-23). The add-record lock, then the form lock, at
// `level` (the add-record lock goes back to its earlier level when the form
// lock fails).
std::int32_t QM_lock_form(const char* form_name, std::int16_t level) noexcept;
// -64 Form Not Locked when the form lock is not held; otherwise the form
// lock, then the add-record lock, to 0.
std::int32_t QM_unlock_form(const char* form_name) noexcept;

// The field's index lock to 1 / 0: the form open (-23), the field indexed
// (-33) and not virtual (-34), its index file open (system error "Index NOT
// Open", -90).
std::int32_t QM_lock_index(const char* form_name, const char* field_name) noexcept;
std::int32_t QM_unlock_index(const char* form_name, const char* field_name) noexcept;

// The compound index's lock to 1 / 0: the form open (-23), the index open.
std::int32_t QM_lock_compound_index(const char* form_name, const char* index_name) noexcept;
std::int32_t QM_unlock_compound_index(const char* form_name, const char* index_name) noexcept;

// The current record's lock at `level`: the form open (-23), a current
// record (-44).
std::int32_t QM_lock_current_record(const char* form_name, std::int16_t level) noexcept;
// -68 Record Not Locked when no record lock is held; otherwise the record
// lock to 0.
std::int32_t QM_unlock_current_record(const char* form_name) noexcept;

// A plain exclusive lock of a byte range of an open file, by the network
// mode: 'S' a byte-range lock (-63 when another handle holds a part of it;
// unlocking a range not locked so is -99), 'N' a NetWare physical record
// lock of lock type 1 on the handle, ' ' nothing. 0.
std::int32_t QM_lock(std::int32_t handle, std::uint32_t offset, std::uint32_t length) noexcept;
std::int32_t QM_unlock(std::int32_t handle, std::uint32_t offset, std::uint32_t length) noexcept;
