// Loading forms from a hand-written dictionary and reading their definition
// files.
#include "database/form_load.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/debug_log.h"
#include "forms_fixture.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "standard_form.h"

namespace {

using namespace forms_test;

// A clock whose sleeps pass at once.
std::uint64_t fake_now = 0;
std::uint64_t fake_tick() { return fake_now; }
// Sleeping moves the fake clock forward by the requested time and returns at once, so after a wait
// loop fake_now holds the sum of the sleeps. A test that checks this sum must reset fake_now
// first.
void fake_sleep(unsigned ms) { fake_now += ms; }

// Gives each test a version 5 dictionary that is already open. The definition file is left to the
// test, because its name, framing and content are what differ from case to case.
class FormLoad : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    open_database(dictionary(5, "SALES", standard_forms()), 5);
  }
  // The clock functions are reset here rather than in the test that installs them, so a failed
  // assertion that leaves that test early cannot leave the fake clock in place for the next one.
  void TearDown() override {
    platform::clock_set_for_testing(nullptr, nullptr);
    FormsTest::TearDown();
  }

  // The file name may contain a subdirectory of the private directory, as in "dease/userform.DBS".
  // The directory must exist already, since the stream that writes the file creates none.
  void write_definition(const std::string& file, const Definition& d, bool tagged, bool protect) {
    write_file(directory_ / file, definition_file(definition_records(d), tagged, protect));
  }
};

TEST_F(FormLoad, FindsTheFormIgnoringCaseAndAppendsEveryTime) {
  // The return value is the index of the new entry in the session's form table. Loading the same
  // name again adds a second entry instead of returning the first, so each successful load needs
  // its own unload.
  EXPECT_EQ(QMI_load_form("customers"), 0);
  EXPECT_EQ(QMI_load_form("Orders"), 1);
  EXPECT_EQ(QMI_load_form("CUSTOMERS"), 2);
  DS* ds = session_.ds;
  ASSERT_EQ(ds->form_count, 3);
  EXPECT_EQ(session_.db->form, &ds->forms[2]);
  EXPECT_EQ(ds->form_number, 2);
  EXPECT_EQ(ds->field_number, -1);

  const Form& form = ds->forms[0];
  EXPECT_STREQ(form.name, "CUSTOMERS");
  EXPECT_EQ(form.dictionary_number, 1);
  EXPECT_EQ(form.record_length, 60);
  EXPECT_STREQ(form.data_file, "CUST.DAT");
  // The first four bytes come from the form's dictionary record, where the builder stores the
  // record number, here 1. The last four are the record_key that the fixture sets in the DB, not
  // the "DBKY" text in record 0.
  const std::uint8_t key[8] = {1, 0, 0, 0, 'R', 'K', 'E', 'Y'};
  EXPECT_EQ(std::memcmp(form.key, key, 8), 0) << "form half, then the database half";
  EXPECT_EQ(form.count_field, 12u);
  EXPECT_EQ(form.view_security, 0);
  EXPECT_EQ(form.first_stored, -1);
  EXPECT_EQ(form.current_record, -1);
  EXPECT_EQ(form.locked_record, -1);
  EXPECT_EQ(form.fform, 0);
  EXPECT_EQ(ds->forms[1].dictionary_number, 3) << "the deleted record 2 is skipped";
  // Two entries of one name: the lookup finds the first.
  EXPECT_EQ(QMI_get_form_number("customers"), 0);
  // Unloading acts on db->form, so the pointer is set before each call. It is taken afresh from
  // ds->forms, and going from the last entry down means that no remaining entry changes its index.
  for (int i = 2; i >= 0; --i) {
    session_.db->form = &ds->forms[i];
    EXPECT_EQ(QMI_unload_form(), 0);
  }
  EXPECT_EQ(ds->forms, nullptr);
}

TEST_F(FormLoad, DeletedAndUnknownFormsAreUnknown) {
  // OLD has a record in the dictionary, but its deletion mark makes the lookup pass over it. The
  // result is the same error as for a name that was never there.
  EXPECT_EQ(QMI_load_form("OLD"), kErrorUnknownForm);
  EXPECT_EQ(first_error(), std::make_pair(-21, 13154));
  EXPECT_EQ(QMI_load_form("NOWHERE"), kErrorUnknownForm);
  EXPECT_EQ(session_.ds->form_count, 0);
}

TEST_F(FormLoad, RecordZeroDescribesTheDatabaseAndIsNoForm) {
  // Record 0 holds "SALES" from byte 3; neither the name nor the part one
  // byte into it names a form.
  for (const char* name : {"sales", "ales", "SALES"}) {
    EXPECT_EQ(QMI_load_form(name), kErrorUnknownForm) << name;
    EXPECT_EQ(first_error(), std::make_pair(-21, 13154)) << name;
  }
  EXPECT_EQ(session_.ds->form_count, 0);
}

TEST_F(FormLoad, NeedsAnOpenDatabase) {
  // The handle is closed before it is zeroed, so it does not leak. Zero is what the three calls
  // below must recognise as no open database, and each reports it with its own location: 13151,
  // 13171 or 13181.
  platform::file_close(session_.db->frdrr);
  session_.db->frdrr = 0;
  EXPECT_EQ(QMI_load_form("CUSTOMERS"), kErrorDatabaseNotOpen);
  EXPECT_EQ(first_error(), std::make_pair(-18, 13151));
  EXPECT_EQ(QM_load_form_attributes("CUSTOMERS"), kErrorDatabaseNotOpen);
  EXPECT_EQ(first_error(), std::make_pair(-18, 13171));
  EXPECT_EQ(QM_clear_form_attributes("CUSTOMERS"), kErrorDatabaseNotOpen);
  EXPECT_EQ(first_error(), std::make_pair(-18, 13181));
}

