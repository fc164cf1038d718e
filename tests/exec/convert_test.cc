// Field to C and C to field: tables of values with the bytes, values and
// SQLSTATEs they must give.
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "convert_fixture.h"
#include "engine/field_types.h"
#include "exec/convert_to_c.h"
#include "exec/convert_to_field.h"
#include "platform/codepage.h"

namespace {

using convert_test::bytes_of;
using convert_test::Column;
using convert_test::ColumnDef;
using Bytes = std::vector<std::uint8_t>;

// The last two members stay at their defaults here, number_type 1 and display_size 10. The integer
// fields in these tables are limited by their width, not by the display size.
const ColumnDef kByte{kFieldNumber, 'S', 1};
const ColumnDef kShort{kFieldNumber, 'I', 2};
const ColumnDef kLong{kFieldNumber, 'L', 4};
// The members after the size are number_type 2, display size 8 and no significant digits. With
// these a floating-point field has room for eight integer digits, which is the limit the C to
// field table probes.
const ColumnDef kFloat{kFieldNumber, 'F', 4, 2, 8, 0};
const ColumnDef kDouble{kFieldNumber, 'D', 8, 2, 8, 0};
// This differs from kDouble only in its display size of 20. The rows storing 2^53 (16 digits) and
// 2^63 (19 digits) need it, because a display size of 8 would refuse them with 22003.
const ColumnDef kWideDouble{kFieldNumber, 'D', 8, 2, 20, 0};
// Display size 10, less one for the point and 7 significant digits, leaves 2 decimals. The integer
// part therefore has 7 digits: 9999999.99 is the last value that goes in, and 10000000.0 is
// refused.
const ColumnDef kFixed{kFieldNumber, 'D', 8, 3, 10, 7};  // 9999999.99
const ColumnDef kText5{kFieldText, 'C', 5};
const ColumnDef kText30{kFieldText, 'C', 30};
const ColumnDef kMemo{kFieldLongText, 'M', 12};
const ColumnDef kTime{kFieldTime, 'C', 6};
const ColumnDef kDate6{kFieldDate, 'C', 6};
// A size of 8 with number_type 2 makes the date a long one, stored as DDMMYYYY when the
// connection's version is 4. The same number_type under version 3 is read as a six-digit date, so
// the version must be set before a date column is converted.
const ColumnDef kLongDate{kFieldDate, 'C', 8, 2};
const ColumnDef kNumericString{kFieldNumericString, 'C', 5};
// An unsigned-byte data type on a text field: it takes the bytes of a text and refuses a number.
// The data type 'U' on kFieldChoice behaves differently and reads as a number.
const ColumnDef kChoiceBytes{kFieldText, 'U', 3};

// The C type has to become a string first, since std::string has no + for an SQLSMALLINT.
std::string text_of(SQLSMALLINT c_type) { return std::to_string(c_type); }

// GoogleTest builds a new fixture for each test, and SetUp zeroes the statement, so a test starts
// with no error and getdata_offset at 0. Within one test the statement is shared by its columns,
// so loops must clear the error and the offset themselves.
class FieldToC : public convert_test::ConvertTest {};

// ---- NULL ------------------------------------------------------------------

TEST_F(FieldToC, ClearedNumbersAreNullForEveryCTypeAndTheLengthIsMinusOne) {
  // Text, wide text, bit, floating-point and integer targets are all in the list, because the NULL
  // answer must come before any rule of the target type. A cleared number may not end as a range
  // error for SQL_C_UTINYINT, for instance.
  const SQLSMALLINT types[] = {SQL_C_CHAR,     SQL_C_LONG,     SQL_C_SHORT,   SQL_C_FLOAT,
                               SQL_C_DOUBLE,   SQL_C_BIT,      SQL_C_TINYINT, SQL_C_SLONG,
                               SQL_C_SSHORT,   SQL_C_STINYINT, SQL_C_ULONG,   SQL_C_USHORT,
                               SQL_C_UTINYINT, SQL_C_SBIGINT,  SQL_C_UBIGINT, SQL_C_WCHAR};
  // The bytes are little-endian: zeros with 0x80 in the last one. For the integers that is the
  // lowest number of the width, 00 80 being -32768, and for float and double it is -0.0. That is
  // why the C to field direction must not store those values.
  const std::pair<ColumnDef, Bytes> cleared[] = {{kByte, {0x80}},
                                                 {kShort, {0x00, 0x80}},
                                                 {kLong, {0, 0, 0, 0x80}},
                                                 {kFloat, {0, 0, 0, 0x80}},
                                                 {kDouble, {0, 0, 0, 0, 0, 0, 0, 0x80}}};
  for (const auto& [def, image] : cleared) {
    Column col(&stmt_, def);
    col.set(image);
    for (SQLSMALLINT c_type : types) {
      // The fill pattern and the odd starting length make a write visible. After a NULL the
      // pattern must still be there, while the length must have changed.
      std::uint8_t target[32];
      std::memset(target, 0xAB, sizeof target);
      SQLLEN length = 1234;
      // NULL is a success: the return value is 0 and the length alone carries the news.
      EXPECT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), c_type, target, sizeof target, &length), 0);
      EXPECT_EQ(length, SQL_NULL_DATA) << def.data_type << " as " << c_type;
      EXPECT_EQ(target[0], 0xAB) << "the target stays untouched";
      // Without a length pointer nothing is written either.
      EXPECT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), c_type, target, sizeof target, nullptr), 0);
    }
  }
}

// This is the counterpart of the cleared images. Testing the last byte alone for 0x80 would turn
// these numbers into NULL, so the bytes before it have to count as well.
TEST_F(FieldToC, NumbersThatOnlyEndIn0x80AreValues) {
  // -32767 is 01 80 and 0x80000001 a negative long: the engine reads both as
  // numbers, so they are values here too.
  const struct {
    // The images are one above the cleared one in each width, for example 0x8001 for the short,
    // which is -32767.
    ColumnDef def;
    Bytes bytes;
    std::int32_t expected;
  } cases[] = {
      {kShort, {0x01, 0x80}, -32767},
      {kLong, {0x01, 0, 0, 0x80}, std::numeric_limits<std::int32_t>::min() + 1},
      {kByte, {0x81}, -127},
  };
  for (const auto& c : cases) {
    Column col(&stmt_, c.def);
    col.set(c.bytes);
    std::int32_t value = 0;
    SQLLEN length = 0;
    // One target type serves the three widths, so the sign must be carried up: the single byte
    // 0x81 has to arrive as FFFFFF81, which is -127.
    ASSERT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_SLONG, &value, 4, &length), 0);
    EXPECT_EQ(value, c.expected);
    // The length is the size of the C type, not of the field: the one-byte column also reports 4.
    EXPECT_EQ(length, 4);
  }
}

// An empty text leaves the field zeroed, and that is what blank means for texts, times, dates and
// memos. Two rows are NULL for other reasons: "12 196" has a blank among its date digits, and the
// field type -39 is hidden by its negative sign, whatever text it holds.
TEST_F(FieldToC, BlankTextsDatesAndHiddenFieldsAreNull) {
  const struct {
    ColumnDef def;
    std::string value;
  } cases[] = {
      {kText5, ""},    {kTime, ""}, {kDate6, "12 196"},     {kDate6, ""},
      {kLongDate, ""}, {kMemo, ""}, {{-39, 'C', 5}, "abc"},
  };
  for (const auto& c : cases) {
    Column col(&stmt_, c.def);
    col.set_text(c.value);
    char target[16] = "untouched";
    // Starting at 0 makes sure that SQL_NULL_DATA was really written.
    SQLLEN length = 0;
    EXPECT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_CHAR, target, sizeof target, &length), 0);
    EXPECT_EQ(length, SQL_NULL_DATA) << "'" << c.value << "'";
    EXPECT_STREQ(target, "untouched");
  }
}

