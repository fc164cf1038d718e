// Index descriptors, index file names, opening and closing index files.
#include "index/index_file.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/debug_log.h"
#include "forms_fixture.h"
#include "index/index_format.h"
#include "platform/clock.h"
#include "standard_form.h"

namespace {

using namespace forms_test;

// Checks how an index file is named, described, opened and closed, using one loaded form whose
// definition and index files are written to a scratch directory. Loading the form builds the
// descriptors, and a test then writes a control record to disk, makes one descriptor current and
// opens it. The calls under test take no arguments: they work on the current form, the current
// index and the index number held in the session, so these must be set before each call. Time
// comes from a counter that moves only when something sleeps.
std::uint64_t fake_now = 0;
std::uint64_t fake_tick() { return fake_now; }
// Sleeping moves the counter forward by the requested milliseconds, so a loop that waits for a
// deadline reaches it without real delay.
void fake_sleep(unsigned ms) { fake_now += ms; }

// A control record: flags, entries per table, last duplicates table, root.
Bytes control_record(std::uint8_t flags, std::uint16_t max_entries, std::uint32_t last_multiple,
                     std::int32_t first_unique) {
  // Every byte not set below stays zero. The root is passed signed so that a caller can write -1,
  // which is stored as 0xFFFFFFFF.
  Bytes block(kIndexBlockSize, 0);
  block[kControlFlags] = flags;
  set16(block, kControlMaxEntries, max_entries);
  set16(block, kControlTwelve, 12);
  set32(block, kControlLastMultipleTable, last_multiple);
  set32(block, kControlFirstUniqueTable, static_cast<std::uint32_t>(first_unique));
  return block;
}

class IndexFile : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    fake_now = 0;
    platform::clock_set_for_testing(fake_tick, fake_sleep);
    open_database(dictionary(5, "SALES", standard_forms()), 5);
    // The definition file must be on disk before the load, which reads it to build the descriptors
    // the tests inspect.
    write_file(directory_ / "CUST.TDF", definition_file(definition_records(customers(5, 0)), false, false));
    ASSERT_EQ(QM_load_form_attributes("CUSTOMERS"), 0);
  }
  void TearDown() override {
    // The form is made current again because a test may have left another state behind. The clear
    // must also succeed after a test has already closed every index.
    if (session_.ds->form_count > 0) {
      session_.db->form = &session_.ds->forms[0];
      EXPECT_EQ(QMI_clear_form_attributes(), 0);
    }
    // Null pointers take the fake clock out again, so that it does not carry over into other
    // tests.
    platform::clock_set_for_testing(nullptr, nullptr);
    FormsTest::TearDown();
  }

  Form& form() { return session_.ds->forms[0]; }
  // Sets all three parts of the session state together. The index number is separate from the
  // descriptor pointer, and a test may change it afterwards to tell the two apart.
  void select(int index) {
    session_.db->form = &form();
    session_.db->index = &form().indexes[index];
    session_.ds->index_number = static_cast<std::int16_t>(index);
  }
};

TEST_F(IndexFile, FileNamesCarryLetterAndTwoHexDigits) {
  const char* expected[] = {"CUST.I01", "CUST.I02", "CUST.I03", "CUST.M01", "CUST.M02"};
  ASSERT_EQ(form().field_indexes + form().compound_indexes, 5);
  for (int i = 0; i < 5; ++i) {
    char name[32];
    QMI_index_file_name(form(), form().indexes[i], name, sizeof name);
    EXPECT_STREQ(name, expected[i]);
  }
  IndexDescriptor tenth{};
  tenth.letter = 'I';
  // The number in the name is the field's position plus one, in hexadecimal: field 9 gives 10,
  // written as 0A.
  tenth.number = 10;  // field 9
  char name[32];
  QMI_index_file_name(form(), tenth, name, sizeof name);
  EXPECT_STREQ(name, "CUST.I0A");
  tenth.letter = 'M';
  tenth.number = 3;
  QMI_index_file_name(form(), tenth, name, sizeof name);
  EXPECT_STREQ(name, "CUST.M03");
  // Six bytes hold five characters and the terminator, so CUST.M03 is cut to "CUST." and the
  // result is the length written, 5, not the full length of 8.
  char small[6];
  EXPECT_EQ(QMI_index_file_name(form(), tenth, small, sizeof small), 5u);
  EXPECT_STREQ(small, "CUST.");
}

TEST_F(IndexFile, FieldIndexDescriptorsFollowTheFields) {
  const IndexDescriptor* i = form().indexes;
  ASSERT_EQ(form().field_indexes, 3);
  struct Expect {
    const char* name;
    std::uint16_t number, fast_text, key_length, lock_number, field;
  };
  // Numbers count from 1, while lock numbers and field positions count from 0: CITY is number 2,
  // with lock 1 and field 1.
  const Expect expected[] = {
      {"CUSTOMER NAME", 1, 0, 20, 0, 0}, {"CITY", 2, 0, 15, 1, 1}, {"JOINED", 3, 0, 4, 2, 2}};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_STREQ(i[k].name, expected[k].name);
    EXPECT_EQ(i[k].letter, 'I');
    EXPECT_EQ(i[k].number, expected[k].number);
    EXPECT_EQ(i[k].unique, 0);
    EXPECT_EQ(i[k].fast_text, expected[k].fast_text);
    EXPECT_EQ(i[k].field_count, 1);
    EXPECT_EQ(i[k].field_numbers[0], expected[k].field);
    EXPECT_EQ(i[k].key_length, expected[k].key_length);
    EXPECT_EQ(i[k].lock_number, expected[k].lock_number);
    EXPECT_EQ(i[k].findex, 0);
    EXPECT_EQ(i[k].current_index_record, -1);
    EXPECT_EQ(i[k].search_chain, nullptr);
    EXPECT_EQ(i[k].multiple_buffer, nullptr);
    ASSERT_NE(i[k].old_key, nullptr);
    EXPECT_EQ(platform::heap_block_size(i[k].new_key), expected[k].key_length);
  }
}

