// What a database directory may hold in place of a DataEase file: a FIFO,
// a device, files that refuse writing, names a share presents in UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/open_file.h"
#include "faults/faults_fixture.h"
#include "index/index_io.h"

namespace platform {

static void PrintTo(const FileError& error, std::ostream* os) { *os << file_error_name(error); }

}  // namespace platform

namespace {

using namespace faults_test;
namespace fs = std::filesystem;

// The file of `dir` whose name equals `name` ignoring case.
fs::path find_file(const fs::path& dir, const std::string& name) {
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string found = entry.path().filename().string();
    if (found.size() == name.size() &&
        std::equal(found.begin(), found.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return entry.path();
  }
  return dir / name;
}

// ---- Non-regular files -------------------------------------------------------

enum class Replacement { Missing, Fifo, DevZero };

struct OddFile {
  const char* name;
  bool in_dataease_directory;
  const char* operation;  // "open" the database and sign on, or "read" the form
};
void PrintTo(const OddFile& c, std::ostream* os) { *os << c.name; }

const OddFile kOddFiles[] = {
    {"RDRRBAAA.DBM", false, "open"},  // the dictionary
    {"CONFIGUR.DAT", true, "open"},  {"ZTERMDEF.DBZ", true, "open"},
    {"userform.DBS", true, "open"},   // the Users form's system description
    {"USERBAAA.DBM", false, "open"},  // the Users records
    {"ITEMBAAA.DBM", false, "read"},  // a form's data file
    {"ITEMBAAA.TDF", false, "read"},  // its definition
    {"ITEMBAAA.I01", false, "read"},  // its field index
};

class OddFiles : public FaultsTest, public ::testing::WithParamInterface<OddFile> {
 protected:
  // Builds the database with the file replaced; the results of opening the
  // database and signing on, and of opening the form and reading it.
  std::vector<std::int32_t> run(Replacement replacement) {
    const OddFile& c = GetParam();
    fs::remove_all(db_);
    fs::remove_all(de_);
    fs::create_directories(db_);
    fs::create_directories(de_);
    build(items_schema());
    const fs::path file = find_file(c.in_dataease_directory ? de_ : db_, c.name);
    EXPECT_TRUE(fs::exists(file)) << file;
    fs::remove(file);
    if (replacement == Replacement::Fifo) {
      EXPECT_EQ(mkfifo(file.c_str(), 0600), 0);
    }
    if (replacement == Replacement::DevZero) fs::create_symlink("/dev/zero", file);

    std::vector<std::int32_t> results;
    open_session();
    char name[13] = "RDRRBAAA.DBM";
    results.push_back(QM_set_DataEase_directory(de_.c_str()));
    results.push_back(QM_open_database(db_.c_str(), name[4]));
    if (results.back() >= 0) results.push_back(QM_user_sign_on("ADMIN", "PW"));
    if (results.back() >= 0) results.push_back(QM_open_form("Items", ""));
    if (results.back() >= 0) results.push_back(QM_read_first_record("Items"));
    if (results.back() >= 0) results.push_back(QM_read_next_record("Items"));
    close_all();
    return results;
  }
};

// A FIFO or /dev/zero answers what a missing file answers, at once.
TEST_P(OddFiles, AnswerAsAMissingFileWithoutBlocking) {
  const std::vector<std::int32_t> missing = run(Replacement::Missing);
  EXPECT_EQ(run(Replacement::Fifo), missing) << "FIFO";
  EXPECT_EQ(run(Replacement::DevZero), missing) << "/dev/zero";
}

INSTANTIATE_TEST_SUITE_P(InPlaceOf, OddFiles, ::testing::ValuesIn(kOddFiles),
                         [](const ::testing::TestParamInfo<OddFile>& param) {
                           std::string name = param.param.name;
                           for (char& ch : name)
                             if (ch == '.') ch = '_';
                           return name;
                         });

// ---- Files that refuse writing ------------------------------------------------

class ReadOnlyFiles : public FaultsTest, public ::testing::WithParamInterface<FileError> {
 protected:
  void SetUp() override {
    FaultsTest::SetUp();
    build(items_schema());
  }
  void TearDown() override {
    platform::file_refuse_writing(FileError::None);
    platform::file_fail_nth(FileFault::Open, 0);
    FaultsTest::TearDown();
  }
};

// Files of mode 0444 or a share mounted read-only: the database opens
// read-only, every read works, and a write is refused as a permission
// problem, not as a lock.
TEST_P(ReadOnlyFiles, OpenReadOnlyAndReportARefusedWriteAsSuch) {
  platform::file_refuse_writing(GetParam());
  open_items();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(platform::file_read_only(QMI_context().connection->frdrr));
  ASSERT_GE(QM_open_form("Items", ""), 0);
  EXPECT_EQ(QM_read_first_record("Items"), 0);
  EXPECT_EQ(QM_read_next_record("Items"), 1);
  EXPECT_EQ(QM_read_first_indexed_record("Items", "Key"), 4);
  EXPECT_EQ(QM_read_first_compound_record("Items", "By Count"), 0);
  // The index of the last read is current: its control record cannot be
  // written back.
  EXPECT_EQ(QMI_write_index_control_record(), kErrorSecurityAccessDenied);
  EXPECT_EQ(QM_close_form("Items"), 0);
  EXPECT_EQ(QM_close_database(), 0);
}

// A dictionary that refuses even reading is a permission problem at once:
// neither "Database Locked" nor retried for the lock timeout.
TEST_P(ReadOnlyFiles, AnUnreadableDictionaryIsAPermissionProblem) {
  open_session();
  QMI_context().env->lock_timeout = 5;
  platform::file_refuse_writing(GetParam());
  // The second open of the dictionary (read-only, after writing was refused)
  // is refused too.
  platform::file_fail_nth(FileFault::Open, 2, GetParam());
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  EXPECT_EQ(QM_open_database(db_.c_str(), 'B'), kErrorSecurityAccessDenied);
  EXPECT_EQ(platform::file_open_count(), 0u);
  const std::string flight = log_text(platform::LogId::Flight);
  EXPECT_EQ(flight.find("Potential Deadlock"), std::string::npos) << flight;
}

INSTANTIATE_TEST_SUITE_P(Refusals, ReadOnlyFiles,
                         ::testing::Values(FileError::AccessDenied, FileError::ReadOnlyFileSystem),
                         [](const ::testing::TestParamInfo<FileError>& param) {
                           return std::string(platform::file_error_name(param.param));
                         });

// Without root's privilege, real file modes show the same.
TEST_F(FaultsTest, FilesOfMode0444OpenReadOnly) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes files of mode 0444";
  build(items_schema());
  for (const fs::directory_entry& entry : fs::directory_iterator(db_))
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  open_items();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GE(QM_open_form("Items", ""), 0);
  EXPECT_EQ(QM_read_first_indexed_record("Items", "Key"), 4);
  EXPECT_EQ(QMI_write_index_control_record(), kErrorSecurityAccessDenied);
}

// ---- Retries ------------------------------------------------------------------

// Only a holder of the file is waited for: a missing file and a refused
// permission answer at the first attempt.
TEST_F(FaultsTest, OnlyASharingConflictIsRetried) {
  ASSERT_TRUE(platform::log_open(platform::LogId::Flight));
  open_session();
  QMI_context().env->lock_timeout = 5;
  build(items_schema());
  const std::string missing = (db_ / "MISSING.DBM").string();
  const platform::FileResult<std::int32_t> none = QMI_open_database_file(missing.c_str(), 'N', 'W');
  EXPECT_EQ(none.error, FileError::NotFound);
  platform::file_fail_nth(FileFault::Open, 1, FileError::SharingViolation);
  const std::string present = (db_ / "RDRRBAAA.DBM").string();
  const platform::FileResult<std::int32_t> held = QMI_open_database_file(present.c_str(), 'N', 'W');
  ASSERT_TRUE(held.ok()) << platform::file_error_name(held.error);
  platform::file_close(held.value);
  const std::string flight = log_text(platform::LogId::Flight);
  EXPECT_NE(flight.find("MISSING.DBM, N, W): 1 ["), std::string::npos) << flight;
  EXPECT_NE(flight.find("RDRRBAAA.DBM, N, W): 2 ["), std::string::npos) << flight;
}

// ---- File names outside ASCII ----------------------------------------------------

// DataEase keeps the data file name of a form "Bücher" in code page 437
// (0x9A for Ü); a Samba or vfat share shows the files under UTF-8 names.
TEST_F(FaultsTest, FileNamesAreFoundUnderTheirUtf8Names) {
  // Built under an ASCII stand-in, then given the stored name in the
  // dictionary and the UTF-8 name on disk.
  const std::string stand_in = "BXCHBAAA";
  const std::string stored =
      "B\x9a"
      "CHBAAA";
  build(items_schema(stand_in + ".DBM"));
  const fs::path dictionary = db_ / "RDRRBAAA.DBM";
  std::string bytes = engine_test::read_file(dictionary);
  const std::size_t at = bytes.find(stand_in);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, stored.size(), stored);
  std::ofstream(dictionary, std::ios::binary | std::ios::trunc) << bytes;
  int renamed = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(db_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stand_in, 0) != 0) continue;
    fs::rename(entry.path(), db_ / ("B\xc3\x9c"
                                    "CHBAAA" +
                                    name.substr(stand_in.size())));
    ++renamed;
  }
  EXPECT_EQ(renamed, 4);  // data, definition, two indexes
  open_items();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GE(QM_open_form("Items", ""), 0);
  EXPECT_EQ(QM_read_first_record("Items"), 0);
  EXPECT_EQ(QM_read_first_indexed_record("Items", "Key"), 4);
  EXPECT_EQ(QM_read_first_compound_record("Items", "By Count"), 0);
}

}  // namespace
