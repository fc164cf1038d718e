// SQLAllocEnv and SQLFreeEnv.
#include <strings.h>

#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "frontend/library.h"
#include "frontend/prologue.h"
#include "platform/heap.h"
#include "platform/process.h"
#include "platform/profile.h"

// The record, the engine environment and the handle registration are made in that order, and a
// failure undoes what was already made. *phenv is written only at the end, so a failed call leaves
// the caller's variable as it was.
SQLRETURN SQL_API SQLAllocEnv(SQLHENV* phenv) {
  using namespace frontend;
  return guarded(nullptr, 0, [&]() -> SQLRETURN {
    trace("SQLAllocEnv ([%p])\n", static_cast<void*>(phenv));
    flight("SQLAllocEnv ([%p])\n", static_cast<void*>(phenv));
    if (phenv == nullptr) return SQL_ERROR;
    // No handle exists yet to carry a diagnostic: failures only return
    // SQL_ERROR (the engine's, with a message box).
    platform::HeapPtr<ENV> env = platform::heap_new<ENV>("ENV");
    if (!env) return SQL_ERROR;
    QM_set_debug_marker("SQLAllocEnv");
    if (QM_open_env(&env->engine_env) < 0) {
      SQLMessageBox("QM_open_env Error", "SQLAllocEnv");
      return SQL_ERROR;
    }
    // HeapPtr frees only the record on an early return, so the engine environment opened above has
    // to be closed by hand.
    if (!handle_register(HandleKind::Env, env.get())) {
      QM_close_env();
      return SQL_ERROR;
    }
    // Carried into every environment: the engine keeps the flag per
    // environment, and at start-up none exists yet.
    QM_set_display_errors(display_errors_switch() ? 1 : 0);

    std::string module = platform::module_file_name(80);
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, which keeps the whole name.
    // statement_execute compares the result with "MSACCESS.EXE", so the directory must be gone.
    std::string program = module.substr(module.rfind('/') + 1).substr(0, 20);
    program.copy(env->program_name, sizeof env->program_name - 1);

    std::string timeout =
        platform::profile_get(kDriverSection, "Lock Timeout", "1", 3, platform::kOdbcinstIni);
    trace("Lock Timeout: %.3s\n", timeout.c_str());
    flight("Lock Timeout: %.3s\n", timeout.c_str());
    // Text that does not begin with a number becomes 0 through atoi.
    QM_set_lock_timeout(static_cast<std::int16_t>(std::atoi(timeout.c_str())));
    // "Yes": every write reaches the disk before the statement returns.
    std::string flush =
        platform::profile_get(kDriverSection, "Flush Writes", "No", 3, platform::kOdbcinstIni);
    trace("Flush Writes: %.3s\n", flush.c_str());
    QM_set_flush_writes(strcasecmp(flush.c_str(), "Yes") == 0 ? 1 : 0);

    *phenv = env.release();
    trace("SQLAllocEnv ([%p]): %p\n", static_cast<void*>(phenv), *phenv);
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLFreeEnv(SQLHENV henv) {
  using namespace frontend;
  trace("SQLFreeEnv (%p)\n", henv);
  // The lambda and guarded both use the record behind the handle, so it must be known to be live
  // first.
  if (!handle_is_live(HandleKind::Env, henv)) return SQL_INVALID_HANDLE;
  auto* env = static_cast<ENV*>(henv);
  return guarded(&env->error, 40199, [&]() -> SQLRETURN {
    if (prologue(env, "SQLFreeEnv", 40191) != SQL_SUCCESS) return SQL_ERROR;
    if (env->connections != nullptr) return SQLPostError(env->error, "S1010", 40192);
    // The engine closes first: if it refuses, the record is still registered and can carry the
    // S1000 error to SQLError.
    std::int32_t result = QM_close_env();
    if (result < 0) return SQLPostError(env->error, "S1000", 40193, result);
    handle_unregister(HandleKind::Env, env);
    platform::heap_free(env);
    return SQL_SUCCESS;
  });
}
