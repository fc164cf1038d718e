#include "engine/lookup.h"

#include "engine/engine.h"
#include "engine/engine_fixture.h"

namespace {

using engine_test::add_fields;
using engine_test::add_form;
using engine_test::add_indexes;
using engine_test::heap_text;

class LookupTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    // Must come first: it takes the heap block count that TearDown compares with, before the
    // session allocates anything.
    EngineTest::SetUp();
    Session session = open_session();
    db_ = session.db;
    ds_ = session.ds;
    fake_open_database(db_);
  }
  DB* db_ = nullptr;
  DS* ds_ = nullptr;
};

TEST_F(LookupTest, FormNamesMatchOnTheirFirst20CharactersIgnoringCase) {
  add_form(ds_, "orders");
  add_form(ds_, "customers");
  add_form(ds_, "ABCDEFGHIJKLMNOPQRST");  // a name that fills 20 characters
  const struct {
    const char* wanted;
    std::int32_t result;
  } table[] = {
      {"CUSTOMERS", 1},
      {"Orders", 0},
      {"abcdefghijklmnopqrstUVWXY", 2},  // 25 characters: the first 20 decide
      {"ABCDEFGHIJKLMNOPQRS", -23},      // one short
      {"CUSTOMER", -23},
      {"CUSTOMERSX", -23},
      {"", -23},
  };
  for (const auto& entry : table) {
    SCOPED_TRACE(entry.wanted);
    // Starts from a field number other than -1, so that the check below can see the form lookup
    // reset it.
    ds_->field_number = 5;
    EXPECT_EQ(QMI_get_form_number(entry.wanted), entry.result);
    if (entry.result >= 0) {
      EXPECT_EQ(ds_->form_number, entry.result);
      EXPECT_EQ(ds_->field_number, -1);
      EXPECT_EQ(db_->form, &ds_->forms[entry.result]);
    } else {
      EXPECT_EQ(QM_last_error_location(), 20232);
    }
  }
}

TEST_F(LookupTest, EveryAliasIsTestedBeforeAnyNameAndAFailingAliasDoesNotStopTheNameTest) {
  Form& first = add_form(ds_, "ORDERS");
  first.alias = heap_text("O2");
  Form& second = add_form(ds_, "CUSTOMERS");
  second.alias = heap_text("orders");
  EXPECT_EQ(QMI_get_form_number("ORDERS"), 1);  // the alias of the later entry
  EXPECT_EQ(db_->form, &ds_->forms[1]);
  EXPECT_EQ(QMI_get_form_number("o2"), 0);
  EXPECT_EQ(QMI_get_form_number("customers"), 1);  // no alias matches, the name does
  EXPECT_EQ(QMI_get_form_number("O"), -23);        // aliases compare whole
}

// A form opened twice in one statement: each entry is found by the name it
// was opened under, the form name finding the one opened under it.
TEST_F(LookupTest, TwoEntriesOfOneFormAreToldApartByTheirAliases) {
  add_form(ds_, "ORDERS").alias = heap_text("b");
  add_form(ds_, "ORDERS").alias = heap_text("ORDERS");
  EXPECT_EQ(QMI_get_form_number("b"), 0);
  EXPECT_EQ(QMI_get_form_number("orders"), 1);
  EXPECT_EQ(QMI_find_form_entry(*ds_, "B"), 0);
  EXPECT_EQ(QMI_find_form_entry(*ds_, "Orders"), 1);
  EXPECT_EQ(QMI_find_form_entry(*ds_, "a"), -1);
}

TEST_F(LookupTest, LookupsNeedAnOpenDatabase) {
  add_form(ds_, "CUSTOMERS");
  // The handle is kept and put back at the end, so that closing the connection still closes the
  // file.
  int handle = db_->frdrr;
  db_->frdrr = 0;
  EXPECT_EQ(QMI_get_form_number("CUSTOMERS"), -18);
  EXPECT_EQ(QMI_get_field_number("CUSTOMERS", "NAME"), -18);
  EXPECT_EQ(QMI_get_index_number("CUSTOMERS", "BY CITY"), -18);
  EXPECT_EQ(QM_last_error_location(), 20231);
  db_->frdrr = handle;
  EXPECT_EQ(QMI_get_form_number("CUSTOMERS"), 0);
}

TEST_F(LookupTest, FieldLookupFindsTheFieldOrRestoresTheCurrentOne) {
  add_form(ds_, "ORDERS");
  Form& customers = add_form(ds_, "CUSTOMERS");
  add_fields(customers, {"CUSTOMER NO", "Name", "A FIELD NAME OF 20 C"});
  EXPECT_EQ(QMI_get_field_number("customers", "NAME"), 1);
  EXPECT_EQ(ds_->field_number, 1);
  EXPECT_EQ(db_->field, &customers.fields[1]);
  // The stored name is exactly 20 characters long, and the wanted one agrees with it that far
  // apart from case. What follows the 20th character is ignored.
  EXPECT_EQ(QMI_get_field_number("CUSTOMERS", "a field name of 20 characters"), 2);

  EXPECT_EQ(QMI_get_field_number("CUSTOMERS", "CITY"), -31);
  EXPECT_EQ(QM_last_error_location(), 20241);
  EXPECT_EQ(ds_->field_number, -1);  // the form lookup reset it
  EXPECT_EQ(db_->field, nullptr);

  EXPECT_EQ(QMI_get_field_number("INVOICES", "NAME"), -23);  // the form's error, unchanged
}

TEST_F(LookupTest, IndexLookupSearchesOnlyTheCompoundIndexes) {
  Form& form = add_form(ds_, "CUSTOMERS");
  add_indexes(form, {"CUSTOMER NO", "NAME"}, {"BY CITY", "BY NAME AND CITY"});
  // Numbers count through the whole index table. The two field indexes take 0 and 1, so the first
  // compound index is 2.
  EXPECT_EQ(QMI_get_index_number("CUSTOMERS", "by city"), 2);
  EXPECT_EQ(ds_->index_number, 2);
  EXPECT_EQ(db_->index, &form.indexes[2]);
  EXPECT_EQ(QMI_get_index_number("CUSTOMERS", "BY NAME AND CITY"), 3);

  EXPECT_EQ(QMI_get_index_number("CUSTOMERS", "NAME"), -45);  // a field index
  EXPECT_EQ(QM_last_error_location(), 20251);
  EXPECT_EQ(db_->index, &form.indexes[3]);  // back to the statement's index_number
}

}  // namespace
