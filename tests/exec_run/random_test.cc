// Random WHERE clauses over indexed fields: the rows the planned reads
// select (index ranges, index unions, relationships) equal the rows of the
// same statement read linearly, on single tables and a join, in both index
// schemes, over duplicates and blanks, and over six-digit dates compared
// with dates inside and beyond the hundred years the field holds; with
// ORDER BY and DISTINCT over mixed-case and accented text and blank
// floats, in the same order, and that order is the collating order of the
// text (as WHERE and the indexes have it) with blank numbers first. Forms
// joined with themselves and fast-text indexes whose texts hash alike are
// read by plan and linearly too. And the three truth values partition every
// result: the rows of q are the rows of q AND p, of q AND NOT p, and those
// of q for which p is unknown, each read by its plan. The set functions
// over them, MIN and MAX of every field type, give the same row.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "exec/evaluate_predicate.h"
#include "exec/record_selection.h"
#include "exec/result_record.h"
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

// A predicate over the fields of "assort", which has an index of every kind:
// unique (k), with duplicates (n, t), over doubles (f), fast-text (c, h),
// choices (ch), long dates (d), and an unindexed field (p). `q` qualifies the columns ("" or "a." ...).
std::string assort_atom(std::mt19937& random, const std::string& q) {
  static const char* const ops[] = {"=", "<", "<=", ">", ">=", "<>"};
  static const char* const numbers[] = {"-2", "0", "3", "4.5", "7", "-0.5", "9"};
  static const char* const reals[] = {"3044.48", "0", "-1.5", "2.25", "10", "3044.485", "7.5"};
  static const char* const texts[] = {"'ab'", "'abc'", "'b'", "'a'", "'c'", "'abd'", "''"};
  static const char* const prefixes[] = {"'a%'", "'ab%'", "'AB%'", "'b%'", "'%b'", "'a_c%'", "'abz'"};
  static const char* const codes[] = {"'A1'", "'a1'", "'B2'", "'C3'", "'olive'", "'Z9'"};
  static const char* const notes[] = {
      "'olive'",  "'olive oil bottleA'", "'olive oil bottleB'", "'Olive tree'",
      "'oliver'", "'olive oil bottleC'", "'OLIVE OIL BOTTLEA'", "'apple'"};
  static const char* const note_patterns[] = {"'olive%'", "'OLIVE%'", "'olive oil%'", "'olive oil bottle_'",
                                              "'%A'",     "'a%'",     "'olive'"};
  const auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
  static const char* const choices[] = {"'red'", "'green'", "'blue'", "'RED'"};
  static const char* const days[] = {"{d '2020-01-03'}", "{d '2019-05-01'}", "{d '2000-01-01'}",
                                     "{d '2020-01-04'}"};
  switch (random() % 22) {
    case 17:
      return q + "ch " + pick(ops) + " " + pick(choices);
    case 18:
      return q + "ch IS " + (random() % 3 ? "" : "NOT ") + "NULL";
    case 19:
      return q + "d " + pick(ops) + " " + pick(days);
    case 20:
      return q + "d IS " + (random() % 3 ? "" : "NOT ") + "NULL";
    case 21:
      return q + "d BETWEEN " + pick(days) + " AND " + pick(days);
    case 0:
      return q + "n " + pick(ops) + " " + pick(numbers);
    case 1:
      return q + "n BETWEEN " + pick(numbers) + " AND " + pick(numbers);
    case 2:
      return q + "n IS " + (random() % 2 ? "NOT " : "") + "NULL";
    case 3:
      return q + "n " + (random() % 2 ? "NOT " : "") + "IN (" + pick(numbers) + ", " + pick(numbers) + ")";
    case 4:
      return q + "f " + pick(ops) + " " + pick(reals);
    case 5:
      return q + "f IS " + (random() % 2 ? "NOT " : "") + "NULL";
    case 6:
      return q + "k " + pick(ops) + " " + std::to_string(random() % 100);
    case 7:
      return q + "t " + pick(ops) + " " + pick(texts);
    case 8:
      return q + "t " + (random() % 4 ? "" : "NOT ") + "LIKE " + pick(prefixes);
    case 9:
      return q + "t IS " + (random() % 2 ? "NOT " : "") + "NULL";
    case 10:
      return q + "c " + (random() % 2 ? "=" : pick(ops)) + " " + pick(codes);
    case 11:
      return q + "c " + (random() % 4 ? "" : "NOT ") + "LIKE " + pick(note_patterns);
    case 12:
      return q + "c IS " + (random() % 3 ? "" : "NOT ") + "NULL";
    case 13:
      return q + "h " + (random() % 2 ? "=" : pick(ops)) + " " + pick(notes);
    case 14:
      return q + "h " + (random() % 4 ? "" : "NOT ") + "LIKE " + pick(note_patterns);
    case 15:
      return q + "h IS " + (random() % 3 ? "" : "NOT ") + "NULL";
    default:
      return q + "p " + pick(ops) + " " + std::to_string(random() % 40);
  }
}