TEST_F(FormLoad, ALockedDictionaryRecordIsRecordLockedAfterTwentyTries) {
  fake_now = 0;
  platform::clock_set_for_testing(fake_tick, fake_sleep);
  // The lock has to come from a second handle to conflict with the session's own. Opening the
  // dictionary again works because the fixture opened it with DenyNone sharing.
  int other = platform::file_open((directory_ / "RDRRAAAA.DBM").string(), platform::ShareMode::DenyNone,
                                  platform::AccessMode::ReadWrite);
  ASSERT_GT(other, 0);
  // Records are 74 bytes long and record 0 describes the database, so the record of CUSTOMERS,
  // number 1, covers bytes 74 to 147.
  ASSERT_EQ(platform::file_lock(other, 74, 74), 0);
  EXPECT_EQ(QMI_load_form("CUSTOMERS"), kErrorRecordLocked);
  EXPECT_EQ(first_error(), std::make_pair(-62, 13155));
  // Twenty tries have nineteen pauses of 1000 ms between them, 19000 ms in total. A pause after
  // the last failed try would make it 20000.
  EXPECT_EQ(fake_now, 19u * 1000u);
  platform::file_close(other);
}

TEST_F(FormLoad, TheFormTableIsDumpedOnLoadAndUnload) {
  ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
  ASSERT_EQ(QMI_load_form("CUSTOMERS"), 0);
  ASSERT_EQ(QMI_unload_form(), 0);
  // Debugging is switched off before the log is read, so the reading below adds nothing to it and
  // later tests start without it.
  QM_set_debug(0);
  std::string log = engine_test::read_file(directory_ / platform::log_file_name(platform::LogId::Engine));
  char line[128];
  // The expected line is built with fixed widths, so a change of padding in the dump fails here as
  // much as a wrong value. Among the values are dictionary number 1, record length 60 and the data
  // file name.
  std::snprintf(line, sizeof line, "%03d {%d} (%03d) [%02X] %-20s %4d %-14s %04X %2d %2d\n", 0, 0, 1, 0x43,
                "CUSTOMERS", 60, "CUST.DAT", 0, 0, -1);
  EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST_F(FormLoad, UnloadingTheFirstOfThreeRenumbersTheOthers) {
  ASSERT_EQ(QMI_load_form("CUSTOMERS"), 0);
  ASSERT_EQ(QMI_load_form("ORDERS"), 1);
  ASSERT_EQ(QMI_load_form("Users"), 2);
  // After three loads the current form is Users. Looking up CUSTOMERS also makes it the current
  // form, and that is why the unload below removes entry 0 and not entry 2.
  ASSERT_EQ(QMI_get_form_number("CUSTOMERS"), 0);
  EXPECT_EQ(QMI_unload_form(), 0);
  EXPECT_EQ(session_.ds->form_count, 2);
  // The entries behind the removed one move down by one place, so a Form pointer or index kept
  // from before an unload may now mean another form. The current form becomes entry 0, which is
  // ORDERS.
  EXPECT_EQ(session_.db->form, &session_.ds->forms[0]);
  EXPECT_EQ(QMI_get_form_number("ORDERS"), 0);
  EXPECT_EQ(QMI_get_form_number("Users"), 1);
  EXPECT_EQ(QMI_get_form_number("CUSTOMERS"), kErrorFormNotOpen);
}

// Checks every value the standard definition gives, whatever its framing.
void expect_standard_customers(const Form& form, std::uint8_t definition_version) {
  EXPECT_EQ(form.view_security, 3);
  EXPECT_EQ(form.modify_security, 4);
  EXPECT_EQ(form.enter_security, 4) << "0 becomes 4";
  EXPECT_EQ(form.delete_security, 5);
  // Below version 8 the properties record has 11 bytes: four security levels, five further ones
  // and a two-byte help number. From version 8 on the fifth further level and the help number are
  // not taken from it, so they keep the values 1 and 0.
  if (definition_version < 8) {
    EXPECT_EQ(std::vector<int>(form.other_security, form.other_security + 5),
              (std::vector<int>{2, 1, 1, 1, 9}));
    EXPECT_EQ(form.help, 37);
  } else {
    EXPECT_EQ(std::vector<int>(form.other_security, form.other_security + 5),
              (std::vector<int>{2, 1, 1, 1, 1}));
    EXPECT_EQ(form.help, 0);
  }
  // A failed ASSERT in a helper leaves only the helper, and the calling test goes on. It is needed
  // here because the code below reads fields up to index 6.
  ASSERT_EQ(form.field_count, 7);
  const Field* f = form.fields;
  EXPECT_STREQ(f[0].name, "CUSTOMER NAME");
  EXPECT_STREQ(f[6].name, "CODE");
  EXPECT_EQ(f[0].view_security, 7) << "0 becomes 7";
  EXPECT_EQ(f[0].write_security, 4) << "0 becomes 4";
  EXPECT_EQ(f[1].view_security, 3);
  EXPECT_EQ(f[1].write_security, 2);
  EXPECT_EQ(f[1].position, 22);
  EXPECT_EQ(f[1].data_type, 'C');
  EXPECT_EQ(f[1].key_type, 'C');
  // A long date of a DataEase 5 database.
  EXPECT_EQ(f[2].data_length, 8);
  // The date takes 8 bytes in the record but only 4 in an index key. Code that sizes a key must
  // therefore use key_size and not data_length.
  EXPECT_EQ(f[2].key_size, 4);
  EXPECT_EQ(f[2].key_type, 'L');
  EXPECT_STREQ(f[2].mask, "00/00/0000");
  EXPECT_STREQ(f[3].mask, "(000)-000-0000");
  EXPECT_EQ(f[4].data_type, 'U');
  EXPECT_EQ(f[4].mask, nullptr) << "only types 2, 4 and 5 get masks";
  EXPECT_STREQ(f[6].mask, "AA-000");
  // CODE finds its mask through a text offset, which the descriptor keeps in the same two bytes
  // that hold numeric type and significant digits for other fields.
  EXPECT_EQ(f[6].mask_offset, 30);
  // Slots in field order among the indexed fields.
  EXPECT_EQ(form.field_indexes, 3);
  EXPECT_EQ(f[0].index_slot, 0);
  EXPECT_EQ(f[1].index_slot, 1);
  EXPECT_EQ(f[2].index_slot, 2);
  EXPECT_EQ(f[3].index_slot, kNoIndexSlot);
  // TOTAL is virtual and not stored.
  EXPECT_EQ(form.first_stored, 0);
  // The range from first_stored to last_stored includes TOTAL, field 5, although it is virtual.
  // Code that walks the range still has to check each field.
  EXPECT_EQ(form.last_stored, 6);
  ASSERT_NE(form.choices, nullptr);
  EXPECT_EQ(form.choices_length, 12);
  ASSERT_NE(form.strings, nullptr);
  EXPECT_STREQ(form.strings + 2, "Active");
}

TEST_F(FormLoad, PlainUntaggedDefinitionWithSixteenByteDescriptors) {
  // Definition version 5 gives 16-byte descriptors. They hold colour and help but no index type,
  // so the CITY index covers the full 15 bytes here and becomes a fast-text index only with a
  // descriptor that has a type.
  write_definition("CUST.TDF", customers(5, 0), false, false);
  ASSERT_EQ(QM_load_form_attributes("CUSTOMERS"), 0);
  const Form& form = current();
  EXPECT_EQ(form.tagged, 0);
  EXPECT_EQ(form.protected_, 0);
  EXPECT_EQ(form.header[0], 5);
  EXPECT_EQ(form.attribute_loads, 1);
  expect_standard_customers(form, 5);

  // Field indexes, then the compound indexes of the DataEase 5 section.
  ASSERT_EQ(form.compound_indexes, 2);
  const IndexDescriptor& name = form.indexes[0];
  EXPECT_STREQ(name.name, "CUSTOMER NAME");
  EXPECT_EQ(name.letter, 'I');
  EXPECT_EQ(name.number, 1);
  EXPECT_EQ(name.key_length, 20);
  EXPECT_EQ(form.indexes[1].fast_text, 0) << "16-byte descriptors have no index type";
  EXPECT_EQ(form.indexes[1].key_length, 15);
  EXPECT_EQ(form.indexes[2].key_length, 4) << "long date key";
  const IndexDescriptor& city_name = form.indexes[3];
  EXPECT_STREQ(city_name.name, "BY CITY NAME");
  EXPECT_EQ(city_name.letter, 'M');
  EXPECT_EQ(city_name.unique, 1);
  EXPECT_EQ(city_name.compound_unknown, 0x77);
  EXPECT_EQ(city_name.field_count, 2);
  // The file counts key fields from 1 and memory counts them from 0, so the stored numbers 2 and 1
  // become 1 and 0. The key length is the sum of the parts in the plain case: 15 for the city and
  // 20 for the name make 35.
  EXPECT_EQ(city_name.field_numbers[0], 1);
  EXPECT_EQ(city_name.field_numbers[1], 0);
  EXPECT_EQ(city_name.field_order[0], ' ');
  EXPECT_EQ(city_name.key_length, 35);
  EXPECT_EQ(city_name.lock_number, 8);
  // A fast-text part takes 4 bytes whatever the length of its field, so three parts give 12.
  EXPECT_EQ(form.indexes[4].key_length, 12) << "three fast-text key fields";
  ASSERT_NE(city_name.old_key, nullptr);
  ASSERT_NE(city_name.new_key, nullptr);

  ASSERT_NE(form.defaults, nullptr);
  EXPECT_EQ(form.defaults_length, 10);
  // The file stores just 10 bytes of defaults, but the block must hold a whole record of 60 bytes.
  // Code that uses the defaults as a record image would otherwise read past the end of the block.
  EXPECT_GE(platform::heap_block_size(form.defaults), 60u) << "a whole record image";
  EXPECT_EQ(std::memcmp(form.defaults + 2, "DEFAULT", 7), 0);
  EXPECT_GT(form.fform, 0);

  // Clearing by name closes the definition file and also removes the form's entry, so references
  // obtained from current() must not be used afterwards.
  EXPECT_EQ(QM_clear_form_attributes("CUSTOMERS"), 0);
  EXPECT_EQ(session_.ds->form_count, 0);
}

// A whole tagged, protected definition written byte by byte: only the
// fields and choice names records are stored scrambled.
TEST_F(FormLoad, HandWrittenTaggedProtectedFile) {
  // These bytes pass through neither the builder nor developer_scramble, so a mistake shared by
  // the builder and the loader would show here. The compound start record is empty in this file
  // while the builder writes two bytes for it, and the loader accepts both.
  const Bytes file = {
      'D', 'E', 'T', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // file header
      0x17, 0x80, 0x01, 0x00,  // header: 23 | protected, tag 1
      0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // definition version 5
      0x0B, 0x00, 0x02, 0x00, 2, 2, 2, 2, 1, 1, 1, 1, 1, 0, 0,                 // properties,
                                                                               // plain
      0x10, 0x00, 0x03, 0x00,                                                  // fields: one descriptor of 16
      0x01, 0xF0, 0x56, 0x64, 0x71, 0x6D, 0x67, 0x72, 0x6D, 0x75, 0x20, 0x55, 0x81, 0x71, 0x6D, 0x67, 0x00,
      0x00, 0x04, 0x00,                                            // choices: empty
      0x04, 0x00, 0x05, 0x00, 1, 'I', 'D', 0,                      // field names, plain
      0x01, 0x00, 0x06, 0x00, 0x01,                                // choice names: "" scrambled
      0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x08, 0x00,              // two skipped records
      0x00, 0x00, 0x16, 0x00, 0x02, 0x00, 0x17, 0x00, 0x00, 0x00,  // compound: none
      0x00, 0x00,                                                  // default record: none, no tag
  };
  write_file(directory_ / "CUST.TDF", file);
  ASSERT_EQ(QM_load_form_attributes("CUSTOMERS"), 0);
  const Form& form = current();
  EXPECT_EQ(form.tagged, 1);
  EXPECT_EQ(form.protected_, 1);
  EXPECT_EQ(form.header[0], 5);
  EXPECT_EQ(form.view_security, 2);
  EXPECT_EQ(form.delete_security, 2);
  ASSERT_EQ(form.field_count, 1);
  const Field& id = form.fields[0];
  EXPECT_STREQ(id.name, "ID");
  // Name offsets count from the start of the names record, whose first byte is the number of
  // fields. The first name is therefore at offset 1.
  EXPECT_EQ(id.name_offset, 1);
  EXPECT_EQ(id.type, 1);
  EXPECT_EQ(id.display_size, 4);
  EXPECT_EQ(id.data_length, 4);
  EXPECT_EQ(id.attributes, 2);
  EXPECT_EQ(id.position, 2);
  EXPECT_EQ(id.view_security, 1);
  EXPECT_EQ(id.write_security, 2);
  EXPECT_EQ(form.field_indexes, 1);
  EXPECT_EQ(form.compound_indexes, 0);
  EXPECT_STREQ(form.strings, "");
  // The record holds one byte, the terminator of an empty text, so the length is 1. With no bytes
  // at all the length is 0, though strings still reads as an empty text.
  EXPECT_EQ(form.strings_length, 1);
  // A default record of length zero is present in the file, yet it gives a null pointer like a
  // missing one. Users of defaults must check for null.
  EXPECT_EQ(form.defaults, nullptr);
  EXPECT_EQ(QM_clear_form_attributes("CUSTOMERS"), 0);
}

TEST_F(FormLoad, TaggedProtectedDefinitionWithTwentyByteDescriptors) {
  // The file name is in lower case while the data file is CUST.DAT, so this also needs the
  // definition file to be found without regard to case.
  write_definition("cust.tdf", customers(10, 4), true, true);
  ASSERT_EQ(QM_load_form_attributes("CUSTOMERS"), 0);
  const Form& form = current();
  EXPECT_EQ(form.tagged, 1);
  EXPECT_EQ(form.protected_, 1);
  expect_standard_customers(form, 10);
  EXPECT_EQ(form.indexes[1].fast_text, 1);
  // The 20-byte descriptor carries an index type, so the 15-byte city field now gets a 4-byte
  // fast-text key.
  EXPECT_EQ(form.indexes[1].key_length, 4) << "fast-text field index";
  EXPECT_EQ(form.compound_indexes, 2);
  EXPECT_EQ(form.defaults_length, 10);
  EXPECT_EQ(QM_clear_form_attributes("CUSTOMERS"), 0);
}

TEST_F(FormLoad, ProtectedBitWithHeaderLengthMeansProtectedFileWithHeader) {
  // Without tags the first word of the file is 0x8017. Bit 15 has to be removed before the length
  // is compared with 23, or the header record would not be recognised.
  write_definition("CUST.TDF", customers(9, 0), false, true);
  ASSERT_EQ(QM_load_form_attributes("CUSTOMERS"), 0);
  EXPECT_EQ(current().protected_, 1);
  EXPECT_EQ(current().header[0], 9);
  expect_standard_customers(current(), 9);  // 18-byte descriptors
  EXPECT_EQ(QM_clear_form_attributes("CUSTOMERS"), 0);
}

TEST_F(FormLoad, EighteenByteDescriptorsOfVersionTenBeforeSqlFour) {
  // The definition version alone does not decide the descriptor size. Version 10 with SQL version
  // 3 still has 18 bytes, and with SQL version 4 it has 20.
  write_definition("CUST.TDF", customers(10, 3), true, false);
  ASSERT_EQ(QM_load_form_attributes("CUSTOMERS"), 0);
  expect_standard_customers(current(), 10);
  EXPECT_EQ(QM_clear_form_attributes("CUSTOMERS"), 0);
}

TEST_F(FormLoad, WithoutHeaderRecordTheFileIsVersionZeroWithTwelveByteDescriptors) {
  Definition d = customers(0, 0);
  d.header = false;
  d.compound_section = false;
  d.default_record = false;
  for (FieldSpec& f : d.fields) f.view_security = f.write_security = 0;
  write_definition("CUST.TDF", d, false, true);
  // The file starts with the fields record, whose length is 7 times 12, or 84, and not the
  // header's 23. Version 0 has no properties record either, so the form's security levels below
  // are defaults.
  ASSERT_EQ(QM_load_form_attributes("CUSTOMERS"), 0) << "no compound section: end of file";
  const Form& form = current();
  EXPECT_EQ(form.protected_, 1) << "bit 15 of the first record, the fields";
  EXPECT_EQ(std::vector<int>(form.header, form.header + 23), std::vector<int>(23, 0));
  EXPECT_EQ(form.view_security, 7);
  EXPECT_EQ(form.modify_security, 4);
  EXPECT_EQ(form.enter_security, 4);
  EXPECT_EQ(form.delete_security, 4);
  EXPECT_EQ(form.other_security[0], 1);
  ASSERT_EQ(form.field_count, 7);
  EXPECT_STREQ(form.fields[3].name, "PHONE");
  EXPECT_EQ(form.fields[1].colour, 0) << "12-byte descriptors carry no colour";
  EXPECT_EQ(form.compound_indexes, 0);
  EXPECT_EQ(form.defaults, nullptr);
  EXPECT_EQ(QM_clear_form_attributes("CUSTOMERS"), 0);
}

TEST_F(FormLoad, KeySize118GetsNoIndexSlot) {
  Definition d = customers(5, 0);
  // In these attributes 0x02 asks for an index and 0x80 makes the field virtual. The lengths 118
  // and 117 lie on either side of the longest key that gets a slot, and GONE is refused for being
  // virtual although its key is short.
  d.fields = {{.name = "LONG", .data_length = 118, .attributes = 0x02, .position = 0},
              {.name = "JUST", .data_length = 117, .attributes = 0x02, .position = 0},
              {.name = "GONE", .data_length = 10, .attributes = 0x82, .position = 0}};
  d.compound_indexes.clear();
  // The form needs a record of its own length, because the 118-byte field would not fit into the
  // 60 bytes of CUSTOMERS and the load would fail before any slot was given.
  FormSpec wide{.name = "WIDE", .data_file = "WIDE.DBM", .record_length = 200};
  std::vector<FormSpec> forms = standard_forms();
  forms.push_back(wide);
  write_file(directory_ / "RDRRAAAA.DBM", dictionary(5, "SALES", forms));
  write_definition("WIDE.TDF", d, false, false);
  ASSERT_EQ(QM_load_form_attributes("WIDE"), 0);
  const Form& form = current();
  EXPECT_EQ(form.field_indexes, 1);
  EXPECT_EQ(form.fields[0].index_slot, kNoIndexSlot);
  EXPECT_EQ(form.fields[1].index_slot, 0);
  EXPECT_EQ(form.fields[2].index_slot, kNoIndexSlot) << "virtual";
  EXPECT_STREQ(form.indexes[0].name, "JUST");
  // The index number is the field's place in the form counted from 1, while the slot counts
  // indexed fields from 0. JUST is the second field and the first with a slot, so it has number 2
  // and slot 0.
  EXPECT_EQ(form.indexes[0].number, 2);
  EXPECT_EQ(form.indexes[0].key_length, 117);
  EXPECT_EQ(QM_clear_form_attributes("WIDE"), 0);
}

TEST_F(FormLoad, DataEase4UsesTheDbaExtensionAndReadsNoCompoundSection) {
  std::vector<FormSpec> forms = standard_forms();
  session_.db->DataEase_version = 4;
  // Version and record length must change together with the file. The dictionary is read in steps
  // of rdrr_record_length, so 74-byte steps would cut these 55-byte records in the wrong places.
  session_.db->rdrr_record_length = 55;
  write_file(directory_ / "RDRRAAAA.DBM", dictionary(4, "SALES", forms));
  Definition d = customers(5, 0);
  // The default record follows the skipped records directly here. The database version, not the
  // definition version 5, tells the loader to expect no compound section, so it reads the defaults
  // at this place.
  d.compound_section = false;
  write_definition("CUST.DBA", d, false, false);
  ASSERT_EQ(QM_load_form_attributes("CUSTOMERS"), 0);
  EXPECT_EQ(current().compound_indexes, 0);
  EXPECT_EQ(current().fields[2].data_length, 8) << "long dates from version 4 on";
  EXPECT_EQ(current().defaults_length, 10);
  EXPECT_EQ(QM_clear_form_attributes("CUSTOMERS"), 0);
}

TEST_F(FormLoad, VersionFiveWithoutCompoundSectionHasNoDefaultRecord) {
  Definition d = customers(5, 0);
  d.compound_section = false;
  d.default_record = false;
  // The file ends where the compound section would begin, which is an accepted end. In a version 5
  // database the default record can come only after that section, so there is none.
  write_definition("CUST.TDF", d, true, false);
  ASSERT_EQ(QM_load_form_attributes("CUSTOMERS"), 0);
  EXPECT_EQ(current().compound_indexes, 0);
  EXPECT_EQ(current().defaults, nullptr);
  EXPECT_EQ(QM_clear_form_attributes("CUSTOMERS"), 0);
}

TEST_F(FormLoad, TheLastFieldNameIsCutAtTheEndOfItsRecord) {
  // The names record ends three characters into the last name.
  std::vector<Record> records = definition_records(customers(5, 0));
  Bytes& names = records[4].data;
  ASSERT_EQ(names[0], 7);
  // The record has 1 + 7 * 21 = 148 bytes and is cut to 130. The last name starts at offset 127,
  // which leaves "COD" with no terminator in the file, so the loader has to end the name itself.
  names.resize(names.size() - 21 + 3);
  write_file(directory_ / "CUST.TDF", definition_file(records, false, false));
  ASSERT_EQ(QM_load_form_attributes("CUSTOMERS"), 0);
  EXPECT_STREQ(current().fields[6].name, "COD");
  EXPECT_STREQ(current().fields[5].name, "TOTAL");
  EXPECT_EQ(QM_clear_form_attributes("CUSTOMERS"), 0);
}

TEST_F(FormLoad, EmptyRecordsOfAProtectedFileStayEmpty) {
  Definition d = customers(5, 0);
  d.choices.clear();
  d.strings.clear();
  // With the strings record empty no mask offset can point to a text, so the offset is cleared
  // along with it.
  for (FieldSpec& f : d.fields) f.mask_offset = 0;
  write_definition("CUST.TDF", d, true, true);
  ASSERT_EQ(QM_load_form_attributes("CUSTOMERS"), 0);
  EXPECT_EQ(current().choices_length, 0);
  EXPECT_EQ(current().strings_length, 0);
  EXPECT_STREQ(current().strings, "");
  EXPECT_EQ(QM_clear_form_attributes("CUSTOMERS"), 0);
}

TEST_F(FormLoad, AMissingDefinitionFileIsReported) {
  // The return value -90 only says that the load failed. The reason is in the first error, here
  // -92 for a missing file as opposed to -93 for a damaged one.
  EXPECT_EQ(QM_load_form_attributes("CUSTOMERS"), -90);
  EXPECT_EQ(first_error(), std::make_pair(-92, 13196));
  EXPECT_EQ(session_.ds->form_count, 0) << "the entry is unloaded again";
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back().text, "CUSTOMERS\nForm Description File is Missing [13196]\n");
}

