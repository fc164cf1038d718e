/*
 * Tests opening, selecting and closing the engine's environments, connections and statements. An
 * environment heads a list of connections and a connection a list of statements, with the newest
 * first, and QMI_context() tells which of each is current. Selecting an object makes its owners
 * current too, and closing the current object closes what hangs below it. The fixture's TearDown
 * closes environments still registered and compares heap block counts, so a test that closes one
 * itself must call forget().
 */
#include "database/session.h"

#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "platform/heap.h"

namespace {

using engine_test::add_fields;
using engine_test::add_form;
using engine_test::add_indexes;
using engine_test::EngineTest;

using SessionTest = EngineTest;

// Walks from the head along next, so the result shows the order of the links as well as which
// statements are in the list.
std::vector<DS*> statements_of(const DB* db) {
  std::vector<DS*> list;
  for (DS* ds = db->DSs; ds != nullptr; ds = ds->next) list.push_back(ds);
  return list;
}

std::vector<DB*> connections_of(const QM* env) {
  std::vector<DB*> list;
  for (DB* db = env->DBs; db != nullptr; db = db->next) list.push_back(db);
  return list;
}

TEST_F(SessionTest, OpenedObjectsAreLinkedNewestFirstAndCurrent) {
  QM* env = open_env();
  EXPECT_EQ(QMI_context().env, env);
  DB* first = open_connection();
  DB* second = open_connection();
  EXPECT_EQ(QMI_context().connection, second);
  EXPECT_EQ(connections_of(env), (std::vector<DB*>{second, first}));
  EXPECT_EQ(second->env, env);
  EXPECT_EQ(second->machine, -1);
  // A frdrr of 0 means that no database is open. Lookups and QM_close_database then answer -18.
  EXPECT_EQ(second->frdrr, 0);

  DS* a = open_statement();
  DS* b = open_statement();
  EXPECT_EQ(QMI_context().statement, b);
  EXPECT_EQ(statements_of(second), (std::vector<DS*>{b, a}));
  EXPECT_EQ(b->database, second);
  EXPECT_EQ(b->machine, -1);
  EXPECT_EQ(b->form_count, 0);
  EXPECT_EQ(b->field_number, -1);
}

TEST_F(SessionTest, InstanceNumbersOnlyGrow) {
  open_env();
  DB* db1 = open_connection();
  DB* db2 = open_connection();
  DB* db3 = open_connection();
  EXPECT_EQ(db1->instance, 1);
  EXPECT_EQ(db2->instance, 2);
  EXPECT_EQ(db3->instance, 3);
  ASSERT_EQ(QM_set_connection(db2), 0);
  ASSERT_EQ(QM_close_connection(), 0);
  // Two of the three connections are left. A number taken from the length of the list would be 3
  // again and clash with db3, so the counter must not go back.
  EXPECT_EQ(open_connection()->instance, 4);

  ASSERT_EQ(QM_set_connection(db1), 0);
  DS* s1 = open_statement();
  DS* s2 = open_statement();
  // Statements are numbered within their connection, so db1 starts at 1 although four connections
  // have been opened.
  EXPECT_EQ(s1->instance, 1);
  EXPECT_EQ(s2->instance, 2);
  ASSERT_EQ(QM_close_statement(), 0);
  // The statement just closed was the newest one, and even so its number 2 is not given out again.
  EXPECT_EQ(open_statement()->instance, 3);
}

TEST_F(SessionTest, ClosingAStatementRelinksTheList) {
  auto [env, db, s1] = open_session();
  DS* s2 = open_statement();
  DS* s3 = open_statement();
  ASSERT_EQ(statements_of(db), (std::vector<DS*>{s3, s2, s1}));

  ASSERT_EQ(QM_set_statement(s2), 0);  // inner element
  ASSERT_EQ(QM_close_statement(), 0);
  EXPECT_EQ(statements_of(db), (std::vector<DS*>{s3, s1}));
  // No neighbour takes over when a statement is closed. A connection behaves differently: closing
  // it makes the new head of the list current.
  EXPECT_EQ(QMI_context().statement, nullptr);

  ASSERT_EQ(QM_set_statement(s3), 0);  // head
  ASSERT_EQ(QM_close_statement(), 0);
  EXPECT_EQ(statements_of(db), (std::vector<DS*>{s1}));
  EXPECT_EQ(db->DSs, s1);
}

TEST_F(SessionTest, ClosingAConnectionClosesItsStatementsAndMakesTheNewHeadCurrent) {
  QM* env = open_env();
  DB* older = open_connection();
  DB* newer = open_connection();
  open_statement();
  open_statement();
  ASSERT_EQ(QMI_context().connection, newer);
  ASSERT_EQ(QM_close_connection(), 0);
  EXPECT_EQ(connections_of(env), (std::vector<DB*>{older}));
  EXPECT_EQ(QMI_context().connection, older);
  EXPECT_EQ(QMI_context().statement, nullptr);

  ASSERT_EQ(QM_close_connection(), 0);
  EXPECT_EQ(env->DBs, nullptr);
  EXPECT_EQ(QMI_context().connection, nullptr);
}

TEST_F(SessionTest, ClosingTheEnvironmentClosesEverythingAndLeavesNothingCurrent) {
  QM* env = open_env();
  for (int c = 0; c < 3; ++c) {
    open_connection();
    for (int s = 0; s < 2; ++s) open_statement();
  }
  ASSERT_EQ(QM_close_env(), 0);
  // Otherwise TearDown would select and close an environment that has already been freed.
  forget(env);
  EXPECT_EQ(QMI_context().env, nullptr);
  EXPECT_EQ(QMI_context().connection, nullptr);
  EXPECT_EQ(QMI_context().statement, nullptr);
  // TearDown checks that every block went back to the heap.
}

TEST_F(SessionTest, SettingAnotherConnectionsStatementSwitchesConnectionAndEnvironment) {
  auto [env1, db1, ds1] = open_session();
  auto [env2, db2, ds2] = open_session();
  ASSERT_EQ(QMI_context().env, env2);

  // Only the statement is passed. Its connection and environment, reached through database and
  // env, must become current along with it, although both belong to the other session.
  ASSERT_EQ(QM_set_statement(ds1), 0);
  EXPECT_EQ(QMI_context().env, env1);
  EXPECT_EQ(QMI_context().connection, db1);
  EXPECT_EQ(QMI_context().statement, ds1);

  ASSERT_EQ(QM_set_connection(db2), 0);
  EXPECT_EQ(QMI_context().env, env2);
  EXPECT_EQ(QMI_context().connection, db2);
  // A statement of another connection never stays current.
  EXPECT_EQ(QMI_context().statement, nullptr);

  ASSERT_EQ(QM_set_env(env1), 0);  // the same for a connection of another environment
  EXPECT_EQ(QMI_context().connection, nullptr);
}

TEST_F(SessionTest, SettingAnObjectOutsideItsListIsRefusedAtItsLocation) {
  auto [env, db, ds] = open_session();

  DB stray_db{};
  stray_db.env = env;
  // The stray connection names env as its owner but was never linked into env's list, and being in
  // the list is what counts.
  EXPECT_EQ(QM_set_connection(&stray_db), -99);
  EXPECT_EQ(QM_last_error_location(), 20161);
  // The std::string on the right makes this a comparison of text, where two plain pointers would
  // be compared by address.
  EXPECT_EQ(QM_last_error_operation(), std::string("QM_set_connection"));
  // A refused connection leaves none current, but the environment stays current and holds the
  // error.
  EXPECT_EQ(QMI_context().connection, nullptr);
  EXPECT_EQ(QMI_context().env, env);

  DS stray_ds{};
  stray_ds.database = db;
  EXPECT_EQ(QM_set_statement(&stray_ds), -99);
  EXPECT_EQ(QM_last_error(), -99);
  EXPECT_EQ(QM_last_error_location(), 20171);
  EXPECT_EQ(QM_last_error_operation(), std::string("QM_set_statement"));
  // No connection was current after the refusal above, so the refused statement has still made its
  // database current. Only the statement itself was turned down.
  EXPECT_EQ(QMI_context().connection, db);
  EXPECT_EQ(QMI_context().statement, nullptr);

  // The first of the two errors is kept until it is read, once.
  EXPECT_EQ(QM_first_error_location(), 20161);
  EXPECT_EQ(QM_first_error_operation(), std::string("QM_set_connection"));
  EXPECT_EQ(QM_first_error(), -99);
  EXPECT_EQ(QM_first_error(), 0);
  EXPECT_EQ(QM_set_statement(ds), 0);
}

TEST_F(SessionTest, OperationsWithoutTheirCurrentObjectFailAtTheirLocation) {
  struct Case {
    const char* name;
    // Operations that take an argument are wrapped in lambdas without captures, which convert to
    // this plain function pointer.
    std::int32_t (*operation)();
    std::int32_t location;
  };
  const Case cases[] = {
      {"QM_open_connection", [] { return QM_open_connection(nullptr); }, 20121},
      {"QM_open_statement", [] { return QM_open_statement(nullptr); }, 20141},
      {"QM_close_statement", QM_close_statement, 20181},
      {"QM_close_connection", QM_close_connection, 20201},
      {"QM_close_env", QM_close_env, 20221},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With an environment but nothing below it, the error lands in the
    // environment; without one it only shows a box.
    QM* env = open_env();
    // These two need only an environment, so they fail just when none is current. The other three
    // already fail in a fresh environment that has no connection.
    bool needs_env =
        std::strcmp(c.name, "QM_open_connection") == 0 || std::strcmp(c.name, "QM_close_env") == 0;
    if (needs_env) QM_set_env(nullptr);
    boxes_.clear();
    EXPECT_EQ(c.operation(), -99);
    if (needs_env) {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].text, "Error -99 @ Location " + std::to_string(c.location));
      EXPECT_EQ(boxes_[0].caption, "Error Message");
      // Makes the environment current again, as QM_close_env below closes the current one.
      QM_set_env(env);
    } else {
      EXPECT_EQ(QM_last_error_location(), c.location);
      EXPECT_EQ(QM_last_error_operation(), std::string(c.name));
    }
    ASSERT_EQ(QM_close_env(), 0);
    forget(env);
  }
}

