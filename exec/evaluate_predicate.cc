#include "exec/evaluate_predicate.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "engine/compare.h"
#include "engine/field_types.h"
#include "engine/field_values.h"
#include "exec/convert_to_field.h"
#include "exec/date_parts.h"
#include "exec/evaluate_expression.h"
#include "exec/field_text.h"
#include "exec/like_pattern.h"
#include "exec/number_text.h"
#include "exec/parameter_value.h"
#include "exec/resolved_field.h"
#include "exec/search_pattern.h"
#include "exec/value_compare.h"
#include "exec/wide_text.h"
#include "platform/log.h"

namespace {

constexpr std::int32_t kFieldBlank = -40;
constexpr std::int32_t kInvalidChoice = -36;

// Outcome of comparing two operands.
enum Compared : int { kCompared = 1, kNotComparable = 0, kNullOperand = 2 };

// The column of an operand that is a column alone.
COL* bare_column(const EXPR* e) {
  // A blank op means no operator follows: `a` qualifies, `a + 1` and `(a)` do not and are
  // evaluated as expressions.
  return e != nullptr && e->kind == kKindColumn && e->op == ' ' ? static_cast<COL*>(e->operand) : nullptr;
}

// 1 NULL, 0 a value, -1 posted: the engine's blank test of the field.
int column_null(STMT* stmt, const COL* c) {
  // A column without buffer or table counts as NULL, as in ODBC_SQL_read_column.
  if (c->value == nullptr || c->table == nullptr) return 1;
  std::int32_t rc = ODBC_SQL_field_blank_at(c);
  if (rc == kFieldBlank || rc == kInvalidChoice) return 1;
  if (rc < 0) {
    SQLPostError(stmt->error, "S1000", 33131, rc);
    return -1;
  }
  return 0;
}

// Unknown is 2, so `!` cannot serve as NOT: !2 would give false where unknown must stay unknown.
int not3(int t) { return t == kTruthUnknown ? kTruthUnknown : (t == kTruthTrue ? kTruthFalse : kTruthTrue); }

// False is tested before unknown because it decides alone. Callers must sort out -1 first:
// and3(-1, 1) would come out true.
int and3(int a, int b) {
  if (a == kTruthFalse || b == kTruthFalse) return kTruthFalse;
  if (a == kTruthUnknown || b == kTruthUnknown) return kTruthUnknown;
  return kTruthTrue;
}

int or3(int a, int b) {
  if (a == kTruthTrue || b == kTruthTrue) return kTruthTrue;
  if (a == kTruthUnknown || b == kTruthUnknown) return kTruthUnknown;
  return kTruthFalse;
}

// Date and time fields are left out even when their data_type is 'C' or 'M', so they are handled
// through conversion and not as plain characters.
bool is_text_field(const COL* c) {
  return (c->data_type == 'C' || c->data_type == 'M') && c->field_type != kFieldDate &&
         c->field_type != kFieldTime;
}

bool is_number_field(const COL* c) {
  return (c->field_type == kFieldNumber || c->field_type == kFieldChoice) &&
         ODBC_SQL_is_number_type(c->data_type);
}

// The number field `c` (its value read) against the number `n`.
int compare_number_field(const COL* c, const FieldNumber& field, const FieldNumber& n) {
  double v = number_as_double(n);
  // The value is narrowed to float only when it fits one; a larger one, such as 1e300, is outside
  // float's range and is compared as a number instead.
  if (c->data_type == 'F' && std::fabs(v) <= FLT_MAX) {
    auto digits = static_cast<std::uint8_t>(c->significant_digits);
    auto display = static_cast<std::uint8_t>(c->display_size);
    return QMI_compare_floats(static_cast<float>(number_as_double(field)), static_cast<float>(v), digits,
                              display);
  }
  return ODBC_SQL_compare_numbers(field, n);
}

// The date a value gives a date field: a DATE, the date of a TIMESTAMP, or a
// text read as YYYY-MM-DD. False for other values and for texts that name
// no day.
bool value_date(const Value& v, DateParts& date) {
  switch (v.type) {
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
      DATE_STRUCT d;
      std::memcpy(&d, v.data, sizeof d);
      date = DateParts{d.year, d.month, d.day};
      return true;
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
      TIMESTAMP_STRUCT ts;
      std::memcpy(&ts, v.data, sizeof ts);
      date = DateParts{ts.year, ts.month, ts.day};
      return true;
    }
    case SQL_C_CHAR: {
      const auto* text = static_cast<const char*>(v.data);
      std::size_t n = v.length >= 0 ? static_cast<std::size_t>(v.length) : strnlen(text, 10);
      return ODBC_SQL_read_date_text(text, n, date);
    }
    case SQL_C_WCHAR: {
      // YYYY-MM-DD is ten code units; what follows them is not read.
      const auto* units = static_cast<const unsigned char*>(v.data);
      std::size_t bytes =
          v.length >= 0 ? static_cast<std::size_t>(v.length) : ODBC_SQL_utf16_length(units, 20);
      if (bytes > 20) bytes = 20;
      char text[64];
      bool complete = true;
      std::size_t n = ODBC_SQL_utf16_to_utf8(units, bytes, text, sizeof text, complete);
      return ODBC_SQL_read_date_text(text, n, date);
    }
    default:
      return false;
  }
}

