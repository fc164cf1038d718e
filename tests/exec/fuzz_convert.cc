// libFuzzer target: arbitrary application text (CHAR and WCHAR) into every
// kind of field, and the field's value back out as every C type. The
// conversions must never read past the input, write past the field or the
// target, or trip the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/field_types.h"
#include "exec/convert_to_c.h"
#include "exec/convert_to_field.h"
#include "exec/date_parts.h"

namespace {

struct Kind {
  std::int32_t field_type;
  char data_type;
  std::int32_t field_size;
  std::int32_t number_type;
  std::int32_t display_size;
  std::int32_t significant_digits;
};

constexpr Kind kKinds[] = {
    {kFieldText, 'C', 7, 1, 7, 0},          {kFieldLongText, 'M', 12, 1, 12, 0},
    {kFieldNumericString, 'C', 5, 1, 5, 0}, {kFieldDate, 'C', 6, 1, 10, 0},
    {kFieldDate, 'C', 8, 2, 10, 0},         {kFieldTime, 'C', 6, 1, 8, 0},
    {kFieldNumber, 'S', 1, 1, 4, 0},        {kFieldNumber, 'B', 1, 1, 4, 0},
    {kFieldNumber, 'I', 2, 1, 6, 0},        {kFieldNumber, 'L', 4, 1, 11, 0},
    {kFieldNumber, 'F', 4, 2, 8, 0},        {kFieldNumber, 'D', 8, 2, 12, 3},
    {kFieldNumber, 'D', 8, 2, 255, 0},      {kFieldText, 'U', 3, 1, 3, 0},
};

constexpr SQLSMALLINT kCTypes[] = {SQL_C_CHAR,    SQL_C_WCHAR,    SQL_C_LONG,    SQL_C_SHORT,     SQL_C_FLOAT,
                                   SQL_C_DOUBLE,  SQL_C_DATE,     SQL_C_TIME,    SQL_C_TIMESTAMP, SQL_C_BIT,
                                   SQL_C_TINYINT, SQL_C_SLONG,    SQL_C_SSHORT,  SQL_C_STINYINT,  SQL_C_ULONG,
                                   SQL_C_USHORT,  SQL_C_UTINYINT, SQL_C_SBIGINT, SQL_C_UBIGINT};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const Kind& kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  const bool wide = (data[1] & 1) != 0;
  DBC dbc{};
  dbc.dataease_version = (data[1] & 2) != 0 ? 4 : 3;
  dbc.date_standard = (data[1] >> 2) % 4;
  dbc.base_year = data[2] % 100;
  STMT stmt{};
  stmt.dbc = &dbc;

  // The field gets a buffer of exactly its size, so that ASan sees any
  // write past it; the input is copied into a block of its own size.
  std::vector<std::uint8_t> value(static_cast<std::size_t>(kind.field_size));
  COL col{};
  col.lpstmt = &stmt;
  col.field_type = kind.field_type;
  col.data_type = kind.data_type;
  col.field_size = kind.field_size;
  col.number_type = kind.number_type;
  col.display_size = kind.display_size;
  col.significant_digits = kind.significant_digits;
  col.value = value.data();

  std::vector<std::uint8_t> input(data + 3, data + size);
  const void* text = input.empty() ? static_cast<const void*>("") : input.data();
  SQLLEN length = static_cast<SQLLEN>(input.size());
  if (ODBC_SQL_convert_to_field(&col, wide ? SQL_C_WCHAR : SQL_C_CHAR, text, length, ConvertPurpose::kStore) <
      0) {
    // A failed conversion may leave anything in the field: read that too.
    if (!input.empty())
      std::memcpy(value.data(), input.data(), input.size() < value.size() ? input.size() : value.size());
  }
  for (SQLSMALLINT c_type : kCTypes) {
    std::vector<std::uint8_t> target(c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR ? 9 : 16);
    SQLLEN out = 0;
    stmt.getdata_offset = 0;
    while (ODBC_SQL_convert_to_c(&stmt, &col, c_type, target.data(), static_cast<SQLLEN>(target.size()),
                                 &out) == 1) {
    }
  }
  if (kind.field_type == kFieldDate) {
    std::uint8_t key[8] = {};
    std::memcpy(key, value.data(), value.size() < 8 ? value.size() : 8);
    ODBC_SQL_sortable_date(&col, key, sizeof key);
    ODBC_SQL_highest_date(&col);
  }
  return 0;
}
