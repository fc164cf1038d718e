// ConfigDSN and ODBCINSTGetProperties as the installer calls them, with the
// front end linked directly, private profiles, a scripted dialog host and
// dictionaries written by the database builder.
#include <gtest/gtest.h>

#pragma GCC visibility push(default)
#include <odbcinstext.h>
#pragma GCC visibility pop

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "connect/dialog_templates.h"
#include "connect/scripted_dialogs.h"
#include "connect/setup_save.h"
#include "connect/stored_password.h"
#include "platform/log.h"
#include "platform/message_sink.h"
#include "platform/profile.h"
#include "tools/builder/builder.h"
#include "util/driver_manager_fixture.h"
#include "util/temp_dir.h"
#include "util/text_file.h"

namespace {

using connect_test::ScriptedDialogs;
using test_util::kDriverName;

// BOOL in the ODBC headers is an integer type, so ConfigDSN results are compared with typed
// constants rather than with true and false.
constexpr BOOL kTrue = 1;
constexpr BOOL kFalse = 0;
// One constant serves three places: switches() writes it as "Password Key", data_sources()
// encrypts the fixture passwords with it, and the tests decrypt what was saved with it. Changing
// the key in just one of them would make the stored passwords unreadable to the others.
constexpr const char* kKey = "Setup123";  // the driver's password key in these profiles
// The three names fill their layouts to the last character (21, 20 and 20), so a reader that
// starts one byte off or stops one short gives a visibly different name in the browse test. Keep
// the lengths when renaming them.
constexpr const char* kV5Name = "TwentyOneCharactersDB";
constexpr const char* kOldName = "TwentyCharactersName";
constexpr const char* kV8Name = "TwentyCharactersVer8";

// The smallest schema these tests need: a name, a layout version and one user. The letter 'B'
// matters, because the browse test opens RDRRBAAA.DBM, where B takes the place of the '?' in the
// file filter.
dbbuild::Schema schema(const char* name, dbbuild::DictionaryVersion version) {
  dbbuild::Schema s;
  s.database_name = name;
  s.letter = 'B';
  s.dictionary_version = version;
  s.users.push_back({"ADMIN", "PW", 1, "", "", 0, false});
  return s;
}

// Registered below as a global environment, so the tests in the program share one set of profiles.
// A test that saves, renames or removes a data source therefore has one of its own, and the shared
// ones are opened and cancelled, or used in calls that must fail.
class Profiles : public test_util::DriverManagerFixture {
 public:
  Profiles() : DriverManagerFixture("varnholt-setup-config", "/nonexistent/libVarnholt.so") {}

