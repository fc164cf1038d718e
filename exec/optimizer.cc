#include "exec/optimizer.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "database/metadata.h"
#include "engine/field_types.h"
#include "exec/conjuncts.h"
#include "platform/heap.h"
#include "platform/log.h"
#include "sql/tree_free.h"

namespace {

using platform::LogId;

constexpr std::uint8_t kIndexed = 0x02;
constexpr std::uint8_t kUnique = 0x08;

// Values of PRED::optimized.
constexpr std::int32_t kIndexPredicate = 1;
constexpr std::int32_t kRelationship = 2;

// A column usable for an index read: resolved to a table and indexed.
const COL* indexed(const COL* column) {
  if (column == nullptr || column->table == nullptr) return nullptr;
  return (column->attributes & kIndexed) != 0 ? column : nullptr;
}

// The column of a plain column reference (no arithmetic), else null.
const COL* plain_column(const void* operand) {
  auto* e = static_cast<const EXPR*>(operand);
  if (e == nullptr || e->kind != kKindColumn || e->op != ' ') return nullptr;
  return static_cast<const COL*>(e->operand);
}

// Whether an expression reads no column: its value is known before any
// record of the table is read.
bool constant(const EXPR* e) {
  for (; e != nullptr; e = e->right) {
    if (e->kind == kKindColumn || e->kind == kKindFunction || e->kind == kKindStar) return false;
    if (e->kind == kKindParenthesis && !constant(static_cast<const EXPR*>(e->operand))) return false;
  }
  return true;
}

// LIKE reads through an index only with a literal prefix: the index range
// then holds exactly the records that begin with it. A leading wildcard, or
// a pattern known only at execution, would end the range at the first
// record that does not match.
bool literal_prefix(const PRED* p) {
  if (p->pattern_kind != '\'' || p->operand3 == nullptr) return false;
  char first = static_cast<const char*>(p->operand3)[0];
  return first != '\0' && first != '%' && first != '_';
}

// A fast-text index keeps 4-byte hashes of its texts in hash order: it finds
// the records of one value (those sharing its hash, the blank text's being
// 0), never a range of values or a prefix. Asked while the statement is
// prepared, when the forms' field definitions are loaded.
bool fast_text(const COL* column) {
  return QM_field_index_type(column->table->table_name, column->column_name) == 'F';
}

// IS NULL reads through an index only where every NULL key sorts below
// every other key (texts, short dates, integers, whose blank image is the
// lowest number). The blank of F and D is -0.0, which sorts among the
// zeros; a choice number beyond the form's choices and a long date's day
// number beyond 31 December 9999 read as NULL too, but sort after every
// value.
bool blank_sorts_first(const COL* column) {
  if (column->data_type == 'F' || column->data_type == 'D') return false;
  if (column->field_type == kFieldChoice) return false;
  // The engine answers a field's numeric type plus one.
  return !is_long_date(static_cast<std::uint8_t>(column->field_type),
                       static_cast<std::uint8_t>(column->number_type - 1), QM_DataEase_version());
}

// ---- Estimates ------------------------------------------------------------
// What a plan costs, from what is known before any record is read: the
// number of records of each form (the dictionary keeps it), which reads go
// through an index, and whether that index is unique. The units are record
// reads in record order, which the engine reads in chunks; a record read by
// the number an index entry holds costs a seek of its own, and a key
// search from an index's root a few block reads.
constexpr double kLinearRead = 1.0;
constexpr double kIndexedRead = 2.0;
constexpr double kKeySearch = 3.0;

// The share of records a condition is taken to keep when nothing is known
// of its values: an equality keeps a tenth, a range a third.
constexpr double kEqual = 0.1;
constexpr double kRange = 1.0 / 3.0;
constexpr double kBetween = 0.25;
constexpr double kPattern = 0.25;  // LIKE with a leading wildcard

// Another first table is taken only when its plan is estimated at less
// than this share of the plan the relationships give first, and saves at
// least this many reads: estimates this rough must not turn plans that are
// good already, nor those of forms so small that any plan is quick.
constexpr double kClearlyCheaper = 0.5;
constexpr double kWorthChanging = 100.0;

class Estimator {
 public:
  // False when a form's record count cannot be had: the plans are then
  // left as the relationships give them.
  bool start(STMT* stmt) {
    stmt_ = stmt;
    for (const TABLE* t = stmt->tables; t != nullptr; t = t->next) {
      const std::int32_t n = QM_existing_records(t->table_name);
      if (n < 0) return false;
      counts_.push_back({t, static_cast<double>(n)});
    }
    return ODBC_SQL_conjuncts(stmt, conjuncts_);
  }

