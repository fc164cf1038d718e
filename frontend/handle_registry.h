// The handles the driver has handed out and not yet freed.
#pragma once

namespace frontend {

// Live handles, so that a stale or foreign handle is answered with
// SQL_INVALID_HANDLE instead of being dereferenced.
enum class HandleKind { Env, Dbc, Stmt };
bool handle_register(HandleKind kind, const void* handle);
void handle_unregister(HandleKind kind, const void* handle);
bool handle_is_live(HandleKind kind, const void* handle);

}  // namespace frontend
