/*
 * Turns the application's parameter bindings into private copies and hands those copies out by
 * marker name. A capture goes through the marker numbers in order, locates the current bytes of
 * each binding with bound_value, duplicates them with copy_value and links the copy at the tail of
 * the statement's list. A later lookup searches that list for the number parsed from the marker's
 * name, so the capture has to come first. The default C types serve the locating step, the fixed
 * sizes the copying step.
 */
#include "exec/parameter_value.h"

#include <cstddef>
#include <cstring>

#include "exec/wide_text.h"
#include "platform/heap.h"
#include "sql/tree_free.h"

namespace {

// The marker's number: the decimal digits after '?'.
int marker_number(const char* name) {
  // A bare "?" yields 0 and a malformed name -1; the lookup refuses both.
  if (name == nullptr || name[0] != '?') return -1;
  int n = 0;
  for (const char* p = name + 1; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Testing after each digit keeps n at 32767 or less before the next multiplication, so the
    // largest intermediate value is 327679 and int cannot overflow.
    if (n > 32767) return -1;
  }
  return n;
}

// SQL_LEN_DATA_AT_EXEC(n) encodes its length as -100 - n, so an announced length of 20 arrives as
// -120 and passes the second comparison.
bool is_data_at_execution(const PARAM* p) {
  if (p->fParamType == -2) return true;
  if (p->pcbValue == nullptr) return false;
  SQLLEN n = *p->pcbValue;
  return n == SQL_DATA_AT_EXEC || n <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// Whether a conversion takes values of the C type.
SQLSMALLINT known_c_type(SQLSMALLINT c_type) {
  // SQL_C_DEFAULT is not in this table and would come back as 0, so the caller must replace it
  // with a concrete type first.
  switch (c_type) {
    case SQL_C_TYPE_DATE:
      return SQL_C_DATE;
    case SQL_C_TYPE_TIME:
      return SQL_C_TIME;
    case SQL_C_TYPE_TIMESTAMP:
      return SQL_C_TIMESTAMP;
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
      return c_type;
    default:
      return 0;
  }
}

// Bytes of text at `p` up to its terminator, looking at no more than
// `limit` bytes (`bounded` false: no limit is known).
std::size_t text_length(const char* p, bool wide, bool bounded, std::size_t limit) {
  if (wide) {
    if (!bounded) limit = static_cast<std::size_t>(-1) / 2;
    return ODBC_SQL_utf16_length(reinterpret_cast<const unsigned char*>(p), limit);
  }
  if (!bounded) return std::strlen(p);
  // Text without a terminator inside the limit counts as filling it: ten bytes with no zero among
  // them give 10.
  const void* end = std::memchr(p, 0, limit);
  return end == nullptr ? limit : static_cast<std::size_t>(static_cast<const char*>(end) - p);
}

}  // namespace

SQLSMALLINT ODBC_SQL_default_c_type(SQLSMALLINT sql_type) noexcept {
  switch (sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_BIGINT:
      return SQL_C_CHAR;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return SQL_C_WCHAR;
    case SQL_BIT:
      return SQL_C_BIT;
    case SQL_TINYINT:
      return SQL_C_TINYINT;
    case SQL_SMALLINT:
      return SQL_C_SHORT;
    case SQL_INTEGER:
      return SQL_C_LONG;
    case SQL_REAL:
      return SQL_C_FLOAT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_DATE:
    case SQL_TYPE_DATE:
      return SQL_C_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME:
      return SQL_C_TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      return SQL_C_TIMESTAMP;
    default:
      return 0;
  }
}

namespace {

// Where the binding's value is now, as the application left it: `value`
// points into the application's buffer or the binding's own. 0, or -1
// after posting.
int bound_value(STMT* stmt, const PARAM* binding, Value& value) {
  // Clearing first lets the early returns below report NULL simply by leaving the data pointer
  // unset; the type is filled in before them, so a NULL still carries its C type.
  value = Value{};
  SQLSMALLINT c_type = binding->fCType;
  if (c_type == SQL_C_DEFAULT) c_type = ODBC_SQL_default_c_type(binding->fSqlType);
  c_type = known_c_type(c_type);
  if (c_type == 0) return ODBC_SQL_post_error(stmt, "07006", 33112);
  value.type = c_type;

  const bool text = c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR;
  const bool wide = c_type == SQL_C_WCHAR;
  // Tested ahead of data at execution, so a null indicator wins even for a binding whose
  // fParamType is -2.
  if (binding->pcbValue != nullptr && *binding->pcbValue == SQL_NULL_DATA) return 0;

  if (is_data_at_execution(binding)) {
    if (binding->buffer == nullptr) return 0;
    value.data = binding->buffer;
    // SQLPutData's block holds buffer_size bytes and a two-byte terminator,
    // so that wide text keeps its whole column.
    const std::size_t block =
        binding->buffer_size > 0 ? static_cast<std::size_t>(binding->buffer_size) + 2 : binding->cbColDef + 1;
    // With a buffer_size of 10 the search covers 12 bytes. Other types leave the length alone,
    // since copy_value takes their size from the type.
    if (text) value.length = static_cast<SQLLEN>(text_length(binding->buffer, wide, true, block));
    return 0;
  }

  if (binding->rgbValue == nullptr) return 0;
  value.data = binding->rgbValue;
  if (!text) return 0;

  SQLLEN given = binding->pcbValue != nullptr ? *binding->pcbValue : SQL_NTS;
  // SQL_NTS is itself negative and has to be exempted; SQL_NULL_DATA and the data-at-execution
  // lengths have already returned above.
  if (given < 0 && given != SQL_NTS) {
    value = Value{};
    return ODBC_SQL_post_error(stmt, "S1090", 33113);
  }
  // A terminated text with no buffer length is the application's promise.
  const bool bounded = binding->cbValueMax > 0;
  const std::size_t limit = bounded ? static_cast<std::size_t>(binding->cbValueMax) : 0;
  const char* p = static_cast<const char*>(binding->rgbValue);
  std::size_t length;
  if (given == SQL_NTS) {
    length = text_length(p, wide, bounded, limit);
  } else {
    length = static_cast<std::size_t>(given);
    // A stated length of 50 with a cbValueMax of 20 is cut to 20.
    if (bounded && length > limit) length = limit;
  }
  // Clearing the lowest bit drops half a UTF-16 unit: 7 bytes become 6.
  if (wide) length &= ~static_cast<std::size_t>(1);
  value.length = static_cast<SQLLEN>(length);
  return 0;
}

// A copy of the value in a new list entry; null after posting.
PARAM_VALUE* copy_value(STMT* stmt, std::int16_t ipar, const Value& v) {
  auto* copy = static_cast<PARAM_VALUE*>(platform::heap_alloc(sizeof(PARAM_VALUE), "parameter value"));
  if (copy == nullptr) {
    ODBC_SQL_post_error(stmt, "S1001", 33114);
    return nullptr;
  }
  // Neither the null data pointer and next link nor the text terminator is written in this
  // function, so it relies on heap_alloc returning zeroed blocks.
  copy->ipar = ipar;
  copy->c_type = v.type;
  if (v.is_null()) return copy;
  const bool text = v.type == SQL_C_CHAR || v.type == SQL_C_WCHAR;
  const std::size_t bytes =
      text ? static_cast<std::size_t>(v.length) : static_cast<std::size_t>(ODBC_SQL_c_type_size(v.type));
  // The text and a two-byte terminator in one block of the private heap.
  if (bytes > platform::kMaxHeapBlock - 2) {
    // The entry is not linked into the statement's list yet, so each failure from here on must
    // free it before returning.
    platform::heap_free(copy);
    ODBC_SQL_post_error(stmt, "22001", 33115);
    return nullptr;
  }
  copy->data = static_cast<char*>(platform::heap_alloc(bytes + 2, "parameter bytes"));
  if (copy->data == nullptr) {
    platform::heap_free(copy);
    ODBC_SQL_post_error(stmt, "S1001", 33114);
    return nullptr;
  }
  std::memcpy(copy->data, v.data, bytes);
  copy->length = static_cast<SQLLEN>(bytes);
  return copy;
}

}  // namespace

// Each copy is linked only once it is complete, so after a failure the list holds finished copies
// of lower-numbered markers, which the next capture frees. If two bindings carry the same number,
// the first in the list is used.
int ODBC_SQL_capture_parameters(STMT* stmt) noexcept {
  ODBC_SQL_free_parameter_values(stmt);
  PARAM_VALUE** tail = &stmt->parameter_values;
  // The cap matches the 16-bit marker number in the copy; the counter is 32 bits wide so that it
  // can step past 32767 and end the loop.
  for (std::int32_t number = 1; number <= stmt->parameter_count && number <= 32767; ++number) {
    const PARAM* binding = nullptr;
    for (const PARAM* p = stmt->params; p != nullptr && binding == nullptr; p = p->next)
      if (p->ipar == number) binding = p;
    // A missing binding is no error yet; it surfaces as 07001 only if the marker is evaluated.
    if (binding == nullptr) continue;
    Value v;
    if (bound_value(stmt, binding, v) < 0) return -1;
    PARAM_VALUE* copy = copy_value(stmt, static_cast<std::int16_t>(number), v);
    if (copy == nullptr) return -1;
    *tail = copy;
    tail = &copy->next;
  }
  return 0;
}

int ODBC_SQL_parameter_value(STMT* stmt, const char* name, Value& value) noexcept {
  value = Value{};
  int number = marker_number(name);
  const PARAM_VALUE* copy = nullptr;
  for (const PARAM_VALUE* p = stmt->parameter_values; p != nullptr && copy == nullptr; p = p->next)
    if (p->ipar == number) copy = p;
  // A captured NULL does have a list entry, so it succeeds with a null data pointer, unlike a
  // marker that was never bound.
  if (copy == nullptr || number <= 0) return ODBC_SQL_post_error(stmt, "07001", 33111);
  value.type = copy->c_type;
  value.data = copy->data;
  value.length = copy->length;
  return 0;
}

SQLLEN ODBC_SQL_c_type_size(SQLSMALLINT c_type) noexcept {
  switch (c_type) {
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
      return 1;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
      return 2;
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT:
      return 4;
    case SQL_C_DOUBLE:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
      return 8;
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
      // Three 16-bit fields.
      return 6;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
      // Six 16-bit fields and a 32-bit fraction: 12 + 4 bytes.
      return 16;
    default:
      return 0;
  }
}