// Atoms combined by AND, OR and NOT, at most `depth` levels deep.
std::string assort_condition(std::mt19937& random, const std::string& q, int depth) {
  if (depth == 0 || random() % 3 == 0) return assort_atom(random, q);
  switch (random() % 5) {
    case 0:
      return "NOT (" + assort_condition(random, q, depth - 1) + ")";
    case 1:
    case 2:
      return "(" + assort_condition(random, q, depth - 1) + ") OR (" +
             assort_condition(random, q, depth - 1) + ")";
    default:
      return "(" + assort_condition(random, q, depth - 1) + ") AND (" +
             assort_condition(random, q, depth - 1) + ")";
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

// The rows of a statement, executed once already, read again as nested
// linear reads of its tables in its plan's order with `where` as the WHERE
// clause, each combination kept when (kind, node) has the truth `truth`
// (every combination without a node): the statement's record action is
// replaced by one that evaluates it.
struct CollectedRows {
  Runner* runner;
  char kind;  // the condition's node in the WHERE tree
  void* node;
  int truth;
  std::vector<std::string> rows;
};
thread_local CollectedRows* collected_rows = nullptr;

std::int32_t keep_rows(STMT* stmt) {
  CollectedRows& c = *collected_rows;
  const int truth = c.node == nullptr ? kTruthTrue : ODBC_SQL_condition_truth(stmt, c.kind, c.node);
  if (truth < 0) return -1;
  if (truth != c.truth) return 0;
  if (ODBC_SQL_fetch_select_columns(stmt) < 0) return -1;
  c.rows.push_back(c.runner->row());
  return 0;
}

// False (with a failure recorded) when the linear reads fail.
bool collect_linear(Runner& runner, char where_kind, void* where, CollectedRows& c) {
  STMT* stmt = runner.stmt();
  if (stmt->results_file == nullptr) {
    ADD_FAILURE() << "the statement was not executed";
    return false;
  }
  PLAN* rest = force_linear(stmt);
  const char kept_kind = stmt->where_kind;
  void* kept = stmt->where;
  stmt->where_kind = where_kind;
  stmt->where = where;
  stmt->record_action = keep_rows;
  stmt->current_row = 1;  // the row read back is the result record just filled
  stmt->error = ErrorSlot{};
  collected_rows = &c;
  QM_set_statement(stmt->engine_statement);
  const std::int32_t rc = ODBC_SQL_select_records(stmt);
  collected_rows = nullptr;
  stmt->where_kind = kept_kind;
  stmt->where = kept;
  if (rest != nullptr) stmt->optimization_list->next = rest;
  if (rc < 0) ADD_FAILURE() << "linear read " << stmt->error.sqlstate;
  return rc >= 0;
}

// The rows the statement's plan selects, and those of every combination of
// its tables' records read linearly with the WHERE clause evaluated whole
// on each (none of its conjuncts turning a record of an outer table away):
// equal as multisets. A set-function statement, whose one row the first
// fetch computes, is compared with the same statement read linearly.
// `planned` counts the plan entries that are not linear reads.
void compare(const char* source, const std::string& text, int& planned) {
  Runner runner(source);
  Outcome by_plan = runner.run(text);
  ASSERT_EQ(by_plan.rc, 0) << text << " " << by_plan.sqlstate;
  for (PLAN* p = runner.stmt()->optimization_list; p != nullptr; p = p->next) planned += p->type != ' ';
  STMT* stmt = runner.stmt();
  if (stmt->result_kind == 19) {
    ASSERT_TRUE(runner.prepare(text));
    PLAN* rest = force_linear(runner.stmt());
    Outcome linear = runner.run();
    if (rest != nullptr) runner.stmt()->optimization_list->next = rest;
    ASSERT_EQ(linear.rc, 0) << text << " " << linear.sqlstate;
    EXPECT_EQ(by_plan.rows, linear.rows) << source << ": " << text;
    return;
  }
  CollectedRows every{&runner, stmt->where_kind, stmt->where, kTruthTrue, {}};
  ASSERT_TRUE(collect_linear(runner, 0, nullptr, every)) << text;
  EXPECT_EQ(sorted(by_plan.rows), sorted(every.rows)) << source << ": " << text;
}

// The rows of "<select> WHERE (q) AND (p)" for which p is unknown, found by
// reading the tables linearly and evaluating p on each combination q
// selects. False (with a failure recorded) when the statement cannot be
// turned.
bool rows_where_unknown(Runner& runner, CollectedRows& u) {
  STMT* stmt = runner.stmt();
  if (stmt->where_kind != '&') {
    ADD_FAILURE() << "WHERE (q) AND (p) is not an AND of the two";
    return false;
  }
  auto* top = static_cast<COND*>(stmt->where);
  u.kind = top->right_kind;
  u.node = top->right;
  u.truth = kTruthUnknown;
  return collect_linear(runner, top->left_kind, top->left, u);
}

// rows(q) = rows(q AND p) + rows(q AND NOT p) + rows(q, p unknown), as
// multisets, the first three read through their plans. `planned` counts
// the plan entries that are not linear reads.
void check_partition(const char* source, const std::string& select, const std::string& q,
                     const std::string& p, int& planned) {
  const std::string text = select + " WHERE (" + q + ") AND (" + p + ")";
  Runner runner(source);
  CollectedRows u{&runner, 0, nullptr, kTruthUnknown, {}};
  Outcome with_p = runner.run(text);
  ASSERT_EQ(with_p.rc, 0) << text << " " << with_p.sqlstate;
  for (PLAN* e = runner.stmt()->optimization_list; e != nullptr; e = e->next) planned += e->type != ' ';
  ASSERT_TRUE(rows_where_unknown(runner, u)) << text;
  Outcome without_p = runner.run(select + " WHERE (" + q + ") AND NOT (" + p + ")");
  ASSERT_EQ(without_p.rc, 0) << without_p.sqlstate;
  for (PLAN* e = runner.stmt()->optimization_list; e != nullptr; e = e->next) planned += e->type != ' ';
  Outcome all = runner.run(select + " WHERE " + q);
  ASSERT_EQ(all.rc, 0) << all.sqlstate;
  for (PLAN* e = runner.stmt()->optimization_list; e != nullptr; e = e->next) planned += e->type != ' ';
  std::vector<std::string> parts = with_p.rows;
  parts.insert(parts.end(), without_p.rows.begin(), without_p.rows.end());
  parts.insert(parts.end(), u.rows.begin(), u.rows.end());
  EXPECT_EQ(sorted(all.rows), sorted(parts))
      << source << ": q = " << q << "; p = " << p << " (true " << with_p.rows.size() << ", false "
      << without_p.rows.size() << ", unknown " << u.rows.size() << ")";
}

TEST(RandomPlans, SingleTableIndexReadsEqualLinearReads) {
  for (const char* source : {"Run", "Run1", "RunV", "RunV1"}) {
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

// A restriction on a field of "big" or "link" that no index holds.
std::string unindexed_predicate(std::mt19937& random) {
  static const char* const ops[] = {"=", "<", ">=", "<>"};
  if (random() % 2 == 0)
    return "big.p " + std::string(ops[random() % 4]) + " " + std::to_string(random() % 50);
  return "link.s " + std::string(ops[random() % 4]) + " " + std::to_string(random() % 7);
}

// Joins of link (40 records, r indexed with duplicates) and big (80, k
// unique), either first in FROM, with restrictions through indexes and on
// unindexed fields: each table drives some of the plans, the other read
// through the index of the join.
TEST(RandomPlans, JoinReadsEqualLinearReads) {
  for (const char* source : {"Run", "Run1", "RunV", "RunV1"}) {
    std::mt19937 random(77);
    int planned = 0;
    int from_big = 0, from_link = 0;
    const auto count_first = [&](const char* text) {
      Runner runner(source);
      if (!runner.prepare(text)) return;
      const PLAN* first = runner.stmt()->optimization_list;
      if (first == nullptr || first->next == nullptr || first->next->type != 'R') return;
      (std::strcmp(first->table->table_name, "big") == 0 ? from_big : from_link) += 1;
    };
    for (int i = 0; i < 60; ++i) {
      std::string where = "link.r = big.k";
      if (random() % 4 != 0) where += " AND " + random_predicate(random, "big.");
      if (random() % 2 == 0) where += " AND " + unindexed_predicate(random);
      std::string text = "SELECT link.s, big.k, big.n, big.t, big.d FROM link, big WHERE " + where;
      compare(source, text, planned);
      if (HasFatalFailure()) return;
      count_first(text.c_str());
      text = "SELECT big.k, link.s FROM big, link WHERE " + unindexed_predicate(random) +
             " AND big.k = link.r" + (random() % 2 ? " AND " + random_predicate(random, "big.") : "");
      compare(source, text, planned);
      if (HasFatalFailure()) return;
      count_first(text.c_str());
    }
    EXPECT_GT(planned, 60) << source;
    EXPECT_GT(from_big, 10) << source;
    EXPECT_GT(from_link, 10) << source;
  }
}

// The first table of a join by the estimates, and the rows equal to those
// of every combination read linearly. big has 80 records, link 40, cust 3,
// ord 5.
struct JoinOrderCase {
  const char* text;
  const char* plan;
};

std::string plan_text(const STMT* stmt) {
  std::string s;
  for (const PLAN* p = stmt->optimization_list; p != nullptr; p = p->next) {
    if (!s.empty()) s += "; ";
    s += std::string(1, p->type) + " " + p->table->correlation_name;
    if (p->type == 'R') s += std::string(" -> ") + p->related_table->correlation_name + " " + p->side;
  }
  return s;
}

TEST(JoinOrder, TheCheaperFirstTableDrivesAndTheRowsStayTheSame) {
  const JoinOrderCase cases[] = {
      // Each link record looks up its big record by the unique index: kept.
      {"SELECT link.s, big.k FROM link, big WHERE link.r = big.k", "  link; R link -> big R"},
      {"SELECT link.s, big.k FROM big, link WHERE link.r = big.k", "  link; R link -> big R"},
      // A restriction on an unindexed field of big: the big records it keeps
      // drive, each reading its links through the index on r.
      {"SELECT link.s, big.k FROM link, big WHERE link.r = big.k AND big.p = 7", "  big; R big -> link L"},
      {"SELECT link.s, big.k FROM big, link WHERE big.p = 7 AND big.k = link.r", "  big; R big -> link R"},
      {"SELECT link.s, big.k FROM link, big WHERE link.r = big.k AND big.p < 20 AND big.p > 3",
       "  big; R big -> link L"},
      // ... but not when link is restricted as much.
      {"SELECT link.s, big.k FROM link, big WHERE link.r = big.k AND big.p = 7 AND link.s = 2",
       "  link; R link -> big R"},
      // An index predicate on big: it drives already.
      {"SELECT link.s, big.k FROM link, big WHERE link.r = big.k AND big.n = 3", "E big; R big -> link L"},
      // big's index on n (2-byte integers) cannot be looked up with a link's
      // r (4-byte): read from link, every link would read big in record
      // order. big drives, each reading its links through the index on r.
      {"SELECT link.s, big.k FROM link, big WHERE link.r = big.n", "  big; R big -> link L"},
      // Forms this small keep the plan the relationships give.
      {"SELECT ord.oid, cust.name FROM ord, cust WHERE ord.cust = cust.id AND cust.name = 'Ann'",
       "  ord; R ord -> cust R"},
  };
  for (const char* source : {"Run", "Run1"}) {
    for (const JoinOrderCase& c : cases) {
      {
        Runner runner(source);
        ASSERT_TRUE(runner.prepare(c.text));
        EXPECT_EQ(plan_text(runner.stmt()), c.plan) << c.text;
      }
      int planned = 0;
      compare(source, c.text, planned);
      if (HasFatalFailure()) return;
    }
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

TEST(RandomPlans, IndexesOfEveryKindReadAsLinearReads) {
  for (const char* source : {"Run", "Run1", "RunV", "RunV1"}) {
    std::mt19937 random(4711);
    int planned = 0;
    for (int i = 0; i < 250; ++i) {
      compare(source,
              "SELECT k, n, f, t, c, h, p, ch, d FROM assort WHERE " + assort_condition(random, "", 2),
              planned);
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(planned, 90) << source;
  }
}

// A form joined with itself under two correlation names, the second one
// also the form's own name: relationships through indexes of every kind
// (a fast-text one among them), and nested linear reads.
TEST(RandomPlans, SelfJoinsReadAsLinearReads) {
  static const char* const joins[] = {"a.n = assort.n", "assort.t = a.t", "a.c = assort.c", "assort.h = a.h",
                                      "a.k = assort.k", "a.p = assort.n", "a.k < assort.k"};
  for (const char* source : {"Run", "Run1", "RunV", "RunV1"}) {
    std::mt19937 random(99);
    int planned = 0;
    for (int i = 0; i < 70; ++i) {
      std::string where = joins[random() % std::size(joins)];
      where += " AND (" + assort_condition(random, random() % 2 ? "a." : "assort.", 1) + ")";
      if (random() % 3 == 0) where += " AND (" + assort_condition(random, "assort.", 1) + ")";
      compare(source, "SELECT a.k, assort.k, a.h, assort.c FROM assort a, assort WHERE " + where, planned);
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(planned, 45) << source;
  }
}

TEST(RandomPlans, TheThreeTruthValuesPartitionEverySelection) {
  for (const char* source : {"Run", "Run1", "RunV", "RunV1"}) {
    std::mt19937 random(31337);
    int planned = 0;
    for (int i = 0; i < 120; ++i) {
      const std::string q = random() % 3 == 0 ? "k >= 0" : assort_condition(random, "", 1);
      check_partition(source, "SELECT k, n, f, t, c, h, ch, d FROM assort", q,
                      assort_condition(random, "", 2), planned);
      if (HasFatalFailure()) return;
    }
    for (int i = 0; i < 30; ++i) {
      const std::string q = std::string(random() % 2 ? "a.n = b.n" : "a.h = b.h") + " AND (" +
                            assort_condition(random, "a.", 1) + ")";
      check_partition(source, "SELECT a.k, b.k FROM assort a, assort b", q, assort_condition(random, "b.", 1),
                      planned);
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(planned, 150) << source;
  }
}

// MIN and MAX of every field type (and the counts) over the records the
// planned reads select equal those over the linear reads: one row each, in
// the fields' own encodings.
TEST(RandomPlans, SetFunctionsOverIndexReadsEqualLinearReads) {
  std::string items;
  for (const char* f : {"k", "n", "t", "p", "d", "tm", "c", "f", "g", "ns"})
    items += std::string(items.empty() ? "" : ", ") + "MIN(" + f + "), MAX(" + f + ")";
  items += ", COUNT(t), COUNT(*)";
  for (const char* source : {"Run", "Run1"}) {
    std::mt19937 random(31);
    int planned = 0;
    for (int i = 0; i < 60; ++i) {
      std::string where = random_predicate(random, "");
      if (random() % 3 == 0) where += " OR " + random_predicate(random, "");
      compare(source, "SELECT " + items + " FROM big WHERE " + where, planned);
      if (HasFatalFailure()) return;
      compare(source,
              "SELECT MIN(big.t), MAX(big.d), MIN(link.s), MAX(big.c), COUNT(*) FROM link, big WHERE "
              "link.r = big.k AND " +
                  random_predicate(random, "big."),
              planned);
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(planned, 60) << source;
  }
}

// The outer loop passes over the big records whose restriction fails: the
// links are looked up only for those it keeps. Each kept record costs one
// key search and one read past its last link, each row one read, on top
// of the reads of big alone.
TEST(JoinOrder, AnOuterRestrictionKeepsTheInnerLookupsToTheRecordsItSelects) {
  for (const char* source : {"Run", "Run1"}) {
    Runner alone(source);
    const Outcome kept = alone.run("SELECT k FROM big WHERE p = 7");
    ASSERT_EQ(kept.rc, 0) << kept.sqlstate;
    const std::int32_t big_reads = alone.stmt()->reads;
    Runner join(source);
    const Outcome rows = join.run("SELECT link.s, big.k FROM link, big WHERE link.r = big.k AND big.p = 7");
    ASSERT_EQ(rows.rc, 0) << rows.sqlstate;
    ASSERT_EQ(plan_text(join.stmt()), "  big; R big -> link L");
    ASSERT_FALSE(kept.rows.empty());
    EXPECT_LE(join.stmt()->reads, big_reads + 2 * static_cast<std::int32_t>(kept.rows.size()) +
                                      static_cast<std::int32_t>(rows.rows.size()))
        << source;
  }
}

}  // namespace
}  // namespace run_test
