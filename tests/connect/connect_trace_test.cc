// Passwords and the trace log, through the real unixODBC Driver Manager: the
// driver is loaded from a private odbcinst.ini that switches "ODBC Debug"
// on, and the trace file ODBC.DBG it writes is read back. Connection strings
// whose passwords hold ";" (braced as ODBC asks, or not) must not leave any
// part of the password in it.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "connect_fixture.h"
#include "platform/log.h"
#include "util/driver_manager_fixture.h"
#include "util/text_file.h"

namespace {

class Databases : public test_util::DriverManagerFixture {
 public:
  Databases() : DriverManagerFixture("varnholt-trace", VARNHOLT_LIBRARY) {}

 protected:
  std::string prepare(const std::filesystem::path& root) override {
    std::filesystem::create_directories(root / "logs");
    return connect_test::build_databases(root);
  }
  std::string switches(const std::filesystem::path& root) const override {
    return "Suppress Error Messages = Yes\nODBC Debug = 61590\nLog Directory = " + (root / "logs").string() +
           "\n";
  }
  std::string data_sources(const std::filesystem::path& root) const override {
    return connect_test::odbc_ini(root, kDefaultPasswordKey);
  }
};
const std::filesystem::path& g_root = Databases::root();
const auto* const kDatabases = ::testing::AddGlobalTestEnvironment(new Databases);

SQLCHAR* sql(const std::string& text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())); }

std::string trace_log() {
  return test_util::read_text(g_root / "logs" / platform::log_file_name(platform::LogId::Trace));
}

TEST(TraceLog, NoPartOfAPasswordHoldingASemicolonIsTraced) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  auto driver_connect = [&](const std::string& in) {
    char out[600] = "";
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, sql(in), SQL_NTS, reinterpret_cast<SQLCHAR*>(out),
                                    sizeof out, &length, SQL_DRIVER_NOPROMPT);
    SQLDisconnect(dbc);
    return rc;
  };
  struct Case {
    std::string in;
    SQLRETURN rc;
  } cases[] = {
      // Longer than DataEase keeps: refused.
      {"DSN=ShopNoUser;UID=ALICE;PWD={Tr0ub;4dor&3}", SQL_ERROR},
      // Read the ODBC way, the password is "Tr0ub" (refused) and the rest
      // another element, which may still be what the user typed as it.
      {"DSN=ShopNoUser;UID=ALICE;PWD=Tr0ub;4dor=3", SQL_ERROR},
      {"DSN=ShopNoUser;UID=ALICE;PWD=Tr0ub;4dor&3", SQL_ERROR},
      // DAVE's password holds ";", "}", "{" and "=": it signs on.
      {std::string("DRIVER={") + connect_test::kDriverName + "};DIRECTORY=" + (g_root / "db").string() +
           ";DATABASE=Other;DATAEASE=" + (g_root / "de").string() + ";UID=DAVE;PWD={T;}}b{=3x}",
       SQL_SUCCESS},
  };
  for (const Case& c : cases) EXPECT_EQ(driver_connect(c.in), c.rc) << c.in;
  EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);

  const std::string trace = trace_log();
  ASSERT_NE(trace.find("SQLDriverConnect: \"UID=ALICE;PWD=********\""), std::string::npos) << trace;
  ASSERT_NE(trace.find("QM_user_sign_on (DAVE)"), std::string::npos) << "DAVE signed on:\n" << trace;
  for (const char* part : {"Tr0ub", "4dor", "=3", "&3", "T;}", "b{=3x", "b{"})
    EXPECT_EQ(trace.find(part), std::string::npos) << "'" << part << "' in the trace:\n" << trace;
}

}  // namespace