TEST_F(FieldToC, UnknownFieldTypeIs07006At45301) {
  // The type 42 has no conversion. The column holds four readable bytes, so the refusal comes from
  // the type and not from a blank value.
  Column col(&stmt_, {42, 'C', 4});
  col.set_text("abcd");
  char target[8];
  // The null length pointer shows that an error is reported through the statement without one.
  EXPECT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_CHAR, target, sizeof target, nullptr), -1);
  EXPECT_EQ(sqlstate(), "07006");
  // The location number tells where the conversion gave up. It is needed because 07006 is also the
  // answer for an unsuitable C type, which has locations of its own.
  EXPECT_EQ(location(), 45301u);
}

// ---- Numbers and text into the numeric C types ------------------------------

struct NumberCase {
  ColumnDef def;
  // These bytes go to the start of the field. Column::set fills the rest with zeros, so a short
  // text in a 30-byte field ends at its first zero.
  Bytes stored;
  SQLSMALLINT c_type;
  // The number of these bytes is also the length the call must report. It stays empty where the
  // conversion fails.
  Bytes expected;     // the target's bytes on success
  int rc;             // 0 or -1
  const char* state;  // on failure
  // Several rows share an SQLSTATE, and the location separates them. A text that is no number and
  // a number out of range use different locations for the same C type, such as 45104 and 45133 for
  // SQL_C_SHORT.
  std::uint32_t where;
};

// The terminator is left out, since these are a field's bytes; nts further down keeps it for the
// application's side.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// A range failure's location follows the target type and not the source: 45137 for SQL_C_USHORT
// comes from the short -1, the long 70000 and the text "-1" alike. Fractions are dropped before
// the range is tested, so 255.9 still fits SQL_C_UTINYINT as 255. Reading text is lenient in this
// direction: "  -42xyz" gives -42, skipping the blanks and stopping at the first character that
// cannot belong to the number. The C to field direction refuses such a text.
const NumberCase kNumberCases[] = {
    // Integers that fit, and the narrowings that do not.
    {kShort, bytes_of<std::int16_t>(1000), SQL_C_SHORT, bytes_of<std::int16_t>(1000), 0, "", 0},
    {kShort, bytes_of<std::int16_t>(-7), SQL_C_LONG, bytes_of<std::int32_t>(-7), 0, "", 0},
    {kShort, bytes_of<std::int16_t>(1000), SQL_C_UTINYINT, {}, -1, "22003", 45140},
    {kShort, bytes_of<std::int16_t>(1000), SQL_C_TINYINT, {}, -1, "22003", 45132},
    {kShort, bytes_of<std::int16_t>(-1), SQL_C_USHORT, {}, -1, "22003", 45137},
    {kByte, bytes_of<std::int8_t>(-5), SQL_C_STINYINT, bytes_of<std::int8_t>(-5), 0, "", 0},
    {kByte, bytes_of<std::int8_t>(-5), SQL_C_UTINYINT, {}, -1, "22003", 45140},
    {kByte, bytes_of<std::int8_t>(1), SQL_C_BIT, {1}, 0, "", 0},
    {kByte, bytes_of<std::int8_t>(2), SQL_C_BIT, {}, -1, "22003", 45131},
    {kLong, bytes_of<std::int32_t>(70000), SQL_C_SHORT, {}, -1, "22003", 45133},
    {kLong, bytes_of<std::int32_t>(70000), SQL_C_SSHORT, {}, -1, "22003", 45135},
    {kLong, bytes_of<std::int32_t>(70000), SQL_C_USHORT, {}, -1, "22003", 45137},
    {kLong, bytes_of<std::int32_t>(70000), SQL_C_ULONG, bytes_of<std::uint32_t>(70000), 0, "", 0},
    {kLong, bytes_of<std::int32_t>(-1), SQL_C_ULONG, {}, -1, "22003", 45138},
    {kLong, bytes_of<std::int32_t>(-1), SQL_C_SBIGINT, bytes_of<std::int64_t>(-1), 0, "", 0},
    {kLong, bytes_of<std::int32_t>(-1), SQL_C_UBIGINT, {}, -1, "22003", 45147},
    {kLong, bytes_of<std::int32_t>(70000), SQL_C_STINYINT, {}, -1, "22003", 45139},
    {kLong, bytes_of<std::int32_t>(-70000), SQL_C_SLONG, bytes_of<std::int32_t>(-70000), 0, "", 0},
    // Doubles are cut toward zero, and must fit.
    {kDouble, bytes_of(-2.7), SQL_C_LONG, bytes_of<std::int32_t>(-2), 0, "", 0},
    {kDouble, bytes_of(3.9e10), SQL_C_LONG, {}, -1, "22003", 45134},
    {kDouble, bytes_of(3.9e10), SQL_C_SBIGINT, bytes_of<std::int64_t>(39000000000), 0, "", 0},
    {kDouble, bytes_of(1e19), SQL_C_UBIGINT, bytes_of<std::uint64_t>(10000000000000000000u), 0, "", 0},
    {kDouble, bytes_of(1e19), SQL_C_SBIGINT, {}, -1, "22003", 45144},
    {kDouble, bytes_of(std::nan("")), SQL_C_SLONG, {}, -1, "22003", 45136},
    {kDouble, bytes_of(255.9), SQL_C_UTINYINT, {255}, 0, "", 0},
    {kDouble, bytes_of(12.5), SQL_C_FLOAT, bytes_of(12.5f), 0, "", 0},
    {kDouble, bytes_of(1e300), SQL_C_FLOAT, {}, -1, "22003", 45141},
    {kFloat, bytes_of(0.25f), SQL_C_DOUBLE, bytes_of(0.25), 0, "", 0},
    {kShort, bytes_of<std::int16_t>(3), SQL_C_DOUBLE, bytes_of(3.0), 0, "", 0},
    // Text read as numbers: the scanner's rules, then the range.
    {kText30, text("  -42xyz"), SQL_C_LONG, bytes_of<std::int32_t>(-42), 0, "", 0},
    {kText30, text("+17"), SQL_C_SSHORT, bytes_of<std::int16_t>(17), 0, "", 0},
    {kText30, text("abc"), SQL_C_LONG, {}, -1, "22005", 45106},
    {kText30, text("abc"), SQL_C_SHORT, {}, -1, "22005", 45104},
    {kText30, text("abc"), SQL_C_FLOAT, {}, -1, "22005", 45108},
    {kText30, text("abc"), SQL_C_DOUBLE, {}, -1, "22005", 45110},
    {kText30, text("abc"), SQL_C_SLONG, {}, -1, "22005", 45117},
    {kText30, text("abc"), SQL_C_ULONG, {}, -1, "22005", 45121},
    {kText30, text("abc"), SQL_C_USHORT, {}, -1, "22005", 45119},
    {kText30, text("abc"), SQL_C_SSHORT, {}, -1, "22005", 45115},
    {kText30, text("abc"), SQL_C_STINYINT, {}, -1, "22005", 45123},
    {kText30, text("abc"), SQL_C_UTINYINT, {}, -1, "22005", 45125},
    {kText30, text("abc"), SQL_C_TINYINT, {}, -1, "22005", 45102},
    {kText30, text("1"), SQL_C_BIT, {}, -1, "07006", 45101},
    {kText30, text("300"), SQL_C_TINYINT, {}, -1, "22003", 45132},
    {kText30, text("-12.7"), SQL_C_TINYINT, bytes_of<std::int8_t>(-12), 0, "", 0},
    {kText30, text("-1"), SQL_C_USHORT, {}, -1, "22003", 45137},
    {kText30, text("99999999999999999999"), SQL_C_SBIGINT, {}, -1, "22003", 45144},
    {kText30, text("4294967295"), SQL_C_ULONG, bytes_of<std::uint32_t>(4294967295u), 0, "", 0},
    {kText30, text("1.5e3"), SQL_C_DOUBLE, bytes_of(1500.0), 0, "", 0},
    {kText30, text("1e39"), SQL_C_FLOAT, {}, -1, "22003", 45141},
    {kMemo, text("77"), SQL_C_LONG, bytes_of<std::int32_t>(77), 0, "", 0},
    // No conversion.
    {kText30, text("abc"), SQL_C_DATE, {}, -1, "07006", 45112},
    {kText30, text("abc"), SQL_C_TIME, {}, -1, "07006", 45113},
    {kText30, text("abc"), SQL_C_TIMESTAMP, {}, -1, "07006", 45114},
    {kLong, bytes_of<std::int32_t>(1), SQL_C_DATE, {}, -1, "07006", 45112},
    {kLong, bytes_of<std::int32_t>(1), SQL_C_BINARY, {}, -1, "07006", 45127},
};

