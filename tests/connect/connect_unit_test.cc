// The connection layer's pieces on their own: the stored password, the
// connection string and its completed forms, the caller's buffer, and the
// dialogs with a scripted host and a scripted terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "connect/connection_dialog.h"
#include "connect/connection_string.h"
#include "connect/dialog_templates.h"
#include "connect/dictionary_browse.h"
#include "connect/login_dialog.h"
#include "connect/refusals.h"
#include "connect/settings.h"
#include "connect/stored_password.h"
#include "platform/dialog.h"
#include "platform/heap.h"
#include "scripted_dialogs.h"
#include "util/driver_manager_fixture.h"
#include "util/temp_dir.h"
#include "util/text_file.h"

namespace {

using connect_test::ScriptedDialogs;

// Must stay equal to the value that Profiles::switches writes after "Password Key", since tests
// encrypt with this constant and expect the layer to decrypt with the key it reads from the
// profile.
constexpr const char* kTestKey = "Test1234";

// Every profile read of this program sees a driver section whose password
// key is not the default: the key must come from the setting.
class Profiles : public test_util::DriverManagerFixture {
 public:
  // The tests here call the connection layer's functions directly and do not connect through the
  // driver manager, so the library path need not lead to a file.
  Profiles() : DriverManagerFixture("varnholt-connect-unit", "/nonexistent/libVarnholt.so") {}

 protected:
  std::string switches(const std::filesystem::path&) const override { return "Password Key = Test1234\n"; }
  std::string data_sources(const std::filesystem::path&) const override { return ""; }
};
// Registered while namespace-scope objects are initialised, so the profile is in place before the
// first test runs. Googletest takes ownership of the environment, so it must not be deleted here.
const auto* const kProfiles = ::testing::AddGlobalTestEnvironment(new Profiles);

// FIELD takes the size from the member itself, so it suits only the fixed arrays in DBC. The
// members dsn and driver are heap pointers, whose sizeof would be that of a pointer, and are
// therefore read directly.
std::string text(const char* field, std::size_t size) { return SQL_ODBC_field_text(field, size); }
#define FIELD(dbc, name) text((dbc)->name, sizeof(dbc)->name)

// ---- Stored password -------------------------------------------------------

TEST(StoredPassword, MatchesPublishedAndIndependentlyComputedDesBlocks) {
  // FIPS 81 / NBS example: key 0123456789ABCDEF, "Now is t".
  EXPECT_EQ(SQL_ODBC_encrypt_password("Now is t", "\x01\x23\x45\x67\x89\xAB\xCD\xEF"), "3FA40E8A984D4815");
  // openssl enc -des-ecb -nopad -K 4D6F737347617465 (the default key), the
  // block padded with zero bytes by hand.
  EXPECT_EQ(SQL_ODBC_encrypt_password("secret", kDefaultPasswordKey), "7CE6CA60E9F01D7C");
  EXPECT_EQ(SQL_ODBC_encrypt_password("SECRET12", kDefaultPasswordKey), "82D5C16CF70744EA");
}

// One block is stored whatever the length: the empty password still gives sixteen digits, and of
// "123456789" the ninth character is lost, so it reads back as "12345678". Reading accepts
// lower-case digits although writing produces upper case.
TEST(StoredPassword, RoundTripIsSixteenUpperCaseDigitsAndStable) {
  struct Case {
    const char* password;
    const char* read_back;
  } cases[] = {
      {"", ""}, {"a", "a"}, {"secret", "secret"}, {"12345678", "12345678"}, {"123456789", "12345678"}};
  for (const Case& c : cases) {
    std::string stored = SQL_ODBC_encrypt_password(c.password, kDefaultPasswordKey);
    ASSERT_EQ(stored.size(), 16u) << c.password;
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos) << stored;
    EXPECT_EQ(stored, SQL_ODBC_encrypt_password(c.password, kDefaultPasswordKey));
    EXPECT_EQ(SQL_ODBC_decrypt_password(stored, kDefaultPasswordKey), c.read_back);
    std::string lower = stored;
    // The cast to unsigned char keeps the argument within the range tolower accepts, since a
    // negative char would be undefined behaviour.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(SQL_ODBC_decrypt_password(lower, kDefaultPasswordKey), c.read_back);
  }
}

TEST(StoredPassword, KeyIsTheSettingAndOtherKeysDoNotRead) {
  EXPECT_EQ(SQL_ODBC_password_key(), kTestKey);
  std::string stored = SQL_ODBC_encrypt_password("secret", kTestKey);
  EXPECT_NE(stored, SQL_ODBC_encrypt_password("secret", kDefaultPasswordKey));
  // Decryption has no way to report a wrong key. It returns some other text, so the check is only
  // that the password does not come back.
  EXPECT_NE(SQL_ODBC_decrypt_password(stored, kDefaultPasswordKey), "secret");
}

