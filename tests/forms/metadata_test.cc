// Form and field metadata over the standard test database.
#include "database/metadata.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "forms_fixture.h"
#include "standard_form.h"

namespace {

using namespace forms_test;

// Checks the calls that report on the database, its forms, fields, choices and indexes, against a
// small database written to disk for each test. CUSTOMERS is loaded with its attributes at the
// start and stays in entry 0, while ORDERS exists only on disk, so that calls which load a form
// for themselves can be watched. Tests change the session or the loaded entry directly, call a
// member, and compare both the result and the posted error. Security levels run downwards: level 1
// reaches the most, and a user is refused when his level is greater than the one required.
class Metadata : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    open_database(dictionary(5, "SALES", standard_forms()), 5);
    write_file(directory_ / "CUST.TDF", definition_file(definition_records(customers(5, 0)), true, false));
    // ORDERS: every form level 4 (reached by users of level 4 or higher).
    Definition orders = customers(5, 0);
    // The first four values are the view, modify, enter and delete levels, so a user of level 5
    // has no way into this form.
    orders.properties = {4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0};
    orders.fields.resize(2);
    // One of the compound indexes is made of three fields, and only two fields are left.
    orders.compound_indexes.clear();
    write_file(directory_ / "ORD.TDF", definition_file(definition_records(orders), false, false));
    ASSERT_EQ(QM_load_form_attributes("CUSTOMERS"), 0);
  }
  void TearDown() override {
    // Clearing removes an entry from the table, so entry 0 is a different form each time round,
    // and the loop ends when the table is empty.
    while (session_.ds->form_count > 0) {
      session_.db->form = &session_.ds->forms[0];
      // A test may have put a made-up number here to pass as an open data file. It must be zeroed
      // first, or the clear could act on a file that the form never opened.
      session_.ds->forms[0].fdata = 0;
      QMI_clear_form_attributes();
    }
    FormsTest::TearDown();
  }

  // Valid as long as CUSTOMERS is the first form loaded; forms loaded later are placed after it.
  Form& customers_form() { return session_.ds->forms[0]; }
  void set_level(std::uint8_t level) { session_.db->security_level = level; }

  // The last error's code and location.
  std::pair<std::int32_t, std::int32_t> last_error() { return {QM_last_error(), QM_last_error_location()}; }
};

// Runs a call that fills a text buffer, checks its result and returns the text. The buffer starts
// full of x, so an empty text can only come from the call itself. The expected result is a
// parameter because some calls return a value other than 0 on success.
std::string text_of(const std::function<std::int32_t(char*, std::size_t)>& call, std::int32_t expected = 0) {
  char out[64];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(call(out, sizeof out), expected);
  return out;
}

TEST_F(Metadata, DatabaseMembers) {
  session_.db->date_standard = 2;
  session_.db->base_year = 19;
  EXPECT_EQ(QM_DataEase_version(), 5);
  EXPECT_EQ(QM_date_standard(), 2);
  EXPECT_EQ(QM_base_year(), 19);
  // Valid form numbers are therefore 1 to 5, and 6 is the first one past the end.
  EXPECT_EQ(QM_maximum_forms(), 6) << "record 0 included";
  EXPECT_EQ(text_of(QM_database_name), "SALES");
  // Two characters and the terminator fit. Cutting the name short still counts as success.
  char small[3];
  EXPECT_EQ(QM_database_name(small, sizeof small), 0);
  EXPECT_STREQ(small, "SA");
}