TEST_F(IndexFile, OpeningReadsTheControlRecordAndMakesTheRootCursor) {
  write_file(directory_ / "CUST.I01", control_record(0x08, 17, 5, 2));  // key 20: 504 / 29 = 17
  select(0);
  session_.ds->index_number = 4;  // the result is the statement's index number
  ASSERT_EQ(QMI_open_index(), 4);
  const IndexDescriptor& index = form().indexes[0];
  EXPECT_GT(index.findex, 0);
  EXPECT_EQ(index.descriptor_flags, 0x08);
  EXPECT_EQ(index.max_entries, 17);
  EXPECT_EQ(index.last_multiple_table, 5u);
  EXPECT_EQ(index.first_unique_table, 2);
  EXPECT_EQ(index.current_index_record, -1);
  ASSERT_NE(index.search_chain, nullptr);
  EXPECT_EQ(index.search_chain->unique_table, 2u);
  EXPECT_EQ(index.search_chain->parent, nullptr);
  EXPECT_EQ(platform::heap_block_size(index.search_chain->buffer), 20u + 522u);
  // An open index is only checked.
  const std::int32_t handle = index.findex;
  EXPECT_EQ(QMI_open_index(), 4);
  EXPECT_EQ(form().indexes[0].findex, handle);
  EXPECT_EQ(QMI_close_index(), 4);
  EXPECT_EQ(form().indexes[0].findex, 0);
  EXPECT_EQ(form().indexes[0].search_chain, nullptr);
  EXPECT_EQ(form().indexes[0].old_key, nullptr);
}

TEST_F(IndexFile, AMissingIndexFileIsToleratedOnlyForTypeBits01And20) {
  select(1);
  // 0x0021 has both bits set. The open then succeeds without a file, and the handle becomes -1
  // instead of 0 to mark the index as missing.
  form().type = 0x0021;
  EXPECT_EQ(QMI_open_index(), 0);
  EXPECT_EQ(form().indexes[1].findex, -1);
  EXPECT_EQ(first_error().first, 0);

  // Clears the -1 left by the tolerated open, so the next call starts from an unopened descriptor
  // with only bit 0x01 set.
  form().indexes[1].findex = 0;
  form().type = 0x0001;
  EXPECT_EQ(QMI_open_index(), -90);
  // The return value is the general -90; the cause, -94, is found only in the posted errors.
  EXPECT_EQ(first_error(), std::make_pair(-94, 13225));
  EXPECT_EQ(form().indexes[1].findex, 0);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back().text, "CITY\nField Index File is Missing [13225]\n");
}

TEST_F(IndexFile, DamagedControlRecordsAreFatal) {
  select(0);
  // The two damaged files fail at different places: a file of 21 bytes at 18182, a complete block
  // with an impossible entry count at 18183.
  write_file(directory_ / "CUST.I01", Bytes(21, 0));
  EXPECT_EQ(QMI_open_index(), -90);
  EXPECT_EQ(first_error(), std::make_pair(-99, 18182));
  EXPECT_EQ(QMI_close_index(), 0);

  select(0);
  // 18 * 29 = 522, which is more than the 504 bytes available, while 17 * 29 = 493 fits.
  write_file(directory_ / "CUST.I01", control_record(0, 18, 0, -1));  // 18 entries of 29 bytes do not fit
  EXPECT_EQ(QMI_open_index(), -90);
  EXPECT_EQ(first_error(), std::make_pair(-99, 18183));
  EXPECT_EQ(form().indexes[0].max_entries, 0) << "nothing taken from a damaged record";
}

TEST_F(IndexFile, ClosingAllIndexesGivesBackEverything) {
  const char* files[] = {"CUST.I01", "CUST.I02", "CUST.I03", "CUST.M01", "CUST.M02"};
  // Key lengths in descriptor order. The fourth is a compound key of CITY and CUSTOMER NAME: 15 +
  // 20 = 35.
  const std::uint16_t keys[] = {20, 15, 4, 35, 12};
  for (int i = 0; i < 5; ++i) {
    // The entry count must agree with the key length or the open is refused, so it is computed for
    // each key. A root of -1 means there is no table yet.
    write_file(directory_ / files[i], control_record(0, index_table_capacity(keys[i]), 0, -1));
    select(i);
    ASSERT_EQ(QMI_open_index(), i) << files[i];
    EXPECT_EQ(form().indexes[i].search_chain->unique_table, 0xFFFFFFFFu) << "an empty index";
  }
  session_.db->form = &form();
  EXPECT_EQ(QMI_close_indices(), 0);
  EXPECT_EQ(form().indexes, nullptr);
  EXPECT_EQ(form().field_indexes, 0);
  EXPECT_EQ(form().compound_indexes, 0);
  // The current index pointed into the table that has just been released, so it must not keep its
  // old value.
  EXPECT_EQ(session_.db->index, nullptr);
}

TEST_F(IndexFile, AFormWithoutFieldIndexesGetsNoTable) {
  session_.db->form = &form();
  // Loading has already built a table, so it is released first; otherwise the null check below
  // would see the old one.
  ASSERT_EQ(QMI_close_indices(), 0);
  form().field_indexes = 0;
  EXPECT_EQ(QMI_reset_form_indices(), 0);
  EXPECT_EQ(form().indexes, nullptr);
}

}  // namespace
