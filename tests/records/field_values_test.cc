// Field values: encodings, blank values, day numbers, display text, and the
// get/put/move/clear operations with their checks.
#include "engine/field_values.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "engine/day_numbers.h"
#include "engine/lookup.h"
#include "records_fixture.h"

namespace {

using records_test::Bytes;
using records_test::FieldDef;

// Text8 ends at 109 and fits, while Outside would run from 105 to 115, five bytes past the record.
constexpr std::uint16_t kRecordLength = 110;

// Each field starts where the one before it ends, so a write that runs over shows up in the next
// field. Outside is the exception: it overlaps Text8 and leaves the record. Changing a length
// means moving every later position.
const std::vector<FieldDef> kFields = {
    {"Name", 1, 4, 10},
    {"Code", 2, 14, 9, 0, 11, 0, 3, "000-00-0000"},
    {"Small", 3, 23, 1},
    {"Short", 3, 24, 2},
    {"Long", 3, 26, 4},
    {"Float", 3, 30, 4, 1, 8, 5},
    {"Double", 3, 34, 8, 0, 10, 2},
    {"Born", 4, 42, 4, 1},
    {"Day", 4, 46, 6, 0, 8, 0, 1, "00/00/00"},
    {"Time", 5, 52, 6, 0, 8, 0, 2, "00:00:00"},
    {"Answer", 8, 58, 1},
    {"Memo", 13, 59, 12},
    {"Text30", 1, 71, 30},
    {"Text8", 1, 101, 8},
    {"Outside", 1, 105, 10},
};

class FieldValuesTest : public records_test::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    Form& form = add_loaded_form("CUST", "CUST.DAT", kRecordLength, kFields);
    set_choices(form, 0, {"YES", "NO", "MAYBE"});
    mark_open(form);
  }

  Form& form() { return ds_->forms[0]; }
  // The reference has to refer to something, so an unknown name records a failure and falls back
  // to the first field. The test goes on but can no longer pass.
  Field& field(const char* name) {
    for (int i = 0; i < form().field_count; ++i) {
      if (std::strcmp(form().fields[i].name, name) == 0) return form().fields[i];
    }
    ADD_FAILURE() << name;
    return form().fields[0];
  }
  // Writes straight into the record, past the checks of QM_put_field, which lets tests plant
  // values that a put would refuse. The byte count is not held against the field length.
  void store(const char* name, const Bytes& bytes) {
    std::memcpy(form().record + field(name).position, bytes.data(), bytes.size());
  }
  // The count comes from the caller, not from the definition, so a test can look at just the first
  // bytes of a long field.
  Bytes stored(const char* name, std::size_t count) {
    const std::uint8_t* p = form().record + field(name).position;
    return Bytes(p, p + count);
  }
  // Hands back the text and, if asked, the result code of the same call, because some fields give
  // a text and an error together: a blank Long shows its number and still reports blank.
  std::string display(const char* name, std::int32_t* result = nullptr) {
    char text[128];
    std::int32_t r = QM_get_display_field("CUST", name, text, sizeof text);
    if (result) *result = r;
    return text;
  }
  // QMI_required_field takes no arguments and works on the field that the lookup before it made
  // current, so the two calls must stay in this order.
  std::int32_t required(const char* name) {
    EXPECT_GE(QMI_get_field_number("CUST", name), 0);
    return QMI_required_field();
  }
};

// ---- Blank values -----------------------------------------------------------

struct BlankCase {
  const char* field;
  Bytes bytes;
  bool blank;
};

