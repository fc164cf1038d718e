// The demo sales database as the command-line builder writes it, read back
// field by field, every form and every record, as demo.json says.
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "built_databases/built_fixture.h"
#include "database/metadata.h"

namespace {

using namespace built_test;

// The cast to unsigned char matters: std::toupper is undefined for a negative char, which a byte
// above 127 can be.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// SetUp parses the schema into schema_, has the external builder turn the same file into a
// database, and opens that. The test then walks schema_ and hands each value to check_field, so
// the expected side comes from the JSON and the actual side from the engine.
class Demo : public BuiltTest {
 protected:
  void SetUp() override {
    BuiltTest::SetUp();
    std::ifstream in(VARNHOLT_DEMO_SCHEMA, std::ios::binary);
    // The extra parentheses around the first iterator stop this line from being parsed as a
    // function declaration.
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    ASSERT_EQ(dbbuild::parse_schema(json, &schema_, &error), dbbuild::kBuildOk) << error;
    // The single quotes keep a path with spaces together as one shell argument.
    const std::string command = std::string("'") + VARNHOLT_BUILD_DB + "' '" + VARNHOLT_DEMO_SCHEMA + "' '" +
                                db_.string() + "' '" + de_.string() + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code, and WEXITSTATUS means something only
    // once WIFEXITED holds. A fatal failure here also keeps the test body from running.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    open_session();
    char file[13];
    ASSERT_EQ(QM_get_database_filename(db_.c_str(), "sales", file, sizeof file), 0);
    ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
    // The fifth character of the file name found for "sales" is the letter the database is opened
    // by.
    ASSERT_EQ(QM_open_database(db_.c_str(), file[4]), 0);
  }

  // Checks the current record's field `f` against the schema's value.
  void check_field(const char* form, const FieldDef& f, const Value* value) {
    SCOPED_TRACE(f.name);
    const char* name = f.name.c_str();
    // A field the record doesn't name and one given as blank are the same case. Both return before
    // the reads below, which expect a value.
    if (value == nullptr || value->kind == Value::Kind::Blank) {
      EXPECT_EQ(QM_field_blank(form, name), kErrorFieldBlank);
      return;
    }
    EXPECT_EQ(QM_field_blank(form, name), 0);
    char raw[300] = {};
    ASSERT_EQ(QM_get_field(form, name, raw, sizeof raw), 0);
    const std::string shown = display(form, name);
    switch (f.type) {
      case dbbuild::kText:
      case dbbuild::kNumericString:
      case dbbuild::kLongText:
        EXPECT_EQ(std::string(raw), value->text);
        if (f.type != dbbuild::kNumericString) {
          EXPECT_EQ(shown, value->text);
        } else if (f.format == 4 && value->text.size() == 10) {  // the phone mask (000)-000-0000
          // For example, "1234567890" is stored as it stands and shown as "(123)-456-7890".
          const std::string& t = value->text;
          EXPECT_EQ(shown, "(" + t.substr(0, 3) + ")-" + t.substr(3, 3) + "-" + t.substr(6));
        } else {
          ADD_FAILURE() << "no expected display for format " << f.format;
        }
        break;
      case dbbuild::kNumber: {
        double got = 0;
        const int length = QM_field_size(form, name);
        if (f.numeric_type == 0) {
          std::int64_t v = 0;
          // Two bytes, low byte first: FE FF makes 0xFFFE, which the cast to 16 bits turns into
          // -2.
          if (length == 2)
            v = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[0]) |
                                          (static_cast<std::uint8_t>(raw[1]) << 8));
          if (length == 4) {
            std::uint32_t u = 0;
            // Starts from the highest byte, so 01 02 00 00 gives 0x201, or 513.
            for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<std::uint8_t>(raw[i]);
            // The signed 32-bit step comes before widening; without it a stored -1 would become
            // 4294967295.
            v = static_cast<std::int32_t>(u);
          }
          EXPECT_EQ(v, value->integer);
          EXPECT_EQ(shown, std::to_string(value->integer));
          break;
        }
        ASSERT_EQ(length, 8);
        std::memcpy(&got, raw, 8);
        // A whole number in the schema may arrive as an integer even for a floating-point field.
        const double want =
            value->kind == Value::Kind::Real ? value->real : static_cast<double>(value->integer);
        EXPECT_DOUBLE_EQ(got, want);
        char text[40];
        // The 1 is for the decimal point: a display size of 10 with 7 significant digits leaves 2
        // decimals.
        const int decimals = f.display_size - f.significant_digits - 1;
        std::snprintf(text, sizeof text, "%.*f", decimals, want);
        EXPECT_EQ(shown, text);
        break;
      }
      case dbbuild::kDate: {
        const std::string& t = value->text;  // YYYY-MM-DD
        if (f.numeric_type == 1) {
          // 1998-03-07 is stored as "07031998" and shown as "07/03/1998", day first with the full
          // year.
          EXPECT_EQ(std::string(raw), t.substr(8, 2) + t.substr(5, 2) + t.substr(0, 4));
          EXPECT_EQ(shown, t.substr(8, 2) + "/" + t.substr(5, 2) + "/" + t.substr(0, 4));
        } else {  // the demo's date standard 1: MMDDYY
          // The same date is stored here as "030798" and shown as "03/07/98".
          EXPECT_EQ(std::string(raw), t.substr(5, 2) + t.substr(8, 2) + t.substr(2, 2));
          EXPECT_EQ(shown, t.substr(5, 2) + "/" + t.substr(8, 2) + "/" + t.substr(2, 2));
        }
        break;
      }
      case dbbuild::kTime:
        // 14:05:30 is stored as "140530"; the colons exist only in the displayed form.
        EXPECT_EQ(std::string(raw),
                  value->text.substr(0, 2) + value->text.substr(3, 2) + value->text.substr(6, 2));
        EXPECT_EQ(shown, value->text);
        break;
      case dbbuild::kChoice:
        // Case is ignored because a record may spell a choice differently from the choice list.
        EXPECT_EQ(upper(shown), upper(value->text));
        break;
      default:
        ADD_FAILURE() << "field type " << int{f.type};
    }
  }

  Schema schema_;
};

