// Opening a database: the dictionary, CONFIGUR.DAT, the network mode,
// ZTERMDEF and the database configuration; and closing it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include "database/configuration.h"
#include "database/database.h"
#include "database/database_fixture.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "engine/form.h"

namespace {

using database_test::Bytes;
using database_test::configur_dat;
using database_test::DatabaseTest;
using database_test::write_bytes;
using database_test::ztermdef;

using OpenDatabaseTest = DatabaseTest;

// Opens and closes databases that the fixture writes to disk, then checks the fields of the
// connection reached through QMI_context(). An opening reads the dictionary, CONFIGUR.DAT,
// ZTERMDEF and the database configuration, and the language found in CONFIGUR.DAT chooses the
// ZTERMDEF file. Failing tests damage or remove one of these, and use the error location to tell
// which step refused. After a failure the dictionary handle must be 0 again.
TEST_F(OpenDatabaseTest, OpensTheDictionaryWithTheDefaultSortTable) {
  make_database(8, "SALES", 'B');
  ASSERT_EQ(open_database('B'), 0);
  DB* db = QMI_context().connection;
  EXPECT_GT(db->frdrr, 0);
  EXPECT_EQ(db->letter, 'B');
  EXPECT_EQ(db->DataEase_version, 8);
  EXPECT_EQ(db->rdrr_record_length, 177);
  EXPECT_STREQ(db->database_directory, db_.c_str());
  // A blank stands for no network. The type read from CONFIGUR.DAT is kept apart from it in
  // DataEase_network.
  EXPECT_EQ(db->network, ' ');
  // Level 9 applies until a user signs on.
  EXPECT_EQ(db->security_level, 9);
  const std::uint8_t key[4] = {1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(db->record_key, key, 4), 0);

  ASSERT_NE(db->RDRR_form, nullptr);
  const Form& rdrr = *db->RDRR_form;
  EXPECT_EQ(rdrr.dictionary_number, 0);
  // The dictionary's form and the connection hold the same file handle, so it must not be closed
  // once for each of them.
  EXPECT_EQ(rdrr.fdata, db->frdrr);
  EXPECT_EQ(rdrr.current_record, -1);
  EXPECT_EQ(rdrr.record_length, 177);
  // The form's key is the 4-byte record key written twice, which fills its 8 bytes.
  EXPECT_EQ(std::memcmp(rdrr.key, "\x01\x02\x03\x04\x01\x02\x03\x04", 8), 0);
  // This name does not follow the database letter: opened as B, the form still carries the name
  // with A.
  EXPECT_STREQ(rdrr.data_file, "RDRRAAAA.DBM");
  EXPECT_EQ(rdrr.name[0], '#');
  EXPECT_EQ(std::string(rdrr.name + 1), "SALES");
  EXPECT_NE(rdrr.record, nullptr);
  EXPECT_NE(rdrr.original, nullptr);

  // No ZTERMDEF: é (0x82 in code page 437) collates as E, a as A, ß as S.
  EXPECT_EQ(db->sort_table[0x82], 'E');
  EXPECT_EQ(db->sort_table[static_cast<unsigned char>('a')], 'A');
  EXPECT_EQ(db->sort_table[0xE1], 'S');
  EXPECT_EQ(db->sort_table[0x9C], 0x9C);
  EXPECT_EQ(db->sort_table[static_cast<unsigned char>('7')], '7');
  EXPECT_EQ(db->record_lock_segment, 0);
  EXPECT_EQ(db->index_lock_segment, 0);

  // The opening made the connection's internal statement.
  EXPECT_NE(db->DSs, nullptr);
  EXPECT_EQ(QMI_context().statement, db->DSs);
}

TEST_F(OpenDatabaseTest, DefaultSortTableMapsTheAccentedLetters) {
  std::uint8_t table[256];
  QMI_default_sort_table(table);
  // One entry for each code from 0x80 to 0xAF, 48 in all. The literal is cut after the hex escapes
  // because an escape takes in all hex digits that follow: "\x9c" joined to "BLL" would swallow
  // the B.
  const char* expected =
      "UUEAAACCEEEIIIAC"
      "EAAOOOUUYOUB\x9c"
      "BLL"
      "AIOUNNOO\xa8"
      "AA\xab"
      "N\xad\xae\xaf";
  for (int i = 0; i < 48; ++i) EXPECT_EQ(table[0x80 + i], static_cast<std::uint8_t>(expected[i])) << i;
  // The codes on both sides of the table's accented range map to themselves. Below, z is the last
  // letter folded to upper case, and the next code, {, stays as it is.
  EXPECT_EQ(table[0x7F], 0x7F);
  EXPECT_EQ(table[0xB0], 0xB0);
  EXPECT_EQ(table[static_cast<unsigned char>('z')], 'Z');
  EXPECT_EQ(table[static_cast<unsigned char>('{')], '{');
}

TEST_F(OpenDatabaseTest, ClosingTwiceGivesMinus18) {
  make_database(8, "SALES");
  ASSERT_EQ(open_database(), 0);
  // The pointer is kept because closing the database does not end the connection. Its fields can
  // still be read, and they show that handle, form and both directories were given up.
  DB* db = QMI_context().connection;
  EXPECT_EQ(QM_close_database(), 0);
  EXPECT_EQ(db->frdrr, 0);
  EXPECT_EQ(db->RDRR_form, nullptr);
  EXPECT_EQ(db->database_directory, nullptr);
  EXPECT_EQ(db->DataEase_directory, nullptr);
  EXPECT_EQ(QM_close_database(), kErrorDatabaseNotOpen);
  EXPECT_EQ(QM_last_error_location(), 11311);
}

TEST_F(OpenDatabaseTest, OpeningAgainOverAnOpenDatabaseIsRefused) {
  make_database(8, "SALES");
  ASSERT_EQ(open_database(), 0);
  // Kept to show that the refused call leaves the first opening as it was, with the same handle.
  int dictionary = QMI_context().connection->frdrr;
  EXPECT_EQ(QM_open_database(db_.c_str(), 'A'), kErrorDatabaseAlreadyOpen);
  EXPECT_EQ(QM_last_error_location(), 11013);
  EXPECT_EQ(QMI_context().connection->frdrr, dictionary);
}

TEST_F(OpenDatabaseTest, AMissingDictionaryLeavesTheConnectionClosed) {
  make_database(8, "SALES", 'A');
  // Only the dictionary of letter A was written, so the directory is right but the database asked
  // for does not exist.
  EXPECT_EQ(open_database('C'), kErrorUnknownDatabase);
  EXPECT_EQ(QM_last_error_location(), 11017);
  DB* db = QMI_context().connection;
  EXPECT_EQ(db->frdrr, 0);
  EXPECT_EQ(db->database_directory, nullptr);
  // A letter that is no letter never reaches the file system.
  EXPECT_EQ(QM_open_database(db_.c_str(), '/'), kErrorUnknownDatabase);
  EXPECT_EQ(QM_open_database(db_.c_str(), '\0'), kErrorUnknownDatabase);
}

TEST_F(OpenDatabaseTest, ADictionaryHeldExclusivelyIsMinus15) {
  make_database(8, "SALES");
  int holder = platform::file_open((db_ / "RDRRAAAA.DBM").string(), platform::ShareMode::DenyAll,
                                   platform::AccessMode::ReadWrite);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(open_database(), kErrorDatabaseLocked);
  EXPECT_EQ(QM_last_error_location(), 11016);
  EXPECT_EQ(QMI_context().connection->frdrr, 0);
  platform::file_close(holder);
}

// Damage is met at two different steps, told apart by the location: first no version can be read,
// then the version is known but its record is cut short. The second opening uses the same
// connection, which a failed opening must leave usable.
TEST_F(OpenDatabaseTest, ADamagedDictionaryClosesAgain) {
  make_database(8, "SALES");
  write_bytes(db_ / "RDRRAAAA.DBM", {0, 0});  // no version byte
  EXPECT_LT(open_database(), 0);
  EXPECT_EQ(QM_last_error_location(), 11018);
  EXPECT_EQ(QMI_context().connection->frdrr, 0);

  Bytes short_record0 = database_test::dictionary_record0(8, "SALES");
  short_record0.resize(100);  // version 8 records are 177 bytes
  write_bytes(db_ / "RDRRAAAA.DBM", short_record0);
  EXPECT_LT(QM_open_database(db_.c_str(), 'A'), 0);
  EXPECT_EQ(QM_last_error_location(), 11021);
  EXPECT_EQ(QMI_context().connection->frdrr, 0);
  EXPECT_EQ(QMI_context().connection->RDRR_form, nullptr);
}

TEST_F(OpenDatabaseTest, RecordLengthFollowsTheVersion) {
  struct Case {
    std::uint8_t version;
    std::uint16_t length;
  };
  // Version 7 gets the same 55 bytes as version 1, so the longer lengths belong to versions 5 and
  // 8 and are not chosen by a simple "at least" comparison.
  for (Case c : {Case{8, 177}, Case{5, 74}, Case{1, 55}, Case{7, 55}}) {
    make_database(c.version, "SALES");
    ASSERT_EQ(open_database(), 0) << int{c.version};
    EXPECT_EQ(QMI_context().connection->rdrr_record_length, c.length);
    EXPECT_EQ(QMI_context().connection->RDRR_form->record_length, c.length);
    // Each round opens an environment of its own and closes it here, before the next database is
    // made over the same files.
    ASSERT_EQ(QM_close_env(), 0);
    forget(envs_.back());
  }
}

// ---- CONFIGUR.DAT ---------------------------------------------------------

TEST_F(OpenDatabaseTest, ConfigurationIsReadAtTheOffsetsOfTheVersion) {
  for (std::uint8_t version : {std::uint8_t{5}, std::uint8_t{1}}) {
    // Language and network differ, so a network type read from the language's place would show up
    // as 10 instead of 1.
    make_database(version, "SALES", 'A', /*language=*/10, /*network=*/1);
    ASSERT_EQ(open_database(), 0);
    DB* db = QMI_context().connection;
    EXPECT_EQ(db->DataEase_network, 1);
    // Type 1 is remembered as it was read, but the database opens without a network.
    EXPECT_EQ(db->network, ' ');
    ASSERT_EQ(QM_close_env(), 0);
    forget(envs_.back());
  }
}

TEST_F(OpenDatabaseTest, DepathIsTriedBeforeTheDataEaseDirectory) {
  make_database(8, "SALES", 'A', /*language=*/1);
  std::filesystem::path depath = directory_ / "depath";
  std::filesystem::create_directories(depath);
  // The network type tells the two files apart: 2 here, 0 in the DataEase directory. Type 2 does
  // not stop the opening, because the directory is on a local drive.
  write_bytes(depath / "CONFIGUR.DAT", configur_dat(8, 1, 2));
  setenv("DEPATH", depath.c_str(), 1);
  ASSERT_EQ(open_database(), 0);
  EXPECT_EQ(QMI_context().connection->DataEase_network, 2);
  EXPECT_STREQ(QMI_context().env->depath, depath.c_str());
  ASSERT_EQ(QM_close_database(), 0);

  // DEPATH without CONFIGUR.DAT: the DataEase directory's.
  std::filesystem::remove(depath / "CONFIGUR.DAT");
  // Closing the database also dropped the DataEase directory, so it has to be set again before the
  // next opening. The slash at the end is cut off.
  ASSERT_EQ(QM_set_DataEase_directory((de_.string() + "/").c_str()), 0);
  EXPECT_STREQ(QMI_context().connection->DataEase_directory, de_.c_str());
  ASSERT_EQ(QM_open_database(db_.c_str(), 'A'), 0);
  EXPECT_EQ(QMI_context().connection->DataEase_network, 0);
}

TEST_F(OpenDatabaseTest, AMissingConfigurationFileFailsTheOpening) {
  make_database(8, "SALES");
  std::filesystem::remove(de_ / "CONFIGUR.DAT");
  // -96 names a missing system file: with the dictionary open it becomes
  // the "System File is Missing" system error.
  EXPECT_EQ(open_database(), kErrorReportedFatal);
  EXPECT_EQ(QM_last_error_location(), 18334);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), (engine_test::Box{" \nSystem File is Missing [18334]\n", "System Error"}));
  EXPECT_EQ(QMI_context().connection->frdrr, 0);

  write_bytes(de_ / "CONFIGUR.DAT", Bytes(100, 0));  // too short for the language at 127
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  // Only the sign of the code is checked here; the location shows that the file was found but too
  // short. The connection from the first failure is used again without a new session.
  EXPECT_LT(QM_open_database(db_.c_str(), 'A'), 0);
  EXPECT_EQ(QM_last_error_location(), 18338);
  EXPECT_EQ(QMI_context().connection->frdrr, 0);
}