TEST_F(Metadata, WithoutDatabaseEachMemberPostsItsFirstLocation) {
  struct Case {
    const char* label;
    std::function<std::int32_t()> call;
    std::int32_t location;
  };
  char out[32];
  std::vector<Case> cases = {
      {"version", [] { return QM_DataEase_version(); }, 12111},
      {"name", [&] { return QM_database_name(out, sizeof out); }, 12121},
      {"style", [&] { return QM_user_screen_style(out, sizeof out); }, 12131},
      {"menu", [&] { return QM_user_startup_menu(out, sizeof out); }, 12141},
      {"help", [] { return QM_user_help_level(); }, 12151},
      {"dates", [] { return QM_date_standard(); }, 12161},
      {"year", [] { return QM_base_year(); }, 12171},
      {"forms", [] { return QM_maximum_forms(); }, 12181},
      {"form name", [&] { return QM_form_name(1, out, sizeof out); }, 12191},
      {"form type", [] { return QM_form_type("CUSTOMERS"); }, 12212},
      {"active", [] { return QM_active_records("CUSTOMERS"); }, 12222},
      {"existing", [] { return QM_existing_records("CUSTOMERS"); }, 12251},
      {"deleted", [] { return QM_deleted_records("CUSTOMERS"); }, 12261},
  };
  const std::int32_t frdrr = session_.db->frdrr;
  // A handle of 0 makes the database count as closed. The real handle is kept and put back at the
  // end, so that the fixture can still close the file.
  session_.db->frdrr = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), kErrorDatabaseNotOpen) << c.label;
    // The first error has to change from case to case, so each call must start with an empty error
    // list; otherwise the location of the first case would remain.
    EXPECT_EQ(first_error(), std::make_pair(-18, c.location)) << c.label;
  }
  session_.db->frdrr = frdrr;
}

TEST_F(Metadata, UserMembersRefuseBeforeSignOn) {
  // The counts include the terminator: 8 + 1 for the style and 9 + 1 for the menu.
  std::memcpy(session_.db->screen_style, "BLUE SKY", 9);
  std::memcpy(session_.db->startup_menu, "MAIN MENU", 10);
  session_.db->help_level = 2;
  EXPECT_EQ(text_of(QM_user_screen_style), "BLUE SKY");
  EXPECT_EQ(text_of(QM_user_startup_menu), "MAIN MENU");
  EXPECT_EQ(QM_user_help_level(), 2);
  // The stored values are still there at level 9, so the refusals come from the level alone. Each
  // is posted one location after the member's check for an open database, for example 12132 after
  // 12131.
  set_level(9);
  char out[32];
  EXPECT_EQ(QM_user_screen_style(out, sizeof out), kErrorSecurityAccessDenied);
  EXPECT_EQ(first_error(), std::make_pair(-39, 12132));
  EXPECT_EQ(QM_user_startup_menu(out, sizeof out), kErrorSecurityAccessDenied);
  EXPECT_EQ(first_error(), std::make_pair(-39, 12142));
  EXPECT_EQ(QM_user_help_level(), kErrorSecurityAccessDenied);
  EXPECT_EQ(first_error(), std::make_pair(-39, 12152));
}

TEST_F(Metadata, FormNameListsTheDictionary) {
  const std::int16_t entries = session_.ds->form_count;
  EXPECT_EQ(text_of([](char* o, std::size_t s) { return QM_form_name(1, o, s); }), "CUSTOMERS");
  // Success returns the form's type, which is 0x0001 for Users and 0 for CUSTOMERS. A result above
  // 0 is therefore not an error.
  EXPECT_EQ(text_of([](char* o, std::size_t s) { return QM_form_name(4, o, s); }, 0x0001), "Users");
  // Record 0 holds the database name, SALES, which starts one byte earlier than a form name does,
  // so its first letter is lost.
  EXPECT_EQ(text_of([](char* o, std::size_t s) { return QM_form_name(0, o, s); }), "ALES")
      << "one byte later";
  char out[32];
  // A caller listing the forms skips a deleted record and stops at the first invalid number. Both
  // are ordinary results of such a loop, so they leave no error behind; a negative number is a
  // mistake and is posted.
  EXPECT_EQ(QM_form_name(2, out, sizeof out), kErrorRecordDeleted);
  EXPECT_EQ(QM_form_name(6, out, sizeof out), kErrorInvalidFormNumber);
  EXPECT_EQ(first_error().first, 0) << "neither the deleted record nor the end is posted";
  EXPECT_EQ(QM_form_name(-1, out, sizeof out), kErrorInvalidFormNumber);
  EXPECT_EQ(first_error(), std::make_pair(-22, 12193));
  EXPECT_EQ(session_.ds->form_count, entries) << "level 1 lists without loading";
}

