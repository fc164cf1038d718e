/*
 * Tests how the engine turns error codes into text, keeps them and shows them. QMI_error records a
 * code with its location and the current operation in the environment: the first error stays until
 * QM_first_error reads it, while the last error follows each new one. Without an environment there
 * is nowhere to keep the code, so a box appears and the readers answer -99. While a database is
 * open, codes -91 to -96 and -99 also raise a system error, which has its own box and the result
 * -90.
 */
#include "engine/errors.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "engine/engine.h"
#include "engine/engine_fixture.h"

namespace {

using engine_test::add_form;
using engine_test::add_indexes;
using engine_test::Box;
using engine_test::EngineTest;

using ErrorsTest = EngineTest;

// The engine's codes and their texts, as DataEase documents them.
constexpr struct {
  std::int16_t code;
  const char* text;
} kListedMessages[] = {
    {-10, "Invalid DOS Version"},
    {-12, "Database Already Open"},
    {-13, "Invalid Directory"},
    {-14, "Unknown Database"},
    {-15, "Database Locked"},
    {-16, "Invalid User Name"},
    {-17, "Invalid Password"},
    {-18, "Database Not Open"},
    {-19, "Too Many Open Files"},
    {-21, "Unknown Form"},
    {-22, "Invalid Form Number"},
    {-23, "Form Not Open"},
    {-24, "No Form Attributes"},
    {-31, "Unknown Field"},
    {-32, "Invalid Field Number"},
    {-33, "Field Not Indexed"},
    {-34, "Virtual Field"},
    {-35, "Field Not Choice"},
    {-36, "Invalid Choice Number"},
    {-37, "Field Type Mismatch"},
    {-38, "Field Type Not Numeric"},
    {-39, "Security Access Denied"},
    {-40, "Field Blank"},
    {-41, "Required Field Blank"},
    {-42, "Record Not Unique"},
    {-43, "Matching Key Not Found"},
    {-44, "No Current Record"},
    {-45, "Unknown Index"},
    {-46, "Invalid Index Number"},
    {-51, "Record Deleted"},
    {-59, "End Of File"},
    {-60, "Duplicate Identifier"},
    {-61, "Record Modified"},
    {-62, "Record Locked"},
    {-63, "Possible Deadlock"},
    {-64, "Form Not Locked"},
    {-65, "Form Already Locked"},
    {-66, "Index Not Locked"},
    {-67, "Index Already Locked"},
    {-68, "Record Not Locked"},
    {-69, "Record Already Locked"},
    {-70, "Invalid Lock Type"},
    {-71, "Memory Allocation Failure"},
    {-90, "Reported Fatal System Error"},
    {-99, "Fatal System Error"},
};

// The expected text of any code: its listed text, "No Error" for 0 and
// above, "Unknown Error" for every other code (codes only ever posted, such
// as -91 to -96, included).
std::string expected_message(std::int16_t code) {
  if (code >= 0) return "No Error";
  for (const auto& entry : kListedMessages)
    if (entry.code == code) return entry.text;
  return "Unknown Error";
}

TEST(ErrorMessages, EveryCodeHasItsText) {
  for (const auto& entry : kListedMessages) {
    EXPECT_STREQ(QM_error_message(entry.code), entry.text) << entry.code;
    EXPECT_STREQ(QMI_error_message(entry.code), entry.text) << entry.code;
  }
}

TEST(ErrorMessages, EverySixteenBitCodeReadsItsTextAndNoOther) {
  int wrong = 0;
  // The counter is an int because a 16-bit one could not go past INT16_MAX, and the loop would not
  // end.
  for (int value = INT16_MIN; value <= INT16_MAX; ++value) {
    const auto code = static_cast<std::int16_t>(value);
    const std::string expected = expected_message(code);
    // As expected is a std::string, these comparisons look at the characters and not at the
    // pointers.
    if (expected != QM_error_message(code) || expected != QMI_error_message(code)) {
      ADD_FAILURE() << "code " << code << ": \"" << QM_error_message(code) << "\", expected \"" << expected
                    << "\"";
      if (++wrong == 10) break;  // enough to see the pattern
    }
  }
}

TEST_F(ErrorsTest, WithoutEnvironmentTheErrorOnlyShowsABox) {
  // QMI_error returns the code it was given, so an operation can post an error and return it in
  // one step.
  EXPECT_EQ(QMI_error(-62, 18112), -62);
  EXPECT_EQ(boxes_, (std::vector<Box>{{"Error -62 @ Location 18112", "Error Message"}}));
  // These values do not come from the error just posted: -62 was shown but not kept, and -99 with
  // "SYSTEM_ERROR" stands for having no environment to ask.
  EXPECT_EQ(QM_last_error(), -99);
  EXPECT_EQ(QM_last_error_location(), -99);
  EXPECT_EQ(QM_first_error(), -99);
  EXPECT_EQ(QM_first_error_location(), -99);
  EXPECT_STREQ(QM_first_error_operation(), "SYSTEM_ERROR");
  EXPECT_STREQ(QM_last_error_operation(), "SYSTEM_ERROR");
  EXPECT_STREQ(QM_operation_name(), "");
}

TEST_F(ErrorsTest, FirstErrorIsKeptUntilReadAndLastErrorFollows) {
  open_env();
  QMI_set_operation("QM_open_form");
  EXPECT_EQ(QMI_error(-21, 13151), -21);
  QMI_set_operation("QM_read_record");
  EXPECT_EQ(QMI_error(-44, 18113), -44);
  EXPECT_EQ(QMI_error(-59, 18141), -59);
  EXPECT_TRUE(boxes_.empty());  // display_errors is off

  // Of the three errors, -21 is kept as the first and -59 as the last. The -44 between them can no
  // longer be read.
  EXPECT_EQ(QM_last_error(), -59);
  EXPECT_EQ(QM_last_error_location(), 18141);
  EXPECT_STREQ(QM_last_error_operation(), "QM_read_record");
  // Location and operation are read before the code, because QM_first_error gives up the kept
  // error: its second call returns 0.
  EXPECT_EQ(QM_first_error_location(), 13151);
  EXPECT_STREQ(QM_first_error_operation(), "QM_open_form");
  EXPECT_EQ(QM_first_error(), -21);
  EXPECT_EQ(QM_first_error(), 0);

  QMI_set_operation("QM_save_record");
  EXPECT_EQ(QMI_error(-42, 19111), -42);  // the next error becomes the first
  EXPECT_EQ(QM_first_error_location(), 19111);
  EXPECT_STREQ(QM_first_error_operation(), "QM_save_record");
  EXPECT_EQ(QM_first_error(), -42);
}

TEST_F(ErrorsTest, DisplayErrorsShowsEveryError) {
  open_env();
  QM_set_display_errors(1);
  QMI_error(-62, 18112);
  QMI_error(-18, 11311);
  EXPECT_EQ(boxes_, (std::vector<Box>{{"Error -62 @ Location 18112", "Error Message"},
                                      {"Error -18 @ Location 11311", "Error Message"}}));
}

TEST_F(ErrorsTest, CodesBelowMinus90StayAsTheyAreWithoutADatabase) {
  open_session();
  // open_session leaves frdrr at 0, so no database counts as open. With one open, most of these
  // codes give a different result, as the next test shows.
  for (std::int16_t code : std::initializer_list<std::int16_t>{-91, -92, -93, -94, -95, -96, -97, -99}) {
    EXPECT_EQ(QMI_error(code, 13161), code);
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ErrorsTest, CodesBelowMinus90BecomeSystemErrorsWithADatabase) {
  auto [env, db, ds] = open_session();
  fake_open_database(db);
  Form& form = add_form(ds, "CUSTOMERS");
  add_indexes(form, {"CUSTOMER NO"}, {});
  // The boxes take their first line from the current form and index: the form's name for -91, -92,
  // -93 and -95, the index's name for -94. Both must therefore be set before the table is run.
  db->form = &form;
  db->index = &form.indexes[0];

  const struct {
    std::int16_t code;
    const char* box;  // nullptr: no box, the code becomes -99
    std::int32_t result;
  } table[] = {
      {-91, "CUSTOMERS\nSystem Description File is Missing [13161]\n", -90},
      {-92, "CUSTOMERS\nForm Description File is Missing [13161]\n", -90},
      {-93, "CUSTOMERS\nInvalid Form Description File [13161]\n", -90},
      {-94, "CUSTOMER NO\nField Index File is Missing [13161]\n", -90},
      {-95, "CUSTOMERS\nForm Data File is Missing [13161]\n", -90},
      {-96, " \nSystem File is Missing [13161]\n", -90},
      {-99, "Unknown\nSystem Error [13161]\n", -90},
      {-97, nullptr, -99},
      {-98, nullptr, -99},
      {-100, nullptr, -99},
      {-90, nullptr, -90},
      {-62, nullptr, -62},
  };
  for (const auto& entry : table) {
    SCOPED_TRACE(entry.code);
    boxes_.clear();
    // Reading the first error clears what the previous row left. Otherwise the code of this row
    // could not become the first error.
    QM_first_error();
    EXPECT_EQ(QMI_error(entry.code, 13161), entry.result);
    if (entry.box != nullptr) {
      EXPECT_EQ(boxes_, (std::vector<Box>{{entry.box, "System Error"}}));
      // The original code stays the first error, the system error is last.
      EXPECT_EQ(QM_last_error(), -90);
      EXPECT_EQ(QM_last_error_location(), 13161);
      EXPECT_EQ(QM_first_error(), entry.code);
    } else {
      EXPECT_TRUE(boxes_.empty());
      // For -97, -98 and -100 the result and the record differ: QMI_error returns -99, but the
      // last error keeps the code as it was posted.
      EXPECT_EQ(QM_last_error(), entry.code);
    }
  }
}

TEST_F(ErrorsTest, SystemErrorPostsMinus90AtItsLocation) {
  open_env();
  // The box appears although no database is open and display_errors was not turned on, unlike the
  // box of QMI_error when an environment exists.
  EXPECT_EQ(QMI_system_error("CONFIGUR.DAT", "System File is Missing", 18334), -90);
  EXPECT_EQ(boxes_, (std::vector<Box>{{"CONFIGUR.DAT\nSystem File is Missing [18334]\n", "System Error"}}));
  EXPECT_EQ(QM_last_error(), -90);
  EXPECT_EQ(QM_last_error_location(), 18334);
}

TEST_F(ErrorsTest, AStandardContainerRunningOutOfMemoryEndsTheOperationWithMinus71) {
  open_env();
  // QMI_guarded catches the exception and posts -71 at the location passed to it. When nothing is
  // thrown, the callable's own value comes through, as the 7 below shows.
  std::int32_t result = QMI_guarded(24151, []() -> std::int32_t { throw std::bad_alloc(); });
  EXPECT_EQ(result, -71);
  EXPECT_EQ(QM_last_error_location(), 24151);
  EXPECT_EQ(QMI_guarded(24151, [] { return 7; }), 7);
}

TEST_F(ErrorsTest, PerrorPrintsPrefixAndMessage) {
  open_env();
  QMI_error(-45, 20251);
  testing::internal::CaptureStdout();
  QM_perror("open", -14);
  // Code 0 prints nothing, not even the prefix, so "quiet" is absent from the expected output.
  QM_perror("quiet", 0);
  // QM_perror only prints. The -14 above was not posted, so both the first and the last error are
  // still -45, "Unknown Index".
  QM_print_first_error("first");
  QM_print_last_error("last");
  // With no environment current the last error reads as -99, whose text is "Fatal System Error".
  QM_set_env(nullptr);
  QM_print_last_error("none");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "open: Unknown Database\nfirst: Unknown Index\nlast: Unknown Index\nnone: Fatal System Error\n");
}

}  // namespace