TEST_F(FieldToC, NumberTable) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(std::string("data type ") + c.def.data_type + " as C type " + text_of(c.c_type));
    // The rows share one statement, and a successful conversion need not wipe an old error.
    // Without this a failing row could be judged by the state of an earlier one.
    clear_error();
    Column col(&stmt_, c.def);
    col.set(c.stored);
    // The widest expected value has 8 bytes, so the byte just after it, checked below, still lies
    // inside the array.
    std::uint8_t target[24];
    std::memset(target, 0xEE, sizeof target);
    SQLLEN length = -77;
    int rc = ODBC_SQL_convert_to_c(&stmt_, col.get(), c.c_type, target, sizeof target, &length);
    // The fatal form is needed here, because the branch below assumes that rc agrees with the row.
    // The state and location are printed to show why a row that should succeed did not.
    ASSERT_EQ(rc, c.rc) << sqlstate() << " " << location();
    if (rc == 0) {
      EXPECT_EQ(Bytes(target, target + c.expected.size()), c.expected);
      // This catches a conversion that writes a wider type than was asked for, such as four bytes
      // for SQL_C_SHORT.
      EXPECT_EQ(target[c.expected.size()], 0xEE) << "nothing written past the C type's size";
      EXPECT_EQ(length, static_cast<SQLLEN>(c.expected.size()));
    } else {
      EXPECT_EQ(sqlstate(), c.state);
      EXPECT_EQ(location(), c.where);
      // A refused value must leave the application's variable as it was, not half converted.
      EXPECT_EQ(target[0], 0xEE);
    }
  }
}

// ---- Text ----------------------------------------------------------------------

struct TextCase {
  ColumnDef def;
  Bytes stored;
  // The length is compared with this text's size, so the count excludes the terminator.
  std::string expected;
};

TEST_F(FieldToC, TextTable) {
  // Decimals beyond the room are cut and not rounded: 123.4567 in a display size of 6 gives
  // "123.45", where rounding would give 123.46. The 17-digit row ends in 8 although it is written
  // with a 7, because doubles of that size lie 2 apart and the literal itself becomes
  // 12345678901234568.
  const TextCase cases[] = {
      {kShort, bytes_of<std::int16_t>(-32767), "-32767"},
      {kByte, bytes_of<std::int8_t>(-127), "-127"},  // -128 is the cleared image
      {{kFieldNumber, 'B', 1}, bytes_of<std::int8_t>(-3), "-3"},
      {{kFieldChoice, 'U', 1}, {200}, "200"},  // a choice without a form reads as its number
      {kLong, bytes_of<std::int32_t>(2147483647), "2147483647"},
      // Display size 8, no significant digits: trailing zeros go.
      {kDouble, bytes_of(12.5), "12.5"},
      {kDouble, bytes_of(3.0), "3"},
      {kDouble, bytes_of(-0.125), "-0.125"},
      // Display size 8, 5 significant digits: 8 - 1 - 5 decimals.
      {{kFieldNumber, 'F', 4, 2, 8, 5}, bytes_of(12.5f), "12.50"},
      // Significant digits equal to the display size: no decimals.
      {{kFieldNumber, 'D', 8, 2, 6, 6}, bytes_of(2.5), "2"},
      // More integer digits than the display size: all of them are shown.
      {{kFieldNumber, 'D', 8, 1, 16, 0}, bytes_of(12345678901234567.0), "12345678901234568"},
      {{kFieldNumber, 'F', 4, 2, 6, 0}, bytes_of(1234567.0f), "1234567"},
      {{kFieldNumber, 'D', 8, 1, 6, 0}, bytes_of(123.4567), "123.45"},
      {kText5, text("abcde"), "abcde"},
      {kText5, text("ab"), "ab"},
      {kMemo, text("memo text"), "memo text"},
      {kTime, text("123456"), "123456"},  // no form: no mask
  };
  for (const TextCase& c : cases) {
    stmt_.getdata_offset = 0;  // another column: its text starts afresh
    Column col(&stmt_, c.def);
    col.set(c.stored);
    char target[64];
    // A non-zero fill means that the string comparison below fails unless the conversion wrote its
    // own terminator.
    std::memset(target, 0x55, sizeof target);
    SQLLEN length = 0;
    ASSERT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_CHAR, target, sizeof target, &length), 0)
        << c.expected << " " << sqlstate();
    EXPECT_STREQ(target, c.expected.c_str());
    EXPECT_EQ(length, static_cast<SQLLEN>(c.expected.size()));
  }
}

TEST_F(FieldToC, ThirtyCharactersIntoElevenBytesComeInPiecesOfTen) {
  // One column is read four times. The position is kept in the statement's getdata_offset and
  // moves from 0 to 10, 20 and 30, so the calls must follow each other on the same statement with
  // no reset between them.
  Column col(&stmt_, kText30);
  const std::string value = "abcdefghij0123456789ABCDEFGHIJ";
  col.set_text(value);
  const struct {
    // The answer 1 means a piece was given and more is waiting, 0 means this was the last piece,
    // and 100, which is SQL_NO_DATA, means the text was already finished.
    int rc;
    // This is what was left before the call, not the size of the piece: 30, then 20, then 10. An
    // application can size its next buffer from it.
    SQLLEN length;
    std::string piece;
    const char* state;
  } steps[] = {{1, 30, value.substr(0, 10), "01004"},
               {1, 20, value.substr(10, 10), "01004"},
               {0, 10, value.substr(20, 10), ""},
               {100, -5, "", ""}};
  for (const auto& step : steps) {
    // The third and fourth steps expect an empty state, so the 01004 of the steps before must be
    // gone.
    clear_error();
    // The call is told of 11 bytes, ten characters and the terminator. The four bytes behind them
    // are a guard zone.
    char buffer[11 + 4];
    std::memset(buffer, 0x7F, sizeof buffer);
    // The value -5 is what the fourth step expects back: when nothing is left, the length is not
    // touched.
    SQLLEN length = -5;
    EXPECT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_CHAR, buffer, 11, &length), step.rc);
    EXPECT_EQ(length, step.length);
    EXPECT_EQ(sqlstate(), step.state);
    // With the answer 100 there is no new text, so the buffer's content is not compared as a
    // string.
    if (step.rc != 100) {
      EXPECT_STREQ(buffer, step.piece.c_str());
    }
    for (std::size_t i = 11; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0x7F) << "written past the buffer";
  }
}

TEST_F(FieldToC, EmptyTextFirstTimeIsAnEmptyStringWithoutWarning) {
  // The single byte 0x01 is enough to keep the field from counting as blank, so it is handed out
  // as a text of length 1 instead of NULL.
  Column col(&stmt_, {kFieldNumericString, 'C', 4});
  col.set_text("\x01");  // a value that is not blank, and no mask without a form
  char buffer[8];
  SQLLEN length = -5;
  ASSERT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_CHAR, buffer, sizeof buffer, &length), 0);
  EXPECT_EQ(length, 1);

  // A zero-size buffer takes nothing: the whole length and 01004.
  Column text_col(&stmt_, kText5);
  // This second column shares the statement with the first, whose text has already moved the
  // offset. Without the reset on the next line the reading would start inside "abc".
  text_col.set_text("abc");
  stmt_.getdata_offset = 0;
  char untouched = 'x';
  length = 0;
  // The size 0 leaves no room even for a terminator, so the call must not write through the
  // pointer at all.
  EXPECT_EQ(ODBC_SQL_convert_to_c(&stmt_, text_col.get(), SQL_C_CHAR, &untouched, 0, &length), 1);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(sqlstate(), "01004");
  // Nothing was handed out, so the position stays at the start and a later call with a real buffer
  // gets the whole text.
  EXPECT_EQ(stmt_.getdata_offset, 0);
}

