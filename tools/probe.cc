// varnholt-probe: loads the driver library the way a Driver Manager does and
// shows what it answers: handles, diagnostics and the entry points it exports.
//
//   varnholt-probe [path/to/libVarnholt.so]
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>

namespace {

// F must match the C signature of the named function exactly, as the cast checks nothing. dlsym
// gives null for an unknown name, so main tests the pointers before the first call.
template <class F>
F entry(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "libVarnholt.so";
  // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a later call.
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  auto alloc_env = entry<SQLRETURN (*)(SQLHENV*)>(library, "SQLAllocEnv");
  auto alloc_connect = entry<SQLRETURN (*)(SQLHENV, SQLHDBC*)>(library, "SQLAllocConnect");
  auto alloc_stmt = entry<SQLRETURN (*)(SQLHDBC, SQLHSTMT*)>(library, "SQLAllocStmt");
  auto browse = entry<SQLRETURN (*)(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*)>(
      library, "SQLBrowseConnect");
  auto error = entry<SQLRETURN (*)(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                                   SQLSMALLINT*)>(library, "SQLError");
  auto free_stmt = entry<SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT)>(library, "SQLFreeStmt");
  auto free_connect = entry<SQLRETURN (*)(SQLHDBC)>(library, "SQLFreeConnect");
  auto free_env = entry<SQLRETURN (*)(SQLHENV)>(library, "SQLFreeEnv");
  if (!alloc_env || !alloc_connect || !alloc_stmt || !browse || !error || !free_stmt || !free_connect ||
      !free_env) {
    std::fprintf(stderr, "%s lacks an ODBC entry point\n", path);
    return 1;
  }

  // Prints the return code, then drains the queued diagnostics: SQLError removes each record it
  // returns, so the loop moves on to the next. The state buffer holds five characters and the
  // terminating null.
  auto report = [&](const char* what, SQLRETURN rc, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
    std::printf("%-34s -> %d\n", what, rc);
    SQLCHAR state[6];
    SQLINTEGER native = 0;
    SQLCHAR message[512];
    SQLSMALLINT length = 0;
    while (error(env, dbc, stmt, state, &native, message, sizeof message, &length) == SQL_SUCCESS)
      std::printf("    %s  %s\n", state, message);
  };

  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  report("SQLAllocEnv", alloc_env(&env), nullptr, nullptr, nullptr);
  report("SQLAllocConnect", alloc_connect(env, &dbc), env, nullptr, nullptr);
  // Diagnostics are read from the parent connection, because a failed allocation leaves no
  // statement handle to ask.
  report("SQLAllocStmt", alloc_stmt(dbc, &stmt), nullptr, dbc, nullptr);
  report("SQLBrowseConnect", browse(dbc, nullptr, 0, nullptr, 0, nullptr), nullptr, dbc, nullptr);
  // Frees the connection while its statement still exists, to show how the driver answers. Both
  // handles are used again below, so the sequence counts on this call being refused.
  report("SQLFreeConnect (statement left)", free_connect(dbc), nullptr, dbc, nullptr);
  // The drop ends the statement handle, so it is not passed on for diagnostics.
  report("SQLFreeStmt (SQL_DROP)", free_stmt(stmt, SQL_DROP), nullptr, nullptr, nullptr);
  report("SQLFreeConnect", free_connect(dbc), nullptr, dbc, nullptr);
  report("SQLFreeEnv", free_env(env), env, nullptr, nullptr);
  // Unloading comes last because report calls SQLError inside the library. The exit status is 0
  // whatever codes the driver returned; 1 means only that loading or symbol lookup failed.
  dlclose(library);
  return 0;
}