TEST_F(Metadata, FormNameHidesFormsBelowTheUsersLevel) {
  const std::int16_t entries = session_.ds->form_count;
  // The form is visible if any of its four levels is at least the user's. For level 5, ORDERS
  // offers 4, 4, 4, 4 and is hidden, while CUSTOMERS offers 3, 4, 4, 5 and is shown because of the
  // last.
  set_level(5);
  char out[32];
  EXPECT_EQ(QM_form_name(3, out, sizeof out), kErrorSecurityAccessDenied) << "ORDERS: all four levels are 4";
  EXPECT_EQ(first_error(), std::make_pair(-39, 12196));
  EXPECT_EQ(text_of([](char* o, std::size_t s) { return QM_form_name(1, o, s); }), "CUSTOMERS")
      << "delete security 5 reaches level 5";
  // 4 is not greater than 4, so an equal level is enough.
  set_level(4);
  EXPECT_EQ(text_of([](char* o, std::size_t s) { return QM_form_name(3, o, s); }), "ORDERS");
  EXPECT_EQ(session_.ds->form_count, entries) << "loaded for the test and released";
}

TEST_F(Metadata, FormTypeLoadsAndUnloads) {
  const std::int16_t entries = session_.ds->form_count;
  // The name is found although the dictionary spells it Users: case does not matter.
  EXPECT_EQ(QM_form_type("users"), 0x0001);
  EXPECT_EQ(session_.ds->form_count, entries);
  EXPECT_EQ(QM_form_type("nothing"), kErrorUnknownForm);
  // The last error is compared here because the failed lookup may post errors of its own before
  // this one.
  EXPECT_EQ(last_error(), std::make_pair(-21, 12213));
}

TEST_F(Metadata, RecordCountersAddTheStatementsCounts) {
  // The dictionary has 12 existing and 2 deleted records. The statement's own counts are added to
  // them: 12 + 3 = 15 existing and 2 + 1 = 3 deleted.
  customers_form().saved = 3;
  customers_form().deleted = 1;
  EXPECT_EQ(QM_existing_records("CUSTOMERS"), 15);
  EXPECT_EQ(QM_deleted_records("CUSTOMERS"), 3);
  EXPECT_EQ(QM_active_records("CUSTOMERS"), 12);  // 12 - 2 + 3 - 1
  // A form that is not in the table is loaded for the call.
  const std::int16_t entries = session_.ds->form_count;
  // ORDERS is not loaded at this point, so the unchanged entry count below shows that its
  // temporary entry was released again.
  EXPECT_EQ(QM_existing_records("ORDERS"), 0);
  EXPECT_EQ(session_.ds->form_count, entries);
  EXPECT_EQ(QM_active_records("NOTHING"), kErrorUnknownForm);
  EXPECT_EQ(last_error(), std::make_pair(-21, 12223));
}

TEST_F(Metadata, FormMembers) {
  EXPECT_EQ(QM_form_view_security("CUSTOMERS"), 3);
  EXPECT_EQ(QM_form_modify_security("CUSTOMERS"), 4);
  EXPECT_EQ(QM_form_enter_security("CUSTOMERS"), 4);
  EXPECT_EQ(QM_form_delete_security("CUSTOMERS"), 5);
  EXPECT_EQ(QM_maximum_fields("CUSTOMERS"), 7);
  EXPECT_EQ(text_of([](char* o, std::size_t s) { return QM_form_help("CUSTOMERS", o, s); }), "Customer form");
  const std::int16_t entries = session_.ds->form_count;
  EXPECT_EQ(QM_active_fields("CUSTOMERS"), 6) << "TOTAL is virtual";
  EXPECT_EQ(session_.ds->form_count, entries);

  // Level 4 would satisfy the modify, enter and delete levels, yet every member is refused: the
  // view level alone decides who may ask about the form.
  set_level(4);  // above the form's view security 3
  struct Case {
    std::int32_t (*call)(const char*);
    std::int32_t location;
  };
  for (Case c : {Case{QM_form_view_security, 12293}, Case{QM_form_modify_security, 12303},
                 Case{QM_form_enter_security, 12313}, Case{QM_form_delete_security, 12323},
                 Case{QM_maximum_fields, 12343}}) {
    EXPECT_EQ(c.call("CUSTOMERS"), kErrorSecurityAccessDenied);
    EXPECT_EQ(first_error(), std::make_pair(-39, c.location));
  }
}