TEST_F(FieldToC, TranslateGivesTheClientsCharacterSetAndPiecesKeepCharactersWhole) {
  // The character sets are given to a free function and not to the connection, so they outlast
  // this test's fixture. The call with two null pointers at the end takes them back for the tests
  // that follow.
  platform::codepage_set_charsets("CP437", "UTF-8");
  // This flag belongs to the connection and concerns CHAR text. Setting the character sets alone
  // does not translate it.
  dbc_.translate = 1;
  Column col(&stmt_, kText5);
  col.set({'G', 'r', 0x81, 0xE1, 'e'});  // "Grüße" in CP437
  char buffer[32];
  SQLLEN length = 0;
  ASSERT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_CHAR, buffer, sizeof buffer, &length), 0);
  // The literal is split because a hex escape takes in as many hex digits as follow: "\x9Fe" would
  // be read as one escape.
  EXPECT_STREQ(buffer,
               "Gr\xC3\xBC\xC3\x9F"
               "e");
  // The length counts the client's bytes. Five characters become seven, as ü and ß take two bytes
  // each in UTF-8.
  EXPECT_EQ(length, 7);

  // Four bytes of room: "Gr" and not half of the ü.
  stmt_.getdata_offset = 0;
  // Three bytes and a terminator fit. "Gr" uses two, and the free third byte is left unused
  // because ü needs two.
  char small[4];
  EXPECT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_CHAR, small, sizeof small, &length), 1);
  EXPECT_STREQ(small, "Gr");
  EXPECT_EQ(length, 7);
  // This call continues at ü. One byte is free again after it, and the first half of ß must not
  // fill it.
  EXPECT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_CHAR, small, sizeof small, &length), 1);
  EXPECT_STREQ(small, "\xC3\xBC");
  // Two of the seven translated bytes are gone, so five remained before this call.
  EXPECT_EQ(length, 5);
  platform::codepage_set_charsets(nullptr, nullptr);
}

// The connection's translate flag is left at 0 on purpose: wide text is converted from the field's
// code page without it.
TEST_F(FieldToC, WideTextIsUtf16InPieces) {
  platform::codepage_set_charsets("CP437", "UTF-8");
  Column col(&stmt_, kText5);
  col.set({'G', 'r', 0x81, 0xE1, 'e'});
  unsigned char buffer[8];
  SQLLEN length = 0;
  // Room for three code units and the terminator.
  ASSERT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_WCHAR, buffer, sizeof buffer, &length), 1);
  // Lengths are in bytes for wide text too: five characters of two bytes each.
  EXPECT_EQ(length, 10);
  // The code units come low byte first, and the terminator is a whole unit of two zero bytes.
  // CP437's 0x81 has become U+00FC.
  EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{'G', 0, 'r', 0, 0xFC, 0, 0, 0}));
  ASSERT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_WCHAR, buffer, sizeof buffer, &length), 0);
  // Three units, or six bytes, went out with the first call, which leaves 10 - 6 = 4.
  EXPECT_EQ(length, 4);
  // The last two bytes of the buffer are not compared, since two characters and the terminator
  // fill only six.
  EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{0xDF, 0, 'e', 0, 0, 0}));
  platform::codepage_set_charsets(nullptr, nullptr);
}

// Every piece either hands out at least one whole character or answers 2:
// the buffer holds a terminator but not the next character. Nothing is
// ever asked for again without progress.
TEST_F(FieldToC, EveryPieceGivesAWholeCharacterOrSaysTheBufferIsTooSmall) {
  platform::codepage_set_charsets("CP437", "UTF-8");
  dbc_.translate = 1;
  Column col(&stmt_, kText5);
  col.set({'G', 'r', 0x81, 0xE1, 'e'});  // "Grüße" in CP437
  // Writes code units as little-endian bytes, so that the wide rows can be compared with the raw
  // buffer.
  auto wide = [](std::initializer_list<std::uint16_t> units) {
    Bytes b;
    for (std::uint16_t u : units) {
      b.push_back(static_cast<std::uint8_t>(u & 0xFF));
      b.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return b;
  };
  const struct {
    SQLSMALLINT c_type;
    // The sizes sit around the smallest useful buffer, which is the next character plus a
    // terminator. For wide text that is 4 bytes: sizes 2 and 3 get nothing, and size 5 gets one
    // letter at a time with its fifth byte idle.
    SQLLEN size;
    std::vector<Bytes> pieces;  // each piece without its terminator
    // The answer is 100 where the text could be read to its end and 2 where the buffer cannot take
    // the next character.
    int last;                   // the answer after the pieces
    // For the answer 2 this is the text still waiting. With a CHAR buffer of 2, "G" and "r" go
    // out, ü does not fit, and 7 - 2 = 5 bytes remain.
    SQLLEN length_left;         // what the last answer gives as length
  } kCases[] = {
      {SQL_C_CHAR, 2, {{'G'}, {'r'}}, 2, 5},
      {SQL_C_CHAR, 3, {{'G', 'r'}, {0xC3, 0xBC}, {0xC3, 0x9F}, {'e'}}, 100, 1},
      {SQL_C_CHAR, 1, {}, 2, 7},
      {SQL_C_WCHAR, 3, {}, 2, 10},
      {SQL_C_WCHAR, 2, {}, 2, 10},
      {SQL_C_WCHAR, 5, {wide({'G'}), wide({'r'}), wide({0xFC}), wide({0xDF}), wide({'e'})}, 100, 2},
  };
  for (const auto& c : kCases) {
    // The rows read the same column again, so each must start at the beginning of its text.
    stmt_.getdata_offset = 0;
    // The size of a terminator: two bytes for wide text, one otherwise.
    const std::size_t unit = c.c_type == SQL_C_WCHAR ? 2 : 1;
    std::vector<Bytes> pieces;
    int rc = 1;
    SQLLEN length = 0;
    std::uint8_t buffer[8];
    // The limit stops a conversion that would hand out pieces for ever. The longest row needs five
    // calls, so 20 leaves ample room.
    for (int call = 0; call < 20; ++call) {
      std::memset(buffer, 0xAB, sizeof buffer);
      // The offset counts bytes of the converted text, not bytes of the field. The difference
      // across a call is therefore the size of the piece in the buffer.
      const std::int32_t before = stmt_.getdata_offset;
      rc = ODBC_SQL_convert_to_c(&stmt_, col.get(), c.c_type, buffer, c.size, &length);
      if (rc == 0 || rc == 1) {
        // This must be fatal: a piece of no bytes would send an application, and this loop, round
        // again for the same text.
        ASSERT_GT(stmt_.getdata_offset, before) << c.c_type << "/" << c.size << ": a piece without progress";
        const auto n = static_cast<std::size_t>(stmt_.getdata_offset - before);
        pieces.emplace_back(buffer, buffer + n);
        // The terminator has to follow the piece directly, even when the buffer has spare bytes
        // behind it.
        for (std::size_t i = 0; i < unit; ++i) EXPECT_EQ(buffer[n + i], 0) << "terminated";
      } else if (rc == 2) {
        EXPECT_EQ(stmt_.getdata_offset, before) << "nothing consumed";
        // With the answer 2 the buffer is still made an empty string. The second condition keeps
        // the check within the size the call was told of.
        for (std::size_t i = 0; i < unit && static_cast<SQLLEN>(i) < c.size; ++i) EXPECT_EQ(buffer[i], 0);
      }
      // Only the answer 1 promises more. A 0 also ends the loop, and one further call then has to
      // give 100.
      if (rc != 1) break;
    }
    // After the last piece the text is done.
    if (rc == 0) rc = ODBC_SQL_convert_to_c(&stmt_, col.get(), c.c_type, buffer, c.size, &length);
    EXPECT_EQ(pieces, c.pieces) << c.c_type << "/" << c.size;
    EXPECT_EQ(rc, c.last) << c.c_type << "/" << c.size;
    if (c.last == 2) {
      // The length is what tells the application how much room to bring for its next try.
      EXPECT_EQ(length, c.length_left) << c.c_type << "/" << c.size;
    }
  }
  platform::codepage_set_charsets(nullptr, nullptr);
}

// ---- Dates and times ----------------------------------------------------------

TEST_F(FieldToC, DatesByStandardAndBaseYear) {
  const struct {
    // The standard gives the order of the digits: 1 is MMDDYY, 2 is DDMMYY and 3 is YYMMDD. A
    // two-digit year up to and including the base year belongs to the 2000s, a later one to the
    // 1900s: with base 50, "50" is 2050 and "51" is 1951.
    std::int32_t version, standard, base;
    ColumnDef def;
    std::string stored, text;
    // As a number a date is YYYYMMDD: 2049 * 10000 + 12 * 100 + 31 = 20491231. The same number
    // checks the DATE_STRUCT further down.
    double as_double;
  } cases[] = {
      {3, 2, 50, kDate6, "311249", "2049-12-31", 20491231},
      {3, 2, 50, kDate6, "010150", "2050-01-01", 20500101},
      {3, 2, 50, kDate6, "010151", "1951-01-01", 19510101},
      {3, 3, 30, kDate6, "250101", "2025-01-01", 20250101},
      {3, 3, 30, kDate6, "450101", "1945-01-01", 19450101},
      {3, 1, 30, kDate6, "022996", "1996-02-29", 19960229},
      {4, 1, 30, kLongDate, "25121996", "1996-12-25", 19961225},
      // Version 3 knows no long dates: the same digits are MMDDYY.
      {3, 1, 30, {kFieldDate, 'C', 6, 2}, "122596", "1996-12-25", 19961225},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // The conversion takes these three from the connection at the time of the call, so they can
    // change from row to row with no new statement.
    dbc_.dataease_version = c.version;
    dbc_.date_standard = c.standard;
    dbc_.base_year = c.base;
    Column col(&stmt_, c.def);
    col.set_text(c.stored);
    // The text read below moves the offset to 10. The reads into fixed-size types after it need no
    // reset.
    stmt_.getdata_offset = 0;
    char buffer[16];
    SQLLEN length = 0;
    ASSERT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_CHAR, buffer, sizeof buffer, &length), 0);
    EXPECT_STREQ(buffer, c.text.c_str());
    double d = 0;
    ASSERT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_DOUBLE, &d, 8, &length), 0);
    EXPECT_EQ(d, c.as_double);
    DATE_STRUCT date{};
    ASSERT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_DATE, &date, sizeof date, &length), 0);
    EXPECT_EQ(length, static_cast<SQLLEN>(sizeof date));
    EXPECT_EQ(date.year * 10000 + date.month * 100 + date.day, static_cast<int>(c.as_double));
    TIMESTAMP_STRUCT ts;
    // The fill makes the zero time meaningful: the conversion must write those members and not
    // leave them as they were.
    std::memset(&ts, 0x33, sizeof ts);
    ASSERT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_TIMESTAMP, &ts, sizeof ts, &length), 0);
    EXPECT_EQ(ts.year, date.year);
    EXPECT_EQ(ts.month, date.month);
    EXPECT_EQ(ts.day, date.day);
    // The three members are unsigned, so a sum of 0 means that each one is 0.
    EXPECT_EQ(ts.hour + ts.minute + ts.second, 0);
    EXPECT_EQ(ts.fraction, 0u);
  }
}

