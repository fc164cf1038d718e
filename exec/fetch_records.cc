#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <vector>

#include "database/metadata.h"
#include "engine/compare.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/lookup.h"
#include "engine/records.h"
#include "exec/conjuncts.h"
#include "exec/convert_to_field.h"
#include "exec/evaluate_expression.h"
#include "exec/evaluate_predicate.h"
#include "exec/like_pattern.h"
#include "exec/record_selection.h"
#include "exec/resolved_field.h"
#include "index/index_range.h"
#include "index/indexed_records.h"
#include "platform/temp_file.h"

namespace {

constexpr std::int32_t kEnd = kErrorEndOfFile;

// Where an index range ends. kUpper: at the first record whose field is a
// value and fails `upper` (the predicate's upper side: keys ascend, so no
// later key can pass it). kPrefix: at the first record whose text value no
// longer begins with the LIKE pattern's literal prefix and sorts after it.
// kNull: at the first value after the blanks (IS NULL), except where blanks
// are not the lowest keys (floats and doubles, whose blank image is -0).
// kHash: at the first entry of a fast-text index whose key (the hash of a
// text) is not the hash of the value looked up. Such an index is in hash
// order, not text order: the records of one value are those sharing its
// hash, among them any other text that hashes alike.
enum class RangeEnd { kNone, kUpper, kPrefix, kNull, kHash };

// Longest LIKE prefix kept as a key; a longer field reads its whole range.
constexpr std::size_t kPrefixMax = 256;

// One loop's position: the form and indexed field read and how the range
// ends. Lives in the loop's stack frame, so positioning allocates nothing.
struct Cursor {
  const char* form = nullptr;  // correlation name of the table read
  COL* column = nullptr;       // the indexed column ('E', 'R'); null for linear reads
  RangeEnd end = RangeEnd::kNone;
  PRED upper{};                // kUpper: the predicate that must hold
  const PRED* test = nullptr;  // kUpper: `upper` or the entry's own predicate
  std::size_t prefix_length = 0;
  char prefix[kPrefixMax + 1] = {};
  std::uint8_t key[kPrefixMax] = {};         // kPrefix: the prefix in the field's encoding
  const std::uint8_t* sort_table = nullptr;  // kPrefix: the database's collating table
  std::uint8_t hash[4] = {};                 // kHash: the fast-text key of the value
  bool linear = false;                       // an 'R' entry whose key cannot be formed reads linearly
  // An 'E' entry read as one range of its index (read_range): positioning
  // only notes where the range starts, `start` (null: at the first key).
  bool range = false;
  const void* start = nullptr;
};

// What positioning answers for a range read: the range is to be read from
// `start`.
constexpr std::int32_t kRangeStart = std::numeric_limits<std::int32_t>::max();

std::int32_t read_failed(STMT* stmt, std::int32_t code, std::uint32_t location) {
  SQLPostError(stmt->error, "S1000", location, code);
  return -1;
}

COL* expression_column(void* operand) {
  auto* e = static_cast<EXPR*>(operand);
  while (e != nullptr && e->kind == kKindParenthesis && e->op == ' ') e = static_cast<EXPR*>(e->operand);
  if (e == nullptr || e->kind != kKindColumn || e->op != ' ') return nullptr;
  return static_cast<COL*>(e->operand);
}

bool text_column(const COL* col) {
  return (col->data_type == 'C' || col->data_type == 'M') && (col->field_type == 1 || col->field_type == 13);
}

// Evaluates `expression` and converts it into the column's value, the key
// of an index read. 1 a key, 0 NULL (nothing can compare equal to it or lie
// beyond it), 2 a value the field cannot hold (the read then starts at the
// first key, the range test deciding), -1 after posting.
int key_value(STMT* stmt, COL* col, EXPR* expression) {
  Value v;
  if (ODBC_SQL_evaluate_expression(stmt, expression, v) < 0) return -1;
  if (v.is_null()) return 0;
  if (v.column == col) return 1;
  if (v.column != nullptr) return 2;
  const ErrorSlot before = stmt->error;
  const int rc = ODBC_SQL_convert_to_field(col, static_cast<SQLSMALLINT>(v.type), v.data, v.length,
                                           ConvertPurpose::kCompare);
  if (rc < 0) stmt->error = before;
  // A value made to fit equals no key: the range test decides from the
  // first key on.
  return rc == 0 ? 1 : 2;
}

std::int32_t read_first(Cursor& c) {
  if (c.range) {
    c.start = nullptr;
    return kRangeStart;
  }
  return QM_read_first_indexed_record(c.form, c.column->column_name);
}

bool fast_text_index(const Cursor& c) { return QM_field_index_type(c.form, c.column->column_name) == 'F'; }

// The records of one value through a fast-text index: the read by value
// stands on the first record whose text equals it; the range is the run of
// entries with its hash. No entry with the hash (-43), or none whose record
// equals the value (-59), is an empty range.
std::int32_t read_hash_run(Cursor& c, const void* key) {
  std::int32_t r = QM_read_indexed_record(c.form, c.column->column_name, key);
  if (r == kErrorMatchingKeyNotFound) return kEnd;
  if (r < 0) return r;
  if (QM_get_current_key(c.form, c.column->column_name, c.hash) < 0) return r;
  c.end = RangeEnd::kHash;
  return r;
}

// A key search that finds no equal key answers -43 with the index
// positioned on the next greater key but that record not read: it is read
// here by the number the search left, so that the loop stands on it.
std::int32_t read_key(Cursor& c, const void* key) {
  if (c.range) {
    c.start = key;
    return kRangeStart;
  }
  std::int32_t r = QM_read_indexed_record(c.form, c.column->column_name, key);
  if (r != kErrorMatchingKeyNotFound) return r;
  const std::int32_t next = QMI_context().connection->search_record_number;
  if (next < 0) return kEnd;
  return QM_read_record(c.form, next);
}

// True when `operand` is a literal or a parameter: a bound that can be
// evaluated before any record of any table is read.
bool constant_operand(void* operand) {
  const auto* e = static_cast<const EXPR*>(operand);
  if (e == nullptr || e->op != ' ') return false;
  switch (e->kind) {
    case kKindParameter:
    case kKindString:
    case kKindTinyInt:
    case kKindSmallInt:
    case kKindInteger:
    case kKindDouble:
    case kKindDate:
    case kKindTime:
    case kKindTimestamp:
      return true;
    default:
      return false;
  }
}

bool same_column(const COL* a, const COL* b) {
  return a != nullptr && b != nullptr && a->table == b->table &&
         std::strcmp(a->column_name, b->column_name) == 0;
}

// A comparison of `column` with a constant by one of `ops` that every row of
// the result must satisfy: a conjunct of the WHERE clause, found through AND
// nodes only. `WHERE a >= 5 AND a <= 9` read through the index of a by its
// "<=" predicate starts at 5, and one read by ">=" ends after 9.
PRED* required_bound(STMT* stmt, const PRED* entry, const COL* column, const char* op1, const char* op2) {
  const auto bound = [&](void* node) -> PRED* {
    auto* p = static_cast<PRED*>(node);
    bool is_bound = p != entry && p->kind == 'C' &&
                    (std::strcmp(p->op, op1) == 0 || std::strcmp(p->op, op2) == 0) &&
                    same_column(expression_column(p->operand2), column) && constant_operand(p->operand3);
    return is_bound ? p : nullptr;
  };
  char kind = stmt->where_kind;
  void* node = stmt->where;
  // AND groups to the right: walk the right spine, looking at each left side.
  for (int depth = 0; node != nullptr && depth < 1000; ++depth) {
    if (kind == 'P') return bound(node);
    if (kind != '&') return nullptr;
    auto* c = static_cast<COND*>(node);
    if (c->left_kind == 'P') {
      if (PRED* p = bound(c->left)) return p;
    }
    kind = c->right_kind;
    node = c->right;
  }
  return nullptr;
}

// Positions an 'E' entry on its first candidate. Returns the read's answer,
// kEnd for a range that cannot hold a record, -1 after posting.
std::int32_t position_index(STMT* stmt, PLAN* entry, Cursor& c) {
  PRED* p = entry->predicate;
  c.form = entry->table->correlation_name;
  const char* op = p->op;
  switch (p->kind) {
    case 'C': {
      c.column = expression_column(p->operand2);
      if (c.column == nullptr) return -1;
      if (std::strcmp(op, "<") == 0 || std::strcmp(op, "<=") == 0) {
        c.end = RangeEnd::kUpper;
        c.test = p;
        // Start at a required lower bound rather than at the first key.
        if (PRED* lower = required_bound(stmt, p, c.column, ">", ">=")) {
          int k = key_value(stmt, c.column, static_cast<EXPR*>(lower->operand3));
          if (k < 0) return -1;
          if (k == 0) return kEnd;
          if (k == 1) return read_key(c, c.column->value);
        }
        return read_first(c);
      }
      if (std::strcmp(op, ">") == 0 || std::strcmp(op, ">=") == 0) {
        // End at a required upper bound rather than at the last key.
        if (PRED* upper = required_bound(stmt, p, c.column, "<", "<=")) {
          c.end = RangeEnd::kUpper;
          c.test = upper;
        }
      }
      const bool equal = std::strcmp(op, "=") == 0;
      if (equal) {
        c.end = RangeEnd::kUpper;
        c.upper.kind = 'C';
        c.upper.operand2 = p->operand2;
        c.upper.operand3 = p->operand3;
        std::memcpy(c.upper.op, "<=", 3);
        c.test = &c.upper;
      }
      int k = key_value(stmt, c.column, static_cast<EXPR*>(p->operand3));
      if (k < 0) return -1;
      if (k == 0) return kEnd;
      if (equal && fast_text_index(c)) {
        // A value the field cannot hold has no hash to look up: the whole
        // index is read, the predicate deciding.
        c.end = RangeEnd::kNone;
        return k == 1 ? read_hash_run(c, c.column->value) : read_first(c);
      }
      return k == 1 ? read_key(c, c.column->value) : read_first(c);
    }
    case 'B': {
      c.column = expression_column(p->operand1);
      if (c.column == nullptr) return -1;
      c.end = RangeEnd::kUpper;
      c.upper.kind = 'C';
      c.upper.operand2 = p->operand1;
      c.upper.operand3 = p->operand3;
      std::memcpy(c.upper.op, "<=", 3);
      c.test = &c.upper;
      int k = key_value(stmt, c.column, static_cast<EXPR*>(p->operand2));
      if (k < 0) return -1;
      if (k == 0) return kEnd;
      return k == 1 ? read_key(c, c.column->value) : read_first(c);
    }
    case 'N':
      c.column = static_cast<COL*>(p->operand2);
      if (fast_text_index(c)) {
        // The blank text, all NULs, is looked up by its hash.
        std::memset(c.column->value, 0, static_cast<std::size_t>(c.column->field_size));
        return read_hash_run(c, c.column->value);
      }
      if (c.column->data_type != 'F' && c.column->data_type != 'D') c.end = RangeEnd::kNull;
      return read_first(c);
    case 'L': {
      c.column = static_cast<COL*>(p->operand2);
      // The prefix meets the index keys as the field stores text: in the
      // DataEase code page (a pattern holding a character the code page
      // lacks matches nothing; the evaluation says so for every record).
      char room[kLikePatternRoom];
      const char* pattern = nullptr;
      std::size_t length = 0;
      int got = ODBC_SQL_like_pattern(stmt, p, room, sizeof room, pattern, length);
      if (got < 0) return -1;
      if (got == 0) return kEnd;
      const auto size = static_cast<std::size_t>(c.column->field_size);
      std::size_t n = 0;
      if (got == 1 && text_column(c.column) && size <= kPrefixMax) {
        const std::size_t limit = std::min(size, length);
        while (n < limit && pattern[n] != '\0' && pattern[n] != '%' && pattern[n] != '_') ++n;
      }
      if (n == 0) return read_first(c);
      std::memcpy(c.prefix, pattern, n);
      c.prefix[n] = '\0';
      c.prefix_length = n;
      // A text field's key: the prefix's bytes, the rest of the field zero.
      std::memset(c.key, 0, size);
      std::memcpy(c.key, c.prefix, n);
      c.end = RangeEnd::kPrefix;
      c.sort_table = QM_sort_table();
      return read_key(c, c.key);
    }
    default:
      return read_first(c);
  }
}

// The operator seen from the indexed column: "I op F".
const char* indexed_view(const char* op, char side) {
  if (side == 'L') return op;
  if (std::strcmp(op, "<") == 0) return ">";
  if (std::strcmp(op, ">") == 0) return "<";
  if (std::strcmp(op, "<=") == 0) return ">=";
  if (std::strcmp(op, ">=") == 0) return "<=";
  return op;
}

// Positions an 'R' entry: the from column's value of the current record of
// the table read before becomes the key of the related table's index.
std::int32_t position_related(STMT* stmt, PLAN* entry, Cursor& c) {
  PRED* p = entry->predicate;
  COL* left = expression_column(p->operand2);
  COL* right = expression_column(p->operand3);
  if (left == nullptr || right == nullptr) return read_failed(stmt, kErrorFatalSystem, 35501);
  COL* indexed = entry->side == 'L' ? left : right;
  COL* from = entry->side == 'L' ? right : left;
  c.form = entry->related_table->correlation_name;
  c.column = indexed;
  const char* op = indexed_view(p->op, entry->side);
  if (std::strcmp(op, "<") == 0 || std::strcmp(op, "<=") == 0) {
    c.end = RangeEnd::kUpper;
    c.test = p;
    return read_first(c);
  }
  std::int32_t rc = ODBC_SQL_get_field_at(from, static_cast<char*>(from->value),
                                          static_cast<std::size_t>(from->field_size));
  if (rc == kErrorFieldBlank) return kEnd;
  if (rc < 0 && rc != kErrorInvalidChoiceNumber) return read_failed(stmt, rc, 35501);
  auto* key = static_cast<std::uint8_t*>(indexed->value);
  const auto size = static_cast<std::size_t>(indexed->field_size);
  if (indexed->data_type == from->data_type && indexed->data_type != 'C' && indexed->data_type != 'M' &&
      indexed->field_size == from->field_size) {
    std::memcpy(key, from->value, size);
  } else if (indexed->data_type == from->data_type &&
             (indexed->data_type == 'C' || indexed->data_type == 'M') &&
             indexed->field_type == from->field_type &&
             (indexed->field_type == 1 || indexed->field_type == 13)) {
    // Texts of different lengths: the shorter is padded with NULs, as a
    // stored text is.
    std::memset(key, 0, size);
    std::memcpy(key, from->value, std::min(size, static_cast<std::size_t>(from->field_size)));
  } else if (indexed->data_type == 'L' && from->data_type == 'I') {
    std::int16_t v16;
    std::memcpy(&v16, from->value, sizeof v16);
    const std::int32_t v32 = v16;
    std::memcpy(key, &v32, sizeof v32);
  } else {
    // No key of the indexed field's encoding can be made from this value:
    // the related table is read in record order, the join predicate in the
    // WHERE clause deciding.
    c.column = nullptr;
    c.linear = true;
    return QM_read_first_record(c.form);
  }
  if (std::strcmp(op, "=") == 0) {
    if (fast_text_index(c)) return read_hash_run(c, key);
    c.end = RangeEnd::kUpper;
    c.upper.kind = 'C';
    c.upper.operand2 = p->operand2;
    c.upper.operand3 = p->operand3;
    std::memcpy(c.upper.op, entry->side == 'L' ? "<=" : ">=", 3);
    c.test = &c.upper;
  }
  return read_key(c, key);
}

std::int32_t position(STMT* stmt, PLAN* entry, Cursor& c) {
  switch (entry->type) {
    case 'E':
      return position_index(stmt, entry, c);
    case 'R':
      return position_related(stmt, entry, c);
    default:
      c.form = entry->table->correlation_name;
      c.linear = true;
      ++entry->table->records_read;
      return QM_read_first_record(c.form);
  }
}

std::int32_t advance(PLAN* entry, Cursor& c) {
  if (c.linear) {
    if (entry->type == ' ') ++entry->table->records_read;
    return QM_read_next_record(c.form);
  }
  return QM_read_next_indexed_record(c.form, c.column->column_name);
}

// Whether the text begins with the prefix as the index orders texts:
// through the collating table, so that the range holds every key that
// does. ('\x84rger', ä, lies between 'ADMIN' and 'A_B' in the index and
// begins with an A there, though LIKE 'a%', matching ASCII letters only,
// does not select it.)
bool starts_with_prefix(const Cursor& c, const char* text, std::size_t size) {
  for (std::size_t i = 0; i < c.prefix_length; ++i) {
    if (i >= size || text[i] == '\0') return false;
    const auto x = static_cast<unsigned char>(text[i]);
    const auto y = static_cast<unsigned char>(c.prefix[i]);
    if (c.sort_table != nullptr ? c.sort_table[x] != c.sort_table[y] : std::toupper(x) != std::toupper(y))
      return false;
  }
  return true;
}

// 1 when the current record lies past the range, so that no later key can
// qualify; 0 to go on; -1 after posting.
int range_ended(STMT* stmt, Cursor& c) {
  switch (c.end) {
    case RangeEnd::kNone:
      return 0;
    case RangeEnd::kUpper: {
      int t = ODBC_SQL_predicate_truth(stmt, const_cast<PRED*>(c.test));
      if (t < 0) return -1;
      return t == kTruthFalse ? 1 : 0;
    }
    case RangeEnd::kNull: {
      // The indexed column belongs to the table read, whose correlation
      // name c.form is.
      std::int32_t rc = c.column->table != nullptr && c.column->table->correlation_name == c.form
                            ? ODBC_SQL_field_blank_at(c.column)
                            : QM_field_blank(c.form, c.column->column_name);
      if (rc == kErrorFieldBlank || rc == kErrorInvalidChoiceNumber) return 0;
      if (rc < 0) return read_failed(stmt, rc, 35505);
      return 1;
    }
    case RangeEnd::kPrefix: {
      int rc = ODBC_SQL_read_column(stmt, c.column);
      if (rc < 0) return -1;
      if (rc == 1) return 0;
      if (starts_with_prefix(c, static_cast<const char*>(c.column->value),
                             static_cast<std::size_t>(c.column->field_size)))
        return 0;
      // The engine's comparison answers any sign for order; a positive
      // answer is the text sorting after the prefix.
      std::int32_t r = c.column->table != nullptr && c.column->table->correlation_name == c.form
                           ? ODBC_SQL_compare_field_at(c.column, c.key)
                           : QM_compare_field(c.form, c.column->column_name, c.key);
      return r > 0 ? 1 : 0;
    }
    case RangeEnd::kHash: {
      std::uint8_t key[sizeof c.hash];
      std::int32_t rc = QM_get_current_key(c.form, c.column->column_name, key);
      if (rc < 0) return read_failed(stmt, rc, 35505);
      return std::memcmp(key, c.hash, sizeof key) != 0 ? 1 : 0;
    }
  }
  return 0;
}

// An index can yield no more records than its table has places; one that
// does is damaged (a cycle in its tables). Checked only from 65536 reads of
// one range on, at every doubling, so that short ranges never ask.
int check_index_bound(STMT* stmt, const Cursor& c, const PLAN* entry, std::int64_t reads) {
  if (c.linear || reads < 65536 || (reads & (reads - 1)) != 0) return 0;
  const TABLE* t = entry->type == 'R' ? entry->related_table : entry->table;
  std::int32_t places = QM_existing_records(t->table_name);
  if (places >= 0 && reads > static_cast<std::int64_t>(places) + 1)
    return read_failed(stmt, kErrorFatalSystem, 35506);
  return 0;
}

std::int32_t current_record_number(const char* form, std::int32_t answer) {
  if (answer >= 0) return answer;
  if (QMI_get_form_number(form) < 0) return -1;
  return QMI_context().connection->form->current_record;
}

// The indexed column an 'E' entry reads through.
const COL* entry_column(const PLAN* entry) {
  const PRED* p = entry->predicate;
  if (entry->type != 'E' || p == nullptr) return nullptr;
  switch (p->kind) {
    case 'C':
      return expression_column(p->operand2);
    case 'B':
      return expression_column(p->operand1);
    case 'N':
    case 'L':
      return static_cast<const COL*>(p->operand2);
    default:
      return nullptr;
  }
}

// A fast-text index keeps hashes in hash order, not the texts' order: its
// '=' and IS NULL entries read the run of one hash (read_hash_run), through
// the index's own reads rather than as a range of keys.
bool fast_text_entry(const PLAN* entry) {
  const COL* column = entry_column(entry);
  return column != nullptr && QM_field_index_type(entry->table->correlation_name, column->column_name) == 'F';
}

// What the loops of one execution keep, one element per plan entry: the
// record numbers of each 'E' entry's range (an inner range read again for
// every row of an outer loop reuses its list), and the conjuncts of the
// WHERE clause that the records read by the entry and those outside it
// decide (their tables all read by then), which turn a combination away
// before the loops inside it run. The innermost entry has none: the whole
// clause is evaluated there.
struct Ranges {
  std::vector<std::vector<std::int32_t>> lists;
  std::vector<std::vector<Conjunct>> filters;
};

// Gives each conjunct to the first entry by which all its tables are read,
// unless that is the innermost one.
void place_filters(const STMT* stmt, const PLAN* first, Ranges& ranges) {
  std::vector<Conjunct> conjuncts;
  if (!ODBC_SQL_conjuncts(stmt, conjuncts)) return;
  std::vector<bool> placed(conjuncts.size(), false);
  std::uint64_t read = 0;
  std::size_t depth = 0;
  for (const PLAN* p = first; p != nullptr && p->next != nullptr; p = p->next, ++depth) {
    const std::uint64_t bit = ODBC_SQL_table_bit(stmt, p->type == 'R' ? p->related_table : p->table);
    if (bit == 0) return;
    read |= bit;
    for (std::size_t i = 0; i < conjuncts.size(); ++i) {
      if (placed[i] || !conjuncts[i].known || (conjuncts[i].tables & ~read) != 0) continue;
      placed[i] = true;
      ranges.filters[depth].push_back(conjuncts[i]);
    }
  }
}

// 1 when a conjunct is false or unknown for the current records: no
// combination with them can satisfy the clause. A conjunct whose
// evaluation fails decides nothing here; the whole clause, evaluated at the
// innermost loop in its own order, meets the failure if it comes to it.
int turned_away(STMT* stmt, const std::vector<Conjunct>& filters) {
  for (const Conjunct& f : filters) {
    const ErrorSlot before = stmt->error;
    const int truth = ODBC_SQL_condition_truth(stmt, f.kind, f.node);
    if (truth < 0) {
      stmt->error = before;
      continue;
    }
    if (truth != kTruthTrue) return 1;
  }
  return 0;
}

std::int32_t loop(STMT* stmt, PLAN* entry, bool subset, Ranges* ranges, std::size_t depth);

// The current record of `entry` (answer `r`) is a candidate: at the
// innermost entry, or in an index union, the WHERE clause decides and the
// record action (subset file) takes it; otherwise the loops inside run.
// kEnd to go on, else the answer to return.
std::int32_t take_candidate(STMT* stmt, PLAN* entry, const Cursor& c, std::int32_t r, bool subset,
                            Ranges* ranges, std::size_t depth) {
  if (!subset && entry->next != nullptr) {
    if (ranges != nullptr && depth < ranges->filters.size() && !ranges->filters[depth].empty() &&
        turned_away(stmt, ranges->filters[depth]) == 1)
      return kEnd;
    return loop(stmt, entry->next, false, ranges, depth + 1);
  }
  int w = ODBC_SQL_evaluate_where(stmt);
  if (w < 0) return -1;
  if (w != 1) return kEnd;
  if (subset) {
    std::int32_t number = current_record_number(c.form, r);
    if (number < 0) return read_failed(stmt, kErrorFatalSystem, 35401);
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                             static_cast<std::uint8_t>(number >> 16),
                             static_cast<std::uint8_t>(number >> 24)};
    auto written = stmt->subset_file->append(bytes);
    if (!written.ok()) {
      SQLPostError(stmt->error, "S1000", 35403, platform::temp_file_error_number(written.error));
      return -1;
    }
  } else if (stmt->record_action != nullptr && stmt->record_action(stmt) < 0) {
    return -1;
  }
  ++stmt->row_total;
  return kEnd;
}

