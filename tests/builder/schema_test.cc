// Schemas: the JSON form, the demo database, the files on disk, the tool, and
// the clear refusal of schemas that DataEase's files cannot hold.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "builder_test_util.h"
#include "tools/builder/builder.h"
#include "util/temp_dir.h"

namespace {

using namespace builder_test;

// Opened in binary mode, so the bytes come back unchanged, NULs included. A file that cannot be
// opened gives an empty string rather than an error, so callers check the size or content before
// relying on it.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test's own directory.
class TempDir : public test_util::TempDir {
 public:
  TempDir() : test_util::TempDir("varnholt-builder") {}
};

// A schema around one form's JSON.
std::string with_form(const std::string& form, const std::string& database = R"("name": "T")") {
  // Both arguments are raw JSON pasted in unchecked: `form` is a complete object with its braces,
  // `database` a list of members without them. A caller that passes `database` replaces the
  // default wholly and so has to repeat the "name" member.
  return R"({"database": {)" + database + R"(}, "forms": [)" + form + "]}";
}

// Runs both stages in memory and writes nothing to disk. The first stage that fails decides the
// returned code and the error text; when parsing fails, `files` is left as the caller passed it.
int build_json(const std::string& json, std::vector<dbbuild::OutputFile>* files, std::string* error) {
  dbbuild::Schema schema;
  const int rc = dbbuild::parse_schema(json, &schema, error);
  if (rc != dbbuild::kBuildOk) return rc;
  return dbbuild::build_files(schema, files, error);
}

// Takes the demo schema through parsing and writing, then checks the result at three depths: the
// parsed schema, the names of the files in both directories, and single bytes at known offsets of
// two data files.
TEST(BuilderSchema, DemoBuilds) {
  dbbuild::Schema schema;
  std::string error;
  ASSERT_EQ(dbbuild::parse_schema(read_text(VARNHOLT_DEMO_SCHEMA), &schema, &error), dbbuild::kBuildOk)
      << error;
  EXPECT_EQ(schema.database_name, "SALES");
  ASSERT_EQ(schema.forms.size(), 3u);
  // UTF-8 in the JSON is code page 437 in the database: Å is 0x8F, ö 0x94.
  EXPECT_EQ(schema.forms[0].records[0].values.size(), 7u);
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(
      dbbuild::write_database(schema, (dir.path() / "db").string(), (dir.path() / "de").string(), &error),
      dbbuild::kBuildOk)
      << error;
  // The names depend on the demo's forms, its database letter and its indexed fields, so a change
  // to the demo schema may need a change here.
  for (const char* name :
       {"RDRRSAAA.DBM", "USERSAAA.DBM", "CONFSAAA.DBM", "CUSTOMER.DBM", "CUSTOMER.TDF", "CUSTOMER.I01",
        "CUSTOMER.I02", "PRODUCT.DBM", "PRODUCT.TDF", "PRODUCT.I01", "ORDERS.DBM", "ORDERS.TDF", "ORDERS.I01",
        "ORDERS.I02", "ORDERS.I03", "ORDERS.M01"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "db" / name)) << name;
  }
  for (const char* name : {"CONFIGUR.DAT", "ZTERMDEF.DBZ", "userform.DBS", "configur.DBS"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "de" / name)) << name;
  }
  // Five customers in records of 2 + 1 + 4 + 30 + 20 + 1 + 10 + 4 + 8 bytes; one deleted.
  const std::string customers = read_text(dir.path() / "db" / "CUSTOMER.DBM");
  // The sizes add up to 80 bytes a record, so the file is 400 bytes long. The deleted customer
  // keeps its place in it.
  ASSERT_EQ(customers.size(), 5u * 80);
  // Record 2 starts at byte 160 with its flag byte, in which bit 0x01 marks a deleted record.
  EXPECT_EQ(static_cast<unsigned char>(customers[2 * 80]) & 0x01, 0x01);
  const std::string dictionary = read_text(dir.path() / "db" / "RDRRSAAA.DBM");
  // Six records of 74 bytes: the database's own, two for system forms, then one for each of the
  // schema's three forms. The first form is therefore record 3, at byte 222, and its name starts 3
  // bytes in.
  ASSERT_EQ(dictionary.size(), 6u * 74);
  EXPECT_EQ(dictionary.substr(3 * 74 + 3, 9), std::string("Customers"));
  // The count of existing records includes the deleted one: five here with one deleted, not four.
  // Only the low byte of each count is compared, which is enough for numbers this small.
  EXPECT_EQ(dictionary[3 * 74 + 30], 5);  // existing records
  EXPECT_EQ(dictionary[3 * 74 + 34], 1);  // deleted records
}