TEST_F(FieldToC, TimesAndATimeAsTimestampTakesTheStatementsDate) {
  Column col(&stmt_, kTime);
  col.set_text("123456");
  TIME_STRUCT time{};
  SQLLEN length = 0;
  ASSERT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_TIME, &time, sizeof time, &length), 0);
  EXPECT_EQ(time.hour, 12);
  EXPECT_EQ(time.minute, 34);
  EXPECT_EQ(time.second, 56);
  double d = 0;
  ASSERT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_DOUBLE, &d, 8, &length), 0);
  // As a number a time is HHMMSS, here 12, 34 and 56 in one value.
  EXPECT_EQ(d, 123456.0);

  // 1 March 2024, noon UTC, and the local date the C library gives for it.
  stmt_.start_time = 1709294400;
  std::tm local{};
  // The expected date is worked out in the machine's own time zone, so the test holds wherever it
  // runs. In a zone twelve hours ahead of UTC or more it is already 2 March.
  localtime_r(&stmt_.start_time, &local);
  TIMESTAMP_STRUCT ts{};
  ASSERT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_TIMESTAMP, &ts, sizeof ts, &length), 0);
  // The C library counts years from 1900 and months from 0, while the ODBC structure holds them as
  // written.
  EXPECT_EQ(ts.year, local.tm_year + 1900);
  EXPECT_EQ(ts.month, local.tm_mon + 1);
  EXPECT_EQ(ts.day, local.tm_mday);
  // The time of day comes from the field and not from the statement's start, which lends its date
  // alone.
  EXPECT_EQ(ts.hour, 12);
  EXPECT_EQ(ts.minute, 34);
  EXPECT_EQ(ts.second, 56);

  // A time is no date, and a date no time.
  DATE_STRUCT date{};
  // The missing half is filled in for a timestamp, but not for a plain date.
  EXPECT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_DATE, &date, sizeof date, &length), -1);
  EXPECT_EQ(location(), 45112u);
  Column date_col(&stmt_, kDate6);
  date_col.set_text("010199");
  EXPECT_EQ(ODBC_SQL_convert_to_c(&stmt_, date_col.get(), SQL_C_TIME, &time, sizeof time, &length), -1);
  EXPECT_EQ(sqlstate(), "07006");
  EXPECT_EQ(location(), 45113u);
}

// ---- C to field ------------------------------------------------------------------

class CToField : public convert_test::ConvertTest {};

struct FieldCase {
  ColumnDef def;
  SQLSMALLINT c_type;
  Bytes value;        // the application's bytes
  // SQL_NTS or a number of bytes, also for wide text, where 4 stands for two characters. Rows with
  // fixed-size C types pass 0, since their size follows from the type.
  SQLLEN length;      // for text
  // The field over its full size, including the zeros behind a short text.
  Bytes expected;     // the field's bytes on success
  // The first characters also choose the return code expected by the loop: empty stands for 0, a
  // state beginning with "01" for 1 with the value stored, and the rest for -1.
  const char* state;  // "" success
  std::uint32_t where;
};

// The terminator is kept, because with SQL_NTS the conversion searches for it to find the end of
// the text.
Bytes nts(const char* s) { return Bytes(s, s + std::strlen(s) + 1); }
// Pads with zeros to n, which must be the field's size for the comparison with Column::bytes to
// hold.
Bytes with_zeros(const char* s, std::size_t n) {
  Bytes b(s, s + std::strlen(s));
  b.resize(n, 0);
  return b;
}
template <typename T>
Bytes date_value(T v) {
  // The structure's bytes in memory are what an application's pointer would lead to.
  return bytes_of(v);
}