TEST_F(SessionTest, AllocationFailuresAreMinus71AtTheirLocation) {
  // Environment: none exists to keep the error, so only the box tells.
  platform::heap_fail_nth_allocation(1);
  // Starting from a value that is not null shows that the failed open itself stores null through
  // the pointer.
  QM* env = reinterpret_cast<QM*>(1);
  EXPECT_EQ(QM_open_env(&env), -71);
  EXPECT_EQ(env, nullptr);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Error -71 @ Location 20111");

  open_env();
  // Has to be armed anew for each case, because it fails a single allocation: open_env() above
  // succeeded without a reset.
  platform::heap_fail_nth_allocation(1);
  DB* db = reinterpret_cast<DB*>(1);
  EXPECT_EQ(QM_open_connection(&db), -71);
  EXPECT_EQ(db, nullptr);
  EXPECT_EQ(QM_last_error_location(), 20131);
  // A connection that could not be allocated must leave the list as it was, here empty.
  EXPECT_EQ(QMI_context().env->DBs, nullptr);

  open_connection();
  platform::heap_fail_nth_allocation(1);
  DS* ds = reinterpret_cast<DS*>(1);
  EXPECT_EQ(QM_open_statement(&ds), -71);
  EXPECT_EQ(ds, nullptr);
  EXPECT_EQ(QM_last_error_location(), 20151);
  EXPECT_EQ(QMI_context().connection->DSs, nullptr);
  EXPECT_EQ(QM_first_error(), -71);
}