// The number of a CHAR or WCHAR text that is a decimal number and nothing
// else: white space around it, a sign, digits with at most one point, an
// exponent. False for any other text ('abc', '12a', 'inf', '').
bool whole_text_number(const Value& v, FieldNumber& n) {
  // A number has few characters: a longer text is not one worth reading.
  char text[64];
  std::size_t length = 0;
  const auto* bytes = static_cast<const unsigned char*>(v.data);
  const std::size_t unit = v.type == SQL_C_WCHAR ? 2 : 1;
  const std::size_t limit = v.length >= 0 ? static_cast<std::size_t>(v.length) / unit : SIZE_MAX;
  for (std::size_t i = 0; i < limit; ++i) {
    unsigned code = bytes[i * unit];
    if (unit == 2) code |= static_cast<unsigned>(bytes[i * unit + 1]) << 8;
    if (code == 0) break;
    if (code > 0x7F || length == sizeof text) return false;
    text[length++] = static_cast<char>(code);
  }
  const auto space = [&](std::size_t at) {
    return at < length && std::strchr(" \t\n\v\f\r", text[at]) != nullptr;
  };
  const auto digit = [&](std::size_t at) { return at < length && text[at] >= '0' && text[at] <= '9'; };
  std::size_t i = 0;
  while (space(i)) ++i;
  const std::size_t start = i;
  if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; digit(i); ++i) ++digits;
  if (i < length && text[i] == '.') ++i;
  for (; digit(i); ++i) ++digits;
  if (digits == 0) return false;
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  const std::size_t end = i;
  while (space(i)) ++i;
  if (i != length) return false;
  if (!ODBC_SQL_read_text_number(text + start, end - start, false, n)) return false;
  return std::isfinite(number_as_double(n));
}

// The field `c` against the value `v` (neither NULL checked yet): r as the
// field against the value.
int compare_column_value(STMT* stmt, COL* c, const Value& v, int& r) {
  int null = column_null(stmt, c);
  if (null < 0) return -1;
  if (null == 1 || v.is_null()) return kNullOperand;
  ValueFamily family = ODBC_SQL_value_family(v);
  // A text against a number field is the number it spells: '18.5' does not
  // equal 18, and '99999' is a number a 16-bit field lacks, not one it
  // cannot hold. A text that spells no number ('18x') compares with none.
  FieldNumber b{};
  bool number = false;
  if (v.column == nullptr && is_number_field(c)) {
    if (family == ValueFamily::kNumber) {
      number = ODBC_SQL_value_number(v, false, b) == NumberRead::kNumber;
    } else if (c->field_type == kFieldNumber && (v.type == SQL_C_CHAR || v.type == SQL_C_WCHAR)) {
      if (!whole_text_number(v, b)) return ODBC_SQL_post_error_about(stmt, "22005", 33132, c->column_name);
      number = true;
    }
  }
  if (v.column != nullptr || number) {
    int rc = ODBC_SQL_read_column(stmt, c);
    if (rc < 0) return -1;
    if (rc == 1) return kNullOperand;
    Value field = column_value(c, false);
    FieldNumber a{};
    if (number && ODBC_SQL_value_number(field, false, a) == NumberRead::kNumber) {
      r = compare_number_field(c, a, b);
      return kCompared;
    }
    return ODBC_SQL_compare_values(field, v, r) == 1 ? kCompared : kNotComparable;
  }
  // A date the field cannot hold (beyond its hundred years, before its day
  // numbers) compares with the date the field reads as; put into the
  // field's encoding it would wrap or be refused.
  DateParts date{};
  if (c->field_type == kFieldDate && value_date(v, date) && !ODBC_SQL_date_fits(c, date)) {
    int rc = ODBC_SQL_read_column(stmt, c);
    if (rc < 0) return -1;
    if (rc == 1) return kNullOperand;
    r = ODBC_SQL_compare_dates(ODBC_SQL_date_parts(c), date);
    return kCompared;
  }
  // A text longer than a text field: compare the part that fits; when that
  // is equal, the field is the shorter and sorts first. (A numeric string
  // is its digits, whatever mask the text is written with: the conversion
  // takes them.)
  SQLLEN length = v.length;
  bool cut = false;
  if (v.type == SQL_C_CHAR && is_text_field(c) && c->field_type != kFieldNumericString) {
    std::size_t n =
        length >= 0 ? static_cast<std::size_t>(length) : std::strlen(static_cast<const char*>(v.data));
    if (n > static_cast<std::size_t>(c->field_size)) {
      length = c->field_size;
      cut = true;
    }
  }
  const int converted = ODBC_SQL_convert_to_field(c, v.type, v.data, length, ConvertPurpose::kCompare);
  if (converted < 0) return -1;
  // The blank test above looked the field up and checked its rights, so the
  // engine answers a comparison here. A value made to fit is never equal.
  r = ODBC_SQL_compare_field_at(c, c->value);
  if ((cut || converted == 2) && r == 0) r = -1;
  return kCompared;
}