TEST(StoredPassword, ValueThatIsNotSixteenDigitsHoldsTheEmptyPassword) {
  for (const char* stored : {"", "7CE6CA60E9F01D7", "7CE6CA60E9F01D7C0", "7CE6CA60E9F01D7G", "secret"})
    EXPECT_EQ(SQL_ODBC_decrypt_password(stored, kDefaultPasswordKey), "") << stored;
}

// ---- Connection string -------------------------------------------------------

class ConnectionRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before the record is allocated, so that TearDown, which compares after releasing the
    // record, expects exactly this number again.
    blocks_ = platform::heap_block_count();
    dbc_ = platform::heap_new<DBC>("test DBC");
    ASSERT_TRUE(dbc_);
  }
  void TearDown() override {
    // Disarms a failure that a test may have left pending, so that it cannot strike an allocation
    // in a later test.
    platform::heap_fail_nth_allocation(0);
    // The two strings are separate heap blocks reached through the record, so they go before the
    // record does. Tests that replace or free them must leave the pointers valid or null, because
    // they are freed again here.
    platform::heap_free(dbc_->dsn);
    platform::heap_free(dbc_->driver);
    dbc_.reset();
    EXPECT_EQ(platform::heap_block_count(), blocks_) << "heap blocks leaked";
  }
  DBC* dbc() { return dbc_.get(); }

  platform::HeapPtr<DBC> dbc_;
  std::size_t blocks_ = 0;
};

// The connection's values that are set, as "name=value" words in a fixed
// order; flags appear when they are 1.
std::string parsed(const DBC* dbc) {
  std::string out;
  // Empty values are left out, so a field set to nothing and a field not set look the same in the
  // result. The cases below that expect "" rely on this.
  auto add = [&](const char* name, const std::string& value) {
    if (!value.empty()) out.append(out.empty() ? "" : " ").append(name).append("=").append(value);
  };
  // Both pointers are null until the string names them, and building a std::string from a null
  // pointer is undefined.
  add("dsn", dbc->dsn ? dbc->dsn : "");
  add("driver", dbc->driver ? dbc->driver : "");
  add("uid", FIELD(dbc, user_name));
  add("pwd", FIELD(dbc, password));
  add("db", FIELD(dbc, database));
  add("dir", FIELD(dbc, database_directory));
  add("de", FIELD(dbc, dataease_directory));
  add("replace", SQL_ODBC_field_text(dbc->replace_pairs, sizeof dbc->replace_pairs));
  add("translate", dbc->translate ? "1" : "");
  add("unique", dbc->true_unique_keys ? "1" : "");
  add("readonly", dbc->read_only ? "1" : "");
  return out;
}

// Keywords match in either case, and "DSNX" is taken as DSN. An unknown keyword such as COLOUR is
// skipped, but an empty one ends the parse: "=x;UID=a" sets nothing. When a keyword is repeated
// the later value wins. DATABASE and REPLACE are cut silently, to 20 and 19 characters, and a
// switch is turned on by "yes" in either case but not by "Yess".
TEST_F(ConnectionRecord, KeywordsAndElementRules) {
  // PASSWORD carries the stored form while PWD carries plain text. The parser is given no key, so
  // "wonder" comes back only if it looks up the profile setting itself.
  std::string stored = SQL_ODBC_encrypt_password("wonder", kTestKey);
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"driver=Varnholt;directory=/data/db;database=Shop;uid=alice;pwd=wonder",
       "driver=Varnholt uid=alice pwd=wonder db=Shop dir=/data/db"},
      {"DSNX=abc", "dsn=abc"},
      {"DATABASE DIRECTORY=/db;DATAEASE DIRECTORY=/de;Database=Shop", "db=Shop dir=/db de=/de"},
      {"USER NAME=bob;PASSWORD=" + stored, "uid=bob pwd=wonder"},
      // An element without "=" ends the string; its text never joins the
      // next element's keyword.
      {"UID=a;BOGUS;PWD=x", "uid=a"},
      {"DSNFOO;UID=b", ""},
      {"UID=a;COLOUR=red;PWD=x", "uid=a pwd=x"},
      {"UID=a;PWD=x;", "uid=a pwd=x"},
      {"=x;UID=a", ""},
      {"", ""},
      {"UID=abcdefghijklmno;PWD=12345678", "uid=abcdefghijklmno pwd=12345678"},
      // Braced values hold ";" and "=", "}}" is one "}"; text after the
      // closing brace belongs to no value; an unclosed brace takes the rest.
      {"PWD={Tr0;b=}}x};UID=u", "uid=u pwd=Tr0;b=}x"},
      {"DRIVER={Varnholt ODBC Driver for DataEase};UID=u", "driver=Varnholt ODBC Driver for DataEase uid=u"},
      {"UID={a}junk;PWD=x", "uid=a pwd=x"},
      {"UID=u;PWD={ab;cd", "uid=u pwd=ab;cd"},
      {"DSN={a}}};DIRECTORY={/data/my;db}", "dsn=a} dir=/data/my;db"},
      {"UID=a{b};PWD=c}", "uid=a{b} pwd=c}"},
      {"DATABASE=abcdefghijklmnopqrstuvwxyz", "db=abcdefghijklmnopqrst"},
      {"TRANSLATE=yes;TRUEUNIQUEKEYS=YES;READONLY=No", "translate=1 unique=1"},
      {"READONLY=Yes;TRANSLATE=Yess", "readonly=1"},
      {"REPLACE=.,!|`'abcdefghijklmnop", "replace=.,!|`'abcdefghijklm"},
      {"DSN=first;DSN=second;DRIVER=a;DRIVER=b", "dsn=second driver=b"},
  };
  for (const Case& c : cases) {
    // Zeroing overwrites dsn and driver without freeing them, so the end of the loop body must
    // release both first or the block count in TearDown would show a leak.
    std::memset(static_cast<void*>(dbc()), 0, sizeof(DBC));
    EXPECT_EQ(SQL_ODBC_parse_connection_string(dbc(), c.input), 0) << c.input;
    EXPECT_EQ(parsed(dbc()), c.expected) << c.input;
    platform::heap_free(dbc()->dsn);
    platform::heap_free(dbc()->driver);
    // After the last case there is no further memset, and TearDown would free the same blocks a
    // second time if the pointers were left as they are.
    dbc()->dsn = dbc()->driver = nullptr;
  }
}