// Checks how each kind of JSON value is stored, by comparing the whole data file with bytes
// written out by hand.
TEST(BuilderSchema, JsonValues) {
  std::vector<dbbuild::OutputFile> files;
  std::string error;
  const std::string json = with_form(R"({"name": "F", "data_file": "F.DBM", "fields": [
      {"name": "T", "type": "text", "length": 4},
      {"name": "N", "type": "number", "length": 2},
      {"name": "R", "type": "number", "numeric_type": 1, "length": 4},
      {"name": "C", "type": "choice", "choices": ["Red", "Green"]},
      {"name": "H", "type": "time"}],
    "records": [{"T": "Café", "N": -3, "R": 1.5, "C": 2, "H": "23:59:58"},
                {"T": null, "N": {"hex": "0180"}, "C": "red", "$deleted": true}]})",
                                     R"("name": "T", "system_forms": false)");
  ASSERT_EQ(build_json(json, &files, &error), dbbuild::kBuildOk) << error;
  const dbbuild::OutputFile* data = find_file(files, "F.DBM");
  ASSERT_NE(data, nullptr);
  // Each record is 20 bytes: 3 leading bytes, then 4 + 2 + 4 + 1 + 6 for the fields. In the first,
  // é becomes 0x82, -3 is 0xFFFD stored as FD FF, and 1.5 is the float 0x3FC00000 stored low byte
  // first. In the second, 0x0D is 0x0C with the deleted bit, the hex value is stored as given,
  // "red" finds choice 1 in spite of its case, and the absent R becomes a blank number: zeros with
  // 0x80 last.
  EXPECT_EQ(data->bytes,
            cat({make({0x0C, 0, 0, "Caf", 0x82, 0xFD, 0xFF, 0, 0, 0xC0, 0x3F, 2, "235958"}),
                 make({0x0D, 0, 0, 0, 0, 0, 0, 0x01, 0x80, 0, 0, 0, 0x80, 1, 0, 0, 0, 0, 0, 0})}));
}

// Covers the handling of directories and of files already there: a path with a trailing slash, an
// empty DataEase directory, and an existing file whose name differs only in case.
TEST(BuilderSchema, WritesFilesOnDisk) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::filesystem::path db = dir.path() / "nested" / "db";
  // The directory has to exist before the build here, because the old file is planted in it first.
  std::filesystem::create_directories(db);
  // An old file of the same DOS name in another case is replaced, not doubled.
  std::ofstream(db / "f.dbm") << "old contents";
  dbbuild::Schema schema;
  std::string error;
  ASSERT_EQ(dbbuild::parse_schema(with_form(R"({"name": "F", "data_file": "F.DBM",
      "fields": [{"name": "A", "type": "text", "length": 3}], "records": [{"A": "xyz"}]})"),
                                  &schema, &error),
            dbbuild::kBuildOk)
      << error;
  ASSERT_EQ(dbbuild::write_database(schema, db.string() + "/", "", &error), dbbuild::kBuildOk) << error;
  // The old file's spelling is kept and no second file appears. This check needs a file system
  // that tells upper from lower case; on another, "F.DBM" would be found as "f.dbm".
  EXPECT_FALSE(std::filesystem::exists(db / "F.DBM"));
  // The length is given because the text holds NULs: without it the string would end after the
  // first byte.
  EXPECT_EQ(read_text(db / "f.dbm"), std::string("\x0C\0\0xyz", 6));
  // The DataEase files land beside the database when no DataEase directory is given.
  EXPECT_TRUE(std::filesystem::exists(db / "CONFIGUR.DAT"));
  EXPECT_TRUE(std::filesystem::exists(db / "userform.DBS"));
}

