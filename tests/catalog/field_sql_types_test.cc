// The catalog's SQL type of each DataEase storage letter and field kind,
// for the letters no builder-made database holds (a bit field) as for the
// others.
#include "catalog/field_sql_types.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "engine/field_types.h"

namespace {

using catalog::TypeRule;

// DataEase's date-time kind, which no field of this engine's types carries.
constexpr std::int32_t kDateTime = 6;

TEST(FieldSqlTypes, ByLetterKindAndRule) {
  const struct {
    char letter;
    std::int32_t kind;
    bool tinyint;
    TypeRule rule;
    std::int32_t type;
    const char* name;
  } kCases[] = {
      {'B', kFieldNumber, true, TypeRule::kColumns, SQL_BIT, "Bit"},
      {'B', kFieldNumber, false, TypeRule::kSpecialColumns, SQL_BIT, "Bit"},
      {'M', kFieldLongText, true, TypeRule::kColumns, SQL_LONGVARCHAR, "Memo"},
      {'M', kFieldLongText, true, TypeRule::kSpecialColumns, SQL_LONGVARCHAR, "Memo"},
      {'S', kFieldNumber, true, TypeRule::kColumns, SQL_TINYINT, "Signed Char"},
      {'S', kFieldNumber, false, TypeRule::kColumns, SQL_SMALLINT, "Signed Char"},
      {'U', kFieldNumber, false, TypeRule::kSpecialColumns, SQL_TINYINT, "Unsigned Char"},
      {'U', kFieldChoice, false, TypeRule::kColumns, SQL_CHAR, "Choice"},
      {'L', kDateTime, true, TypeRule::kColumns, SQL_TIMESTAMP, "Timestamp"},
      {'L', kDateTime, true, TypeRule::kSpecialColumns, SQL_INTEGER, "Long"},
      {'D', kFieldDate, true, TypeRule::kColumns, SQL_DATE, "Date"},
      {'C', kFieldTime, true, TypeRule::kSpecialColumns, SQL_TIME, "Time"},
      {'F', kFieldNumber, true, TypeRule::kColumns, SQL_REAL, "Float"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(1, c.letter) + " kind " + std::to_string(c.kind));
    EXPECT_EQ(catalog::field_sql_type(c.letter, c.kind, c.tinyint, c.rule), c.type);
    EXPECT_STREQ(catalog::field_type_name(c.letter, c.kind, c.rule), c.name);
  }
  // A letter the tables lack has neither.
  EXPECT_EQ(catalog::field_sql_type('X', kFieldNumber, true, TypeRule::kColumns), 0);
  EXPECT_EQ(catalog::field_type_name('X', kFieldNumber, TypeRule::kColumns), nullptr);
}

}  // namespace