// ---- Database configuration ------------------------------------------------

TEST_F(OpenDatabaseTest, TheDatabaseConfigurationIsTakenAtTheOffsetsOfTheVersion) {
  for (std::uint8_t version : {std::uint8_t{5}, std::uint8_t{1}}) {
    // This language goes into CONFIGUR.DAT. The one expected after the opening, kConfigLanguage,
    // comes from the database's own configuration record and replaces it.
    make_database(version, "SALES", 'A', /*language=*/3);
    ASSERT_EQ(open_database(), 0) << int{version};
    DB* db = QMI_context().connection;
    EXPECT_EQ(db->language, kConfigLanguage);
    EXPECT_EQ(db->date_standard, kDateStandard);
    EXPECT_EQ(db->base_year, kBaseYear);
    EXPECT_EQ(db->form_lock, kFormLock);
    EXPECT_EQ(db->record_lock, kRecordLock);
    EXPECT_EQ(db->security_level, 9);
    // The form was read in the internal statement and closed again.
    EXPECT_EQ(QMI_context().statement->form_count, 0);
    ASSERT_EQ(QM_close_env(), 0);
    forget(envs_.back());
  }
}

// Version 8 takes nothing of the record: the language becomes 3 after
// ZTERMDEF was chosen with the language of CONFIGUR.DAT.
TEST_F(OpenDatabaseTest, AVersion8DatabaseGetsLanguage3) {
  make_database(8, "SALES", 'A', /*language=*/5);
  // Language 5 looks for the extension FRE. Finding 0x66 in the sort table although the language
  // ends as 3 proves the order: the file is chosen first and the language changed afterwards.
  write_bytes(de_ / "ZTERMDEF.FRE", ztermdef(0, 0x66));
  ASSERT_EQ(open_database(), 0);
  DB* db = QMI_context().connection;
  EXPECT_EQ(db->language, 3);
  EXPECT_EQ(db->sort_table[0], 0x66);
  EXPECT_EQ(db->date_standard, 0);
  EXPECT_EQ(db->base_year, 0);
  EXPECT_EQ(db->form_lock, 0);
  EXPECT_EQ(db->record_lock, 0);
}

