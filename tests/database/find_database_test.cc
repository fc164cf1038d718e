// Finding a database by name among the dictionaries of a directory.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "database/database.h"
#include "database/database_fixture.h"
#include "engine/engine.h"

namespace {

using database_test::DatabaseTest;
using database_test::dictionary_record0;
using database_test::write_bytes;

using FindDatabaseTest = DatabaseTest;

// Writes small dictionary files and asks QM_get_database_filename which of them stores a wanted
// database name. The answer comes back three ways: the return code, the location from
// QM_last_error_location, and the file name in the caller's buffer. The lookup needs a connection,
// so tests that expect the search to run call open_session first. No database is opened for it.
TEST_F(FindDatabaseTest, FindsTheDictionaryWithTheNameIgnoringCase) {
  write_bytes(db_ / "RDRRAAAA.DBM", dictionary_record0(8, "SALES"));
  write_bytes(db_ / "RDRRBAAA.DBM", dictionary_record0(8, "STOCK"));
  open_session();
  // "RDRRBAAA.DBM" has 12 characters, and the terminating zero makes 13. This is the smallest
  // buffer that can take such a name.
  char name[13];
  ASSERT_EQ(QM_get_database_filename(db_.c_str(), "stock", name, sizeof name), 0);
  EXPECT_STREQ(name, "RDRRBAAA.DBM");
  ASSERT_EQ(QM_get_database_filename((db_.string() + "/").c_str(), "Sales", name, sizeof name), 0);
  EXPECT_STREQ(name, "RDRRAAAA.DBM");
}

// Each version keeps the name in its own place; version 8 from byte 4 (its
// byte 3 belongs to the name field but not to the name), so a search that
// read every version from byte 3 would never find a version-8 database.
struct NameCase {
  std::uint8_t version;
  const char* stored;
  const char* wanted;
  // False still means that a dictionary was there and was read. The expected code is therefore the
  // unknown-database one, not the one for a directory without dictionaries.
  bool found;
};

// Names the case in failure messages.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << "version " << int{c.version} << " stored \"" << c.stored << "\" wanted \"" << c.wanted << "\"";
}

class NameLengthTest : public DatabaseTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameLengthTest, ComparesTheNameAsTheVersionKeepsIt) {
  const NameCase& c = GetParam();
  write_bytes(db_ / "RDRRCAAA.DBM", dictionary_record0(c.version, c.stored));
  open_session();
  // Filled beforehand, so that a successful lookup is seen to have written the buffer.
  char name[13] = "unchanged";
  std::int32_t result = QM_get_database_filename(db_.c_str(), c.wanted, name, sizeof name);
  if (c.found) {
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(name, "RDRRCAAA.DBM");
  } else {
    EXPECT_EQ(result, kErrorUnknownDatabase);
    EXPECT_EQ(QM_last_error_location(), 10914);
  }
}

