// Reading the records and field values of built databases: scrambled and
// plain forms, every field type under each date standard, comparison with
// the default and a custom sort table, and closing a statement's forms.
#include <fcntl.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "built_databases/built_fixture.h"
#include "database/form_load.h"
#include "database/metadata.h"
#include "engine/compare.h"
#include "engine/form.h"
#include "platform/heap.h"

namespace {

using namespace built_test;
using dbbuild::DictionaryVersion;

// Reads built databases record by record and field by field, and checks the bytes on disk, the
// values handed back and the resources released. Two parameterized fixtures carry much of the
// work: one crosses form types with record lengths and walks live and deleted records, the other
// writes one form with fields of many types under several versions and date standards, and its
// tests share the same four records. The remaining tests look at open files, heap blocks and
// current records when statements and connections are closed or used side by side. A record must
// be read before its fields are.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The stream buffer iterators take the raw bytes, white space included; a file that cannot be
  // opened gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- Records in order and by number ------------------------------------------

struct ScrambleCase {
  // Bits 0x0004 and 0x0400 of the form's type word choose how its records are scrambled on disk.
  std::uint16_t type;
  // Must be at least 4, because the test gives its field the length less 3.
  int record_length;
};

// Names the case in failure messages.
void PrintTo(const ScrambleCase& c, std::ostream* os) {
  *os << "type " << c.type << " record length " << c.record_length;
}

// Runs once for each pair of type and length, 36 in all: four type words by nine lengths.
class RecordOrder : public BuiltTest, public ::testing::WithParamInterface<ScrambleCase> {};

// Six records, the first, the fourth and the last deleted; one text field
// at the end of the record so that every body byte is one the reader must
// bring back.
TEST_P(RecordOrder, ReadsLiveRecordsBothWaysAndByNumber) {
  const ScrambleCase& c = GetParam();
  Schema s = base_schema(DictionaryVersion::V5);
  FormDef f;
  f.name = "Items";
  f.type = c.type;
  FieldDef tag = field("Tag", dbbuild::kText, c.record_length - 3);
  f.fields.push_back(tag);
  const char* tags[] = {"a", "b", "c", "d", "e", "f"};
  for (int i = 0; i < 6; ++i) {
    std::string value(static_cast<std::size_t>(c.record_length - 3), tags[i][0]);
    f.records.push_back(record({text("Tag", value)}, i == 0 || i == 3 || i == 5));
  }
  s.forms.push_back(f);
  open_built(s);

  // The builder's data file really is scrambled as the type word says.
  auto bytes = file_bytes(data_file("ITEMBAAA.DBM"));
  // The file is nothing but records of equal length, so six of 64 bytes take 384, deleted ones
  // included.
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(6 * c.record_length));
  const std::uint8_t status = bytes[static_cast<std::size_t>(c.record_length)];
  const std::uint8_t flags = bytes[static_cast<std::size_t>(c.record_length) + 1];
  // (The rotation does not bring the flag byte back: only its status bit
  // tells a rotated record.)
  const int n = c.record_length - 2;
  // Bit 0x0400 is looked at first, so type 0x0404 is expected to behave like 0x0400. The status
  // bit appears only for more than 8 body bytes: a record of 10 has 8 and is not marked, one of 11
  // has 9 and is.
  if ((c.type & 0x0400) != 0) {
    EXPECT_EQ((status & 0x40) != 0, n > 8);
  } else {
    // For 0x0004 a body of 1 or 3 bytes is not marked: a record of 5 has a body of 3, while one of
    // 4 has 2 and is marked. Type 0 expects no mark at any length.
    EXPECT_EQ((flags & 0x01) != 0, c.type == 0x0004 && n != 1 && n != 3);
  }

