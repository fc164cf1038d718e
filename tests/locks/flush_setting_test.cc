// The driver setting "Flush Writes" of odbcinst.ini reaches the engine
// environment that SQLAllocEnv opens. Each case runs in a child process of
// its own: the installer library reads the profiles of a process once.
#include <gtest/gtest.h>
#include <sql.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine/engine.h"
#include "odbc/handles.h"
#include "util/odbc_profiles.h"
#include "util/temp_dir.h"

namespace {

struct Case {
  const char* switches;  // lines of the driver section
  int flush_writes;
};

class FlushSettingTest : public testing::TestWithParam<Case> {};

TEST_P(FlushSettingTest, SQLAllocEnvKeepsItOnTheEngineEnvironment) {
  test_util::TempDir temp{"varnholt-flush"};
  ASSERT_TRUE(temp.made());
  test_util::write_profiles(
      temp.path(),
      test_util::driver_section("/nonexistent/libVarnholt.so",
                                std::string("Suppress Error Messages = Yes\n") + GetParam().switches),
      "");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    test_util::use_profiles(temp.path());
    SQLHENV henv = SQL_NULL_HENV;
    if (SQLAllocEnv(&henv) != SQL_SUCCESS) _exit(10);
    const int flush = static_cast<ENV*>(henv)->engine_env->flush_writes;
    SQLFreeEnv(henv);
    _exit(flush);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), GetParam().flush_writes);
}

INSTANTIATE_TEST_SUITE_P(Values, FlushSettingTest,
                         testing::Values(Case{"Flush Writes = Yes\n", 1}, Case{"Flush Writes = yes\n", 1},
                                         Case{"Flush Writes = No\n", 0}, Case{"", 0},
                                         Case{"Flush Writes = 1\n", 0}));

}  // namespace
