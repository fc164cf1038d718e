// Freeing a statement's tree: what goes with it, by verb, and what stays.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/temp_file.h"
#include "sql_fixture.h"

namespace {

using sql_test::SqlTest;

// Comes from the heap the fixture counts, so a binding left behind shows up in tree_blocks().
BINDING* new_binding() {
  return static_cast<BINDING*>(platform::heap_alloc(sizeof(BINDING), "test BINDING"));
}

// Hangs on a parsed SELECT what parsing alone does not supply, then expects a single free to
// release it together with the tree.
TEST_F(SqlTest, FreeingASelectDropsBindingsPatternsCursorAndExecutionState) {
  ASSERT_EQ(parse("SELECT a, b FROM t WHERE a = 1 ORDER BY b"), 0);
  stmt_->bound_columns = new_binding();
  stmt_->bound_columns->next = new_binding();
  stmt_->table_search_pattern = platform::heap_strdup("pattern");
  stmt_->cursor_name = platform::heap_strdup("SQL_CUR_00000001");
  stmt_->result_record = static_cast<std::uint8_t*>(platform::heap_alloc(16));
  stmt_->optimization_list = static_cast<PLAN*>(platform::heap_alloc(sizeof(PLAN)));
  stmt_->tables->expression_list = static_cast<OPTEXPR*>(platform::heap_alloc(sizeof(OPTEXPR)));
  stmt_->tables->relationship_list = static_cast<RELATION*>(platform::heap_alloc(sizeof(RELATION)));

  // A results file spilled to disk: one record past its bound.
  std::unique_ptr<platform::TempFile> results = platform::TempFile::create(8, 8);
  ASSERT_NE(results, nullptr);
  const std::uint8_t rows[16] = {};
  ASSERT_TRUE(results->append(rows).ok());
  // Makes sure the 16 bytes did pass the bound of 8, since the count of open files below depends
  // on it.
  ASSERT_TRUE(results->spilled());
  // Counted with the results file already open, so the free must lower it by exactly one.
  const std::size_t open_before = platform::temp_file_open_count();
  // Ownership passes to the statement; from here the tree free has to dispose of the file.
  stmt_->results_file = results.release();

  ODBC_SQL_free_tree(stmt_.get());
  EXPECT_EQ(tree_blocks(), 0u);
  // The fields must be cleared as well as freed, or the second call below would free the same
  // blocks again.
  EXPECT_EQ(stmt_->bound_columns, nullptr);
  EXPECT_EQ(stmt_->cursor_name, nullptr);
  EXPECT_EQ(stmt_->results_file, nullptr);
  EXPECT_EQ(platform::temp_file_open_count(), open_before - 1) << "results file still open";
  EXPECT_EQ(stmt_->where_kind, ' ');
  EXPECT_EQ(stmt_->table_count, 0);
  ODBC_SQL_free_tree(stmt_.get());  // again: nothing left to free
}

TEST_F(SqlTest, FreeingAnInsertKeepsTheBindings) {
  ASSERT_EQ(parse("INSERT INTO t (a) VALUES (1)"), 0);
  stmt_->bound_columns = new_binding();
  ODBC_SQL_free_tree(stmt_.get());
  ASSERT_NE(stmt_->bound_columns, nullptr);
  EXPECT_STREQ(stmt_->table_name, "");
  // The one block left is the binding itself.
  EXPECT_EQ(tree_blocks(), 1u);
  // Released by hand, or the leak check in TearDown would count it. The pointer is cleared because
  // TearDown passes the statement to the tree free once more.
  platform::heap_free(stmt_->bound_columns);
  stmt_->bound_columns = nullptr;
}

TEST_F(SqlTest, FreeingFollowsEveryKindOfNode) {
  // One statement of each verb with every node kind; the fixture's leak
  // check after the free is the assertion.
  const char* statements[] = {
      "SELECT DISTINCT a x, COUNT(*), SUM(b), (c * 2) - ?, 'y', {d '1996-01-01'}, {t '01:02:03'}, "
      "{ts '1996-01-01 01:02:03'}, 1.5 FROM t u, v WHERE a BETWEEN 1 AND b OR NOT (c IN (1, 'x', ?) AND "
      "d LIKE ? AND e NOT LIKE 'z%' AND f IS NULL) ORDER BY a, b DESC",
      "INSERT INTO t (a, b) VALUES (NULL, 'x', ?, {d '1996-01-01'}, 5)",
      "UPDATE t SET a = NULL, b = b * 2 WHERE c = ?",
      "DELETE FROM t WHERE a <> 1",
  };
  for (const char* sql : statements) {
    ASSERT_EQ(parse(sql), 0) << sql;
    // Shows that the parse did allocate something; otherwise the zero after the free would prove
    // nothing.
    EXPECT_GT(tree_blocks(), 0u);
    // Freed inside the loop, so a leak is reported with the statement that caused it and the next
    // parse starts without a tree.
    ODBC_SQL_free_tree(stmt_.get());
    EXPECT_EQ(tree_blocks(), 0u) << sql;
  }
}

}  // namespace
