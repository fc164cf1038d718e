// A database in DataEase network mode through the driver's entry points,
// linked directly: SQLConnect opens it, and its connections and statements
// appear in DENETWRK.OVL while they exist and vanish with them.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "network/network_fixture.h"
#include "platform/message_sink.h"
#include "util/driver_manager_fixture.h"

namespace {

using network_test::names_in;
using network_test::read_file;

// The statement-API database with network type 3, and an empty network
// file in its DataEase directory.
class Database : public test_util::DriverManagerFixture {
 public:
  Database() : DriverManagerFixture("varnholt-network-api", "/nonexistent/libVarnholt.so") {}
  void SetUp() override {
    DriverManagerFixture::SetUp();
    platform::message_sink_set_suppressed(true);
  }

 protected:
  std::string prepare(const std::filesystem::path& root) override {
    dbbuild::Schema s = api_test::schema();
    s.network_type = 3;
    std::string error;
    if (dbbuild::write_database(s, (root / "db").string(), (root / "de").string(), &error) !=
        dbbuild::kBuildOk)
      return error;
    network_test::write_file(root / "de" / "DENETWRK.OVL", network_test::Bytes(network_test::kFileSize, 0));
    return "";
  }
  std::string switches(const std::filesystem::path&) const override { return api_test::kSwitches; }
  std::string data_sources(const std::filesystem::path& root) const override {
    return test_util::data_source("Net", (root / "db").string(), "Api", (root / "de").string());
  }
};
const auto* const kDatabase = ::testing::AddGlobalTestEnvironment(new Database);

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

std::vector<std::string> registered() {
  return names_in(read_file(test_util::DriverManagerFixture::root() / "de" / "DENETWRK.OVL"));
}

// The names in use (free slots left out).
std::vector<std::string> in_use() {
  std::vector<std::string> names;
  for (const std::string& name : registered())
    if (!name.empty()) names.push_back(name);
  return names;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class NetworkApi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(in_use().empty());
    ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
  }
  void TearDown() override {
    SQLFreeEnv(henv_);
    EXPECT_TRUE(in_use().empty());
    EXPECT_EQ(
        read_file(test_util::DriverManagerFixture::root() / "de" / "DENETWRK.OVL")[network_test::kCount], 0);
  }
  SQLHDBC connect() {
    SQLHDBC hdbc = nullptr;
    EXPECT_EQ(SQLAllocConnect(henv_, &hdbc), SQL_SUCCESS);
    EXPECT_EQ(SQLConnect(hdbc, sql("Net"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS),
              SQL_SUCCESS);
    return hdbc;
  }
  static void disconnect(SQLHDBC hdbc) {
    EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  }

  SQLHENV henv_ = nullptr;
};

TEST_F(NetworkApi, TheConnectionAndItsStatementsAppearAndVanish) {
  SQLHDBC hdbc = connect();
  // The connection itself (statement instance 0) and the statement the
  // opening uses.
  std::vector<std::string> names = in_use();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(ends_with(names[0], "-0000")) << names[0];
  EXPECT_EQ(names[1].substr(0, 16), names[0].substr(0, 16));  // "Quenmark-nn-iii-"
  EXPECT_EQ(read_file(test_util::DriverManagerFixture::root() / "de" / "DENETWRK.OVL")[network_test::kCount],
            2);

  SQLHSTMT first = nullptr, second = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc, &first), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocStmt(hdbc, &second), SQL_SUCCESS);
  EXPECT_EQ(in_use().size(), 4u);

  // The database reads as any other.
  ASSERT_EQ(SQLExecDirect(first, sql("SELECT id FROM kinds"), SQL_NTS), SQL_SUCCESS);
  int rows = 0;
  while (SQLFetch(first) == SQL_SUCCESS) ++rows;
  EXPECT_EQ(rows, 3);

  const std::vector<std::string> before = in_use();
  ASSERT_EQ(SQLFreeStmt(first, SQL_DROP), SQL_SUCCESS);
  names = in_use();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names, (std::vector<std::string>{before[0], before[1], before[3]}));  // the newest stays

  ASSERT_EQ(SQLFreeStmt(second, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(in_use().size(), 2u);
  disconnect(hdbc);
}

// Statements with open results are not limited to two: each takes a slot
// of the network file as DataEase's users do, until no slot below 127 is
// free; then a new statement is refused with the engine's "Network File is
// Full" and nothing is written, and a statement freed makes room again.
TEST_F(NetworkApi, StatementsWithOpenResultsTakeASlotEachUntilTheFileIsFull) {
  SQLHDBC hdbc = connect();
  std::vector<SQLHSTMT> statements;
  for (;;) {
    SQLHSTMT hstmt = nullptr;
    if (SQLAllocStmt(hdbc, &hstmt) != SQL_SUCCESS) break;
    statements.push_back(hstmt);
    ASSERT_EQ(SQLExecDirect(hstmt, sql("SELECT id FROM kinds"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  }
  // The connection's own two slots and one for each statement: slots 0 to
  // 126.
  EXPECT_EQ(statements.size(), 125u);
  SQLCHAR state[6] = "";
  SQLINTEGER native = 0;
  SQLCHAR message[256] = "";
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLError(nullptr, hdbc, nullptr, state, &native, message, sizeof message, &length), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "S1000");
  EXPECT_EQ(native, -90);
  EXPECT_NE(std::string(reinterpret_cast<char*>(message)).find("37114"), std::string::npos) << message;
  EXPECT_EQ(in_use().size(), 127u);
  // Every result is where it was left.
  for (SQLHSTMT hstmt : statements) {
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(hstmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(id, 2);
  }
  ASSERT_EQ(SQLFreeStmt(statements.back(), SQL_DROP), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocStmt(hdbc, &statements.back()), SQL_SUCCESS);
  for (SQLHSTMT hstmt : statements) EXPECT_EQ(SQLFreeStmt(hstmt, SQL_DROP), SQL_SUCCESS);
  disconnect(hdbc);
}

TEST_F(NetworkApi, TwoConnectionsTakeDistinctSlots) {
  SQLHDBC a = connect();
  SQLHDBC b = connect();
  const std::vector<std::string> names = in_use();
  ASSERT_EQ(names.size(), 4u);
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]);
  // One process number, two connection instances.
  EXPECT_EQ(names[0].substr(0, 12), names[2].substr(0, 12));
  EXPECT_NE(names[0].substr(12, 3), names[2].substr(12, 3));
  disconnect(a);
  EXPECT_EQ(in_use(), (std::vector<std::string>{names[2], names[3]}));
  disconnect(b);
}

TEST_F(NetworkApi, DisconnectingGivesTheSlotsBackAndConnectingAgainTakesThemAgain) {
  SQLHDBC hdbc = connect();
  const std::vector<std::string> names = in_use();
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_TRUE(in_use().empty());
  ASSERT_EQ(SQLConnect(hdbc, sql("Net"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(in_use(), names);
  disconnect(hdbc);
}

}  // namespace
