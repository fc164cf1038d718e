// Whether a record may be stored beside the records of its form: DataEase's
// uniqueness rules.
//
// The fields with attribute bit 0x08 (unique) form one combined key: a
// record is a duplicate when another record holds the same value in every
// unique field. A compound index whose `unique` is set is a combined key of
// its own over its key fields.
//
// Candidates are found through an index where there is one: the index of
// the first unique field that has a usable index (its file open) gives the
// records whose key equals the new record's key there, and every one of
// them is compared (a tolerant key, such as a float's, can hold records of
// different values under equal keys, so the walk goes on past a candidate
// whose own field differs). Unique fields without an index are checked by
// reading the whole data file. Each unique compound index is walked the
// same way through itself.
//
// All checks work on DB -> form and read their candidates into the form's
// record buffer: `record` is the record to be stored, kept elsewhere by the
// caller. They move current_record, DB -> field, DB -> index and the
// indexes' search positions. DB -> duplicate names the record that is no
// duplicate of itself (-1 for a new record, the record itself for a
// modification); a check that finds a duplicate leaves its number there.
#pragma once

#include <cstdint>
#include <span>

struct Field;

// Two values of `field` as the duplicate check compares them: a text (type
// 1) ignoring ASCII case, up to its first NUL and at most data_length
// characters; the other character kinds (numeric strings, short dates,
// times, long text) byte by byte up to the first NUL; numbers, long dates
// and choices over every stored byte (QMI_stored_length), so that 256 and
// 512 differ and a blank number differs from 0. Values shorter than the
// stored length differ unless both are equal and equally long.
bool QMI_same_duplicate_value(const Field& field, bool long_date, std::span<const std::uint8_t> a,
                              std::span<const std::uint8_t> b) noexcept;

// 1 unique, 0 duplicate, negative failure: the unique fields (through the
// first usable index among them, and the data file when a unique field
// without index comes before it), then every unique compound index. For a
// modification `before` is the record as it is stored: a key whose fields
// all keep their values (as the check compares them) is not checked.
std::int32_t QMI_check_duplicates(const std::uint8_t* record, const std::uint8_t* before = nullptr) noexcept;

// On DB -> field and its index DB -> index: every record whose key there
// equals the key of `record` (built into old_key). 1 / 0 / negative.
std::int32_t QMI_check_duplicates_via_index(const std::uint8_t* record) noexcept;

// Every record of the data file that is not deleted. 1 / 0 / negative.
std::int32_t QMI_check_duplicates_via_data(const std::uint8_t* record) noexcept;

// On the compound index DB -> index: every record whose key equals the key
// of `record` and whose key fields all equal its own. 1 / 0 / negative.
std::int32_t QMI_check_compound_duplicates(const std::uint8_t* record) noexcept;

// The candidate in the record buffer against `record`: 0 when every unique
// field (QMI_check_duplicate_record) / every key field of DB -> index
// (QMI_check_compound_record) is equal, DB -> duplicate then being the
// candidate (current_record); 1 otherwise.
std::int32_t QMI_check_duplicate_record(const std::uint8_t* record) noexcept;
std::int32_t QMI_check_compound_record(const std::uint8_t* record) noexcept;

// DB -> field in the candidate and in `record`: 0 equal
// (QMI_same_duplicate_value), 1 different or a field outside the record.
// Logs "QMI_check_duplicate_field ():" with both values.
std::int32_t QMI_check_duplicate_field(const std::uint8_t* record) noexcept;
