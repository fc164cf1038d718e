/*
 * Parses one SQL statement in a single pass and hangs the resulting tree on its STMT.
 * ODBC_SQL_parse_text clears the previous tree, parse() checks the text and takes off a final ';',
 * and parse_statement() picks the verb's parser from kVerbs by the first word. Parsers and list
 * helpers return the number of characters used from the pointer they were given, or -1 with an
 * error posted, while pass_keyword() and where_clause() move the caller's pointer instead.
 * Finished nodes are linked to the statement at once, so one cleanup in ODBC_SQL_parse_text covers
 * a failure at any depth.
 */
#include "sql/statement_parse.h"

#include <cstring>
#include <string>

#include "platform/heap.h"
#include "platform/log.h"
#include "sql/condition.h"
#include "sql/expression.h"
#include "sql/identifier.h"
#include "sql/literal.h"
#include "sql/scanner.h"
#include "sql/tree_free.h"

namespace {

using namespace sql;

// The copy leaves out the terminator and relies on the zeroing before it: UPDATE stored over
// INSERT INTO would otherwise read UPDATE INTO. The verb must be shorter than the field.
void set_verb(STMT* stmt, const char* verb) {
  std::memset(stmt->verb, 0, sizeof stmt->verb);
  std::memcpy(stmt->verb, verb, std::strlen(verb));
}

// Skips white space even when the keyword does not match, so on false p stands on the token that
// was found. Callers use this to try another keyword or to report the error there.
bool pass_keyword(const char*& p, const char* keyword) {
  p = skip_white_space(p);
  if (!is_keyword(p, keyword)) return false;
  p += std::strlen(keyword);
  return true;
}

// A statement without a connection record counts as writable.
bool read_only(const STMT* stmt) { return stmt->dbc != nullptr && stmt->dbc->read_only != 0; }

// Text left over after a statement: 37000 at `location`.
int trailing_text(STMT* stmt, const char* p, std::uint32_t location) {
  // White space alone is no error. p is passed by value, so callers skip the white space again for
  // their own count.
  if (*skip_white_space(p) == '\0') return 0;
  return post_syntax_error(stmt, "37000", location, p);
}

// The block comes zero-filled, so names start empty and counters and links start at zero. Null
// when memory ran out.
TABLE* new_table() { return static_cast<TABLE*>(platform::heap_alloc(sizeof(TABLE), "TABLE")); }

// The single FROM entry of INSERT, UPDATE and DELETE: the target table.
int single_table(STMT* stmt, std::uint32_t location) {
  // stmt->table_name must already hold the parsed target; the entry takes its own copy, under both
  // names.
  TABLE* table = new_table();
  if (table == nullptr) return ODBC_SQL_post_error(stmt, "S1001", location);
  std::memcpy(table->table_name, stmt->table_name, sizeof table->table_name);
  std::memcpy(table->correlation_name, stmt->table_name, sizeof table->correlation_name);
  // Replaces the list head without looking at it, which relies on the parse having started from a
  // cleared statement.
  stmt->tables = table;
  stmt->table_count = 1;
  return 0;
}

// Optional WHERE clause into where_kind/where.
int where_clause(STMT* stmt, const char*& p) {
  // A missing clause is success and leaves where null. The result is only 0 or -1, since p itself
  // is moved past the condition.
  if (!pass_keyword(p, "WHERE")) return 0;
  char kind = ' ';
  void* tree = nullptr;
  int n = ODBC_SQL_search_condition(stmt, p, &kind, &tree);
  if (n < 0) return -1;
  stmt->where_kind = kind;
  stmt->where = tree;
  p += n;
  return 0;
}

// p must stand on a character that is neither white space nor the end of the text.
int select_garbage(STMT* stmt, const char* p) {
  std::size_t n = token_length(p);
  // A delimiter has token length 0, so one character is logged instead: a stray ')' shows as ')'.
  platform::log_printf(platform::LogId::Trace, "ODBC_SQL_SELECT garbage: '%.*s'\n",
                       static_cast<int>(n == 0 ? 1 : n), p);
  return post_syntax_error(stmt, "37000", 30242, p);
}

// [AS] alias after a select item: a quoted text or the token up to a token
// delimiter; none before FROM or when the token is empty.
int select_alias(STMT* stmt, const char* text, char** alias) {
  *alias = nullptr;
  const char* p = text;
  // The result is not needed, since AS is optional; p ends on the next token either way. For the
  // text " AS total, b" the function returns 9 and leaves the caller at the comma.
  pass_keyword(p, "AS");
  p = skip_white_space(p);
  // Without this test FROM itself would be taken as the alias of the last item. It stays unread
  // for the caller.
  if (is_keyword(p, "FROM")) return static_cast<int>(p - text);
  const char* start;
  std::size_t length;
  const char* end;
  // Between quotes the alias may hold blanks, commas or the word FROM. It ends at the next quote,
  // and an empty pair gives an empty alias rather than none.
  if (*p == '"') {
    start = p + 1;
    const char* close = start;
    while (*close != '\0' && *close != '"') ++close;
    if (*close != '"') return post_syntax_error(stmt, "37000", 30223, close);
    length = static_cast<std::size_t>(close - start);
    end = close + 1;
  } else {
    start = p;
    length = token_length(p);
    end = p + length;
    // The item is followed by a delimiter such as a comma, or by the end of the text: no alias.
    if (length == 0) return static_cast<int>(p - text);
  }
  // The extra byte is never written here; the zero-filled block makes it the terminator.
  char* copy = static_cast<char*>(platform::heap_alloc(length + 1, "alias"));
  if (copy == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 30222);
  std::memcpy(copy, start, length);
  *alias = copy;
  return static_cast<int>(end - text);
}

int select_list(STMT* stmt, const char* text) {
  const char* p = skip_white_space(text);
  ListTail<SELITEM> tail(&stmt->select_list);
  // '*' is not a token delimiter, so the length test tells a lone star from a longer token that
  // begins with one.
  if (*p == '*' && token_length(p) == 1) {
    auto* item = static_cast<SELITEM*>(platform::heap_alloc(sizeof(SELITEM), "SELITEM"));
    if (item == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 30231);
    // Linked before its expression is allocated, so if that fails the item already belongs to the
    // statement and is freed with it.
    tail.append(item);
    item->expression = static_cast<EXPR*>(platform::heap_alloc(sizeof(EXPR), "EXPR"));
    if (item->expression == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 30232);
    item->expression->kind = kKindStar;
    item->expression->op = ' ';
    // column_count is left at 0 for a star, as the columns are not known from the text.
    return static_cast<int>(p + 1 - text);
  }
  for (;;) {
    EXPR* e = nullptr;
    int n = ODBC_SQL_value_expression(stmt, p, &e);
    if (n < 0) return -1;
    // The expression and the alias have owners of their own until an item exists to hold them;
    // every early return in between frees them.
    ExprPtr expression(e);
    p += n;
    char* alias = nullptr;
    n = select_alias(stmt, p, &alias);
    if (n < 0) return -1;
    TextPtr owned_alias(alias);
    p += n;
    auto* item = static_cast<SELITEM*>(platform::heap_alloc(sizeof(SELITEM), "SELITEM"));
    if (item == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 30221);
    // Ownership passes only now, after the last step that can fail.
    item->expression = expression.release();
    item->alias = owned_alias.release();
    tail.append(item);
    ++stmt->column_count;
    p = skip_white_space(p);
    // Whatever is not a comma ends the list; the caller then insists on FROM.
    if (*p != ',') break;
    ++p;
  }
  return static_cast<int>(p - text);
}

int from_list(STMT* stmt, const char* text) {
  const char* p = text;
  ListTail<TABLE> tail(&stmt->tables);
  for (;;) {
    TABLE* table = new_table();
    if (table == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 32121);
    // Linked before the name is parsed, so a bad name leaves no loose block.
    tail.append(table);
    int n = ODBC_SQL_table_name(stmt, p, table->table_name);
    if (n < 0) return -1;
    p = skip_white_space(p + n);
    // Any other token is read as a correlation name. FROM orders o, items gives the entries
    // orders/o and items/items; WHERE and ORDER are kept for the clauses that follow.
    if (*p != ',' && *p != '\0' && !is_keyword(p, "WHERE") && !is_keyword(p, "ORDER")) {
      n = ODBC_SQL_identifier(stmt, p, 0, table->correlation_name, 32111);
      if (n < 0) return -1;
      p = skip_white_space(p + n);
    }
    // Later steps can then rely on a correlation name being present.
    if (table->correlation_name[0] == '\0')
      std::memcpy(table->correlation_name, table->table_name, sizeof table->correlation_name);
    ++stmt->table_count;
    if (*p != ',') break;
    ++p;
  }
  return static_cast<int>(p - text);
}

int order_by_list(STMT* stmt, const char* text) {
  const char* p = text;
  ListTail<ORDITEM> tail(&stmt->order_by);
  for (;;) {
    COL* c = nullptr;
    int n = ODBC_SQL_column_reference(stmt, p, &c);
    if (n < 0) return -1;
    ColPtr column(c);
    p += n;
    char direction = ' ';
    // A failed ASC test leaves p on the token, so DESC is tried at the same place. With neither
    // word the direction stays blank, which means ascending.
    if (pass_keyword(p, "ASC"))
      direction = 'A';
    else if (pass_keyword(p, "DESC"))
      direction = 'D';
    auto* item = static_cast<ORDITEM*>(platform::heap_alloc(sizeof(ORDITEM), "ORDITEM"));
    if (item == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 30201);
    item->column = column.release();
    item->direction = direction;
    tail.append(item);
    p = skip_white_space(p);
    if (*p != ',') break;
    ++p;
  }
  // `ORDER BY` without a column: no ordering.
  if (stmt->order_by->column->column_name[0] == '\0') {
    // The loop has linked at least one item before it can end, so the first entry exists when it
    // is tested. The pointer is cleared because a null order_by is what marks an unordered
    // statement.
    ODBC_SQL_free_order_by(stmt->order_by);
    stmt->order_by = nullptr;
  }
  return static_cast<int>(p - text);
}

// Takes the clauses in their fixed order, each starting where the one before stopped.
int ODBC_SQL_select(STMT* stmt, const char* text) {
  set_verb(stmt, "SELECT");
  stmt->result_kind = 11;
  // The list helpers count upwards, so both counters must start at zero.
  stmt->column_count = 0;
  stmt->table_count = 0;
  stmt->distinct = 0;
  const char* p = text;
  // ALL and DISTINCT exclude each other: once ALL is passed, DISTINCT is not looked for and would
  // be read as part of the select list.
  if (!pass_keyword(p, "ALL") && pass_keyword(p, "DISTINCT")) stmt->distinct = 1;
  int n = select_list(stmt, p);
  if (n < 0) return -1;
  p += n;
  if (!pass_keyword(p, "FROM")) return post_syntax_error(stmt, "37000", 30241, p);
  n = from_list(stmt, p);
  if (n < 0) return -1;
  p += n;
  if (where_clause(stmt, p) < 0) return -1;
  if (pass_keyword(p, "ORDER")) {
    if (!pass_keyword(p, "BY")) return post_syntax_error(stmt, "37000", 30211, p);
    n = order_by_list(stmt, p);
    if (n < 0) return -1;
    p += n;
  }
  p = skip_white_space(p);
  // After the last clause only the end of the text is accepted.
  if (*p != '\0') return select_garbage(stmt, p);
  return static_cast<int>(p - text);
}

// Starts after the opening parenthesis and counts the closing one: for "a, b)" it returns 5, and
// the caller adds 1 for the '('.
int insert_columns(STMT* stmt, const char* text) {
  const char* p = text;
  ListTail<COLITEM> tail(&stmt->insert_columns);
  for (;;) {
    ColPtr column(ODBC_SQL_new_column(stmt));
    if (!column) return ODBC_SQL_post_error(stmt, "S1001", 30171);
    int n = ODBC_SQL_identifier(stmt, p, 0, column->column_name, 32131);
    if (n < 0) return -1;
    p += n;
    auto* item = static_cast<COLITEM*>(platform::heap_alloc(sizeof(COLITEM), "COLITEM"));
    if (item == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 30172);
    item->column = column.release();
    tail.append(item);
    p = skip_white_space(p);
    if (*p != ',') break;
    ++p;
  }
  if (*p != ')') return post_syntax_error(stmt, "37000", 30173, p);
  return static_cast<int>(p + 1 - text);
}

int ODBC_SQL_insert(STMT* stmt, const char* text) {
  // Tested before anything is stored, so a refused statement keeps its former verb.
  if (read_only(stmt)) return ODBC_SQL_post_error(stmt, "42000", 30191);
  set_verb(stmt, "INSERT INTO");
  stmt->result_kind = 11;
  stmt->column_count = 0;
  const char* p = text;
  if (!pass_keyword(p, "INTO")) return post_syntax_error(stmt, "37000", 30192, p);
  int n = ODBC_SQL_table_name(stmt, p, stmt->table_name);
  if (n < 0) return -1;
  p = skip_white_space(p + n);
  // The column list is optional; without it insert_columns stays null.
  if (*p == '(') {
    n = insert_columns(stmt, p + 1);
    if (n < 0) return -1;
    p += 1 + n;
  }
  if (!pass_keyword(p, "VALUES")) return post_syntax_error(stmt, "37000", 30193, p);
  p = skip_white_space(p);
  if (*p != '(') return post_syntax_error(stmt, "37000", 30194, p);
  n = ODBC_SQL_literal_list(stmt, p + 1, true, {30182, 30183, 30184}, &stmt->insert_values);
  if (n < 0) return -1;
  // The 1 is the opening parenthesis, which the list parser was not given.
  p = skip_white_space(p + 1 + n);
  // The closing parenthesis may be left out.
  if (*p == ')') ++p;
  if (single_table(stmt, 30195) < 0) return -1;
  if (trailing_text(stmt, p, 30198) < 0) return -1;
  return static_cast<int>(skip_white_space(p) - text);
}

int set_list(STMT* stmt, const char* text) {
  const char* p = text;
  ListTail<SETITEM> tail(&stmt->set_list);
  for (;;) {
    ColPtr column(ODBC_SQL_new_column(stmt));
    if (!column) return ODBC_SQL_post_error(stmt, "S1001", 30253);
    int n = ODBC_SQL_identifier(stmt, p, 0, column->column_name, 32131);
    if (n < 0) return -1;
    // Target names are read as plain identifiers, so a qualified name stops at its '.' and fails
    // the test for '='.
    p = skip_white_space(p + n);
    if (*p != '=') return post_syntax_error(stmt, "37000", 30251, p);
    ++p;
    char null_marker = 0;
    ExprPtr expression;
    // NULL is tried before the expression parser; the item then carries the marker and a null
    // expression.
    if (pass_keyword(p, "NULL")) {
      null_marker = 'N';
    } else {
      EXPR* e = nullptr;
      n = ODBC_SQL_value_expression(stmt, p, &e);
      if (n < 0) return -1;
      expression.reset(e);
      p += n;
    }
    auto* item = static_cast<SETITEM*>(platform::heap_alloc(sizeof(SETITEM), "SETITEM"));
    if (item == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 30252);
    item->null_marker = null_marker;
    item->column = column.release();
    item->expression = expression.release();
    tail.append(item);
    p = skip_white_space(p);
    if (*p != ',') break;
    ++p;
  }
  return static_cast<int>(p - text);
}

int ODBC_SQL_update(STMT* stmt, const char* text) {
  if (read_only(stmt)) return ODBC_SQL_post_error(stmt, "42000", 30261);
  set_verb(stmt, "UPDATE");
  stmt->result_kind = 11;
  stmt->column_count = 0;
  const char* p = text;
  int n = ODBC_SQL_table_name(stmt, p, stmt->table_name);
  if (n < 0) return -1;
  p += n;
  if (!pass_keyword(p, "SET")) return post_syntax_error(stmt, "37000", 30262, p);
  n = set_list(stmt, p);
  if (n < 0) return -1;
  p += n;
  // Placed before the WHERE clause, so the target entry is already in stmt->tables while the
  // condition is parsed.
  if (single_table(stmt, 30263) < 0) return -1;
  if (where_clause(stmt, p) < 0) return -1;
  if (trailing_text(stmt, p, 30266) < 0) return -1;
  return static_cast<int>(skip_white_space(p) - text);
}

int ODBC_SQL_delete(STMT* stmt, const char* text) {
  if (read_only(stmt)) return ODBC_SQL_post_error(stmt, "42000", 30151);
  set_verb(stmt, "DELETE FROM");
  stmt->result_kind = 11;
  stmt->column_count = 0;
  const char* p = text;
  if (!pass_keyword(p, "FROM")) return post_syntax_error(stmt, "37000", 30152, p);
  int n = ODBC_SQL_table_name(stmt, p, stmt->table_name);
  if (n < 0) return -1;
  p += n;
  if (single_table(stmt, 30153) < 0) return -1;
  if (where_clause(stmt, p) < 0) return -1;
  if (trailing_text(stmt, p, 30156) < 0) return -1;
  // Trailing white space must be counted, because parse_statement() compares the end reached with
  // the full length. For "DELETE FROM t " the result is 8, which with the 6 of the verb gives all
  // 14 characters.
  return static_cast<int>(skip_white_space(p) - text);
}

// Recognised but not supported: it always fails with IM001, after logging at most 50 characters of
// the text.
int ODBC_SQL_create_table(STMT* stmt, const char* text) {
  set_verb(stmt, "CREATE TABLE");
  platform::log_printf(platform::LogId::Trace, "ODBC_SQL_CREATE_TABLE (%.50s)\n", text);
  return ODBC_SQL_post_error(stmt, "IM001", 30141);
}

int ODBC_SQL_drop_from(STMT* stmt, const char* text) {
  set_verb(stmt, "DROP FROM");
  platform::log_printf(platform::LogId::Trace, "ODBC_SQL_DROP_FROM (%.50s)\n", text);
  return ODBC_SQL_post_error(stmt, "IM001", 30161);
}

// parse receives the text right after the keyword and returns the characters used, or -1 with the
// error already posted.
struct Verb {
  const char* keyword;
  int (*parse)(STMT*, const char*);
  std::uint32_t trailing_location;  // text beyond an embedded NUL
};

// Keywords are compared as whole tokens, so the order of the entries does not matter.
constexpr Verb kVerbs[] = {
    {"CREATE", ODBC_SQL_create_table, 30141}, {"DELETE", ODBC_SQL_delete, 30156},
    {"DROP", ODBC_SQL_drop_from, 30161},      {"INSERT", ODBC_SQL_insert, 30198},
    {"SELECT", ODBC_SQL_select, 30242},       {"UPDATE", ODBC_SQL_update, 30266},
};

// The length of `text` without the ';' that clients put at the end of a
// statement (white space on either side of it goes too); `total` when the
// text ends otherwise. A ';' anywhere else stays, a syntax error.
std::size_t without_final_semicolon(const char* text, std::size_t total) {
  // For "SELECT a FROM t ; " the end moves from 18 to 17, drops the ';' to 16 and the blank to 15.
  std::size_t end = total;
  while (end > 0 && is_white_space(text[end - 1])) --end;
  // Returns total and not the trimmed end, so the caller can tell by equality that nothing was
  // removed and needs no copy.
  if (end == 0 || text[end - 1] != ';') return total;
  // Only one is taken off; of two, the first stays and is reported by the parser.
  --end;
  while (end > 0 && is_white_space(text[end - 1])) --end;
  return end;
}

int parse_statement(STMT* stmt, const char* text, std::size_t total) {
  const char* p = skip_white_space(text);
  for (const Verb& verb : kVerbs) {
    if (!is_keyword(p, verb.keyword)) continue;
    const char* rest = p + std::strlen(verb.keyword);
    int n = verb.parse(stmt, rest);
    if (n < 0) return -1;
    // A NUL inside the given length ends the parse early: the rest is text
    // the statement did not use.
    if (static_cast<std::size_t>(rest + n - text) < total)
      return ODBC_SQL_post_error(stmt, "37000", verb.trailing_location);
    return 0;
  }
  // An unknown first word ends here, as does text made only of white space.
  return post_syntax_error(stmt, "IM001", 30272, p);
}

int parse(STMT* stmt, const char* text, int length) {
  // Checked before the length is used. A negative length means the text is NUL-terminated.
  if (text == nullptr || length == 0 || text[0] == '\0') return ODBC_SQL_post_error(stmt, "S1009", 30271);
  std::size_t total = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
  std::size_t used = without_final_semicolon(text, total);
  // Parsed in place when no ';' was removed, so the text must contain a NUL even when a length is
  // given.
  if (used == total) return parse_statement(stmt, text, total);
  // The parsers read up to a NUL: the statement without its ';' is copied.
  std::string statement(text, used);
  // The text was a ';' with nothing but white space around it.
  if (statement.empty()) return ODBC_SQL_post_error(stmt, "S1009", 30271);
  // The length passed on is that of the copy; the old total would make the shorter text look like
  // one with an embedded NUL.
  return parse_statement(stmt, statement.c_str(), used);
}

}  // namespace

// Returns 0 with the tree in place, or -1 with an error posted and no tree.
int ODBC_SQL_parse_text(STMT* stmt, const char* text, int length) noexcept {
  // Every parse starts from empty names: a table name left by an earlier
  // DELETE or catalog call would otherwise become the table of every
  // unqualified column of this statement.
  ODBC_SQL_free_statement_nodes(stmt);
  stmt->table_name[0] = '\0';
  stmt->field_name[0] = '\0';
  stmt->column_count = 0;
  stmt->parameter_count = 0;  // markers are numbered from ?001 in each text
  int result;
  try {
    result = parse(stmt, text, length);
  } catch (...) {
    // Running out of memory in the string copy or a helper must not leave this noexcept function,
    // so it becomes an ordinary S1001 failure.
    result = ODBC_SQL_post_error(stmt, "S1001", 30273);
  }
  if (result < 0) {
    // A failed parse may have linked part of a tree and stored a target name; neither may be seen
    // by a later call.
    ODBC_SQL_free_statement_nodes(stmt);
    stmt->table_name[0] = '\0';
  }
  return result;
}