  ASSERT_GE(QM_open_form("Items", ""), 0);
  auto tag_of = [&]() { return get("Items", "Tag").substr(0, 1); };
  // The read calls return the number of the record they stop at; record 0 is deleted, so the first
  // live one is 1.
  EXPECT_EQ(QM_read_first_record("Items"), 1);
  EXPECT_EQ(tag_of(), "b");
  EXPECT_EQ(get("Items", "Tag"), std::string(static_cast<std::size_t>(c.record_length - 3), 'b'));
  EXPECT_EQ(QM_read_next_record("Items"), 2);
  EXPECT_EQ(tag_of(), "c");
  EXPECT_EQ(QM_read_next_record("Items"), 4);
  EXPECT_EQ(tag_of(), "e");
  // Record 5 is deleted, so nothing live follows 4; after this error the next call begins again at
  // record 1.
  EXPECT_EQ(QM_read_next_record("Items"), kErrorEndOfFile);
  EXPECT_EQ(QM_read_next_record("Items"), 1);

  EXPECT_EQ(QM_read_last_record("Items"), 4);
  EXPECT_EQ(tag_of(), "e");
  EXPECT_EQ(QM_read_previous_record("Items"), 2);
  EXPECT_EQ(QM_read_previous_record("Items"), 1);
  EXPECT_EQ(tag_of(), "b");
  EXPECT_EQ(QM_read_previous_record("Items"), kErrorEndOfFile);

  // What each number from 0 to 6 returns. Unlike the walks above, a read by number reports a
  // deleted record instead of passing over it, and 6 lies one past the end.
  const std::int32_t by_number[] = {kErrorRecordDeleted, 1, 2, kErrorRecordDeleted, 4, kErrorRecordDeleted,
                                    kErrorEndOfFile};
  for (std::int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(QM_read_record("Items", i), by_number[i]) << i;
    if (by_number[i] >= 0) {
      EXPECT_EQ(tag_of(), std::string(tags[i])) << i;
    }
  }
  // The dictionary's counters as the builder wrote them.
  EXPECT_EQ(QM_existing_records("Items"), 6);
  // The existing count of 6 includes the deleted records, so it equals 3 deleted and 3 active.
  EXPECT_EQ(QM_deleted_records("Items"), 3);
  EXPECT_EQ(QM_active_records("Items"), 3);
  // No record was written: closing leaves the dictionary as it was.
  const auto dictionary = file_bytes(db_ / "RDRRBAAA.DBM");
  EXPECT_EQ(QM_close_form("Items"), 0);
  EXPECT_EQ(file_bytes(db_ / "RDRRBAAA.DBM"), dictionary);
}