// The 3000-character keyword is unknown and must be skipped without harming the name before it.
TEST_F(ConnectionRecord, NamesAndValuesOfAnyLength) {
  std::string name(5000, 'n');
  ASSERT_EQ(SQL_ODBC_parse_connection_string(dbc(), "DSN=" + name + ";" + std::string(3000, 'k') + "=v"), 0);
  EXPECT_EQ(dbc()->dsn, name);
  // A value beyond one heap block is refused, not cut or overrun.
  EXPECT_EQ(SQL_ODBC_parse_connection_string(dbc(), "UID=u;DRIVER=" + std::string(70000, 'd')), -1);
  EXPECT_STREQ(dbc()->error.sqlstate, "S1001");
  EXPECT_EQ(dbc()->error.error_location, 40152u);
  // Elements take effect as they are read, with no rollback: when DRIVER fails, the UID before it
  // is already in the record. A caller that gets -1 holds a partly filled connection.
  EXPECT_EQ(FIELD(dbc(), user_name), "u");
  EXPECT_EQ(dbc()->driver, nullptr);
}

TEST_F(ConnectionRecord, NoMemoryForAValue) {
  // The first allocation from here is the one for DSN, the second the one for DRIVER. The call
  // therefore fails with "a" already stored, at the same error location as a value that is too
  // long.
  platform::heap_fail_nth_allocation(2);
  EXPECT_EQ(SQL_ODBC_parse_connection_string(dbc(), "DSN=a;DRIVER=b"), -1);
  EXPECT_EQ(dbc()->error.error_location, 40152u);
  EXPECT_STREQ(dbc()->dsn, "a");
}

