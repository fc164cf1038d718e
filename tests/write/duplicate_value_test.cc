// The two comparisons of record writing that need no database: when two
// stored values count as the same for the uniqueness rules, and when a
// record read again is still the one read before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/form.h"
#include "write/duplicate_check.h"
#include "write/record_modified.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Members not set here stay zero from the empty initialiser, attributes among them, so a field
// counts as stored until a test marks it virtual.
Field field_of(std::uint8_t type, std::uint8_t length, std::uint8_t numeric_type = 0,
               std::uint16_t position = 2) {
  Field f{};
  f.type = type;
  f.data_length = length;
  f.numeric_type = numeric_type;
  f.position = position;
  return f;
}

// The value is padded with zeros to the field's full size; a longer text is cut at size and then
// has no NUL. For example, "abc" in 10 bytes gives three letters and seven zeros.
Bytes text(const std::string& t, std::size_t size) {
  Bytes b(size, 0);
  std::memcpy(b.data(), t.data(), std::min(t.size(), size));
  return b;
}

struct ValueCase {
  const char* what;
  Field field;
  bool long_date;
  Bytes a, b;
  bool same;
};

TEST(DuplicateValueTest, ValuesCompareByTheirKind) {
  const Field text10 = field_of(1, 10);
  const Field digits = field_of(2, 9);
  const Field number4 = field_of(3, 4);
  const Field float4 = field_of(3, 4, 1);
  // The field is declared with 8 bytes, yet some date cases pass vectors of only four: with the
  // long date flag set, no more than those four may be read.
  const Field long_date = field_of(4, 8, 1);
  const Field choice = field_of(8, 1);
  // Numbers are given as stored, lowest byte first: 256 is 0,1,0,0 and 512 is 0,2,0,0. Both begin
  // with a zero byte, so a comparison that stopped at a NUL, as texts do, would call them equal.
  const ValueCase cases[] = {
      {"text ignores ASCII case", text10, false, text("Abc", 10), text("aBC", 10), true},
      {"text ends at its NUL", text10, false, {'a', 'b', 0, 'x', 0, 0, 0, 0, 0, 0}, text("ab", 10), true},
      {"text differs", text10, false, text("abc", 10), text("abd", 10), false},
      {"text: bytes beyond ASCII are not folded", text10, false, text("\x84", 10), text("\x8e", 10), false},
      {"digits compare exactly", digits, false, text("123", 9), text("124", 9), false},
      {"256 and 512", number4, false, {0, 1, 0, 0}, {0, 2, 0, 0}, false},
      {"blank and 0", number4, false, {0, 0, 0, 0x80}, {0, 0, 0, 0}, false},
      {"equal numbers", number4, false, {7, 0, 0, 0}, {7, 0, 0, 0}, true},
      {"0.0 and -0.0 are stored differently", float4, false, {0, 0, 0, 0}, {0, 0, 0, 0x80}, false},
      {"long date: its four bytes", long_date, true, {1, 2, 3, 0}, {1, 2, 3, 0}, true},
      {"long date: the bytes after it do not count",
       long_date,
       true,
       {1, 2, 3, 0, 9, 9, 9, 9},
       {1, 2, 3, 0, 8, 8, 8, 8},
       true},
      {"long date differs in its last byte", long_date, true, {1, 2, 3, 0}, {1, 2, 3, 1}, false},
      {"choice", choice, false, {3}, {2}, false},
  };
  // Each pair is compared in both orders, since the answer must not depend on which value is the
  // stored one.
  for (const ValueCase& c : cases) {
    EXPECT_EQ(QMI_same_duplicate_value(c.field, c.long_date, c.a, c.b), c.same) << c.what;
    EXPECT_EQ(QMI_same_duplicate_value(c.field, c.long_date, c.b, c.a), c.same) << c.what;
  }
}

TEST(RecordUnchangedTest, OnlyTheDeletedBitAndTheFieldsCount) {
  // Record of 16 bytes: status, flags, one byte of field bits, a text of 6
  // at 3, a number of 4 at 9, a virtual field at 13 and three spare bytes.
  Field fields[3] = {field_of(1, 6, 0, 3), field_of(3, 4, 0, 9), field_of(1, 3, 0, 13)};
  // Without this attribute the change at byte 14 would count, as it lies inside the field's bytes
  // 13 to 15.
  fields[2].attributes = kFieldVirtual;
  Form form{};
  form.record_length = 16;
  form.fields = fields;
  form.field_count = 3;
  Bytes read(16, 0);
  read[0] = 0x0C;
  std::memcpy(read.data() + 3, "abc", 3);
  read[9] = 5;
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
    bool unchanged;
  };
  // Status 0x0C to 0x4E changes bits 0x40 and 0x02 and leaves bit 0x01 alone; 0x0D sets just that
  // deleted bit. Byte 8 is the last of the text at 3 to 8, beyond the end of "abc", and still
  // counts.
  const Case cases[] = {
      {"other status bits", 0, 0x4E, true}, {"the deleted bit", 0, 0x0D, false},
      {"the flag byte", 1, 0x37, true},     {"the field bits", 2, 0xFF, true},
      {"a text field", 4, 'x', false},      {"the text's padding", 8, 'z', false},
      {"a number field", 12, 1, false},     {"a virtual field", 14, 'q', true},
  };
  EXPECT_TRUE(QMI_record_unchanged(form, 5, read, read));
  for (const Case& c : cases) {
    // A fresh copy for each case keeps the difference to a single byte.
    Bytes now = read;
    now[c.at] = c.value;
    EXPECT_EQ(QMI_record_unchanged(form, 5, now, read), c.unchanged) << c.what;
  }
  // An image of 15 bytes is shorter than the record length of 16 and must be answered with false.
  EXPECT_FALSE(QMI_record_unchanged(form, 5, Bytes(15, 0), read));
}

}  // namespace
