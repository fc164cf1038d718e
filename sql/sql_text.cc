/*
 * Turns a parsed statement tree, or parts of it, and a statement's parameter bindings into
 * SQL-like text. A Writer appends to a string it holds by reference, and its methods walk the tree
 * recursively: statements call conditions, conditions call predicates, and these call expressions,
 * columns and literals. The format functions run a Writer inside guarded_format, which turns an
 * exception into false and leaves what was already appended. The print functions first check that
 * the trace log is open, then build the text in a local string and hand it over in one write. The
 * tree is only read.
 */
#include "sql/sql_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/log.h"

namespace {

// Appends to a std::string; std::bad_alloc is caught by the public
// formatters.
class Writer {
 public:
  // Keeps a reference, so the string must outlive the Writer. Text already in it stays and new
  // text follows it.
  explicit Writer(std::string& out) : out_(out) {}

  // Returning the Writer lets pieces be chained. The pointer must not be null; callers that may
  // hold null test it first.
  Writer& text(const char* s) {
    out_ += s;
    return *this;
  }
  // For text with a known length, which need not end in a NUL.
  Writer& text(const char* s, std::size_t n) {
    out_.append(s, n);
    return *this;
  }
  // Formats into a stack buffer first and goes to the string directly only when the result is too
  // long. The attribute counts the implicit this as argument 1, hence 2 and 3.
  Writer& format(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[128];
    va_list args, again;
    va_start(args, fmt);
    // The first vsnprintf uses up args, so a second pass over the same arguments needs its own
    // copy, taken before that call.
    va_copy(again, args);
    int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    // vsnprintf returns the full length without the terminator. 127 characters fit the 128-byte
    // buffer; 128 do not, because the NUL needs a place, so equality belongs to the long case.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) {
      out_.append(buffer, static_cast<std::size_t>(n));
    } else if (n > 0) {  // a double far from 1 prints hundreds of digits
      std::size_t at = out_.size();
      // One byte more than the text, because vsnprintf also writes a NUL; the resize after it cuts
      // that byte off again.
      out_.resize(at + static_cast<std::size_t>(n) + 1);
      std::vsnprintf(&out_[at], static_cast<std::size_t>(n) + 1, fmt, again);
      out_.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
    va_end(args);
    return *this;
  }
  // "%s%-s%s": the name between double quotes.
  Writer& quoted(const char* name) { return text("\"").text(name).text("\""); }

  void column(const COL* column);
  void literal(SqlKind kind, const void* value);
  void expression(const EXPR* expression);
  void values(const VALUE* first);
  void predicate(const PRED* predicate);
  void condition(char kind, const void* tree);
  void statement(const STMT* stmt);
  void select_items(const STMT* stmt);
  void parameter(const PARAM* param);

