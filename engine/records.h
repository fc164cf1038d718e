// Reading data records: by number and in record order.
//
// A form's data file (<base name>.DBM) is a plain sequence of records of
// the form's record_length bytes, without header; record n (from 0) lies at
// byte n x record_length, and the number of record places is the file
// length divided by the record length. Deleted records keep their place.
//
// | Offset | Size          | Meaning                                          |
// |--------|---------------|--------------------------------------------------|
// | 0      | 1             | status: 0x01 deleted, 0x40 word-rotated body;    |
// |        |               | 0x02/0x04/0x08 set by writing, not read          |
// | 1      | 1             | flags: 0x01 body scrambled (record_scramble.h)   |
// | 2      | (fields+7)/8  | one bit per field, zeros from writing, not read  |
// | ...    |               | field values at their positions (field_values.h) |
//
// Reading state: the form's current_record is the record last read, -1
// before the first; `record` holds the record read and unscrambled; after
// each successful public read `original` holds a copy of it.
//
// A read of a byte range that another user holds locked fails (EACCES);
// it is retried once a second, 20 tries in all, then reported as -62.
//
// Reading forward in record order (first, next) takes the data file in
// chunks of kReadChunkBytes: one lock check and one read per chunk rather
// than per record. A chunk that overlaps a range another user holds locked
// is read record by record instead, each with the retries above. A record
// served from a chunk is exactly what a per-record read would have given at
// the moment the chunk was read; the chunk stays valid for one forward pass
// only: any other read of the form (by number, backward, through an index),
// the end of the file and every new read-first drop it, and so must every
// write of the data file through this form.
//
// Location numbers:
//   18111-18114 QM_read_record           18121-18124 QM_read_previous_record
//   18131       QMI_read_previous_record 18141-18144 QM_read_next_record
//   18151-18154 QM_read_first_record     18161-18164 QM_read_last_record
//   18171-18174 QMI_read_data_record    18181       QM_current_record
#pragma once

#include <cstddef>
#include <cstdint>

struct Form;

// Status bit 0 of a data record: deleted.
inline constexpr std::uint8_t kRecordDeleted = 0x01;

// Bytes of one read-ahead chunk: whole records, at least one.
inline constexpr std::size_t kReadChunkBytes = std::size_t{128} * 1024;

// Forgets what the form's read-ahead chunk holds (the buffer stays): the
// next read in order reads the file again.
void QMI_forget_read_chunk(Form& form) noexcept;
// Gives the read-ahead buffer back; for freeing and closing the form.
void QMI_free_read_chunk(Form& form) noexcept;

// Reads record `number` of DB -> form into its `record` and unscrambles it;
// 0. -59 (not posted) when the record lies at or beyond the end of the file
// (a short read); -62 when it stayed unreadable for 20 tries (18172 access
// denied, 18174 other); -99 for a negative number, a form without data file
// or record buffer (18171). A failed read leaves `record` with whatever was
// read. current_record is not changed. Drops the read-ahead chunk.
std::int32_t QMI_read_data_record(std::int32_t number) noexcept;

// Steps DB -> form's current_record forward to the next record that is not
// deleted and reads it: 0. At the end of the file current_record becomes -1
// (the next call starts at record 0 again) and the result is -59. Reads
// through the form's read-ahead chunk.
std::int32_t QMI_read_next_record() noexcept;

// Steps backward (from the end of the file when current_record is negative)
// to the previous record that is not deleted: 0; -59 before record 0
// (current_record then -1); -99 when the file length cannot be taken.
std::int32_t QMI_read_previous_record() noexcept;

// Public reads. Each looks the form up (a failure is posted again at its
// first location), needs the form open (-23) and its view security at least
// the user's level (-39). On success `original` holds a copy of the record
// and the result is the record's number; -59 at either end of the file is
// not posted.

// Record `number`: current_record becomes `number` even when it is deleted,
// which gives -51 (not posted, `original` unchanged).
std::int32_t QM_read_record(const char* form_name, std::int32_t number) noexcept;
std::int32_t QM_read_first_record(const char* form_name) noexcept;
std::int32_t QM_read_last_record(const char* form_name) noexcept;
std::int32_t QM_read_next_record(const char* form_name) noexcept;
std::int32_t QM_read_previous_record(const char* form_name) noexcept;

// The number of the record the last read of the form left current, for the
// callers that act on it afterwards; -44 (not posted) when there is none,
// the form lookup's failure as it is (18181).
std::int32_t QM_current_record(const char* form_name) noexcept;
