// Field reads by resolved form and field numbers answer exactly what the
// reads by name answer: values, blank results, comparisons, error codes and
// their locations, and the current form and field they leave.
#include <cstring>
#include <string>

#include "engine/compare.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/field_values.h"
#include "engine/lookup.h"
#include "platform/heap.h"
#include "platform/log.h"
#include "records_fixture.h"

namespace {

using records_test::Bytes;
using records_test::FieldDef;

// Outside starts at 75 and is 10 long, so it ends at 85, past this length.
constexpr std::uint16_t kRecordLength = 80;

// The columns are name, type, position and length, then numeric type, display size and significant
// digits; a mask comes last. Both forms are built from this one list, so a field has the same
// number in either.
const std::vector<FieldDef> kFields = {
    {"Name", 1, 4, 10},           {"Small", 3, 14, 1},
    {"Short", 3, 15, 2},          {"Long", 3, 17, 4},
    {"Float", 3, 21, 4, 1, 8, 5}, {"Double", 3, 25, 8, 0, 10, 2},
    {"Born", 4, 33, 4, 1},        {"Time", 5, 37, 6, 0, 8, 0, 2, "00:00:00"},
    {"Answer", 8, 43, 1},         {"Memo", 13, 44, 12},
    {"Outside", 1, 75, 10},
};

// What one call answered and left behind.
struct Outcome {
  std::int32_t result;
  // Still the marker 10000 if the call posted no error.
  std::int32_t location;
  // The output buffer up to its first NUL, or its question marks if the call wrote nothing.
  std::string value;
  // Compared as a pointer: both calls must leave the very same definition current, not one that
  // merely looks alike.
  const Field* field;

  // Compares member by member, so a single EXPECT_EQ covers result, location, text and current
  // field.
  bool operator==(const Outcome&) const = default;
};

// Opens CUST as form 0 and ORDERS as form 1. The tests make each call once by name and once by
// number and require equal outcomes.
class FieldAtTest : public records_test::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    for (const char* name : {"CUST", "ORDERS"}) {
      // The temporary file name lives until the end of this statement, so the pointer may be used
      // during the call but must not be kept after it.
      Form& form = add_loaded_form(name, (std::string(name) + ".DAT").c_str(), kRecordLength, kFields);
      set_choices(form, 0, {"YES", "NO"});
      mark_open(form);
    }
  }

  Form& form(int number) { return ds_->forms[number]; }
  // Searches CUST, and the answer holds for ORDERS because their field lists are identical. An
  // unknown name records a failure and returns 0, so the test goes on with a usable index.
  int number_of(const char* field) {
    for (int i = 0; i < form(0).field_count; ++i)
      if (std::strcmp(form(0).fields[i].name, field) == 0) return i;
    ADD_FAILURE() << field;
    return 0;
  }
  // Writes straight into the record buffer, past the engine's checks, so values that a put would
  // refuse can be set up as well.
  void store(int form_number, const char* field, const Bytes& bytes) {
    const Field& f = form(form_number).fields[number_of(field)];
    std::memcpy(form(form_number).record + f.position, bytes.data(), bytes.size());
  }

  // The last error is reset to a marker so that a call posting nothing shows.
  template <class Call>
  Outcome run(Call call) {
    QMI_error(-1, 10000);
    char out[64];
    // The filling makes a missing write visible, and the last byte is set to NUL so that building
    // the string stays inside the buffer even if the call leaves it untouched.
    std::memset(out, '?', sizeof out);
    out[sizeof out - 1] = '\0';
    std::int32_t result = call(out, sizeof out);
    return {result, QM_last_error_location(), std::string(out), db_->field};
  }
};

struct ValueCase {
  const char* field;
  Bytes bytes;  // stored at the field's position in CUST's record
};

// Numbers are stored low byte first: 0x39 0x30 is 12345, 0x40 0xE2 0x01 0x00 is 123456, the Float
// is 1.5 and the first Double is 3.5. Most fields also appear with their blank image, such as 0x80
// for Small or a lone sign bit for Double.
const ValueCase kValues[] = {
    {"Name", {'A', 'n', 'n', 'a', 0}},
    {"Name", {0}},
    {"Small", {0xF9}},
    {"Small", {0x80}},
    {"Short", {0x39, 0x30}},
    {"Short", {0x00, 0x80}},
    {"Long", {0x40, 0xE2, 0x01, 0x00}},
    {"Long", {0x00, 0x00, 0x00, 0x80}},
    {"Float", {0x00, 0x00, 0xC0, 0x3F}},
    {"Double", {0, 0, 0, 0, 0, 0, 0x0C, 0x40}},
    {"Double", {0, 0, 0, 0, 0, 0, 0, 0x80}},
    {"Born", {0x10, 0x27, 0x0B, 0x00}},
    {"Born", {0, 0, 0, 0}},
    {"Time", {'1', '2', '3', '0', '0', '0'}},
    {"Answer", {2}},
    {"Answer", {0}},
    {"Answer", {9}},  // above the choice count
    {"Memo", {'l', 'o', 'n', 'g', 0}},
    {"Outside", {}},  // lies past the record: a damaged definition
};