TEST_F(Metadata, AFormWithoutAttributesIsRefused) {
  // Makes an entry for ORDERS without reading its definition. The result, 1, is its position after
  // CUSTOMERS.
  ASSERT_EQ(QMI_load_form("ORDERS"), 1);
  // The checks run in a fixed order with rising locations: 12341 for a form that is not in the
  // table, 12342 for missing attributes and 12343 for the security level. Unlike the form type and
  // the record counters, this member does not load the form itself.
  EXPECT_EQ(QM_maximum_fields("ORDERS"), kErrorNoFormAttributes);
  EXPECT_EQ(first_error(), std::make_pair(-24, 12342));
  EXPECT_EQ(QM_field_indices("ORDERS"), kErrorNoFormAttributes);
  EXPECT_EQ(first_error(), std::make_pair(-24, 12562));
  EXPECT_EQ(QM_maximum_fields("NOTHING"), kErrorFormNotOpen);
  EXPECT_EQ(last_error(), std::make_pair(-23, 12341)) << "the lookup failure posted again";
}

TEST_F(Metadata, FieldNumbers) {
  using Member = std::int32_t (*)(const char*, const char*);
  struct Case {
    Member call;
    const char* field;
    std::int32_t expected;
  };
  // Field names are matched without regard to case. A field's size and its key size can differ:
  // JOINED takes 8 bytes in the record but 4 in an index. Letters such as 'C' and 'L' are returned
  // as character codes.
  for (Case c : {
           Case{QM_field_type, "CITY", 1},
           Case{QM_field_number_type, "CUSTOMER NAME", 1},
           Case{QM_field_display_size, "city", 15},
           Case{QM_field_significant_digits, "TOTAL", 0},
           Case{QM_field_data_type, "CITY", 'C'},
           Case{QM_field_key_type, "JOINED", 'L'},
           Case{QM_field_size, "JOINED", 8},
           Case{QM_field_key_size, "JOINED", 4},
           Case{QM_maximum_field_choices, "STATUS", 3},
           Case{QM_field_choice_size, "STATUS", 7},
           Case{QM_field_attributes, "TOTAL", 0xF0},
           Case{QM_field_index_type, "CUSTOMER NAME", 'Y'},
           Case{QM_field_index_type, "CITY", 'Y'},
           Case{QM_field_index_type, "PHONE", 'N'},
           Case{QM_field_view_security, "CITY", 3},
           Case{QM_field_write_security, "CITY", 2},
           Case{QM_field_view_security, "PHONE", 7},
           Case{QM_field_colour, "CITY", 5},
       }) {
    EXPECT_EQ(c.call("CUSTOMERS", c.field), c.expected) << c.field;
  }
  // Index type 0x10 is reported as 'F' instead of 'Y'. The loaded entry is changed directly, so
  // the definition on disk stays as it was.
  customers_form().fields[1].index_type = 0x10;
  EXPECT_EQ(QM_field_index_type("CUSTOMERS", "CITY"), 'F');
  // The entry now holds 0x02 and 0x04, together 0x06, but the call still returns 0x02.
  customers_form().fields[0].attributes |= 0x04;
  EXPECT_EQ(QM_field_attributes("CUSTOMERS", "CUSTOMER NAME"), 0x02) << "bit 0x04 is not reported";
}

