#include "sql/resolve.h"

#include <strings.h>

#include <cstring>

#include "database/metadata.h"
#include "engine/field_types.h"
#include "platform/heap.h"
#include "platform/log.h"
#include "sql/identifier.h"
#include "sql/sql_text.h"
#include "sql/tree_free.h"

namespace {

using platform::LogId;

// Treated as an answer about one field, not as a failure: table_fields skips the field and
// ODBC_SQL_resolve_column succeeds without a description.
constexpr std::int32_t kSecurityDenied = -39;

int engine_failure(STMT* stmt, std::uint32_t location, std::int32_t code) {
  SQLPostError(stmt->error, "S1000", location, code);
  return -1;
}

bool version_8() { return QM_DataEase_version() == 8; }

// Whether a field with these attribute bits is listed by `*` and found for
// an unqualified name.
bool hidden(std::int32_t attributes) { return (attributes & 0x80) != 0 && !version_8(); }
// Both bits must be set to keep a field out of `*`: 0x40 alone is listed, 0x60 is not.
// ODBC_SQL_find_table tests only hidden(), so a field with 0x60 can still be named without a
// qualifier.
bool listed(std::int32_t attributes) { return !hidden(attributes) && (attributes & 0x60) != 0x60; }

// Engine failures come back unchanged as negative numbers, so callers must check the sign before
// testing bits: -39 is FFFFFFD9 in hexadecimal and would look like a field with 0x80 set.
std::int32_t traced_attributes(const char* form, const char* field) {
  std::int32_t attributes = QM_field_attributes(form, field);
  platform::log_printf(LogId::Trace, "QM_field_attributes (%s, %s): %X\n", form, field,
                       static_cast<unsigned>(attributes));
  return attributes;
}

// Cuts the name at 21 bytes and always terminates it. The two arrays must not overlap, because
// memcpy does the copying.
void copy_name(char (&to)[kSqlNameSize], const char* from) {
  std::size_t n = strnlen(from, kSqlNameMax);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// The pointers are cleared as well as freed, so a resolution that stops early leaves nothing
// behind that would be freed a second time with the tree.
void release_buffers(COL* column) {
  platform::heap_free(column->value);
  platform::heap_free(column->work_value);
  column->value = nullptr;
  column->work_value = nullptr;
}

// Returns 0 for a letter it does not know. The caller has to compare with 0 and not test the sign,
// since SQL_BIT and SQL_TINYINT are themselves negative.
std::int32_t sql_type_of(const STMT* stmt, char data_type) {
  bool tinyint = stmt->dbc != nullptr && stmt->dbc->tinyint != 0;
  switch (data_type) {
    case 'B':
      return SQL_BIT;
    case 'C':
      return SQL_CHAR;
    case 'S':
      return tinyint ? SQL_TINYINT : SQL_SMALLINT;
    case 'I':
      return SQL_SMALLINT;
    case 'L':
      return SQL_INTEGER;
    case 'D':
      return SQL_DOUBLE;
    case 'F':
      return SQL_REAL;
    case 'U':
      return tinyint ? SQL_TINYINT : SQL_SMALLINT;
    case 'M':
      return SQL_LONGVARCHAR;
    default:
      return 0;
  }
}

// A field the user may not view keeps field_type -39 and no buffers, so
// that it always reads as NULL, but is described as its field: SQL type,
// data type, display size, precision, scale and nullability.
int describe_not_viewable(STMT* stmt, COL* column, const char* form, const char* field) {
  FieldDescription d{};
  std::int32_t rc = QM_field_description(form, field, d);
  if (rc < 0) return engine_failure(stmt, 39151, rc);
  column->data_type = d.data_type;
  column->sql_type = sql_type_of(stmt, d.data_type);
  if (column->sql_type == 0) return engine_failure(stmt, 39144, static_cast<unsigned char>(d.data_type));
  if (d.type == kFieldDate) column->sql_type = SQL_DATE;
  if (d.type == kFieldTime) column->sql_type = SQL_TIME;
  if (d.type == kFieldChoice) column->sql_type = SQL_CHAR;
  column->display_size = d.type == kFieldDate ? 10 : d.display_size;
  column->precision = column->display_size;
  column->number_type = d.number_type;
  column->significant_digits = d.significant_digits;
  column->scale = 0;
  if (d.type == kFieldNumber && d.number_type == 2)
    column->scale = column->display_size - column->significant_digits - 1;
  rc = traced_attributes(form, field);
  if (rc < 0) return engine_failure(stmt, 39142, rc);
  column->attributes = static_cast<std::uint8_t>(rc);
  // Its values are never shown: NULL is all the application reads.
  column->nullable = 1;
  return 0;
}

// A new select item for field `field` of the FROM entry named `qualifier`:
// a kind 'C' EXPR without result descriptor around a qualified COL.
SELITEM* field_item(STMT* stmt, const char* qualifier, const char* field) {
  auto* item = static_cast<SELITEM*>(platform::heap_alloc(sizeof(SELITEM), "SELITEM"));
  if (item == nullptr) {
    ODBC_SQL_post_error(stmt, "S1001", 39111);
    return nullptr;
  }
  item->expression = static_cast<EXPR*>(platform::heap_alloc(sizeof(EXPR), "EXPR"));
  if (item->expression == nullptr) {
    ODBC_SQL_free_select_list(item);
    ODBC_SQL_post_error(stmt, "S1001", 39112);
    return nullptr;
  }
  item->expression->kind = kKindColumn;
  item->expression->op = ' ';
  COL* column = ODBC_SQL_new_column(stmt);
  if (column == nullptr) {
    ODBC_SQL_free_select_list(item);
    ODBC_SQL_post_error(stmt, "S1001", 39113);
    return nullptr;
  }
  item->expression->operand = column;
  copy_name(column->qualifier, qualifier);
  copy_name(column->column_name, field);
  return item;
}

// The visible fields of form `table` as select items in field-number
// order, put in front of *list (which the caller owns). n counts the items.
// They are qualified with `qualifier`: for `*` the FROM entry's correlation
// name, which tells the two entries of a form joined with itself apart.
int table_fields(STMT* stmt, const char* table, const char* qualifier, SELITEM** list, int* n) {
  copy_name(stmt->table_name, table);
  std::int32_t count = QM_maximum_fields(table);
  if (count < 0) return engine_failure(stmt, 39121, count);
  for (std::int32_t number = count - 1; number >= 0; --number) {
    std::int32_t rc = QM_field_name(table, number, stmt->field_name, sizeof stmt->field_name);
    if (rc == kSecurityDenied) continue;
    if (rc < 0) return engine_failure(stmt, 39122, rc);
    std::int32_t attributes = traced_attributes(table, stmt->field_name);
    if (attributes >= 0 && !listed(attributes)) continue;
    SELITEM* item = field_item(stmt, qualifier, stmt->field_name);
    if (item == nullptr) return -1;
    item->next = *list;
    *list = item;
    ++*n;
  }
  return 0;
}

// Whether an expression reads a column, and whether it carries arithmetic.
const COL* first_column(const EXPR* e) {
  // Literals, parameters and COUNT(*) are passed over, so `5 + a` yields a, while `COUNT(*)` or `1
  // + 2` yields null.
  for (; e != nullptr; e = e->right) {
    if (e->kind == kKindColumn) return static_cast<const COL*>(e->operand);
    if (e->kind == kKindFunction && e->function != '*') return static_cast<const COL*>(e->operand);
    if (e->kind == kKindParenthesis) {
      const COL* inner = first_column(static_cast<const EXPR*>(e->operand));
      if (inner != nullptr) return inner;
    }
  }
  return nullptr;
}

// Looking at the head node is enough, because a right operand exists only when op is not a blank.
// Parentheses are opened: `((a - 5))` has an operator, `(a)` has none.
bool has_operator(const EXPR* e) {
  if (e == nullptr) return false;
  if (e->op != ' ') return true;
  return e->kind == kKindParenthesis && has_operator(static_cast<const EXPR*>(e->operand));
}

// The description of an integer result: COUNT, and arithmetic over counts.
void describe_integer(COL* result) {
  result->sql_type = SQL_INTEGER;
  result->data_type = 'L';
  result->field_type = 3;
  result->number_type = 2;
  result->field_size = 8;
  result->display_size = 9;
  result->precision = 10;
  result->scale = 0;
  result->significant_digits = 0;
}

// MIN and MAX answer one of their argument's values, in its encoding: the
// result is described as the argument is (a date stays a date, a text keeps
// its length), NULL allowed for a selection without values. An argument the
// user may not view is described by its field too; its MIN and MAX are
// always NULL.
int describe_extreme(STMT* stmt, const EXPR* e, COL* result) {
  const auto* argument = static_cast<const COL*>(e->operand);
  if (argument == nullptr || argument->data_type == 0) return 0;
  if (argument->field_size > 8) {
    // The result's buffer is as long as the values it describes.
    void* wider = platform::heap_alloc(static_cast<std::size_t>(argument->field_size), "result value");
    if (wider == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 39154);
    platform::heap_free(result->value);
    result->value = wider;
  }
  result->data_type = argument->data_type;
  result->field_type = argument->field_type;
  result->sql_type = argument->sql_type;
  result->field_size = argument->field_size;
  result->display_size = argument->display_size;
  result->precision = argument->precision;
  result->scale = argument->scale;
  result->number_type = argument->number_type;
  result->significant_digits = argument->significant_digits;
  result->nullable = 1;
  return 0;
}

bool is_extreme(const EXPR* e) {
  return e->kind == kKindFunction && e->result != nullptr && (e->function == 'A' || e->function == 'I');
}

// Describes every MIN and MAX of an expression by its argument, and the
// parentheses around a lone one ((MIN(d)) answers MIN's value) likewise.
int describe_set_functions(STMT* stmt, EXPR* expression) {
  for (EXPR* e = expression; e != nullptr; e = e->right) {
    if (e->kind == kKindParenthesis && describe_set_functions(stmt, static_cast<EXPR*>(e->operand)) < 0)
      return -1;
    if (is_extreme(e) && describe_extreme(stmt, e, e->result) < 0) return -1;
  }
  const EXPR* inner = expression;
  while (inner != nullptr && inner->kind == kKindParenthesis && inner->op == ' ')
    inner = static_cast<const EXPR*>(inner->operand);
  if (inner == expression || inner == nullptr || inner->op != ' ' || !is_extreme(inner)) return 0;
  for (EXPR* e = expression; e != inner; e = static_cast<EXPR*>(e->operand))
    if (e->result != nullptr && describe_extreme(stmt, inner, e->result) < 0) return -1;
  return 0;
}

// Whether arithmetic answers a whole number an integer holds: counts and
// integer literals joined by +, - and *; `counts` is set when a count is
// among them.
bool count_arithmetic(const EXPR* e, bool& counts) {
  for (; e != nullptr; e = e->right) {
    if (e->op == '/') return false;
    switch (e->kind) {
      case kKindFunction:
        if (e->function != '*' && e->function != 'O') return false;
        counts = true;
        break;
      case kKindTinyInt:
      case kKindSmallInt:
      case kKindInteger:
        break;
      case kKindParenthesis:
        if (!count_arithmetic(static_cast<const EXPR*>(e->operand), counts)) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

// Whether an expression reads a column outside every set function.
bool reads_plain_column(const EXPR* e) {
  for (; e != nullptr; e = e->right) {
    if (e->kind == kKindColumn) return true;
    if (e->kind == kKindParenthesis && reads_plain_column(static_cast<const EXPR*>(e->operand))) return true;
  }
  return false;
}

// Frees a list of select items built by table_fields.
struct ItemList {
  SELITEM* head = nullptr;
  ~ItemList() { ODBC_SQL_free_select_list(head); }
};

}  // namespace

std::int32_t ODBC_SQL_delivered_size(const char* form, const char* field, std::int32_t display_size) {
  // A mask is read up to 255 characters, as the text of a value is made.
  char mask[256] = {};
  std::int32_t rc = QM_field_format(form, field, mask, sizeof mask);
  if (rc < 0) return rc;
  if (mask[0] == '\0') return display_size;
  return static_cast<std::int32_t>(strnlen(mask, sizeof mask - 1));
}

int ODBC_SQL_find_table(COL* column) {
  STMT* stmt = column->lpstmt;
  platform::log_printf(LogId::Trace, "ODBC_SQL_find_table ()\n");
  platform::log_printf(LogId::Trace, "lpcol -> lpstmt -> table_name: %s\n", stmt->table_name);
  if (stmt->table_name[0] != '\0') {
    copy_name(column->qualifier, stmt->table_name);
    return 0;
  }
  for (const TABLE* t = stmt->tables; t != nullptr; t = t->next) {
    std::int32_t attributes = traced_attributes(t->table_name, column->column_name);
    if (attributes < 0 || hidden(attributes)) continue;
    // The entry's correlation name (its table name when none is written)
    // names this very entry, also when the form is in the list twice.
    copy_name(column->qualifier, t->correlation_name);
    return 0;
  }
  return ODBC_SQL_post_error_about(stmt, "S0022", 39131, column->column_name);
}

int ODBC_SQL_resolve_column(COL* column) {
  STMT* stmt = column->lpstmt;
  release_buffers(column);
  if (column->qualifier[0] == '\0' && ODBC_SQL_find_table(column) < 0) return -1;
  // Every correlation name before any table name: in `FROM fruit x, fruit`
  // the qualifier fruit names the second entry, whose correlation name it
  // is, not the first, whose form it merely is.
  TABLE* table = nullptr;
  for (TABLE* t = stmt->tables; t != nullptr && table == nullptr; t = t->next)
    if (strcasecmp(t->correlation_name, column->qualifier) == 0) table = t;
  for (TABLE* t = stmt->tables; t != nullptr && table == nullptr; t = t->next)
    if (strcasecmp(t->table_name, column->qualifier) == 0) table = t;
  if (table == nullptr) return ODBC_SQL_post_error_about(stmt, "S0002", 39141, column->qualifier);
  column->table = table;
  ++table->columns;
  const char* form = table->table_name;
  const char* field = column->column_name;

  std::int32_t rc = QM_field_type(form, field);
  column->field_type = rc;
  if (rc == kSecurityDenied) return describe_not_viewable(stmt, column, form, field);
  if (rc < 0) {
    // -31: the field is not in the form the column names.
    SQLPostErrorAbout(stmt->error, "S1000", 39142, rc, field);
    return -1;
  }

  rc = QM_field_data_type(form, field);
  if (rc < 0) return engine_failure(stmt, 39143, rc);
  column->data_type = static_cast<char>(rc);
  column->sql_type = sql_type_of(stmt, column->data_type);
  if (column->sql_type == 0) return engine_failure(stmt, 39144, rc);
  if (column->field_type == kFieldDate) column->sql_type = SQL_DATE;
  if (column->field_type == kFieldTime) column->sql_type = SQL_TIME;
  if (column->field_type == kFieldChoice) column->sql_type = SQL_CHAR;

  rc = QM_field_size(form, field);
  platform::log_printf(LogId::Trace, "lpcol -> field_size: %d\n", rc);
  if (rc < 0) return engine_failure(stmt, 39145, rc);
  column->field_size = rc;
  // A zero-length field still gets a buffer, so that readers need not tell
  // a resolved column from an unresolved one by its pointer.
  std::size_t bytes = rc == 0 ? 1 : static_cast<std::size_t>(rc);
  column->value = platform::heap_alloc(bytes, "column value");
  if (column->value == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 39146);
  column->work_value = platform::heap_alloc(bytes, "column work value");
  if (column->work_value == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 39147);

  if (column->field_type == kFieldDate) {
    column->display_size = 10;
  } else {
    rc = QM_field_display_size(form, field);
    if (rc < 0) return engine_failure(stmt, 39148, rc);
    if (column->field_type == kFieldNumericString) rc = ODBC_SQL_delivered_size(form, field, rc);
    if (rc < 0) return engine_failure(stmt, 39148, rc);
    column->display_size = rc;
  }
  column->precision = column->display_size;
  column->scale = 0;

  rc = QM_field_number_type(form, field);
  if (rc < 0) return engine_failure(stmt, 39150, rc);
  column->number_type = rc;

  if (column->field_type == kFieldNumber) {
    rc = QM_field_significant_digits(form, field);
    if (rc < 0) return engine_failure(stmt, 39149, rc);
    column->significant_digits = rc;
    if (column->number_type == 2) column->scale = column->display_size - column->significant_digits - 1;
    if (column->number_type == 3) column->scale = 0;
  }

  rc = traced_attributes(form, field);
  if (rc < 0) return engine_failure(stmt, 39142, rc);
  column->attributes = static_cast<std::uint8_t>(rc);
  column->nullable = (rc & 0x01) != 0 ? 0 : 1;
  return 0;
}

// Right operands are followed by the loop and only parentheses recurse. A null expression succeeds
// at once, which the SET list relies on for the keyword NULL.
int ODBC_SQL_resolve_expression(EXPR* expression) {
  for (EXPR* e = expression; e != nullptr; e = e->right) {
    switch (e->kind) {
      case kKindColumn:
        if (ODBC_SQL_resolve_column(static_cast<COL*>(e->operand)) < 0) return -1;
        break;
      case kKindFunction:
        if (e->function != '*' && e->operand != nullptr &&
            ODBC_SQL_resolve_column(static_cast<COL*>(e->operand)) < 0)
          return -1;
        break;
      case kKindParenthesis:
        if (ODBC_SQL_resolve_expression(static_cast<EXPR*>(e->operand)) < 0) return -1;
        break;
      default:
        break;
    }
  }
  return 0;
}

int ODBC_SQL_expand_star(STMT* stmt) {
  ItemList built;
  int count = 0;
  for (const TABLE* t = stmt->tables; t != nullptr; t = t->next) {
    // Each table's fields go in front of those already listed.
    SELITEM* fields = nullptr;
    int n = 0;
    int rc = table_fields(stmt, t->table_name, t->correlation_name, &fields, &n);
    if (fields != nullptr) {
      SELITEM* last = fields;
      while (last->next != nullptr) last = last->next;
      last->next = built.head;
      built.head = fields;
    }
    count += n;
    if (rc < 0) {
      stmt->table_name[0] = '\0';
      return -1;
    }
  }
  ODBC_SQL_free_select_list(stmt->select_list);
  stmt->select_list = built.head;
  built.head = nullptr;
  stmt->column_count = count;
  stmt->table_name[0] = '\0';
  stmt->field_name[0] = '\0';
  ODBC_SQL_print_select_list(stmt);
  return 0;
}

int ODBC_SQL_resolve_select_list(STMT* stmt) {
  stmt->result_record_length = 5;
  // A set function makes the statement's one row; a plain column beside it
  // has no value in that row, there being no grouping.
  if (stmt->result_kind == 19)
    for (const SELITEM* item = stmt->select_list; item != nullptr; item = item->next)
      if (reads_plain_column(item->expression)) return ODBC_SQL_post_error(stmt, "37000", 39153);
  for (SELITEM* item = stmt->select_list; item != nullptr; item = item->next) {
    if (ODBC_SQL_resolve_expression(item->expression) < 0) return -1;
    if (describe_set_functions(stmt, item->expression) < 0) return -1;
    bool counts = false;
    if (has_operator(item->expression) && count_arithmetic(item->expression, counts) && counts)
      describe_integer(item->expression->result);
    const COL* column = first_column(item->expression);
    item->offset = stmt->result_record_length;
    if (column == nullptr)
      item->length = 0;
    else if (has_operator(item->expression))
      item->length = 8;
    else
      item->length = column->field_size;
    stmt->result_record_length += item->length;
  }
  return 0;
}

int ODBC_SQL_resolve_order_by(STMT* stmt) {
  stmt->sort_record_length = 4;
  for (ORDITEM* item = stmt->order_by; item != nullptr; item = item->next) {
    if (ODBC_SQL_resolve_column(item->column) < 0) return -1;
    item->sql_type = item->column->sql_type;
    // Example: a date followed by a 10-byte field gets key offsets 4 and 12, and the record length
    // ends at 22.
    item->key_length = item->column->field_type == kFieldDate ? 8 : item->column->field_size;
    item->key_offset = stmt->sort_record_length;
    stmt->sort_record_length += item->key_length;
  }
  return 0;
}

int ODBC_SQL_resolve_insert_columns(STMT* stmt) {
  if (stmt->insert_columns == nullptr) {
    // The table's fields as `SELECT *` lists them, turned into target
    // columns with an empty qualifier.
    char target[kSqlNameSize];
    copy_name(target, stmt->table_name);
    SELITEM* fields = nullptr;
    int n = 0;
    int rc = table_fields(stmt, target, target, &fields, &n);
    copy_name(stmt->table_name, target);
    stmt->field_name[0] = '\0';
    sql::SelectList owned(fields);
    if (rc < 0) return -1;
    sql::ListTail<COLITEM> tail(&stmt->insert_columns);
    for (SELITEM* item = fields; item != nullptr; item = item->next) {
      auto* entry = static_cast<COLITEM*>(platform::heap_alloc(sizeof(COLITEM), "COLITEM"));
      if (entry == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 30171);
      auto* column = static_cast<COL*>(item->expression->operand);
      item->expression->operand = nullptr;
      item->expression->kind = kKindNull;
      column->qualifier[0] = '\0';
      entry->column = column;
      tail.append(entry);
    }
  }
  for (COLITEM* item = stmt->insert_columns; item != nullptr; item = item->next)
    if (ODBC_SQL_resolve_column(item->column) < 0) return -1;
  // A field named twice would take two values, one of them lost. Field
  // names match ignoring case, as the engine finds them.
  for (const COLITEM* item = stmt->insert_columns; item != nullptr; item = item->next)
    for (const COLITEM* later = item->next; later != nullptr; later = later->next)
      if (strcasecmp(item->column->column_name, later->column->column_name) == 0)
        return ODBC_SQL_post_error_about(stmt, "37000", 30175, item->column->column_name);
  // Every column gets exactly one value: a surplus on either side would
  // leave a value unsaved or a column silently at its default.
  int columns = 0, values = 0;
  for (const COLITEM* item = stmt->insert_columns; item != nullptr; item = item->next) ++columns;
  for (const VALUE* value = stmt->insert_values; value != nullptr; value = value->next) ++values;
  if (columns != values) return ODBC_SQL_post_error(stmt, "21S01", 30174);
  return 0;
}

int ODBC_SQL_resolve_set_list(STMT* stmt) {
  for (SETITEM* item = stmt->set_list; item != nullptr; item = item->next) {
    if (ODBC_SQL_resolve_column(item->column) < 0) return -1;
    if (ODBC_SQL_resolve_expression(item->expression) < 0) return -1;
  }
  // A field set twice would keep only one of its values, which one
  // depending on the order of the writes.
  for (const SETITEM* item = stmt->set_list; item != nullptr; item = item->next)
    for (const SETITEM* later = item->next; later != nullptr; later = later->next)
      if (strcasecmp(item->column->column_name, later->column->column_name) == 0)
        return ODBC_SQL_post_error_about(stmt, "37000", 30254, item->column->column_name);
  return 0;
}

// The columns are complete as built and must not go through ODBC_SQL_resolve_column, which would
// drop their buffers and look for a FROM entry they do not have.
int ODBC_SQL_catalog_result_columns(STMT* stmt, int count, const CatalogColumn* descriptions) {
  ODBC_SQL_free_select_list(stmt->select_list);
  stmt->select_list = nullptr;
  stmt->column_count = 0;
  sql::ListTail<SELITEM> tail(&stmt->select_list);
  for (int i = 0; i < count; ++i) {
    const CatalogColumn& d = descriptions[i];
    char data_type;
    std::int32_t field_type, field_size;
    switch (d.sql_type) {
      case SQL_CHAR:
      case SQL_VARCHAR:
        data_type = 'C', field_type = 1, field_size = d.precision;
        break;
      case SQL_BIT:
        data_type = 'U', field_type = 0, field_size = 0;
        break;
      case SQL_TINYINT:
        data_type = 'S', field_type = 8, field_size = 1;
        break;
      case SQL_SMALLINT:
        data_type = 'I', field_type = 3, field_size = 2;
        break;
      case SQL_INTEGER:
        data_type = 'L', field_type = 3, field_size = 4;
        break;
      case SQL_DOUBLE:
        data_type = 'D', field_type = 3, field_size = 8;
        break;
      case SQL_REAL:
        data_type = 'F', field_type = 3, field_size = 8;
        break;
      default:
        return -1;
    }
    // Only the character types can fail this test, as their size comes from the caller's
    // precision; the other sizes are constants.
    if (field_size < 0 || field_size > 65535) return -1;
    sql::ColPtr column(ODBC_SQL_new_column(stmt));
    if (!column) return ODBC_SQL_post_error(stmt, "S1001", 39171);
    copy_name(column->column_name, d.name);
    column->data_type = data_type;
    column->field_type = field_type;
    column->field_size = field_size;
    column->display_size = d.precision;
    column->sql_type = d.sql_type;
    column->precision = d.precision;
    column->scale = d.scale;
    column->nullable = d.nullable;
    column->value =
        platform::heap_alloc(field_size == 0 ? 1 : static_cast<std::size_t>(field_size), "catalog value");
    if (column->value == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 39172);
    auto* expression = static_cast<EXPR*>(platform::heap_alloc(sizeof(EXPR), "EXPR"));
    if (expression == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 39173);
    // The expression gets its owner before the column is released into it, so an early return at
    // any point still frees both.
    sql::ExprPtr owned(expression);
    expression->kind = kKindColumn;
    expression->op = ' ';
    expression->operand = column.release();
    auto* item = static_cast<SELITEM*>(platform::heap_alloc(sizeof(SELITEM), "SELITEM"));
    if (item == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 39174);
    item->expression = owned.release();
    tail.append(item);
    // Counted only after the item is linked, so column_count matches the list even when a later
    // column fails.
    ++stmt->column_count;
  }
  ODBC_SQL_print_select_list(stmt);
  return 0;
}