TEST_F(FieldValuesTest, NumbersAreBlankOnlyForTheExactClearedImage) {
  // One bit pattern per type means blank: the sign bit alone. It has to be tested on the bytes,
  // since -0.0 and 0.0 are equal as numbers although only the first is blank.
  const BlankCase cases[] = {
      {"Small", {0x80}, true},
      {"Small", {0x81}, false},
      {"Short", {0x00, 0x80}, true},
      {"Short", {0x01, 0x80}, false},  // -32767 is a value
      {"Short", {0xFF, 0x80}, false},
      {"Long", {0x00, 0x00, 0x00, 0x80}, true},
      {"Long", {0x00, 0x00, 0x01, 0x80}, false},
      {"Float", {0x00, 0x00, 0x00, 0x80}, true},   // -0.0, the cleared image
      {"Float", {0x00, 0x00, 0x00, 0x00}, false},  // 0.0 is a value
      {"Float", {0x01, 0x00, 0x00, 0x80}, false},  // a tiny negative float
      {"Double", {0, 0, 0, 0, 0, 0, 0, 0x80}, true},
      {"Double", {0, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const BlankCase& c : cases) {
    store(c.field, c.bytes);
    EXPECT_EQ(QM_field_blank("CUST", c.field), c.blank ? kErrorFieldBlank : 0) << c.field;
    // The two checks report the same state differently: QM_field_blank returns an error code for a
    // blank field, and the required check returns 1.
    EXPECT_EQ(required(c.field), c.blank ? 1 : 0) << c.field;
  }
}

TEST_F(FieldValuesTest, ClearingWritesTheBlankImageOfEachType) {
  // Filling the record with 0x55 makes sure that no field starts out blank and that bytes outside
  // the cleared fields can be recognised.
  std::memset(form().record, 0x55, kRecordLength);
  for (const char* name : {"Name", "Short", "Float", "Double", "Born", "Day", "Answer", "Memo"}) {
    ASSERT_EQ(QM_clear_field("CUST", name), 0) << name;
    EXPECT_EQ(QM_field_blank("CUST", name), kErrorFieldBlank) << name;
    EXPECT_EQ(required(name), 1) << name;
  }
  EXPECT_EQ(stored("Float", 4), (Bytes{0x00, 0x00, 0x00, 0x80}));
  EXPECT_EQ(stored("Short", 2), (Bytes{0x00, 0x80}));
  // A cleared long date is day number 0, not the sign-bit pattern of the numbers.
  EXPECT_EQ(stored("Born", 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(stored("Memo", 12), Bytes(12, 0));
  EXPECT_EQ(stored("Text30", 1), Bytes{0x55});  // the neighbours stay
}

TEST_F(FieldValuesTest, TextKindsAreBlankByTheirFirstByte) {
  for (const char* name : {"Name", "Code", "Day", "Time", "Memo"}) {
    // The 'X' behind the NUL must be ignored: a leading NUL alone makes the field blank.
    store(name, {0x00, 'X'});
    EXPECT_EQ(QM_field_blank("CUST", name), kErrorFieldBlank) << name;
    // Only the first byte changes here; the second is still the 'X' stored above.
    store(name, {'X'});
    EXPECT_EQ(QM_field_blank("CUST", name), 0) << name;
  }
}

// ---- Long dates and day numbers --------------------------------------------

TEST(DayNumberTest, KnownDates) {
  // Day 1 is 1 January 1776, so 29 February of that leap year is 31 + 29 = 60. 31 December 1776
  // and 1 January 1777 share number 366, and later numbers carry on from there. Texts that are
  // empty, too short or not numeric give 0.
  const struct {
    const char* text;
    std::uint32_t day;
  } cases[] = {{"01011776", 1},   {"29021776", 60},    {"30121776", 365},   {"31121776", 366},
               {"01011777", 366}, {"01012000", 81814}, {"29022000", 81873}, {"", 0},
               {"0101", 0},       {"ab011999", 0}};
  for (const auto& c : cases) EXPECT_EQ(QMI_ddmmyyyy2jjj(c.text), c.day) << c.text;

  // Eight bytes hold the date exactly and leave no room for a NUL, so the checks build their
  // strings with an explicit length.
  char text[8];
  QMI_jjj2ddmmyyyy(366, text, sizeof text);
  // The shared number 366 reads back as the 1777 date, which is why 31 December 1776 cannot be
  // held.
  EXPECT_EQ(std::string(text, 8), "01011777");
  QMI_jjj2ddmmyyyy(60, text, sizeof text);
  EXPECT_EQ(std::string(text, 8), "29021776");
  QMI_jjj2ddmmyyyy(0, text, sizeof text);
  EXPECT_EQ(std::string(text, 8), std::string(8, '\0'));
}

TEST(DayNumberTest, EveryDayFrom1777To9999ConvertsBothWays) {
  // The ninth byte stays zero because the conversion is told of only eight, so text is a
  // terminated string for QMI_ddmmyyyy2jjj.
  char text[9] = {};
  for (std::uint32_t day = 366; day <= kLastDayNumber; ++day) {
    QMI_jjj2ddmmyyyy(day, text, 8);
    // ASSERT ends the loop at the first mismatch; an error in the conversion could otherwise
    // report about three million days.
    ASSERT_EQ(QMI_ddmmyyyy2jjj(text), day) << text;
  }
  QMI_jjj2ddmmyyyy(kLastDayNumber, text, 8);
  EXPECT_STREQ(text, "31129999");
}

// Every calendar day from 1700 to 9999: the long date holds it exactly when
// its day number reads back as that day, which is every day from 1 January
// 1776 on but 31 December 1776; the days held get increasing numbers, so
// day numbers order as the dates they read as.
TEST(DayNumberTest, TheDaysALongDateHoldsAreTheDaysThatReadBack) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::uint32_t previous = 0;
  std::size_t held = 0;
  for (int y = 1700; y <= 9999; ++y) {
    // The leap rule is worked out here and not taken from the engine, so the test does not check
    // the engine against itself: 1900 is no leap year, 2000 is one.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0); ++d) {
        const bool expected = y >= 1776 && !(y == 1776 && m == 12 && d == 31);
        ASSERT_EQ(QMI_has_day_number(d, m, y), expected) << y << "-" << m << "-" << d;
        if (!expected) continue;
        const std::uint32_t day = QMI_day_number(d, m, y);
        // Strictly greater, not just different: it rules out shared numbers and proves that
        // comparing numbers compares dates.
        ASSERT_GT(day, previous) << y << "-" << m << "-" << d;
        previous = day;
        ++held;
      }
    }
  }
  EXPECT_EQ(previous, kLastDayNumber);
  // Numbers that rise strictly from at least 1 to kLastDayNumber, and are as many as
  // kLastDayNumber, leave no gaps: each number in that range belongs to one date.
  EXPECT_EQ(held, static_cast<std::size_t>(kLastDayNumber));
  // Dates that do not exist or have no four-digit year: 29 February in a common year, 31 April,
  // day 0, month 13, and the years 10000 and 0.
  for (const auto& date : {std::array{29, 2, 1900}, std::array{31, 4, 2000}, std::array{0, 1, 2000},
                           std::array{1, 13, 2000}, std::array{1, 1, 10000}, std::array{1, 1, 0}})
    EXPECT_FALSE(QMI_has_day_number(date[0], date[1], date[2]))
        << date[2] << "-" << date[1] << "-" << date[0];
}

TEST(DayNumberTest, NumbersAfterTheLastDateReadAsBlankWithinEightBytes) {
  for (std::uint32_t day : {kLastDayNumber + 1, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    char text[12];
    // The buffer is four bytes larger than the size passed below, and the 'x' filler there reveals
    // a write past the eighth byte.
    std::memset(text, 'x', sizeof text);
    QMI_jjj2ddmmyyyy(day, text, 8);
    EXPECT_EQ(std::string(text, 8), std::string(8, '\0')) << day;
    EXPECT_EQ(std::string(text + 8, 4), "xxxx");
  }
}

TEST_F(FieldValuesTest, LongDatesAreExchangedAsDdmmyyyy) {
  // Eight characters go in and four bytes are stored. 81873 is 0x00013FD1, least significant byte
  // first.
  ASSERT_EQ(QM_put_field("29022000", "CUST", "Born"), 0);
  EXPECT_EQ(stored("Born", 4), (Bytes{0xD1, 0x3F, 0x01, 0x00}));  // 81873
  char out[9];
  EXPECT_EQ(QM_get_field("CUST", "Born", out, sizeof out), 0);
  EXPECT_STREQ(out, "29022000");
  EXPECT_EQ(display("Born"), "29/02/2000");

  store("Born", {0, 0, 0, 0});
  char blank[9];
  std::memset(blank, 'x', sizeof blank);
  // With a size of 8 there is no room for a terminator. A blank date still overwrites the output
  // with NULs, so the caller does not keep old characters, and the ninth byte stays untouched.
  EXPECT_EQ(QM_get_field("CUST", "Born", blank, 8), kErrorFieldBlank);
  EXPECT_EQ(std::string(blank, 8), std::string(8, '\0'));
  EXPECT_EQ(blank[8], 'x');
}

TEST_F(FieldValuesTest, ADamagedLongDateReadsAsBlank) {
  // Reads as 0xFFFFFFFE, far beyond the last day number. It must come out like day 0, not as some
  // impossible date.
  store("Born", {0xFE, 0xFF, 0xFF, 0xFF});
  char out[16];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(QM_get_field("CUST", "Born", out, 8), kErrorFieldBlank);
  EXPECT_EQ(std::string(out, 8), std::string(8, '\0'));
  EXPECT_EQ(out[8], 'x');
  std::int32_t result = 0;
  // The separators of the date appear even when there are no digits to put between them, so
  // callers need the result code to tell a blank date.
  EXPECT_EQ(display("Born", &result), "//");
  EXPECT_EQ(result, kErrorFieldBlank);
}

// ---- Display ------------------------------------------------------------------

TEST_F(FieldValuesTest, MasksTakeOneStoredCharacterPerZero) {
  store("Code", {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
  EXPECT_EQ(display("Code"), "123-45-6789");
  // With four characters stored, the remaining places of the mask show as spaces, while its dashes
  // are still written.
  store("Code", {'1', '2', '3', '4', 0, 0, 0, 0, 0});
  EXPECT_EQ(display("Code"), "123-4 -    ");
  // The stored position stays at the first NUL: later characters are not shown.
  store("Code", {'1', 0, '3', '4', '5', '6', '7', '8', '9'});
  EXPECT_EQ(display("Code"), "1  -  -    ");
  store("Day", {'3', '1', '1', '2', '9', '9'});
  EXPECT_EQ(display("Day"), "31/12/99");
  store("Time", {'2', '3', '5', '9', '0', '1'});
  EXPECT_EQ(display("Time"), "23:59:01");
}

TEST_F(FieldValuesTest, DisplayNeverWritesPastTheBuffer) {
  store("Code", {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
  char text[8];
  std::memset(text, 'x', sizeof text);
  // A size of 4 gives three characters and a NUL, and the truncation is not reported as an error.
  EXPECT_EQ(QM_get_display_field("CUST", "Code", text, 4), 0);
  EXPECT_STREQ(text, "123");
  EXPECT_EQ(text[4], 'x');
  // With size 0 not even a terminator may be written, so the '1' from the call before must still
  // be there.
  EXPECT_EQ(QM_get_display_field("CUST", "Code", text, 0), 0);
  EXPECT_EQ(text[0], '1');
}

float bits_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }
// Gives the low n bytes of v, least significant first, which is the order numbers have in the
// record. The 64-bit parameter serves both the float and the double patterns.
Bytes le_bytes(std::uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

TEST_F(FieldValuesTest, FloatsFollowDisplaySizeAndSignificantDigits) {
  // 12.5 as an IEEE float: 0x41480000.
  EXPECT_EQ(bits_float(0x41480000), 12.5f);
  store("Float", {0x00, 0x00, 0x48, 0x41});
  EXPECT_EQ(display("Float"), "12.50");  // size 8, digits 5: 8 - 1 - 5 decimals
  // Without a digit setting the value is shown without trailing zeros, so 12.50 becomes 12.5.
  field("Float").significant_digits = 0;
  EXPECT_EQ(display("Float"), "12.5");
  // 12.5 is an exact tie between 12 and 13 once no decimals are left, and the even neighbour is
  // expected.
  field("Float").significant_digits = 8;
  EXPECT_EQ(display("Float"), "12");  // equal to the size: no decimals

  // 1000.0 in a 4-wide field: no decimal point, so no zeros are dropped.
  store("Float", le_bytes(std::bit_cast<std::uint32_t>(1000.0f), 4));
  field("Float").significant_digits = 0;
  field("Float").display_size = 4;
  // Dropping trailing zeros is only right after a decimal point; done here, it would turn 1000
  // into 1.
  EXPECT_EQ(display("Float"), "1000");
  field("Float").display_size = 8;
  EXPECT_EQ(display("Float"), "1000");

  store("Double", le_bytes(std::bit_cast<std::uint64_t>(-3.25), 8));
  EXPECT_EQ(display("Double"), "-3.2500000");  // size 10, digits 2: 7 decimals
}

TEST_F(FieldValuesTest, IntegersTextAndMemoShowTheirValues) {
  // One-byte numbers are signed: 0xFB is 251 - 256 = -5.
  store("Small", {0xFB});
  EXPECT_EQ(display("Small"), "-5");
  store("Short", {0x39, 0x30});
  EXPECT_EQ(display("Short"), "12345");
  // This is the blank image of a Long. The display still gives its number, and only the result
  // tells that the field is blank.
  store("Long", {0x00, 0x00, 0x00, 0x80});
  std::int32_t result = 0;
  EXPECT_EQ(display("Long", &result), "-2147483648");
  EXPECT_EQ(result, kErrorFieldBlank);
  store("Name", {'A', 'n', 'n', 'a', 0});
  EXPECT_EQ(display("Name"), "Anna");
  // The text takes up the whole field and has no NUL, so reading must stop at the field length or
  // it would run on into Text30.
  store("Memo", {'l', 'o', 'n', 'g', ' ', 't', 'e', 'x', 't', ' ', 'n', 'o'});
  EXPECT_EQ(display("Memo", &result), "long text no");  // fills its 12 bytes
  EXPECT_EQ(result, 0);
  // One byte more than the field, so that the call can add the terminator that the record does not
  // hold.
  char raw[13];
  EXPECT_EQ(QM_get_field("CUST", "Memo", raw, sizeof raw), 0);
  EXPECT_STREQ(raw, "long text no");
}

// ---- Choices ------------------------------------------------------------------

TEST_F(FieldValuesTest, ChoicesAreNamedAndCheckedAgainstTheirCount) {
  // A choice is passed by address as a single byte. The fixture defines three choices, so 4 is
  // refused, while 0 is accepted and means that none is chosen.
  const std::uint8_t four = 4, zero = 0, two = 2;
  EXPECT_EQ(QM_put_field(&four, "CUST", "Answer"), kErrorInvalidChoiceNumber);
  ASSERT_EQ(QM_put_field(&two, "CUST", "Answer"), 0);
  char name[16];
  EXPECT_EQ(QM_get_field_choice("CUST", "Answer", name, sizeof name), 0);
  EXPECT_STREQ(name, "NO");
  EXPECT_EQ(display("Answer"), "NO");
  ASSERT_EQ(QM_put_field(&zero, "CUST", "Answer"), 0);
  EXPECT_EQ(QM_field_blank("CUST", "Answer"), kErrorFieldBlank);
  EXPECT_EQ(QM_get_field_choice("CUST", "Answer", name, sizeof name), 0);
  EXPECT_STREQ(name, "");

  // Stored directly, because a put would refuse 5. This is how a record with an invalid choice
  // reaches the reading functions.
  store("Answer", {5});
  // Fetching the error also uses it up. It has to happen before the next call, or the check for 0
  // below would find the put's error instead.
  EXPECT_EQ(QM_first_error(), kErrorInvalidChoiceNumber);  // the put's, posted
  EXPECT_EQ(QM_field_blank("CUST", "Answer"), kErrorInvalidChoiceNumber);
  EXPECT_EQ(QM_first_error(), 0);  // a result, not posted
  std::int32_t result = 0;
  EXPECT_EQ(display("Answer", &result), "");
  EXPECT_EQ(result, kErrorInvalidChoiceNumber);
  EXPECT_LT(QM_get_field_choice("CUST", "Answer", name, sizeof name), 0);
  EXPECT_EQ(QM_get_field_choice("CUST", "Name", name, sizeof name), kErrorFieldNotChoice);
}

TEST_F(FieldValuesTest, ChoiceNamesStayInsideADamagedStringsRecord) {
  // The third name lies behind the cut made below and must not be read. The first lies wholly
  // before it, so choice 1 still displays.
  store("Answer", {3});
  form().strings_length = 6;  // cut inside the second name
  char name[16];
  EXPECT_LT(QM_get_field_choice("CUST", "Answer", name, sizeof name), 0);
  EXPECT_EQ(display("Answer"), "");
  store("Answer", {1});
  EXPECT_EQ(display("Answer"), "YES");
}

// ---- Put, move, checks ------------------------------------------------------

TEST_F(FieldValuesTest, MovingNeedsTheSameClassLengthAndEncoding) {
  store("Name", {'A', 'B', 'C'});
  // Both fields hold characters, but 10 and 30 of them: a move does not cut or pad, it refuses.
  EXPECT_EQ(QM_move_field("CUST", "Name", "CUST", "Text30"), kErrorFieldTypeMismatch);
  EXPECT_EQ(QM_last_error_location(), 24170);
  // Born holds a day number, Text8 characters: both C of length 8.
  EXPECT_EQ(QM_move_field("CUST", "Born", "CUST", "Text8"), kErrorFieldTypeMismatch);
  store("Text30", {'x', 'y', 'z', 0});
  // Equal lengths are enough to allow the move. Name now spans bytes 4 to 33 and so covers the
  // fields up to Float, which this test does not read again.
  field("Name").data_length = 30;
  ASSERT_EQ(QM_move_field("CUST", "Text30", "CUST", "Name"), 0);
  EXPECT_EQ(stored("Name", 4), (Bytes{'x', 'y', 'z', 0}));
}

TEST_F(FieldValuesTest, WritingChecksEnterSecurityForANewRecordAndModifyOtherwise) {
  // A limit admits the user when its number is high enough: for level 5, a 7 passes while 3 and 4
  // are refused. The test swaps the two form limits to show which one is consulted.
  db_->security_level = 5;
  field("Name").write_security = 7;
  form().enter_security = 7;
  form().modify_security = 3;
  // The array is as long as the Name field, because a put is told no length.
  const char value[10] = "Zoe";
  // Record -1 stands for a new record, which enter_security governs. Any existing record, such as
  // 0, falls under modify_security. The two refusals carry different locations, 24153 and 24154.
  form().current_record = -1;
  EXPECT_EQ(QM_put_field(value, "CUST", "Name"), 0);
  form().current_record = 0;
  EXPECT_EQ(QM_put_field(value, "CUST", "Name"), kErrorSecurityAccessDenied);
  EXPECT_EQ(QM_last_error_location(), 24154);
  form().enter_security = 3;
  form().modify_security = 7;
  EXPECT_EQ(QM_put_field(value, "CUST", "Name"), 0);
  form().current_record = -1;
  EXPECT_EQ(QM_put_field(value, "CUST", "Name"), kErrorSecurityAccessDenied);
  EXPECT_EQ(QM_last_error_location(), 24153);
  // The field's own limit applies on top of the form's: 4 refuses the write although the form now
  // lets the user enter records.
  field("Name").write_security = 4;
  form().enter_security = 7;
  EXPECT_EQ(QM_put_field(value, "CUST", "Name"), kErrorSecurityAccessDenied);
}

TEST_F(FieldValuesTest, ReadingChecksViewSecurityVirtualFieldsAndOpenForms) {
  db_->security_level = 5;
  field("Name").view_security = 4;
  EXPECT_EQ(QM_field_blank("CUST", "Name"), kErrorSecurityAccessDenied);
  EXPECT_EQ(QM_last_error_location(), 24123);
  // Both limits are raised first, so that a refusal below can only come from the virtual
  // attribute.
  field("Name").view_security = 7;
  field("Name").write_security = 7;
  field("Name").attributes = kFieldVirtual;
  EXPECT_EQ(QM_field_blank("CUST", "Name"), kErrorVirtualField);
  // From here on the field is read as in version 8, where being virtual no longer blocks reading.
  // Writing a value is still refused, yet clearing the field is allowed.
  db_->DataEase_version = 8;
  EXPECT_NE(QM_field_blank("CUST", "Name"), kErrorVirtualField);
  const char value[10] = "x";
  EXPECT_EQ(QM_put_field(value, "CUST", "Name"), kErrorVirtualField);
  EXPECT_EQ(QM_clear_field("CUST", "Name"), 0);
  EXPECT_EQ(QM_field_blank("CUST", "Nobody"), kErrorUnknownField);
  EXPECT_EQ(QM_last_error_location(), 24121);
}

TEST_F(FieldValuesTest, AFieldOutsideTheRecordIsADamagedDefinition) {
  char out[32];
  // The returned code only says that a fatal error was reported. The cause, a bad form
  // description, is the first error posted.
  EXPECT_EQ(QM_get_field("CUST", "Outside", out, sizeof out), kErrorReportedFatal);
  EXPECT_EQ(QM_first_error(), kErrorInvalidFormDescription);
  EXPECT_EQ(QM_first_error_location(), 24125);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_NE(boxes_.back().text.find("Invalid Form Description File"), std::string::npos);
  // Clearing, putting and displaying must refuse the field too, since each of them would otherwise
  // touch bytes beyond the record.
  EXPECT_LT(QM_clear_field("CUST", "Outside"), 0);
  EXPECT_LT(QM_put_field("0123456789", "CUST", "Outside"), 0);
  EXPECT_LT(QM_get_display_field("CUST", "Outside", out, sizeof out), 0);
}

// ---- Classes and type errors -------------------------------------------------

TEST_F(FieldValuesTest, ClassesFollowTypeNumericTypeAndLength) {
  // data_type is the class in which a value is exchanged, key_type the one in which it is indexed.
  // They differ for the long date alone: characters outside, a long number in the key. The
  // six-byte date under version 3 is characters in both.
  const struct {
    std::uint8_t type, numeric_type, length;
    std::uint8_t version;
    char data_type, key_type;
  } cases[] = {
      {1, 0, 20, 5, 'C', 'C'}, {2, 0, 9, 5, 'C', 'C'},   {5, 0, 6, 5, 'C', 'C'}, {3, 0, 1, 5, 'S', 'S'},
      {3, 0, 2, 5, 'I', 'I'},  {3, 0, 4, 5, 'L', 'L'},   {3, 0, 8, 5, 'D', 'D'}, {3, 1, 4, 5, 'F', 'F'},
      {3, 2, 8, 5, 'D', 'D'},  {4, 1, 4, 5, 'C', 'L'},   {4, 1, 6, 3, 'C', 'C'}, {4, 0, 6, 5, 'C', 'C'},
      {8, 0, 1, 5, 'U', 'U'},  {13, 0, 40, 5, 'M', 'M'},
  };
  // This field belongs to no form. QMI_set_field_types takes no arguments and fills in whatever
  // db_->field points to, so the loop can reuse one field for all cases.
  Field f{};
  db_->form = &form();
  db_->field = &f;
  for (const auto& c : cases) {
    f.type = c.type;
    f.numeric_type = c.numeric_type;
    f.data_length = c.length;
    db_->DataEase_version = c.version;
    ASSERT_EQ(QMI_set_field_types(), 0) << int(c.type);
    EXPECT_EQ(f.data_type, c.data_type) << int(c.type) << "/" << int(c.numeric_type);
    EXPECT_EQ(f.key_type, c.key_type) << int(c.type) << "/" << int(c.numeric_type);
  }
  const struct {
    std::uint8_t type, numeric_type, length;
    std::int16_t location;
  } errors[] = {{3, 0, 3, 24245}, {3, 1, 2, 24246}, {3, 2, 1, 24247}, {3, 3, 4, 24248}, {9, 0, 4, 24249}};
  // Each kind of invalid definition has its own location, which shows the check that rejected it:
  // 24245 is for an integer of three bytes, 24249 for an unknown type.
  for (const auto& e : errors) {
    f.type = e.type;
    f.numeric_type = e.numeric_type;
    f.data_length = e.length;
    EXPECT_EQ(QMI_set_field_types(), kErrorReportedFatal);
    EXPECT_EQ(QM_last_error_location(), e.location);
  }
  ASSERT_FALSE(boxes_.empty());
  EXPECT_NE(boxes_.back().text.find("A Field Type is Invalid"), std::string::npos);
  EXPECT_EQ(boxes_.back().caption, "System Error");
}

TEST_F(FieldValuesTest, TypesWithoutEncodingAreFieldTypeErrors) {
  // Only type is changed, after the form was loaded, so each operation has to notice the unknown
  // type by itself. Each reports its own location.
  field("Name").type = 9;
  EXPECT_EQ(QM_field_blank("CUST", "Name"), kErrorReportedFatal);
  EXPECT_EQ(QM_last_error_location(), 24991);
  EXPECT_EQ(QM_clear_field("CUST", "Name"), kErrorReportedFatal);
  EXPECT_EQ(QM_last_error_location(), 24212);
  EXPECT_EQ(required("Name"), kErrorReportedFatal);
  EXPECT_EQ(QM_last_error_location(), 24223);
  // Here the type stays numeric and just the class letter is unknown, which leads the required
  // check to a different error, 24234 and not 24223.
  field("Short").data_type = 'X';
  EXPECT_EQ(required("Short"), kErrorReportedFatal);
  EXPECT_EQ(QM_last_error_location(), 24234);
}

TEST_F(FieldValuesTest, AClosedFormIsNotOpen) {
  // The file has to be closed before its handle is overwritten with 0, or the test would lose the
  // only handle it uses to close it.
  platform::file_close(form().fdata);
  form().fdata = 0;
  EXPECT_EQ(QM_field_blank("CUST", "Name"), kErrorFormNotOpen);
  EXPECT_EQ(QM_last_error_location(), 24122);
}

}  // namespace