// The complete example of the schema's documentation is a schema the
// builder writes, and each of its keys has its row in the documentation.
TEST(BuilderSchema, TheDocumentedExampleIsWrittenAndEachOfItsKeysDescribed) {
  const std::string doc = read_text(VARNHOLT_SCHEMA_DOC);
  // Only the first JSON block of the document is taken. The opening fence with its line break is 8
  // characters long, hence the `start + 8` below.
  const std::size_t start = doc.find("```json\n");
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = doc.find("\n```", start + 8);
  ASSERT_NE(end, std::string::npos);
  const std::string example = doc.substr(start + 8, end - start - 8);
  dbbuild::Schema schema;
  std::string error;
  ASSERT_EQ(dbbuild::parse_schema(example, &schema, &error), dbbuild::kBuildOk) << error;
  EXPECT_EQ(schema.forms.size(), 3u);
  TempDir dir;
  ASSERT_EQ(
      dbbuild::write_database(schema, (dir.path() / "db").string(), (dir.path() / "de").string(), &error),
      dbbuild::kBuildOk)
      << error;
  // The fifth character of the dictionary's file name is the database letter, so this also shows
  // that the example's letter W was read.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "db" / "RDRRWAAA.DBM"));
  // The schema's own keys are lower case; the example's field names are not.
  const std::regex key("\"([a-z_]+)\":");
  // A set, so that a key used in many places of the example is looked up once.
  std::set<std::string> keys;
  // The pattern needs a colon right after the closing quote, so lower-case text values are not
  // taken for keys. The default-constructed `last` is the end of the matches.
  for (std::sregex_iterator it(example.begin(), example.end(), key), last; it != last; ++it)
    keys.insert((*it)[1]);
  // Without this, a pattern that matched nothing would let the loop below pass with no key
  // checked.
  EXPECT_GT(keys.size(), 60u);
  // The backquotes are part of the search, so a key that merely occurs as a word in the prose does
  // not count as described.
  for (const std::string& name : keys) EXPECT_NE(doc.find("`" + name + "`"), std::string::npos) << name;
}

// Runs the command-line tool as a separate process and checks its exit codes: 0 for a written
// database, 1 for a schema it cannot read or refuses, 2 for missing arguments.
TEST(BuilderSchema, Tool) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string tool = VARNHOLT_BUILD_DB;
  const std::string db = (dir.path() / "db").string();
  // The shell splits the command at spaces, so the paths joined into it must hold none. The exit
  // code is meaningful only after a normal exit; otherwise -1 is returned, which matches none of
  // the expected codes.
  auto run = [](const std::string& command) {
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run(tool + " " + VARNHOLT_DEMO_SCHEMA + " " + db), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "db" / "RDRRSAAA.DBM"));
  // No DataEase directory was given, so its files belong beside the database.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "db" / "ZTERMDEF.DBZ"));
  EXPECT_EQ(run(tool), 2);
  const std::filesystem::path bad = dir.path() / "bad.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the tool reads it.
  std::ofstream(bad) << R"({"database": {"name": "X", "colour": 1}})";
  EXPECT_EQ(run(tool + " " + bad.string() + " " + db), 1);
  EXPECT_EQ(run(tool + " " + (dir.path() / "missing.json").string() + " " + db), 1);
}

// Each refused schema names what is wrong and where.
// Only the exact blank image (zero bytes, 0x80 last) reads as blank: numbers
// whose last byte merely is 0x80 are values the builder writes.
TEST(BuilderSchema, NumbersEndingIn0x80AreValues) {
  const std::string field = R"({"name": "K", "type": "number", "length": 2})";
  // In two bytes, low byte first, these are 01 80, A8 80 and FF 80: both ends of the range whose
  // last byte is 0x80, and one value between. The next lower number, -32768, is 00 80, the blank
  // image itself, and is refused in RefusedSchemas.
  for (const char* value : {"-32767", "-32600", "-32513"}) {
    std::vector<dbbuild::OutputFile> files;
    std::string error;
    EXPECT_EQ(build_json(with_form(R"({"name": "F", "fields": [)" + field + R"(], "records": [{"K": )" +
                                   value + "}]}"),
                         &files, &error),
              dbbuild::kBuildOk)
        << value << ": " << error;
  }
}