// What the visitor of a range read works with.
struct Collect {
  STMT* stmt;
  Cursor* cursor;
  const PLAN* entry;
  std::vector<std::int32_t>* numbers;
  std::int64_t count;
  bool posted;  // the statement's error slot holds the failure
};

// One entry of the range, its key fields in the record buffer: kept while
// the range goes on.
std::int32_t collect_entry(void* context, std::int32_t record) noexcept {
  auto& k = *static_cast<Collect*>(context);
  k.posted = true;
  if (ODBC_SQL_check_interrupt(k.stmt, 35502, 35503) < 0) return -1;
  if (check_index_bound(k.stmt, *k.cursor, k.entry, ++k.count) < 0) return -1;
  int ended = range_ended(k.stmt, *k.cursor);
  if (ended < 0) return -1;
  if (ended == 1) return 0;
  try {
    k.numbers->push_back(record);
  } catch (const std::bad_alloc&) {
    return ODBC_SQL_post_error(k.stmt, "S1001", 35507);
  }
  k.posted = false;
  return 1;
}

// An 'E' entry outside an index union: the record numbers of its range are
// taken in one walk of the index while the form's writers are kept off
// (index/index_range.h), then each record is read by number and tested
// again as it is now. A record whose key moves while the statement runs is
// thus met at most once, and one whose key stays in the range exactly once.
std::int32_t read_range(STMT* stmt, PLAN* entry, Ranges* ranges, std::size_t depth) {
  Cursor c;
  c.range = true;
  std::int32_t r = position_index(stmt, entry, c);
  ++stmt->reads;
  if (r == kEnd) return kEnd;
  if (r == -1) return stmt->error.sqlstate[0] ? -1 : read_failed(stmt, r, 35505);
  if (r != kRangeStart) return read_failed(stmt, r < 0 ? r : kErrorFatalSystem, 35505);
  std::vector<std::int32_t>& numbers = ranges->lists[depth];
  numbers.clear();
  Collect collect{stmt, &c, entry, &numbers, 0, false};
  r = QM_read_index_range(c.form, c.column->column_name, c.start, collect_entry, &collect);
  if (r < 0) return collect.posted ? -1 : read_failed(stmt, r, 35505);
  for (const std::int32_t number : numbers) {
    if (ODBC_SQL_check_interrupt(stmt, 35502, 35503) < 0) return -1;
    r = QM_read_record(c.form, number);
    ++stmt->reads;
    if (r == kErrorRecordDeleted || r == kEnd) continue;  // deleted (or cut off) since
    if (r < 0) return read_failed(stmt, r, 35505);
    // Moved past the range's end since: passed over, the others go on.
    int ended = range_ended(stmt, c);
    if (ended < 0) return -1;
    if (ended == 1) continue;
    std::int32_t taken = take_candidate(stmt, entry, c, r, false, ranges, depth);
    if (taken != kEnd) return taken;
  }
  return kEnd;
}