TEST_F(Metadata, FieldChecksPostTheirLocations) {
  using Member = std::int32_t (*)(const char*, const char*);
  struct Case {
    Member call;
    const char* field;
    std::int32_t code;
    std::int32_t location;
  };
  // Each case asks a field for something its kind does not have: digits of a text field, storage
  // of a virtual field, choices of a field that is no choice field. The code names the reason and
  // the location names the member that refused.
  for (Case c : {
           Case{QM_field_significant_digits, "CITY", -38, 12394},
           Case{QM_field_data_type, "TOTAL", -34, 12404},
           Case{QM_field_key_type, "TOTAL", -34, 12414},
           Case{QM_field_size, "TOTAL", -34, 12424},
           Case{QM_field_key_size, "TOTAL", -34, 12434},
           Case{QM_maximum_field_choices, "CITY", -35, 12444},
           Case{QM_field_choice_size, "CITY", -35, 12454},
           Case{QM_field_type, "NOWHERE", -31, 12361},
       }) {
    EXPECT_EQ(c.call("CUSTOMERS", c.field), c.code) << c.location;
    EXPECT_EQ(last_error(), std::make_pair(c.code, c.location));
  }
  // Version 8 answers data type and size of virtual fields.
  session_.db->DataEase_version = 8;
  // Only the data type and the size are opened up by the version; the key size of a virtual field
  // is still refused with -34.
  EXPECT_EQ(QM_field_size("CUSTOMERS", "TOTAL"), 4);
  EXPECT_EQ(QM_field_data_type("CUSTOMERS", "TOTAL"), 'L');
  EXPECT_EQ(QM_field_key_size("CUSTOMERS", "TOTAL"), -34);

  // The field's view security: CITY is 3.
  set_level(4);
  EXPECT_EQ(QM_field_type("CUSTOMERS", "CITY"), kErrorSecurityAccessDenied);
  EXPECT_EQ(last_error(), std::make_pair(-39, 12363));
  // The field becomes current before its security is checked, so a refused call changes the
  // session too.
  EXPECT_EQ(session_.db->field, &customers_form().fields[1]) << "the looked-up field stays current";
  EXPECT_EQ(QM_field_type("CUSTOMERS", "CUSTOMER NAME"), 1);
}

TEST_F(Metadata, FieldTexts) {
  // Supplies the form and field names, so that members of the same shape can share text_of. The
  // result must be 0 even when the text is empty.
  auto text = [](auto call, const char* field) {
    return text_of([&](char* o, std::size_t s) { return call("CUSTOMERS", field, o, s); });
  };
  EXPECT_EQ(text(QM_field_format, "CODE"), "AA-000");
  EXPECT_EQ(text(QM_field_format, "PHONE"), "(000)-000-0000");
  EXPECT_EQ(text(QM_field_format, "CITY"), "") << "no mask";
  EXPECT_EQ(text(QM_field_help, "CITY"), "Field help");
  EXPECT_EQ(text(QM_field_help, "PHONE"), "");
  EXPECT_EQ(text(QM_field_derivation, "TOTAL"), "CITY*2");
  EXPECT_EQ(text(QM_field_derivation, "CITY"), "");
  char lower[8], upper[8];
  EXPECT_EQ(QM_field_range("CUSTOMERS", "TOTAL", lower, sizeof lower, upper, sizeof upper), 0);
  EXPECT_STREQ(lower, "1");
  EXPECT_STREQ(upper, "9");
  // The buffers still hold "1" and "9" from the call before, so the empty strings show that a
  // field without a range clears both.
  EXPECT_EQ(QM_field_range("CUSTOMERS", "CITY", lower, sizeof lower, upper, sizeof upper), 0);
  EXPECT_STREQ(lower, "");
  EXPECT_STREQ(upper, "");
}