// A wrong tag on each kind of record fails at that record's place.
TEST_F(FormLoad, AWrongTagFailsWhereItIsFound) {
  struct Case {
    std::size_t record;
    std::int32_t location;
  };
  // header, properties, fields, choices, names, choice names, then the
  // compound section's three records (after the two skipped ones).
  for (Case c : {Case{0, 18246}, Case{1, 18258}, Case{2, 18263}, Case{3, 18273}, Case{4, 18283},
                 Case{5, 18293}, Case{8, 18303}, Case{9, 18307}, Case{10, 18313}}) {
    std::vector<Record> records = definition_records(customers(5, 0));
    records[c.record].tag = 99;
    write_file(directory_ / "CUST.TDF", definition_file(records, true, false));
    EXPECT_EQ(QM_load_form_attributes("CUSTOMERS"), -90) << c.record;
    EXPECT_EQ(first_error(), std::make_pair(-93, c.location)) << c.record;
    EXPECT_EQ(session_.ds->form_count, 0);
  }
}

TEST_F(FormLoad, APropertiesRecordOfTheWrongLengthIsInvalid) {
  Definition old = customers(7, 0);
  // Six bytes are too short for version 7, which needs 11. The second half of the test shows that
  // exactly 11 bytes are wrong from version 8 on, so the version must be known before the length
  // is checked.
  old.properties.resize(6);
  write_definition("CUST.TDF", old, false, false);
  EXPECT_EQ(QM_load_form_attributes("CUSTOMERS"), -90);
  EXPECT_EQ(first_error(), std::make_pair(-93, 18255));
  Definition recent = customers(8, 0);
  recent.properties.resize(11);
  write_definition("CUST.TDF", recent, false, false);
  EXPECT_EQ(QM_load_form_attributes("CUSTOMERS"), -90);
  EXPECT_EQ(first_error(), std::make_pair(-93, 18256));
}