std::span<const std::uint8_t> field_bytes(const COL* c) {
  return {static_cast<const std::uint8_t*>(c->value), static_cast<std::size_t>(c->field_size)};
}

// Two fields of the current records.
int compare_columns(STMT* stmt, COL* a, COL* b, int& r) {
  int na = column_null(stmt, a);
  if (na < 0) return -1;
  int nb = column_null(stmt, b);
  if (nb < 0) return -1;
  if (na == 1 || nb == 1) return kNullOperand;
  if (a->data_type == b->data_type && a->field_size == b->field_size && a->field_type == b->field_type) {
    r = ODBC_SQL_compare_fields_at(a, b);
    return kCompared;
  }
  int ra = ODBC_SQL_read_column(stmt, a);
  if (ra < 0) return -1;
  int rb = ODBC_SQL_read_column(stmt, b);
  if (rb < 0) return -1;
  if (ra == 1 || rb == 1) return kNullOperand;
  // Text fields of different sizes: as the engine compares two of one
  // size, through the collating table, the shorter NUL-padded.
  const std::uint8_t* sort_table = QM_sort_table();
  if (sort_table != nullptr && is_text_field(a) && is_text_field(b)) {
    r = QMI_compare_padded_text(sort_table, field_bytes(a), field_bytes(b));
    return kCompared;
  }
  return ODBC_SQL_compare_values(column_value(a, false), column_value(b, false), r) == 1 ? kCompared
                                                                                         : kNotComparable;
}

// Left operand against right operand, whatever they are.
int compare_operands(STMT* stmt, EXPR* left, EXPR* right, int& r) {
  COL* lc = bare_column(left);
  COL* rc = bare_column(right);
  // Two bare columns must be caught first: evaluating one of them would turn it into a value and
  // lose the direct field comparison.
  if (lc != nullptr && rc != nullptr) return compare_columns(stmt, lc, rc, r);
  if (lc != nullptr) {
    Value v;
    if (ODBC_SQL_evaluate_expression(stmt, right, v) < 0) return -1;
    return compare_column_value(stmt, lc, v, r);
  }
  if (rc != nullptr) {
    Value v;
    if (ODBC_SQL_evaluate_expression(stmt, left, v) < 0) return -1;
    int got = compare_column_value(stmt, rc, v, r);
    // The call compared the field against the value, but here the value stands on the left. For `5
    // < qty` with qty 8, r comes back positive, is turned negative, and `<` holds. With any other
    // outcome than kCompared, r is not looked at.
    r = -r;
    return got;
  }
  Value a, b;
  if (ODBC_SQL_evaluate_expression(stmt, left, a) < 0) return -1;
  if (ODBC_SQL_evaluate_expression(stmt, right, b) < 0) return -1;
  if (a.is_null() || b.is_null()) return kNullOperand;
  return ODBC_SQL_compare_values(a, b, r) == 1 ? kCompared : kNotComparable;
}

// The two-character operators are tested first, since "<=" and "<>" also begin with '<'. Whatever
// matches none of the tests is taken as "=".
bool apply_operator(const char* op, int r) {
  if (op[0] == '<' && op[1] == '>') return r != 0;
  if (op[0] == '<' && op[1] == '=') return r <= 0;
  if (op[0] == '>' && op[1] == '=') return r >= 0;
  if (op[0] == '<') return r < 0;
  if (op[0] == '>') return r > 0;
  return r == 0;
}