 private:
  std::string& out_;
};

// The prefix comes from the resolved table, not from the qualifier written in the SQL. A column
// t.a therefore prints as "a" before name resolution and as "t"."a" after it.
void Writer::column(const COL* column) {
  if (column == nullptr) return;
  if (column->table != nullptr && column->table->correlation_name[0] != '\0')
    quoted(column->table->correlation_name).text(".");
  quoted(column->column_name);
}

// Literal kinds shared by expressions and literal lists.
void Writer::literal(SqlKind kind, const void* value) {
  if (value == nullptr) {
    format("[%c]: '\?\?\?\?'", kind);
    return;
  }
  switch (kind) {
    case kKindParameter:
      quoted(static_cast<const char*>(value));
      return;
    case kKindString:
      text("'").text(static_cast<const char*>(value)).text("'");
      return;
    // Read through an int8_t pointer and passed as int, so the value prints as a number and not as
    // a character.
    case kKindTinyInt:
      format("%d", *static_cast<const std::int8_t*>(value));
      return;
    case kKindSmallInt:
      format("%d", *static_cast<const std::int16_t*>(value));
      return;
    case kKindInteger:
      format("%ld", static_cast<long>(*static_cast<const std::int32_t*>(value)));
      return;
    case kKindDouble:
      // %lf gives six decimals: 1.5 prints as 1.500000. Very large values take the long path of
      // format().
      format("%lf", *static_cast<const double*>(value));
      return;
    case kKindDate: {
      const auto* d = static_cast<const DATE_STRUCT*>(value);
      // Dates, times and timestamps use the ODBC escape form, so 7 March 1999 prints as {d
      // 1999-03-07}.
      format("{d %04d-%02d-%02d}", d->year, d->month, d->day);
      return;
    }
    case kKindTime: {
      const auto* t = static_cast<const TIME_STRUCT*>(value);
      format("{t %02d:%02d:%02d}", t->hour, t->minute, t->second);
      return;
    }
    case kKindTimestamp: {
      const auto* s = static_cast<const TIMESTAMP_STRUCT*>(value);
      format("{ts %04d-%02d-%02d %02d:%02d:%02d.%ld}", s->year, s->month, s->day, s->hour, s->minute,
             s->second, static_cast<long>(s->fraction));
      return;
    }
    default:
      format("[%c]: '\?\?\?\?'", kind);
      return;
  }
}

// Maps the one-letter code in EXPR::function to its SQL name. The code '*' is handled by the
// caller, because COUNT(*) has no argument column to print.
const char* function_name(char code) {
  switch (code) {
    case 'V':
      return "AVG";
    case 'O':
      return "COUNT";
    case 'A':
      return "MAX";
    case 'I':
      return "MIN";
    case 'U':
      return "SUM";
    default:
      return "?";
  }
}

// Prints the primary, then the operator and the right operand by recursion. Grouping comes only
// from the '(' nodes: a - b - c is held as (a - b) - c and prints, unresolved, as ( "a" - "b")  -
// "c".
void Writer::expression(const EXPR* e) {
  if (e == nullptr) return;
  switch (e->kind) {
    case kKindColumn:
      column(static_cast<const COL*>(e->operand));
      break;
    case kKindFunction:
      if (e->function == '*') {
        text("COUNT(*)");
      } else {
        text(function_name(e->function)).text(" (");
        column(static_cast<const COL*>(e->operand));
        text(")");
      }
      break;
    case kKindParenthesis:
      text("( ");
      expression(static_cast<const EXPR*>(e->operand));
      text(") ");
      break;
    default:
      literal(e->kind, e->operand);
      break;
  }
  // Both a blank and a zero mean no operator; zero is what a node from the zero-filled heap holds
  // until op is set.
  if (e->op != ' ' && e->op != '\0') {
    format(" %c ", e->op);
    expression(e->right);
  }
}

// Serves IN lists and INSERT values alike; a null list prints nothing.
void Writer::values(const VALUE* first) {
  for (const VALUE* v = first; v != nullptr; v = v->next) {
    if (v != first) text(", ");
    // NULL elements carry no value pointer, so they must be picked out before literal(), which
    // would print its placeholder for them.
    if (v->kind == kKindNull)
      text("NULL");
    else
      literal(v->kind, v->value);
  }
}

// The kind decides which operands are used and what they point at, so each case casts by the table
// above PRED. BETWEEN alone starts at operand1; the others start at operand2.
void Writer::predicate(const PRED* p) {
  if (p == nullptr) return;
  text("[ ");
  switch (p->kind) {
    case 'B':
      expression(static_cast<const EXPR*>(p->operand1));
      // Any code other than "><" prints as NOT BETWEEN, whereas IN and LIKE look for their negated
      // code and print the plain form otherwise.
      if (std::strcmp(p->op, "><") != 0) text(" NOT");
      text(" BETWEEN ");
      expression(static_cast<const EXPR*>(p->operand2));
      text(" AND ");
      expression(static_cast<const EXPR*>(p->operand3));
      break;
    case 'C':
      expression(static_cast<const EXPR*>(p->operand2));
      text(" ").text(p->op).text(" ");
      expression(static_cast<const EXPR*>(p->operand3));
      break;
    case 'I':
      expression(static_cast<const EXPR*>(p->operand2));
      if (std::strcmp(p->op, "!I") == 0) text(" NOT");
      text(" IN ( ");
      values(static_cast<const VALUE*>(p->operand3));
      text(" ) ");
      break;
    case 'L':
      column(static_cast<const COL*>(p->operand2));
      if (std::strcmp(p->op, "!~") == 0) text(" NOT");
      // The pattern is either literal text or a parameter name, and both go between apostrophes: a
      // marker prints as LIKE '?001'. A null pattern prints as an empty one.
      text(" LIKE '").text(p->operand3 ? static_cast<const char*>(p->operand3) : "").text("'");
      break;
    case 'N':
      column(static_cast<const COL*>(p->operand2));
      if (std::strcmp(p->op, "!!") == 0)
        text(" IS NULL");
      else if (std::strcmp(p->op, "=!") == 0)
        text(" IS NOT NULL");
      break;
    // The brackets are still written, so such a predicate shows as an empty pair.
    default:  // EXISTS and quantified predicates print nothing
      break;
  }
  text(" ]");
}

// The kind tells whether the pointer is a PRED or a COND, so the two must be passed as they were
// stored together. Since AND groups to the right, a AND b AND c prints as ( [ a ] AND ( [ b ] AND
// [ c ] ) ), with each letter standing for a predicate.
void Writer::condition(char kind, const void* tree) {
  if (tree == nullptr) return;
  if (kind == 'P') {
    predicate(static_cast<const PRED*>(tree));
    return;
  }
  const auto* cond = static_cast<const COND*>(tree);
  text("( ");
  // A NOT node has a null left side, for which the recursion prints nothing, giving ( NOT [ ... ]
  // ).
  condition(cond->left_kind, cond->left);
  switch (cond->op[0]) {
    case '&':
      text(" AND ");
      break;
    case '|':
      text(" OR ");
      break;
    case '!':
      text("NOT ");
      break;
    default:
      // op is a two-byte field, so the length is bounded in case no terminator is found in it.
      text(" ").text(cond->op, strnlen(cond->op, sizeof cond->op)).text(" ");
      break;
  }
  condition(cond->right_kind, cond->right);
  text(" )");
}

// Aliases are not printed, only the expressions. Adds no line end, as statement() goes on with
// FROM.
void Writer::select_items(const STMT* stmt) {
  for (const SELITEM* item = stmt->select_list; item != nullptr; item = item->next) {
    if (item != stmt->select_list) text(", ");
    expression(item->expression);
  }
}

// Chooses the layout by comparing the whole verb, so these strings must stay equal to those the
// parser stores with set_verb(). Another verb returns before the line end is written and adds
// nothing.
void Writer::statement(const STMT* stmt) {
  if (std::strcmp(stmt->verb, "SELECT") == 0) {
    text("SELECT ");
    if (stmt->distinct == 1) text("DISTINCT ");
    select_items(stmt);
    text(" FROM ");
    for (const TABLE* t = stmt->tables; t != nullptr; t = t->next) {
      if (t != stmt->tables) text(", ");
      quoted(t->table_name).text(" ");
      // The parser fills the correlation name with the table name when none is written, so FROM t
      // prints as "t" "t".
      if (t->correlation_name[0] != '\0') quoted(t->correlation_name).text(" ");
    }
    if (stmt->where != nullptr) {
      text("WHERE ");
      condition(stmt->where_kind, stmt->where);
    }
    if (stmt->order_by != nullptr) {
      text(" ORDER BY ");
      for (const ORDITEM* item = stmt->order_by; item != nullptr; item = item->next) {
        if (item != stmt->order_by) text(", ");
        column(item->column);
        if (item->direction == 'A') text(" ASC");
        if (item->direction == 'D') text(" DESC");
      }
    }
  } else if (std::strcmp(stmt->verb, "INSERT INTO") == 0) {
    text("INSERT INTO ").quoted(stmt->table_name).text(" ").text("( ");
    for (const COLITEM* item = stmt->insert_columns; item != nullptr; item = item->next) {
      if (item != stmt->insert_columns) text(", ");
      // The bare name is printed without a table prefix, since an INSERT target has no qualifier.
      // Without a column list the parentheses stay empty.
      if (item->column != nullptr) quoted(item->column->column_name);
    }
    text(" ) ").text("VALUES ").text("( ");
    values(stmt->insert_values);
    text(" ) ");
  } else if (std::strcmp(stmt->verb, "UPDATE") == 0) {
    text("UPDATE ").quoted(stmt->table_name).text(" ").text("SET ");
    for (const SETITEM* item = stmt->set_list; item != nullptr; item = item->next) {
      if (item != stmt->set_list) text(", ");
      if (item->column != nullptr) quoted(item->column->column_name).text(" ");
      text("= ");
      // The NULL keyword leaves no expression, so either sign of it prints NULL.
      if (item->null_marker == 'N' || item->expression == nullptr)
        text("NULL");
      else
        expression(item->expression);
    }
    // UPDATE and DELETE write the word WHERE even without a condition; condition() then adds
    // nothing after it.
    text(" WHERE ");
    condition(stmt->where_kind, stmt->where);
  } else if (std::strcmp(stmt->verb, "DELETE FROM") == 0) {
    text("DELETE FROM ").text("'").text(stmt->table_name).text("' ");
    text(" WHERE ");
    condition(stmt->where_kind, stmt->where);
  } else {
    return;
  }
  text("\n");
}

// Length of a text of at most `max` bytes (max <= 0: unbounded).
std::size_t bounded_length(const char* s, SQLLEN max) {
  // With a positive bound the scan stops there even when no NUL was found. With zero or less the
  // text must be NUL-terminated.
  return max > 0 ? strnlen(s, static_cast<std::size_t>(max)) : std::strlen(s);
}

// Writes the number, both type codes and the value of one binding on a line. Where the value lies
// and how long it is depend on the length indicator, so that is settled before the type is looked
// at.
void Writer::parameter(const PARAM* param) {
  format("Parameter [%d]: [%d] [%d] ", param->ipar, param->fCType, param->fSqlType);
  // SQL_C_DEFAULT leaves the choice to the SQL type: with SQL_INTEGER, code 4, the value is read
  // as SQL_C_LONG, which has the same code.
  int type = param->fCType == SQL_C_DEFAULT ? param->fSqlType : param->fCType;
  // In ODBC a missing length pointer means NUL-terminated character data.
  SQLLEN length = param->pcbValue != nullptr ? *param->pcbValue : SQL_NTS;
  // A value supplied at execution time (marked -2, or a length of
  // SQL_DATA_AT_EXEC or SQL_LEN_DATA_AT_EXEC(n)) waits in the parameter's
  // own buffer, whatever its type; its rgbValue is only the application's
  // token for SQLParamData and points at nothing. No buffer yet is NULL.
  bool at_execution =
      param->fParamType == -2 || length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET;
  const void* value = at_execution ? param->buffer : param->rgbValue;
  // SQL_NULL_DATA counts only for bound values; for data supplied at execution the buffer pointer
  // alone decides.
  if ((!at_execution && length == SQL_NULL_DATA) || value == nullptr) {
    text("NULL\n");
    return;
  }
  switch (type) {
    case SQL_C_CHAR: {
      const char* s = static_cast<const char*>(value);
      // Three sources for the length: the count of bytes gathered at execution, the explicit
      // length, or a search for the NUL within the bound. With length 3 the text abcdef prints as
      // 'abc'.
      std::size_t n;
      if (at_execution)
        n = param->buffer_size > 0 ? static_cast<std::size_t>(param->buffer_length)
                                   : bounded_length(s, static_cast<SQLLEN>(param->cbColDef));
      else if (length >= 0)
        n = static_cast<std::size_t>(length);
      else
        n = bounded_length(s, param->cbValueMax);
      text("'").text(s, n).text("'\n");
      break;
    }
    case SQL_C_BIT:
      format("%d\n", *static_cast<const unsigned char*>(value));
      break;
    case SQL_C_TINYINT:
      format("%d\n", *static_cast<const signed char*>(value));
      break;
    case SQL_C_SHORT:
      format("%d\n", *static_cast<const std::int16_t*>(value));
      break;
    // Two different type codes for the same 32-bit integer.
    case SQL_C_LONG:
    case SQL_C_SLONG:
      format("%ld\n", static_cast<long>(*static_cast<const std::int32_t*>(value)));
      break;
    case SQL_C_DOUBLE:
      format("%lf\n", *static_cast<const double*>(value));
      break;
    case SQL_C_FLOAT:
      format("%f\n", static_cast<double>(*static_cast<const float*>(value)));
      break;
    case SQL_C_DATE: {
      const auto* d = static_cast<const DATE_STRUCT*>(value);
      // Parameters print dates with slashes and without the braces that literal() uses, for
      // example 1999/03/07.
      format("%04d/%02d/%02d\n", d->year, d->month, d->day);
      break;
    }
    case SQL_C_TIME: {
      const auto* t = static_cast<const TIME_STRUCT*>(value);
      format("%02d:%02d:%02d\n", t->hour, t->minute, t->second);
      break;
    }
    case SQL_C_TIMESTAMP: {
      const auto* s = static_cast<const TIMESTAMP_STRUCT*>(value);
      format("%04d/%02d/%02d %02d:%02d:%02d.%ld\n", s->year, s->month, s->day, s->hour, s->minute, s->second,
             static_cast<long>(s->fraction));
      break;
    }
    // Prints the code without reading the value, whose layout is not known here.
    default:
      format("Unknown Type: %d\n", type);
      break;
  }
}

// Runs the body and reports whether it finished. The public functions are noexcept, so an
// exception that got past this point would end the process.
template <class Body>
bool guarded_format(Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    return false;
  }
}