TEST_F(FormLoad, DamagedCountsAndPositionsAreInvalid) {
  struct Case {
    const char* label;
    void (*damage)(Definition&);
    std::int32_t location;
  };
  for (Case c : {
           // Position 55 is still inside the 60-byte record, but the field runs past its end.
           // Checking only where a field starts would let it through.
           Case{"field outside the record", [](Definition& d) { d.fields[6].position = 55; }, 18267},
           Case{"compound key field beyond the fields",
                [](Definition& d) { d.compound_indexes[0] = compound_index("X", 1, 0, {8}, 0); }, 18309},
           Case{"compound key field 0",
                [](Definition& d) { d.compound_indexes[0] = compound_index("X", 1, 0, {0}, 0); }, 18309},
           Case{"eleven key fields",
                [](Definition& d) {
                  d.compound_indexes[0] = compound_index("X", 1, 0, {1}, 0);
                  // The record has room for ten field numbers, at offsets 29 to 48. An eleventh
                  // would be read from offset 49, which holds the unique word, so the count must
                  // be checked before the numbers are read.
                  set16(d.compound_indexes[0], 27, 11);
                },
                18309},
           Case{"compound record of 50 bytes", [](Definition& d) { d.compound_indexes[1].resize(50); },
                18311},
       }) {
    Definition d = customers(5, 0);
    c.damage(d);
    write_definition("CUST.TDF", d, false, false);
    EXPECT_EQ(QM_load_form_attributes("CUSTOMERS"), -90) << c.label;
    EXPECT_EQ(first_error(), std::make_pair(-93, c.location)) << c.label;
    EXPECT_EQ(session_.ds->form_count, 0);
  }
  // A count of compound indexes the rest of the file cannot hold.
  std::vector<Record> records = definition_records(customers(5, 0));
  // Sixty thousand index records of 51 bytes plus a length word would need over 3 million bytes,
  // so the count is refused. It also exceeds 32767 and would turn negative if it were taken as a
  // signed 16-bit number.
  set16(records[9].data, 0, 60000);
  write_file(directory_ / "CUST.TDF", definition_file(records, false, false));
  EXPECT_EQ(QM_load_form_attributes("CUSTOMERS"), -90);
  EXPECT_EQ(first_error(), std::make_pair(-93, 18309));
}