TEST_F(OpenDatabaseTest, AConfigurationWithoutRecordFailsWithEndOfFile) {
  make_database(5, "SALES", 'A', 3, 0, /*configuration=*/false);
  EXPECT_EQ(open_database(), kErrorEndOfFile);
  EXPECT_EQ(QM_last_error_location(), 11027);
  EXPECT_EQ(QMI_context().connection->frdrr, 0);
  // The form opened to read the record must be closed on the failing path too, or the internal
  // statement would keep it.
  EXPECT_EQ(QMI_context().statement->form_count, 0);
}

TEST_F(OpenDatabaseTest, AConfigurationRecordTooShortIsRefused) {
  // Set before make_database, which writes the record. A length of 148 gives offsets 0 to 147, so
  // the record is exactly one byte short.
  configuration_length_ = 148;  // the View Record Lock byte would be at 148
  make_database(1, "SALES");
  EXPECT_LT(open_database(), 0);
  EXPECT_EQ(QM_last_error_location(), 11029);
  EXPECT_EQ(QMI_context().connection->frdrr, 0);
  EXPECT_EQ(QMI_context().statement->form_count, 0);
}

// ---- Network mode ---------------------------------------------------------

TEST_F(OpenDatabaseTest, NetworkTypeTwoOnALocalDriveOpensWithoutNetwork) {
  make_database(8, "SALES", 'A', 3, /*network=*/2);
  ASSERT_EQ(open_database(), 0);
  EXPECT_EQ(QMI_context().connection->network, ' ');
}