 protected:
  // <root>/v5: a version-5 database with a 21-character name; <root>/old:
  // the oldest layout, 20 characters; <root>/v8: version 8, 20 characters
  // kept one byte further on.
  std::string prepare(const std::filesystem::path& root) override {
    // An empty return means success and other text is the reason for the failure. The three
    // databases get separate folders but share the "de" folder.
    std::string error;
    const std::string de = (root / "de").string();
    if (dbbuild::write_database(schema(kV5Name, dbbuild::DictionaryVersion::V5), (root / "v5").string(), de,
                                &error) != dbbuild::kBuildOk)
      return error;
    if (dbbuild::write_database(schema(kOldName, dbbuild::DictionaryVersion::Oldest), (root / "old").string(),
                                de, &error) != dbbuild::kBuildOk)
      return error;
    if (dbbuild::write_database(schema(kV8Name, dbbuild::DictionaryVersion::V8), (root / "v8").string(), de,
                                &error) != dbbuild::kBuildOk)
      return error;
    return "";
  }
  // These are settings of the driver, not of a data source. TinyInt is set here so that the
  // property list test can find it after the fixed keys, with "No" as its default.
  std::string switches(const std::filesystem::path&) const override {
    return std::string("Password Key = ") + kKey + "\nTinyInt = No\n";
  }
  // "Stored" and "Saved" hold the same keys on purpose: the OK test rewrites "Saved", while the
  // opening test still needs "Stored" as it was. "Lower" and "Upper" differ in the case of "yes",
  // which decides whether the dialog shows the switch as checked.
  std::string data_sources(const std::filesystem::path&) const override {
    // Builds one section. The keys text must end each line with a newline, because the next
    // section header is appended straight after it.
    auto source = [](const char* name, const std::string& keys) {
      return std::string("[") + name + "]\nDriver = " + kDriverName + "\n" + keys;
    };
    return source("Keep", "Database = Kept\n") + source("Lower", "Database = Shop\nTranslate = yes\n") +
           source("Upper", "Database = Shop\nTranslate = Yes\nTrueUniqueKeys = Yes\n") +
           source("Plain", "Database = Shop\n") +
           source("Stored",
                  "Database Directory = /db\nDatabase = Shop\nUser Name = ALICE\nPassword = " +
                      SQL_ODBC_encrypt_password("WONDER", kKey) +
                      "\nDataEase Directory = /de\nReplace = ab\nTinyInt = No\nDescription = kept\n") +
           source("Saved",
                  "Database Directory = /db\nDatabase = Shop\nUser Name = ALICE\nPassword = " +
                      SQL_ODBC_encrypt_password("WONDER", kKey) +
                      "\nDataEase Directory = /de\nReplace = ab\nTinyInt = No\nDescription = kept\n") +
           source("RenameMe", "Database Directory = /db\nDatabase = Shop\nTinyInt = No\n") +
           source("RenameQuietly", "Database Directory = /db\nDatabase = Shop\nReadOnly = Yes\n") +
           source("ChangeMe",
                  "Database Directory = /db\nDatabase = Shop\nUser Name = ALICE\nTinyInt = No\n") +
           source("CancelMe", "Database = Shop\n") + source("RemoveMe", "Database = Shop\n");
  }
};
// Used inside test bodies only, after the environment has set up the folders, and not by other
// static initialisers.
const std::filesystem::path& g_root = Profiles::root();
// The variable exists to make the registration run during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment, so it must not be deleted here.
const auto* const kProfiles = ::testing::AddGlobalTestEnvironment(new Profiles);

// An installer attribute list: the entries, each ended by a NUL, then an
// empty one.
std::string attributes(std::initializer_list<std::string> entries) {
  // {"DSN=Keep"} becomes the eight characters, a NUL for the entry and a NUL for the empty entry,
  // ten in all. An empty list is a single NUL, and the terminator that c_str() supplies follows
  // it.
  std::string list;
  for (const std::string& entry : entries) {
    list += entry;
    // Appended as a character, since appending the literal "\0" would add nothing: a C string ends
    // at its first NUL.
    list += '\0';
  }
  list += '\0';
  return list;
}

// The list goes over as a bare pointer without its length, so the receiver can find the end only
// by the empty entry that attributes() adds. A null hwnd selects the silent path, and kWindow the
// path through the dialog.
BOOL config(void* hwnd, WORD request, const std::string& list) {
  return ConfigDSN(static_cast<HWND>(hwnd), request, kDriverName, list.c_str());
}

std::map<std::string, std::string> keys_of(const std::string& dsn) {
  // A sorted map makes the comparisons independent of the order of keys in the file. A key with an
  // empty value still gets an entry, so "Replace =" can be told from a missing Replace.
  std::map<std::string, std::string> keys;
  for (const std::string& key : platform::profile_keys(dsn.c_str(), platform::kOdbcIni))
    keys[key] = platform::profile_get(dsn.c_str(), key.c_str(), "", 4095, platform::kOdbcIni);
  return keys;
}

bool exists(const std::string& dsn) {
  // Compares the name exactly, including case, so a section saved with different capitals counts
  // as absent.
  for (const std::string& section : platform::profile_sections(platform::kOdbcIni))
    if (section == dsn) return true;
  return false;
}

int g_owner;  // stands in for the installer's window
// Only the address matters: it is not null, which is what makes ConfigDSN open the dialog.
void* const kWindow = &g_owner;

// ---- Without a window ------------------------------------------------------

TEST(ConfigDsn, RefusesWithoutADataSourceNameAndChangesNothing) {
  // The list is taken now and compared after the calls, so the test does not depend on which data
  // sources earlier tests have added or removed.
  const std::vector<std::string> before = platform::profile_sections(platform::kOdbcIni);
  // Each list lacks a usable DSN entry. In the last one, replacing the first three characters
  // turns "DSN=Fresh" into "DSNX=Fresh", so a keyword that merely begins with DSN must not be
  // taken as the name.
  struct Case {
    WORD request;
    std::string list;
  } cases[] = {
      {ODBC_REMOVE_DSN, attributes({"DATABASE=Kept"})},
      {ODBC_REMOVE_DSN, attributes({})},
      {ODBC_ADD_DSN, attributes({"DIRECTORY=/x", "DATABASE=Kept"})},
      {ODBC_CONFIG_DSN, attributes({"DATABASE=Other"})},
      {ODBC_ADD_DSN, attributes({"DSN=Fresh", "READONLY=Yes"}).replace(0, 3, "DSNX")},  // unknown keyword
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config(nullptr, c.request, c.list), kFalse) << c.request;
    EXPECT_FALSE(platform::installer_error_message().empty()) << c.request;
  }
  EXPECT_EQ(platform::profile_sections(platform::kOdbcIni), before);
  EXPECT_EQ(keys_of("Keep").at("Database"), "Kept");
  // A request that is none of the three.
  EXPECT_EQ(config(nullptr, 7, attributes({"DSN=Keep"})), kFalse);
  // The unknown request names a data source that exists, so this shows that it is not treated as a
  // removal.
  EXPECT_TRUE(exists("Keep"));
}