  // The reads of the nested loops of `plan`: each entry is run once for
  // every combination of the entries outside it that its conjuncts let
  // through.
  double cost(const PLAN* plan) const {
    std::vector<bool> applied(conjuncts_.size(), false);
    double combinations = 1.0;
    double total = 0.0;
    std::uint64_t read = 0;
    for (const PLAN* p = plan; p != nullptr; p = p->next) {
      const TABLE* table = p->type == 'R' ? p->related_table : p->table;
      const double records = count(table);
      switch (p->type) {
        case 'E': {
          const double kept = records * selectivity('P', p->predicate);
          total += combinations * (kKeySearch + kept * kIndexedRead);
          combinations *= kept;
          break;
        }
        case 'R': {
          const double per_key =
              unique_related(p) ? std::min(1.0, records) : records / std::max(1.0, count(p->table));
          // A key the indexed field cannot be given reads the related
          // table in record order for every combination.
          total += combinations * (keyed(p) ? kKeySearch + per_key * kIndexedRead : records * kLinearRead);
          combinations *= per_key;
          break;
        }
        default:
          total += combinations * records * kLinearRead;
          combinations *= records;
          break;
      }
      read |= ODBC_SQL_table_bit(stmt_, table);
      for (std::size_t i = 0; i < conjuncts_.size(); ++i) {
        const Conjunct& c = conjuncts_[i];
        if (applied[i] || !c.known || (c.tables & ~read) != 0) continue;
        applied[i] = true;
        // The predicate that drives the read keeps nothing more.
        if (p->type != ' ' && c.node == p->predicate) continue;
        combinations *= selectivity(c.kind, c.node);
      }
    }
    return total;
  }

 private:
  double count(const TABLE* t) const {
    for (const auto& [table, n] : counts_) {
      if (table == t) return n;
    }
    return 0.0;
  }

  static bool unique_related(const PLAN* p) {
    const COL* indexed = plain_column(p->side == 'L' ? p->predicate->operand2 : p->predicate->operand3);
    return indexed != nullptr && (indexed->attributes & kUnique) != 0;
  }

  // Whether the executor can make the key of the related table's index
  // from the value of the column joined with it: the same encoding, texts
  // of any length, or a 2-byte integer widened for a 4-byte one.
  static bool keyed(const PLAN* p) {
    const COL* left = plain_column(p->predicate->operand2);
    const COL* right = plain_column(p->predicate->operand3);
    if (left == nullptr || right == nullptr) return false;
    const COL* indexed = p->side == 'L' ? left : right;
    const COL* from = p->side == 'L' ? right : left;
    const bool text = indexed->data_type == 'C' || indexed->data_type == 'M';
    if (indexed->data_type == from->data_type && !text) return indexed->field_size == from->field_size;
    if (indexed->data_type == from->data_type)
      return indexed->field_type == from->field_type &&
             (indexed->field_type == 1 || indexed->field_type == 13);
    return indexed->data_type == 'L' && from->data_type == 'I';
  }

  double selectivity(char kind, const void* node) const {
    if (node == nullptr) return 1.0;
    if (kind == 'P') return predicate_selectivity(static_cast<const PRED*>(node));
    const auto* c = static_cast<const COND*>(node);
    if (kind == '!') return 1.0 - selectivity(c->right_kind, c->right);
    const double left = selectivity(c->left_kind, c->left);
    const double right = selectivity(c->right_kind, c->right);
    if (kind == '&') return left * right;
    if (kind == '|') return left + right - left * right;
    return 1.0;
  }

