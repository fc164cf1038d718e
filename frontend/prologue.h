// What every ODBC entry point does before its work: make the handle's engine
// objects current in the calling thread and name the operation for the
// engine's debug log; and what it does if a standard container throws.
#pragma once

#include <cstdint>
#include <mutex>
#include <new>

#include "frontend/diagnostics.h"
#include "frontend/handle_registry.h"
#include "frontend/library.h"
#include "odbc/handles.h"

namespace frontend {

// Each makes its handle current (QM_set_env, QM_set_connection or
// QM_set_statement). On refusal it posts S1000 with the engine's result at
// `location` on the handle and returns SQL_ERROR; else it records `name` as
// the engine's current operation and returns SQL_SUCCESS. The caller has
// already written its entry trace line.
SQLRETURN prologue(ENV* env, const char* name, std::uint32_t location);
SQLRETURN prologue(DBC* dbc, const char* name, std::uint32_t location);
SQLRETURN prologue(STMT* stmt, const char* name, std::uint32_t location);

// Calls on a connection and on its statements are serialised: the
// statements of a connection share the engine connection's current form,
// field and index, and ODBC lets an application use one connection from
// several threads. The DBC and STMT prologues take the connection's lock;
// the CallScope of the entry point gives it back when the body returns (a
// call nested in another on the same connection does not take it again).
// The outermost call of a thread first drops from the thread's engine
// context whatever another thread closed since the thread's last call.
class CallScope {
 public:
  CallScope() noexcept;
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  int held_before_;
};

// Takes the connection's lock for the running call (inside guarded) only
// when no other thread holds it: false when another call on the connection
// is running. For SQLCancel, which must not wait for the call it cancels.
bool try_enter_connection(DBC* dbc) noexcept;

// Gives back and destroys the connection's lock; SQLFreeConnect calls it
// just before it frees the record.
void connection_lock_free(DBC* dbc) noexcept;

// Guards every environment's list of connections, which threads connecting
// on one environment change at the same time.
std::mutex& connection_list_mutex() noexcept;

// Runs an entry point's body. Our code throws nothing, but a standard
// container may throw std::bad_alloc: that becomes S1001 at `location` on
// `slot` (when there is one). RAII gives back what the body took.
template <class Body>
SQLRETURN guarded(ErrorSlot* slot, std::uint32_t location, Body&& body) noexcept {
  CallScope scope;
  try {
    note_thread();
    return body();
  } catch (...) {
    if (slot) SQLPostError(*slot, "S1001", location);
    return SQL_ERROR;
  }
}

}  // namespace frontend