TEST(ConfigDsn, RemoveRemovesTheNamedDataSource) {
  ASSERT_TRUE(exists("RemoveMe"));
  // The keyword is in lower case here and in capitals elsewhere, so keywords must match without
  // regard to case.
  EXPECT_EQ(config(nullptr, ODBC_REMOVE_DSN, attributes({"dsn=RemoveMe"})), kTrue);
  EXPECT_FALSE(exists("RemoveMe"));
  EXPECT_TRUE(exists("Keep"));
}

TEST(ConfigDsn, AddWritesExactlyTheGivenKeysWithTheStoredPassword) {
  // Longer than a value may be: of the 300 characters the expected map below keeps 255.
  std::string long_value(300, 'r');
  ASSERT_EQ(config(nullptr, ODBC_ADD_DSN,
                   attributes({"DSN=Added", "Directory=/data/shop", "DATABASE=Shop", "PASSWORD=Sekr1t",
                               "TRANSLATE=yes", "TrueKeys=Yes", "REPLACE=" + long_value,
                               "TRUEUNIQUEKEYSX=Yes", "COLOUR=red", "ENTRY WITHOUT EQUALS"})),
            kTrue);
  std::map<std::string, std::string> keys = keys_of("Added");
  // Comparing the whole map also shows what must not be written: the unknown COLOUR,
  // TRUEUNIQUEKEYSX, which only begins like a known keyword, and the entry without an equals sign.
  // Password is copied from the result, so this comparison says nothing about it and the checks
  // below do that work.
  const std::map<std::string, std::string> expected = {
      {"Driver", kDriverName},
      {"Database Directory", "/data/shop"},
      {"Database", "Shop"},
      {"Password", keys["Password"]},
      // Without the dialog a switch is "Yes" exactly when the value is "Yes".
      {"Translate", "No"},
      {"TrueUniqueKeys", "Yes"},
      {"Replace", std::string(255, 'r')},
  };
  EXPECT_EQ(keys, expected);
  // Sixteen hexadecimal digits stand for eight bytes, although the password has six characters, so
  // the length of the stored text does not follow that of the password.
  ASSERT_EQ(keys["Password"].size(), 16u);
  EXPECT_EQ(keys["Password"].find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(SQL_ODBC_decrypt_password(keys["Password"], kKey), "Sekr1t");
}

TEST(ConfigDsn, ChangeWithoutAWindowKeepsTheKeysItIsNotGiven) {
  ASSERT_EQ(config(nullptr, ODBC_CONFIG_DSN, attributes({"DSN=ChangeMe", "READONLY=Yes", "USERNAME=BOB"})),
            kTrue);
  // User Name is replaced and ReadOnly is new. The other three keys come from the fixture, and no
  // defaults such as Translate are filled in on this path.
  const std::map<std::string, std::string> expected = {
      {"Driver", kDriverName}, {"Database Directory", "/db"}, {"Database", "Shop"},
      {"User Name", "BOB"},    {"ReadOnly", "Yes"},           {"TinyInt", "No"},
  };
  EXPECT_EQ(keys_of("ChangeMe"), expected);
}

// The first DSN entry names the existing data source and the second its new name, so the order of
// entries matters. Keys not in the list, here Database Directory and ReadOnly, must move along
// with the name.
TEST(ConfigDsn, TwoDsnAttributesRenameTheFirstIntoTheSecond) {
  ASSERT_EQ(
      config(nullptr, ODBC_CONFIG_DSN, attributes({"DSN=RenameQuietly", "DSN=Renamed", "DATABASE=New"})),
      kTrue);
  EXPECT_FALSE(exists("RenameQuietly"));
  const std::map<std::string, std::string> expected = {
      {"Driver", kDriverName}, {"Database Directory", "/db"}, {"Database", "New"}, {"ReadOnly", "Yes"}};
  EXPECT_EQ(keys_of("Renamed"), expected);
}

TEST(ConfigDsn, AFailedWriteIsFalseWithTheInstallersReason) {
  // Suppression keeps a message box from holding up the run, while the observer still records any
  // box that would have been shown.
  platform::message_sink_set_suppressed(true);
  std::vector<std::string> boxes;
  platform::message_sink_set_observer(
      [&](const std::string& text, const std::string&) { boxes.push_back(text); });
  EXPECT_EQ(config(nullptr, ODBC_ADD_DSN, attributes({"DSN=Bad[Name", "DATABASE=Shop"})), kFalse);
  // The observer holds a reference to the local vector, so it has to be taken out before the test
  // returns.
  platform::message_sink_set_observer({});
  EXPECT_FALSE(exists("Bad[Name"));
  EXPECT_FALSE(platform::installer_error_message().empty());
  EXPECT_TRUE(boxes.empty());  // no window, no box
}

TEST(ConfigDsn, ALineBreakInAValueIsRefusedAndChangesNothing) {
  // The raw file text is kept as well as the parsed keys, because a stray line could change the
  // file without showing up in the keys of "Keep".
  const std::string odbc_ini = test_util::read_text(g_root / "odbc.ini");
  const std::map<std::string, std::string> kept = keys_of("Keep");
  // Each would add a data source "[Evil]" whose Driver the Driver Manager
  // loads, or a key of the data source's own choosing.
  const std::string injected = "/x\n[Evil]\nDriver = /tmp/evil.so";
  // The cases cover a line feed, a carriage return with line feed and a lone carriage return,
  // placed in values, in the name and in the second name of a rename. A check on line feeds alone
  // would let the REPLACE case through.
  struct Case {
    WORD request;
    std::string list;
  } cases[] = {
      {ODBC_ADD_DSN, attributes({"DSN=Fresh", "DIRECTORY=" + injected, "DATABASE=Shop"})},
      {ODBC_ADD_DSN, attributes({"DSN=Fresh", "DATABASE=Shop\r\n[Evil]"})},
      {ODBC_ADD_DSN, attributes({"DSN=Fresh\n[Evil]", "DATABASE=Shop"})},
      {ODBC_CONFIG_DSN, attributes({"DSN=Keep", "USERNAME=BOB\nDriver=/tmp/evil.so"})},
      {ODBC_CONFIG_DSN, attributes({"DSN=Keep", "REPLACE=ab\rTinyInt=Yes"})},
      {ODBC_CONFIG_DSN, attributes({"DSN=Keep", "DSN=Other\n[Evil]"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config(nullptr, c.request, c.list), kFalse) << c.list;
    // The message must name the line break, so a call that fails for some other reason does not
    // pass for the refusal tested here.
    EXPECT_NE(platform::installer_error_message().find("line break"), std::string::npos) << c.list;
  }
  EXPECT_EQ(test_util::read_text(g_root / "odbc.ini"), odbc_ini);
  EXPECT_EQ(keys_of("Keep"), kept);
  EXPECT_FALSE(exists("Evil"));
  EXPECT_FALSE(exists("Fresh"));
}

TEST(ProfileWrite, RefusesWhatWouldEndTheLine) {
  using namespace std::string_literals;
  const std::string odbc_ini = test_util::read_text(g_root / "odbc.ini");
  // These go straight to the profile layer, below ConfigDSN's own handling of attributes. The s
  // suffix keeps the NUL inside "a\0b"; as a plain literal the string would stop at "a" and be an
  // ordinary valid value.
  struct Case {
    std::string section, key, value;
  } cases[] = {
      {"Keep", "Database", "a\nb"}, {"Keep", "Database", "a\rb"},      {"Keep", "Database", "a\0b"s},
      {"Keep", "Data\nbase", "x"},  {"Keep", "[Evil]", "x"},           {"Keep", "Driver=x", "y"},
      {"Ke\nep", "Database", "x"},  {"Keep]\n[Evil", "Database", "x"}, {"[Evil]", "Driver", "x"},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(platform::profile_write(c.section, c.key, c.value, platform::kOdbcIni))
        << c.section << "/" << c.key << "/" << c.value;
  // Creating a data source goes through a different function from writing a key, so its name has
  // to be checked there too.
  EXPECT_FALSE(platform::profile_write_dsn("Evil\nDriver=x", kDriverName));
  EXPECT_EQ(test_util::read_text(g_root / "odbc.ini"), odbc_ini);
  EXPECT_FALSE(exists("Evil"));
  // A value that only begins like a section is no line of its own.
  ASSERT_TRUE(platform::profile_write("Plain", "Description", "[not a section]", platform::kOdbcIni));
  EXPECT_EQ(keys_of("Plain").at("Description"), "[not a section]");
  EXPECT_FALSE(exists("not a section"));
}

TEST(ConfigDsn, TraceShowsTheCallButNeverThePassword) {
  // The trace goes to a folder of its own, so the searches below see only the calls made in this
  // test.
  test_util::TempDir logs("varnholt-setup-trace");
  platform::log_set_directory(logs.string());
  ASSERT_TRUE(platform::log_open(platform::LogId::Trace));
  ScriptedDialogs dialogs;
  // The script serves the second call, whose password is typed in the dialog and never appears in
  // an attribute list. The first call has no window and opens no dialog.
  dialogs.add([](platform::Dialog& d) {
    d.type(kPasswordEdit, "Typed9");
    d.press(platform::kIdOk);
  });
  EXPECT_EQ(config(nullptr, ODBC_ADD_DSN, attributes({"DSN=Traced", "PASSWORD=Sekr1t", "pwdextra=Other1"})),
            kTrue);
  EXPECT_EQ(config(kWindow, ODBC_ADD_DSN, attributes({"DSN=TracedDialog", "DATABASE=Shop"})), kTrue);
  // Closed before the file is read, so that buffered lines are in it, and the directory setting is
  // reset while the temporary folder still exists.
  platform::log_close(platform::LogId::Trace);
  platform::log_set_directory("");
  std::string trace = test_util::read_text(logs / platform::log_file_name(platform::LogId::Trace));
  EXPECT_NE(trace.find("ConfigDSN ("), std::string::npos) << trace;
  // "pwdextra" is no known keyword, yet its value is masked as well. The mask has eight characters
  // for six-character values, so it does not give away their length.
  EXPECT_NE(trace.find("DSN=Traced;PASSWORD=********;pwdextra=********"), std::string::npos) << trace;
  // The encrypted forms from the profile are searched for too. at() throws when the key is
  // missing, and an empty password would be found at position 0, so neither case can pass by
  // accident.
  for (const std::string& secret : {std::string("Sekr1t"), std::string("Other1"), std::string("Typed9"),
                                    keys_of("Traced").at("Password"), keys_of("TracedDialog").at("Password")})
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
}

// ---- The dialog --------------------------------------------------------------

TEST(SetupDialog, OkIsEnabledOnlyWhileNameAndDatabaseHoldText) {
  // The steps run on one dialog and build on each other. After step 1 the database is "Shop" but
  // the name is still empty, so OK stays disabled; step 2 fills the name and enables it, and step
  // 3 empties the database and disables it again.
  struct Step {
    int control;
    const char* text;
    bool ok_enabled;
  } steps[] = {
      {kDataSourceNameEdit, "", false}, {kDatabaseNameEdit, "Shop", false}, {kDataSourceNameEdit, "N", true},
      {kDatabaseNameEdit, "", false},   {kDatabaseNameEdit, "S", true},     {kDataSourceNameEdit, "", false},
  };
  ScriptedDialogs dialogs;
  std::vector<bool> seen;
  dialogs.add([&](platform::Dialog& d) {
    for (const Step& step : steps) {
      d.type(step.control, step.text);
      seen.push_back(d.enabled(platform::kIdOk));
    }
    d.press(platform::kIdCancel);
  });
  EXPECT_EQ(config(kWindow, ODBC_ADD_DSN, attributes({})), kFalse);
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_FALSE(dialogs.shown()[0].enabled.at(platform::kIdOk));  // opened without a name
  // Also guards the loop below, which indexes steps by the size of seen: a script that did not run
  // would otherwise compare nothing.
  ASSERT_EQ(seen.size(), std::size(steps));
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], steps[i].ok_enabled) << "step " << i;
}

TEST(SetupDialog, OptionsShowsTheOptionsPartOnce) {
  ScriptedDialogs dialogs;
  std::map<int, bool> before, after;
  // Starts as true, the value the test does not want, so a script that never runs makes the final
  // check fail.
  bool options_enabled = true;
  dialogs.add([&](platform::Dialog& d) {
    for (int id : {kOptionsGroup, kTranslateCheck, kReplaceEdit, kDataEaseDirectoryEdit})
      before[id] = d.shown(id);
    d.press(kOptionsButton);
    for (int id : {kOptionsGroup, kTranslateCheck, kReplaceEdit, kDataEaseDirectoryEdit})
      after[id] = d.shown(id);
    options_enabled = d.enabled(kOptionsButton);
    d.press(platform::kIdCancel);
  });
  EXPECT_EQ(config(kWindow, ODBC_CONFIG_DSN, attributes({"DSN=Plain"})), kFalse);
  // The DataEase directory box is visible both before and after the button is pressed, so it is
  // not one of the controls that Options reveals.
  const std::map<int, bool> hidden = {{kOptionsGroup, false},
                                      {kTranslateCheck, false},
                                      {kReplaceEdit, false},
                                      {kDataEaseDirectoryEdit, true}};
  const std::map<int, bool> shown = {
      {kOptionsGroup, true}, {kTranslateCheck, true}, {kReplaceEdit, true}, {kDataEaseDirectoryEdit, true}};
  EXPECT_EQ(before, hidden);
  EXPECT_EQ(after, shown);
  EXPECT_FALSE(options_enabled);
  EXPECT_FALSE(dialogs.shown()[0].shown.at(kHelpButton));
}

TEST(SetupDialog, OpensWithTheDataSourcesKeysAndTheAttributesOverThem) {
  // Only the controls listed in a case are compared. The last case mixes both sources: password,
  // database and switches come from the attribute list, while the user name it leaves out still
  // comes from the profile.
  struct Case {
    std::string list;
    std::map<int, std::string> texts;
    std::map<int, bool> checked;
  } cases[] = {
      {attributes({"DSN=Lower"}),
       {{kDatabaseNameEdit, "Shop"}},
       // "yes" is not exactly "Yes": unchecked, though a connection reads it as Yes.
       {{kTranslateCheck, false}, {kTrueUniqueKeysCheck, false}, {kReadOnlyCheck, false}}},
      {attributes({"DSN=Upper"}),
       {{kDatabaseNameEdit, "Shop"}},
       {{kTranslateCheck, true}, {kTrueUniqueKeysCheck, true}, {kReadOnlyCheck, false}}},
      {attributes({"DSN=Plain"}),
       {{kReplaceEdit, ""}},  // defaults: Translate Yes, the others No, Replace empty
       {{kTranslateCheck, true}, {kTrueUniqueKeysCheck, false}, {kReadOnlyCheck, false}}},
      {attributes({"DSN=Stored"}),
       {{kDataSourceNameEdit, "Stored"},
        {kDatabaseDirectoryEdit, "/db"},
        {kUserNameEdit, "ALICE"},
        {kPasswordEdit, "WONDER"},
        {kDataEaseDirectoryEdit, "/de"},
        {kReplaceEdit, "ab"}},
       {}},
      {attributes({"DSN=Stored", "PASSWORD=Given", "DATABASE=FromList", "TRANSLATE=No", "READONLY=Yes"}),
       {{kPasswordEdit, "Given"}, {kDatabaseNameEdit, "FromList"}, {kUserNameEdit, "ALICE"}},
       {{kTranslateCheck, false}, {kReadOnlyCheck, true}}},
  };
  for (const Case& c : cases) {
    // A new host for each case, so shown() holds exactly one dialog and index 0 is the current
    // one.
    ScriptedDialogs dialogs;
    dialogs.add([](platform::Dialog& d) { d.press(platform::kIdCancel); });
    // Cancelling answers false and saves nothing, which lets two cases open "Stored" in the same
    // state.
    EXPECT_EQ(config(kWindow, ODBC_CONFIG_DSN, c.list), kFalse);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const ScriptedDialogs::Shown& shown = dialogs.shown()[0];
    EXPECT_EQ(shown.name, "CONFIGDSN");
    for (const auto& [id, text] : c.texts) EXPECT_EQ(shown.texts.at(id), text) << c.list << " " << id;
    for (const auto& [id, checked] : c.checked)
      EXPECT_EQ(shown.checked.at(id), checked) << c.list << " " << id;
    // The database limit of 21 fits the longest name a dictionary gives in these tests, kV5Name.
    const std::map<int, std::size_t> limits = {{kDataSourceNameEdit, 52}, {kDatabaseDirectoryEdit, 255},
                                               {kDatabaseNameEdit, 21},   {kUserNameEdit, 15},
                                               {kPasswordEdit, 8},        {kDataEaseDirectoryEdit, 0},
                                               {kReplaceEdit, 20}};
    for (const auto& [id, limit] : limits) EXPECT_EQ(shown.limits.at(id), limit) << id;
    // The name stays editable when an existing data source is opened, because typing another name
    // is how the dialog renames it.
    EXPECT_TRUE(shown.enabled.at(kDataSourceNameEdit));
  }
}

TEST(SetupDialog, CancelWritesNothing) {
  const std::map<std::string, std::string> before = keys_of("CancelMe");
  ScriptedDialogs dialogs;
  // One script is queued for the two calls below, so the second finds no dialog to answer it.
  dialogs.add([](platform::Dialog& d) {
    d.type(kDatabaseNameEdit, "Changed");
    d.press(platform::kIdCancel);
  });
  EXPECT_EQ(config(kWindow, ODBC_CONFIG_DSN, attributes({"DSN=CancelMe"})), kFalse);
  EXPECT_EQ(keys_of("CancelMe"), before);
  // No host that can show it: kFalse too.
  EXPECT_EQ(config(kWindow, ODBC_CONFIG_DSN, attributes({"DSN=CancelMe"})), kFalse);
  EXPECT_EQ(keys_of("CancelMe"), before);
}

TEST(SetupDialog, OkWritesEveryKeyAndAnEmptyReplaceBoxAnEmptyReplaceKey) {
  ScriptedDialogs dialogs;
  dialogs.add([](platform::Dialog& d) {
    // Reveals the Replace box and the switches first, in the order a user would need, since they
    // are hidden when the dialog opens.
    d.press(kOptionsButton);
    d.type(kReplaceEdit, "");
    d.click(kTranslateCheck);  // was checked (Translate "Yes")
    d.click(kReadOnlyCheck);
    d.press(platform::kIdOk);
  });
  ASSERT_EQ(config(kWindow, ODBC_CONFIG_DSN, attributes({"DSN=Saved"})), kTrue);
  std::map<std::string, std::string> keys = keys_of("Saved");
  // "Saved" has no switch keys of the dialog's to begin with, so the clicks flip the defaults:
  // Translate from Yes to No and ReadOnly from No to Yes. TrueUniqueKeys is not touched and is
  // still written out as "No". The Password line also needs encryption to give the same text for
  // the same password and key.
  const std::map<std::string, std::string> expected = {
      {"Driver", kDriverName},
      {"Database Directory", "/db"},
      {"Database", "Shop"},
      {"User Name", "ALICE"},
      {"Password", SQL_ODBC_encrypt_password("WONDER", kKey)},
      {"DataEase Directory", "/de"},
      {"Translate", "No"},
      {"TrueUniqueKeys", "No"},
      {"ReadOnly", "Yes"},
      {"Replace", ""},
      // Keys the dialog does not show stay as they were.
      {"TinyInt", "No"},
      {"Description", "kept"},
  };
  EXPECT_EQ(keys, expected);
}

TEST(SetupDialog, ANewNameTypedInTheDialogRenamesTheDataSource) {
  ScriptedDialogs dialogs;
  dialogs.add([](platform::Dialog& d) {
    d.type(kDataSourceNameEdit, "RenamedInDialog");
    d.type(kPasswordEdit, "NEWPW");
    d.press(platform::kIdOk);
  });
  ASSERT_EQ(config(kWindow, ODBC_CONFIG_DSN, attributes({"DSN=RenameMe"})), kTrue);
  EXPECT_FALSE(exists("RenameMe"));
  std::map<std::string, std::string> keys = keys_of("RenamedInDialog");
  EXPECT_EQ(keys["Database Directory"], "/db");
  EXPECT_EQ(keys["Database"], "Shop");
  // The dialog has no control for TinyInt, so finding it under the new name shows that a rename
  // carries over the keys the dialog does not know.
  EXPECT_EQ(keys["TinyInt"], "No");
  EXPECT_EQ(SQL_ODBC_decrypt_password(keys["Password"], kKey), "NEWPW");
}

TEST(SetupDialog, AddThroughTheDialogWithoutDsnInTheAttributes) {
  ScriptedDialogs dialogs;
  dialogs.add([](platform::Dialog& d) {
    d.type(kDataSourceNameEdit, "TypedName");
    d.type(kDatabaseNameEdit, "Shop");
    d.press(platform::kIdOk);
  });
  // DIRECTORY prefills its box although the list names no data source; without a window the same
  // kind of list is refused.
  ASSERT_EQ(config(kWindow, ODBC_ADD_DSN, attributes({"DIRECTORY=/typed"})), kTrue);
  std::map<std::string, std::string> keys = keys_of("TypedName");
  EXPECT_EQ(keys["Database Directory"], "/typed");
  EXPECT_EQ(keys["Translate"], "Yes");
  EXPECT_EQ(SQL_ODBC_decrypt_password(keys["Password"], kKey), "");
}

TEST(SetupDialog, AFailedSaveShowsTheWarningAndAnswersFalse) {
  platform::message_sink_set_suppressed(true);
  std::vector<std::pair<std::string, std::string>> boxes;
  platform::message_sink_set_observer(
      [&](const std::string& text, const std::string& caption) { boxes.emplace_back(text, caption); });
  ScriptedDialogs dialogs;
  bool ended = false;
  // The end state is read inside the script, while the dialog object is still there to ask.
  dialogs.add([&](platform::Dialog& d) {
    d.type(kDataSourceNameEdit, "Bad]Name");
    d.type(kDatabaseNameEdit, "Shop");
    d.press(platform::kIdOk);
    ended = d.ended() && d.result() == kDialogOk;
  });
  EXPECT_EQ(config(kWindow, ODBC_ADD_DSN, attributes({})), kFalse);
  platform::message_sink_set_observer({});
  EXPECT_TRUE(ended);  // the dialog closes with OK all the same
  EXPECT_FALSE(exists("Bad]Name"));
  // Exactly one box is expected, where the same kind of failure without a window shows none. The
  // assertion also guards the indexing below.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].second, kSaveFailedCaption);
  EXPECT_NE(boxes[0].first.find("\"Bad]Name\""), std::string::npos) << boxes[0].first;
}

TEST(SetupDialog, BrowseFillsTheNameByTheDictionarysVersion) {
  struct Case {
    const char* folder;
    std::string name;
  } cases[] = {
      {"v5", kV5Name},  // version byte 5: 21 characters
      {"v8", kV8Name},  // version 8: 20, from byte 4
      {"old", kOldName},
  };
  for (const Case& c : cases) {
    ScriptedDialogs dialogs;
    std::string path = (g_root / c.folder / "RDRRBAAA.DBM").string();
    // Queues the answer for the file chooser that the Browse button opens, so it has to be in
    // place before config() runs.
    dialogs.add_file(path);
    std::string name, folder;
    bool ok_enabled = false;
    dialogs.add([&](platform::Dialog& d) {
      d.type(kDataSourceNameEdit, "Browsed");
      d.press(kBrowseButton);
      name = d.text(kDatabaseNameEdit);
      folder = d.text(kDatabaseDirectoryEdit);
      // Browse fills the database box from code, not by typing, and OK must be enabled by that
      // just as it is by keystrokes.
      ok_enabled = d.enabled(platform::kIdOk);
      d.press(platform::kIdCancel);
    });
    EXPECT_EQ(config(kWindow, ODBC_ADD_DSN, attributes({})), kFalse);
    EXPECT_EQ(name, c.name) << c.folder;
    // The folder box gets the path with its trailing slash and without the file name.
    EXPECT_EQ(folder, (g_root / c.folder).string() + "/") << c.folder;
    EXPECT_TRUE(ok_enabled) << c.folder;
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_STREQ(dialogs.requests()[0].filter_pattern, "RDRR?AAA.DBM");
  }
}

// ---- The installer's property list ---------------------------------------------

// Frees the list as unixODBC's ODBCINSTDestructProperties does.
void destruct(HODBCINSTPROPERTY first) {
  while (first != nullptr) {
    // Read before the node is freed, since pNext lies inside the node.
    HODBCINSTPROPERTY next = first->pNext;
    // Frees the array but not the strings in it. The choices must therefore not be heap copies,
    // while the array, the help text and the node must each come from malloc and belong to a
    // single property.
    std::free(first->aPromptData);
    std::free(first->pszHelp);
    std::free(first);
    first = next;
  }
}

TEST(OdbcinstProperties, ListsTheDataSourceKeysWithTheirDefaults) {
  // unixODBC hands over the last of its own properties, "Driver".
  auto* first = static_cast<HODBCINSTPROPERTY>(std::calloc(1, sizeof(ODBCINSTPROPERTY)));
  ASSERT_NE(first, nullptr);
  // calloc has zeroed the rest, so pNext ends the list and the two pointers that destruct() frees
  // are null, which free() accepts.
  std::strcpy(first->szName, "Driver");
  first->nPromptType = ODBCINST_PROMPTTYPE_LABEL;
  EXPECT_EQ(ODBCINSTGetProperties(first), ODBCINST_SUCCESS);

  struct Expected {
    const char* name;
    const char* value;
    int type;
  } expected[] = {
      {"Database Directory", "", ODBCINST_PROMPTTYPE_TEXTEDIT},
      {"Database", "", ODBCINST_PROMPTTYPE_TEXTEDIT},
      {"User Name", "", ODBCINST_PROMPTTYPE_TEXTEDIT},
      {"Password", "", ODBCINST_PROMPTTYPE_TEXTEDIT_PASSWORD},
      {"DataEase Directory", "", ODBCINST_PROMPTTYPE_TEXTEDIT},
      {"Translate", "Yes", ODBCINST_PROMPTTYPE_LISTBOX},
      {"TrueUniqueKeys", "No", ODBCINST_PROMPTTYPE_LISTBOX},
      {"ReadOnly", "No", ODBCINST_PROMPTTYPE_LISTBOX},
      {"Replace", ".,!|`'", ODBCINST_PROMPTTYPE_TEXTEDIT},
      {"TinyInt", "No", ODBCINST_PROMPTTYPE_LISTBOX},  // the driver's switch in these profiles
  };
  // The new properties are linked in behind the node passed in, so the check starts one past it
  // and then follows the expected order.
  HODBCINSTPROPERTY property = first->pNext;
  for (const Expected& e : expected) {
    ASSERT_NE(property, nullptr) << e.name;
    EXPECT_STREQ(property->szName, e.name);
    EXPECT_STREQ(property->szValue, e.value) << e.name;
    EXPECT_EQ(property->nPromptType, e.type) << e.name;
    ASSERT_NE(property->pszHelp, nullptr) << e.name;
    EXPECT_GT(std::strlen(property->pszHelp), 0u) << e.name;
    if (e.type == ODBCINST_PROMPTTYPE_LISTBOX) {
      ASSERT_NE(property->aPromptData, nullptr) << e.name;
      EXPECT_STREQ(property->aPromptData[0], "Yes");
      EXPECT_STREQ(property->aPromptData[1], "No");
      EXPECT_EQ(property->aPromptData[2], nullptr);
    } else {
      EXPECT_EQ(property->aPromptData, nullptr) << e.name;
    }
    property = property->pNext;
  }
  // Nothing may follow TinyInt, so a property added to the driver must be added to the table above
  // as well.
  EXPECT_EQ(property, nullptr);
  destruct(first);
  EXPECT_EQ(ODBCINSTGetProperties(nullptr), ODBCINST_ERROR);
}

}  // namespace