std::vector<ScrambleCase> scramble_cases() {
  std::vector<ScrambleCase> cases;
  // The lengths lie close to the limits tested above: 5 for the body of 3, 10 and 11 for the step
  // from 8 to 9 body bytes, with 64 and 258 as longer records.
  for (std::uint16_t type : std::initializer_list<std::uint16_t>{0x0000, 0x0004, 0x0400, 0x0404})
    for (int length : {4, 5, 6, 10, 11, 12, 13, 64, 258}) cases.push_back({type, length});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(TypesAndLengths, RecordOrder, ::testing::ValuesIn(scramble_cases()),
                         [](const ::testing::TestParamInfo<ScrambleCase>& case_info) {
                           char name[32];
                           // Test names may hold only letters, digits and underscores, hence a
                           // form such as type0400_length11.
                           std::snprintf(name, sizeof name, "type%04X_length%d", case_info.param.type,
                                         case_info.param.record_length);
                           return std::string(name);
                         });

// ---- Every field type --------------------------------------------------------

struct ValueCase {
  const char* label;
  DictionaryVersion version;
  // Sets the order of the digits: 1 is month first, 2 day first, 3 and 0 year first.
  std::uint8_t date_standard;
  std::uint8_t base_year;
  // The stored six digits and the display of 1999-01-01, 1998-01-02 and
  // 2000-01-01 (the last two for comparisons).
  const char* stored;
  const char* shown;
  const char* earlier;
  const char* next_century;
  const char* edge_date;  // a date near the base year's window
  const char* edge_stored;
};

// Names the case in failure messages.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.label; }

// 1999-01-01 looks the same with the month or the day first, so 1998-01-02 is what tells standards
// 1 and 2 apart: 010298 against 020198. The edge dates lie beside the base year: with base 50,
// 2049 has the year digits 49 and 1951 has 51; with base 20 they are 19, with base 90 they are 89.
const ValueCase kValueCases[] = {
    {"v5_MMDDYY", DictionaryVersion::V5, 1, 50, "010199", "01/01/99", "010298", "010100", "2049-12-31",
     "123149"},
    {"v5_DDMMYY", DictionaryVersion::V5, 2, 50, "010199", "01/01/99", "020198", "010100", "1951-02-03",
     "030251"},
    {"v5_YYMMDD", DictionaryVersion::V5, 3, 20, "990101", "99/01/01", "980102", "000101", "2019-07-08",
     "190708"},
    {"v5_standard0", DictionaryVersion::V5, 0, 50, "990101", "99/01/01", "980102", "000101", "1951-02-03",
     "510203"},
    {"v8", DictionaryVersion::V8, 0, 0, "990101", "99/01/01", "980102", "000101", "1901-02-03", "010203"},
    {"oldest_DDMMYY", DictionaryVersion::Oldest, 2, 90, "010199", "01/01/99", "020198", "010100",
     "2089-05-06", "060589"},
};

class FieldValues : public BuiltTest, public ::testing::WithParamInterface<ValueCase> {
 protected:
  static FormDef all_types() {
    FormDef f;
    f.name = "All Types";
    f.type = 0x0004;
    FieldDef code = field("Code", dbbuild::kNumericString, 9);
    code.format = -1;
    FieldDef masked = field("Phone", dbbuild::kNumericString, 7);
    masked.mask = "000-0000";
    FieldDef choice = field("Level", dbbuild::kChoice);
    choice.choices = {"Low", "High"};
    FieldDef long_date = field("Long Date", dbbuild::kDate);
    // Makes this a date with a four-digit year: eight characters when read, against six for Short
    // Date.
    long_date.numeric_type = 1;
    // The number fields differ in storage: Byte, Short and Long are integers of 1, 2 and 4 bytes,
    // Float takes 4 and Money 8. Whole and Zero are 4-byte floats like Float, but with other
    // display decimals.
    f.fields = {field("Text", dbbuild::kText, 10),
                code,
                masked,
                number("Byte", 0, 1),
                number("Short", 0, 2),
                number("Long", 0, 4),
                number("Money", 2, 8, 10, 7),
                number("Float", 1, 4, 8, 0),
                number("Whole", 1, 4, 5, 5),
                number("Zero", 1, 4, 6, 2),
                choice,
                field("Time", dbbuild::kTime),
                field("Short Date", dbbuild::kDate),
                long_date,
                field("Memo", dbbuild::kLongText, 20)};
    return f;
  }

  // Without an argument the schema carries no sort table and the default one applies. The version,
  // date standard and base year come from the test's parameter.
  void open_values(const std::optional<std::array<std::uint8_t, 256>>& sort_table = std::nullopt) {
    const ValueCase& c = GetParam();
    Schema s = base_schema(c.version);
    s.date_standard = c.date_standard;
    s.base_year = c.base_year;
    s.ztermdef.sort_table = sort_table;
    FormDef f = all_types();
    // Record 0 has a value in each field. Read low byte first, 01 80 is 0x8001 or -32767, and 88
    // 02 00 80 is 0x80000288 or -2147483000.
    f.records.push_back(record({text("Text", "Hello"),
                                text("Code", "123456789"),
                                text("Phone", "5551234"),
                                // -32767 and -2147483000 end in 0x80 yet are values, not blanks
                                // (the builder refuses such numbers, so their bytes are given).
                                integer("Byte", -5),
                                {"Short", Value::of_bytes({0x01, 0x80})},
                                {"Long", Value::of_bytes({0x88, 0x02, 0x00, 0x80})},
                                real("Money", 12500.5),
                                real("Float", 3.25),
                                real("Whole", 2.6),
                                real("Zero", 0.0),
                                text("Level", "high"),
                                text("Time", "14:30:05"),
                                text("Short Date", "1999-01-01"),
                                text("Long Date", "2000-02-29"),
                                text("Memo", "Memo line")}));
    // Only the dates are given here, which leaves the other thirteen fields blank.
    f.records.push_back(record({text("Short Date", c.edge_date), text("Long Date", "1776-01-01")}));
    f.records.push_back(record({text("Long Date", "9999-12-31"), text("Phone", "12")}));
    // A damaged long date beyond 9999 and a choice number above the count.
    f.records.push_back(
        record({{"Long Date", Value::of_bytes({0xFE, 0xFF, 0xFF, 0xFF})}, {"Level", Value::of_bytes({9})}}));
    s.forms.push_back(f);
    open_built(s);
    ASSERT_GE(QM_open_form("All Types", ""), 0);
  }
  static constexpr const char* kForm = "All Types";
};

TEST_P(FieldValues, ReadsEveryTypeRawAndForDisplay) {
  const ValueCase& c = GetParam();
  open_values();
  ASSERT_EQ(QM_read_record(kForm, 0), 0);
  struct Expected {
    const char* field;
    std::string raw;  // empty: not checked (binary)
    std::string shown;
  };
  // Level is stored as the choice number, 2 for High. Whole holds 2.6 and is shown without
  // decimals as 3. The long date reads as day, month, year under each date standard, so its
  // expected text does not depend on the case.
  const Expected expected[] = {
      {"Text", "Hello", "Hello"},
      {"Code", "123456789", "123456789"},
      {"Phone", "5551234", "555-1234"},
      {"Byte", "", "-5"},
      {"Short", "", "-32767"},
      {"Long", "", "-2147483000"},
      {"Money", "", "12500.50"},
      {"Float", "", "3.25"},
      {"Whole", "", "3"},
      {"Zero", "", "0.000"},
      {"Level", "\x02", "High"},
      {"Time", "143005", "14:30:05"},
      {"Short Date", c.stored, c.shown},
      {"Long Date", "29022000", "29/02/2000"},
      {"Memo", "Memo line", "Memo line"},
  };
  for (const Expected& e : expected) {
    // Both codes start at -1, so a call that does not set them cannot pass as success.
    std::int32_t rc = -1, shown_rc = -1;
    std::string raw = get(kForm, e.field, &rc);
    EXPECT_EQ(rc, 0) << e.field;
    if (!e.raw.empty()) {
      EXPECT_EQ(raw, e.raw) << e.field;
    }
    EXPECT_EQ(display(kForm, e.field, &shown_rc), e.shown) << e.field;
    EXPECT_EQ(shown_rc, 0) << e.field;
  }

  // Storage and key classes and sizes of each type.
  struct Classes {
    const char* field;
    char data_type, key_type;
    int size, key_size;
  };
  // Long Date is the one field in this table whose data and key differ: eight characters when
  // read, a 4-byte number as a key.
  const Classes classes[] = {
      {"Text", 'C', 'C', 10, 10},     {"Code", 'C', 'C', 9, 9},      {"Byte", 'S', 'S', 1, 1},
      {"Short", 'I', 'I', 2, 2},      {"Long", 'L', 'L', 4, 4},      {"Money", 'D', 'D', 8, 8},
      {"Float", 'F', 'F', 4, 4},      {"Level", 'U', 'U', 1, 1},     {"Time", 'C', 'C', 6, 6},
      {"Short Date", 'C', 'C', 6, 6}, {"Long Date", 'C', 'L', 8, 4}, {"Memo", 'M', 'M', 20, 20}};
  for (const Classes& k : classes) {
    EXPECT_EQ(QM_field_data_type(kForm, k.field), k.data_type) << k.field;
    EXPECT_EQ(QM_field_key_type(kForm, k.field), k.key_type) << k.field;
    EXPECT_EQ(QM_field_size(kForm, k.field), k.size) << k.field;
    EXPECT_EQ(QM_field_key_size(kForm, k.field), k.key_size) << k.field;
  }

  ASSERT_EQ(QM_read_record(kForm, 1), 1);
  EXPECT_EQ(get(kForm, "Short Date"), c.edge_stored);
  EXPECT_EQ(get(kForm, "Long Date"), "01011776");
  EXPECT_EQ(display(kForm, "Long Date"), "01/01/1776");
  // Fields not given hold their blank values: every one reads as blank.
  for (const char* blank : {"Text", "Code", "Phone", "Byte", "Short", "Long", "Money", "Float", "Whole",
                            "Zero", "Level", "Time", "Memo"}) {
    EXPECT_EQ(QM_field_blank(kForm, blank), kErrorFieldBlank) << blank;
    std::int32_t rc = 0;
    get(kForm, blank, &rc);
    EXPECT_EQ(rc, kErrorFieldBlank) << blank;
  }
  EXPECT_EQ(display(kForm, "Level"), "");

  ASSERT_EQ(QM_read_record(kForm, 2), 2);
  EXPECT_EQ(get(kForm, "Long Date"), "31129999");
  EXPECT_EQ(display(kForm, "Phone"), "12 -    ");  // a blank for each mask digit after the value

  ASSERT_EQ(QM_read_record(kForm, 3), 3);
  std::int32_t rc = 0;
  // The stored number is too large for a date up to 9999 and reads as empty text.
  EXPECT_EQ(get(kForm, "Long Date", &rc), "");
  EXPECT_EQ(display(kForm, "Level", &rc), "");
  EXPECT_EQ(rc, kErrorInvalidChoiceNumber);
  char choice[20] = {};
  // -99, a system error while the database is open: -90.
  EXPECT_EQ(QM_get_field_choice(kForm, "Level", choice, sizeof choice), kErrorReportedFatal);
}

// Small buffers: every value and display text is cut to the buffer, and no
// byte after it is touched.
TEST_P(FieldValues, ValuesAreCutToSmallBuffers) {
  open_values();
  ASSERT_EQ(QM_read_record(kForm, 0), 0);
  for (const char* name : {"Text", "Code", "Phone", "Short", "Money", "Float", "Level", "Time", "Short Date",
                           "Long Date", "Memo"}) {
    const std::string full = display(kForm, name);
    char whole[300] = {};
    ASSERT_EQ(QM_get_field(kForm, name, whole, sizeof whole), 0);
    // With size 0 nothing may be written at all, and with size 1 a displayed text has room only
    // for its terminator.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
      char out[64];
      // The buffer is filled with 0x7F, so that a changed byte past the given size is seen.
      std::memset(out, 0x7F, sizeof out);
      EXPECT_EQ(QM_get_display_field(kForm, name, out, size), 0) << name;
      if (size > 0) {
        // A displayed text keeps its terminator within the size: size 3 turns Hello into He.
        EXPECT_EQ(std::string(out), full.substr(0, size - 1)) << name << " " << size;
      }
      for (std::size_t i = size; i < sizeof out; ++i)
        ASSERT_EQ(out[i], 0x7F) << name << " " << size << " " << i;
      std::memset(out, 0x7F, sizeof out);
      EXPECT_EQ(QM_get_field(kForm, name, out, size), 0) << name;
      // A raw value may use the whole buffer: with size 3 all of Hel must be there. The length is
      // also held to the value's own, up to its first zero byte, so bytes behind a short value are
      // not compared.
      EXPECT_EQ(std::memcmp(out, whole, std::min<std::size_t>(size, std::strlen(whole))), 0) << name;
      for (std::size_t i = size; i < sizeof out; ++i)
        ASSERT_EQ(out[i], 0x7F) << name << " " << size << " " << i;
    }
  }
}

