// Process numbers: the first part of the machine names this driver
// registers in a DataEase network file ("Quenmark-%02d-%03d-%04d": process
// number, connection instance, statement instance).
//
// A name must differ from every other name registered in the same network
// file. The connection and statement instance numbers tell the names of one
// engine environment apart; the process number tells environments apart,
// across processes and within one (two environments of a process number
// their connections alike). It is two digits, 0 to 99.
//
// Each engine environment takes one number per network file, the first one
// it can lock: the number n is held by an exclusive byte-range lock on byte
// kProcessNumberOffset + n of that network file, through a handle of the
// file kept for the purpose. The lock is the proof that no live holder
// uses n in that file: a process that ends, however it ends, loses its
// locks and so its numbers. Numbers that a registered name already carries
// ("Quenmark-nn-..." of a process that ended without deregistering, whose
// slots stay until they are reclaimed, see database/network_file.h, or of
// another driver) are passed over, so that a new name never meets an old
// one. The lock bytes lie
// beyond the registration bytes and beyond any 32-bit offset, where no
// DataEase lock can fall.
//
// The number is held from the first connection of the environment that
// opens the network file until the last one closes it (its handle is then
// closed, which lets the next user that finds the file unused reset it).
// Thread-safe: the table of held numbers is guarded by a mutex of its own.
//
// Location numbers:
//   21191-21193 QMI_take_process_number
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

struct DB;

inline constexpr int kProcessNumbers = 100;
inline constexpr std::int64_t kProcessNumberOffset = std::int64_t{1} << 32;

// Process numbers that names registered in a network file carry.
using NamedProcessNumbers = std::bitset<kProcessNumbers>;

// Takes the process number of `db`'s environment for the network file that
// `db` has open (DB -> denetwrk, found at `path`) and counts `db` among its
// users: the environment's number for that file when it holds one already,
// else the first number not in `named` whose lock byte can be had. Returns
// the number (0..99); -99 (21191) when db's network file is not open or its
// identity unknown, -99 (21192) when `path` cannot be opened for the lock;
// when every number is named or held, the system error "Network File is
// Full" (21193, -90). Taking it twice for one `db` counts it once.
std::int32_t QMI_take_process_number(DB* db, const std::string& path,
                                     const NamedProcessNumbers& named) noexcept;

// Whether some live environment holds process number `number` in the
// network file open as `handle`: its lock byte cannot be had. A name
// "Quenmark-nn-..." whose number nobody holds is a slot left by a process
// that ended without deregistering. A lock that fails for another reason
// than another holder counts as held: nothing is taken from a live user.
bool QMI_process_number_held(int handle, int number) noexcept;

// The number `db` took and has not given back; -1 when none.
std::int32_t QMI_process_number(const DB* db) noexcept;

// Gives back the number `db` took: the last user of a number releases its
// lock. Nothing when `db` holds none.
void QMI_give_back_process_number(const DB* db) noexcept;
