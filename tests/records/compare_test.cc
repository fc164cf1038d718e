// Field and key comparison.
#include "engine/compare.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "records_fixture.h"

namespace {

using records_test::Bytes;
using records_test::FieldDef;

// Returns exactly length bytes: a shorter string is padded with NULs, a longer one is cut and gets
// no terminator. text("abc", 10) is three letters and seven zeros.
Bytes text(const char* s, std::size_t length) {
  Bytes b(length, 0);
  std::memcpy(b.data(), s, std::min(std::strlen(s), length));
  return b;
}

// Lays the float out least significant byte first, as the record holds it: 1.0f is 0x3F800000 and
// becomes 00 00 80 3F.
Bytes float_bytes(float f) {
  std::uint32_t v = std::bit_cast<std::uint32_t>(f);
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// Keeps only the direction of a comparison, since its magnitude is not under test. An error code
// would also collapse to an order here, so tests that expect an error check the raw result.
int sign(std::int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

class CompareTest : public records_test::RecordsTest {
 protected:
  // The tests address these fields by their index in the list (Name is 0, Other is 7), so a new
  // field belongs at the end. Positions run on without gaps from 4 to 51, inside the 64-byte
  // record.
  void SetUp() override {
    RecordsTest::SetUp();
    Form& form = add_loaded_form("CUST", "CUST.DAT", 64,
                                 {
                                     {"Name", 1, 4, 10},
                                     {"Float", 3, 14, 4, 1, 6, 3},
                                     {"Day", 4, 18, 6},
                                     {"Time", 5, 24, 6},
                                     {"Short", 3, 30, 2},
                                     {"Born", 4, 32, 4, 1},
                                     {"Code", 1, 36, 4},
                                     {"Other", 1, 40, 12},
                                 });
    mark_open(form);
  }
  Form& form() { return ds_->forms[0]; }
  Field& field(int n) { return form().fields[n]; }
  // Copies all of b whatever the field's length is, so a value longer than the field would
  // overwrite its neighbour.
  void store(int n, const Bytes& b) { std::memcpy(form().record + field(n).position, b.data(), b.size()); }
  // The stored field is the left operand: -1 means that it sorts before value. No length is passed
  // on, so value must be as long as the field's exchange format.
  int against(int n, const Bytes& value) {
    return sign(QM_compare_field("CUST", field(n).name, value.data()));
  }
};

TEST_F(CompareTest, TextComparesThroughTheSortTable) {
  store(0, text("abc", 10));
  EXPECT_EQ(against(0, text("ABC", 10)), 0);
  EXPECT_EQ(against(0, text("ABD", 10)), -1);
  // The third byte decides: 'C' against the NUL that pads the shorter text.
  EXPECT_EQ(against(0, text("AB", 10)), 1);
  store(0, text("\x84", 10));  // a-umlaut in code page 437
  EXPECT_EQ(against(0, text("A", 10)), 0);
}

// Each case is checked three ways that must agree: directly, with the operands swapped and the
// sign turned, and with both texts padded to the longer size.
TEST_F(CompareTest, TextsOfTwoSizesCompareAsNulPaddedFieldsOfOneSize) {
  struct Case {
    const char* a;
    std::size_t a_size;
    const char* b;
    std::size_t b_size;
    int expected;
  };
  // "DEL" sorts before "delgado" because its padding meets the 'g', and "abc" in 3 bytes equals
  // "ABC" in 12 although it has no room for a NUL.
  const Case cases[] = {
      {"DEL", 4, "delgado", 10, -1}, {"bergm", 6, "BERG", 10, 1}, {"A_B", 6, "a_b", 10, 0},
      {"ADMIN", 6, "admin", 10, 0},  {"", 6, "a", 10, -1},        {"\x8F", 2, "C", 10, 0},
      {"z", 6, "ADMINX", 10, 1},     {"a_b", 4, "Admin", 10, 1},  {"abc", 3, "ABC", 12, 0},
  };
  const std::uint8_t* table = QM_sort_table();
  ASSERT_NE(table, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " against " + c.b);
    const Bytes a = text(c.a, c.a_size);
    const Bytes b = text(c.b, c.b_size);
    EXPECT_EQ(sign(QMI_compare_padded_text(table, a, b)), c.expected);
    EXPECT_EQ(sign(QMI_compare_padded_text(table, b, a)), -c.expected);
    // What two fields of the longer size holding the same texts answer.
    const std::size_t size = std::max(c.a_size, c.b_size);
    EXPECT_EQ(sign(QMI_compare_text(table, text(c.a, size), text(c.b, size), size)), c.expected);
  }
}

TEST_F(CompareTest, CollationKeysOrderAsTheirTextsThroughTheSortTable) {
  const std::uint8_t* table = QM_sort_table();
  ASSERT_NE(table, nullptr);
  auto key = [table](const Bytes& value, std::size_t size) {
    // The 0xEE filler exposes any key byte that QMI_collation_key leaves unwritten, which a zeroed
    // buffer would hide.
    Bytes k(size, 0xEE);
    QMI_collation_key(table, value, k);
    return k;
  };
  // The letters after the NUL must not reach the key, and the key is zero-filled to its full size
  // of 6.
  const Bytes stops_at_nul = {'a', 'b', 0, 'x', 'y'};
  EXPECT_EQ(key(stops_at_nul, 6), (Bytes{'A', 'B', 0, 0, 0, 0}));
  // A key smaller than its text is filled to the last byte, without a terminator.
  EXPECT_EQ(key(text("abcdef", 6), 3), (Bytes{'A', 'B', 'C'}));
  EXPECT_EQ(key(text("\x8F\x84\x82", 3), 3), (Bytes{'C', 'A', 'E'}));
  // All 64 ordered pairs are tried, each text with itself included. "Admin" and "ADMIN" give equal
  // keys, so ties are covered as well as both directions.
  const char* const texts[] = {"Admin", "ADMIN", "a_b", "Bergmann", "\x8Fkerlund", "Delgado", "", "\x84rger"};
  for (const char* x : texts) {
    for (const char* y : texts) {
      SCOPED_TRACE(std::string(x) + " against " + y);
      const Bytes kx = key(text(x, 10), 10);
      const Bytes ky = key(text(y, 10), 10);
      EXPECT_EQ(sign(std::memcmp(kx.data(), ky.data(), 10)),
                sign(QMI_compare_text(table, text(x, 10), text(y, 10), 10)));
    }
  }
}

// The display size and digits set the tolerance: 6 - 1 - 3 leaves 2 decimals, and half a unit of
// the last one is 0.005. So 1.004 equals 1.0, while 1.01 does not.
TEST_F(CompareTest, FloatsAreEqualWithinTheirDisplayedPrecision) {
  store(1, float_bytes(1.004f));
  EXPECT_EQ(against(1, float_bytes(1.0f)), 0);  // size 6, digits 3: within 0.005
  store(1, float_bytes(1.01f));
  EXPECT_EQ(against(1, float_bytes(1.0f)), 1);
  field(1).significant_digits = 0;
  // Floats near 1 are about 1.2e-7 apart, so this literal rounds to 1.0f and both sides hold the
  // same bytes.
  store(1, float_bytes(1.00000001f));
  EXPECT_EQ(against(1, float_bytes(1.0f)), 0);
  store(1, float_bytes(1.001f));
  EXPECT_EQ(against(1, float_bytes(1.0f)), 1);
  field(1).significant_digits = 6;  // equal to the size: within 0.5
  store(1, float_bytes(2.4f));
  EXPECT_EQ(against(1, float_bytes(2.0f)), 0);
  // 1e-16 is lost when added to 1.0 in a double, so the arguments are identical; 1e-12 survives
  // and must count.
  EXPECT_EQ(QMI_compare_doubles(1.0, 1.0 + 1e-16), 0);
  EXPECT_EQ(QMI_compare_doubles(1.0, 1.0 + 1e-12), -1);
}

// The standard selects the order of day, month and year. The base year selects the century: with
// base 30, year 30 is 2030 and year 31 is 1931.
struct DateCase {
  std::int8_t standard;
  std::int8_t base_year;
  const char* first;
  const char* second;
  int expected;
};

TEST_F(CompareTest, ShortDatesCompareInTheirStandardsLayout) {
  const DateCase cases[] = {
      {2, 30, "010130", "311231", 1},   // 2030 after 1931
      {1, 10, "123199", "010100", -1},  // 1999 before 2000
      {1, 50, "020199", "010299", 1},   // MMDDYY: month first
      {2, 50, "020199", "010299", -1},  // DDMMYY: month first, then day
      {3, 50, "990102", "990201", -1},  // YYMMDD
      // Version-8 databases have date standard 0 and store YYMMDD.
      {0, 50, "990101", "980102", 1},
      {0, 50, "980102", "970303", 1},
      {0, 50, "970303", "970303", 0},
      {4, 50, "970304", "970303", 1},
  };
  for (const DateCase& c : cases) {
    // Both settings are read from db_ when the fields are compared, so they must be in place
    // before the call below.
    db_->date_standard = c.standard;
    db_->base_year = c.base_year;
    store(2, text(c.first, 6));
    EXPECT_EQ(against(2, text(c.second, 6)), c.expected)
        << int(c.standard) << " " << c.first << " " << c.second;
  }
}

TEST_F(CompareTest, AnUnreadableYearCountsAsYearZero) {
  db_->date_standard = 3;
  db_->base_year = 30;
  // Standard 3 reads the year from the first two characters. Blanks there give year 0 with no
  // century added, while "00" with base 30 becomes 2000.
  store(2, text("  0101", 6));
  EXPECT_EQ(against(2, text("000101", 6)), -1);  // year 0 before 2000
}

TEST_F(CompareTest, TimesIntegersAndLongDates) {
  store(3, text("235959", 6));
  EXPECT_EQ(against(3, text("000000", 6)), 1);
  store(4, {0x00, 0x80});  // a blank 16-bit number compares as -32768
  EXPECT_EQ(against(4, {0xFF, 0xFF}), -1);
  store(5, {0xD1, 0x3F, 0x01, 0x00});  // 29 February 2000
  // The record holds a day number, but the value to compare is passed as ddmmyyyy text.
  EXPECT_EQ(sign(QM_compare_field("CUST", "Born", "01032000")), -1);
  EXPECT_EQ(sign(QM_compare_field("CUST", "Born", "29022000")), 0);
  EXPECT_EQ(QM_compare_field("CUST", "Born", nullptr), 1);
}

TEST_F(CompareTest, TwoFieldsNeedTheSameClassAndLength) {
  store(0, text("SMITH", 10));
  store(7, text("SMITH", 12));
  EXPECT_EQ(QM_compare_fields("CUST", "Name", "CUST", "Other"), kErrorFieldTypeMismatch);
  EXPECT_EQ(QM_last_error_location(), 25129);
  // Only the definition changes; the record bytes stay. The lengths now agree, so the same two
  // texts compare equal.
  field(7).data_length = 10;
  EXPECT_EQ(QM_compare_fields("CUST", "Name", "CUST", "Other"), 0);
  store(7, text("SMYTH", 10));
  EXPECT_EQ(sign(QM_compare_fields("CUST", "Name", "CUST", "Other")), -1);
}

TEST_F(CompareTest, AClassWithoutComparisonIsAFieldTypeError) {
  // The comparison goes by the class letter in data_type, so an unknown letter is enough to reach
  // the error while type stays valid.
  field(0).data_type = 'Q';
  EXPECT_EQ(QM_compare_field("CUST", "Name", "x"), kErrorReportedFatal);
  EXPECT_EQ(QM_last_error_location(), 25131);
}

class IndexKeyTest : public CompareTest {
 protected:
  // The key is Code followed by Short, 4 + 2 = 6 bytes, ascending and then descending. key_length
  // must match that sum.
  void SetUp() override {
    CompareTest::SetUp();
    engine_test::add_indexes(form(), {}, {"BYCODE"});
    IndexDescriptor& index = form().indexes[0];
    index.field_count = 2;
    index.field_numbers[0] = 6;  // Code, 4 characters
    index.field_numbers[1] = 4;  // Short, 2 bytes
    index.field_order[0] = ' ';
    index.field_order[1] = 'D';
    index.key_length = 6;
    // QMI_compare_index_keys receives only the two keys and takes their layout from the current
    // form and index.
    db_->form = &form();
    db_->index = &index;
  }
};

TEST_F(IndexKeyTest, ADescendingPositionNegatesItsResult) {
  const Bytes a1 = {'A', 0, 0, 0, 1, 0};
  const Bytes a2 = {'A', 0, 0, 0, 2, 0};
  const Bytes b1 = {'B', 0, 0, 0, 1, 0};
  EXPECT_GT(QMI_compare_index_keys(a1.data(), a2.data()), 0);
  EXPECT_LT(QMI_compare_index_keys(a2.data(), a1.data()), 0);
  // Code already differs, so the descending Short has no say.
  EXPECT_LT(QMI_compare_index_keys(a2.data(), b1.data()), 0);
  EXPECT_EQ(QMI_compare_index_keys(a1.data(), a1.data()), 0);
}

TEST_F(IndexKeyTest, FastTextKeysCompareSignedHashes) {
  IndexDescriptor& index = form().indexes[0];
  index.fast_text = 1;
  index.field_count = 3;
  // Name is added as third key field. Unhashed, the three fields would need 4 + 2 + 10 = 16 bytes,
  // more than the 12 of this key.
  index.field_numbers[2] = 0;
  // Replaces the fixture's 'D', so that no position turns its result round.
  index.field_order[1] = ' ';
  index.field_order[2] = ' ';
  index.key_length = 12;
  // As text the last hash would sort after; as signed numbers -1 < 1.
  const Bytes k1 = {1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  const Bytes k2 = {1, 0, 0, 0, 2, 0, 0, 0, 0x01, 0x00, 0x00, 0x00};
  EXPECT_LT(QMI_compare_index_keys(k1.data(), k2.data()), 0);
  EXPECT_EQ(QMI_compare_index_keys(k1.data(), k1.data()), 0);
}

TEST_F(IndexKeyTest, ADamagedDescriptorStopsAtTheKeyEnd) {
  IndexDescriptor& index = form().indexes[0];
  // Code ends at byte 4 and Short would need bytes 4 and 5. The comparison stops before it, so
  // keys that differ only in Short come out equal.
  index.key_length = 5;  // the second key field would run past it
  const Bytes a1 = {'A', 0, 0, 0, 1, 0};
  const Bytes a2 = {'A', 0, 0, 0, 2, 0};
  EXPECT_EQ(QMI_compare_index_keys(a1.data(), a2.data()), 0);
  index.key_length = 6;
  index.field_numbers[1] = 99;  // no such field
  EXPECT_EQ(QMI_compare_index_keys(a1.data(), a2.data()), 0);
}

}  // namespace
