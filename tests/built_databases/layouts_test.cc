// Built databases at the edges of their layouts: 255 fields and 255
// choices (the long counts), records of thousands of bytes, virtual fields,
// every language's file names, the short ZTERMDEF and the network types.
#include <cstdio>
#include <string>
#include <vector>

#include "built_databases/built_fixture.h"
#include "database/form_load.h"
#include "database/metadata.h"
#include "engine/debug_log.h"

namespace {

using namespace built_test;
using dbbuild::DictionaryVersion;

// Each test describes a database in memory, has the fixture write and open it, and reads it back
// through the QM_ calls, comparing names, sizes, values and error codes with what went in. The
// schemas sit at limits: the greatest counts, long records, unusual languages and network types.
// Where a test builds several databases in a loop, each round closes its database or the whole
// environment at the end, because the next round builds and opens another one.
class Layouts : public BuiltTest {};

// 255 fields: the field-names record keeps its count in bytes 2-3.
TEST_F(Layouts, FormOf255FieldsKeepsEveryNameAndValue) {
  for (DictionaryVersion version : {DictionaryVersion::V5, DictionaryVersion::V8}) {
    SCOPED_TRACE(static_cast<int>(version));
    Schema s = base_schema(version);
    FormDef f;
    f.name = "Wide";
    f.type = 0x0400;
    std::vector<FieldValue> values;
    for (int i = 0; i < 255; ++i) {
      char name[21];
      std::snprintf(name, sizeof name, "Field Number %03d", i);
      f.fields.push_back(field(name, dbbuild::kText, 2));
      // Modulo 100 keeps each value within the field's two characters: field 254 holds 54, field 5
      // holds 5.
      values.push_back(text(name, std::to_string(i % 100)));
    }
    f.records.push_back(record(values));
    s.forms.push_back(f);
    open_built(s);
    ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
    ASSERT_GE(QM_open_form("Wide", ""), 0);
    EXPECT_EQ(QM_maximum_fields("Wide"), 255);
    ASSERT_EQ(QM_read_first_record("Wide"), 0);
    // Field numbers start at 0, so 254 is the last; low, middle and high numbers show that names
    // and values stay in step along the whole record.
    for (int i : {0, 1, 127, 253, 254}) {
      char name[22] = {};
      ASSERT_EQ(QM_field_name("Wide", i, name, sizeof name), 0);
      char want[21];
      std::snprintf(want, sizeof want, "Field Number %03d", i);
      EXPECT_STREQ(name, want);
      EXPECT_EQ(get("Wide", name), std::to_string(i % 100));
    }
    EXPECT_EQ(QM_close_form("Wide"), 0);
    QM_set_debug(0);
    QM_close_database();
  }
}

// 255 choices: the choice list's lead-in is 255 and a 16-bit count.
TEST_F(Layouts, ChoiceFieldOf255Choices) {
  Schema s = base_schema(DictionaryVersion::V5);
  FormDef f;
  f.name = "Many";
  FieldDef pick = field("Pick", dbbuild::kChoice);
  for (int i = 1; i <= 255; ++i) pick.choices.push_back("Choice " + std::to_string(i));
  FieldDef few = field("Few", dbbuild::kChoice);
  few.choices = {"One", "Two"};
  f.fields = {pick, few};
  // One choice is given by its number and the other as lower-case text; both read back below in
  // the spelling of the definition, Choice 255 and Two.
  f.records.push_back(record({integer("Pick", 255), text("Few", "two")}));
  f.records.push_back(record({text("Pick", "choice 1")}));
  s.forms.push_back(f);
  open_built(s);
  ASSERT_GE(QM_open_form("Many", ""), 0);
  EXPECT_EQ(QM_maximum_field_choices("Many", "Pick"), 255);
  // The size is that of the longest name: Choice 255 has 10 characters.
  EXPECT_EQ(QM_field_choice_size("Many", "Pick"), 10);
  EXPECT_EQ(QM_maximum_field_choices("Many", "Few"), 2);
  char name[30] = {};
  ASSERT_EQ(QM_field_choice_name("Many", "Pick", 200, name, sizeof name), 0);
  EXPECT_STREQ(name, "Choice 200");
  // Choices are numbered from 1, so 255 is the last valid number and 256 is refused.
  EXPECT_EQ(QM_field_choice_name("Many", "Pick", 256, name, sizeof name), kErrorInvalidChoiceNumber);
  EXPECT_EQ(QM_field_choice_number("Many", "Pick", "CHOICE 37"), 37);
  ASSERT_EQ(QM_read_record("Many", 0), 0);
  EXPECT_EQ(display("Many", "Pick"), "Choice 255");
  EXPECT_EQ(display("Many", "Few"), "Two");
  ASSERT_EQ(QM_read_record("Many", 1), 1);
  EXPECT_EQ(display("Many", "Pick"), "Choice 1");
  EXPECT_EQ(QM_field_blank("Many", "Few"), kErrorFieldBlank);
}

// Long records, scrambled both ways: fields at the far end of the record.
TEST_F(Layouts, LongScrambledRecordsReadBack) {
  for (std::uint16_t type : std::initializer_list<std::uint16_t>{0x0004, 0x0400}) {
    for (int length : {1000, 4001, 65535}) {
      SCOPED_TRACE(std::to_string(type) + " " + std::to_string(length));
      Schema s = base_schema(DictionaryVersion::V5);
      FormDef f;
      f.name = "Long";
      f.type = type;
      f.record_length = length;
      FieldDef head = field("Head", dbbuild::kText, 10);
      FieldDef tail = field("Tail", dbbuild::kText, 255);
      // The last field ends on the last byte of the record: with 1000 bytes it starts at 745 and
      // takes 255.
      tail.position = length - 255;
      FieldDef mid = number("Middle", 0, 4);
      // Integer division puts the number at 500, 2000 or 32767, clear of both text fields.
      mid.position = length / 2;
      f.fields = {head, mid, tail};
      for (int r = 0; r < 3; ++r) {
        // Record 1 is marked deleted. The numbers are -1, 999 and 1999, and each tail is filled
        // with its own letter, so a value from the wrong record cannot pass.
        f.records.push_back(
            record({text("Head", "Head " + std::to_string(r)), integer("Middle", 1000 * r - 1),
                    text("Tail", std::string(255, static_cast<char>('a' + r)))},
                   r == 1));
      }
      s.forms.push_back(f);
      open_built(s);
      // With the debug log open, as its record dumps are the longest lines.
      ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
      ASSERT_GE(QM_open_form("Long", ""), 0);
      EXPECT_EQ(QM_read_last_record("Long"), 2);
      EXPECT_EQ(get("Long", "Head"), "Head 2");
      EXPECT_EQ(display("Long", "Middle"), "1999");
      EXPECT_EQ(get("Long", "Tail"), std::string(255, 'c'));
      // Going back from record 2 passes over the deleted record 1 and lands on 0, while asking for
      // 1 by number below gives an error.
      EXPECT_EQ(QM_read_previous_record("Long"), 0);
      EXPECT_EQ(display("Long", "Middle"), "-1");
      EXPECT_EQ(get("Long", "Tail"), std::string(255, 'a'));
      EXPECT_EQ(QM_read_record("Long", 1), kErrorRecordDeleted);
      EXPECT_EQ(QM_close_form("Long"), 0);
      QM_set_debug(0);
      const std::string log = log_text(platform::LogId::Engine);
      EXPECT_NE(log.find("QM_read_last_record (Long)"), std::string::npos);
      QM_close_env();
      // The environment is already closed, so the fixture must drop the handle it keeps at the end
      // of its list.
      forget(envs_.back());
    }
  }
}

// A virtual field has no place in the record: reading it is -34, except in
// a version 8 database.
TEST_F(Layouts, VirtualFieldsAreReadOnlyInVersion8) {
  for (DictionaryVersion version : {DictionaryVersion::V5, DictionaryVersion::V8}) {
    SCOPED_TRACE(static_cast<int>(version));
    Schema s = base_schema(version);
    FormDef f;
    f.name = "Calc";
    FieldDef total = number("Total", 0, 4);
    total.attributes = dbbuild::kVirtual;
    total.derivation = "Price * 2";
    f.fields = {number("Price", 0, 4), total};
    f.records.push_back(record({integer("Price", 21)}));
    s.forms.push_back(f);
    open_built(s);
    ASSERT_GE(QM_open_form("Calc", ""), 0);
    ASSERT_EQ(QM_read_first_record("Calc"), 0);
    EXPECT_EQ(display("Calc", "Price"), "21");
    std::int32_t rc = 0;
    get("Calc", "Total", &rc);
    // For version 8 the test asks only that the virtual-field error is absent, not for a certain
    // value or code.
    if (version == DictionaryVersion::V8) {
      EXPECT_NE(rc, kErrorVirtualField);
    } else {
      EXPECT_EQ(rc, kErrorVirtualField);
    }
    char formula[30] = {};
    ASSERT_EQ(QM_field_derivation("Calc", "Total", formula, sizeof formula), 0);
    EXPECT_STREQ(formula, "Price * 2");
    // Two fields are defined and one of them is virtual; the count is 1.
    EXPECT_EQ(QM_active_fields("Calc"), 1);
    EXPECT_EQ(QM_close_form("Calc"), 0);
    QM_close_database();
  }
}

// Each language names ZTERMDEF and the system descriptions with its own
// codes; the builder and the engine must agree on every one.
TEST_F(Layouts, EveryLanguageFindsItsConfigurationFiles) {
  for (int language : {0, 1, 2, 3, 4, 5, 9, 16, 17, 40, 255}) {
    SCOPED_TRACE(language);
    // The files of the previous language are removed, so a lookup under the wrong name finds
    // nothing instead of a leftover.
    std::filesystem::remove_all(de_);
    Schema s = base_schema(DictionaryVersion::V5);
    s.language = static_cast<std::uint8_t>(language);
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    s.ztermdef.sort_table = table;
    // The number differs for each language, so finding it again shows that this round's ZTERMDEF
    // was read: language 40 gives 0x41000028.
    s.ztermdef.lock_segments[0] = 0x41000000 + language;
    open_built(s);
    // A fatal failure inside open_built returns only from that helper; without this check the
    // lines below would run on a connection that may not exist.
    if (HasFatalFailure()) return;
    const DB* db = QMI_context().connection;
    // Compared as an unsigned byte, so that language 255 cannot come out as -1.
    EXPECT_EQ(static_cast<std::uint8_t>(db->language), language);
    EXPECT_EQ(db->sort_table[1], 254);
    EXPECT_EQ(db->record_lock_segment, 0x41000000 + language);
    EXPECT_EQ(QM_load_form_attributes("Configuration"), 0);
    EXPECT_EQ(QM_maximum_fields("Configuration"), 6);
    EXPECT_EQ(QM_first_error(), 0);
    QM_close_env();
    forget(envs_.back());
  }
}

// The short ZTERMDEF layout (type 7): its sort table at 256, no lock
// segments of its own.
TEST_F(Layouts, ShortZtermdefGivesItsSortTable) {
  Schema s = base_schema(DictionaryVersion::V5);
  s.ztermdef.file_type = 7;
  std::array<std::uint8_t, 256> table{};
  // Flipping bit 0x20 swaps the case of ASCII letters: a is 0x61 and becomes 0x41, which is A.
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i ^ 0x20);
  s.ztermdef.sort_table = table;
  open_built(s);
  const DB* db = QMI_context().connection;
  EXPECT_EQ(db->sort_table[std::uint8_t{'a'}], 'A');
  EXPECT_EQ(db->sort_table[std::uint8_t{'A'}], 'a');
}

