#include "frontend/prologue.h"

#include <atomic>

#include "database/session.h"
#include "engine/engine.h"

namespace frontend {
namespace {

// Connection locks held by the calling thread, innermost last. A call holds
// at most one; nesting (an entry point calling another) adds a few.
constexpr int kMaxHeldLocks = 4;

struct CallState {
  int depth = 0;  // entry points running in this thread
  int held = 0;
  std::mutex* locks[kMaxHeldLocks] = {};
};

thread_local CallState t_call;

// The connection's lock, made by the first call that needs it. Two first
// calls may race: the loser gives its mutex back.
std::mutex* lock_of(DBC* dbc) {
  std::atomic_ref<std::mutex*> slot(dbc->lock);
  std::mutex* lock = slot.load(std::memory_order_acquire);
  if (lock != nullptr) return lock;
  auto* made = new (std::nothrow) std::mutex;
  if (made == nullptr) return nullptr;
  if (slot.compare_exchange_strong(lock, made, std::memory_order_acq_rel)) return made;
  delete made;
  return lock;
}

bool held_here(const std::mutex* lock) {
  for (int i = 0; i < t_call.held; ++i)
    if (t_call.locks[i] == lock) return true;
  return false;
}

// Takes the connection's lock for the running call; false when it cannot
// be had (no memory for it, or nested too deeply).
bool enter_connection(DBC* dbc) {
  std::mutex* lock = lock_of(dbc);
  if (lock == nullptr) return false;
  if (held_here(lock)) return true;
  // Only an entry point's scope can give the lock back.
  if (t_call.depth == 0) return true;
  if (t_call.held == kMaxHeldLocks) return false;
  lock->lock();
  t_call.locks[t_call.held++] = lock;
  return true;
}

SQLRETURN finish(ErrorSlot& slot, std::int32_t result, const char* name, std::uint32_t location) {
  // An error the diagnostic calls have read belongs to the call before.
  if (slot.reported != 0) {
    slot.sqlstate[0] = '\0';
    slot.native_error = 0;
    slot.reported = 0;
  }
  if (result < 0) return SQLPostError(slot, "S1000", location, result);
  QM_set_debug_marker(name);
  return SQL_SUCCESS;
}

}  // namespace

CallScope::CallScope() noexcept : held_before_(t_call.held) {
  // What the thread had current since its last call may have been closed
  // by another thread meanwhile.
  if (t_call.depth++ == 0) QMI_validate_context();
}

CallScope::~CallScope() {
  while (t_call.held > held_before_) t_call.locks[--t_call.held]->unlock();
  --t_call.depth;
}

bool try_enter_connection(DBC* dbc) noexcept {
  std::mutex* lock = lock_of(dbc);
  if (lock == nullptr) return false;
  if (held_here(lock)) return true;
  if (t_call.depth == 0 || t_call.held == kMaxHeldLocks) return false;
  if (!lock->try_lock()) return false;
  t_call.locks[t_call.held++] = lock;
  return true;
}

void connection_lock_free(DBC* dbc) noexcept {
  std::mutex* lock = std::atomic_ref<std::mutex*>(dbc->lock).exchange(nullptr);
  if (lock == nullptr) return;
  for (int i = 0; i < t_call.held; ++i) {
    if (t_call.locks[i] != lock) continue;
    lock->unlock();
    for (int j = i + 1; j < t_call.held; ++j) t_call.locks[j - 1] = t_call.locks[j];
    --t_call.held;
    break;
  }
  delete lock;
}

std::mutex& connection_list_mutex() noexcept {
  static auto* mutex = new std::mutex;  // outlives thread-local destructors
  return *mutex;
}

SQLRETURN prologue(ENV* env, const char* name, std::uint32_t location) {
  return finish(env->error, QM_set_env(env->engine_env), name, location);
}

SQLRETURN prologue(DBC* dbc, const char* name, std::uint32_t location) {
  if (!enter_connection(dbc)) return SQLPostError(dbc->error, "S1001", location);
  return finish(dbc->error, QM_set_connection(dbc->engine_connection), name, location);
}

SQLRETURN prologue(STMT* stmt, const char* name, std::uint32_t location) {
  if (!enter_connection(stmt->dbc)) return SQLPostError(stmt->error, "S1001", location);
  return finish(stmt->error, QM_set_statement(stmt->engine_statement), name, location);
}

}  // namespace frontend
