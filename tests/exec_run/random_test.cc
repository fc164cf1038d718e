// Random WHERE clauses over indexed fields: the rows the planned reads
// select (index ranges, index unions, relationships) equal the rows of the
// same statement read linearly, on single tables and a join, in both index
// schemes, over duplicates and blanks, and over six-digit dates compared
// with dates inside and beyond the hundred years the field holds.
#include <algorithm>
#include <random>

#include "run_fixture.h"

namespace run_test {
namespace {

std::string random_predicate(std::mt19937& random, const char* q) {
  static const char* const ops[] = {"=", "<", "<=", ">", ">="};
  static const char* const numbers[] = {"-2", "0", "3", "4.5", "7", "-0.5", "9"};
  static const char* const texts[] = {"'ab'", "'abc'", "'b'", "'a'", "'c'", "'abd'"};
  static const char* const prefixes[] = {"'a%'", "'ab%'", "'AB%'", "'b%'", "'abz%'", "'%b'", "'a_c%'"};
  // Inside the hundred years 1931 to 2030 of the date field and beyond
  // them on either side.
  static const char* const days[] = {"1900-01-01", "1930-05-05", "1931-01-01", "1965-06-15", "1999-12-31",
                                     "2000-01-01", "2030-05-05", "2030-12-31", "2031-01-01", "2050-01-01"};
  const std::string col = std::string(q);
  auto day = [&] { return std::string("{d '") + days[random() % 10] + "'}"; };
  switch (random() % 8) {
    case 0:
      return col + "n " + ops[random() % 5] + " " + numbers[random() % 7];
    case 1:
      return col + "t " + ops[random() % 5] + " " + texts[random() % 6];
    case 2:
      return col + "k " + ops[random() % 5] + " " + std::to_string(random() % 110);
    case 3:
      return col + "n BETWEEN " + numbers[random() % 7] + " AND " + numbers[random() % 7];
    case 4:
      return col + "t LIKE " + prefixes[random() % 7];
    case 5:
      return col + "d " + ops[random() % 5] + " " + day();
    case 6:
      return col + "d BETWEEN " + day() + " AND " + day();
    default:
      return col + "n IS NULL";
  }
}

// Turns the plan into linear reads of the same tables in the same order;
// the entries an index union no longer needs are handed back for the tree.
PLAN* force_linear(STMT* stmt) {
  PLAN* rest = nullptr;
  if (stmt->rushmore != 0) {
    stmt->rushmore = 0;
    rest = stmt->optimization_list->next;
    stmt->optimization_list->next = nullptr;
  }
  for (PLAN* p = stmt->optimization_list; p != nullptr; p = p->next) {
    if (p->type == 'R') p->table = p->related_table;
    p->type = ' ';
  }
  return rest;
}

std::vector<std::string> sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

void compare(const char* source, const std::string& text, int& planned) {
  Runner runner(source);
  Outcome by_plan = runner.run(text);
  ASSERT_EQ(by_plan.rc, 0) << text << " " << by_plan.sqlstate;
  for (PLAN* p = runner.stmt()->optimization_list; p != nullptr; p = p->next) planned += p->type != ' ';
  ASSERT_TRUE(runner.prepare(text));
  PLAN* rest = force_linear(runner.stmt());
  Outcome linear = runner.run();
  if (rest != nullptr) runner.stmt()->optimization_list->next = rest;
  ASSERT_EQ(linear.rc, 0) << text << " " << linear.sqlstate;
  EXPECT_EQ(sorted(by_plan.rows), sorted(linear.rows)) << source << ": " << text;
}

TEST(RandomPlans, SingleTableIndexReadsEqualLinearReads) {
  for (const char* source : {"Run", "Run1"}) {
    std::mt19937 random(2024);
    int planned = 0;
    for (int i = 0; i < 150; ++i) {
      std::string where = random_predicate(random, "");
      if (random() % 3 == 0)
        where += " OR " + random_predicate(random, "");
      else if (random() % 3 == 0)
        where += " AND " + random_predicate(random, "");
      compare(source, "SELECT k, n, t, p, d FROM big WHERE " + where, planned);
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(planned, 100) << source;
  }
}

TEST(RandomPlans, JoinReadsEqualLinearReads) {
  for (const char* source : {"Run", "Run1"}) {
    std::mt19937 random(77);
    int planned = 0;
    for (int i = 0; i < 60; ++i) {
      std::string where = "link.r = big.k";
      if (random() % 4 != 0) where += " AND " + random_predicate(random, "big.");
      compare(source, "SELECT link.s, big.k, big.n, big.t, big.d FROM link, big WHERE " + where, planned);
      if (HasFatalFailure()) return;
      compare(
          source,
          "SELECT big.k, link.s FROM big, link WHERE big.k = link.r AND " + random_predicate(random, "big."),
          planned);
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(planned, 60) << source;
  }
}

}  // namespace
}  // namespace run_test