// Version-8 readers take date standard 0 (YYMMDD) and base year 0 whatever
// the configuration says, so six-digit dates are written that way.
TEST(BuilderSchema, Version8WritesShortDatesAsYymmdd) {
  const std::string form = R"({"name": "F", "data_file": "F.DBM", "fields": [{"name": "D", "type": "date"}],
                               "records": [{"D": "1994-03-01"}]})";
  std::vector<dbbuild::OutputFile> files;
  std::string error;
  ASSERT_EQ(
      build_json(
          with_form(form, R"("name": "T", "dictionary_version": 8, "date_standard": 1, "base_year": 50)"),
          &files, &error),
      dbbuild::kBuildOk)
      << error;
  const dbbuild::OutputFile* data = nullptr;
  for (const auto& f : files)
    if (f.name == "F.DBM") data = &f;
  ASSERT_NE(data, nullptr);
  const std::string stored(data->bytes.begin(), data->bytes.end());
  // The schema asks for date standard 1 and base year 50, yet the year has to come first:
  // 1994-03-01 is stored as 940301. The check after this one rules out the same date with the
  // month first, 030194.
  EXPECT_NE(stored.find("940301"), std::string::npos);
  EXPECT_EQ(stored.find("030194"), std::string::npos);
}

TEST(BuilderSchema, RefusedSchemas) {
  // One refused schema. To add a case, give a schema with a single error, since only one message
  // is looked for.
  struct Case {
    const char* what;
    std::string json;
    // A part of the expected error text, not the whole of it, so the wording around it may change.
    const char* message;
  };
  const std::string text_field = R"({"name": "A", "type": "text", "length": 5})";
  // Two bytes, required and unique, so this one field serves the cases on range, blank image,
  // missing value and duplicate key.
  const std::string key_field =
      R"({"name": "K", "type": "number", "length": 2, "attributes": ["required", "unique"]})";
  // Several cases sit right at a limit. With base year 50 six digits hold 1951 to 2050, so 1950
  // and 2051 are each one year outside. Field A at position 3 with length 4 covers bytes 3 to 6,
  // so B at 5 overlaps it. The compound key of 200 + 100 bytes gives the 300 in its message. The
  // pairs "F" and "f", "X.DBM" and "x.dat", "abd" and "ABD" show that form names, file base names
  // and text keys are compared without regard to case.
  const Case cases[] = {
      {"not JSON", "{\"database\": ", "parse error"},
      {"no database", R"({"forms": []})", "a \"database\" member is needed"},
      {"misspelt member", R"({"database": {"name": "X", "letters": "B"}})",
       "database: unknown member \"letters\""},
      {"dictionary version", R"({"database": {"name": "X", "dictionary_version": 6}})", "5, 8 or \"oldest\""},
      {"letter", R"({"database": {"name": "X", "letter": "?"}})", "the database letter is A to Z"},
      {"long database name", R"({"database": {"name": "ABCDEFGHIJKLMNOPQRSTU", "dictionary_version": 8}})",
       "1 to 20 characters"},
      {"field type", with_form(R"({"name": "F", "fields": [{"name": "A", "type": "chioce"}]})"),
       "forms[0].fields[0].type: unknown field type \"chioce\""},
      {"text without length", with_form(R"({"name": "F", "fields": [{"name": "A", "type": "text"}]})"),
       "field \"A\": a text field needs a length"},
      {"number length",
       with_form(R"({"name": "F", "fields": [{"name": "A", "type": "number", "length": 3}]})"),
       "cannot be 3 bytes long"},
      {"choice without choices", with_form(R"({"name": "F", "fields": [{"name": "A", "type": "choice"}]})"),
       "a choice field has 1 to 255 choices"},
      {"text too long",
       with_form(R"({"name": "F", "fields": [)" + text_field + R"(], "records": [{"A": "toolong"}]})"),
       "records[0], field \"A\": the text is 7 characters long; the field holds 5"},
      {"unknown field in a record",
       with_form(R"({"name": "F", "fields": [)" + text_field + R"(], "records": [{"Colour": "red"}]})"),
       "no field named \"Colour\""},
      {"no code page 437 form",
       with_form(R"({"name": "F", "fields": [)" + text_field + R"(], "records": [{"A": "€"}]})"),
       "character U+20AC has no code page 437 form"},
      {"integer range",
       with_form(R"({"name": "F", "fields": [)" + key_field + R"(], "records": [{"K": 40000}]})"),
       "does not fit a 2-byte integer"},
      {"reads as blank",
       with_form(R"({"name": "F", "fields": [)" + key_field + R"(], "records": [{"K": -32768}]})"),
       "would read as blank"},
      {"required blank", with_form(R"({"name": "F", "fields": [)" + key_field + R"(], "records": [{}]})"),
       "records[0]: required field \"K\" is blank"},
      {"duplicate key",
       with_form(R"({"name": "F", "fields": [)" + key_field +
                 R"(], "records": [{"K": 1}, {"K": 2}, {"K": 1}]})"),
       "records[2]: same unique key as records[0]"},
      {"duplicate text key, ignoring case and what follows its end",
       with_form(
           R"({"name": "F", "fields": [{"name": "T", "type": "text", "length": 5, "attributes": ["unique"]}],
                     "records": [{"T": "abc"}, {"T": "abd"}, {"T": "ABD"}]})"),
       "records[2]: same unique key as records[1]"},
      {"duplicate key of a unique compound index, values out of field order",
       with_form(R"({"name": "F", "fields": [{"name": "A", "type": "text", "length": 3},
                                             {"name": "B", "type": "text", "length": 3}],
                     "compound_indexes": [{"name": "X", "fields": ["A", "B"], "unique": true}],
                     "records": [{"B": "y", "A": "x"}, {"A": "x", "B": "z"}, {"B": "y", "A": "x"}]})"),
       "records[2]: same key of unique index \"X\" as records[0]"},
      {"choice name",
       with_form(R"({"name": "F", "fields": [{"name": "C", "type": "choice", "choices": ["Red"]}],
                     "records": [{"C": "Blue"}]})"),
       "\"Blue\" is not one of the field's choices"},
      {"date before 1776",
       with_form(R"({"name": "F", "fields": [{"name": "D", "type": "date", "numeric_type": 1}],
                     "records": [{"D": "1700-01-01"}]})"),
       "has no day number of its own"},
      {"six-digit window",
       with_form(
           R"({"name": "F", "fields": [{"name": "D", "type": "date"}], "records": [{"D": "2051-06-01"}]})"),
       "cannot be stored in six digits with base year 50"},
      {"six-digit window, first year",
       with_form(
           R"({"name": "F", "fields": [{"name": "D", "type": "date"}], "records": [{"D": "1950-06-01"}]})"),
       "so six digits hold 1951 to 2050"},
      {"overlap",
       with_form(R"({"name": "F", "fields": [{"name": "A", "type": "text", "length": 4, "position": 3},
                                             {"name": "B", "type": "text", "length": 4, "position": 5}]})"),
       "fields \"A\" and \"B\" overlap"},
      {"position in the flags",
       with_form(R"({"name": "F", "fields": [{"name": "A", "type": "text", "length": 4, "position": 1}]})"),
       "lies in the flag bytes"},
      {"compound index outside version 5",
       with_form(R"({"name": "F", "fields": [)" + text_field +
                     R"(], "compound_indexes": [{"name": "X", "fields": ["A"]}]})",
                 R"("name": "T", "dictionary_version": 8)"),
       "compound indexes are kept only in version 5 databases"},
      {"compound key too long",
       with_form(R"({"name": "F", "fields": [{"name": "A", "type": "text", "length": 200},
                                             {"name": "B", "type": "text", "length": 100}],
                     "compound_indexes": [{"name": "X", "fields": ["A", "B"]}]})"),
       "the key is 300 bytes"},
      {"form name twice", R"({"database": {"name": "T"}, "forms": [{"name": "F"}, {"name": "f"}]})",
       "form \"f\": the form name is used twice"},
      {"system form name", R"({"database": {"name": "T"}, "forms": [{"name": "Users"}]})", "is used twice"},
      {"data file base twice",
       R"({"database": {"name": "T"}, "forms": [{"name": "F", "data_file": "X.DBM"}, {"name": "G", "data_file": "x.dat"}]})",
       "has the base name of another form's data file"},
      {"bad data file name", with_form(R"({"name": "F", "data_file": "dir/F.DBM"})"),
       "is not a DOS file name"},
      {"system form without description", with_form(R"({"name": "Tasks", "type": 1})"),
       "DataEase names no description file"},
      {"records without data file",
       with_form(R"({"name": "F", "type": 8, "write_definition": false,
                                                  "fields": [)" +
                 text_field + R"(], "records": [{"A": "x"}]})"),
       "gives the form no data file"},
      {"users without system forms",
       R"({"database": {"name": "T", "system_forms": false}, "users": [{"name": "ANN"}]})",
       "which system_forms leaves out"},
      {"user level", R"({"database": {"name": "T"}, "users": [{"name": "ANN", "level": 10}]})",
       "users[0].level: 10 is not between 1 and 9"},
      {"form help in version 9", with_form(R"({"name": "F", "help": "Some help"})"),
       "a form help text needs a definition version of 3 to 7"},
      {"custom mask on a date",
       with_form(R"({"name": "F", "fields": [{"name": "D", "type": "date", "mask": "00.00.00"}]})"),
       "custom masks belong to numeric strings and times"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each case, so that neither files nor a message left from the case before can
    // satisfy the checks.
    std::vector<dbbuild::OutputFile> files;
    std::string error;
    EXPECT_EQ(build_json(c.json, &files, &error), dbbuild::kBuildBadSchema);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // A refusal must leave no partial output, even when the error is found only in the last record
    // of a form.
    EXPECT_TRUE(files.empty());
  }
}