// 3 and 9: the DataEase network file on any drive; 2 on a remote drive:
// NetWare, which without the client falls back to the network file as
// well. A network mode needs ZTERMDEF (the lock segments) and the network
// file; without either the opening fails and leaves nothing open.
TEST_F(OpenDatabaseTest, NetworkModesNeedZtermdefAndTheNetworkFile) {
  struct Case {
    std::uint8_t network;
    bool unc;
    bool ztermdef;
    bool network_file;
    std::int32_t result;
    int location;
  };
  const Case kCases[] = {
      {3, false, false, true, kErrorReportedFatal, 11114},
      {3, false, true, false, kErrorReportedFatal, 21163},
      {3, false, true, true, 0, 0},
      {9, false, true, true, 0, 0},
      {2, true, false, true, kErrorReportedFatal, 11114},
      {2, true, true, true, 0, 0},
  };
  const std::int32_t segments[6] = {0x40000000, 0x7FFFF000, 0x20000000, 0x28000000, 0x30000000, 0x38000000};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.network) + (c.unc ? " unc" : "") + (c.ztermdef ? " ztermdef" : "") +
                 (c.network_file ? " network file" : ""));
    make_database(8, "SALES", 'A', 3, c.network);
    std::filesystem::remove(de_ / "ZTERMDEF.DBZ");
    std::filesystem::remove(de_ / "DENETWRK.OVL");
    if (c.ztermdef) write_bytes(de_ / "ZTERMDEF.DBZ", ztermdef(0, 0x11, segments));
    if (c.network_file) write_bytes(de_ / "DENETWRK.OVL", Bytes(129 * 33, 0));
    open_session();
    ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
    QM_first_error();
    std::string directory = c.unc ? "/" + db_.string() : db_.string();  // "//tmp/...": a UNC name
    EXPECT_EQ(QM_open_database(directory.c_str(), 'A'), c.result);
    DB* db = QMI_context().connection;
    if (c.result == 0) {
      EXPECT_EQ(db->network, 'S');
      EXPECT_GE(db->machine, 0);
      EXPECT_GT(db->denetwrk, 0);
      EXPECT_GT(db->frdrf, 0);
    } else {
      EXPECT_EQ(QM_first_error_location(), c.location);
      EXPECT_EQ(db->frdrr, 0);
      EXPECT_EQ(db->network, ' ');
      EXPECT_EQ(db->RDRR_form, nullptr);
      EXPECT_EQ(db->denetwrk, -1);
      EXPECT_EQ(db->frdrf, 0);
    }
    ASSERT_EQ(QM_close_env(), 0);
    forget(envs_.back());
  }
}