// A range failure's location follows the field and not the C type: 44134 for kByte, 44135 for
// kShort, 44136 for kLong, 44137 for kFloat and 44139 for the doubles. The floating-point limit is
// on integer digits: with display size 8, -99999999.5 goes in and 100000000.0, with its ninth
// digit, does not. Rows ending in 01S07 do store a value, the cut one, so 12.9 leaves 12 in the
// field.
const FieldCase kFieldCases[] = {
    // Integers into integer fields: the value, or 22003.
    {kShort, SQL_C_LONG, bytes_of<std::int32_t>(-7), 0, bytes_of<std::int16_t>(-7), "", 0},
    {kShort, SQL_C_LONG, bytes_of<std::int32_t>(40000), 0, {}, "22003", 44135},
    {kShort, SQL_C_SHORT, bytes_of<std::int16_t>(-32767), 0, bytes_of<std::int16_t>(-32767), "", 0},
    // The lowest number of each width is the cleared image: it would read
    // back as NULL.
    {kShort, SQL_C_SHORT, bytes_of<std::int16_t>(-32768), 0, {}, "22003", 44135},
    {kShort, SQL_C_USHORT, bytes_of<std::uint16_t>(40000), 0, {}, "22003", 44135},
    {kShort, SQL_C_SBIGINT, bytes_of<std::int64_t>(1ll << 40), 0, {}, "22003", 44135},
    // A fraction an integer field cannot keep is cut, with the warning 01S07.
    {kShort, SQL_C_DOUBLE, bytes_of(12.9), 0, bytes_of<std::int16_t>(12), "01S07", 44145},
    {kShort, SQL_C_DOUBLE, bytes_of(-32767.9), 0, bytes_of<std::int16_t>(-32767), "01S07", 44145},
    {kShort, SQL_C_DOUBLE, bytes_of(3003.0), 0, bytes_of<std::int16_t>(3003), "", 0},
    {kShort, SQL_C_CHAR, nts("3003.7"), SQL_NTS, bytes_of<std::int16_t>(3003), "01S07", 44145},
    {kShort, SQL_C_CHAR, nts(" 1.5E2 "), SQL_NTS, bytes_of<std::int16_t>(150), "", 0},
    // A text is one number as a whole, or 22005.
    {kShort, SQL_C_CHAR, nts("12abc"), SQL_NTS, {}, "22005", 44117},
    {kShort, SQL_C_CHAR, nts("1 2"), SQL_NTS, {}, "22005", 44117},
    {kShort, SQL_C_CHAR, nts("-"), SQL_NTS, {}, "22005", 44117},
    {kShort, SQL_C_CHAR, nts(""), SQL_NTS, {}, "22005", 44117},
    {kShort, SQL_C_DOUBLE, bytes_of(HUGE_VAL), 0, {}, "22003", 44135},
    {kShort, SQL_C_DOUBLE, bytes_of(32768.0), 0, {}, "22003", 44135},
    {kShort, SQL_C_CHAR, nts("123"), SQL_NTS, bytes_of<std::int16_t>(123), "", 0},
    {kShort, SQL_C_CHAR, nts("99999"), SQL_NTS, {}, "22003", 44135},
    {kShort, SQL_C_CHAR, nts("x1"), SQL_NTS, {}, "22005", 44117},
    {kShort, SQL_C_DATE, date_value(DATE_STRUCT{1996, 1, 1}), 0, {}, "07006", 44118},
    {kByte, SQL_C_SHORT, bytes_of<std::int16_t>(200), 0, {}, "22003", 44134},
    {kByte, SQL_C_STINYINT, bytes_of<std::int8_t>(-100), 0, bytes_of<std::int8_t>(-100), "", 0},
    {kByte, SQL_C_UTINYINT, bytes_of<std::uint8_t>(200), 0, {}, "22003", 44134},
    {kByte, SQL_C_CHAR, nts("-127"), SQL_NTS, {0x81}, "", 0},
    {kByte, SQL_C_CHAR, nts("-128"), SQL_NTS, {}, "22003", 44134},
    {kByte, SQL_C_CHAR, nts("300"), SQL_NTS, {}, "22003", 44134},
    {kByte, SQL_C_CHAR, nts("q"), SQL_NTS, {}, "22005", 44114},
    {kByte, SQL_C_TIME, date_value(TIME_STRUCT{1, 2, 3}), 0, {}, "07006", 44115},
    {{kFieldNumber, 'B', 1}, SQL_C_LONG, bytes_of<std::int32_t>(128), 0, {}, "22003", 44138},
    {{kFieldNumber, 'B', 1}, SQL_C_CHAR, nts("z"), SQL_NTS, {}, "22005", 44129},
    {{kFieldNumber, 'B', 1}, SQL_C_DATE, date_value(DATE_STRUCT{1996, 1, 1}), 0, {}, "07006", 44130},
    {kLong, SQL_C_SBIGINT, bytes_of<std::int64_t>(1ll << 33), 0, {}, "22003", 44136},
    {kLong, SQL_C_SBIGINT, bytes_of<std::int64_t>(-2147483647ll), 0, bytes_of<std::int32_t>(-2147483647), "",
     0},
    {kLong, SQL_C_SBIGINT, bytes_of<std::int64_t>(-2147483648ll), 0, {}, "22003", 44136},
    // A number is never stored as the cleared image (the last byte 0x80):
    // -0.0, and negatives that round to it in the field's width or lie too
    // close to zero for any display, are stored as 0.0; others as they are.
    {kDouble, SQL_C_DOUBLE, bytes_of(-0.0), 0, bytes_of(0.0), "", 0},
    {kFloat, SQL_C_FLOAT, bytes_of(-0.0f), 0, bytes_of(0.0f), "", 0},
    {kFloat, SQL_C_DOUBLE, bytes_of(-0.0), 0, bytes_of(0.0f), "", 0},
    {kFloat, SQL_C_DOUBLE, bytes_of(-1e-50), 0, bytes_of(0.0f), "", 0},
    {kFloat, SQL_C_FLOAT, bytes_of(-1e-40f), 0, bytes_of(0.0f), "", 0},
    {kFloat, SQL_C_CHAR, nts("-1E-50"), SQL_NTS, bytes_of(0.0f), "", 0},
    {kFloat, SQL_C_CHAR, nts("-0.0"), SQL_NTS, bytes_of(0.0f), "", 0},
    {kFloat, SQL_C_DOUBLE, bytes_of(-1e-30), 0, bytes_of(-1e-30f), "", 0},
    {kDouble, SQL_C_DOUBLE, bytes_of(-1e-320), 0, bytes_of(0.0), "", 0},
    {kDouble, SQL_C_FLOAT, bytes_of(-0.0f), 0, bytes_of(0.0), "", 0},
    {kDouble, SQL_C_CHAR, nts("-0"), SQL_NTS, bytes_of(0.0), "", 0},
    {kDouble, SQL_C_CHAR, nts("-1e-320"), SQL_NTS, bytes_of(0.0), "", 0},
    {kDouble, SQL_C_DOUBLE, bytes_of(-1e-300), 0, bytes_of(-1e-300), "", 0},
    {kLong, SQL_C_UBIGINT, bytes_of<std::uint64_t>(18446744073709551615u), 0, {}, "22003", 44136},
    {kLong, SQL_C_ULONG, bytes_of<std::uint32_t>(4294967295u), 0, {}, "22003", 44136},
    {kLong, SQL_C_DOUBLE, bytes_of(3e9), 0, {}, "22003", 44136},
    {kLong, SQL_C_DOUBLE, bytes_of(std::nan("")), 0, {}, "22003", 44136},
    {kLong, SQL_C_FLOAT, bytes_of(-5.5f), 0, bytes_of<std::int32_t>(-5), "01S07", 44145},
    {kLong, SQL_C_CHAR, Bytes{'4', '2', '7'}, 2, bytes_of<std::int32_t>(42), "", 0},  // only 2 bytes read
    {kLong, SQL_C_CHAR, nts("no"), SQL_NTS, {}, "22005", 44120},
    {kLong, SQL_C_CHAR, nts("7"), -7, {}, "S1090", 44141},
    {kLong, SQL_C_BINARY, bytes_of<std::int32_t>(1), 0, {}, "07006", 44121},
    {kFloat, SQL_C_DOUBLE, bytes_of(1e39), 0, {}, "22003", 44137},
    {kFloat, SQL_C_DOUBLE, bytes_of(0.5), 0, bytes_of(0.5f), "", 0},
    {kFloat, SQL_C_CHAR, nts(" 2.5"), SQL_NTS, bytes_of(2.5f), "", 0},
    {kFloat, SQL_C_CHAR, nts("--1"), SQL_NTS, {}, "22005", 44122},
    {kFloat, SQL_C_DATE, date_value(DATE_STRUCT{1996, 1, 1}), 0, {}, "07006", 44123},
    {kWideDouble, SQL_C_SBIGINT, bytes_of<std::int64_t>(1ll << 53), 0, bytes_of(9007199254740992.0), "", 0},
    {kWideDouble, SQL_C_UBIGINT, bytes_of<std::uint64_t>(1ull << 63), 0, bytes_of(9223372036854775808.0), "",
     0},
    // NaN, the infinities and numbers wider than the display are no value
    // of a floating-point field.
    {kDouble, SQL_C_DOUBLE, bytes_of(std::nan("")), 0, {}, "22003", 44139},
    {kDouble, SQL_C_DOUBLE, bytes_of(HUGE_VAL), 0, {}, "22003", 44139},
    {kDouble, SQL_C_DOUBLE, bytes_of(1e300), 0, {}, "22003", 44139},
    {kDouble, SQL_C_CHAR, nts("-inf"), SQL_NTS, {}, "22003", 44139},
    {kDouble, SQL_C_DOUBLE, bytes_of(-99999999.5), 0, bytes_of(-99999999.5), "", 0},
    {kDouble, SQL_C_DOUBLE, bytes_of(100000000.0), 0, {}, "22003", 44139},
    {kFloat, SQL_C_FLOAT, bytes_of(-HUGE_VALF), 0, {}, "22003", 44137},
    {kFixed, SQL_C_DOUBLE, bytes_of(9999999.99), 0, bytes_of(9999999.99), "", 0},
    {kFixed, SQL_C_DOUBLE, bytes_of(10000000.0), 0, {}, "22003", 44139},
    {kDouble, SQL_C_CHAR, nts("1e3"), SQL_NTS, bytes_of(1000.0), "", 0},
    {kDouble, SQL_C_CHAR, nts("zz"), SQL_NTS, {}, "22005", 44124},
    {kDouble, SQL_C_TIME, date_value(TIME_STRUCT{1, 2, 3}), 0, {}, "07006", 44127},
    {kDouble, SQL_C_DATE, date_value(DATE_STRUCT{1996, 1, 1}), 0, {}, "07006", 44126},
    // Text fields: copied, zero-filled, never cut.
    {kText5, SQL_C_CHAR, nts("ABC"), SQL_NTS, with_zeros("ABC", 5), "", 0},
    {kText5, SQL_C_CHAR, nts("ABCDE"), SQL_NTS, with_zeros("ABCDE", 5), "", 0},
    {kText5, SQL_C_CHAR, nts("ABCDEF"), SQL_NTS, {}, "22001", 44132},
    {kText5, SQL_C_CHAR, Bytes{'A', 'B', 'C', 'D', 'E', 'F'}, 3, with_zeros("ABC", 5), "", 0},
    {kText5, SQL_C_LONG, bytes_of<std::int32_t>(1), 0, {}, "07006", 44113},
    {kText5, SQL_C_DATE, date_value(DATE_STRUCT{1996, 1, 1}), 0, {}, "07006", 44107},
    {kText5, SQL_C_TIME, date_value(TIME_STRUCT{1, 2, 3}), 0, {}, "07006", 44109},
    {kText5, SQL_C_TIMESTAMP, date_value(TIMESTAMP_STRUCT{1996, 1, 1, 0, 0, 0, 0}), 0, {}, "07006", 44112},
    {kMemo, SQL_C_CHAR, nts("memo"), SQL_NTS, with_zeros("memo", 12), "", 0},
    {kMemo, SQL_C_CHAR, nts("thirteen char"), SQL_NTS, {}, "22001", 44132},
    // WCHAR text (UTF-16LE) goes into the DataEase code page.
    {kText5, SQL_C_WCHAR, Bytes{'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0, 0, 0}, SQL_NTS,
     Bytes{'G', 'r', 0x81, 0xE1, 'e'}, "", 0},
    {kText5, SQL_C_WCHAR, Bytes{'A', 0, 'B', 0, 'C', 0}, 4, with_zeros("AB", 5), "", 0},
    {kText5, SQL_C_WCHAR, Bytes{'1', 0, '2', 0, '3', 0, '4', 0, '5', 0, '6', 0}, 12, {}, "22001", 44132},
    {kShort, SQL_C_WCHAR, Bytes{'-', 0, '9', 0, 0, 0}, SQL_NTS, bytes_of<std::int16_t>(-9), "", 0},
    // A character the code page lacks (Ł) is refused, never stored as '?'.
    {kText5, SQL_C_WCHAR, Bytes{'a', 0, 0x41, 0x01, 0, 0}, SQL_NTS, {}, "22005", 44143},
    // Numeric strings without a mask: digits only.
    {kNumericString, SQL_C_CHAR, nts("ABC"), SQL_NTS, {}, "22005", 44104},
    {kNumericString, SQL_C_CHAR, nts("01234"), SQL_NTS, with_zeros("01234", 5), "", 0},
    {kNumericString, SQL_C_CHAR, nts("012"), SQL_NTS, with_zeros("012", 5), "", 0},
    {kNumericString, SQL_C_CHAR, nts("012345"), SQL_NTS, {}, "22001", 44140},
    {kNumericString, SQL_C_CHAR, nts(" 12 "), SQL_NTS, with_zeros("12", 5), "", 0},
    {kNumericString, SQL_C_CHAR, nts(""), SQL_NTS, with_zeros("", 5), "", 0},
    {kNumericString, SQL_C_CHAR, nts("1-2"), SQL_NTS, {}, "22005", 44104},
    // Dates (standard 1, MMDDYY, base year 30): text and DATE, checked.
    {kDate6, SQL_C_CHAR, nts("1996-02-29"), SQL_NTS, with_zeros("022996", 6), "", 0},
    {kDate6, SQL_C_CHAR, nts("1996-02-30"), SQL_NTS, {}, "22008", 44133},
    {kDate6, SQL_C_CHAR, nts("1996-13-01"), SQL_NTS, {}, "22008", 44133},
    {kDate6, SQL_C_CHAR, nts("1996-1-1"), SQL_NTS, {}, "22008", 44133},
    {kDate6, SQL_C_DATE, date_value(DATE_STRUCT{2029, 12, 31}), 0, with_zeros("123129", 6), "", 0},
    {kDate6, SQL_C_DATE, date_value(DATE_STRUCT{1996, 2, 30}), 0, {}, "22008", 44106},
    {kDate6, SQL_C_DATE, date_value(DATE_STRUCT{1996, 13, 1}), 0, {}, "22008", 44106},
    {kDate6, SQL_C_TYPE_DATE, date_value(DATE_STRUCT{1996, 12, 25}), 0, with_zeros("122596", 6), "", 0},
    {kDate6, SQL_C_TIMESTAMP, date_value(TIMESTAMP_STRUCT{1996, 12, 25, 13, 14, 15, 0}), 0,
     with_zeros("122596", 6), "", 0},
    {kDate6, SQL_C_TIMESTAMP, date_value(TIMESTAMP_STRUCT{1996, 2, 30, 0, 0, 0, 0}), 0, {}, "22008", 44110},
    {kDate6, SQL_C_TIME, date_value(TIME_STRUCT{1, 2, 3}), 0, {}, "07006", 44109},
    {kLongDate, SQL_C_DATE, date_value(DATE_STRUCT{1996, 12, 25}), 0, with_zeros("25121996", 8), "", 0},
    {kLongDate, SQL_C_CHAR, nts("2000-02-29"), SQL_NTS, with_zeros("29022000", 8), "", 0},
    {kLongDate, SQL_C_CHAR, nts("1900-02-29"), SQL_NTS, {}, "22008", 44133},
    // Times.
    {kTime, SQL_C_CHAR, nts("12:34:56"), SQL_NTS, with_zeros("123456", 6), "", 0},
    {kTime, SQL_C_CHAR, nts("12:34"), SQL_NTS, with_zeros("123400", 6), "", 0},
    {kTime, SQL_C_CHAR, nts("12:3x:56"), SQL_NTS, {}, "22008", 44105},
    {kTime, SQL_C_CHAR, nts("25:00:00"), SQL_NTS, {}, "22008", 44105},
    {kTime, SQL_C_TIME, date_value(TIME_STRUCT{23, 59, 59}), 0, with_zeros("235959", 6), "", 0},
    {kTime, SQL_C_TIME, date_value(TIME_STRUCT{24, 0, 0}), 0, {}, "22008", 44108},
    {kTime, SQL_C_TIMESTAMP, date_value(TIMESTAMP_STRUCT{1996, 12, 25, 13, 14, 15, 0}), 0,
     with_zeros("131415", 6), "", 0},
    {kTime,
     SQL_C_TIMESTAMP,
     date_value(TIMESTAMP_STRUCT{1996, 12, 25, 13, 60, 15, 0}),
     0,
     {},
     "22008",
     44111},
    {kTime, SQL_C_DATE, date_value(DATE_STRUCT{1996, 1, 1}), 0, {}, "07006", 44107},
    // Unsigned-byte fields that are no choice: the text's bytes.
    {kChoiceBytes, SQL_C_CHAR, nts("ab"), SQL_NTS, with_zeros("ab", 3), "", 0},
    {kChoiceBytes, SQL_C_LONG, bytes_of<std::int32_t>(1), 0, {}, "07006", 44102},
    {{kFieldText, 'X', 2}, SQL_C_CHAR, nts("a"), SQL_NTS, {}, "07006", 44131},
};

TEST_F(CToField, Table) {
  // The WCHAR rows need the field's code page. The translate flag stays 0, so the CHAR rows put
  // their bytes in as they are.
  platform::codepage_set_charsets("CP437", "UTF-8");
  // Many rows share a data type and a C type, so the trace needs the row's number to name the one
  // that failed.
  int n = 0;
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE("case " + std::to_string(n++) + ": data type " + c.def.data_type + " from C type " +
                 text_of(c.c_type));
    clear_error();
    Column col(&stmt_, c.def);
    // The field is filled with 0x5A so that zeros must come from the conversion. "ABC" in a
    // five-byte field passes only if the last two bytes were overwritten too.
    col.set(Bytes(static_cast<std::size_t>(c.def.field_size), 0x5A));
    // The call takes no statement. It reaches it through the column's lpstmt, which is why the
    // error can be read from the fixture afterwards.
    int rc = ODBC_SQL_convert_to_field(col.get(), c.c_type, c.value.data(), c.length, ConvertPurpose::kStore);
    if (c.state[0] == '\0') {
      ASSERT_EQ(rc, 0) << sqlstate() << " " << location();
      EXPECT_EQ(col.bytes(), c.expected);
    } else if (c.state[0] == '0' && c.state[1] == '1') {
      // A warning is a success with information: the return code is 1, and both the stored value
      // and the state are checked.
      ASSERT_EQ(rc, 1) << sqlstate() << " " << location();
      EXPECT_EQ(col.bytes(), c.expected);
      EXPECT_EQ(sqlstate(), c.state);
      EXPECT_EQ(location(), c.where);
    } else {
      ASSERT_EQ(rc, -1);
      EXPECT_EQ(sqlstate(), c.state);
      EXPECT_EQ(location(), c.where);
    }
  }
  platform::codepage_set_charsets(nullptr, nullptr);
}

