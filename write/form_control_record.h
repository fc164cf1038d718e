// The form's counters in the dictionary: the record count and the deleted
// count of the form's record in RDRR?AAA.DBM (record dictionary_number of
// DB -> rdrr_record_length bytes), both 32-bit little-endian:
//
// | Counter        | DataEase 5 | other versions |
// |----------------|------------|----------------|
// | record count   | 30         | 29             |
// | deleted count  | 34         | 33             |
//
// (offsets from engine/dictionary_format.h). The record count is the data
// file's record places (its length / record length); the deleted count
// grows by the records the form deleted since the last update.
//
// Location numbers: 19171-19177 QMI_write_form_control_record.
#pragma once

#include <cstdint>
#include <optional>

// Where a counter update posts its failures: missing dictionary or form or
// a layout the record cannot hold, the read, a write refused by another
// user's lock (-62), another failed write (-99), a dictionary that refuses
// writing (-39).
struct FormCounterLocations {
  std::int16_t checks;
  std::int16_t read;
  std::int16_t refused;
  std::int16_t write;
  std::int16_t access;
};

// On DB -> form: reads the form's dictionary record, sets the record count
// to `records` and the deleted count to `deleted` (nullopt: the stored
// count plus Form::deleted), writes the record back (flushed as
// QMI_commit_file does) and sets Form::saved and Form::deleted to 0. 0 or
// the failure; on failure both of the form's counts keep their values.
std::int32_t QMI_write_form_counters(std::uint32_t records, std::optional<std::uint32_t> deleted,
                                     const FormCounterLocations& at) noexcept;

// On DB -> form, under the form control record lock: reads the form's
// dictionary record, sets the record count to the data file's places, adds
// Form::deleted to the deleted count, writes the record back, and sets
// Form::saved and Form::deleted to 0. 0; -99 without dictionary or data
// file (19171), a failed read (19172) or length (19173) or write (19175);
// -62 a write refused by another user's lock (19174); -39 a dictionary
// that refuses writing (19176). On failure both counters keep their values
// (closing the form adds them to the dictionary).
std::int32_t QMI_write_form_control_record() noexcept;

// The deletions of an SQL statement's record operations are counted in
// Form::deleted and written once, when the statement ends (or before it is
// given back: a form given back record by record takes its deletions away
// from the stored count). True when the record operation running now
// (nested in an SQL statement) leaves its counts waiting.
bool QMI_counters_wait() noexcept;

// Writes the counts waiting on every open form of the current connection,
// each under its form control record lock (taken at level 2 unless the
// connection holds it on that form already, and given back after). 0 or
// the first failure; a form whose write failed keeps its counts.
std::int32_t QMI_write_waiting_counters() noexcept;
