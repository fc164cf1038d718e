// What the SQL tests share: a statement on a connection of its own, a leak
// check of the private heap, and a compact text of a statement tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/heap.h"
#include "sql/sql.h"
#include "sql/statement_parse.h"
#include "sql/tree_free.h"

namespace sql_test {

// Summary notation: a column is [qualifier.]name; literals carry their kind
// (i8:, i16:, i32:, f:, d:, t:, ts:, 'text', ?001, NULL); an expression with
// an operator is <primary op right>, a parenthesised primary (inner); a
// predicate is [...]; conditions are (L AND R), (L OR R), (NOT R).
inline std::string column(const COL* c) {
  // A null pointer becomes marker text instead of a crash, so a wrongly built tree shows up as a
  // string mismatch in the failing test.
  if (c == nullptr) return "<no column>";
  std::string s;
  if (c->qualifier[0] != '\0') s = std::string(c->qualifier) + ".";
  return s + c->column_name;
}

inline std::string literal(SqlKind kind, const void* v) {
  char buffer[96];
  // The kind is tested before the pointer: a NULL literal needs no value, while another kind
  // without one prints <no value>.
  if (kind == kKindNull) return "NULL";
  if (v == nullptr) return "<no value>";
  switch (kind) {
    case kKindParameter:
      return static_cast<const char*>(v);
    case kKindString:
      return "'" + std::string(static_cast<const char*>(v)) + "'";
    case kKindTinyInt:
      return "i8:" + std::to_string(*static_cast<const std::int8_t*>(v));
    case kKindSmallInt:
      return "i16:" + std::to_string(*static_cast<const std::int16_t*>(v));
    case kKindInteger:
      return "i32:" + std::to_string(*static_cast<const std::int32_t*>(v));
    case kKindDouble:
      // Seventeen significant digits are enough to tell two different doubles apart, so 1.5 prints
      // as f:1.5 but 0.1 as f:0.10000000000000001.
      std::snprintf(buffer, sizeof buffer, "f:%.17g", *static_cast<const double*>(v));
      return buffer;
    case kKindDate: {
      auto* d = static_cast<const DATE_STRUCT*>(v);
      std::snprintf(buffer, sizeof buffer, "d:%04d-%02d-%02d", d->year, d->month, d->day);
      return buffer;
    }
    case kKindTime: {
      auto* t = static_cast<const TIME_STRUCT*>(v);
      std::snprintf(buffer, sizeof buffer, "t:%02d:%02d:%02d", t->hour, t->minute, t->second);
      return buffer;
    }
    case kKindTimestamp: {
      auto* s = static_cast<const TIMESTAMP_STRUCT*>(v);
      // The fraction is printed as the stored integer, without leading zeros: a fraction of 5
      // gives .5, which does not mean half a second.
      std::snprintf(buffer, sizeof buffer, "ts:%04d-%02d-%02d %02d:%02d:%02d.%u", s->year, s->month, s->day,
                    s->hour, s->minute, s->second, static_cast<unsigned>(s->fraction));
      return buffer;
    }
    default:
      return "<kind " + std::to_string(kind) + ">";
  }
}

// The text nests to the right, and a blank op ends the chain. A node a with op + whose right is b
// with op * and right c gives <a + <b * c>>.
inline std::string expression(const EXPR* e) {
  if (e == nullptr) return "<no expression>";
  std::string primary;
  switch (e->kind) {
    case kKindColumn:
      primary = column(static_cast<const COL*>(e->operand));
      break;
    case kKindStar:
      primary = "*";
      break;
    case kKindParenthesis:
      primary = "(" + expression(static_cast<const EXPR*>(e->operand)) + ")";
      break;
    case kKindFunction: {
      // COUNT(*) is settled here, before the operand is read as a column.
      if (e->function == '*') {
        primary = "COUNT(*)";
        break;
      }
      // The code is the second letter of the function's name, which keeps MAX (A) and MIN (I)
      // apart. Another letter prints ? and so fails the comparison.
      const char* name = e->function == 'V'   ? "AVG"
                         : e->function == 'O' ? "COUNT"
                         : e->function == 'A' ? "MAX"
                         : e->function == 'I' ? "MIN"
                         : e->function == 'U' ? "SUM"
                                              : "?";
      primary = std::string(name) + "(" + column(static_cast<const COL*>(e->operand)) + ")";
      break;
    }
    default:
      primary = literal(e->kind, e->operand);
      break;
  }
  if (e->op == ' ') return primary;
  return "<" + primary + " " + e->op + " " + expression(e->right) + ">";
}

inline std::string values(const VALUE* v) {
  std::string s;
  for (; v != nullptr; v = v->next) s += (s.empty() ? "" : ", ") + literal(v->kind, v->value);
  return s;
}

inline std::string predicate(const PRED* p) {
  // Held as a std::string so that the tests below compare content. The negated form differs by
  // kind: "!" for BETWEEN, "!I" for IN, "!~" for LIKE and "=!" for IS NOT NULL.
  std::string op = p->op;
  std::string s;
  switch (p->kind) {
    case 'B':
      s = expression(static_cast<const EXPR*>(p->operand1)) + (op == "!" ? " NOT" : "") + " BETWEEN " +
          expression(static_cast<const EXPR*>(p->operand2)) + " AND " +
          expression(static_cast<const EXPR*>(p->operand3));
      break;
    // A comparison keeps its two sides in operand2 and operand3; operand1 is read for BETWEEN
    // alone.
    case 'C':
      s = expression(static_cast<const EXPR*>(p->operand2)) + " " + op + " " +
          expression(static_cast<const EXPR*>(p->operand3));
      break;
    case 'I':
      s = expression(static_cast<const EXPR*>(p->operand2)) + (op == "!I" ? " NOT" : "") + " IN (" +
          values(static_cast<const VALUE*>(p->operand3)) + ")";
      break;
    case 'L': {
      // A literal pattern has a quote as its pattern_kind and is printed in quotes. Otherwise the
      // text is printed bare, so a parameter such as ?002 cannot pass for a literal.
      std::string pattern = static_cast<const char*>(p->operand3);
      s = column(static_cast<const COL*>(p->operand2)) + (op == "!~" ? " NOT" : "") + " LIKE " +
          (p->pattern_kind == '\'' ? "'" + pattern + "'" : pattern);
      break;
    }
    case 'N':
      s = column(static_cast<const COL*>(p->operand2)) + (op == "=!" ? " IS NOT NULL" : " IS NULL");
      break;
    default:
      s = std::string("<predicate ") + p->kind + ">";
      break;
  }
  return "[" + s + "]";
}

// The tree is untyped, so the kind passed with it decides the cast: P is a predicate and ends the
// recursion, anything else is read as a COND.
inline std::string condition(char kind, const void* tree) {
  if (kind == 'P') return predicate(static_cast<const PRED*>(tree));
  auto* c = static_cast<const COND*>(tree);
  // The parent's record of the kind and the node's own op must agree; a tree where they differ
  // prints a marker instead of a plausible condition.
  if (kind != c->op[0]) return "<kind mismatch>";
  std::string right = condition(c->right_kind, c->right);
  // NOT has its operand on the right. A left operand would be a malformed node, so it gets a
  // marker of its own.
  if (kind == '!') return c->left == nullptr ? "(NOT " + right + ")" : "<NOT with left>";
  return "(" + condition(c->left_kind, c->left) + (kind == '&' ? " AND " : " OR ") + right + ")";
}

// The leading space belongs to the result, and no condition gives an empty string, so callers can
// append it without a test.
inline std::string where(const STMT* stmt) {
  return stmt->where == nullptr ? "" : " WHERE " + condition(stmt->where_kind, stmt->where);
}

inline std::string statement(const STMT* stmt) {
  // The verb decides which fields of the statement are read. It is compared whole, so INSERT and
  // DELETE match only with their INTO and FROM.
  std::string verb = stmt->verb;
  std::string s;
  if (verb == "SELECT") {
    s = "SELECT ";
    if (stmt->distinct) s += "DISTINCT ";
    for (const SELITEM* i = stmt->select_list; i != nullptr; i = i->next) {
      if (i != stmt->select_list) s += ", ";
      s += expression(i->expression);
      if (i->alias != nullptr) s += std::string(" AS ") + i->alias;
    }
    s += " FROM ";
    for (const TABLE* t = stmt->tables; t != nullptr; t = t->next) {
      if (t != stmt->tables) s += ", ";
      s += t->table_name;
      // A table without an alias carries its own name as correlation name, so FROM t1 x, t2 prints
      // as t1 x, t2.
      if (std::strcmp(t->table_name, t->correlation_name) != 0) s += std::string(" ") + t->correlation_name;
    }
    s += where(stmt);
    if (stmt->order_by != nullptr) s += " ORDER BY ";
    for (const ORDITEM* o = stmt->order_by; o != nullptr; o = o->next) {
      if (o != stmt->order_by) s += ", ";
      s += column(o->column);
      if (o->direction != ' ') s += std::string(" ") + o->direction;
    }
  } else if (verb == "INSERT INTO") {
    s = std::string("INSERT ") + stmt->table_name;
    // A missing column list is left out altogether, which keeps INSERT INTO t VALUES (1) distinct
    // from the form with named columns.
    if (stmt->insert_columns != nullptr) {
      s += " (";
      for (const COLITEM* c = stmt->insert_columns; c != nullptr; c = c->next)
        s += (c == stmt->insert_columns ? "" : ", ") + column(c->column);
      s += ")";
    }
    s += " VALUES (" + values(stmt->insert_values) + ")";
  } else if (verb == "UPDATE") {
    s = std::string("UPDATE ") + stmt->table_name + " SET ";
    for (const SETITEM* i = stmt->set_list; i != nullptr; i = i->next) {
      if (i != stmt->set_list) s += ", ";
      // With the marker N the expression is not looked at; the assignment is to NULL.
      s += column(i->column) + " = " + (i->null_marker == 'N' ? "NULL" : expression(i->expression));
    }
    s += where(stmt);
  } else if (verb == "DELETE FROM") {
    s = std::string("DELETE ") + stmt->table_name + where(stmt);
  } else {
    s = "<verb " + verb + ">";
  }
  return s;
}

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the three records exist, so the last check in TearDown covers the records as
    // well as the tree.
    blocks_before_ = platform::heap_block_count();
    env_ = platform::heap_new<ENV>("test ENV");
    dbc_ = platform::heap_new<DBC>("test DBC");
    stmt_ = platform::heap_new<STMT>("test STMT");
    ASSERT_TRUE(env_ && dbc_ && stmt_);
    dbc_->env = env_.get();
    stmt_->dbc = dbc_.get();
    // Five bytes: the four letters and the terminator.
    std::memcpy(env_->program_name, "isql", 5);
    // The second baseline, taken once the records are allocated, so that tree_blocks() counts only
    // what has been added since.
    blocks_with_records_ = platform::heap_block_count();
  }

  void TearDown() override {
    platform::heap_fail_nth_allocation(0);
    // The tree hangs from the statement, so it has to go while the statement still exists. The
    // count that follows then blames the tree alone.
    ODBC_SQL_free_tree(stmt_.get());
    EXPECT_EQ(platform::heap_block_count(), blocks_with_records_) << "the tree was not freed whole";
    // Reverse order of creation: the statement points to the connection, and the connection to the
    // environment.
    stmt_.reset();
    dbc_.reset();
    env_.reset();
    EXPECT_EQ(platform::heap_block_count(), blocks_before_);
  }

  // Parses with the error slot cleared first.
  int parse(const std::string& text) {
    // Without this, sqlstate() and location() could report the error of an earlier parse in the
    // same test.
    stmt_->error = ErrorSlot{};
    return ODBC_SQL_parse_text(stmt_.get(), text.c_str(), static_cast<int>(text.size()));
  }

  std::string sqlstate() const { return stmt_->error.sqlstate; }
  std::uint32_t location() const { return stmt_->error.error_location; }
  // The difference is unsigned: with fewer blocks than the baseline it wraps to a huge number, so
  // a comparison with 0 still fails.
  std::size_t tree_blocks() const { return platform::heap_block_count() - blocks_with_records_; }

  platform::HeapPtr<ENV> env_;
  platform::HeapPtr<DBC> dbc_;
  platform::HeapPtr<STMT> stmt_;
  std::size_t blocks_before_ = 0;
  std::size_t blocks_with_records_ = 0;
};

}  // namespace sql_test
