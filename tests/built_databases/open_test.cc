// Finding and opening built databases of every dictionary layout, signing on,
// listing forms and loading every variant of definition file.
#include <array>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "built_databases/built_fixture.h"
#include "database/metadata.h"
#include "engine/form.h"
#include "platform/heap.h"

namespace dbbuild {

// The test framework finds this printer by argument-dependent lookup, so it has to sit in the
// namespace of DictionaryVersion. Its text also becomes a test name in the FormList suite, where
// only letters, digits and underscores may appear; an enumerator added without a case here would
// fall through to the form with parentheses and break that.
static void PrintTo(const DictionaryVersion& version, std::ostream* os) {
  switch (version) {
    case DictionaryVersion::Oldest:
      *os << "Oldest";
      return;
    case DictionaryVersion::V5:
      *os << "V5";
      return;
    case DictionaryVersion::V8:
      *os << "V8";
      return;
  }
  *os << "DictionaryVersion(" << static_cast<int>(version) << ")";
}

}  // namespace dbbuild

namespace {

using namespace built_test;
using dbbuild::DictionaryVersion;

class FindAndOpen : public BuiltTest {};

// One dictionary to build and find again. The letter does double duty: it is the fifth character
// of the dictionary's file name and the name of the subdirectory that serves as its DataEase
// directory, so it must differ between rows.
struct DatabaseCase {
  DictionaryVersion version;
  const char* name;
  char letter;
  int dataease_version;  // what the dictionary's byte 2 holds
};
const DatabaseCase kDatabases[] = {
    {DictionaryVersion::V5, "Alpha Stores Limited!", 'A', 5},  // 21 characters: version 5 keeps them all
    {DictionaryVersion::V8, "BRAVO", 'B', 8},
    {DictionaryVersion::Oldest, "CHARLIE", 'C', 4},
};

// Adds two users to the base schema for the sign-on checks: CLERK at level 4, and LEFT, whose last
// flag marks the user as deleted. LEFT keeps a matching password, so a refusal can only come from
// the deletion.
Schema database_schema(const DatabaseCase& c) {
  Schema s = base_schema(c.version, c.name, c.letter);
  s.users.push_back({"CLERK", "ORDERS", 4, "", "Entry", 0, false});
  s.users.push_back({"LEFT", "GONE", 2, "", "", 0, true});
  return s;
}

// Three dictionaries in one directory, each with a DataEase directory of its
// own (their CONFIGUR.DAT layouts differ): each is found by its own name as
// its version keeps it, and opens with its own version and name.
TEST_F(FindAndOpen, FindsEachDatabaseByNameAmongSeveralAndOpensIt) {
  // All three are built before any lookup, so each search has to pick the right dictionary out of
  // three in db_.
  for (const DatabaseCase& c : kDatabases) build(database_schema(c), db_, de_ / std::string(1, c.letter));
  open_session();
  // Room for an 8.3 file name: eight characters, the dot, three more and the terminating zero make
  // 13.
  char file[13];
  for (const DatabaseCase& c : kDatabases) {
    SCOPED_TRACE(c.name);
    std::string lower = c.name;
    // The lookup gets the name in lower case, so finding it shows that case is ignored. The cast
    // to unsigned char is needed because tolower is undefined for negative char values.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    ASSERT_EQ(QM_get_database_filename(db_.c_str(), lower.c_str(), file, sizeof file), 0);
    EXPECT_EQ(file, std::string("RDRR") + c.letter + "AAA.DBM");

    // Set again on every pass before opening, because the configuration beside one dictionary
    // version does not have the layout another version expects.
    ASSERT_EQ(QM_set_DataEase_directory((de_ / std::string(1, c.letter)).c_str()), 0);
    // Character 4 of the file name found is the database letter: RDRRBAAA.DBM gives 'B'. The open
    // thus depends on the lookup and not on the table.
    ASSERT_EQ(QM_open_database(db_.c_str(), file[4]), 0);
    EXPECT_EQ(QM_DataEase_version(), c.dataease_version);
    char name[30] = {};
    ASSERT_EQ(QM_database_name(name, sizeof name), 0);
    EXPECT_STREQ(name, c.name);
    // Sign-on: levels, a wrong password, an unknown and a deleted user.
    EXPECT_EQ(QM_user_sign_on("clerk", "orders"), 4);
    EXPECT_EQ(QM_user_sign_on("ADMIN", "pw"), 1);
    EXPECT_EQ(QM_user_sign_on("ADMIN", "WRONG"), kErrorInvalidPassword);
    // The sign-on just before had reached level 1. A failed attempt does not leave that level in
    // force: the connection drops to 9.
    EXPECT_EQ(QMI_context().connection->security_level, 9);
    EXPECT_EQ(QM_user_sign_on("NOBODY", "PW"), kErrorInvalidUserName);
    EXPECT_EQ(QM_user_sign_on("LEFT", "GONE"), kErrorInvalidUserName);
    // Each pass closes its database so that the next one can open on the same connection.
    EXPECT_EQ(QM_close_database(), 0);
  }
  EXPECT_EQ(QM_get_database_filename(db_.c_str(), "DELTA", file, sizeof file), kErrorUnknownDatabase);
  // A version-8 name is not found one byte early.
  EXPECT_EQ(QM_get_database_filename(db_.c_str(), "RAVO", file, sizeof file), kErrorUnknownDatabase);
  // A directory that exists but holds no dictionary gives the same error as one that does not
  // exist, whereas an unknown name among real dictionaries gives kErrorUnknownDatabase.
  std::filesystem::create_directories(directory_ / "empty");
  EXPECT_EQ(QM_get_database_filename((directory_ / "empty").c_str(), "BRAVO", file, sizeof file),
            kErrorInvalidDirectory);
  EXPECT_EQ(QM_get_database_filename((directory_ / "missing").c_str(), "BRAVO", file, sizeof file),
            kErrorInvalidDirectory);
}

// Every form of the dictionary in order, a deleted one skipped with -51, the
// end of the list -22; each with its type word.
class FormList : public BuiltTest, public ::testing::WithParamInterface<DictionaryVersion> {};

// Form numbers start at 1, and Users and Configuration take the first two, so the four forms added
// here are numbers 3 to 6. The deleted form keeps its number: the forms after it do not move up.
TEST_P(FormList, ListsEveryFormWithItsType) {
  {
    Schema s = base_schema(GetParam());
    // The deleted form has a type of its own, 0x0004, yet listing it must return the deletion
    // error and not that type.
    const std::uint16_t types[] = {0x0000, 0x0004, 0x0400, 0x0000};
    const char* names[] = {"Customers", "Gone", "Parts", "Twenty Characters Xy"};
    for (int i = 0; i < 4; ++i) {
      FormDef f;
      f.name = names[i];
      f.type = types[i];
      f.deleted = i == 1;
      f.fields.push_back(field("Code", dbbuild::kText, 6));
      s.forms.push_back(f);
    }
    open_built(s);
    // On success the result is the form's type word. A null name marks a row that must fail and
    // whose buffer is not looked at.
    struct Expected {
      std::int32_t result;
      const char* name;
    };
    const Expected expected[] = {{0x0005, "Users"},
                                 {0x0001, "Configuration"},
                                 {0x0000, "Customers"},
                                 {kErrorRecordDeleted, nullptr},
                                 {0x0400, "Parts"},
                                 {0x0000, "Twenty Characters Xy"},
                                 {kErrorInvalidFormNumber, nullptr}};
    for (std::int32_t n = 1; n <= 7; ++n) {
      // The longest name has 20 characters, so it fits with its terminator. Clearing the buffer on
      // each pass keeps a name from the pass before out of the comparison.
      char name[22] = {};
      EXPECT_EQ(QM_form_name(n, name, sizeof name), expected[n - 1].result) << n;
      if (expected[n - 1].name != nullptr) {
        EXPECT_STREQ(name, expected[n - 1].name);
      }
    }
    // The maximum counts the deleted form and is one more than the last usable number: six forms
    // give 7, and form 7 was refused in the loop above. A caller that loops up to it must expect
    // that error.
    EXPECT_EQ(QM_maximum_forms(), 7);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, FormList,
                         ::testing::Values(DictionaryVersion::V5, DictionaryVersion::V8,
                                           DictionaryVersion::Oldest),
                         [](const ::testing::TestParamInfo<DictionaryVersion>& param) {
                           // PrintToString goes through the PrintTo at the top, so the suffixes
                           // read V5, V8 and Oldest.
                           return ::testing::PrintToString(param.param);
                         });

// A user below the highest level lists only the forms whose security one of
// the four levels lets it reach, and opens only those; listing loads and
// releases each definition without keeping a block.
TEST_F(FindAndOpen, UserBelowTheHighestLevelListsAndOpensOnlyReachableForms) {
  // The database is opened step by step here because the sign-on has to be CLERK's.
  Schema s = base_schema(DictionaryVersion::V5);
  s.users.push_back({"CLERK", "ORDERS", 4, "", "", 0, false});
  for (const char* name : {"Open Form", "Closed Form"}) {
    FormDef f;
    f.name = name;
    // A lower number means more rights. CLERK at level 4 reaches a form that asks for 5, but not
    // one that asks for 2.
    const std::uint8_t level = name[0] == 'O' ? 5 : 2;
    // All four levels are set alike, since any one of them that CLERK could meet would make the
    // form reachable.
    f.view_security = f.modify_security = f.enter_security = f.delete_security = level;
    f.fields.push_back(field("Code", dbbuild::kText, 6));
    f.records.push_back(record({text("Code", "X")}));
    s.forms.push_back(f);
  }
  build(s);
  open_session();
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  ASSERT_EQ(QM_open_database(db_.c_str(), 'B'), 0);
  ASSERT_EQ(QM_user_sign_on("CLERK", "ORDERS"), 4);
  // Counted after the sign-on and compared before a form is opened, so that only the listing calls
  // lie between the two counts.
  const std::size_t blocks = platform::heap_block_count();
  char name[22] = {};
  EXPECT_EQ(QM_form_name(1, name, sizeof name), kErrorSecurityAccessDenied);  // Users: level 1 only
  // The result 0 is the type word of a plain form, not a mere success code.
  EXPECT_EQ(QM_form_name(3, name, sizeof name), 0);
  EXPECT_STREQ(name, "Open Form");
  // A form out of reach still occupies its number and reports the denial, so a caller listing
  // forms has to go on past it rather than stop.
  EXPECT_EQ(QM_form_name(4, name, sizeof name), kErrorSecurityAccessDenied);
  EXPECT_EQ(platform::heap_block_count(), blocks);
  EXPECT_EQ(QM_open_form("Closed Form", ""), kErrorSecurityAccessDenied);
  // Any result from zero up counts as opened; the exact value is left open.
  ASSERT_GE(QM_open_form("Open Form", ""), 0);
  EXPECT_EQ(QM_read_first_record("Open Form"), 0);
  char code[8] = {};
  EXPECT_EQ(QM_get_field("Open Form", "Code", code, sizeof code), 0);
  EXPECT_STREQ(code, "X");
}

// A ZTERMDEF in the directory the application runs from is not the
// database's: the one of the DataEase directory is read.
TEST_F(FindAndOpen, ZtermdefOfTheCurrentDirectoryIsIgnored) {
  build(base_schema(DictionaryVersion::V5));
  const std::filesystem::path elsewhere = directory_ / "cwd";
  std::filesystem::create_directories(elsewhere);
  // Segment values that cannot be mistaken for the expected 0x40000000: had this file been read,
  // the checks at the end would show one of them.
  const std::int32_t segments[6] = {1, 2, 3, 4, 5, 6};
  database_test::write_bytes(elsewhere / "ZTERMDEF.DBZ", database_test::ztermdef(1, 0x55, segments));
  const std::filesystem::path was = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is changed only around the open and
  // then put back.
  std::filesystem::current_path(elsewhere);
  open_session();
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  // The result is kept and checked after the working directory is restored, because a failing
  // ASSERT leaves the function at once.
  const std::int32_t opened = QM_open_database(db_.c_str(), 'B');
  std::filesystem::current_path(was);
  ASSERT_EQ(opened, 0);
  const DB* db = QMI_context().connection;
  EXPECT_EQ(db->record_lock_segment, 0x40000000);
  EXPECT_EQ(db->sort_table[std::uint8_t{'B'}], 'B');
  // The file in the current directory was made with 0x55, so that value in the sort table would
  // mean the wrong file was read.
  EXPECT_NE(db->sort_table[std::uint8_t{'b'}], 0x55);
}

// CONFIGUR.DAT comes from DEPATH when it is set and holds one, and its
// language chooses the ZTERMDEF read; the database configuration then sets
// the language again (version 8: always 3).
TEST_F(FindAndOpen, ConfigurDatOfDepathChoosesTheLanguage) {
  // Two builds into the same directories prepare this test. The first writes a configuration for
  // language 5 and the ZTERMDEF with the reversed table; the second writes the configuration anew
  // for language 3, while the first ZTERMDEF stays beside it.
  Schema french = base_schema(DictionaryVersion::V8);
  french.language = 5;
  std::array<std::uint8_t, 256> table{};
  // A reversed table is easy to recognise: entry 1 becomes 254, where the ordinary table has 1.
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
  french.ztermdef.sort_table = table;
  build(french);
  const std::filesystem::path depath = directory_ / "depath";
  std::filesystem::create_directories(depath);
  // The copy has to be taken between the two builds, because the second one replaces the
  // CONFIGUR.DAT in de_.
  std::filesystem::copy_file(de_ / "CONFIGUR.DAT", depath / "CONFIGUR.DAT");
  build(base_schema(DictionaryVersion::V8));  // language 3 beside it

  // The pass without DEPATH shows what the DataEase directory alone gives, so the other result in
  // the second pass can only come from the variable.
  for (bool with_depath : {false, true}) {
    SCOPED_TRACE(with_depath);
    if (with_depath) setenv("DEPATH", depath.c_str(), 1);
    open_session();
    ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
    ASSERT_EQ(QM_open_database(db_.c_str(), 'B'), 0);
    const DB* db = QMI_context().connection;
    // The language ends as 3 in both passes and so cannot tell which CONFIGUR.DAT was read; the
    // sort table on the next line can.
    EXPECT_EQ(db->language, 3);
    EXPECT_EQ(db->sort_table[1], with_depath ? 254 : 1);
    // The result is dropped on purpose: this reads off an error noted while opening, so that the 0
    // expected below speaks for the sign-on alone.
    QM_first_error();
    EXPECT_EQ(QM_user_sign_on("ADMIN", "PW"), 1);
    EXPECT_EQ(QM_first_error(), 0);
    unsetenv("DEPATH");
    // Each pass closes its own environment, so the second starts afresh with the variable set. The
    // fixture still lists the closed environment last in envs_ and has to be told.
    QM_close_env();
    forget(envs_.back());
  }
}

// ---- Definition files of every descriptor size ------------------------------

struct DefinitionCase {
  const char* label;
  DictionaryVersion dictionary;
  int definition_version;
  int sql_version;
  bool tagged;
  bool protected_;
};

// Names the case in failure messages.
void PrintTo(const DefinitionCase& c, std::ostream* os) { *os << c.label; }

// The versions lie on both sides of the limits the test branches on: 0 against 3, and 7 against 8.
// No row has version 1 or 2, so the limits at those versions are not exercised at their edge.
const DefinitionCase kDefinitions[] = {
    {"v0 plain", DictionaryVersion::V5, 0, 0, false, false},
    {"v0 tagged protected", DictionaryVersion::V5, 0, 0, true, true},
    {"v3 protected", DictionaryVersion::V5, 3, 0, false, true},
    {"v7 tagged", DictionaryVersion::V5, 7, 0, true, false},
    {"v8 plain", DictionaryVersion::V8, 8, 0, false, false},
    {"v9 tagged protected", DictionaryVersion::V5, 9, 0, true, true},
    {"v10 sql3 protected", DictionaryVersion::V5, 10, 3, false, true},
    {"v10 sql4 tagged", DictionaryVersion::V5, 10, 4, true, false},
    {"v12 sql5 plain", DictionaryVersion::V8, 12, 5, false, false},
    {"oldest DBA v3", DictionaryVersion::Oldest, 3, 0, false, false},
    {"oldest DBA v9 tagged protected", DictionaryVersion::Oldest, 9, 0, true, true},
};

class Definitions : public BuiltTest, public ::testing::WithParamInterface<DefinitionCase> {};

// The schema sets a property only where the definition version can hold it, and the expectations
// further down repeat the same conditions on dv. A change to one side has to be made on the other.
TEST_P(Definitions, LoadsEveryFieldAndReadsARecord) {
  const DefinitionCase& c = GetParam();
  const int dv = c.definition_version;
  Schema s = base_schema(c.dictionary);
  FormDef f;
  f.name = "Stock";
  f.type = 0x0004;
  f.definition_version = dv;
  f.sql_version = c.sql_version;
  f.tagged = c.tagged;
  f.protected_ = c.protected_;
  if (dv >= 3 && dv <= 7) f.help = "Stock form help";
  // The commas make all four assignments depend on the condition. The levels differ from one
  // another so that a loader mixing up two of them is noticed.
  if (dv > 2) f.view_security = 3, f.modify_security = 2, f.enter_security = 5, f.delete_security = 6;
  FieldDef name = field("Item Name", dbbuild::kText, 12);
  FieldDef qty = number("Quantity", 0, 2);
  FieldDef kind = field("Kind", dbbuild::kChoice);
  kind.choices = {"Red", "Green", "Blue"};
  FieldDef code = field("Code", dbbuild::kNumericString, 7);
  code.mask = "000-0000";
  if (dv > 0) {
    name.help = "The item";
    name.view_security = 3;
    name.write_security = 2;
  }
  if (dv >= 1 && dv <= 7) qty.colour = 9;
  if (dv >= 8) name.attributes = dbbuild::kIndexed;
  f.fields = {name, qty, kind, code};
  f.records.push_back(record(
      {text("Item Name", "Bolt"), integer("Quantity", -300), text("Kind", "Blue"), text("Code", "1234567")}));
  // Kind is given by its number here and by its text in the record before, and both must read back
  // as choice names. Code is left out so that it reads as blank.
  f.records.push_back(record({text("Item Name", "Nut"), integer("Quantity", 7), integer("Kind", 1)}));
  // Item Name is missing from the default record on purpose; the last checks expect it to be blank
  // there.
  f.default_record = std::vector<FieldValue>{integer("Quantity", 42), text("Kind", "Green")};
  s.forms.push_back(f);
  open_built(s);

  ASSERT_GE(QM_open_form("Stock", ""), 0);
  // Below DataEase 5 the definition is the DBA file.
  const bool dba = c.dictionary == DictionaryVersion::Oldest;
  // The file name is made of the first four letters of the form name in capitals, the database
  // letter and AAA: Stock in database B gives STOCBAAA. Exactly one of the two extensions may
  // exist.
  EXPECT_EQ(std::filesystem::exists(db_ / "STOCBAAA.DBA"), dba);
  EXPECT_EQ(std::filesystem::exists(db_ / "STOCBAAA.TDF"), !dba);
  // A reference into the engine's own form, used to check header bytes that the QM_ calls do not
  // give; it must not be used after QM_close_form.
  const Form& form = *QMI_context().connection->form;
  EXPECT_EQ(form.tagged, c.tagged ? 1 : 0);
  EXPECT_EQ(form.protected_, c.protected_ ? 1 : 0);
  EXPECT_EQ(form.header[0], dv);
  EXPECT_EQ(form.header[2], c.sql_version);
  EXPECT_EQ(QM_maximum_fields("Stock"), 4);
  const char* names[] = {"Item Name", "Quantity", "Kind", "Code"};
  const std::int32_t types[] = {1, 3, 8, 2};
  // Sizes are those of the stored value: one byte for the choice number, and seven for Code,
  // because the hyphen of its mask is not stored.
  const std::int32_t sizes[] = {12, 2, 1, 7};
  // Fields are numbered from 0, unlike forms and choices, which start at 1.
  for (int i = 0; i < 4; ++i) {
    char out[22] = {};
    ASSERT_EQ(QM_field_name("Stock", i, out, sizeof out), 0);
    EXPECT_STREQ(out, names[i]);
    EXPECT_EQ(QM_field_type("Stock", names[i]), types[i]) << names[i];
    EXPECT_EQ(QM_field_size("Stock", names[i]), sizes[i]) << names[i];
  }
  EXPECT_EQ(QM_maximum_field_choices("Stock", "Kind"), 3);
  char choice[22] = {};
  ASSERT_EQ(QM_field_choice_name("Stock", "Kind", 2, choice, sizeof choice), 0);
  EXPECT_STREQ(choice, "Green");
  char mask[22] = {};
  ASSERT_EQ(QM_field_format("Stock", "Code", mask, sizeof mask), 0);
  EXPECT_STREQ(mask, "000-0000");
  // What each descriptor size keeps: help and security from version 1 on,
  // colour in 1 to 7, index types from 8 on.
  char help[40] = {};
  EXPECT_EQ(QM_field_help("Stock", "Item Name", help, sizeof help), 0);
  EXPECT_STREQ(help, dv > 0 ? "The item" : "");
  // For a version 0 definition, which has no room for field levels, 7 for viewing and 4 for
  // writing are expected.
  EXPECT_EQ(QM_field_view_security("Stock", "Item Name"), dv > 0 ? 3 : 7);
  EXPECT_EQ(QM_field_write_security("Stock", "Item Name"), dv > 0 ? 2 : 4);
  EXPECT_EQ(QM_field_colour("Stock", "Quantity"), dv >= 1 && dv <= 7 ? 9 : 0);
  EXPECT_EQ(QM_field_index_type("Stock", "Item Name"), dv >= 8 ? 'Y' : 'N');
  if (dv > 2) {
    EXPECT_EQ(QM_form_view_security("Stock"), 3);
    EXPECT_EQ(QM_form_enter_security("Stock"), 5);
    EXPECT_EQ(QM_form_delete_security("Stock"), 6);
  }
  char form_help[40] = {};
  EXPECT_EQ(QM_form_help("Stock", form_help, sizeof form_help), 0);
  EXPECT_STREQ(form_help, dv >= 3 && dv <= 7 ? "Stock form help" : "");

  ASSERT_EQ(QM_read_first_record("Stock"), 0);
  EXPECT_EQ(display("Stock", "Item Name"), "Bolt");
  EXPECT_EQ(display("Stock", "Quantity"), "-300");
  EXPECT_EQ(display("Stock", "Kind"), "Blue");
  // The mask is applied for display only: the stored 1234567 is shown as 123-4567.
  EXPECT_EQ(display("Stock", "Code"), "123-4567");
  ASSERT_EQ(QM_read_next_record("Stock"), 1);
  EXPECT_EQ(display("Stock", "Kind"), "Red");
  std::int32_t rc = 0;
  // Only the result code matters here, so the text is dropped.
  display("Stock", "Code", &rc);
  EXPECT_EQ(rc, kErrorFieldBlank);
  // The default record, last in the file in every layout.
  ASSERT_EQ(QM_retrieve_default_record("Stock"), 0);
  EXPECT_EQ(display("Stock", "Quantity"), "42");
  EXPECT_EQ(display("Stock", "Kind"), "Green");
  EXPECT_EQ(QM_field_blank("Stock", "Item Name"), kErrorFieldBlank);
  EXPECT_EQ(QM_close_form("Stock"), 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, Definitions, ::testing::ValuesIn(kDefinitions),
                         [](const ::testing::TestParamInfo<DefinitionCase>& case_info) {
                           // Labels contain spaces, which test names may not. Each character other
                           // than a letter or digit becomes an underscore, as in v0_plain, so two
                           // labels must not differ in such characters alone.
                           std::string n = case_info.param.label;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