// Every cut of a definition file either loads (where the file may end) or
// is an invalid description; nothing is left behind.
TEST_F(FormLoad, EveryTruncationIsInvalidOrAValidEnd) {
  for (bool tagged : {false, true}) {
    const Bytes whole = definition_file(definition_records(customers(5, 0)), tagged, tagged);
    int loaded = 0;
    // The loop stops before the full length, so the complete file is not among the loads counted
    // below. A cut of 0 gives an empty file, which must fail as an invalid description and not as
    // a missing one.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      write_file(directory_ / "CUST.TDF", Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
      std::int32_t rc = QM_load_form_attributes("CUSTOMERS");
      if (rc == 0) {
        // A single stray byte is not enough for a length word and counts as the end of the file.
        // Two places where the file may end, each with and without that byte, give the four loads
        // expected.
        ++loaded;
        EXPECT_EQ(QM_clear_form_attributes("CUSTOMERS"), 0);
      } else {
        ASSERT_EQ(rc, -90) << cut;
        ASSERT_EQ(first_error().first, -93) << cut;
      }
      // A failed load must remove the entry it added. Otherwise the form table would grow with
      // each cut.
      ASSERT_EQ(session_.ds->form_count, 0) << cut;
    }
    // Where the compound section would begin and where the default record
    // would begin, each also with one stray byte.
    EXPECT_EQ(loaded, 4) << tagged;
  }
}