TEST_F(Metadata, FieldNameByNumber) {
  EXPECT_EQ(text_of([](char* o, std::size_t s) { return QM_field_name("CUSTOMERS", 1, o, s); }), "CITY");
  char out[32];
  // The seven fields are numbered 0 to 6, so a caller can count upwards until this result. Here -1
  // is treated the same way, whereas a form number of -1 is posted as an error.
  EXPECT_EQ(QM_field_name("CUSTOMERS", 7, out, sizeof out), kErrorInvalidFieldNumber);
  EXPECT_EQ(QM_field_name("CUSTOMERS", -1, out, sizeof out), kErrorInvalidFieldNumber);
  EXPECT_EQ(first_error().first, 0) << "-32 is the end of the fields, not posted";
  set_level(4);
  EXPECT_EQ(QM_field_name("CUSTOMERS", 1, out, sizeof out), kErrorSecurityAccessDenied);
  EXPECT_EQ(first_error(), std::make_pair(-39, 12354));
  // As in the lookup by name, the refused field is left as the current one.
  EXPECT_EQ(session_.db->field, &customers_form().fields[1]);
}

TEST_F(Metadata, ChoiceNames) {
  EXPECT_EQ(
      text_of([](char* o, std::size_t s) { return QM_field_choice_name("CUSTOMERS", "STATUS", 2, o, s); }),
      "Closed");
  char small[4];
  // The third choice is cut to three characters and the terminator, and the result is still 0.
  EXPECT_EQ(QM_field_choice_name("CUSTOMERS", "STATUS", 3, small, sizeof small), 0);
  EXPECT_STREQ(small, "On ");
  // Choices count from 1, and 0 stands for a blank field. It has its own result, so a caller can
  // tell a blank from a number that is too high, such as 4 of 3.
  EXPECT_EQ(QM_field_choice_name("CUSTOMERS", "STATUS", 0, small, sizeof small), kErrorFieldBlank);
  EXPECT_EQ(first_error().first, 0) << "choice 0 is not posted";
  EXPECT_EQ(QM_field_choice_name("CUSTOMERS", "STATUS", 4, small, sizeof small), kErrorInvalidChoiceNumber);
  EXPECT_EQ(first_error(), std::make_pair(-36, 12465));
  EXPECT_EQ(QM_field_choice_name("CUSTOMERS", "CITY", 1, small, sizeof small), kErrorFieldNotChoice);
  EXPECT_EQ(first_error(), std::make_pair(-35, 12464));
}

TEST_F(Metadata, ChoiceNumbersCompareInTheDisplaySize) {
  // Loaded attributes are not enough for this member: it also wants the form's data file open, and
  // fdata is still 0.
  EXPECT_EQ(QM_field_choice_number("CUSTOMERS", "STATUS", "closed"), kErrorFormNotOpen);
  EXPECT_EQ(first_error(), std::make_pair(-23, 12473));
  customers_form().fdata = 1;  // the checks only test that it is open
  EXPECT_EQ(QM_field_choice_number("CUSTOMERS", "STATUS", "closed"), 2);
  EXPECT_EQ(QM_field_choice_number("CUSTOMERS", "STATUS", "ON HOLD"), 3);
  // An empty text gives 0, the number that stands for a blank field when choices are looked up by
  // number.
  EXPECT_EQ(QM_field_choice_number("CUSTOMERS", "STATUS", ""), 0);
  // STATUS has a display size of 7, so "clo" is compared with the whole of "Closed" and does not
  // match.
  EXPECT_EQ(QM_field_choice_number("CUSTOMERS", "STATUS", "clo"), kErrorInvalidChoiceNumber);
  EXPECT_EQ(first_error(), std::make_pair(-36, 12477));
  // Field 4 is STATUS. With a size of 3 only "clo" and "Clo" are compared, and they are equal
  // apart from case.
  customers_form().fields[4].display_size = 3;
  EXPECT_EQ(QM_field_choice_number("CUSTOMERS", "STATUS", "clo"), 2) << "three characters decide";
  EXPECT_EQ(QM_field_choice_number("CUSTOMERS", "CITY", "x"), kErrorFieldNotChoice);
  EXPECT_EQ(first_error(), std::make_pair(-35, 12476));
  // TOTAL is virtual and is no choice field either. The virtual check comes first, at 12475, so it
  // decides the result before the choice check at 12476.
  EXPECT_EQ(QM_field_choice_number("CUSTOMERS", "TOTAL", "x"), kErrorVirtualField);
  EXPECT_EQ(first_error(), std::make_pair(-34, 12475));
}

