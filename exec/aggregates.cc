/*
 * Accumulates set functions in place, in the result descriptors of the expression tree and, for
 * MIN and MAX, in the operand column's own value buffer. Initialising must come first, because
 * accumulating reads the work buffer allocated there; accumulating then runs once for each
 * selected combination of records, and the value call turns the totals into a Value. The count of
 * non-blank values steers everything but COUNT: while it is 0, MIN and MAX take the next value
 * without comparing, and the result reads as NULL.
 */
#include "exec/aggregates.h"

#include <cstring>

#include "engine/compare.h"
#include "engine/field_values.h"
#include "exec/convert_to_c.h"
#include "exec/evaluate_expression.h"
#include "exec/field_number.h"
#include "exec/resolved_field.h"
#include "platform/heap.h"

namespace {

// Both codes are negative, so they must be tested before the general rc < 0 check, or a blank
// field would end the scan as an engine failure.
constexpr std::int32_t kFieldBlank = -40;
constexpr std::int32_t kInvalidChoice = -36;

// The result descriptor's work buffer: the non-blank values counted, and
// AVG's quotient.
constexpr std::size_t kWorkSize = 16;
constexpr std::size_t kCountAt = 0;
// The quotient has its own slot so that storing it leaves the sum in `value` intact.
constexpr std::size_t kAverageAt = 8;

// Copying with memcpy means the buffer need not be aligned for a double.
double load_double(const void* base, std::size_t at) {
  double v;
  std::memcpy(&v, static_cast<const char*>(base) + at, sizeof v);
  return v;
}

void store_double(void* base, std::size_t at, double v) {
  std::memcpy(static_cast<char*>(base) + at, &v, sizeof v);
}

int engine_failure(STMT* stmt, std::uint32_t location, std::int32_t code) {
  SQLPostError(stmt->error, "S1000", location, code);
  return -1;
}

int initialise_function(EXPR* e) {
  COL* result = e->result;
  // Eight bytes cover both the 32-bit count and the double sum. For MIN and MAX the column's
  // buffer is not cleared: the zero count already marks its content as stale.
  std::memset(result->value, 0, 8);
  if (e->function == '*' || e->function == 'O') return 0;
  // A buffer from an earlier scan is kept and only zeroed again below.
  if (result->work_value == nullptr) {
    result->work_value = platform::heap_alloc(kWorkSize, "aggregate work");
    if (result->work_value == nullptr) return ODBC_SQL_post_error(result->lpstmt, "S1001", 33205);
  }
  std::memset(result->work_value, 0, kWorkSize);
  store_double(result->value, 0, 0.0);
  return 0;
}

// The field's value as a double into `out`: 0 a value, 1 blank, -1 posted.
int field_double(STMT* stmt, COL* c, std::uint32_t location, double& out) {
  std::int32_t rc =
      ODBC_SQL_get_field_at(c, static_cast<char*>(c->work_value), static_cast<std::size_t>(c->field_size));
  if (rc == kFieldBlank || rc == kInvalidChoice) return 1;
  if (rc < 0) return engine_failure(stmt, location, rc);
  // The value was read into the work buffer, so that the accumulators of
  // MIN and MAX in `value` are left alone; the number is read from there.
  void* saved = c->value;
  // From here to the restore there must be no return, or the column would keep pointing at its
  // work buffer.
  c->value = c->work_value;
  FieldNumber n{};
  int answer = 0;
  if (ODBC_SQL_read_number(c, n)) {
    out = number_as_double(n);
  } else {
    SQLLEN length = 0;
    // The conversion gets the statement's getdata_offset back as it was, so that a scan does not
    // disturb it.
    std::int32_t offset = stmt->getdata_offset;
    int got = ODBC_SQL_convert_to_c(stmt, c, SQL_C_DOUBLE, &out, sizeof out, &length);
    stmt->getdata_offset = offset;
    answer = got < 0 ? -1 : (length == SQL_NULL_DATA ? 1 : 0);
  }
  c->value = saved;
  return answer;
}

void add_one(COL* result) {
  std::int32_t count;
  std::memcpy(&count, result->value, sizeof count);
  ++count;
  std::memcpy(result->value, &count, sizeof count);
}

int accumulate_function(STMT* stmt, EXPR* e) {
  COL* result = e->result;
  if (e->function == '*') {
    add_one(result);
    return 0;
  }
  auto* c = static_cast<COL*>(e->operand);
  // Nothing is counted for such a field, so COUNT gives 0 and the others NULL.
  if (c == nullptr || c->table == nullptr || c->value == nullptr) return 0;  // a field the user may not view
  if (e->function == 'O') {
    std::int32_t rc = ODBC_SQL_field_blank_at(c);
    if (rc == kFieldBlank || rc == kInvalidChoice) return 0;
    if (rc < 0) return engine_failure(stmt, 33204, rc);
    add_one(result);
    return 0;
  }
  double count = load_double(result->work_value, kCountAt);
  if (e->function == 'U' || e->function == 'V') {
    double v = 0;
    int rc = field_double(stmt, c, 33201, v);
    if (rc < 0) return -1;
    // Blanks touch neither sum nor count: 10, blank, 20 gives sum 30 and count 2, hence an AVG of
    // 15.
    if (rc == 1) return 0;
    store_double(result->value, 0, load_double(result->value, 0) + v);
    store_double(result->work_value, kCountAt, count + 1.0);
    return 0;
  }
  // MAX 'A', MIN 'I': the accumulator is the column's value buffer, taken
  // from the first non-blank value and replaced by each value beyond it.
  std::uint32_t location = e->function == 'A' ? 33202 : 33203;
  std::int32_t rc = ODBC_SQL_field_blank_at(c);
  if (rc == kFieldBlank || rc == kInvalidChoice) return 0;
  if (rc < 0) return engine_failure(stmt, location, rc);
  // The first non-blank value is taken uncompared, as the buffer holds nothing valid yet. MAX over
  // 5, 3, 8 takes 5, leaves it at 3 and replaces it at 8.
  bool take = count == 0.0;
  if (!take) {
    std::int32_t r = ODBC_SQL_compare_field_at(c, c->value);
    take = e->function == 'A' ? r > 0 : r < 0;
  }
  if (take) {
    rc = ODBC_SQL_get_field_at(c, static_cast<char*>(c->value), static_cast<std::size_t>(c->field_size));
    if (rc < 0 && rc != kFieldBlank) return engine_failure(stmt, location, rc);
  }
  store_double(result->work_value, kCountAt, count + 1.0);
  return 0;
}

}  // namespace

