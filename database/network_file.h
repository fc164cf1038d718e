// The DataEase network file DENETWRK.OVL: the machines working with the
// databases of one DataEase directory, in network mode 'S'.
//
// DataEase keeps the file in its directory: the DEPATH directory when DEPATH
// is set, else the DataEase program directory. Every user registers under a
// machine name of its own in a free slot, and places its shared locks on the
// byte of each lock segment that its slot number selects. This driver
// registers each connection and each statement as a machine of its own
// ("Quenmark-%02d-%03d-%04d": process number, connection instance,
// statement instance, 0 for the connection itself; process numbers in
// database/network_process.h), so that every statement has its own lock
// instance.
//
// Layout: 129 records of 33 bytes.
//
//   record     offset      bytes   contents
//   0 .. 127   slot x 33   0-31    machine name, padded with zero bytes
//                          32      a further byte, copied from byte 32 of
//                                  record 128 at registration
//                                  (33 zero bytes: a free slot)
//   128        4224        30      count of registered machines (8 bits,
//                                  wrapping)
//                          32      the byte new slots take
//                          others  left as they are
//
// Registration lock: the 2 bytes at offset 0xFFFFFFFE, locked exclusively
// while the file is read and changed; it serialises every change between
// users. Slots 0 to 126 are given out; a file with none of them free is
// full (slot 127 is never taken).
//
// A user that finds the file unused (it can open it exclusively) resets it
// to zeros: slots left by users that ended without deregistering go then.
// While others keep the file open it is never unused, so this driver also
// reclaims, under the registration lock, every slot of one of its names
// ("Quenmark-nn-...") whose process number nn no live process holds
// (database/network_process.h): the process that registered it has ended.
// The slot is freed as a deregistration frees it (zeros, one machine less
// in the count). Names of DataEase users and other programs are left alone.
//
// Location numbers:
//   21161-21166 QMI_open_network
//   21171-21180 QMI_register_machine
//   21181-21188 QMI_deregister_machine
#pragma once

#include <cstdint>

struct DB;
struct DS;

inline constexpr int kNetworkRecordSize = 33;
inline constexpr int kNetworkSlots = 128;        // records 0 .. 127
inline constexpr int kNetworkUsableSlots = 127;  // slots 0 .. 126 are given out
inline constexpr int kNetworkControlRecord = 128;
inline constexpr int kNetworkRecords = 129;
inline constexpr int kNetworkNameLength = 32;
inline constexpr int kNetworkCountByte = 30;
inline constexpr int kNetworkSlotByte = 32;
inline constexpr std::int64_t kNetworkFileSize = std::int64_t{kNetworkRecords} * kNetworkRecordSize;
inline constexpr std::int64_t kRegistrationLockOffset = 0xFFFFFFFE;
inline constexpr std::int64_t kRegistrationLockLength = 2;

// Opens the network file of the current connection into DB -> denetwrk:
// first exclusively (success means nobody else has it open: it is reset to
// 129 records of zeros and closed again), then for reading and writing,
// shared with everyone, retried while another user holds it exclusively (up
// to the lock timeout). The file is never created. Then takes the process
// number of the connection's environment for the file. 0; already open: 0.
// Failures leave it closed (denetwrk -1): a failed reset -99 (21162); the
// file missing or not openable, the system error "File not found" for
// "DENETWRK.OVL" (21163, -90); the registration bytes held by another user
// beyond the lock timeout -63 (21164); a read failure or a short file -99
// (21165); no connection -99 (21166); the codes of QMI_take_process_number.
std::int32_t QMI_open_network() noexcept;

// Registers the machine "Quenmark-<process>-<connection>-<statement>" in the
// first free slot of the current connection's network file and returns the
// slot (0..126). Under the registration lock, which is retried while another
// user holds it, up to the lock timeout: -63 (21172) when it cannot be had.
// A name equal to a registered one over 32 characters ignoring case is -60
// (21174); a file without a free slot below 127 is the system error
// "Network File is Full" (21175, -90) with nothing written; seek, read and
// write failures -99 (21173, 21176-21178). Every failure gives the lock
// back and leaves the file as it was. -99 (21171) without an open network
// file or with a process number outside 0..99.
std::int32_t QMI_register_machine(std::int32_t process, std::int32_t connection,
                                  std::int32_t statement) noexcept;

// Frees `slot` of the current connection's network file: 33 zero bytes in
// its record and one machine less in the count of record 128. 0 at once for
// a negative slot. -99 when the registration lock cannot be had (21181), a
// write or read fails (21182-21184), the lock cannot be given back (21185),
// the slot is above 127 or no network file is open (21186).
std::int32_t QMI_deregister_machine(std::int16_t slot) noexcept;

// Closes the network part of the current connection: the shadow dictionary
// (frdrf 0); in mode 'S' deregisters the current statement (when it is one
// of the connection's) and the connection (their machine becomes -1); the
// network file is closed (denetwrk -1) and the process number given back
// whenever it is open. Returns 0 or the first deregistration failure;
// everything is closed either way.
std::int32_t QMI_close_network() noexcept;

// Registers the current connection (statement instance 0) and keeps its
// slot in DB -> machine. A connection registered already: 0.
std::int32_t QMI_register_connection() noexcept;

// Registers `statement` of the current connection and keeps its slot in
// DS -> machine. A statement registered already: 0.
std::int32_t QMI_register_statement(DS* statement) noexcept;

// Deregisters `statement` of `db` when it holds a slot (DS -> machine
// becomes -1 whatever the result). 0 or the failure.
std::int32_t QMI_deregister_statement(DB* db, DS* statement) noexcept;