std::int32_t loop(STMT* stmt, PLAN* entry, bool subset, Ranges* ranges, std::size_t depth) {
  if (entry->type == 'E' && !subset && ranges != nullptr && depth < ranges->lists.size() &&
      !fast_text_entry(entry))
    return read_range(stmt, entry, ranges, depth);
  Cursor c;
  std::int32_t r = position(stmt, entry, c);
  ++stmt->reads;
  const std::uint32_t read_location = subset ? 35401 : 35505;
  for (std::int64_t count = 1;; ++count) {
    if (r == kEnd) return kEnd;
    if (r == -1 && !stmt->error.sqlstate[0]) return read_failed(stmt, r, read_location);
    if (r == -1) return -1;
    if (r < 0 && r != kErrorMatchingKeyNotFound) return read_failed(stmt, r, read_location);
    if (ODBC_SQL_check_interrupt(stmt, subset ? 35402 : 35502, 35503) < 0) return -1;
    if (check_index_bound(stmt, c, entry, count) < 0) return -1;
    int ended = range_ended(stmt, c);
    if (ended < 0) return -1;
    if (ended == 1) return kEnd;
    std::int32_t taken = take_candidate(stmt, entry, c, r, subset, ranges, depth);
    if (taken != kEnd) return taken;
    r = advance(entry, c);
    ++stmt->reads;
  }
}

}  // namespace

