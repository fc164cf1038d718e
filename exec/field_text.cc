/*
 * Renders one column as text, settling the special kinds first: dates come from their parts, then
 * masks and choice names are looked up in the engine's metadata when the column has a table.
 * Whatever remains, including a field whose mask is empty, is rendered by its data type letter.
 * The helpers write straight into the caller's buffer and hand back the length, which is the only
 * mark of where the text ends.
 */
#include "exec/field_text.h"

#include <cstdint>

#include "database/metadata.h"
#include "engine/field_types.h"
#include "exec/date_parts.h"
#include "exec/field_number.h"

namespace {

constexpr std::size_t kMaskSize = 256;

// A null buffer or a size of zero or less counts as no bytes, which stops the loops below before
// they read the value.
std::size_t stored_size(const COL* col) {
  return col->value == nullptr || col->field_size <= 0 ? 0 : static_cast<std::size_t>(col->field_size);
}

// Fills from the right, so short numbers are padded with zeros: 7 with a count of 2 gives 07.
void put_digits(char* out, int value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

std::size_t date_text(const COL* col, char* out) {
  DateParts date = ODBC_SQL_date_parts(col);
  put_digits(out, date.year, 4);
  out[4] = '-';
  put_digits(out + 5, date.month, 2);
  out[7] = '-';
  put_digits(out + 8, date.day, 2);
  return 10;
}

std::size_t masked_text(const COL* col, const char* mask, char* out) {
  const auto* value = static_cast<const char*>(col->value);
  std::size_t size = stored_size(col);
  std::size_t from = 0;
  std::size_t length = 0;
  for (std::size_t i = 0; mask[i] != '\0' && length < kMaskSize; ++i) {
    char m = mask[i];
    // Which digit the mask holds makes no difference. Separators already copied stay when the
    // value runs out: mask 00:00:00 with 1234 gives 12:34: and stops.
    if (m >= '0' && m <= '9') {
      if (from >= size || value[from] == '\0') break;
      out[length++] = value[from++];
    } else {
      out[length++] = m;
    }
  }
  return length;
}

std::size_t stored_text(const COL* col, char* out) {
  const auto* value = static_cast<const char*>(col->value);
  std::size_t size = stored_size(col);
  std::size_t length = 0;
  // A value that fills its field has no NUL, so the field size must end the loop too; longer text
  // is cut at the output's room.
  while (length < size && length < kFieldTextSize && value[length] != '\0') {
    out[length] = value[length];
    ++length;
  }
  return length;
}

}  // namespace

int ODBC_SQL_field_text(STMT* stmt, const COL* col, char* out, std::size_t& length) noexcept {
  length = 0;
  if (col->field_type == kFieldDate) {
    length = date_text(col, out);
    return 0;
  }
  const TABLE* table = col->table;
  if ((col->field_type == kFieldNumericString || col->field_type == kFieldTime ||
       col->field_type == kFieldDateTime) &&
      table != nullptr) {
    char mask[kMaskSize] = {};
    std::int32_t rc = QM_field_format(table->table_name, col->column_name, mask, sizeof mask);
    if (rc < 0) {
      SQLPostError(stmt->error, "S1000", 45201, rc);
      return -1;
    }
    if (mask[0] != '\0') {
      length = masked_text(col, mask, out);
      return 0;
    }
  }
  if (col->field_type == kFieldChoice && table != nullptr) {
    FieldNumber choice{};
    // An unreadable choice counts as NULL, whereas an unreadable plain number further down ends in
    // 07006.
    if (!ODBC_SQL_read_number(col, choice)) return 1;
    char name[kMaskSize] = {};
    std::int32_t rc = QM_field_choice_name(table->correlation_name, col->column_name,
                                           static_cast<std::int32_t>(choice.integer), name, sizeof name);
    if (rc < 0) return 1;
    for (; length < sizeof name && name[length] != '\0'; ++length) out[length] = name[length];
    return 0;
  }
  switch (col->data_type) {
    case 'C':
    case 'M':
      length = stored_text(col, out);
      return 0;
    case 'B':
    case 'S':
    case 'I':
    case 'L':
    case 'U':
    case 'F':
    case 'D': {
      FieldNumber number{};
      if (!ODBC_SQL_read_number(col, number)) break;
      if (number.integral) {
        length = ODBC_SQL_integer_text(number.integer, out, kFieldTextSize);
      } else {
        length = ODBC_SQL_number_text(number.real, col->display_size, col->significant_digits, out);
      }
      return 0;
    }
    default:
      break;
  }
  return ODBC_SQL_post_error(stmt, "07006", 45202);
}
