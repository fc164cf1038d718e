// The engine context of the calling thread and the engine mutex.
//
// Every engine operation finds its objects through the calling thread's
// context: the front end makes a handle's QM, DB or DS current at the start
// of each ODBC call (QM_set_env, QM_set_connection, QM_set_statement), and
// the operations then work on those. Engine objects are not thread-local
// themselves: a DB made current in one thread may be made current in
// another, as long as two threads do not use it at the same time. Making an
// object current never reads the objects that were current before: they may
// have been closed by another thread since.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

struct QM;
struct DB;
struct DS;

struct EngineContext {
  QM* env;         // current environment
  DB* connection;  // current connection
  DS* statement;   // current statement
  // Owned by the sort code: they carry its state into the comparison
  // callbacks of the standard sort, which take no context argument.
  const void* sort_descriptor;
  std::uint16_t sort_key_length;
};

// The calling thread's context: all null until set, released when the
// thread ends. Creating it cannot fail.
EngineContext& QMI_context() noexcept;

// Leaves no object current in the calling thread (the sort values stay).
void QMI_clear_context() noexcept;

// Serialises the creation and destruction of environments, connections and
// statements across the process. Never destroyed, so that closing at exit
// still finds it.
std::mutex& QMI_engine_mutex() noexcept;

// Counts the environments, connections and statements closed in the
// process. Closing bumps it (under the engine mutex, before the object is
// freed), so an object a thread found open while the count was n is still
// open, at the same address, as long as the count is n: the per-call checks
// of the current objects can skip the walk over the engine's lists then.
std::atomic<std::uint64_t>& QMI_close_generation() noexcept;

// True when the thread has a current environment and connection and the
// connection has a database open.
bool QMI_database_open() noexcept;