TEST_P(FieldValues, ComparesWithTheDefaultSortTable) {
  const ValueCase& c = GetParam();
  open_values();
  ASSERT_EQ(QM_read_record(kForm, 0), 0);
  auto sign = [](std::int32_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  auto bytes = [](std::initializer_list<std::uint8_t> b) { return std::vector<std::uint8_t>(b); };
  // The width follows the type of the argument, which must match the field: a 16-bit integer for
  // Short, a float for Whole, a double for Money.
  auto le = [](auto v) {
    std::vector<std::uint8_t> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);  // test-side encoding of a host value, little-endian host
    return out;
  };
  struct Compare {
    const char* field;
    std::vector<std::uint8_t> value;
    // Negative when the stored field comes before the given value, positive when it comes after.
    int expected;
  };
  auto chars = [](const char* t, std::size_t n) {
    std::vector<std::uint8_t> v(n, 0);
    std::memcpy(v.data(), t, std::min(n, std::strlen(t)));
    return v;
  };
  // Whole holds 2.6: 2.9 is 0.3 away and counts as equal, 3.2 is 0.6 away and does not. The long
  // date 29022000 comes before 01032000 although its first digits are larger, so it has to be
  // compared as a date and not as text.
  const Compare compares[] = {
      {"Text", chars("HELLO", 10), 0},  // the default table folds case
      {"Text", chars("Help", 10), -1},
      {"Text", chars("Hell", 10), 1},
      {"Short", le(std::int16_t{-32766}), -1},
      {"Short", le(std::int16_t{-32767}), 0},
      {"Byte", bytes({0xFA}), 1},  // -5 against -6
      {"Long", le(std::int32_t{-2147483001}), 1},
      {"Money", le(12500.5), 0},
      {"Money", le(12500.51), -1},
      {"Whole", le(2.9f), 0},  // display without decimals: equal within 0.5
      {"Whole", le(3.2f), -1},
      {"Level", bytes({1}), 1},
      {"Time", chars("143004", 6), 1},
      {"Time", chars("143005", 6), 0},
      {"Short Date", chars(c.stored, 6), 0},
      {"Short Date", chars(c.earlier, 6), 1},        // 1999-01-01 after 1998-01-02
      {"Short Date", chars(c.next_century, 6), -1},  // before 2000-01-01
      {"Long Date", chars("01032000", 8), -1},
      {"Long Date", chars("28022000", 8), 1},
      {"Memo", chars("MEMO LINE", 20), 0},
  };
  for (const Compare& k : compares) {
    EXPECT_EQ(sign(QM_compare_field(kForm, k.field, k.value.data())), k.expected)
        << k.field << " " << std::string(k.value.begin(), k.value.end());
  }
}

