/*
 * Checks that QMI_context() gives two threads separate current environments, connections and
 * statements. The first test keeps both threads in step with barriers and compares after the join
 * what each of them saw. The second hands a statement to another thread and expects its connection
 * and environment to become current there with it.
 */
#include "engine/context.h"

#include <barrier>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_fixture.h"

namespace {

using ContextTest = engine_test::EngineTest;

struct Seen {
  QM* env = nullptr;
  DB* db = nullptr;
  DS* ds = nullptr;
  EngineContext after_other{};
  std::int32_t last_error = 0;
};

TEST_F(ContextTest, EachThreadHasItsOwnCurrentObjects) {
  std::barrier both_opened(2);
  std::barrier both_checked(2);
  Seen seen[2];
  auto work = [&](Seen& mine) {
    EXPECT_EQ(QMI_context().env, nullptr);  // a new thread starts with nothing current
    ASSERT_EQ(QM_open_env(&mine.env), 0);
    ASSERT_EQ(QM_open_connection(&mine.db), 0);
    ASSERT_EQ(QM_open_statement(&mine.ds), 0);
    // The first statement of a new connection has instance 1, so both threads store 1 + 40 = 41,
    // the value checked after the join.
    QMI_context().sort_key_length = static_cast<std::uint16_t>(mine.ds->instance + 40);
    // Without this wait one thread could finish before the other opened anything, and its copy
    // would prove nothing. Both environments now exist at once, so their addresses must differ.
    both_opened.arrive_and_wait();
    // The other thread has made its own objects current meanwhile.
    mine.after_other = QMI_context();
    mine.last_error = QM_close_statement();
    both_checked.arrive_and_wait();
    EXPECT_EQ(QM_close_env(), 0);
  };
  std::thread first(work, std::ref(seen[0]));
  std::thread second(work, std::ref(seen[1]));
  first.join();
  second.join();

  for (const Seen& s : seen) {
    EXPECT_EQ(s.after_other.env, s.env);
    EXPECT_EQ(s.after_other.connection, s.db);
    EXPECT_EQ(s.after_other.statement, s.ds);
    EXPECT_EQ(s.after_other.sort_key_length, 41);
    EXPECT_EQ(s.last_error, 0);
  }
  EXPECT_NE(seen[0].env, seen[1].env);
  EXPECT_EQ(QMI_context().env, nullptr);  // this thread saw none of it
}

TEST_F(ContextTest, AConnectionMadeCurrentInOneThreadCanBeMadeCurrentInAnother) {
  QM* env = open_env();
  DB* db = open_connection();
  DS* ds = open_statement();
  EngineContext seen{};
  std::thread other([&] {
    EXPECT_EQ(QM_set_statement(ds), 0);
    seen = QMI_context();
  });
  other.join();
  EXPECT_EQ(seen.env, env);
  EXPECT_EQ(seen.connection, db);
  EXPECT_EQ(seen.statement, ds);
}

}  // namespace
