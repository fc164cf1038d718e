// Opening database files shared with DataEase and other connections.
//
// Any file of a database that the engine keeps open (dictionary, shadow
// dictionary, data files, index files) may be held by someone else at the
// moment we want it, for example while DataEase restructures a form, so it
// is never opened with a single attempt: the open is retried once a second
// for as long as the current environment's lock_timeout allows.
#pragma once

#include <cstdint>

#include "platform/file.h"

// Opens `path` and returns its handle (a file descriptor, never 0) with the
// error of the last attempt, value -1, when it could not be opened; the
// caller reports that with its own engine code. Share 'S' denies all other
// opens (and is always read-write), anything else denies none; access 'W'
// is read-write, anything else read-only. A deny-none file that refuses
// writing (its permissions, a read-only share) is opened read-only instead:
// that is enough for every read, and a write is refused later as such.
// Only a sharing or lock conflict is retried, once a second for as long as
// the current environment's lock_timeout allows (attempts go on while no
// more than lock_timeout seconds have passed since the first, so a timeout
// of 0 may still give a second attempt); a missing file, a refused
// permission or any other failure answers at once. Without a current
// environment the timeout is 0. Waits in the calling thread and holds
// nothing while it waits. Writes the attempt count and the time taken to
// the flight-recorder log.
platform::FileResult<std::int32_t> QMI_open_database_file(const char* path, char share, char access) noexcept;

// Flushes what was written through `handle` to the disk (fdatasync) when
// the current environment's flush_writes is set (the driver's "Flush
// Writes" setting, default No); otherwise the engine relies on the
// operating system's own write-back. Logs "QMI_commit_file (%d)\n". 0, or
// -99 (23221) when the flush fails. Also declared in engine/locks.h.
std::int32_t QMI_commit_file(std::int32_t handle) noexcept;