  double predicate_selectivity(const PRED* p) const {
    const bool negated = p->op[0] == '!' && p->kind != 'N';
    double kept = 1.0;
    switch (p->kind) {
      case 'C': {
        const COL* left = plain_column(p->operand2);
        const COL* right = plain_column(p->operand3);
        if (std::strcmp(p->op, "<>") == 0) return 1.0 - kEqual;
        if (std::strcmp(p->op, "=") != 0) return kRange;
        // One record of a unique index's table matches a value.
        double least = kEqual;
        for (const COL* column : {left, right}) {
          if (column != nullptr && (column->attributes & (kIndexed | kUnique)) == (kIndexed | kUnique))
            least = std::min(least, 1.0 / std::max(1.0, count(column->table)));
        }
        return least;
      }
      case 'B':
        kept = kBetween;
        break;
      case 'I': {
        double values = 0.0;
        for (const VALUE* v = static_cast<const VALUE*>(p->operand3); v != nullptr; v = v->next)
          values += 1.0;
        kept = std::min(0.5, values * kEqual);
        break;
      }
      case 'L':
        kept = literal_prefix(p) ? kEqual : kPattern;
        break;
      case 'N':
        // IS NULL "!!", IS NOT NULL "=!".
        return p->op[0] == '!' ? kEqual : 1.0 - kEqual;
      default:
        return 1.0;
    }
    return negated ? 1.0 - kept : kept;
  }

  STMT* stmt_ = nullptr;
  std::vector<std::pair<const TABLE*, double>> counts_;
  std::vector<Conjunct> conjuncts_;
};

// A plan detached from the statement, released unless handed back.
struct DetachedPlan {
  PLAN* first = nullptr;
  DetachedPlan() = default;
  DetachedPlan(const DetachedPlan&) = delete;
  DetachedPlan& operator=(const DetachedPlan&) = delete;
  ~DetachedPlan() { ODBC_SQL_free_plan(first); }
  void take(PLAN*& from) {
    ODBC_SQL_free_plan(first);
    first = from;
    from = nullptr;
  }
};

class Optimizer {
 public:
  explicit Optimizer(STMT* stmt) : stmt_(stmt) {}

  int run();

 private:
  int index_predicate(const COL* column, PRED* p, std::uint32_t location);
  int relation(TABLE* from, TABLE* to, PRED* p, char side, bool unique, std::uint32_t location);
  // 1 covered, 0 not, -1 failed.
  int analyse_predicate(PRED* p);
  int analyse(char kind, void* node);
  int push(char type, TABLE* table, TABLE* related, PRED* p, char side, std::uint32_t location,
           bool posted = true);
  // 1 success, 0 failure, -1 failed to allocate.
  int search(RELATION* list);
  // 1 built into optimization_list, 0 not every table reached (nothing
  // left), -1 failed.
  int plan_from(TABLE* candidate, char type, std::uint32_t location);
  int first_table();
  // 1, or -1 failed to allocate.
  int cheapest_first_table(TABLE* first);
  // 1 entry made, 0 none, -1 failed.
  int index_union(char kind, void* node);
  int default_plan();