TEST_F(SessionTest, ClosingAStatementFreesEveryBlockOfItsForms) {
  auto [env, db, ds] = open_session();
  std::size_t before = platform::heap_block_count();
  for (const char* name : {"CUSTOMERS", "ORDERS", "LINES"}) {
    Form& form = add_form(ds, name);
    form.alias = engine_test::heap_text("C");
    form.record = static_cast<std::uint8_t*>(platform::heap_alloc(100));
    form.original = static_cast<std::uint8_t*>(platform::heap_alloc(100));
    form.defaults = static_cast<std::uint8_t*>(platform::heap_alloc(100));
    form.choices = static_cast<std::uint8_t*>(platform::heap_alloc(10));
    form.strings = engine_test::heap_text("choice\0");
    add_fields(form, {"NAME", "CITY"});
    add_indexes(form, {"NAME"}, {"BY CITY"});
    IndexDescriptor& index = form.indexes[1];
    index.old_key = static_cast<std::uint8_t*>(platform::heap_alloc(8));
    index.new_key = static_cast<std::uint8_t*>(platform::heap_alloc(8));
    index.multiple_buffer = static_cast<std::uint8_t*>(platform::heap_alloc(513));
    auto* root = static_cast<TableCursor*>(platform::heap_alloc(sizeof(TableCursor)));
    root->buffer = static_cast<std::uint8_t*>(platform::heap_alloc(530));
    root->child = static_cast<TableCursor*>(platform::heap_alloc(sizeof(TableCursor)));
    root->child->parent = root;
    root->child->buffer = static_cast<std::uint8_t*>(platform::heap_alloc(530));
    index.search_chain = root;
    // current_table points at a cursor inside the search chain and owns nothing. Freeing it in
    // addition to the chain would free the child twice.
    index.current_table = root->child;
  }
  // Set only after the loop, because each add_form may move the table and leave an earlier pointer
  // dangling.
  db->form = &ds->forms[1];
  // Each form has 15 blocks: six for alias, record, original, defaults, choices and strings, two
  // for the field and index tables, three index buffers, and two cursors with a buffer each. Three
  // forms make 45, and the form table itself is one more, so the count must exceed before + 45.
  ASSERT_GT(platform::heap_block_count(), before + 3 * 15);

  ASSERT_EQ(QM_close_statement(), 0);
  EXPECT_EQ(platform::heap_block_count(), before - 1);  // the DS itself went too
  EXPECT_EQ(db->form, nullptr);                         // it pointed into the freed table
}