TEST_F(FieldAtTest, ValuesBlanksAndComparisonsAgreeWithTheByNameCalls) {
  // One pattern serves all types. Its first two or four bytes read as 12345, equal to the stored
  // Short, and as a double it lies just above the stored 3.5. What a comparison yields does not
  // matter here, only that both calls agree.
  const std::uint8_t probe[8] = {0x39, 0x30, 0, 0, 0, 0, 0x0C, 0x40};
  for (const ValueCase& c : kValues) {
    if (!c.bytes.empty()) store(0, c.field, c.bytes);
    const int n = number_of(c.field);
    // The reference outcome comes from the by-name call, and run resets the error and the buffer
    // before each call, so neither call can inherit an answer from the other.
    Outcome by_name =
        run([&](char* out, std::size_t size) { return QM_get_field("CUST", c.field, out, size); });
    Outcome by_number = run([&](char* out, std::size_t size) { return QM_get_field_at(0, n, out, size); });
    EXPECT_EQ(by_name, by_number) << c.field;
    EXPECT_EQ(run([&](char*, std::size_t) { return QM_field_blank("CUST", c.field); }),
              run([&](char*, std::size_t) { return QM_field_blank_at(0, n); }))
        << c.field;
    EXPECT_EQ(run([&](char*, std::size_t) { return QM_compare_field("CUST", c.field, probe); }),
              run([&](char*, std::size_t) { return QM_compare_field_at(0, n, probe); }))
        << c.field;
    // Outcome has no member for the current form, so it is checked on its own.
    EXPECT_EQ(db_->form, &form(0));
  }
}

TEST_F(FieldAtTest, TwoFieldsCompareAsByNameAcrossForms) {
  // Different values in the two forms make a mix-up visible: CUST against ORDERS is 5 against 7,
  // and swapped sides must change the sign.
  store(0, "Long", {0x05, 0, 0, 0});
  store(1, "Long", {0x07, 0, 0, 0});
  const int lng = number_of("Long");
  const int shrt = number_of("Short");
  // Numbers and names in a row must describe the same two fields. For unknown ones, 99 and 5 lie
  // outside the tables just as "Nobody" and "NOFORM" are missing from them.
  struct Pair {
    int form1, field1, form2, field2;
    const char *name1, *fname1, *name2, *fname2;
  };
  const Pair pairs[] = {
      {0, lng, 1, lng, "CUST", "Long", "ORDERS", "Long"},
      {1, lng, 0, lng, "ORDERS", "Long", "CUST", "Long"},
      {0, lng, 0, lng, "CUST", "Long", "CUST", "Long"},
      {0, lng, 1, shrt, "CUST", "Long", "ORDERS", "Short"},  // -37
      {0, lng, 1, 99, "CUST", "Long", "ORDERS", "Nobody"},   // second side unknown
      {5, lng, 1, lng, "NOFORM", "Long", "ORDERS", "Long"},  // first side unknown
  };
  for (const Pair& p : pairs) {
    Outcome by_name =
        run([&](char*, std::size_t) { return QM_compare_fields(p.name1, p.fname1, p.name2, p.fname2); });
    Outcome by_number =
        run([&](char*, std::size_t) { return QM_compare_fields_at(p.form1, p.field1, p.form2, p.field2); });
    EXPECT_EQ(by_name, by_number) << p.name1 << "." << p.fname1 << " " << p.name2 << "." << p.fname2;
  }
}

// Numbers outside the table fail as unknown names do, for every call.
TEST_F(FieldAtTest, NumbersOutsideTheTableAreUnknownFormsAndFields) {
  // Pairs a number outside the table with a name that does not exist. The field count and form
  // number 2 are the first values past the end, and -1 is the last one before the start.
  struct BadCase {
    int form_number, field_number;
    const char* form_name;
    const char* field_name;
    std::int32_t code;
  };
  const BadCase cases[] = {
      {0, -1, "CUST", "Nobody", kErrorUnknownField},
      {0, form(0).field_count, "CUST", "Nobody", kErrorUnknownField},
      {1, 1000, "ORDERS", "Nobody", kErrorUnknownField},
      {2, 0, "NOFORM", "Name", kErrorFormNotOpen},
      {-1, 0, "NOFORM", "Name", kErrorFormNotOpen},
  };
  const std::uint8_t probe[8] = {};
  for (const BadCase& c : cases) {
    Outcome by_name =
        run([&](char* out, std::size_t size) { return QM_get_field(c.form_name, c.field_name, out, size); });
    // Checking the by-name result against a fixed code keeps the two calls from agreeing on a
    // wrong answer.
    EXPECT_EQ(by_name.result, c.code);
    EXPECT_EQ(by_name, run([&](char* out, std::size_t size) {
                return QM_get_field_at(c.form_number, c.field_number, out, size);
              }));
    EXPECT_EQ(run([&](char*, std::size_t) { return QM_field_blank(c.form_name, c.field_name); }),
              run([&](char*, std::size_t) { return QM_field_blank_at(c.form_number, c.field_number); }));
    EXPECT_EQ(
        run([&](char*, std::size_t) { return QM_compare_field(c.form_name, c.field_name, probe); }),
        run([&](char*, std::size_t) { return QM_compare_field_at(c.form_number, c.field_number, probe); }));
    // A failed lookup must leave no field number behind from an earlier success.
    EXPECT_EQ(ds_->field_number, -1);
  }
}