// WCHAR text is the application's UTF-16 whatever its character set for
// CHAR text: with a Client Charset of ISO-8859-1 it still goes into the
// code page letter for letter, and a letter the code page lacks is refused.
TEST_F(CToField, WideTextGoesIntoTheCodePageWhateverTheClientCharset) {
  // The client's character set is deliberately not a Unicode one. If wide text went through it,
  // the zero bytes between the letters would be taken for characters of their own.
  platform::codepage_set_charsets("CP437", "ISO-8859-1");
  dbc_.translate = 1;
  Column col(&stmt_, kText5);
  const char16_t grusse[] = u"Gr\u00FC\u00DFe";
  // With SQL_NTS the end of wide text is a zero code unit and not a zero byte. The high byte of
  // "G" is already 0 and must not end the text.
  ASSERT_EQ(ODBC_SQL_convert_to_field(col.get(), SQL_C_WCHAR, grusse, SQL_NTS, ConvertPurpose::kStore), 0)
      << sqlstate();
  EXPECT_EQ(col.bytes(), (Bytes{'G', 'r', 0x81, 0xE1, 'e'}));
  // The euro sign has no place in CP437, although the two characters before it do.
  const char16_t euro[] = u"5 \u20AC";
  EXPECT_EQ(ODBC_SQL_convert_to_field(col.get(), SQL_C_WCHAR, euro, SQL_NTS, ConvertPurpose::kStore), -1);
  EXPECT_EQ(sqlstate(), "22005");
  // The field still holds the earlier word: a refused text writes none of its characters, not even
  // the ones that could be converted.
  EXPECT_EQ(col.bytes(), (Bytes{'G', 'r', 0x81, 0xE1, 'e'}));
  platform::codepage_set_charsets(nullptr, nullptr);
}