TEST_F(Metadata, IndexMembers) {
  EXPECT_EQ(QM_field_indices("CUSTOMERS"), 3);
  EXPECT_EQ(QM_compound_indices("CUSTOMERS"), 2);
  // Positions count from 0 among the field indexes: CUSTOMER NAME, CITY, JOINED. Position 3 is
  // therefore the first invalid one, and for the two compound indexes it is 2.
  EXPECT_EQ(text_of([](char* o, std::size_t s) { return QM_field_index_name("CUSTOMERS", 1, o, s); }),
            "CITY");
  EXPECT_EQ(text_of([](char* o, std::size_t s) { return QM_compound_index_name("CUSTOMERS", 1, o, s); }),
            "FAST");
  char out[32];
  EXPECT_EQ(QM_field_index_name("CUSTOMERS", 3, out, sizeof out), kErrorInvalidIndexNumber);
  EXPECT_EQ(first_error(), std::make_pair(-46, 12574));
  EXPECT_EQ(QM_compound_index_name("CUSTOMERS", 2, out, sizeof out), kErrorInvalidIndexNumber);
  EXPECT_EQ(first_error(), std::make_pair(-46, 12594));
  // Level 2 would satisfy the form's view level of 3, yet the index names are refused: they were
  // given at level 1 and need more than the right to view the form. The level is checked before
  // the position, at 12572 against 12574.
  set_level(2);
  EXPECT_EQ(QM_field_index_name("CUSTOMERS", 0, out, sizeof out), kErrorSecurityAccessDenied);
  EXPECT_EQ(first_error(), std::make_pair(-39, 12572));
  EXPECT_EQ(QM_compound_index_name("CUSTOMERS", 0, out, sizeof out), kErrorSecurityAccessDenied);
  EXPECT_EQ(first_error(), std::make_pair(-39, 12592));
}

TEST_F(Metadata, CompoundIndexMembers) {
  EXPECT_EQ(QM_compound_index_type("CUSTOMERS", "FAST"), 1);
  EXPECT_EQ(QM_compound_index_type("CUSTOMERS", "by city name"), 0);
  EXPECT_EQ(QM_compound_index_unique("CUSTOMERS", "BY CITY NAME"), 1);
  EXPECT_EQ(QM_compound_index_unknown("CUSTOMERS", "BY CITY NAME"), 0x77);
  EXPECT_EQ(QM_compound_index_fields("CUSTOMERS", "FAST"), 3);
  EXPECT_EQ(QM_compound_key_size("CUSTOMERS", "FAST"), 4) << "a fast-text index of three fields";
  // The key joins its two fields in full, 15 bytes of CITY and 20 of CUSTOMER NAME.
  EXPECT_EQ(QM_compound_key_size("CUSTOMERS", "BY CITY NAME"), 35);
  auto field = [](std::int32_t position) {
    // The inner function keeps its own copy of the position, because it is called after the outer
    // one has returned.
    return [position](char* o, std::size_t s) {
      return QM_compound_index_field_name("CUSTOMERS", "BY CITY NAME", position, o, s);
    };
  };
  // Positions follow the order of the key, not of the form, where CUSTOMER NAME comes before CITY.
  EXPECT_EQ(text_of(field(0)), "CITY");
  EXPECT_EQ(text_of(field(1)), "CUSTOMER NAME");
  char out[32];
  // The key has two fields, so position 2 is one past the end. Unlike the field name by number,
  // this member posts the -32.
  EXPECT_EQ(field(2)(out, sizeof out), kErrorInvalidFieldNumber);
  EXPECT_EQ(first_error(), std::make_pair(-32, 12643));
  EXPECT_EQ(QM_compound_index_type("CUSTOMERS", "NOWHERE"), kErrorUnknownIndex);
  EXPECT_EQ(last_error(), std::make_pair(-45, 12601));
}

}  // namespace
