/*
 * Releases a statement's parsed tree from the bottom up: a node first gives back what it owns,
 * then its own heap block. Untyped operand pointers are cast according to the node's kind, so a
 * kind must match what is stored beside it or the wrong release function runs. Lists share one
 * walker, while expressions and conditions recurse. The statement-level functions reset the fields
 * they release so that the STMT can be filled again; the node-level ones take the pointer by
 * value, so the caller's copy dangles afterwards.
 */
#include "sql/tree_free.h"

#include <cstring>

#include "platform/heap.h"
#include "platform/temp_file.h"

namespace {

// Walks a list, freeing each element with `free_one` (which must not free
// the element's successor).
template <class T, class FreeOne>
void free_list(T* node, FreeOne free_one) noexcept {
  while (node != nullptr) {
    // The successor is read first because free_one releases the memory that holds the link.
    T* next = node->next;
    free_one(node);
    node = next;
  }
}

// Taking the pointer by reference lets the owning field be nulled, so a repeated release does not
// meet the old block.
void free_string(char*& text) noexcept {
  platform::heap_free(text);
  text = nullptr;
}

// A temporary file is a C++ object, so it needs delete and its destructor rather than heap_free.
// Deleting null does nothing, so a field without a file may be passed.
void close_file(platform::TempFile*& file) noexcept {
  delete file;
  file = nullptr;
}

}  // namespace

void ODBC_SQL_free_text(char* text) noexcept { platform::heap_free(text); }

// Both value buffers are released, so they must be separate blocks, and a COL must not be shared
// between two owners.
void ODBC_SQL_free_column(COL* column) noexcept {
  if (column == nullptr) return;
  platform::heap_free(column->value);
  platform::heap_free(column->work_value);
  platform::heap_free(column);
}

void ODBC_SQL_free_expression(EXPR* expression) noexcept {
  if (expression == nullptr) return;
  // A chain linked through right is given back from its end: of three nodes, the third goes first,
  // then the second, then the first.
  ODBC_SQL_free_expression(expression->right);
  switch (expression->kind) {
    case kKindColumn:
    case kKindFunction:
      ODBC_SQL_free_column(static_cast<COL*>(expression->operand));
      break;
    case kKindParenthesis:
      ODBC_SQL_free_expression(static_cast<EXPR*>(expression->operand));
      break;
    case kKindStar:
      break;
    default:  // literal value or parameter name
      platform::heap_free(expression->operand);
      break;
  }
  // Released whatever the kind, so result must never be the same COL as the operand freed above.
  ODBC_SQL_free_column(expression->result);
  platform::heap_free(expression);
}

void ODBC_SQL_free_values(VALUE* first) noexcept {
  free_list(first, [](VALUE* v) {
    platform::heap_free(v->value);
    platform::heap_free(v);
  });
}

void ODBC_SQL_free_predicate(PRED* predicate) noexcept {
  if (predicate == nullptr) return;
  // The kind fixes the type of each operand slot: operand3 is an expression for 'B' and 'C', a
  // value list for 'I' and a plain heap block for 'L'. A new kind that owns operands needs its own
  // case, as the default releases only the node.
  switch (predicate->kind) {
    case 'B':
      ODBC_SQL_free_expression(static_cast<EXPR*>(predicate->operand1));
      ODBC_SQL_free_expression(static_cast<EXPR*>(predicate->operand2));
      ODBC_SQL_free_expression(static_cast<EXPR*>(predicate->operand3));
      break;
    case 'C':
      ODBC_SQL_free_expression(static_cast<EXPR*>(predicate->operand2));
      ODBC_SQL_free_expression(static_cast<EXPR*>(predicate->operand3));
      break;
    case 'I':
      ODBC_SQL_free_expression(static_cast<EXPR*>(predicate->operand2));
      ODBC_SQL_free_values(static_cast<VALUE*>(predicate->operand3));
      break;
    case 'L':
      ODBC_SQL_free_column(static_cast<COL*>(predicate->operand2));
      platform::heap_free(predicate->operand3);
      break;
    case 'N':
      ODBC_SQL_free_column(static_cast<COL*>(predicate->operand2));
      break;
    default:  // EXISTS and quantified predicates hold nothing
      break;
  }
  platform::heap_free(predicate);
}

void ODBC_SQL_free_condition(char kind, void* node) noexcept {
  if (node == nullptr) return;
  if (kind == 'P') {
    ODBC_SQL_free_predicate(static_cast<PRED*>(node));
    return;
  }
  // With any other kind the node's type is unknown, so it is left untouched rather than cast.
  if (kind != '&' && kind != '|' && kind != '!') return;
  auto* cond = static_cast<COND*>(node);
  // Each side carries its own kind. For a '|' node with an '&' of two predicates on its left and
  // one predicate on its right, the two predicates go first, then the '&', the right predicate and
  // the '|'. An unused side must be null.
  ODBC_SQL_free_condition(cond->left_kind, cond->left);
  ODBC_SQL_free_condition(cond->right_kind, cond->right);
  platform::heap_free(cond);
}