// A custom table from ZTERMDEF: letters in reverse order, case kept apart.
TEST_P(FieldValues, ComparesTextThroughACustomSortTable) {
  std::array<std::uint8_t, 256> table{};
  // The table first maps each byte to itself, so that everything but the letters keeps its order.
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 26; ++i) {
    // A becomes Z and B becomes Y; capitals stay among capitals and small letters among small
    // ones.
    table[static_cast<std::size_t>('A' + i)] = static_cast<std::uint8_t>('Z' - i);
    table[static_cast<std::size_t>('a' + i)] = static_cast<std::uint8_t>('z' - i);
  }
  open_values(table);
  EXPECT_EQ(QMI_context().connection->sort_table[std::uint8_t{'B'}], 'Y');
  ASSERT_EQ(QM_read_record(kForm, 0), 0);
  auto chars = [](const char* t) {
    std::vector<char> v(20, 0);
    std::memcpy(v.data(), t, std::strlen(t));
    return v;
  };
  // H maps to S and J to Q, so Hello sorts after Jello; C maps to X, so it sorts before Cello.
  EXPECT_GT(QM_compare_field(kForm, "Text", chars("Jello").data()), 0);  // H after J in reverse order
  EXPECT_LT(QM_compare_field(kForm, "Text", chars("Cello").data()), 0);
  // Here e maps to v and E to V, so the two spellings differ, unlike under the default table.
  EXPECT_NE(QM_compare_field(kForm, "Text", chars("HELLO").data()), 0);
  EXPECT_EQ(QM_compare_field(kForm, "Text", chars("Hello").data()), 0);
  // M maps to N and N to M, so the long text must go through the table too.
  EXPECT_GT(QM_compare_field(kForm, "Memo", chars("Nemo line").data()), 0);
}

