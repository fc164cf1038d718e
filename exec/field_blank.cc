/*
 * Decides whether the bytes in a column's buffer stand for NULL. Text, time and number encodings
 * go to the engine's own test through a temporary field description, while dates are judged here
 * from their bytes and a choice always counts as a value.
 */
#include "exec/field_blank.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/field_types.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "exec/date_parts.h"
#include "platform/log.h"

namespace {

constexpr std::int32_t kNotViewable = -39;

// The engine's test needs the encoding only: type, number class and length.
ValueState engine_state(const COL* col, std::span<const std::uint8_t> value) {
  Field field{};
  field.type = static_cast<std::uint8_t>(col->field_type);
  // number_type counts from 1 and numeric_type from 0, so 3 becomes 2; zero or less gives 0.
  field.numeric_type = static_cast<std::uint8_t>(col->number_type > 0 ? col->number_type - 1 : 0);
  field.data_type = col->data_type;
  field.data_length = static_cast<std::uint8_t>(value.size());
  return QMI_value_state(field, false, value, {});
}

}  // namespace

int ODBC_SQL_field_blank(STMT* stmt, const COL* col) noexcept {
  // Tested before the switch, which has no case for this type and would post 07006.
  if (col->field_type == kNotViewable || col->value == nullptr) return 1;
  std::size_t size = col->field_size > 0 ? static_cast<std::size_t>(col->field_size) : 0;
  std::span<const std::uint8_t> value(static_cast<const std::uint8_t*>(col->value), size);
  switch (col->field_type) {
    case kFieldText:
    case kFieldNumericString:
    case kFieldTime:
    case kFieldLongText:
    case kFieldNumber:
      return engine_state(col, value) == ValueState::kBlank ? 1 : 0;
    case kFieldDateTime:
      return value.empty() || value[0] == 0 ? 1 : 0;
    case kFieldDate: {
      // The engine hands long dates out as DDMMYYYY, zero bytes when blank.
      if (ODBC_SQL_date_form(col) == DateForm::kDdmmyyyy) {
        // Bytes missing from a buffer shorter than four count as zero.
        for (std::size_t i = 0; i < 4; ++i)
          if (i < value.size() && value[i] != 0) return 0;
        return 1;
      }
      if (value.size() < 6) return 1;
      // One place without a digit makes the date NULL, while 000000 is still a value.
      for (std::size_t i = 0; i < 6; ++i)
        if (value[i] < '0' || value[i] > '9') return 1;
      return 0;
    }
    case kFieldChoice:
      return 0;
    default:
      platform::trace("Unknown Field Type [%d]\n", col->field_type);
      return ODBC_SQL_post_error(stmt, "07006", 45301);
  }
}
