// SQL types of DataEase fields as the catalog reports them.
//
// By storage letter, then by field kind (date, time, date-time and choice
// fields take the kind's type whatever their letter):
//
// | Letter | SQLColumns type            | SQLSpecialColumns type | Name          |
// |--------|----------------------------|------------------------|---------------|
// | 'B'    | SQL_BIT                    | SQL_BIT                | Bit           |
// | 'C'    | SQL_CHAR                   | SQL_CHAR               | Char          |
// | 'S'    | TINYINT / SMALLINT (1)     | SQL_TINYINT            | Signed Char   |
// | 'I'    | SQL_SMALLINT               | SQL_SMALLINT           | Integer       |
// | 'L'    | SQL_INTEGER                | SQL_INTEGER            | Long          |
// | 'D'    | SQL_DOUBLE                 | SQL_DOUBLE             | Double        |
// | 'F'    | SQL_REAL                   | SQL_REAL               | Float         |
// | 'U'    | TINYINT / SMALLINT (1)     | SQL_TINYINT            | Unsigned Char |
// | 'M'    | SQL_LONGVARCHAR            | SQL_LONGVARCHAR        | Memo          |
//
// | Kind         | Type          | Name      |
// |--------------|---------------|-----------|
// | 4 date       | SQL_DATE      | Date      |
// | 5 time       | SQL_TIME      | Time      |
// | 6 date-time  | SQL_TIMESTAMP | Timestamp | (SQLColumns only; SQLSpecialColumns
// |              |               |           |  keeps the letter's type)
// | 8 choice     | SQL_CHAR      | Choice    |
//
// (1) SQL_TINYINT when the data source's TinyInt setting is on.
#pragma once

#include <cstdint>

namespace catalog {

enum class TypeRule { kColumns, kSpecialColumns };

// The SQL type; 0 for a letter the table lacks.
std::int32_t field_sql_type(char letter, std::int32_t kind, bool tinyint, TypeRule rule) noexcept;

// The type name; null for a letter the table lacks.
const char* field_type_name(char letter, std::int32_t kind, TypeRule rule) noexcept;

}  // namespace catalog