TEST_F(FieldAtTest, ReadingChecksAgreeWithTheByNameCalls) {
  const int n = number_of("Name");
  Field& name = form(0).fields[n];
  // Runs the same read both ways under whatever state the test has just set up; the argument
  // labels the failure message.
  auto same = [&](const char* what) {
    EXPECT_EQ(run([&](char* out, std::size_t size) { return QM_get_field("CUST", "Name", out, size); }),
              run([&](char* out, std::size_t size) { return QM_get_field_at(0, n, out, size); }))
        << what;
  };
  db_->security_level = 5;
  // A view security below the level 5 of the database refuses the read.
  name.view_security = 4;
  same("view security");
  // Raised above the level first, so that the next refusal comes from the virtual attribute and
  // not from security. The attribute is cleared again below for the same reason.
  name.view_security = 7;
  name.attributes = kFieldVirtual;
  same("virtual");
  name.attributes = 0;
  // A data file handle of 0 is what makes a form count as closed.
  form(0).fdata = 0;
  same("closed form");
}

TEST_F(FieldAtTest, FindingNumbersMatchesTheLookupAndPostsNothing) {
  struct FindCase {
    const char* form_name;
    const char* field_name;
    std::int32_t result;
    std::int16_t form_number, field_number;
  };
  // The lower-case row finds form 1 and field 5, so names match without regard to case. Failed
  // searches, null names included, must return -1 for both numbers.
  const FindCase cases[] = {
      {"CUST", "Name", 0, 0, 0},
      {"orders", "double", 0, 1, 5},
      {"ORDERS", "Memo", 0, 1, 9},
      {"CUST", "Nobody", kErrorUnknownField, -1, -1},
      {"NOFORM", "Name", kErrorFormNotOpen, -1, -1},
      {nullptr, nullptr, kErrorFormNotOpen, -1, -1},
  };
  for (const FindCase& c : cases) {
    QMI_error(-1, 10000);
    // 7 is not an expected answer in any row, so an output the call fails to set is noticed.
    std::int16_t form_number = 7;
    std::int16_t field_number = 7;
    EXPECT_EQ(QM_find_field_number(c.form_name, c.field_name, form_number, field_number), c.result);
    EXPECT_EQ(form_number, c.form_number);
    EXPECT_EQ(field_number, c.field_number);
    // The marker set above is still the last location, which shows that the search reported its
    // failure through the result alone.
    EXPECT_EQ(QM_last_error_location(), 10000);
    if (c.result == 0) {
      // The by-name lookup runs after the marker check because it also changes the current form
      // and field numbers, which the next expectation reads.
      EXPECT_EQ(QMI_get_field_number(c.form_name, c.field_name), c.field_number);
      EXPECT_EQ(ds_->form_number, c.form_number);
    }
  }
}

// The debug log reads the same for either form of a call.
TEST_F(FieldAtTest, DebugLinesAreTheByNameLines) {
  store(0, "Long", {0x05, 0, 0, 0});
  store(1, "Long", {0x07, 0, 0, 0});
  const int lng = number_of("Long");
  // With an alias set, the by-number calls have to log "C", the name a by-name caller would use
  // here, and not "CUST".
  form(0).alias = platform::heap_strdup("C", "alias");
  // Logging has to be open before anything is compared. Otherwise both sides would be empty
  // strings and would match without testing anything.
  ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
  ASSERT_TRUE(QMI_debug_is_open());
  char out[16];
  // Returns just the text added by one call, by remembering the log's length beforehand and
  // cutting there.
  auto logged = [&](auto call) {
    const std::size_t before = log_text(platform::LogId::Engine).size();
    call();
    return log_text(platform::LogId::Engine).substr(before);
  };
  EXPECT_EQ(logged([&] { QM_get_field("C", "Long", out, sizeof out); }),
            logged([&] { QM_get_field_at(0, lng, out, sizeof out); }));
  EXPECT_EQ(logged([&] { QM_field_blank("ORDERS", "Long"); }), logged([&] { QM_field_blank_at(1, lng); }));
  // out is the value to compare with here, and it was filled by the reads above, so those must
  // come first.
  EXPECT_EQ(logged([&] { QM_compare_field("C", "Long", out); }),
            logged([&] { QM_compare_field_at(0, lng, out); }));
  EXPECT_EQ(logged([&] { QM_compare_fields("C", "Long", "ORDERS", "Long"); }),
            logged([&] { QM_compare_fields_at(0, lng, 1, lng); }));
  const std::string lines = logged([&] { QM_get_field_at(0, lng, out, sizeof out); });
  // Fixes the wording and the position at the very start of the added text, which the equality
  // checks alone would not do.
  EXPECT_EQ(lines.find("QM_get_field (C, Long)\n"), 0u) << lines;
  QM_set_debug(0);
}

}  // namespace