  STMT* stmt_;
};

int Optimizer::index_predicate(const COL* column, PRED* p, std::uint32_t location) {
  auto* entry = static_cast<OPTEXPR*>(platform::heap_alloc(sizeof(OPTEXPR), "OPTEXPR"));
  if (entry == nullptr) return ODBC_SQL_post_error(stmt_, "S1001", location);
  TABLE* table = column->table;
  entry->table = table;
  entry->predicate = p;
  entry->unique = (column->attributes & kUnique) != 0 ? 1 : 0;
  entry->next = table->expression_list;
  table->expression_list = entry;
  ++table->expressions;
  p->optimized = kIndexPredicate;
  return 1;
}

int Optimizer::relation(TABLE* from, TABLE* to, PRED* p, char side, bool unique, std::uint32_t location) {
  auto* entry = static_cast<RELATION*>(platform::heap_alloc(sizeof(RELATION), "RELATION"));
  if (entry == nullptr) return ODBC_SQL_post_error(stmt_, "S1001", location);
  entry->from_table = from;
  entry->to_table = to;
  entry->predicate = p;
  entry->side = side;
  entry->next = from->relationship_list;
  from->relationship_list = entry;
  ++from->foreign_keys;
  if (unique) ++to->primary_keys;
  p->optimized = kRelationship;
  // A column compared with another of its own table reaches no other
  // table: it does not make the clause covered (an index union could not
  // read it).
  return from != to ? 1 : 0;
}

int Optimizer::analyse_predicate(PRED* p) {
  switch (p->kind) {
    case 'B': {
      const COL* column = indexed(plain_column(p->operand1));
      if (std::strcmp(p->op, "><") != 0 || column == nullptr || fast_text(column)) return 0;
      if (!constant(static_cast<const EXPR*>(p->operand2)) ||
          !constant(static_cast<const EXPR*>(p->operand3)))
        return 0;
      return index_predicate(column, p, 43111);
    }
    case 'C': {
      const COL* left = plain_column(p->operand2);
      if (left == nullptr || left->table == nullptr) return 0;
      const COL* right = plain_column(p->operand3);
      if (right != nullptr) {
        // A relationship read positions on the equal key: only equality
        // joins become relationships; other comparisons stay predicates.
        if (right->table == nullptr || std::strcmp(p->op, "=") != 0) return 0;
        int made = 0;
        if (indexed(left) != nullptr) {
          int rc = relation(right->table, left->table, p, 'L', (left->attributes & kUnique) != 0, 43121);
          if (rc < 0) return -1;
          made |= rc;
        }
        if (indexed(right) != nullptr) {
          int rc = relation(left->table, right->table, p, 'R', (right->attributes & kUnique) != 0, 43122);
          if (rc < 0) return -1;
          made |= rc;
        }
        return made;
      }
      if (std::strcmp(p->op, "<>") == 0 || indexed(left) == nullptr) return 0;
      if (std::strcmp(p->op, "=") != 0 && fast_text(left)) return 0;
      // The key to position on must be known before the table is read.
      if (!constant(static_cast<const EXPR*>(p->operand3))) return 0;
      return index_predicate(left, p, 43123);
    }
    case 'L': {
      const COL* column = indexed(static_cast<const COL*>(p->operand2));
      if (std::strcmp(p->op, "~") != 0 || column == nullptr || !literal_prefix(p) || fast_text(column))
        return 0;
      return index_predicate(column, p, 43131);
    }
    case 'N': {
      const COL* column = indexed(static_cast<const COL*>(p->operand2));
      if (std::strcmp(p->op, "!!") != 0 || column == nullptr || !blank_sorts_first(column)) return 0;
      return index_predicate(column, p, 43141);
    }
    default:
      return 0;
  }
}

int Optimizer::analyse(char kind, void* node) {
  if (node == nullptr) return 1;
  if (kind == 'P') {
    auto* p = static_cast<PRED*>(node);
    p->optimized = 0;
    return analyse_predicate(p);
  }
  if (kind != '&' && kind != '|') return 0;  // NOT is never analysed
  auto* c = static_cast<COND*>(node);
  int left = analyse(c->left_kind, c->left);
  if (left < 0) return -1;
  int right = analyse(c->right_kind, c->right);
  if (right < 0) return -1;
  return kind == '&' ? (left || right) : (left && right);
}

// Clears the planner flags of the predicates under a NOT, which analyse
// does not visit.
void clear_flags(char kind, void* node) {
  if (node == nullptr) return;
  if (kind == 'P') {
    static_cast<PRED*>(node)->optimized = 0;
    return;
  }
  if (kind != '&' && kind != '|' && kind != '!') return;
  auto* c = static_cast<COND*>(node);
  clear_flags(c->left_kind, c->left);
  clear_flags(c->right_kind, c->right);
}

int Optimizer::push(char type, TABLE* table, TABLE* related, PRED* p, char side, std::uint32_t location,
                    bool posted) {
  auto* entry = static_cast<PLAN*>(platform::heap_alloc(sizeof(PLAN), "PLAN"));
  if (entry == nullptr) {
    if (posted) return ODBC_SQL_post_error(stmt_, "S1001", location);
    SQLPostError(stmt_->error, "S1001", 0);
    return -1;
  }
  entry->type = type;
  entry->table = table;
  entry->related_table = related;
  entry->predicate = p;
  entry->side = side;
  entry->next = stmt_->optimization_list;
  stmt_->optimization_list = entry;
  return 0;
}

int Optimizer::search(RELATION* list) {
  for (RELATION* r = list; r != nullptr; r = r->next) {
    if (r->to_table->hit) continue;
    r->to_table->hit = 1;
    ++stmt_->hit_tables;
    int found;
    if (stmt_->hit_tables == stmt_->table_count) {
      platform::log_printf(LogId::Trace, "********** BINGO **********\n");
      found = 1;
    } else {
      found = search(r->to_table->relationship_list);
      if (found == 0) found = search(r->next);
    }
    if (found < 0) return -1;
    if (push('R', r->from_table, r->to_table, r->predicate, r->side, 43151) < 0) return -1;
    return found;
  }
  return 0;
}

int Optimizer::plan_from(TABLE* candidate, char type, std::uint32_t location) {
  for (TABLE* t = stmt_->tables; t != nullptr; t = t->next) t->hit = 0;
  stmt_->hit_tables = 1;
  candidate->hit = 1;
  int found = search(candidate->relationship_list);
  if (found < 0) return -1;
  if (found == 0) {
    ODBC_SQL_free_plan(stmt_->optimization_list);
    stmt_->optimization_list = nullptr;
    return 0;
  }
  PRED* p = type == 'E' ? candidate->expression_list->predicate : nullptr;
  if (push(type, candidate, nullptr, p, 0, location, location != 0) < 0) return -1;
  return 1;
}

int Optimizer::first_table() {
  struct Pass {
    bool needs_expressions;
    bool no_primary_keys;
    char type;
    std::uint32_t location;  // 0: posted without one
  };
  constexpr Pass kPasses[] = {
      {true, true, 'E', 43172}, {true, false, 'E', 43173}, {false, true, ' ', 43174}, {false, false, ' ', 0}};
  for (const Pass& pass : kPasses) {
    for (TABLE* candidate = stmt_->tables; candidate != nullptr; candidate = candidate->next) {
      if (candidate->foreign_keys <= 0) continue;
      if (pass.needs_expressions && candidate->expressions <= 0) continue;
      if (pass.no_primary_keys && candidate->primary_keys != 0) continue;
      int built = plan_from(candidate, pass.type, pass.location);
      if (built < 0) return -1;
      if (built == 0) continue;
      stmt_->rushmore = 0;
      return cheapest_first_table(candidate);
    }
  }
  return 0;
}

// The relationships reach every table from `first`, whose plan is built.
// Each other table from which they reach every table is costed too (read
// through its index predicate when it has one, as `first` would be): a
// restriction on a small table that the relationships do not favour (an
// unindexed field, or a table that a unique index reaches) can make it the
// cheaper one to drive from. The cheapest replaces the plan of `first` only
// when it is clearly cheaper; with a record count unknown, `first` stays.
// Traces "Estimate: '%s' %.0f\n" (first table, cost) for each plan costed.
int Optimizer::cheapest_first_table(TABLE* first) {
  if (stmt_->table_count < 2) return 1;
  Estimator estimator;
  if (!estimator.start(stmt_)) return 1;
  const double first_cost = estimator.cost(stmt_->optimization_list);
  platform::log_printf(LogId::Trace, "Estimate: '%s' %.0f\n", first->correlation_name, first_cost);
  DetachedPlan kept;
  kept.take(stmt_->optimization_list);
  DetachedPlan best;
  double best_cost = first_cost;
  for (TABLE* candidate = stmt_->tables; candidate != nullptr; candidate = candidate->next) {
    if (candidate == first || candidate->foreign_keys <= 0) continue;
    const bool indexed_read = candidate->expressions > 0;
    int built = plan_from(candidate, indexed_read ? 'E' : ' ', indexed_read ? 43173 : 43174);
    if (built < 0) return -1;
    if (built == 0) continue;
    const double cost = estimator.cost(stmt_->optimization_list);
    platform::log_printf(LogId::Trace, "Estimate: '%s' %.0f\n", candidate->correlation_name, cost);
    if (cost < best_cost) {
      best.take(stmt_->optimization_list);
      best_cost = cost;
    } else {
      ODBC_SQL_free_plan(stmt_->optimization_list);
      stmt_->optimization_list = nullptr;
    }
  }
  if (best.first != nullptr && best_cost < first_cost * kClearlyCheaper &&
      first_cost - best_cost >= kWorthChanging)
    stmt_->optimization_list = std::exchange(best.first, nullptr);
  else
    stmt_->optimization_list = std::exchange(kept.first, nullptr);
  return 1;
}

// Whether the index predicates under a node hold every record that
// satisfies it: a predicate read through an index, an AND with such a side,
// an OR whose sides both are. The union is built only from such nodes.
bool covered(char kind, const void* node) {
  if (node == nullptr) return false;
  if (kind == 'P') return static_cast<const PRED*>(node)->optimized == kIndexPredicate;
  const auto* c = static_cast<const COND*>(node);
  if (kind == '&') return covered(c->left_kind, c->left) || covered(c->right_kind, c->right);
  if (kind == '|') return covered(c->left_kind, c->left) && covered(c->right_kind, c->right);
  return false;
}

int Optimizer::index_union(char kind, void* node) {
  if (node == nullptr) return 0;
  if (kind == 'P') {
    auto* p = static_cast<PRED*>(node);
    if (p->optimized != kIndexPredicate) return 0;
    if (push('E', stmt_->tables, nullptr, p, 0, 43161) < 0) return -1;
    return 1;
  }
  auto* c = static_cast<COND*>(node);
  if (kind == '&') {
    // One covered side is enough for an AND. A side that is not covered
    // must not be walked: the ranges found in it (those of an OR with an
    // unindexed side) would hold only some of its records, and a record
    // outside them that satisfies the whole clause would be lost.
    if (covered(c->left_kind, c->left)) return index_union(c->left_kind, c->left);
    if (covered(c->right_kind, c->right)) return index_union(c->right_kind, c->right);
    return 0;
  }
  if (kind == '|') {
    int left = index_union(c->left_kind, c->left);
    if (left < 0) return -1;
    int right = index_union(c->right_kind, c->right);
    if (right < 0) return -1;
    return left || right;
  }
  return 0;
}

int Optimizer::default_plan() {
  stmt_->rushmore = 0;
  for (TABLE* t = stmt_->tables; t != nullptr; t = t->next) {
    if (t->expression_list != nullptr && stmt_->or_count == 0) {
      if (push('E', t, nullptr, t->expression_list->predicate, 0, 43175) < 0) return -1;
    } else if (push(' ', t, nullptr, nullptr, 0, 43176) < 0) {
      return -1;
    }
  }
  return 1;
}

int Optimizer::run() {
  platform::log_printf(LogId::Trace, "ODBC_SQL_optimize_query (%p)\n", static_cast<void*>(stmt_));
  // A statement prepared once is planned once; these start empty.
  ODBC_SQL_free_plan(stmt_->optimization_list);
  stmt_->optimization_list = nullptr;
  stmt_->hit_tables = 0;
  clear_flags(stmt_->where_kind, stmt_->where);
  int covered = analyse(stmt_->where_kind, stmt_->where);
  if (covered < 0) return -1;
  stmt_->rushmore = covered != 0 && stmt_->table_count == 1 ? 1 : 0;

  platform::log_printf(LogId::Trace, "Tables: %d\n", stmt_->table_count);
  platform::log_printf(LogId::Trace, "Rushmore: %d\n", stmt_->rushmore);
  platform::log_printf(LogId::Trace, "ORs: %d\n", stmt_->or_count);
  platform::log_printf(LogId::Trace, "Hit Tables: %d\n", stmt_->hit_tables);
  for (const TABLE* t = stmt_->tables; t != nullptr; t = t->next) {
    platform::log_printf(LogId::Trace, "Table: %s\n", t->correlation_name);
    platform::log_printf(LogId::Trace, "Expressions: %d\n", t->expressions);
    platform::log_printf(LogId::Trace, "Primary Keys: %d\n", t->primary_keys);
    platform::log_printf(LogId::Trace, "Foreign Keys: %d\n", t->foreign_keys);
    platform::log_printf(LogId::Trace, "Columns: %d\n", t->columns);
  }

  if (stmt_->or_count == 0) {
    int found = first_table();
    if (found < 0) return -1;
    if (found > 0) return 1;
  }
  if (stmt_->rushmore != 0 && stmt_->or_count > 0) {
    int made = index_union(stmt_->where_kind, stmt_->where);
    if (made < 0) return -1;
    if (made > 0) return 1;
  }
  return default_plan();
}

}  // namespace

int ODBC_SQL_optimize_query(STMT* stmt) {
  try {
    return Optimizer(stmt).run();
  } catch (...) {
    return ODBC_SQL_post_error(stmt, "S1001", 43161);
  }
}
