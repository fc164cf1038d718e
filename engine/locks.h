// DataEase's multi-user locks: the locks the engine takes as one more
// DataEase user, on the same files and at the same byte offsets as DataEase.
//
// Lock levels: 0 none, 1 shared, 2 exclusive. The network mode of the
// database (DB::network) decides how a lock is placed: ' ' places nothing
// (the level is still recorded; see the local writers' lock below), 'S'
// byte-range locks on 128-byte segments beyond the end of any data (a shared
// lock is one byte of the segment, at the lock instance, the network slot of
// the connection or statement; an exclusive lock is the whole segment), 'N'
// NetWare physical record locks through the loaded NetWare client (without
// a loaded client 'N' locks as 'S', as the database opening does when the
// client cannot be loaded). Any other letter makes every lock operation -99.
//
// The internal operations work on the objects current in the calling
// thread's engine context (DB::form, DB::index, Form::current_record), take
// the new level and record it on success; asking for the level already held
// is 0 at once. A failed change leaves the earlier level in place. Failures:
// -63 Possible Deadlock when another user holds the range (or the gate
// cannot be had within the lock timeout), -99 when an unlock is refused, the
// objects are missing or the level is not 0, 1 or 2 (posted with a database
// open, -99 comes back as -90, as every engine error of that kind does).
//
// Where each lock lies ('S' mode; n the form's record number in the
// dictionary, r the record number, L the record length, D the dictionary
// record length):
//
//   database             RDRF?AAA.LAN  definition_lock_segment
//   definition           RDRF?AAA.LAN  definition_lock_segment + n x 128
//   reorganisation       RDRF?AAA.LAN  reorg_lock_segment + n x 128
//   add record           RDRF?AAA.LAN  add_lock_segment + n x 128
//   index                RDRF?AAA.LAN  index_lock_segment + n x 32768 + lock_number x 128
//   form control record  RDRR?AAA.DBM  record_lock_segment + n x 128; at level 2 also the
//                                      dictionary record's bytes n x D, D
//   form                 data file     level 2: bytes 0 .. highest_lockable_offset - 1;
//                                      level 1: the byte highest_lockable_offset + instance
//   record               data file     record_lock_segment + r x 128; at level 2 also the
//                                      record's bytes r x L, L
//   gate                 RDRF?AAA.LAN  the byte record_lock_segment - 1
//
// The instance is the connection's `machine` for the database lock and the
// statement's `machine` for all others (0 to 127). The form control record
// and record locks at level 2 first take the item's own bytes, then the 128
// bytes at highest_lockable_offset of the same file for a moment, then the
// segment. The gate is held (retried every 100 ms up to the lock timeout)
// while the database lock, and the definition and reorganisation locks
// other than to level 0, change.
//
// 'N' mode: one physical record lock (lock type 3 shared, 1 exclusive, time
// out lock timeout x 18 ticks) on the operating-system handle:
//
//   database             RDRF?AAA.LAN  0, 1
//   definition           RDRF?AAA.LAN  3 x n, 1
//   reorganisation       RDRF?AAA.LAN  3 x n + 1, 1
//   add record           RDRF?AAA.LAN  3 x n + 2, 1
//   index                RDRF?AAA.LAN  index_lock_segment + n x 256 + lock_number, 1
//   form control record  RDRF?AAA.LAN  n x D, D
//   form                 data file     0, record_lock_segment - 2
//   record               data file     r x L, L
//
// The local writers' lock (mode ' '): DataEase without a network takes no
// lock at all, but two processes of this driver writing one local database
// (a web application with several workers) would append to the same record
// number and interleave index changes. The form control record lock, which
// every save, modification and deletion holds at level 2 while it writes,
// therefore takes in mode ' ' an exclusive lock on the single byte
// kLocalWritersLockOffset of the form's data file, waiting for it (every
// kLocalWritersRetryMs) up to the lock timeout. That offset lies beyond
// every DataEase lock segment (all below 2^32) and beyond any record a
// DataEase data file can hold, and readers never test it, so reads and
// DataEase itself are not affected. The lock belongs to the form entry of
// the statement (its own data file handle), so two statements of one
// process writing one form exclude each other as two processes do.
//
// The local record lock (mode ' '): every modification and deletion also
// takes, for the record it changes, the byte kLocalWritersLockOffset + 1 +
// record number of the data file, waiting for it as for the local writers'
// lock; a transaction of another connection or process of this driver
// holds that byte of every record it changed until it ends
// (engine/transaction_locks.h), and keeps such a writer off the record.
//
// Location numbers:
//   23111-23115 QMI_lock_database          23121-23127 QMI_lock_form_control_record
//   23131-23137 QMI_lock_form              23141-23145 QMI_lock_form_definition
//   23151-23155 QMI_lock_form_reorganisation
//   23161-23163 QMI_lock_add_record        23171-23173 QMI_lock_index
//   23181-23187 QMI_lock_record            23191-23193 QMI_share_lock_segment
//   23201-23203 QMI_share_unlock_segment   23221       QMI_commit_file
// In each block the first number is missing objects, a bad level or network
// mode (-99). Segment-based locks: +1 the gate (-63), +2 giving the gate
// back (-99), +3 a refused NetWare lock (-63), +4 a refused NetWare clear
// (-99); the add-record and index locks take no gate and use +1 and +2 for
// NetWare. Form control record and record: +1 the item's bytes (-63; in
// mode ' ' the local writers' lock), +2 the guard (-63), +3 giving the
// guard back, +4 giving the earlier item's bytes back (-99; in mode ' ' the
// local writers' lock), +5 and +6 NetWare. Form: +1 the exclusive range,
// +2 the records' region, +3 the shared byte (-63), +4 an unlock refused
// (-99), +5 and +6 NetWare. Segment failures keep the segment operations'
// own numbers. The local record lock: 23235 (-63), 23236 (-99).
#pragma once

