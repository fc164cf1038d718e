#include "frontend/prologue.h"

#include "engine/engine.h"

namespace frontend {
namespace {

SQLRETURN finish(ErrorSlot& slot, std::int32_t result, const char* name, std::uint32_t location) {
  if (result < 0) return SQLPostError(slot, "S1000", location, result);
  QM_set_debug_marker(name);
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN prologue(ENV* env, const char* name, std::uint32_t location) {
  return finish(env->error, QM_set_env(env->engine_env), name, location);
}

SQLRETURN prologue(DBC* dbc, const char* name, std::uint32_t location) {
  return finish(dbc->error, QM_set_connection(dbc->engine_connection), name, location);
}

SQLRETURN prologue(STMT* stmt, const char* name, std::uint32_t location) {
  return finish(stmt->error, QM_set_statement(stmt->engine_statement), name, location);
}

}  // namespace frontend