TEST_F(FormLoad, SystemFormsAreDescribedInTheDataEaseDirectory) {
  Definition d = customers(5, 0);
  d.fields.resize(2);
  d.compound_section = false;
  d.default_record = false;
  const std::filesystem::path dease = directory_ / "dease";
  struct Case {
    std::int8_t language;
    const char* file;
  };
  for (Case c :
       {Case{3, "userform.DBS"}, Case{3, "userform.TDS"}, Case{5, "userform.FRE"}, Case{5, "USERFORM.FRT"}}) {
    // The directory is emptied before each case, so the load can succeed only with the one
    // extension under test. Language 3 accepts DBS and TDS, language 5 accepts FRE and FRT.
    std::filesystem::remove_all(dease);
    std::filesystem::create_directory(dease);
    write_definition("dease/" + std::string(c.file), d, false, false);
    session_.db->language = c.language;
    ASSERT_EQ(QM_load_form_attributes("users"), 0) << c.file;
    EXPECT_EQ(current().field_count, 2) << c.file;
    EXPECT_EQ(QM_clear_form_attributes("Users"), 0);
  }
}

TEST_F(FormLoad, AMissingSystemDescriptionLeavesTheFormWithoutDefinition) {
  ASSERT_EQ(QMI_load_form("Users"), 0);
  // The call returns success although it records error -91, so callers cannot rely on the return
  // value to know that fields exist. An fform of -1 and a field_count of 0 mark this state.
  EXPECT_EQ(QMI_load_form_attributes(), 0);
  EXPECT_EQ(first_error(), std::make_pair(-91, 13205));
  const Form& form = current();
  EXPECT_EQ(form.fform, -1);
  EXPECT_EQ(form.view_security, 1);
  EXPECT_EQ(form.delete_security, 1);
  EXPECT_EQ(form.other_security[4], 1);
  EXPECT_EQ(form.field_count, 0);
  EXPECT_EQ(QMI_clear_form_attributes(), 0);
  EXPECT_EQ(session_.ds->form_count, 0);

  // Without a DataEase directory nothing is reported.
  platform::heap_free(session_.db->DataEase_directory);
  // The pointer is cleared after the block is freed so that nothing can use or free it again. Null
  // then means that there is no directory to search, and the load gives the same result without an
  // error.
  session_.db->DataEase_directory = nullptr;
  ASSERT_EQ(QMI_load_form("Users"), 0);
  EXPECT_EQ(QMI_load_form_attributes(), 0);
  EXPECT_EQ(first_error().first, 0);
  EXPECT_EQ(current().fform, -1);
  EXPECT_EQ(QMI_clear_form_attributes(), 0);
}