TEST(MaskedConnectionString, PasswordValuesNeverShow) {
  struct Case {
    const char* input;
    const char* masked;
  } cases[] = {
      {"DSN=a;UID=u;PWD=secret", "DSN=a;UID=u;PWD=********"},
      {"pwd=secret;Password=7CE6CA60E9F01D7C;", "pwd=********;Password=********;"},
      // A braced password is one value, whatever it holds.
      {"DSN=a;UID=u;PWD={Tr0ub;4dor&3}", "DSN=a;UID=u;PWD=********"},
      {"PWD={a}};b=c};UID=u", "PWD=********;UID=u"},
      {"PWD={Tr0ub;4dor&3;UID=u", "PWD=********"},
      // An unbraced one is cut at its ";" by the rules, but what follows
      // may be its rest: elements the driver does not read never show.
      {"PWD=Tr0ub;4dor=3", "PWD=********;********"},
      {"PWD=Tr0ub;4dor&3;DSN=a", "PWD=********;********;DSN=a"},
      {" Pwd =x;MyPass=y;BOGUS;UID=u", "********;********;********;UID=u"},
      {"UIDPASS=x;DSN={a;b}", "UIDPASS=********;DSN={a;b}"},
      {";;DSN=a", ";;DSN=a"},
      {"DSN=a", "DSN=a"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SQL_ODBC_masked_connection_string(c.input), c.masked) << c.input;
}

TEST_F(ConnectionRecord, ValuesLongerThanTheirFieldsAreRefusedNotCut) {
  // The longest directory that is accepted. Appending "q" makes 4096 characters, one too many.
  const std::string path(4095, 'p');
  struct Case {
    std::string input;
    const char* sqlstate;
    std::uint32_t location;
  } cases[] = {
      {"UID=abcdefghijklmnop", "28000", 40101},    {"USER NAME=abcdefghijklmnop", "28000", 40101},
      {"PWD=123456789", "28000", 40102},           {"PWD={1234;6789}", "28000", 40102},
      {"DIRECTORY=" + path + "q", "S1000", 40103}, {"DATABASE DIRECTORY=" + path + "q", "S1000", 40103},
      {"DATAEASE=" + path + "q", "S1000", 40104},
  };
  for (const Case& c : cases) {
    std::memset(static_cast<void*>(dbc()), 0, sizeof(DBC));
    // The appended DSN must not be reached: parsing stops at the refused value, so parsed() is
    // empty. It also means that no heap string exists when the next memset clears the record. The
    // substr keeps a path of 4 KB out of the failure message.
    EXPECT_EQ(SQL_ODBC_parse_connection_string(dbc(), c.input + ";DSN=after"), -1) << c.input.substr(0, 30);
    EXPECT_STREQ(dbc()->error.sqlstate, c.sqlstate) << c.input.substr(0, 30);
    EXPECT_EQ(dbc()->error.error_location, c.location) << c.input.substr(0, 30);
    EXPECT_EQ(parsed(dbc()), "") << "nothing of a refused value is kept";
    EXPECT_NE(SQL_ODBC_refusal_text(c.location), nullptr);
  }
  // At their limits the values are kept whole.
  std::memset(static_cast<void*>(dbc()), 0, sizeof(DBC));
  // Braces do not count towards the limit: {1234;678} is a password of eight characters and
  // passes, while {1234;6789} above holds nine and is refused.
  ASSERT_EQ(SQL_ODBC_parse_connection_string(
                dbc(), "UID=abcdefghijklmno;PWD={1234;678};DIRECTORY=" + path + ";DATAEASE=" + path),
            0);
  EXPECT_EQ(FIELD(dbc(), user_name), "abcdefghijklmno");
  EXPECT_EQ(FIELD(dbc(), password), "1234;678");
  EXPECT_EQ(FIELD(dbc(), database_directory), path);
  EXPECT_EQ(FIELD(dbc(), dataease_directory), path);
  // A location that is not a refusal has no text, so callers must be ready for null.
  EXPECT_EQ(SQL_ODBC_refusal_text(40115), nullptr);
}

// Two forms are built from one record. The completed string names the data source or, without one,
// the driver and database, and gives the password in plain text. The prompted string adds the
// DataEase directory and the options, and gives the password in its stored form under the key
// passed in.
TEST_F(ConnectionRecord, CompletedStrings) {
  ASSERT_EQ(SQL_ODBC_parse_connection_string(
                dbc(), "driver=Varnholt;directory=/data/db;database=Shop;uid=alice;pwd=wonder;DATAEASE=/de"),
            0);
  EXPECT_EQ(SQL_ODBC_completed_string(dbc()),
            "DRIVER=Varnholt;Database Directory=/data/db;Database=Shop;UID=alice;PWD=wonder;");
  dbc()->read_only = 1;
  SQL_ODBC_set_field(dbc()->replace_pairs, sizeof dbc()->replace_pairs, 19, ".,");
  EXPECT_EQ(SQL_ODBC_prompted_string(dbc(), kTestKey),
            "DRIVER=Varnholt;User Name=alice;Password=" + SQL_ODBC_encrypt_password("wonder", kTestKey) +
                ";Database Directory=/data/db;Database=Shop;DataEase Directory=/de;ReadOnly=Yes;"
                "TrueUniqueKeys=No;Translate=No;Replace=.,;");
  // The record is not cleared first, so the earlier values remain and only these two elements
  // change. An empty PWD clears the password instead of leaving "wonder" in place.
  ASSERT_EQ(SQL_ODBC_parse_connection_string(dbc(), "DSN=Shop;PWD="), 0);
  // With both a DSN and a driver present the DSN form is chosen, and the driver, directory and
  // database are left out.
  EXPECT_EQ(SQL_ODBC_completed_string(dbc()), "DSN=Shop;UID=alice;PWD=;");
  // A result of 0 from rfind with position 0 means the string starts with this text. The prefix
  // goes from User Name straight to Database, so an empty password produces no Password element
  // here, whereas the completed string still writes "PWD=;".
  EXPECT_EQ(SQL_ODBC_prompted_string(dbc(), kTestKey)
                .rfind("DRIVER=Varnholt;DSN=Shop;User Name=alice;Database ", 0),
            0u);
  platform::heap_free(dbc()->dsn);
  platform::heap_free(dbc()->driver);
  dbc()->dsn = dbc()->driver = nullptr;
  EXPECT_EQ(SQL_ODBC_completed_string(dbc()), "UID=alice;PWD=;");
}

// The input password {p;}}w=} is read as p;}w= and has to be written with the same braces and
// doubling. A lone "{" inside a value, as in al{ce, is enough to have it braced.
TEST_F(ConnectionRecord, CompletedStringsBraceWhatNeedsItAndReadBack) {
  const std::string in =
      "DRIVER={Varnholt ODBC Driver};directory={/data/my;db};database=Shop;uid=al{ce;pwd={p;}}w=};"
      "dataease=/de";
  ASSERT_EQ(SQL_ODBC_parse_connection_string(dbc(), in), 0);
  const std::string completed = SQL_ODBC_completed_string(dbc());
  EXPECT_EQ(completed,
            "DRIVER={Varnholt ODBC Driver};Database Directory={/data/my;db};Database=Shop;UID={al{ce};"
            "PWD={p;}}w=};");
  SQL_ODBC_set_field(dbc()->replace_pairs, sizeof dbc()->replace_pairs, 19, ".;!}");
  const std::string prompted = SQL_ODBC_prompted_string(dbc(), kTestKey);
  EXPECT_NE(prompted.find(";User Name={al{ce};"), std::string::npos) << prompted;
  EXPECT_NE(prompted.find(";Replace={.;!}}};"), std::string::npos) << prompted;
  // Taken after the replace pairs are set, so that both rounds below compare against the same full
  // record.
  const std::string expected = parsed(dbc());
  // The loop variable hides the helper text(), so FIELD cannot be used inside this loop.
  for (const std::string& text : {completed, prompted}) {
    // Only the user name, password and database directory are cleared and must come back from the
    // string. The completed string carries neither the DataEase directory nor the replace pairs,
    // so clearing those too would make its round fail.
    std::memset(static_cast<void*>(dbc()->user_name), 0, sizeof dbc()->user_name);
    std::memset(static_cast<void*>(dbc()->password), 0, sizeof dbc()->password);
    std::memset(static_cast<void*>(dbc()->database_directory), 0, sizeof dbc()->database_directory);
    ASSERT_EQ(SQL_ODBC_parse_connection_string(dbc(), text), 0) << text;
    EXPECT_EQ(parsed(dbc()), expected) << text;
  }
}

// The buffer size includes the terminating null: 10 leaves room for the nine characters of
// "DSN=Shop;", and 31 is the smallest size that holds all 30. Truncation is reported only when the
// caller passed a length pointer; without one the same cut returns SQL_SUCCESS. A size of 0 writes
// nothing, not even the terminator.
TEST_F(ConnectionRecord, CallersBufferAndTruncation) {
  const std::string completed = "DSN=Shop;UID=alice;PWD=wonder;";  // 30 characters
  struct Case {
    SQLSMALLINT max;
    bool want_length;
    SQLRETURN rc;
    std::string out;
  } cases[] = {
      {10, true, SQL_SUCCESS_WITH_INFO, "DSN=Shop;"},
      {31, true, SQL_SUCCESS, completed},
      {30, true, SQL_SUCCESS_WITH_INFO, completed.substr(0, 29)},
      {10, false, SQL_SUCCESS, "DSN=Shop;"},
      {0, true, SQL_SUCCESS_WITH_INFO, "untouched"},
  };
  for (const Case& c : cases) {
    char out[64] = "untouched";
    // A value that cannot be a length, so a call that fails to write it is noticed.
    SQLSMALLINT length = -7;
    // Without this reset the 01004 of the case before would still be there when the next,
    // successful case expects an empty state.
    dbc()->error = {};
    SQLRETURN rc = SQL_ODBC_return_connection_string(dbc(), completed, reinterpret_cast<SQLCHAR*>(out), c.max,
                                                     c.want_length ? &length : nullptr, 40157);
    EXPECT_EQ(rc, c.rc) << c.max;
    EXPECT_EQ(out, c.out) << c.max;
    if (c.want_length) {
      // The length reported is that of the whole string, not of the part copied, so the caller can
      // tell how large a buffer to bring.
      EXPECT_EQ(length, 30) << c.max;
    }
    EXPECT_STREQ(dbc()->error.sqlstate, c.rc == SQL_SUCCESS_WITH_INFO ? "01004" : "") << c.max;
    if (c.rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(dbc()->error.error_location, 40157u);
    }
  }
  SQLSMALLINT length = 0;
  // A null buffer also counts as truncation, and the error location is whichever one the caller
  // passed in.
  EXPECT_EQ(SQL_ODBC_return_connection_string(dbc(), completed, nullptr, 10, &length, 40153),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(dbc()->error.error_location, 40153u);
  EXPECT_EQ(SQL_ODBC_return_connection_string(dbc(), std::string(40000, 'x'), nullptr, 0, &length, 40157),
            SQL_SUCCESS_WITH_INFO);
  // The length is an SQLSMALLINT, so 40000 is held at its maximum. Converted to 16 bits without a
  // limit it would come out as -25536.
  EXPECT_EQ(length, 32767);
}

// ---- Dialogs -------------------------------------------------------------------

class Dialogs : public ConnectionRecord {
 protected:
  void SetUp() override {
    // The base must run first, because it creates the record that the following lines fill.
    ConnectionRecord::SetUp();
    SQL_ODBC_set_field(dbc()->user_name, sizeof dbc()->user_name, 15, "alice");
    SQL_ODBC_set_field(dbc()->password, sizeof dbc()->password, 8, "wonder");
    SQL_ODBC_set_field(dbc()->database, sizeof dbc()->database, 20, "Shop");
    SQL_ODBC_set_field(dbc()->database_directory, sizeof dbc()->database_directory, 79, "/data/db");
    SQL_ODBC_set_field(dbc()->dataease_directory, sizeof dbc()->dataease_directory, 79, "/opt/dataease");
    SQL_ODBC_set_field(dbc()->replace_pairs, sizeof dbc()->replace_pairs, 19, ".,");
    dbc()->translate = 1;
    ASSERT_TRUE(temp_.made());
  }
  void TearDown() override {
    temp_.remove();
    ConnectionRecord::TearDown();
  }
  // The terminal host refuses to show a dialog without an owner window, so the tests pass a
  // pointer that is not null.
  void* window() { return this; }

  // A dictionary head: two bytes, the version byte, the padded name.
  std::string dictionary(std::uint8_t version, const std::string& name, std::size_t total = 74) {
    std::string bytes = {'\x01', '\x00', static_cast<char>(version)};
    bytes += name;
    // Pads a short name with spaces and also cuts: a total of 8 leaves five characters of the name
    // after the three head bytes. Each call overwrites the same file.
    bytes.resize(total, ' ');
    std::string path = (directory_ / "RDRRBAAA.DBM").string();
    test_util::write_text(path, bytes);
    return path;
  }

  ScriptedDialogs host_;
  // Must be declared before directory_, which takes its initial value from it.
  test_util::TempDir temp_{"varnholt-connect-dialogs"};
  std::filesystem::path directory_ = temp_.path();
};

// Typed text beyond the limits is cut, to 15 and 8 characters, unlike in a connection string,
// where the same lengths are refused.
TEST_F(Dialogs, LoginDialogShowsTheConnectionsValuesAndTakesTheEntered) {
  host_.add([](platform::Dialog& d) {
    d.type(kLoginUserNameEdit, "a-much-longer-user-name");
    d.type(kLoginPasswordEdit, "123456789");
    d.press(platform::kIdOk);
  });
  EXPECT_EQ(SQL_ODBC_login_dialog(dbc(), window()), 1);
  ASSERT_EQ(host_.shown().size(), 1u);
  // Recorded before the script acts, which is why it holds "alice" and not the name typed.
  const ScriptedDialogs::Shown& seen = host_.shown()[0];
  EXPECT_EQ(seen.name, "EDRIVERCONNECT");
  EXPECT_EQ(seen.texts.at(kLoginUserNameEdit), "alice");
  EXPECT_EQ(seen.texts.at(kLoginPasswordEdit), "wonder");
  EXPECT_EQ(seen.limits.at(kLoginUserNameEdit), 15u);
  EXPECT_EQ(seen.limits.at(kLoginPasswordEdit), 8u);
  EXPECT_EQ(FIELD(dbc(), user_name), "a-much-longer-u");
  EXPECT_EQ(FIELD(dbc(), password), "12345678");
}

TEST_F(Dialogs, LoginDialogCancelAndNotShown) {
  host_.add([](platform::Dialog& d) {
    d.type(kLoginUserNameEdit, "mallory");
    d.press(platform::kIdCancel);
  });
  EXPECT_EQ(SQL_ODBC_login_dialog(dbc(), window()), 0);
  EXPECT_EQ(FIELD(dbc(), user_name), "alice");
  platform::dialog_host_set(nullptr);
  // The terminal host without an owner window: could not be shown.
  EXPECT_EQ(SQL_ODBC_login_dialog(dbc(), nullptr), platform::kDialogNotShown);
  // Puts the scripted host back in place of the default selected above by null.
  platform::dialog_host_set(&host_);
}

TEST_F(Dialogs, ConnectionFormHidesOptionsUntilAskedAndCutsToTheFields) {
  host_.add([](platform::Dialog& d) {
    // If this early click counted, the one after the options appear would switch the box off again
    // and read_only would end as 0. Translate starts as 1 from SetUp, so its single click turns it
    // off.
    d.click(kReadOnlyCheck);  // not shown yet: ignored
    d.press(kOptionsButton);
    EXPECT_TRUE(d.shown(kReadOnlyCheck));
    EXPECT_FALSE(d.enabled(kOptionsButton));
    d.click(kReadOnlyCheck);
    d.click(kTranslateCheck);
    d.type(kDatabaseDirectoryEdit, std::string(200, 'd'));
    d.type(kDatabaseNameEdit, "abcdefghijklmnopqrstuvwxyz");
    d.type(kReplaceEdit, "abcdefghijklmnopqrstuvwxyz");
    d.type(kDataSourceNameEdit, "renamed");  // disabled: ignored
    d.press(platform::kIdOk);
  });
  EXPECT_EQ(SQL_ODBC_connection_dialog(dbc(), window()), kDialogOk);
  const ScriptedDialogs::Shown& seen = host_.shown().at(0);
  EXPECT_EQ(seen.name, "CONFIGDSN");
  EXPECT_FALSE(seen.enabled.at(kDataSourceNameEdit));
  for (int id :
       {kOptionsGroup, kTranslateCheck, kTrueUniqueKeysCheck, kReadOnlyCheck, kReplaceEdit, kHelpButton})
    EXPECT_FALSE(seen.shown.at(id)) << id;
  for (int id : {kDatabaseDirectoryEdit, kDatabaseNameEdit, kUserNameEdit, kPasswordEdit,
                 kDataEaseDirectoryEdit, kBrowseButton, kOptionsButton, platform::kIdOk, platform::kIdCancel})
    EXPECT_TRUE(seen.shown.at(id)) << id;
  EXPECT_EQ(seen.texts.at(kDatabaseDirectoryEdit), "/data/db");
  EXPECT_EQ(seen.texts.at(kDataEaseDirectoryEdit), "/opt/dataease");
  EXPECT_EQ(seen.texts.at(kPasswordEdit), "wonder");
  EXPECT_EQ(seen.texts.at(kReplaceEdit), ".,");
  EXPECT_TRUE(seen.checked.at(kTranslateCheck));
  EXPECT_EQ(seen.limits.at(kDatabaseDirectoryEdit), 255u);
  // The database name and replace edits admit one character more than the record keeps, 21 against
  // 20 and 20 against 19, so the final cut is made when the values are copied into the record.
  EXPECT_EQ(seen.limits.at(kDatabaseNameEdit), 21u);
  EXPECT_EQ(seen.limits.at(kReplaceEdit), 20u);

  EXPECT_EQ(FIELD(dbc(), database_directory), std::string(200, 'd')) << "a directory is not cut";
  EXPECT_EQ(FIELD(dbc(), database), "abcdefghijklmnopqrst");
  EXPECT_EQ(SQL_ODBC_field_text(dbc()->replace_pairs, sizeof dbc()->replace_pairs), "abcdefghijklmnopqrs");
  EXPECT_EQ(dbc()->read_only, 1);
  EXPECT_EQ(dbc()->translate, 0);
  // Typing into the disabled name control had no effect, so no data source name was stored.
  EXPECT_EQ(dbc()->dsn, nullptr);
}

TEST_F(Dialogs, ConnectionFormCancelLeavesTheConnection) {
  host_.add([](platform::Dialog& d) {
    d.type(kUserNameEdit, "mallory");
    d.press(platform::kIdCancel);
  });
  EXPECT_EQ(SQL_ODBC_connection_dialog(dbc(), window()), kDialogCancel);
  EXPECT_EQ(FIELD(dbc(), user_name), "alice");
}

TEST_F(Dialogs, BrowseReadsTheDictionaryName) {
  struct Case {
    std::uint8_t version;
    std::string name;
    std::size_t total;
    std::string expected;
  } cases[] = {
      {5, "ABCDEFGHIJKLMNOPQRSTU", 74, "ABCDEFGHIJKLMNOPQRSTU"},
      // Version 8 keeps the name from byte 4, after a byte of its own.
      {8, "ABCDEFGHIJKLMNOPQRSTU", 177, "BCDEFGHIJKLMNOPQRSTU"},
      {5, "Shop", 74, "Shop"},
      {4, std::string("Sh\0op", 5), 55, "Sh"},
      {5, "ABCDEFGH", 8, "ABCDE"},  // the file ends inside the name
  };
  for (const Case& c : cases) {
    std::string path = dictionary(c.version, c.name, c.total);
    EXPECT_EQ(SQL_ODBC_dictionary_name(path), c.expected) << c.name;
  }
  EXPECT_EQ(SQL_ODBC_dictionary_name((directory_ / "missing").string()), std::nullopt);
  test_util::write_text(directory_ / "short.dbm", "ab");
  EXPECT_EQ(SQL_ODBC_dictionary_name((directory_ / "short.dbm").string()), std::nullopt);

  std::string path = dictionary(5, "ABCDEFGHIJKLMNOPQRSTU");
  host_.add_file(path);
  host_.add_file((directory_ / "short.dbm").string());
  host_.add([](platform::Dialog& d) {
    d.press(kBrowseButton);
    d.press(kBrowseButton);  // unreadable: nothing changes
    d.press(platform::kIdOk);
  });
  EXPECT_EQ(SQL_ODBC_connection_dialog(dbc(), window()), kDialogOk);
  EXPECT_EQ(FIELD(dbc(), database), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(FIELD(dbc(), database_directory), directory_.string() + "/");
  ASSERT_EQ(host_.requests().size(), 2u);
  EXPECT_STREQ(host_.requests()[0].title, "Varnholt - ODBC Driver for DataEase Setup - Select a Database");
  EXPECT_STREQ(host_.requests()[0].filter_name, "DataEase Databases");
  EXPECT_STREQ(host_.requests()[0].filter_pattern, "RDRR?AAA.DBM");
}

// A terminal whose user gives the answers in `lines`.
class ScriptedTerminal final : public platform::Terminal {
 public:
  explicit ScriptedTerminal(std::vector<std::string> lines) : lines_(lines.begin(), lines.end()) {}
  void write(std::string_view t) override { output.append(t); }
  bool ask(std::string_view prompt, bool echo, std::string& line) override {
    // The prompt is logged but the answer is not, so a password found in output can only have been
    // written by the dialog code.
    output.append(prompt);
    // Running out of lines stands for end of input. It returns before echoes grows, so echoes
    // counts answered prompts only.
    if (lines_.empty()) return false;
    line = lines_.front();
    lines_.pop_front();
    echoes.push_back(echo);
    return true;
  }
  std::string output;
  std::vector<bool> echoes;

 private:
  std::deque<std::string> lines_;
};

TEST_F(Dialogs, TerminalAsksForEachControlAndReadsThePasswordWithoutEcho) {
  ScriptedTerminal terminal({"bob", "s3cr3t!", ""});
  // The dialog is built from the template and its procedure, without SQL_ODBC_login_dialog, so
  // that the scripted terminal can be passed in.
  platform::Dialog dialog(window(), kLoginDialogTemplate, FDriverConnectProc, dbc());
  EXPECT_EQ(platform::terminal_dialog_run(dialog, terminal), 1);
  EXPECT_EQ(FIELD(dbc(), user_name), "bob");
  EXPECT_EQ(FIELD(dbc(), password), "s3cr3t!");
  // User name, password and the OK question, in that order; the empty third answer accepts OK.
  EXPECT_EQ(terminal.echoes, (std::vector<bool>{true, false, true}));
  EXPECT_NE(terminal.output.find("Login to Database"), std::string::npos);
  // The current user name is offered as a default in brackets, while the current password must not
  // appear in its prompt.
  EXPECT_NE(terminal.output.find("User Name: [alice]"), std::string::npos);
  EXPECT_EQ(terminal.output.find("wonder"), std::string::npos) << terminal.output;
  EXPECT_EQ(terminal.output.find("s3cr3t"), std::string::npos) << terminal.output;
}

TEST_F(Dialogs, TerminalEndOfInputCancels) {
  ScriptedTerminal terminal({"bob"});
  platform::Dialog dialog(window(), kLoginDialogTemplate, FDriverConnectProc, dbc());
  EXPECT_EQ(platform::terminal_dialog_run(dialog, terminal), 0);
  // The answer "bob" was taken, but the input ended at the password. The record is filled only on
  // OK, so the old name remains.
  EXPECT_EQ(FIELD(dbc(), user_name), "alice");
}

// Answers are matched to controls purely by order, so adding, removing or moving a control in the
// template shifts the ones after it.
TEST_F(Dialogs, TerminalShowsTheOptionsPartOnlyWhenAsked) {
  // Browse? no; directory, name, user, password, DataEase directory kept;
  // Options? yes; Translate no; True Unique Keys yes; Read Only kept;
  // Replace kept; OK.
  ScriptedTerminal terminal({"n", "", "", "", "", "", "y", "n", "y", "", "", "o"});
  platform::Dialog dialog(window(), kDataSourceDialogTemplate, SQLConnectionDlgProc, dbc());
  EXPECT_EQ(platform::terminal_dialog_run(dialog, terminal), kDialogOk);
  EXPECT_EQ(dbc()->translate, 0);
  EXPECT_EQ(dbc()->true_unique_keys, 1);
  EXPECT_EQ(FIELD(dbc(), database), "Shop");
  EXPECT_EQ(terminal.output.find("Data Source Name"), std::string::npos) << "disabled control asked";
  EXPECT_NE(terminal.output.find("-- Driver Options --"), std::string::npos);
}

}  // namespace
