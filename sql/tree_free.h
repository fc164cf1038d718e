// Releasing the statement tree, and owners for nodes under construction.
//
// Every free function accepts null and follows the node's kind to what it
// owns (sql/sql.h). A parse operation holds the nodes it is building in the
// owners below, so that a failure on any path gives back everything it took.
#pragma once

#include <memory>

#include "sql/sql.h"

// Frees everything a statement holds for its last prepared text: the result
// and sort record buffers, the temporary files (closing deletes them), the
// statement tree of every verb, the WHERE tree (where_kind becomes ' ',
// where null), the read plan, the FROM list with its planner lists, and the
// cursor name. For SELECT also the SQLBindCol bindings and the search
// patterns; for CATALOG the search patterns. INSERT, SELECT and UPDATE clear
// table_name and field_name. Counters of the freed lists (table_count,
// and_count, or_count, distinct) return to 0. The parameter values the last
// execution copied go too. Safe to call again.
void ODBC_SQL_free_tree(STMT* stmt) noexcept;

// Frees the parameter values of the last execution (parameter_values).
void ODBC_SQL_free_parameter_values(STMT* stmt) noexcept;

// Frees only what the parser builds (the lists, the WHERE tree, the FROM
// list, the read plan) and clears the counters above; the names, bindings,
// patterns, cursor name, record buffers and files stay.
void ODBC_SQL_free_statement_nodes(STMT* stmt) noexcept;

void ODBC_SQL_free_column(COL* column) noexcept;
// Right operand first, then the operand by kind, the result descriptor and
// the node.
void ODBC_SQL_free_expression(EXPR* expression) noexcept;
void ODBC_SQL_free_predicate(PRED* predicate) noexcept;
// A (kind, pointer) pair: 'P' a PRED, '&' '|' '!' a COND; other kinds or
// null: nothing.
void ODBC_SQL_free_condition(char kind, void* node) noexcept;
// Each of these frees the whole list from the element given.
void ODBC_SQL_free_values(VALUE* first) noexcept;
void ODBC_SQL_free_select_list(SELITEM* first) noexcept;
void ODBC_SQL_free_order_by(ORDITEM* first) noexcept;
void ODBC_SQL_free_set_list(SETITEM* first) noexcept;
void ODBC_SQL_free_insert_columns(COLITEM* first) noexcept;
void ODBC_SQL_free_tables(TABLE* first) noexcept;
void ODBC_SQL_free_plan(PLAN* first) noexcept;
// A heap block of text (string literal, parameter name, alias).
void ODBC_SQL_free_text(char* text) noexcept;

namespace sql {

template <class T, void (*Free)(T*) noexcept>
struct NodeDeleter {
  void operator()(T* node) const noexcept { Free(node); }
};

using ColPtr = std::unique_ptr<COL, NodeDeleter<COL, ODBC_SQL_free_column>>;
using ExprPtr = std::unique_ptr<EXPR, NodeDeleter<EXPR, ODBC_SQL_free_expression>>;
using PredPtr = std::unique_ptr<PRED, NodeDeleter<PRED, ODBC_SQL_free_predicate>>;
using ValueList = std::unique_ptr<VALUE, NodeDeleter<VALUE, ODBC_SQL_free_values>>;
using SelectList = std::unique_ptr<SELITEM, NodeDeleter<SELITEM, ODBC_SQL_free_select_list>>;
using OrderList = std::unique_ptr<ORDITEM, NodeDeleter<ORDITEM, ODBC_SQL_free_order_by>>;
using SetList = std::unique_ptr<SETITEM, NodeDeleter<SETITEM, ODBC_SQL_free_set_list>>;
using ColumnList = std::unique_ptr<COLITEM, NodeDeleter<COLITEM, ODBC_SQL_free_insert_columns>>;
using TableList = std::unique_ptr<TABLE, NodeDeleter<TABLE, ODBC_SQL_free_tables>>;

using TextPtr = std::unique_ptr<char, NodeDeleter<char, ODBC_SQL_free_text>>;

// Owner of a search condition's (kind, pointer) pair.
class Condition {
 public:
  Condition() = default;
  Condition(char kind, void* node) : kind_(kind), node_(node) {}
  ~Condition() { ODBC_SQL_free_condition(kind_, node_); }
  Condition(Condition&& other) noexcept : kind_(other.kind_), node_(other.node_) { other.node_ = nullptr; }
  Condition& operator=(Condition&& other) noexcept {
    if (this != &other) {
      ODBC_SQL_free_condition(kind_, node_);
      kind_ = other.kind_;
      node_ = other.node_;
      other.node_ = nullptr;
    }
    return *this;
  }
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  char kind() const { return kind_; }
  void* get() const { return node_; }
  explicit operator bool() const { return node_ != nullptr; }
  // Gives up ownership; the caller stores kind() and the returned pointer.
  void* release() {
    void* node = node_;
    node_ = nullptr;
    return node;
  }

 private:
  char kind_ = 0;
  void* node_ = nullptr;
};

// Appends to a list kept in text order without walking it each time. The
// list belongs to whoever holds its head (a statement field).
template <class T>
class ListTail {
 public:
  explicit ListTail(T** head) : link_(head) {
    while (*link_ != nullptr) link_ = &(*link_)->next;
  }
  void append(T* node) {
    *link_ = node;
    link_ = &node->next;
  }

 private:
  T** link_;
};

// A list under construction that it owns until release().
template <class T, void (*Free)(T*) noexcept>
class ListBuilder {
 public:
  ListBuilder() = default;
  ~ListBuilder() { Free(head_); }
  ListBuilder(const ListBuilder&) = delete;
  ListBuilder& operator=(const ListBuilder&) = delete;

  void append(T* node) {
    *link_ = node;
    link_ = &node->next;
  }
  T* release() {
    T* head = head_;
    head_ = nullptr;
    link_ = &head_;
    return head;
  }

 private:
  T* head_ = nullptr;
  T** link_ = &head_;
};

}  // namespace sql