TEST_F(SessionTest, CloseDatabaseWithoutAnOpenDatabaseIsMinus18) {
  auto [env, db, ds] = open_session();
  EXPECT_EQ(QM_close_database(), -18);
  EXPECT_EQ(QM_last_error_location(), 11311);

  fake_open_database(db);
  // The connection now owns this heap block. Closing the database must free it as well as clear
  // the pointer, or the check in TearDown counts a leak.
  db->database_directory = engine_test::heap_text("/data/sales");
  EXPECT_EQ(QM_close_database(), 0);
  EXPECT_EQ(db->frdrr, 0);
  EXPECT_EQ(db->database_directory, nullptr);
  // The first close set frdrr back to 0, so a second one finds no open database.
  EXPECT_EQ(QM_close_database(), -18);
}

TEST_F(SessionTest, OperationsRecordTheirNameInTheEnvironment) {
  open_session();
  // open_session runs three operations, and each records its name over the one before, so the last
  // one remains.
  EXPECT_STREQ(QM_operation_name(), "QM_open_statement");
  QM_close_statement();
  EXPECT_STREQ(QM_operation_name(), "QM_close_statement");
  QM_set_env(nullptr);
  // The name is kept in the environment. With none current the answer is an empty string rather
  // than null.
  EXPECT_STREQ(QM_operation_name(), "");
}

}  // namespace
