// varnholt-probe: loads the driver library the way a Driver Manager does and
// checks what it answers: handles allocated and freed, a function the driver
// does not offer refused with IM001, and the function sequence kept (a
// connection with a statement left is not freed: S1010).
//
//   varnholt-probe [-v] [path/to/libVarnholt.so]
//
// Without -v it prints one line when every answer is the expected one; -v
// prints each call with its return code and diagnostics. An unexpected
// answer is printed with its diagnostics on standard error, and the exit
// status is 1 (also when the library cannot be loaded); 2 for a command line
// that cannot be read.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: varnholt-probe [-v] [path/to/libVarnholt.so]\n"
    "Loads the driver as a Driver Manager does (dlopen), allocates and frees its\n"
    "handles, and checks that a function it does not offer is refused (IM001) and\n"
    "that a connection with a statement left is not freed (S1010).\n"
    "-v: every call with its return code and diagnostics.\n"
    "Exit status 0 when every answer is the expected one, 1 otherwise.\n";

// F must match the C signature of the named function exactly, as the cast checks nothing. dlsym
// gives null for an unknown name, so main tests the pointers before the first call.
template <class F>
F entry(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
    } else if (argv[i][0] == '-' || path != nullptr) {
      std::fprintf(stderr, "varnholt-probe: cannot read \"%s\"\n%s", argv[i], kUsage);
      return 2;
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) path = "libVarnholt.so";
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "varnholt-probe: cannot load %s: %s\n", path, dlerror());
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
    std::fprintf(stderr, "varnholt-probe: %s lacks an ODBC entry point\n", path);
    return 1;
  }

  int calls = 0, unexpected = 0;
  // One call's answer against the expected return code and SQLSTATE of its
  // first diagnostic ("" none expected); the diagnostics are read in any case,
  // as a Driver Manager reads them, so that none is left behind.
  auto check = [&](const char* what, SQLRETURN rc, SQLRETURN expected_rc, const char* expected_state,
                   SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
    ++calls;
    std::string diagnostics, first_state;
    SQLCHAR state[6];
    SQLINTEGER native = 0;
    SQLCHAR message[512];
    SQLSMALLINT length = 0;
    while (error(env, dbc, stmt, state, &native, message, sizeof message, &length) == SQL_SUCCESS) {
      if (first_state.empty()) first_state = reinterpret_cast<const char*>(state);
      diagnostics += "    " + std::string(reinterpret_cast<const char*>(state)) + "  " +
                     reinterpret_cast<const char*>(message) + "\n";
    }
    const bool expected = rc == expected_rc && first_state == expected_state;
    if (verbose)
      std::printf("%-34s -> %d%s\n%s", what, rc, expected ? "" : " (unexpected)", diagnostics.c_str());
    if (!expected) {
      ++unexpected;
      std::fprintf(stderr, "varnholt-probe: %s answered %d %s, not %d %s\n%s", what, rc, first_state.c_str(),
                   expected_rc, expected_state, diagnostics.c_str());
    }
  };

  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  check("SQLAllocEnv", alloc_env(&env), SQL_SUCCESS, "", nullptr, nullptr, nullptr);
  check("SQLAllocConnect", alloc_connect(env, &dbc), SQL_SUCCESS, "", env, nullptr, nullptr);
  check("SQLAllocStmt", alloc_stmt(dbc, &stmt), SQL_SUCCESS, "", nullptr, dbc, nullptr);
  check("SQLBrowseConnect (not offered)", browse(dbc, nullptr, 0, nullptr, 0, nullptr), SQL_ERROR, "IM001",
        nullptr, dbc, nullptr);
  check("SQLFreeConnect (statement left)", free_connect(dbc), SQL_ERROR, "S1010", nullptr, dbc, nullptr);
  check("SQLFreeStmt (SQL_DROP)", free_stmt(stmt, SQL_DROP), SQL_SUCCESS, "", nullptr, nullptr, nullptr);
  check("SQLFreeConnect", free_connect(dbc), SQL_SUCCESS, "", nullptr, dbc, nullptr);
  check("SQLFreeEnv", free_env(env), SQL_SUCCESS, "", env, nullptr, nullptr);
  dlclose(library);
  if (unexpected != 0) {
    std::fprintf(stderr, "varnholt-probe: %d of %d answers of %s were not the expected ones\n", unexpected,
                 calls, path);
    return 1;
  }
  if (!verbose)
    std::printf(
        "%s: loaded; %d calls answered as a Driver Manager expects (handles allocated and freed, "
        "diagnostics, function sequence)\n",
        path, calls);
  return 0;
}