TEST_F(Demo, EveryRecordOfEveryFormReadsBackAsTheSchemaSays) {
  EXPECT_EQ(QM_user_sign_on("clerk", "orders"), 4);
  // The menu is asked for while clerk is still signed on, before the MANAGER sign-on below.
  char menu[22] = {};
  ASSERT_EQ(QM_user_startup_menu(menu, sizeof menu), 0);
  EXPECT_STREQ(menu, "Order Entry");
  ASSERT_EQ(QM_user_sign_on("MANAGER", "SECRET"), 1);
  char name[22] = {};
  ASSERT_EQ(QM_database_name(name, sizeof name), 0);
  EXPECT_STREQ(name, "SALES");
  EXPECT_EQ(QM_date_standard(), 1);
  EXPECT_EQ(QM_base_year(), 50);

  // Without a fixed count, a schema with no forms would pass through the loops below unchecked.
  ASSERT_EQ(schema_.forms.size(), 3u);
  // Form numbers start at 1, and the first two are not from the schema. With three forms n runs
  // from 1 to 5, and n = 3 is schema_.forms[0].
  for (std::int32_t n = 1; n <= 2 + static_cast<std::int32_t>(schema_.forms.size()); ++n) {
    char listed[22] = {};
    EXPECT_GE(QM_form_name(n, listed, sizeof listed), 0);
    if (n > 2) {
      EXPECT_EQ(std::string(listed), schema_.forms[static_cast<std::size_t>(n - 3)].name);
    }
  }
  for (const FormDef& form : schema_.forms) {
    SCOPED_TRACE(form.name);
    const char* fname = form.name.c_str();
    EXPECT_EQ(QM_form_type(fname), form.type);
    ASSERT_GE(QM_open_form(fname, ""), 0);
    ASSERT_EQ(QM_maximum_fields(fname), static_cast<std::int32_t>(form.fields.size()));
    // Field numbers start at 0, unlike form numbers.
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
      char field_name[22] = {};
      ASSERT_EQ(QM_field_name(fname, static_cast<std::int32_t>(i), field_name, sizeof field_name), 0);
      EXPECT_EQ(std::string(field_name), form.fields[i].name);
      EXPECT_EQ(QM_field_type(fname, field_name), form.fields[i].type);
    }
    std::int32_t live = 0;
    for (std::size_t r = 0; r < form.records.size(); ++r) {
      SCOPED_TRACE(r);
      const dbbuild::Record& rec = form.records[r];
      // A deleted record keeps its number, so r matches the schema's position throughout, and a
      // successful read returns that number.
      const std::int32_t rc = QM_read_record(fname, static_cast<std::int32_t>(r));
      if (rec.deleted) {
        EXPECT_EQ(rc, kErrorRecordDeleted);
        continue;
      }
      ASSERT_EQ(rc, static_cast<std::int32_t>(r));
      ++live;
      for (const FieldDef& f : form.fields) {
        // Stays null when the record doesn't name the field, which check_field takes as blank.
        const Value* given = nullptr;
        for (const FieldValue& fv : rec.values)
          if (upper(fv.field) == upper(f.name)) given = &fv.value;
        check_field(fname, f, given);
      }
    }
    // Deleted records count towards the end of file but not towards the active records.
    EXPECT_EQ(QM_read_record(fname, static_cast<std::int32_t>(form.records.size())), kErrorEndOfFile);
    EXPECT_EQ(QM_active_records(fname), live);
    if (form.default_record) {
      // The default record becomes the current one, so check_field can read it like a stored
      // record.
      ASSERT_EQ(QM_retrieve_default_record(fname), 0);
      for (const FieldValue& fv : *form.default_record) {
        for (const FieldDef& f : form.fields)
          if (upper(f.name) == upper(fv.field)) check_field(fname, f, &fv.value);
      }
    }
    EXPECT_EQ(QM_close_form(fname), 0);
  }
}

}  // namespace