TEST_F(FormLoad, TheTypeWordChoosesTheDescription) {
  struct Case {
    std::uint16_t type;
    const char* where;  // file the definition is written to
  };
  Definition d = customers(5, 0);
  for (Case c :
       {Case{0x0008, "dease/rdrrform.DBS"}, Case{0x0308, "dease/rdrrform.DBS"}, Case{0x0300, "CUST.TDF"},
        Case{0x0101, "dease/rdrrform.DBS"}, Case{0x0100, "dease/rdrrform.DBS"}, Case{0x0200, "CUST.TDF"}}) {
    // Both possible files are removed first, so a load that picks the wrong description finds
    // nothing and cannot pass with a file left from the previous case.
    std::filesystem::remove(directory_ / "CUST.TDF");
    std::filesystem::remove(directory_ / "dease" / "rdrrform.DBS");
    write_definition(c.where, d, false, false);
    // The dictionary's own record (number 0) is described by rdrrform; no
    // name loads it, so a form entry stands in for it.
    ASSERT_EQ(QMI_load_form("CUSTOMERS"), 0);
    // The entry has to be changed between finding the form and reading its definition. This is why
    // the two QMI calls are used here and not QM_load_form_attributes, which does both in one
    // step.
    if (c.where[0] == 'd') current().dictionary_number = 0;
    current().type = c.type;
    EXPECT_EQ(QMI_load_form_attributes(), 0) << std::hex << c.type;
    EXPECT_EQ(current().field_count, 7) << std::hex << c.type;
    EXPECT_EQ(QMI_clear_form_attributes(), 0);
  }
}