// ---- ZTERMDEF -------------------------------------------------------------

struct ZtermdefCase {
  std::uint8_t language;
  const char* extension;
};

// Names the case in failure messages.
void PrintTo(const ZtermdefCase& c, std::ostream* os) {
  *os << "language " << int{c.language} << " ZTERMDEF." << c.extension;
}

class ZtermdefLanguageTest : public DatabaseTest, public ::testing::WithParamInterface<ZtermdefCase> {};

TEST_P(ZtermdefLanguageTest, TheLanguageChoosesTheExtension) {
  const ZtermdefCase& c = GetParam();
  make_database(8, "SALES", 'A', c.language);
  // The expected file is filled with 0x11 and the others with 0x22, so one entry of the sort table
  // tells which file was read.
  write_bytes(de_ / (std::string("ZTERMDEF.") + c.extension), ztermdef(0, 0x11));
  for (const char* other : {"DBZ", "FRE", "ENG", "DAN"}) {
    if (std::strcmp(other, c.extension) != 0)
      write_bytes(de_ / (std::string("ZTERMDEF.") + other), ztermdef(0, 0x22));
  }
  ASSERT_EQ(open_database(), 0);
  EXPECT_EQ(QMI_context().connection->sort_table[0x41], 0x11);
}

// Language 17 still has an extension of its own, while 18 is past the end and falls back to DBZ.
// So do 0 and a value as far out as 200.
INSTANTIATE_TEST_SUITE_P(Languages, ZtermdefLanguageTest,
                         ::testing::Values(ZtermdefCase{5, "FRE"}, ZtermdefCase{3, "DBZ"},
                                           ZtermdefCase{0, "DBZ"}, ZtermdefCase{1, "DAN"},
                                           ZtermdefCase{17, "UKR"}, ZtermdefCase{18, "DBZ"},
                                           ZtermdefCase{200, "DBZ"}));