// The log is tested before anything is built, so a closed log costs no formatting. The bodies
// passed in drop the formatter's result, so a text cut short by a formatter is still written.
template <class Body>
void print(Body&& body) noexcept {
  if (!platform::log_is_open(platform::LogId::Trace)) return;
  try {
    std::string text;
    body(text);
    platform::log_write(platform::LogId::Trace, text);
  } catch (...) {
    // Memory ran out: the diagnostic text is left out.
  }
}

}  // namespace

bool ODBC_SQL_format_statement(const STMT* stmt, std::string& out) noexcept {
  return guarded_format([&] { Writer(out).statement(stmt); });
}

bool ODBC_SQL_format_select_list(const STMT* stmt, std::string& out) noexcept {
  return guarded_format([&] {
    // A named Writer, because the line end must follow the items; select_items() does not add one.
    Writer w(out);
    w.select_items(stmt);
    w.text("\n");
  });
}

bool ODBC_SQL_format_expression(const EXPR* expression, std::string& out) noexcept {
  return guarded_format([&] { Writer(out).expression(expression); });
}

bool ODBC_SQL_format_predicate(const PRED* predicate, std::string& out) noexcept {
  return guarded_format([&] { Writer(out).predicate(predicate); });
}

// The kind must be the one stored beside the pointer, as with where_kind and where; the cast
// depends on it.
bool ODBC_SQL_format_condition(char kind, const void* tree, std::string& out) noexcept {
  return guarded_format([&] { Writer(out).condition(kind, tree); });
}

bool ODBC_SQL_format_parameters(const STMT* stmt, std::string& out) noexcept {
  return guarded_format([&] {
    Writer w(out);
    for (const PARAM* p = stmt->params; p != nullptr; p = p->next) w.parameter(p);
  });
}

void ODBC_SQL_print_statement(const STMT* stmt) noexcept {
  print([&](std::string& text) { ODBC_SQL_format_statement(stmt, text); });
}

void ODBC_SQL_print_select_list(const STMT* stmt) noexcept {
  print([&](std::string& text) { ODBC_SQL_format_select_list(stmt, text); });
}

void ODBC_SQL_print_predicate(const PRED* predicate) noexcept {
  print([&](std::string& text) { ODBC_SQL_format_predicate(predicate, text); });
}

void ODBC_SQL_print_condition(char kind, const void* tree) noexcept {
  print([&](std::string& text) { ODBC_SQL_format_condition(kind, tree, text); });
}

void ODBC_SQL_print_parameters(const STMT* stmt) noexcept {
  print([&](std::string& text) { ODBC_SQL_format_parameters(stmt, text); });
}
