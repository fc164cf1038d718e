// Transactions through the real unixODBC Driver Manager, as ODBC 2 and
// ODBC 3 applications end them: an ODBC 2 application with SQLTransact, an
// ODBC 3 one with SQLEndTran, which the Driver Manager maps onto this ODBC
// 2 driver's SQLTransact. A rollback gives the change back and a commit
// keeps it (another connection reads it); a rollback with nothing to roll
// back succeeds; SQLDisconnect with a change pending answers 25000 and the
// connection goes on; the environment's end ends every connection's
// transaction; autocommit turned off before the connection is made holds
// too, and turned on again commits; the information types tell what there
// is.
//
// The driver runs with Flush Writes. Each test leaves the database as it
// found it: what it commits it deletes again.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "api/api_fixture.h"
#include "util/driver_manager_fixture.h"

namespace {

// Runs SQL through the Driver Manager on one or two connections and compares the flat strings
// Connection::run makes of the answers. Database is a global test environment, set up before the
// first test, so the tests share its rows: `kinds` must be left with ids 1, 2 and 3, whose `big`
// values are 3000000, -7 and NULL. Odbc2 and Odbc3 open fresh handles in SetUp, and their TearDown
// rolls back before it disconnects, because a disconnect is refused while a change is pending.
// Since one connection sees what another has not committed, a commit is proved by a rollback that
// follows it and changes nothing.
class Database : public test_util::DriverManagerFixture {
 public:
  Database() : DriverManagerFixture("varnholt-transaction-dm", VARNHOLT_LIBRARY) {}

 protected:
  std::string prepare(const std::filesystem::path& root) override { return api_test::write_database(root); }
  // Every write and the journal's emptying at a commit synced, as a user
  // who asks for Flush Writes has them.
  std::string switches(const std::filesystem::path&) const override {
    // The pieces are joined with no separator, so the shared switches have to end their own last
    // line for this one to start a new line.
    return std::string(api_test::kSwitches) + "Flush Writes = Yes\n";
  }
  std::string data_sources(const std::filesystem::path& root) const override {
    return api_test::data_sources(root);
  }
};
// Registered while the program's globals are initialised, so it is in place before the tests are
// run. gtest takes ownership of the environment and deletes it, hence no matching delete.
const auto* const kDatabase = ::testing::AddGlobalTestEnvironment(new Database);

// The ODBC calls take a pointer to non-const even for text they only read. The cast serves such
// input arguments alone; a literal passed as an output buffer would be written to.
SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// One connection of an application and its statement.
struct Connection {
  // A null `hdbc` tells TearDown to pass over this connection. A test that frees the handle itself
  // has to set it back to null, or TearDown would use a freed handle.
  SQLHDBC hdbc = SQL_NULL_HDBC;
  SQLHSTMT hstmt = SQL_NULL_HSTMT;