TEST_F(OpenDatabaseTest, ZtermdefGivesTheLockSegmentsAndTheSortTable) {
  make_database(8, "SALES");
  // In file order: record, highest lockable offset, definition, reorganisation, add, index. The
  // values all differ, so two swapped fields would be noticed, and -2 shows that they are read as
  // signed numbers.
  const std::int32_t segments[6] = {-2, 0x7FFFFFF0, 1000, 2000, 3000, 4000};
  Bytes file = ztermdef(0, 0x5A, segments);
  // In this layout the sort table starts at byte 768, so entry 0x82 is byte 898. One odd byte in
  // an even filling shows that the table is not read a place too early or too late.
  file[768 + 0x82] = 0x45;
  write_bytes(de_ / "ZTERMDEF.DBZ", file);
  ASSERT_EQ(open_database(), 0);
  DB* db = QMI_context().connection;
  EXPECT_EQ(db->record_lock_segment, -2);
  EXPECT_EQ(db->highest_lockable_offset, 0x7FFFFFF0);
  EXPECT_EQ(db->definition_lock_segment, 1000);
  EXPECT_EQ(db->reorg_lock_segment, 2000);
  EXPECT_EQ(db->add_lock_segment, 3000);
  EXPECT_EQ(db->index_lock_segment, 4000);
  EXPECT_EQ(db->sort_table[static_cast<unsigned char>('a')], 0x5A);
  EXPECT_EQ(db->sort_table[0x82], 0x45);
}

TEST_F(OpenDatabaseTest, ZtermdefOfTypeSevenHasNoLockSegments) {
  make_database(8, "SALES");
  Bytes file = ztermdef(7, 0x33);
  // 768 + 256 = 1024, the length of a whole file in the long layout. Reading type 7 that way would
  // therefore succeed and give 0x77, where its own table gives 0x33.
  file.resize(1024, 0x77);  // what would be lock segments and a long-layout table
  write_bytes(de_ / "ZTERMDEF.DBZ", file);
  ASSERT_EQ(open_database(), 0);
  DB* db = QMI_context().connection;
  EXPECT_EQ(db->record_lock_segment, 0);
  EXPECT_EQ(db->index_lock_segment, 0);
  EXPECT_EQ(db->sort_table[0], 0x33);
  EXPECT_EQ(db->sort_table[255], 0x33);
}