int ODBC_SQL_aggregate_initialise(EXPR* expression) noexcept {
  for (EXPR* e = expression; e != nullptr; e = e->right) {
    if (e->kind == kKindFunction && e->result != nullptr && initialise_function(e) < 0) return -1;
    if (e->kind == kKindParenthesis && ODBC_SQL_aggregate_initialise(static_cast<EXPR*>(e->operand)) < 0)
      return -1;
  }
  return 0;
}

int ODBC_SQL_aggregate_accumulate(STMT* stmt, EXPR* expression) noexcept {
  for (EXPR* e = expression; e != nullptr; e = e->right) {
    if (e->kind == kKindFunction && e->result != nullptr && accumulate_function(stmt, e) < 0) return -1;
    if (e->kind == kKindParenthesis &&
        ODBC_SQL_aggregate_accumulate(stmt, static_cast<EXPR*>(e->operand)) < 0)
      return -1;
  }
  return 0;
}

int ODBC_SQL_set_function_value(STMT* stmt, EXPR* expression, Value& value) noexcept {
  value = Value{};
  EXPR* e = expression;
  if (e == nullptr || e->kind != kKindFunction || e->result == nullptr)
    return ODBC_SQL_post_error(stmt, "07006", 33121);
  COL* result = e->result;
  switch (e->function) {
    case '*':
    case 'O':
      value = make_value(SQL_C_LONG, result->value);
      return 0;
    default:
      break;
  }
  // A missing work buffer reads as no values, which leads to NULL below.
  double count = result->work_value != nullptr ? load_double(result->work_value, kCountAt) : 0.0;
  if (e->function == 'U') {
    value = count == 0.0 ? null_value(SQL_C_DOUBLE) : make_value(SQL_C_DOUBLE, result->value);
    return 0;
  }
  if (e->function == 'V') {
    // Testing for zero first also keeps the division below from being 0 / 0.
    if (count == 0.0) {
      value = null_value(SQL_C_DOUBLE);
      return 0;
    }
    store_double(result->work_value, kAverageAt, load_double(result->value, 0) / count);
    value = make_value(SQL_C_DOUBLE, static_cast<const char*>(result->work_value) + kAverageAt);
    return 0;
  }
  if (e->function == 'A' || e->function == 'I') {
    auto* c = static_cast<const COL*>(e->operand);
    // The order of the test matters: `c` may be null, but then nothing was counted and it is not
    // dereferenced here.
    value = column_value(c, count == 0.0 || c->value == nullptr);
    return 0;
  }
  return ODBC_SQL_post_error(stmt, "07006", 33121);
}