// Every cut of the demo schema, and every member turned into another JSON
// type, is refused with a message; none crashes or is taken half-read.
TEST(BuilderSchema, DamagedSchemas) {
  const std::string demo = read_text(VARNHOLT_DEMO_SCHEMA);
  ASSERT_FALSE(demo.empty());
  // The index of the last character that is not blank. Each cut stays below it, so at least that
  // character is missing and the text is never complete JSON.
  std::size_t last = demo.find_last_not_of(" \n");
  // The step samples the lengths 0, 29, 58 and so on, the empty text included.
  for (std::size_t cut = 0; cut < last; cut += 29) {
    dbbuild::Schema schema;
    std::string error;
    EXPECT_EQ(dbbuild::parse_schema(demo.substr(0, cut), &schema, &error), dbbuild::kBuildBadSchema) << cut;
    EXPECT_FALSE(error.empty());
    // A failed parse must not hand back the forms it had read before the damage.
    EXPECT_TRUE(schema.forms.empty());
  }
  for (const char* replacement : {"null", "true", "[]", "\"x\"", "-1"}) {
    std::size_t at = 0;
    int refused = 0, cases = 0;
    // Replace the value after every third ": " in turn.
    int member = 0;
    // The search goes on from the start of each value, not from its end, so members nested inside
    // an object or list are reached too.
    while ((at = demo.find(": ", at)) != std::string::npos) {
      at += 2;
      if (member++ % 3 != 0) continue;
      // Finds the end of the value by tracking brackets and quoted text. In `"a": [1, 2], "b": 3`
      // the comma inside the list is at depth 1 and is passed over; the one after the bracket is
      // at depth 0 and ends the value.
      std::size_t end = at;
      int depth = 0;
      bool in_text = false;
      for (; end < demo.size(); ++end) {
        const char c = demo[end];
        if (in_text) {
          // A backslash takes the next character with it, so an escaped quote does not end the
          // text.
          if (c == '\\')
            ++end;
          else if (c == '"')
            in_text = false;
          continue;
        }
        if (c == '"')
          in_text = true;
        else if (c == '[' || c == '{')
          ++depth;
        else if (c == ']' || c == '}') {
          // A closing bracket at depth 0 belongs to the enclosing object or list: the value was
          // its last, and the bracket has to stay in the changed text.
          if (depth == 0) break;
          --depth;
        } else if (c == ',' && depth == 0)
          break;
      }
      const std::string changed = demo.substr(0, at) + replacement + demo.substr(end);
      std::vector<dbbuild::OutputFile> files;
      std::string error;
      const int rc = build_json(changed, &files, &error);
      ++cases;
      // Some replacements are still valid, such as "x" where a text stood, so success is allowed
      // here. A failure has to be the schema error with a message, not some other code.
      if (rc != dbbuild::kBuildOk) {
        ++refused;
        EXPECT_EQ(rc, dbbuild::kBuildBadSchema);
        EXPECT_FALSE(error.empty());
      }
    }
    // More than half must be refused: of 40 cases at least 21. This also fails when no member was
    // found at all, since 0 is not greater than 0.
    EXPECT_GT(refused, cases / 2) << replacement;
  }
}