INSTANTIATE_TEST_SUITE_P(DateStandards, FieldValues, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& case_info) {
                           return std::string(case_info.param.label);
                         });

// ---- Closing a statement -------------------------------------------------------

class CloseStatement : public BuiltTest {};

TEST_F(CloseStatement, ClosesEveryFileOfItsFormsAndGivesBackTheirBlocks) {
  Schema s = base_schema(DictionaryVersion::V5);
  for (const char* name : {"Alpha", "Beta", "Gamma"}) {
    FormDef f;
    f.name = name;
    f.type = 0x0004;
    FieldDef key = field("Key", dbbuild::kText, 8);
    key.attributes = dbbuild::kIndexed | dbbuild::kUnique;
    FieldDef when = field("When", dbbuild::kDate);
    f.fields = {key, number("Count", 0, 4), when};
    dbbuild::CompoundIndexDef by;
    by.name = "By Key Count";
    by.fields = {"Key", "Count"};
    f.compound_indexes.push_back(by);
    f.records.push_back(record({text("Key", "K1"), integer("Count", 1)}));
    s.forms.push_back(f);
  }
  open_built(s);
  // Counted with the database open but before the statement exists: closing the statement must
  // give back every block taken in between.
  const std::size_t blocks = platform::heap_block_count();
  DS* ds = open_statement();
  ASSERT_NE(ds, nullptr);
  std::vector<int> fds;
  for (const char* name : {"Alpha", "Beta", "Gamma"}) {
    ASSERT_GE(QM_open_form(name, ""), 0);
    ASSERT_GE(QM_read_first_record(name), 0);
  }
  // A form with attributes only (definition file open, no data file).
  ASSERT_EQ(QM_load_form_attributes("Users"), 0);
  ASSERT_EQ(ds->form_count, 4);
  for (int i = 0; i < ds->form_count; ++i) {
    const Form& f = ds->forms[i];
    // Only positive descriptors are collected; Users has no data file open and adds just its
    // definition.
    if (f.fform > 0) fds.push_back(f.fform);
    if (f.fdata > 0) fds.push_back(f.fdata);
    // The array holds the field indexes and the compound indexes together, here one of each.
    for (int k = 0; k < f.field_indexes + f.compound_indexes; ++k)
      if (f.indexes[k].findex > 0) fds.push_back(f.indexes[k].findex);
  }
  EXPECT_EQ(fds.size(), 3u * 4u + 1u);  // data, definition, two indexes each; the Users description
  // fcntl answers -1 for a descriptor that is not open, so each of these must be open now.
  for (int fd : fds) ASSERT_NE(fcntl(fd, F_GETFD), -1) << fd;

  // The compound index as the definition describes it.
  EXPECT_EQ(QM_compound_indices("Beta"), 1);
  char index[22] = {};
  ASSERT_EQ(QM_compound_index_name("Beta", 0, index, sizeof index), 0);
  EXPECT_STREQ(index, "By Key Count");
  EXPECT_EQ(QM_compound_index_fields("Beta", "By Key Count"), 2);
  ASSERT_EQ(QM_compound_index_field_name("Beta", "By Key Count", 1, index, sizeof index), 0);
  EXPECT_STREQ(index, "Count");
  // The key joins the 8 characters of Key and the 4 bytes of Count.
  EXPECT_EQ(QM_compound_key_size("Beta", "By Key Count"), 12);
  EXPECT_EQ(QM_field_indices("Beta"), 1);

  ASSERT_EQ(QM_close_statement(), 0);
  // This has to come before any new file is opened, because the system hands out freed descriptor
  // numbers again.
  for (int fd : fds) EXPECT_EQ(fcntl(fd, F_GETFD), -1) << fd;
  EXPECT_EQ(platform::heap_block_count(), blocks);
  // The database stays open and usable.
  DB* db = QMI_context().connection;
  // The dictionary's file belongs to the connection, not to the statement, and stays open.
  EXPECT_NE(fcntl(db->frdrr, F_GETFD), -1);
  open_statement();
  ASSERT_GE(QM_open_form("Beta", ""), 0);
  EXPECT_EQ(QM_read_first_record("Beta"), 0);
  EXPECT_EQ(get("Beta", "Key"), "K1");
}