void ODBC_SQL_free_select_list(SELITEM* first) noexcept {
  free_list(first, [](SELITEM* item) {
    platform::heap_free(item->alias);
    ODBC_SQL_free_expression(item->expression);
    platform::heap_free(item);
  });
}

void ODBC_SQL_free_order_by(ORDITEM* first) noexcept {
  free_list(first, [](ORDITEM* item) {
    ODBC_SQL_free_column(item->column);
    platform::heap_free(item);
  });
}

void ODBC_SQL_free_set_list(SETITEM* first) noexcept {
  free_list(first, [](SETITEM* item) {
    ODBC_SQL_free_column(item->column);
    ODBC_SQL_free_expression(item->expression);
    platform::heap_free(item);
  });
}

void ODBC_SQL_free_insert_columns(COLITEM* first) noexcept {
  free_list(first, [](COLITEM* item) {
    ODBC_SQL_free_column(item->column);
    platform::heap_free(item);
  });
}

void ODBC_SQL_free_tables(TABLE* first) noexcept {
  free_list(first, [](TABLE* table) {
    // The heads of both lists live inside the TABLE, so they are walked before its block goes.
    free_list(table->expression_list, [](OPTEXPR* e) { platform::heap_free(e); });
    free_list(table->relationship_list, [](RELATION* r) { platform::heap_free(r); });
    platform::heap_free(table);
  });
}

void ODBC_SQL_free_plan(PLAN* first) noexcept {
  free_list(first, [](PLAN* entry) { platform::heap_free(entry); });
}

void ODBC_SQL_free_statement_nodes(STMT* stmt) noexcept {
  ODBC_SQL_free_insert_columns(stmt->insert_columns);
  stmt->insert_columns = nullptr;
  ODBC_SQL_free_values(stmt->insert_values);
  stmt->insert_values = nullptr;
  ODBC_SQL_free_select_list(stmt->select_list);
  stmt->select_list = nullptr;
  ODBC_SQL_free_order_by(stmt->order_by);
  stmt->order_by = nullptr;
  ODBC_SQL_free_set_list(stmt->set_list);
  stmt->set_list = nullptr;
  // The kind must be passed before it is reset: with ' ' the call would return without releasing
  // the tree.
  ODBC_SQL_free_condition(stmt->where_kind, stmt->where);
  stmt->where_kind = ' ';
  stmt->where = nullptr;
  ODBC_SQL_free_plan(stmt->optimization_list);
  stmt->optimization_list = nullptr;
  ODBC_SQL_free_tables(stmt->tables);
  stmt->tables = nullptr;
  stmt->distinct = 0;
  stmt->table_count = 0;
  stmt->and_count = 0;
  stmt->or_count = 0;
}

void ODBC_SQL_free_parameter_values(STMT* stmt) noexcept {
  free_list(stmt->parameter_values, [](PARAM_VALUE* v) {
    platform::heap_free(v->data);
    platform::heap_free(v);
  });
  stmt->parameter_values = nullptr;
}

void ODBC_SQL_free_tree(STMT* stmt) noexcept {
  if (stmt == nullptr) return;
  ODBC_SQL_free_parameter_values(stmt);
  platform::heap_free(stmt->result_record);
  stmt->result_record = nullptr;
  platform::heap_free(stmt->sort_record);
  stmt->sort_record = nullptr;
  close_file(stmt->subset_file);
  close_file(stmt->results_file);
  close_file(stmt->sort_file);
  close_file(stmt->row_list);
  stmt->cursor_open = 0;

  // The verb read here belongs to the text being dropped, so a caller must not store the new verb
  // before this call. It decides which of the fields below are cleared.
  bool select = std::strcmp(stmt->verb, "SELECT") == 0;
  bool catalog = std::strcmp(stmt->verb, "CATALOG") == 0;
  bool clears_names =
      select || std::strcmp(stmt->verb, "INSERT INTO") == 0 || std::strcmp(stmt->verb, "UPDATE") == 0;
  if (select) {
    // Preparing a new statement drops the SQLBindCol bindings of a SELECT.
    free_list(stmt->bound_columns, [](BINDING* b) { platform::heap_free(b); });
    stmt->bound_columns = nullptr;
  }
  if (select || catalog) {
    free_string(stmt->table_search_pattern);
    free_string(stmt->column_search_pattern);
  }

  // After a DELETE or CATALOG both names keep their contents.
  if (clears_names) {
    stmt->table_name[0] = '\0';
    stmt->field_name[0] = '\0';
  }
  // The lists of every verb go, whichever verb built them.
  ODBC_SQL_free_statement_nodes(stmt);
  free_string(stmt->cursor_name);
}