TEST_F(OpenDatabaseTest, AShortZtermdefKeepsTheDefaultsWithoutNetwork) {
  make_database(8, "SALES");
  Bytes file = ztermdef(0, 0x5A, {1, 2, 3, 4, 5, 6});
  // The cut leaves 900 - 768 = 132 entries, so those for 'a' (97) and 0x82 (130) are still in the
  // file. Both keep their defaults all the same, and so do the lock segments: a short file is
  // taken whole or not at all.
  file.resize(900);  // lock segments whole, sort table cut
  write_bytes(de_ / "ZTERMDEF.DBZ", file);
  ASSERT_EQ(open_database(), 0);
  DB* db = QMI_context().connection;
  EXPECT_EQ(db->sort_table[0x82], 'E');
  EXPECT_EQ(db->sort_table[static_cast<unsigned char>('a')], 'A');
  EXPECT_EQ(db->record_lock_segment, 0);
  EXPECT_EQ(db->index_lock_segment, 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(OpenDatabaseTest, WithoutDataEaseDirectoryZtermdefComesFromTheDatabaseDirectory) {
  make_database(8, "SALES");
  // CONFIGUR.DAT through DEPATH, since no DataEase directory is set.
  setenv("DEPATH", de_.c_str(), 1);
  write_bytes(db_ / "ZTERMDEF.DBZ", ztermdef(0, 0x44));
  open_session();
  // An empty text clears the directory, leaving a null pointer and not an empty string.
  ASSERT_EQ(QM_set_DataEase_directory(""), 0);
  EXPECT_EQ(QMI_context().connection->DataEase_directory, nullptr);
  // With the stored system descriptions also unreachable, the database
  // configuration may fail; ZTERMDEF has been read before it.
  QM_open_database(db_.c_str(), 'A');
  EXPECT_EQ(QMI_context().connection->sort_table[0], 0x44);
}

// A ZTERMDEF in the directory the application runs from must not change
// the collation or the lock offsets of a shared database.
TEST_F(OpenDatabaseTest, AZtermdefInTheCurrentDirectoryIsNotUsed) {
  make_database(8, "SALES");
  std::filesystem::path planted = directory_ / "cwd";
  std::filesystem::create_directories(planted);
  write_bytes(planted / "ZTERMDEF.DBZ", ztermdef(0, 0x01, {9, 9, 9, 9, 9, 9}));
  std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(planted);
  std::int32_t result = open_database();
  // Put back before the assertion, since a failing ASSERT_EQ leaves the test at once and the
  // current directory belongs to the whole process.
  std::filesystem::current_path(saved);
  ASSERT_EQ(result, 0);
  DB* db = QMI_context().connection;
  EXPECT_EQ(db->sort_table[static_cast<unsigned char>('a')], 'A');
  EXPECT_EQ(db->record_lock_segment, 0);
}

// ---- Set DataEase directory ------------------------------------------------

TEST_F(OpenDatabaseTest, SetDataEaseDirectoryNeedsEnvironmentAndConnection) {
  EXPECT_EQ(QM_set_DataEase_directory("/x"), kErrorFatalSystem);
  open_env();
  EXPECT_EQ(QM_set_DataEase_directory("/x"), kErrorFatalSystem);
  EXPECT_EQ(QM_last_error_location(), 10813);
  open_connection();
  // All slashes at the end are cut, but a path that is only "/" keeps its one, because nothing
  // would be left of it.
  ASSERT_EQ(QM_set_DataEase_directory("/opt/dease//"), 0);
  EXPECT_STREQ(QMI_context().connection->DataEase_directory, "/opt/dease");
  ASSERT_EQ(QM_set_DataEase_directory("/"), 0);
  EXPECT_STREQ(QMI_context().connection->DataEase_directory, "/");
  // A connection closed without a database still gives its texts back
  // (the fixture's leak check).
}

}  // namespace