// Closing the connection closes every statement's forms and the database.
TEST_F(CloseStatement, ClosingTheConnectionClosesEveryFile) {
  Schema s = base_schema(DictionaryVersion::V5);
  FormDef f;
  f.name = "Keyed";
  FieldDef key = field("Key", dbbuild::kText, 8);
  key.attributes = dbbuild::kIndexed;
  f.fields = {key};
  f.records.push_back(record({text("Key", "A")}));
  s.forms.push_back(f);
  // Built and opened in separate steps, so that the heap can be counted between opening the
  // environment and the connection.
  build(s);
  QM* env = open_env();
  const std::size_t blocks = platform::heap_block_count();
  open_connection();
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  ASSERT_EQ(QM_open_database(db_.c_str(), 'B'), 0);
  ASSERT_EQ(QM_user_sign_on("ADMIN", "PW"), 1);
  // Starts with the dictionary's file; each statement then adds three, for seven in all.
  std::vector<int> fds{QMI_context().connection->frdrr};
  for (int i = 0; i < 2; ++i) {
    DS* ds = open_statement();
    ASSERT_GE(QM_open_form("Keyed", ""), 0);
    ASSERT_EQ(QM_read_first_record("Keyed"), 0);
    const Form& form = ds->forms[0];
    fds.insert(fds.end(), {form.fdata, form.fform, form.indexes[0].findex});
  }
  // Each file must really be open first, or the check after closing would prove nothing.
  for (int fd : fds) ASSERT_GT(fd, 0);
  ASSERT_EQ(QM_close_connection(), 0);
  for (int fd : fds) EXPECT_EQ(fcntl(fd, F_GETFD), -1) << fd;
  EXPECT_EQ(platform::heap_block_count(), blocks);
  QM_set_env(env);
}