std::int32_t ODBC_SQL_check_interrupt(STMT* stmt, std::uint32_t timeout_location,
                                      std::uint32_t cancel_location) noexcept {
  const SQLULEN timeout = stmt->options[SQL_QUERY_TIMEOUT];
  if (timeout != 0 && std::time(nullptr) - stmt->start_time > static_cast<std::time_t>(timeout))
    return ODBC_SQL_post_error(stmt, "S1T00", timeout_location);
  if (std::atomic_ref<char>(stmt->state).load(std::memory_order_acquire) == 'C')
    return ODBC_SQL_post_error(stmt, "S1008", cancel_location);
  return 0;
}

std::int32_t ODBC_SQL_hold_union(STMT* stmt) {
  for (const PLAN* entry = stmt->optimization_list; entry != nullptr; entry = entry->next) {
    const COL* column = entry_column(entry);
    if (column == nullptr) continue;
    std::int32_t rc = QM_hold_index(entry->table->correlation_name, column->column_name);
    if (rc < 0) {
      ODBC_SQL_release_union(stmt);
      return read_failed(stmt, rc, 35404);
    }
  }
  return 0;
}

void ODBC_SQL_release_union(STMT* stmt) {
  for (const PLAN* entry = stmt->optimization_list; entry != nullptr; entry = entry->next) {
    if (const COL* column = entry_column(entry))
      QM_release_index(entry->table->correlation_name, column->column_name);
  }
}

std::int32_t ODBC_SQL_fetch_records(STMT* stmt, PLAN* entry) {
  Ranges ranges;
  try {
    std::size_t entries = 0;
    for (const PLAN* p = entry; p != nullptr; p = p->next) ++entries;
    ranges.lists.resize(entries);
    ranges.filters.resize(entries);
    place_filters(stmt, entry, ranges);
  } catch (const std::bad_alloc&) {
    return ODBC_SQL_post_error(stmt, "S1001", 35507);
  }
  return loop(stmt, entry, false, &ranges, 0);
}

std::int32_t ODBC_SQL_fetch_subset(STMT* stmt, PLAN* entry) { return loop(stmt, entry, true, nullptr, 0); }
