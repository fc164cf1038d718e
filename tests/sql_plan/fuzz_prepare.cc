// libFuzzer target: any text through SQLPrepare on a connection to a
// builder-made database, so that name resolution, the query check and the
// planner run against real forms. Every prepare must either succeed or
// post an SQLSTATE, and the tree freed afterwards must give back every heap
// block (the forms' attributes released too).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "odbc/handles.h"
#include "plan_fixture.h"
#include "platform/heap.h"
#include "platform/message_sink.h"
#include "sql/tree_free.h"
#include "util/temp_dir.h"

namespace {

test_util::TempDir* g_root;
SQLHENV g_env;
SQLHDBC g_dbc;
SQLHSTMT g_stmt;

void remove_database() { delete g_root; }

SQLCHAR* text_of(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = new test_util::TempDir("varnholt-plan-fuzz");
  if (!g_root->made() || !plan_test::write_database(g_root->path()).empty()) std::abort();
  test_util::write_profiles(g_root->path(),
                            test_util::driver_section("/nonexistent/libVarnholt.so", plan_test::kSwitches),
                            plan_test::data_sources(g_root->path()));
  test_util::use_profiles(g_root->path());
  std::atexit(remove_database);
  platform::message_sink_set_suppressed(true);
  if (SQLAllocEnv(&g_env) != SQL_SUCCESS || SQLAllocConnect(g_env, &g_dbc) != SQL_SUCCESS ||
      SQLConnect(g_dbc, text_of("Plan"), SQL_NTS, text_of("ALICE"), SQL_NTS, text_of("WONDER"), SQL_NTS) !=
          SQL_SUCCESS ||
      SQLAllocStmt(g_dbc, &g_stmt) != SQL_SUCCESS)
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 60000) return 0;
  auto* stmt = static_cast<STMT*>(g_stmt);
  std::size_t blocks = platform::heap_block_count();
  stmt->error = ErrorSlot{};
  SQLRETURN rc = SQLPrepare(g_stmt, const_cast<SQLCHAR*>(data), static_cast<SQLINTEGER>(size));
  if (rc == SQL_ERROR && stmt->error.sqlstate[0] == '\0') std::abort();
  if (rc != SQL_SUCCESS && rc != SQL_ERROR) std::abort();
  ODBC_SQL_free_tree(stmt);
  if (platform::heap_block_count() != blocks) std::abort();
  return 0;
}