// The truth of "r op 0" from a comparison's outcome.
int truth_of(int compared, const char* op, int r) {
  // The outcome is checked before r, which means something only after kCompared. Values that do
  // not compare give false even for "<>", and since false is not unknown, a NOT around it gives
  // true.
  if (compared < 0) return -1;
  if (compared == kNullOperand) return kTruthUnknown;
  if (compared == kNotComparable) return kTruthFalse;
  return apply_operator(op, r) ? kTruthTrue : kTruthFalse;
}

int comparison(STMT* stmt, PRED* p) {
  int r = 0;
  int got = compare_operands(stmt, static_cast<EXPR*>(p->operand2), static_cast<EXPR*>(p->operand3), r);
  return truth_of(got, p->op, r);
}

// operand1 is the tested expression, operand2 the low bound and operand3 the high one.
int between(STMT* stmt, PRED* p) {
  auto* c = static_cast<EXPR*>(p->operand1);
  int r = 0;
  int got = compare_operands(stmt, c, static_cast<EXPR*>(p->operand2), r);
  int low = truth_of(got, ">=", r);
  if (low < 0) return -1;
  int high = kTruthUnknown;
  // A false low bound settles the AND, so the high bound is not evaluated. An unknown one does
  // not: for 9 NOT BETWEEN NULL AND 5, low is unknown, high is false, the AND is false and the
  // negation true.
  if (low != kTruthFalse) {
    got = compare_operands(stmt, c, static_cast<EXPR*>(p->operand3), r);
    high = truth_of(got, "<=", r);
    if (high < 0) return -1;
  }
  int t = and3(low, high);
  return p->op[0] == '!' ? not3(t) : t;
}

// The value of an IN list element.
int list_value(STMT* stmt, const VALUE* v, Value& out) {
  switch (v->kind) {
    case kKindParameter:
      return ODBC_SQL_parameter_value(stmt, static_cast<const char*>(v->value), out);
    case kKindString:
      out = make_value(SQL_C_CHAR, v->value);
      return 0;
    case kKindNull:
      out = null_value(SQL_C_CHAR);
      return 0;
    default:
      // A missing value is a NULL of the element's own type.
      out = v->value == nullptr ? null_value(v->kind) : make_value(v->kind, v->value);
      return 0;
  }
}

// A subject other than a bare column is evaluated once for the whole list. A bare column is
// compared through compare_column_value for each element, so that elements can be converted into
// its encoding.
int in_list(STMT* stmt, PRED* p) {
  auto* e = static_cast<EXPR*>(p->operand2);
  COL* c = bare_column(e);
  Value subject;
  if (c != nullptr) {
    int null = column_null(stmt, c);
    if (null < 0) return -1;
    if (null == 1) return kTruthUnknown;
  } else {
    if (ODBC_SQL_evaluate_expression(stmt, e, subject) < 0) return -1;
    if (subject.is_null()) return kTruthUnknown;
  }
  int t = kTruthFalse;
  // The search ends at the first equal element, so later ones are not evaluated and cannot post
  // errors. Example: for 2 NOT IN (1, NULL) t goes from false to unknown and stays unknown when
  // negated, so the record is not selected.
  for (const VALUE* v = static_cast<const VALUE*>(p->operand3); v != nullptr && t != kTruthTrue;
       v = v->next) {
    Value item;
    if (list_value(stmt, v, item) < 0) return -1;
    int r = 0, got;
    if (item.is_null())
      got = kNullOperand;
    else if (c != nullptr)
      got = compare_column_value(stmt, c, item, r);
    else
      got = ODBC_SQL_compare_values(subject, item, r) == 1 ? kCompared : kNotComparable;
    int one = truth_of(got, "=", r);
    if (one < 0) return -1;
    t = or3(t, one);
  }
  return p->op[0] == '!' ? not3(t) : t;
}

int like(STMT* stmt, PRED* p) {
  auto* c = static_cast<COL*>(p->operand2);
  int null = column_null(stmt, c);
  if (null < 0) return -1;
  if (null == 1) return kTruthUnknown;
  char room[kLikePatternRoom];
  const char* pattern = nullptr;
  std::size_t pattern_length = 0;
  int got = ODBC_SQL_like_pattern(stmt, p, room, sizeof room, pattern, pattern_length);
  if (got < 0) return -1;
  if (got == 0) return kTruthUnknown;
  const bool want = p->op[0] != '!';
  if (got == 2) return want ? kTruthFalse : kTruthTrue;

  const char* text;
  std::size_t text_length;
  char shown[kFieldTextSize];
  if (is_text_field(c) && c->work_value != nullptr) {
    std::int32_t rc =
        ODBC_SQL_get_field_at(c, static_cast<char*>(c->work_value), static_cast<std::size_t>(c->field_size));
    if (rc == kFieldBlank || rc == kInvalidChoice) return kTruthUnknown;
    if (rc < 0) {
      SQLPostError(stmt->error, "S1000", 33131, rc);
      return -1;
    }
    text = static_cast<const char*>(c->work_value);
    const void* end = std::memchr(text, 0, static_cast<std::size_t>(c->field_size));
    text_length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - text)
                      : static_cast<std::size_t>(c->field_size);
  } else {
    int rc = ODBC_SQL_read_column(stmt, c);
    if (rc < 0) return -1;
    if (rc == 1) return kTruthUnknown;
    if (ODBC_SQL_field_text(stmt, c, shown, text_length) < 0) return -1;
    text = shown;
  }
  bool matched = ODBC_SQL_match_field(text, text_length, pattern, pattern_length) == 1;
  return matched == want ? kTruthTrue : kTruthFalse;
}