// Network types: 0 and 1 open without a network, and so does 2 on a local
// drive; above 2 the database joins the DataEase network file.
TEST_F(Layouts, NetworkTypesAboveTwoUseTheNetworkFile) {
  struct Case {
    std::uint8_t type;
    char network;
  };
  for (Case c : {Case{0, ' '}, Case{1, ' '}, Case{2, ' '}, Case{3, 'S'}, Case{9, 'S'}}) {
    SCOPED_TRACE(int{c.type});
    Schema s = base_schema(DictionaryVersion::V5);
    s.network_type = c.type;
    // Building and opening are separate steps here because the network file has to be in place
    // before the database is opened.
    build(s);
    // The file is there for each type, so its presence cannot be what makes the network letter
    // differ.
    database_test::write_bytes(de_ / "DENETWRK.OVL", database_test::Bytes(129 * 33, 0));
    open_session();
    ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
    EXPECT_EQ(QM_open_database(db_.c_str(), 'B'), 0);
    EXPECT_EQ(QMI_context().connection->network, c.network);
    EXPECT_TRUE(QMI_database_open());
    QM_close_env();
    forget(envs_.back());
  }
}

// A protected definition whose choices and choice-names records are
// empty: a record of length 0 is left alone, not unscrambled.
TEST_F(Layouts, ProtectedDefinitionWithEmptyRecordsLoads) {
  std::uint8_t byte = 0x42;
  EXPECT_EQ(QMI_developer_decrypt(0, &byte), 0);
  EXPECT_EQ(byte, 0x42);
  for (bool tagged : {false, true}) {
    SCOPED_TRACE(tagged);
    Schema s = base_schema(DictionaryVersion::V5);
    FormDef f;
    f.name = "Bare";
    f.protected_ = true;
    f.tagged = tagged;
    // A lone number field has no choices, which leaves the choice records empty.
    f.fields = {number("Count", 0, 4)};
    f.records.push_back(record({integer("Count", 123456)}));
    s.forms.push_back(f);
    open_built(s);
    ASSERT_GE(QM_open_form("Bare", ""), 0);
    ASSERT_EQ(QM_read_first_record("Bare"), 0);
    EXPECT_EQ(display("Bare", "Count"), "123456");
    EXPECT_EQ(QM_close_form("Bare"), 0);
    QM_close_env();
    forget(envs_.back());
  }
}

}  // namespace