TEST_F(CToField, TranslateTakesClientTextIntoTheCodePage) {
  platform::codepage_set_charsets("CP437", "UTF-8");
  dbc_.translate = 1;
  Column col(&stmt_, kText5);
  // The same seven bytes are tried again at the end with translation off, so the two calls
  // together show what the flag changes.
  ASSERT_EQ(ODBC_SQL_convert_to_field(col.get(), SQL_C_CHAR,
                                      "Gr\xC3\xBC\xC3\x9F"
                                      "e",
                                      SQL_NTS, ConvertPurpose::kStore),
            0);
  EXPECT_EQ(col.bytes(), (Bytes{'G', 'r', 0x81, 0xE1, 'e'}));
  // Seven bytes of UTF-8 fit five OEM bytes; six characters do not.
  EXPECT_EQ(ODBC_SQL_convert_to_field(col.get(), SQL_C_CHAR,
                                      "Gr\xC3\xBC\xC3\x9F"
                                      "en",
                                      SQL_NTS, ConvertPurpose::kStore),
            -1);
  // The room is measured after the translation: "Grüßen" becomes six bytes in the code page and
  // the field has five.
  EXPECT_EQ(sqlstate(), "22001");

  // Without Translate the bytes go in as they are, and 7 bytes are too many.
  dbc_.translate = 0;
  EXPECT_EQ(ODBC_SQL_convert_to_field(col.get(), SQL_C_CHAR,
                                      "Gr\xC3\xBC\xC3\x9F"
                                      "e",
                                      SQL_NTS, ConvertPurpose::kStore),
            -1);
  EXPECT_EQ(sqlstate(), "22001");
  platform::codepage_set_charsets(nullptr, nullptr);
}

TEST_F(CToField, ValuesWrittenReadBackAsTheyWereGiven) {
  // Round trips through both directions for each number class.
  const struct {
    ColumnDef def;
    // The values sit near an edge and still survive exactly: 32767 and -2147483647 are the
    // outermost numbers apart from the cleared images, and 0.375 is a sum of powers of two, which
    // a float holds without loss. The tiny positive 1e-300 is kept, since only negatives close to
    // zero are replaced.
    double value;
  } cases[] = {{kByte, -100}, {kShort, 32767}, {kLong, -2147483647.0}, {kFloat, 0.375}, {kDouble, 1e-300}};
  for (const auto& c : cases) {
    Column col(&stmt_, c.def);
    ASSERT_EQ(ODBC_SQL_convert_to_field(col.get(), SQL_C_DOUBLE, &c.value, 0, ConvertPurpose::kStore), 0);
    double back = 0;
    // A null length pointer is allowed when the value is not NULL as well.
    ASSERT_EQ(ODBC_SQL_convert_to_c(&stmt_, col.get(), SQL_C_DOUBLE, &back, 8, nullptr), 0);
    // Exact equality is intended: no value in the list may lose anything in its field's width.
    EXPECT_EQ(back, c.value) << c.def.data_type;
  }
}

}  // namespace