// Names are compared only up to the length the version keeps. A wanted name of 23 characters
// matches the 21 stored by version 5, but 19 wanted characters against 20 stored ones fail, since
// the difference lies within the compared range.
INSTANTIATE_TEST_SUITE_P(
    Versions, NameLengthTest,
    ::testing::Values(NameCase{8, "INVENTORY", "inventory", true},
                      NameCase{8, "INVENTORY", "#INVENTORY", false},
                      // 20 characters compared: a 21st differs freely.
                      NameCase{8, "ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrstX", true},
                      NameCase{8, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRS", false},
                      // Version 5 keeps 21 characters, and compares all of them.
                      NameCase{5, "ABCDEFGHIJKLMNOPQRSTU", "abcdefghijklmnopqrstu", true},
                      NameCase{5, "ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOPQRSTX", false},
                      NameCase{5, "ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOPQRSTUVW", true},
                      // The oldest layout: bytes 3 to 22.
                      NameCase{1, "LEDGER", "ledger", true},
                      NameCase{1, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRSTZ", true}));

TEST_F(FindDatabaseTest, DirectoryWithoutDictionaryIsMinus13AndWrongNameMinus14) {
  open_session();
  char name[13];
  EXPECT_EQ(QM_get_database_filename(db_.c_str(), "SALES", name, sizeof name), kErrorInvalidDirectory);
  EXPECT_EQ(QM_last_error_location(), 10913);
  // A directory that does not exist gives the same code as one that exists without a dictionary.
  EXPECT_EQ(QM_get_database_filename((directory_ / "missing").c_str(), "SALES", name, sizeof name),
            kErrorInvalidDirectory);

  // Only ordinary files count: a directory of the pattern's name is none.
  std::filesystem::create_directories(db_ / "RDRRZAAA.DBM");
  EXPECT_EQ(QM_get_database_filename(db_.c_str(), "SALES", name, sizeof name), kErrorInvalidDirectory);

  // One readable dictionary is enough to change the answer: the directory now counts as a database
  // directory, and only the name is wrong.
  write_bytes(db_ / "RDRRAAAA.DBM", dictionary_record0(8, "SALES"));
  EXPECT_EQ(QM_get_database_filename(db_.c_str(), "PAYROLL", name, sizeof name), kErrorUnknownDatabase);
  EXPECT_EQ(QM_last_error_location(), 10914);
}

TEST_F(FindDatabaseTest, AFileTooShortForANameIsSkipped) {
  // The version is in byte 2, so this file ends after one byte of the name field, and the next
  // file is wholly empty. Neither may end the search, which has to go on to the third file.
  write_bytes(db_ / "RDRRAAAA.DBM", {0, 0, 8, 'S'});
  write_bytes(db_ / "RDRRBAAA.DBM", {});
  write_bytes(db_ / "RDRRCAAA.DBM", dictionary_record0(8, "SALES"));
  open_session();
  char name[13];
  ASSERT_EQ(QM_get_database_filename(db_.c_str(), "SALES", name, sizeof name), 0);
  EXPECT_STREQ(name, "RDRRCAAA.DBM");
}

TEST_F(FindDatabaseTest, FileNamesMatchIgnoringCaseAndKeepTheirOwnCase) {
  write_bytes(db_ / "rdrrqaaa.dbm", dictionary_record0(5, "ORDERS"));
  // Holds the wanted name too, but its extension does not fit the pattern, so it must not be the
  // answer.
  write_bytes(db_ / "RDRRXAAA.TXT", dictionary_record0(5, "ORDERS"));
  open_session();
  char name[13];
  ASSERT_EQ(QM_get_database_filename(db_.c_str(), "ORDERS", name, sizeof name), 0);
  EXPECT_STREQ(name, "rdrrqaaa.dbm");
}

TEST_F(FindDatabaseTest, AnOutBufferTooSmallIsRefused) {
  write_bytes(db_ / "RDRRAAAA.DBM", dictionary_record0(8, "SALES"));
  open_session();
  // One byte short: the 12 characters would fit, but not their terminating zero. The caller gets
  // an empty string, not a name cut at the end.
  char name[12];
  EXPECT_EQ(QM_get_database_filename(db_.c_str(), "SALES", name, sizeof name), kErrorFatalSystem);
  EXPECT_EQ(QM_last_error_location(), 10924);
  EXPECT_STREQ(name, "");
}

TEST_F(FindDatabaseTest, ADictionaryHeldExclusivelyIsMinus15) {
  write_bytes(db_ / "RDRRAAAA.DBM", dictionary_record0(8, "SALES"));
  // The handle has to stay open across the lookup. While it denies sharing, the dictionary's name
  // cannot be read, and the caller is told that the database is locked, not that it is unknown.
  int holder = platform::file_open((db_ / "RDRRAAAA.DBM").string(), platform::ShareMode::DenyAll,
                                   platform::AccessMode::ReadWrite);
  ASSERT_GT(holder, 0);
  open_session();
  char name[13];
  EXPECT_EQ(QM_get_database_filename(db_.c_str(), "SALES", name, sizeof name), kErrorDatabaseLocked);
  EXPECT_EQ(QM_last_error_location(), 10917);
  platform::file_close(holder);
}

TEST_F(FindDatabaseTest, NeedsAConnection) {
  // Opens the environment alone. The dictionary on disk would match, so the failure comes from the
  // missing connection.
  open_env();
  char name[13];
  EXPECT_EQ(QM_get_database_filename(db_.c_str(), "SALES", name, sizeof name), kErrorFatalSystem);
  EXPECT_EQ(QM_last_error_location(), 10923);
}

}  // namespace