// Two statements read one form independently, each with its own current
// record; a field of one is compared with a field of the other.
TEST_F(CloseStatement, TwoStatementsReadOneFormIndependently) {
  Schema s = base_schema(DictionaryVersion::V8);
  FormDef f;
  f.name = "Shared";
  f.type = 0x0004;
  f.fields = {field("Name", dbbuild::kText, 8), number("Size", 0, 2)};
  for (int i = 0; i < 4; ++i)
    f.records.push_back(record({text("Name", "N" + std::to_string(i)), integer("Size", i)}));
  s.forms.push_back(f);
  open_built(s);
  DS* first = open_statement();
  ASSERT_GE(QM_open_form("Shared", ""), 0);
  ASSERT_EQ(QM_read_last_record("Shared"), 3);
  DS* second = open_statement();
  ASSERT_GE(QM_open_form("Shared", "Other"), 0);
  // The form was opened as Other, yet its own name still finds the entry.
  ASSERT_EQ(QM_read_first_record("Shared"), 0);
  ASSERT_EQ(QM_read_next_record("Shared"), 1);
  ASSERT_EQ(QM_set_statement(first), 0);
  EXPECT_EQ(get("Shared", "Name"), "N3");
  // Moves the first statement to record 2; the last line of the test relies on this.
  EXPECT_EQ(QM_read_previous_record("Shared"), 2);
  ASSERT_EQ(QM_set_statement(second), 0);
  EXPECT_EQ(get("Shared", "Name"), "N1");
  ASSERT_EQ(QM_open_form("Shared", "Other"), 0);  // an open entry is only rewound
  // Had the entry kept its place on record 1, this would return 2.
  EXPECT_EQ(QM_read_next_record("Shared"), 0);
  // Under another name the form gets a second entry with a current record
  // of its own, as a form joined with itself needs.
  ASSERT_EQ(QM_open_form("Shared", "Again"), 1);
  EXPECT_EQ(QM_read_last_record("Again"), 3);
  // The entry Other was left on record 0 above, and reading through Again has not moved it.
  EXPECT_EQ(QM_read_next_record("Other"), 1);
  EXPECT_EQ(get("Again", "Name"), "N3");
  ASSERT_GE(QM_open_form("Users", ""), 0);
  // Texts of 8 and 15 characters are not comparable.
  EXPECT_EQ(QM_compare_fields("Shared", "Name", "Users", "User Name"), kErrorFieldTypeMismatch);
  EXPECT_EQ(QM_compare_fields("Shared", "Name", "Shared", "Size"), kErrorFieldTypeMismatch);
  EXPECT_EQ(QM_compare_fields("Shared", "Size", "Shared", "Size"), 0);
  // Closes the current statement, the second; the first keeps its open form and its place on
  // record 2.
  EXPECT_EQ(QM_close_statement(), 0);
  ASSERT_EQ(QM_set_statement(first), 0);
  EXPECT_EQ(get("Shared", "Name"), "N2");
}

}  // namespace