int null_test(STMT* stmt, PRED* p) {
  int null = column_null(stmt, static_cast<const COL*>(p->operand2));
  if (null < 0) return -1;
  // Here '!' marks IS NULL and any other op IS NOT NULL, unlike the other predicates, where '!'
  // means NOT.
  bool is_null_test = p->op[0] == '!';
  return (null == 1) == is_null_test ? kTruthTrue : kTruthFalse;
}

}  // namespace

int ODBC_SQL_predicate_truth(STMT* stmt, PRED* predicate) noexcept {
  if (predicate == nullptr) return ODBC_SQL_post_error(stmt, "07006", 33151);
  switch (predicate->kind) {
    case 'C':
      return comparison(stmt, predicate);
    case 'B':
      return between(stmt, predicate);
    case 'I':
      return in_list(stmt, predicate);
    case 'L':
      return like(stmt, predicate);
    case 'N':
      return null_test(stmt, predicate);
    case 'Q':
      if (platform::log_is_open(platform::LogId::Trace))
        platform::log_printf(platform::LogId::Trace, "ODBC_SQL_evaluate_quantified_predicate (%p)\n",
                             static_cast<void*>(predicate));
      return kTruthFalse;
    case 'E':
      return kTruthFalse;
    default:
      return ODBC_SQL_post_error(stmt, "07006", 33151);
  }
}

int ODBC_SQL_condition_truth(STMT* stmt, char kind, void* node) noexcept {
  if (kind == 'P') return ODBC_SQL_predicate_truth(stmt, static_cast<PRED*>(node));
  auto* c = static_cast<COND*>(node);
  if (c == nullptr || (kind != '&' && kind != '|' && kind != '!'))
    return ODBC_SQL_post_error(stmt, "07006", 33151);
  // NOT has a single branch, kept on the right; the left one is not looked at.
  if (c->op[0] == '!') {
    int t = ODBC_SQL_condition_truth(stmt, c->right_kind, c->right);
    return t < 0 ? t : not3(t);
  }
  int left = ODBC_SQL_condition_truth(stmt, c->left_kind, c->left);
  if (left < 0) return left;
  // When the left side decides, the right is not evaluated, so no record is read for it and no
  // error can come from it. An unknown left still needs the right: unknown AND false is false.
  if (c->op[0] == '&' && left == kTruthFalse) return kTruthFalse;
  if (c->op[0] == '|' && left == kTruthTrue) return kTruthTrue;
  int right = ODBC_SQL_condition_truth(stmt, c->right_kind, c->right);
  if (right < 0) return right;
  return c->op[0] == '&' ? and3(left, right) : or3(left, right);
}

int ODBC_SQL_evaluate_predicate(STMT* stmt, PRED* predicate) noexcept {
  int t = ODBC_SQL_predicate_truth(stmt, predicate);
  // Unknown becomes 0 only here, after the whole tree is done; reduced earlier, below a NOT, it
  // would turn into true and select the record.
  return t < 0 ? t : (t == kTruthTrue ? 1 : 0);
}

int ODBC_SQL_evaluate_condition(STMT* stmt, COND* condition) noexcept {
  if (condition == nullptr) return ODBC_SQL_post_error(stmt, "07006", 33151);
  int t = ODBC_SQL_condition_truth(stmt, condition->op[0], condition);
  return t < 0 ? t : (t == kTruthTrue ? 1 : 0);
}

int ODBC_SQL_evaluate_where(STMT* stmt) noexcept {
  // No WHERE clause selects each record.
  if (stmt->where == nullptr) return 1;
  int t = ODBC_SQL_condition_truth(stmt, stmt->where_kind, stmt->where);
  return t < 0 ? t : (t == kTruthTrue ? 1 : 0);
}
