// Random WHERE clauses over indexed fields: the rows the planned reads
// select (index ranges, index unions, relationships) equal the rows of the
// same statement read linearly, on single tables and a join, in both index
// schemes, over duplicates and blanks, and over six-digit dates compared
// with dates inside and beyond the hundred years the field holds; with
// ORDER BY and DISTINCT over mixed-case and accented text and blank
// floats, in the same order, and that order is the collating order of the
// text (as WHERE and the indexes have it) with blank numbers first.
#include <algorithm>
#include <cstdlib>
#include <random>

#include "platform/codepage.h"
#include "run_fixture.h"
#include "tools/builder/layout.h"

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

std::string mixed_predicate(std::mt19937& random) {
  static const char* const ops[] = {"=", "<", "<=", ">", ">=", "<>"};
  static const char* const texts[] = {"'admin'", "'A_B'", "'b'", "'C'", "'CAF'", "'delgado'", "'_'", "'z'"};
  static const char* const numbers[] = {"-5.5", "-1", "0", "0.5", "5.5", "12"};
  switch (random() % 5) {
    case 0:
      return std::string("t ") + ops[random() % 6] + " " + texts[random() % 8];
    case 1:
      return std::string("f ") + ops[random() % 6] + " " + numbers[random() % 6];
    case 2:
      return "k < " + std::to_string(random() % 100);
    case 3:
      return "f IS NULL";
    default:
      return std::string("t LIKE ") + (random() % 2 ? "'a%'" : "'C%'");
  }
}

// A column of a row of "k|t|f" as the client sees it; "-" is NULL.
std::string column(const std::string& row, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at = row.find('|', at) + 1;
  return row.substr(at, row.find('|', at) - at);
}

// The text of the client as DataEase collates it: back into the OEM code
// page, each byte through the default collating table; NULL as the empty
// text, which sorts first.
std::string collation_of(const std::string& text) {
  if (text == "-") return "";
  static const std::array<std::uint8_t, 256> table = dbbuild::default_sort_table();
  char oem[64] = {};
  std::size_t length = 0;
  EXPECT_EQ(platform::codepage_convert(platform::CodepageDirection::ClientToOem, text.data(), text.size(),
                                       oem, sizeof oem, &length),
            0);
  std::string key;
  for (std::size_t i = 0; i < length; ++i) key += static_cast<char>(table[static_cast<std::uint8_t>(oem[i])]);
  return key;
}

// -1 for NULL, which sorts before every number; 0 and the number else.
std::pair<int, double> number_of(const std::string& text) {
  if (text == "-") return {-1, 0.0};
  return {0, std::strtod(text.c_str(), nullptr)};
}

TEST(RandomPlans, OrderByAndDistinctEqualLinearReadsAndCollate) {
  struct Shape {
    const char* select;
    const char* order;
    int text_column;    // column whose order is checked, or -1
    int number_column;  // likewise
    bool descending;
  };
  const Shape shapes[] = {
      {"SELECT k, t, f FROM mix", " ORDER BY t, k", 1, -1, false},
      {"SELECT k, t, f FROM mix", " ORDER BY t DESC, k", 1, -1, true},
      {"SELECT k, t, f FROM mix", " ORDER BY f, k", -1, 2, false},
      {"SELECT k, t, f FROM mix", " ORDER BY f DESC, t, k", -1, 2, true},
      {"SELECT DISTINCT t FROM mix", " ORDER BY t", 0, -1, false},
      {"SELECT DISTINCT f FROM mix", " ORDER BY f", -1, 0, false},
      {"SELECT DISTINCT t FROM mix", "", -1, -1, false},
  };
  for (const char* source : {"Run", "Run1"}) {
    std::mt19937 random(31);
    int planned = 0;
    for (int i = 0; i < 120; ++i) {
      const Shape& shape = shapes[i % 7];
      std::string where = mixed_predicate(random);
      if (random() % 3 == 0) where += (random() % 2 ? " OR " : " AND ") + mixed_predicate(random);
      const std::string text = std::string(shape.select) + " WHERE " + where + shape.order;
      Runner runner(source);
      Outcome by_plan = runner.run(text);
      ASSERT_EQ(by_plan.rc, 0) << text << " " << by_plan.sqlstate;
      for (PLAN* p = runner.stmt()->optimization_list; p != nullptr; p = p->next) planned += p->type != ' ';
      ASSERT_TRUE(runner.prepare(text));
      PLAN* rest = force_linear(runner.stmt());
      Outcome linear = runner.run();
      if (rest != nullptr) runner.stmt()->optimization_list->next = rest;
      ASSERT_EQ(linear.rc, 0) << text << " " << linear.sqlstate;
      ASSERT_EQ(by_plan.rows.size(), linear.rows.size()) << source << ": " << text;
      if (shape.text_column == 0 || *shape.order == 0) {
        // DISTINCT keeps the first selected of texts that collate alike,
        // and the two reads select in different orders: compare what they
        // collate to.
        std::vector<std::string> a, b;
        for (std::size_t r = 0; r < linear.rows.size(); ++r) {
          a.push_back(collation_of(by_plan.rows[r]));
          b.push_back(collation_of(linear.rows[r]));
        }
        if (*shape.order == 0) std::sort(a.begin(), a.end()), std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << source << ": " << text;
        EXPECT_EQ(std::adjacent_find(b.begin(), b.end()), b.end()) << "a value twice: " << text;
      } else {
        EXPECT_EQ(by_plan.rows, linear.rows) << source << ": " << text;
      }
      for (std::size_t r = 1; r < linear.rows.size(); ++r) {
        const std::string& before = linear.rows[r - 1];
        const std::string& after = linear.rows[r];
        if (shape.text_column >= 0) {
          std::string x = collation_of(column(before, shape.text_column));
          std::string y = collation_of(column(after, shape.text_column));
          EXPECT_TRUE(shape.descending ? x >= y : x <= y) << text << ": " << before << " then " << after;
        }
        if (shape.number_column >= 0) {
          auto x = number_of(column(before, shape.number_column));
          auto y = number_of(column(after, shape.number_column));
          EXPECT_TRUE(shape.descending ? x >= y : x <= y) << text << ": " << before << " then " << after;
        }
      }
      if (HasFailure()) return;
    }
    EXPECT_GT(planned, 30) << source;
  }
}

}  // namespace
}  // namespace run_test