  // The first diagnostic of `type` `handle`: "SQLSTATE message".
  static std::string diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    // Five characters of SQLSTATE and the terminator. Both text buffers start empty, so the string
    // built from them is terminated even if the call writes nothing.
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[512] = "";
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
  }
  // Reads the connection's records, not the statement's, so it has to be called right after the
  // failing call on `hdbc`: a later call on the handle replaces them. The string always has at
  // least the separating space, and substr(0, 5) is valid on a short one too.
  std::string state() const { return diagnostic(SQL_HANDLE_DBC, hdbc).substr(0, 5); }
  // The first column of every row of `text`, joined by ","; "ok <n>" for a
  // changing statement; "error <diagnostic>".
  std::string run(const char* text) const {
    // Only a plain SQL_SUCCESS passes. SQL_SUCCESS_WITH_INFO and SQL_NO_DATA also come back as
    // "error ...", so an unexpected warning makes the caller's comparison fail.
    if (SQLExecDirect(hstmt, sql(text), SQL_NTS) != SQL_SUCCESS)
      return "error " + diagnostic(SQL_HANDLE_STMT, hstmt);
    std::string out;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(hstmt, &columns);
    // A statement without result columns is a changing one; only then is the row count asked for.
    // Starting at -1 keeps a count that was never written from looking like "ok 0".
    if (columns == 0) {
      SQLLEN count = -1;
      SQLRowCount(hstmt, &count);
      out = "ok " + std::to_string(count);
    }
    // Skipped for a changing statement, which has no cursor to fetch from, so its "ok <n>" stays
    // as it is. A SELECT that finds no row gives the empty string.
    while (columns > 0 && SQL_SUCCEEDED(SQLFetch(hstmt))) {
      char value[64] = "";
      SQLLEN length = 0;
      SQLGetData(hstmt, 1, SQL_C_CHAR, value, sizeof value, &length);
      // The comma goes in front of a value once there is something before it: the values 3000000,
      // -7 and null become "3000000,-7,NULL". The indicator has to be looked at first, since a
      // null leaves no text of its own in `value`.
      out += (out.empty() ? "" : ",") + std::string(length == SQL_NULL_DATA ? "NULL" : value);
    }
    // Without this the cursor would stay open and the next run on the same statement would be
    // refused for an invalid cursor state.
    SQLFreeStmt(hstmt, SQL_CLOSE);
    return out;
  }
};

// An ODBC 2 application: SQLAllocEnv, SQLAllocConnect, SQLSetConnectOption,
// SQLTransact.
class Odbc2 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
    connect(c_);
  }
  void TearDown() override {
    for (Connection* c : {&c_, &other_}) {
      if (c->hdbc == SQL_NULL_HDBC) continue;
      // Has to come first: after a test that stopped half way, a pending change would make
      // SQLDisconnect fail and the handle could not be freed. It also takes that change out of the
      // shared database.
      SQLTransact(henv_, c->hdbc, SQL_ROLLBACK);
      SQLFreeStmt(c->hstmt, SQL_DROP);
      SQLDisconnect(c->hdbc);
      SQLFreeConnect(c->hdbc);
    }
    // The environment goes last, as it cannot be freed while connections are still allocated on
    // it.
    SQLFreeEnv(henv_);
  }
  // Fills the Connection through a reference and returns nothing, because gtest's ASSERT macros
  // can only be used in a function returning void.
  void connect(Connection& c) {
    ASSERT_EQ(SQLAllocConnect(henv_, &c.hdbc), SQL_SUCCESS);
    // A connection made with a warning is good enough here, so SQL_SUCCESS_WITH_INFO is accepted
    // as well.
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLConnect(c.hdbc, sql("Api"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS)));
    ASSERT_EQ(SQLAllocStmt(c.hdbc, &c.hstmt), SQL_SUCCESS);
  }
  SQLHENV henv_ = SQL_NULL_HENV;
  Connection c_;
  Connection other_;  // autocommit on: reads what is committed, and more
};