TEST_F(FormLoad, ReloadingRewindsTheOpenDefinitionFile) {
  write_definition("CUST.TDF", customers(5, 0), false, false);
  ASSERT_EQ(QMI_load_form("CUSTOMERS"), 0);
  ASSERT_EQ(QMI_load_form_attributes(), 0);
  const std::int32_t handle = current().fform;
  ASSERT_EQ(QMI_load_form_attributes(), 0);
  // The second load reads from the start of the file through the same handle. Without the rewind
  // it would begin where the first load stopped, and a second open would leak the first handle.
  EXPECT_EQ(current().fform, handle);
  EXPECT_EQ(current().attribute_loads, 2);
  expect_standard_customers(current(), 5);
  EXPECT_EQ(QMI_clear_form_attributes(), 0);
}

TEST_F(FormLoad, ClearingKeepsAFormWhoseDataFileIsOpen) {
  write_definition("CUST.TDF", customers(5, 0), false, false);
  ASSERT_EQ(QM_load_form_attributes("CUSTOMERS"), 0);
  // The value is only a mark for an open data file and no real handle. It must be back at 0 before
  // the form is closed and unloaded, or that code would treat it as a file.
  current().fdata = 1;  // pretend open
  EXPECT_EQ(QM_clear_form_attributes("CUSTOMERS"), 0);
  ASSERT_EQ(session_.ds->form_count, 1) << "nothing is done for an open form";
  EXPECT_EQ(current().view_security, 3);
  EXPECT_EQ(QMI_clear_form_attributes(), 0);
  EXPECT_EQ(session_.ds->form_count, 1) << "the definition file stays open with the data file";
  EXPECT_GT(current().fform, 0);
  current().fdata = 0;
  // The description is closed before the entry is unloaded, because the entry holds the only copy
  // of its handle in this test.
  EXPECT_EQ(QMI_close_form_description(), 0);
  EXPECT_EQ(QMI_unload_form(), 0);
  EXPECT_EQ(session_.ds->form_count, 0);
}

TEST_F(FormLoad, ClosingADescriptionThatIsNotOpenFails) {
  ASSERT_EQ(QMI_load_form("CUSTOMERS"), 0);
  // Loading a form from the dictionary does not open its definition file, so there is nothing to
  // close yet.
  EXPECT_EQ(QMI_close_form_description(), -90);
  EXPECT_EQ(first_error(), std::make_pair(-99, 13211));
  EXPECT_EQ(QMI_unload_form(), 0);
}

TEST_F(FormLoad, DataFileBaseNameDropsDirectoryAndExtension) {
  Form form{};
  struct Case {
    const char* data_file;
    const char* base;
  };
  // Both kinds of slash end a directory, and only the part after the last dot is dropped, so
  // "x.y.z" gives "x.y". The 16-character name is copied without a terminator and still has to fit
  // the 17-byte result.
  for (Case c : {Case{"CUST.DAT", "CUST"}, Case{"C:\\DATA\\ORD.DBM", "ORD"}, Case{"dir/x.y.z", "x.y"},
                 Case{"NOEXT", "NOEXT"}, Case{"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"}}) {
    std::memset(form.data_file, 0, sizeof form.data_file);
    std::memcpy(form.data_file, c.data_file, std::min<std::size_t>(std::strlen(c.data_file), 16));
    char out[17];
    QMI_data_file_base_name(form, out, sizeof out);
    EXPECT_STREQ(out, c.base);
  }
  char small[3];
  // The form still holds the 16-letter name of the last case. A buffer of three bytes takes two
  // characters and the terminator, and the return value counts the characters written, not those
  // of the full name.
  EXPECT_EQ(QMI_data_file_base_name(form, small, sizeof small), 2u);
  EXPECT_STREQ(small, "AB");
}

}  // namespace