// The schema is put together in code, so the error passes by the JSON parser and has to be caught
// when the database is built.
TEST(BuilderSchema, NothingWrittenForARefusedSchema) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dbbuild::Schema schema;
  schema.database_name = "T";
  dbbuild::FormDef form;
  form.name = "F";
  form.fields = {field("A", dbbuild::kText, 2)};
  // Three characters for a field that holds two.
  form.records = {record({{"A", dbbuild::Value::of_text("abc")}})};
  schema.forms = {form};
  std::string error;
  EXPECT_EQ(dbbuild::write_database(schema, (dir.path() / "db").string(), "", &error),
            dbbuild::kBuildBadSchema);
  // Not even the directory may be created, so the schema has to be checked in full before the disk
  // is touched.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "db"));
}

// Checks what the builder makes up when the schema leaves it out: data file names and the keys in
// the dictionary.
TEST(BuilderSchema, DerivedNamesAndKeys) {
  dbbuild::Schema schema;
  schema.database_name = "Shop";
  schema.letter = 'Q';
  schema.system_forms = false;
  // All three names start with the same four letters, so their files differ only in the ending,
  // counted up in the order of the forms: AAA, AAB, AAC.
  for (const char* name : {"Stock Items", "Stock-Take", "Stock"}) {
    dbbuild::FormDef f;
    f.name = name;
    schema.forms.push_back(f);
  }
  std::vector<dbbuild::OutputFile> files;
  std::string error;
  ASSERT_EQ(dbbuild::build_files(schema, &files, &error), dbbuild::kBuildOk) << error;
  EXPECT_NE(find_file(files, "STOCQAAA.DBM"), nullptr);
  EXPECT_NE(find_file(files, "STOCQAAB.DBM"), nullptr);
  EXPECT_NE(find_file(files, "STOCQAAC.TDF"), nullptr);
  const Bytes& d = find_file(files, "RDRRQAAA.DBM")->bytes;
  // Keys: FNV-1a of the upper-case name (the database's with its letter), little-endian.
  auto fnv = [](const std::string& s) {
    std::uint32_t h = 2166136261u;
    // The 32-bit product wraps, as the hash requires. The cast keeps a character above 0x7F from
    // being sign-extended into the upper bytes.
    for (char c : s) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
    return make({static_cast<int>(h & 0xFF), static_cast<int>(h >> 8 & 0xFF),
                 static_cast<int>(h >> 16 & 0xFF), static_cast<int>(h >> 24)});
  };
  // The key is at bytes 24 to 27 of a dictionary record, and record 0 is the database's own.
  EXPECT_EQ(slice(d, 24, 4), fnv("SHOPQ"));
  // Without system forms the first form follows directly as record 1, at byte 74; in the demo
  // database it is record 3. The hash takes the full name with its space, not the shortened file
  // name.
  EXPECT_EQ(slice(d, 74 + 24, 4), fnv("STOCK ITEMS"));
}

}  // namespace