TEST_F(Odbc2, SQLTransactRollsBackAndCommits) {
  connect(other_);
  // Taken before anything changes, to be compared with the same query after the rollback. Only
  // that the answer is the same matters, so its order is not written out.
  const std::string by_name = other_.run("SELECT id FROM kinds WHERE name >= ''");
  // Autocommit is still on at this point, so there is no transaction at all; the next two calls
  // ask the same with autocommit off and nothing changed.
  EXPECT_EQ(SQLTransact(henv_, c_.hdbc, SQL_ROLLBACK), SQL_SUCCESS) << "nothing to roll back";
  ASSERT_EQ(SQLSetConnectOption(c_.hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(henv_, c_.hdbc, SQL_ROLLBACK), SQL_SUCCESS) << "nothing to roll back";
  EXPECT_EQ(SQLTransact(henv_, c_.hdbc, SQL_COMMIT), SQL_SUCCESS) << "nothing to commit";

  // An update, an insert and a delete in one transaction, so the rollback has to undo all three
  // kinds: 1,2,3 gains 40 and loses 2, which gives 1,3,40, and must become 1,2,3 again.
  EXPECT_EQ(c_.run("UPDATE kinds SET big = 99, name = 'Changed' WHERE id = 1"), "ok 1");
  EXPECT_EQ(c_.run("INSERT INTO kinds (id, name) VALUES (40, 'Forty')"), "ok 1");
  EXPECT_EQ(c_.run("DELETE FROM kinds WHERE id = 2"), "ok 1");
  EXPECT_EQ(c_.run("SELECT id FROM kinds"), "1,3,40");
  // The change is still pending on `c_`, yet the other connection is expected to see it: the
  // isolation is read uncommitted.
  EXPECT_EQ(other_.run("SELECT name FROM kinds WHERE id = 1"), "Changed") << "read uncommitted";
  EXPECT_EQ(SQLTransact(henv_, c_.hdbc, SQL_ROLLBACK), SQL_SUCCESS) << c_.state();
  EXPECT_EQ(c_.run("SELECT id FROM kinds"), "1,2,3");
  EXPECT_EQ(c_.run("SELECT big FROM kinds WHERE id = 1"), "3000000");
  EXPECT_EQ(other_.run("SELECT id FROM kinds WHERE name >= ''"), by_name) << "the name index given back";

  EXPECT_EQ(c_.run("INSERT INTO kinds (id, name) VALUES (40, 'Forty')"), "ok 1");
  EXPECT_EQ(SQLTransact(henv_, c_.hdbc, SQL_COMMIT), SQL_SUCCESS) << c_.state();
  // Shows that the commit ended the transaction. `other_` would see row 40 even while it was
  // pending, so its read below proves a commit only because this rollback came between.
  EXPECT_EQ(SQLTransact(henv_, c_.hdbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(other_.run("SELECT name FROM kinds WHERE id = 40"), "Forty");
  // Autocommit is still off, so this clean-up needs its own commit; TearDown's rollback would
  // otherwise bring row 40 back.
  EXPECT_EQ(c_.run("DELETE FROM kinds WHERE id = 40"), "ok 1");
  EXPECT_EQ(SQLTransact(henv_, c_.hdbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(other_.run("SELECT id FROM kinds"), "1,2,3");
}

TEST_F(Odbc2, SQLDisconnectWithAChangePendingAnswers25000AndTheConnectionGoesOn) {
  ASSERT_EQ(SQLSetConnectOption(c_.hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  EXPECT_EQ(c_.run("UPDATE kinds SET big = 5 WHERE id = 2"), "ok 1");
  // The state is read directly afterwards, while the connection still holds the record of this
  // failure.
  EXPECT_EQ(SQLDisconnect(c_.hdbc), SQL_ERROR);
  EXPECT_EQ(c_.state(), "25000");
  // The same statement handle goes on working, and the pending 5 is neither committed nor given
  // back by the refused disconnect. Only the rollback below returns it to -7.
  EXPECT_EQ(c_.run("SELECT big FROM kinds WHERE id = 2"), "5");
  EXPECT_EQ(SQLTransact(henv_, c_.hdbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(c_.run("SELECT big FROM kinds WHERE id = 2"), "-7");
  SQLFreeStmt(c_.hstmt, SQL_DROP);
  EXPECT_EQ(SQLDisconnect(c_.hdbc), SQL_SUCCESS) << c_.state();
  SQLFreeConnect(c_.hdbc);
  // The handle is gone, so TearDown must not touch it, nor the statement dropped above.
  c_.hdbc = SQL_NULL_HDBC;
}

// Autocommit off asked for before the connection is made holds for it;
// turned on again, it commits what is pending.
TEST_F(Odbc2, AutocommitSetBeforeConnectingAndTurnedOnAgain) {
  // Written out instead of calling connect(), because the option has to be set between allocating
  // the handle and connecting it.
  ASSERT_EQ(SQLAllocConnect(henv_, &other_.hdbc), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectOption(other_.hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLConnect(other_.hdbc, sql("Api"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS)));
  ASSERT_EQ(SQLAllocStmt(other_.hdbc, &other_.hstmt), SQL_SUCCESS);
  // Neither SQL_AUTOCOMMIT_OFF (0) nor SQL_AUTOCOMMIT_ON (1), so a call that succeeds without
  // writing the value fails the comparison.
  SQLUINTEGER autocommit = 7;
  EXPECT_EQ(SQLGetConnectOption(other_.hdbc, SQL_AUTOCOMMIT, &autocommit), SQL_SUCCESS);
  EXPECT_EQ(autocommit, static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
  EXPECT_EQ(other_.run("UPDATE kinds SET big = 6 WHERE id = 3"), "ok 1");
  EXPECT_EQ(SQLTransact(henv_, other_.hdbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(c_.run("SELECT big FROM kinds WHERE id = 3"), "NULL") << "the change given back";

  EXPECT_EQ(other_.run("UPDATE kinds SET big = 6 WHERE id = 3"), "ok 1");
  EXPECT_EQ(SQLSetConnectOption(other_.hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
  // Must find nothing to undo, since turning autocommit on has ended the transaction. Had the 6
  // still been pending, this would give it back and the read below would answer NULL.
  EXPECT_EQ(SQLTransact(henv_, other_.hdbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(c_.run("SELECT big FROM kinds WHERE id = 3"), "6") << "committed when autocommit came on";
  // Autocommit is on by now, so this clean-up is kept without a commit.
  EXPECT_EQ(other_.run("UPDATE kinds SET big = NULL WHERE id = 3"), "ok 1");
  EXPECT_EQ(c_.run("SELECT big FROM kinds WHERE id = 3"), "NULL");
}

// Autocommit off stays with the connection handle when it disconnects and
// connects again.
TEST_F(Odbc2, AutocommitOffHoldsForTheNextConnectionOfTheHandle) {
  ASSERT_EQ(SQLSetConnectOption(c_.hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  SQLFreeStmt(c_.hstmt, SQL_DROP);
  // Succeeds because the option was changed but no row was, so nothing is pending. The statement
  // is dropped first and a new one is allocated after the handle is connected again.
  ASSERT_EQ(SQLDisconnect(c_.hdbc), SQL_SUCCESS);
  ASSERT_TRUE(
      SQL_SUCCEEDED(SQLConnect(c_.hdbc, sql("Api"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS)));
  ASSERT_EQ(SQLAllocStmt(c_.hdbc, &c_.hstmt), SQL_SUCCESS);
  SQLUINTEGER autocommit = 7;
  EXPECT_EQ(SQLGetConnectOption(c_.hdbc, SQL_AUTOCOMMIT, &autocommit), SQL_SUCCESS);
  EXPECT_EQ(autocommit, static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
  // The option read back could be right while the driver still committed at once; changing 3000000
  // to 11 and rolling it back shows that it takes effect.
  EXPECT_EQ(c_.run("UPDATE kinds SET big = 11 WHERE id = 1"), "ok 1");
  EXPECT_EQ(SQLTransact(henv_, c_.hdbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(c_.run("SELECT big FROM kinds WHERE id = 1"), "3000000") << "the change given back";
}

// An ODBC 3 application: SQLAllocHandle, SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION
// 3), SQLSetConnectAttr, SQLEndTran.
class Odbc3 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv_), SQL_SUCCESS);
    // Has to come before a connection is allocated, or the Driver Manager refuses the allocation.
    // The version is a number carried in the pointer argument, not an address.
    ASSERT_EQ(SQLSetEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    // If `a_` fails here, `b_.hdbc` is still null and TearDown passes over it.
    for (Connection* c : {&a_, &b_}) {
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, henv_, &c->hdbc), SQL_SUCCESS);
      ASSERT_TRUE(SQL_SUCCEEDED(
          SQLConnect(c->hdbc, sql("Api"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS)));
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c->hdbc, &c->hstmt), SQL_SUCCESS);
    }
  }
  void TearDown() override {
    for (Connection* c : {&a_, &b_}) {
      if (c->hdbc == SQL_NULL_HDBC) continue;
      SQLEndTran(SQL_HANDLE_DBC, c->hdbc, SQL_ROLLBACK);
      SQLFreeHandle(SQL_HANDLE_STMT, c->hstmt);
      SQLDisconnect(c->hdbc);
      SQLFreeHandle(SQL_HANDLE_DBC, c->hdbc);
    }
    SQLFreeHandle(SQL_HANDLE_ENV, henv_);
  }
  // Turns autocommit off and hands back the return code for the test to assert on. The value
  // travels in the pointer argument itself, so the length is 0.
  static SQLRETURN manual(const Connection& c) {
    return SQLSetConnectAttr(c.hdbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                             0);
  }
  SQLHENV henv_ = SQL_NULL_HENV;
  Connection a_;
  Connection b_;
};

TEST_F(Odbc3, SQLEndTranRollsBackAndCommits) {
  const std::string codes = b_.run("SELECT code FROM kinds");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, a_.hdbc, SQL_ROLLBACK), SQL_SUCCESS) << "a pool's first call";
  ASSERT_EQ(manual(a_), SQL_SUCCESS);
  SQLULEN autocommit = 7;
  EXPECT_EQ(SQLGetConnectAttr(a_.hdbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(autocommit, static_cast<SQLULEN>(SQL_AUTOCOMMIT_OFF));
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, a_.hdbc, SQL_ROLLBACK), SQL_SUCCESS) << "nothing to roll back";

  EXPECT_EQ(a_.run("UPDATE kinds SET code = '999' WHERE id >= 1"), "ok 3");
  EXPECT_EQ(a_.run("INSERT INTO kinds (id, name) VALUES (41, 'Forty-one')"), "ok 1");
  // A second row with id 41 is refused in the middle of the transaction. That must not end it: the
  // rollback below still has to take back the three codes and the first row 41, which the saved
  // codes and the count of 3 confirm.
  const std::string refused = a_.run("INSERT INTO kinds (id, name) VALUES (41, 'Again')");
  EXPECT_NE(refused.find("(-42)"), std::string::npos) << refused;
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, a_.hdbc, SQL_ROLLBACK), SQL_SUCCESS) << a_.state();
  EXPECT_EQ(b_.run("SELECT code FROM kinds"), codes);
  EXPECT_EQ(b_.run("SELECT COUNT(*) FROM kinds WHERE id > 0"), "3");

  EXPECT_EQ(a_.run("UPDATE kinds SET code = '999' WHERE id = 3"), "ok 1");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, a_.hdbc, SQL_COMMIT), SQL_SUCCESS) << a_.state();
  // As nothing is pending after the commit, the 999 read next by `b_` is a committed value and not
  // merely a visible one.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, a_.hdbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(b_.run("SELECT code FROM kinds WHERE id = 3"), "999");
  EXPECT_EQ(a_.run("UPDATE kinds SET code = NULL WHERE id = 3"), "ok 1");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, a_.hdbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(b_.run("SELECT code FROM kinds WHERE id = 3"), "NULL");
}

TEST_F(Odbc3, SQLDisconnectWithAChangePendingAnswers25000AndTheConnectionGoesOn) {
  ASSERT_EQ(manual(a_), SQL_SUCCESS);
  EXPECT_EQ(a_.run("DELETE FROM kinds WHERE id = 3"), "ok 1");
  EXPECT_EQ(SQLDisconnect(a_.hdbc), SQL_ERROR);
  EXPECT_EQ(a_.state(), "25000");
  EXPECT_EQ(a_.run("SELECT id FROM kinds"), "1,2");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, a_.hdbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(a_.run("SELECT id FROM kinds"), "1,2,3");
  SQLFreeHandle(SQL_HANDLE_STMT, a_.hstmt);
  EXPECT_EQ(SQLDisconnect(a_.hdbc), SQL_SUCCESS) << a_.state();
  // Frees the handle here, after the disconnect has been checked; the null below keeps TearDown
  // from doing it a second time.
  SQLFreeHandle(SQL_HANDLE_DBC, a_.hdbc);
  a_.hdbc = SQL_NULL_HDBC;
}

// SQLEndTran on the environment ends the transaction of each of its
// connections.
TEST_F(Odbc3, SQLEndTranOnTheEnvironmentEndsEveryConnection) {
  ASSERT_EQ(manual(a_), SQL_SUCCESS);
  ASSERT_EQ(manual(b_), SQL_SUCCESS);
  // One change pending on each connection, in different rows, so the single call has to reach
  // both: a missed one would leave 1 in the first row or 2 in the second.
  EXPECT_EQ(a_.run("UPDATE kinds SET big = 1 WHERE id = 1"), "ok 1");
  EXPECT_EQ(b_.run("UPDATE kinds SET big = 2 WHERE id = 2"), "ok 1");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, henv_, SQL_ROLLBACK), SQL_SUCCESS)
      << Connection::diagnostic(SQL_HANDLE_ENV, henv_);
  EXPECT_EQ(a_.run("SELECT big FROM kinds"), "3000000,-7,NULL") << "both changes given back";

  EXPECT_EQ(a_.run("UPDATE kinds SET big = 1 WHERE id = 3"), "ok 1");
  EXPECT_EQ(b_.run("INSERT INTO kinds (id, name) VALUES (42, 'Forty-two')"), "ok 1");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, henv_, SQL_COMMIT), SQL_SUCCESS)
      << Connection::diagnostic(SQL_HANDLE_ENV, henv_);
  // Leaves both commits standing, so the reads that follow tell committed changes from pending
  // ones.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, henv_, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(a_.run("SELECT id FROM kinds WHERE big = 1"), "3");
  EXPECT_EQ(a_.run("SELECT id FROM kinds"), "1,2,3,42");
  // `a_` undoes its own change and also deletes the row `b_` inserted, which it can do because
  // that row is committed.
  EXPECT_EQ(a_.run("UPDATE kinds SET big = NULL WHERE id = 3"), "ok 1");
  EXPECT_EQ(a_.run("DELETE FROM kinds WHERE id = 42"), "ok 1");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, henv_, SQL_COMMIT), SQL_SUCCESS);
  // Only row 1 has a positive value once row 3 is NULL again; -7 and NULL do not match.
  EXPECT_EQ(b_.run("SELECT id FROM kinds WHERE big > 0"), "1");
  // Nothing left pending on either connection.
  for (Connection* c : {&a_, &b_}) {
    SQLFreeHandle(SQL_HANDLE_STMT, c->hstmt);
    // The check itself: with a change left pending this would answer 25000.
    EXPECT_EQ(SQLDisconnect(c->hdbc), SQL_SUCCESS) << c->state();
    SQLFreeHandle(SQL_HANDLE_DBC, c->hdbc);
    c->hdbc = SQL_NULL_HDBC;
  }
}

// A commit leaves the statements' cursors open (SQL_CURSOR_COMMIT_BEHAVIOR
// SQL_CB_PRESERVE); a rollback closes them (SQL_CB_CLOSE: what they read
// has been given back under them), and the statement runs again without
// closing it first.
TEST_F(Odbc3, ACommitKeepsCursorsOpenARollbackClosesThem) {
  SQLUSMALLINT behaviour = 99;
  EXPECT_EQ(SQLGetInfo(a_.hdbc, SQL_CURSOR_COMMIT_BEHAVIOR, &behaviour, sizeof behaviour, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(behaviour, SQL_CB_PRESERVE);
  EXPECT_EQ(SQLGetInfo(a_.hdbc, SQL_CURSOR_ROLLBACK_BEHAVIOR, &behaviour, sizeof behaviour, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(behaviour, SQL_CB_CLOSE);
  ASSERT_EQ(manual(a_), SQL_SUCCESS);
  // `b_` has autocommit on, so 8 is kept at once. `a_` later commits 9 and rolls back 10, so the
  // final 9 can be neither the value before its commit nor the one given back.
  EXPECT_EQ(b_.run("UPDATE kinds SET big = 8 WHERE id = 3"), "ok 1");
  // Reads the row the cursor stands on without moving it. A failed read gives 0, which is no id in
  // the table.
  auto first_column = [&]() {
    SQLINTEGER id = 0;
    SQLLEN length = 0;
    SQLGetData(a_.hstmt, 1, SQL_C_SLONG, &id, 0, &length);
    return id;
  };
  ASSERT_EQ(SQLExecDirect(a_.hstmt, sql("SELECT id FROM kinds"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(a_.hstmt), SQL_SUCCESS);
  EXPECT_EQ(first_column(), 1);
  // A second statement on the same connection, as `a_.hstmt` is busy with its open cursor. A
  // transaction belongs to the connection, so ending it touches the cursor and the change alike.
  SQLHSTMT change = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, a_.hdbc, &change), SQL_SUCCESS);
  EXPECT_EQ(SQLExecDirect(change, sql("UPDATE kinds SET big = 9 WHERE id = 3"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, a_.hdbc, SQL_COMMIT), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(a_.hstmt), SQL_SUCCESS) << "the cursor kept open by the commit";
  // The position is kept along with the cursor: the fetch goes on with row 2 and does not start
  // again at 1.
  EXPECT_EQ(first_column(), 2);

  EXPECT_EQ(SQLExecDirect(change, sql("UPDATE kinds SET big = 10 WHERE id = 3"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, a_.hdbc, SQL_ROLLBACK), SQL_SUCCESS);
  // The Driver Manager asked the rollback behaviour and knows the
  // statement has no cursor: a fetch is out of sequence.
  EXPECT_EQ(SQLFetch(a_.hstmt), SQL_ERROR) << "the cursor closed by the rollback";
  EXPECT_EQ(Connection::diagnostic(SQL_HANDLE_STMT, a_.hstmt).substr(0, 5), "HY010")
      << Connection::diagnostic(SQL_HANDLE_STMT, a_.hstmt);
  EXPECT_EQ(a_.run("SELECT big FROM kinds WHERE id = 3"), "9") << "the committed change kept";
  EXPECT_EQ(SQLExecDirect(change, sql("UPDATE kinds SET big = NULL WHERE id = 3"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, a_.hdbc, SQL_COMMIT), SQL_SUCCESS);
  // Connection does not hold this handle, so TearDown would not free it.
  SQLFreeHandle(SQL_HANDLE_STMT, change);
}

TEST_F(Odbc3, TheInformationTypesTellWhatThereIs) {
  // The width follows the information type: 16 bits for SQL_TXN_CAPABLE, 32 bits for the two
  // isolation types. A variable of another width would be filled in part or overrun.
  SQLUSMALLINT capable = 99;
  EXPECT_EQ(SQLGetInfo(a_.hdbc, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr), SQL_SUCCESS);
  EXPECT_EQ(capable, SQL_TC_DML);
  SQLUINTEGER isolation = 99;
  EXPECT_EQ(SQLGetInfo(a_.hdbc, SQL_DEFAULT_TXN_ISOLATION, &isolation, sizeof isolation, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(isolation, static_cast<SQLUINTEGER>(SQL_TXN_READ_UNCOMMITTED));
  // A mask of the levels on offer. Being equal to one bit means that read uncommitted is the only
  // one, in line with the default above and the connection's current level below.
  SQLUINTEGER options = 99;
  EXPECT_EQ(SQLGetInfo(a_.hdbc, SQL_TXN_ISOLATION_OPTION, &options, sizeof options, nullptr), SQL_SUCCESS);
  EXPECT_EQ(options, static_cast<SQLUINTEGER>(SQL_TXN_READ_UNCOMMITTED));
  SQLULEN current = 99;
  EXPECT_EQ(SQLGetConnectAttr(a_.hdbc, SQL_ATTR_TXN_ISOLATION, &current, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(current, static_cast<SQLULEN>(SQL_TXN_READ_UNCOMMITTED));
}

}  // namespace