#include <cstdint>

// Byte of the form's data file that this driver's own writers lock in mode
// ' ' (see above): 2^40.
inline constexpr std::int64_t kLocalWritersLockOffset = std::int64_t{1} << 40;
inline constexpr unsigned kLocalWritersRetryMs = 5;
// Milliseconds between two attempts at the gate.
inline constexpr unsigned kGateRetryMs = 100;

// ---- The locks of the current objects ----------------------------------------
std::int32_t QMI_lock_database(std::int16_t level) noexcept;
std::int32_t QMI_lock_form_definition(std::int16_t level) noexcept;
std::int32_t QMI_lock_form_reorganisation(std::int16_t level) noexcept;
std::int32_t QMI_lock_add_record(std::int16_t level) noexcept;
// The current form's record of the dictionary: DB::lock_state records the
// level and the dictionary record it covers. In mode ' ' level 2 is the
// local writers' lock of the current form entry (-63 when another writer
// holds it past the lock timeout).
std::int32_t QMI_lock_form_control_record(std::int16_t level) noexcept;
std::int32_t QMI_lock_form(std::int16_t level) noexcept;
// The current record of the current form (nothing at all when the form is
// locked at level 2, when neither a locked nor a current record exists, or
// when the level is held on the current record already). A level above 0
// without a current record changes the level of the locked record. A
// record the connection's transaction holds is held already: its level is
// recorded (Form::record_lock_carried), nothing is placed for it and
// nothing given back.
std::int32_t QMI_lock_record(std::int16_t level) noexcept;
// The current index of the current form.
std::int32_t QMI_lock_index(std::int16_t level) noexcept;
// Mode ' ': the local writers' lock of the current form entry alone, taken
// (waiting up to the lock timeout: -63 at 23122 past it) or given back,
// without the form control record's level; held by a reader that must see
// the form's records and indexes unchanged by this driver's writers for a
// moment. 0 at once when the entry already stands so.
std::int32_t QMI_lock_local_writers(bool take) noexcept;

// Mode ' ': the local record lock of the current record of the current
// form entry taken (waiting up to the lock timeout: -63 at 23235 past it)
// or given back (-99 at 23236 refused). Nothing in other modes, without a
// current record, or for a record the connection's transaction holds
// (that lock is the transaction's).
std::int32_t QMI_lock_local_record(bool take) noexcept;

// ---- Building blocks ---------------------------------------------------------
// How the current connection places its locks: ' ', 'S' or 'N' ('N' only
// while the NetWare client is loaded, else 'S'); 0 without a connection or
// for a network mode letter that is none of these.
char QMI_lock_mode() noexcept;

// One segment lock of 'S' mode on `file`: level 1 the byte offset +
// instance (instance 0 to 127), level 2 the 128 bytes at offset. 0; -63
// (23193) when another handle holds an overlapping range; -99 for another
// level (23191), a bad instance or handle (23192). Logs
// "QMI_share_lock_segment (%d, %lXh, %d, %d)\n".
std::int32_t QMI_share_lock_segment(std::int32_t file, std::int64_t offset, std::int16_t level,
                                    std::int16_t instance) noexcept;
// Unlocks what QMI_share_lock_segment locked with the same arguments. 0;
// -99 (23201 level, 23202 instance or handle, 23203 refused).
std::int32_t QMI_share_unlock_segment(std::int32_t file, std::int64_t offset, std::int16_t level,
                                      std::int16_t instance) noexcept;

// The current connection's gate, the byte record_lock_segment - 1 of
// RDRF?AAA.LAN: tried every kGateRetryMs while no more than the lock timeout
// has passed. 0, or -63 when it could not be had (not posted: the lock
// operation that needs it posts its own location). Logs " [%d]: %d\n"
// (attempts, result).
std::int32_t QMI_lock_gate() noexcept;
// Gives the gate back: 0, or -99 (not posted).
std::int32_t QMI_unlock_gate() noexcept;

// An exclusive byte-range lock of `file` tried every kLocalWritersRetryMs
// while no more than the current environment's lock timeout has passed: 0,
// or -63 (not posted). Logs "%lXh: %d attempts\n" (offset, attempts) when
// it failed or had to try more than once.
std::int32_t QMI_lock_range_waiting(std::int32_t file, std::int64_t offset, std::int64_t length) noexcept;

// One NetWare physical record lock through the loaded client:
// NWLogPhysicalRecord(handle, offset, length, lock_type, lock timeout x 18).
// 0; -63 when the client refuses; -99 when no client is loaded (neither
// posted). Logs "QMI_novell_lock (%ld, %lXh, %lXh, %d):" and the client's
// answer "%X (%d)\n".
std::int32_t QMI_novell_lock(std::int32_t handle, std::uint32_t offset, std::uint32_t length,
                             std::uint8_t lock_type) noexcept;
// NWClearPhysicalRecord(handle, offset, length): 0; -99 when the client
// refuses or is not loaded (not posted). Logs "QMI_novell_unlock (%ld, %lXh,
// %lXh):" and the answer.
std::int32_t QMI_novell_unlock(std::int32_t handle, std::uint32_t offset, std::uint32_t length) noexcept;

// Makes what was written through `handle` reach the disk (fdatasync) when
// the current environment's "Flush Writes" setting asks for it; otherwise
// nothing is flushed. Logs "QMI_commit_file (%d)\n". 0, or -99 (23221) when
// the flush fails.
std::int32_t QMI_commit_file(std::int32_t handle) noexcept;
