#include "engine/undo_journal.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "database/journal_recovery.h"
#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "platform/file.h"
#include "platform/heap.h"

namespace {

using engine_test::EngineTest;
using engine_test::read_file;

class UndoJournalTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db_ = open_session().db;
    fake_open_database(db_);
    db_->database_directory = platform::heap_strdup(directory_.string().c_str(), "database_directory");
    db_->letter = 'A';
    std::ofstream(directory_ / "DATA") << "0123456789";
    const platform::FileResult<int> opened = platform::file_open(
        (directory_ / "DATA").string(), platform::ShareMode::DenyNone, platform::AccessMode::ReadWrite);
    ASSERT_TRUE(opened.ok());
    data_ = opened.value;
  }
  void TearDown() override {
    QMI_journal_close(*db_);
    platform::file_close(data_);
    EngineTest::TearDown();
  }
  // A write as the engine makes it: covered first.
  void write(std::int64_t offset, const std::string& text) {
    ASSERT_EQ(QMI_journal_cover(data_, offset, static_cast<std::int64_t>(text.size())),
              platform::FileError::None);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    ASSERT_TRUE(platform::file_write(data_, offset, bytes).ok());
  }
  std::vector<std::string> journals() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_))
      if (entry.path().filename().string().rfind("VHJ", 0) == 0) names.push_back(entry.path().string());
    return names;
  }
  std::string data() const { return read_file(directory_ / "DATA"); }
  // Every file of the directory but DATA, by name, with its length.
  std::map<std::string, std::uintmax_t> listing() const {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory_))
      if (entry.path().filename() != "DATA") files[entry.path().filename().string()] = entry.file_size();
    return files;
  }
  std::vector<JournalEntry> entries_of(const std::string& path) const {
    const std::string text = read_file(path);
    return QMI_parse_journal(std::vector<std::uint8_t>(text.begin(), text.end()));
  }

  DB* db_ = nullptr;
  int data_ = 0;
};

TEST_F(UndoJournalTest, KeepsTheLengthAndEachRangeOnceAndAFailedStatementIsGivenBack) {
  ASSERT_EQ(QMI_journal_begin(), 0);
  EXPECT_TRUE(journals().empty()) << "a statement that writes nothing makes no journal";
  write(2, "abc");
  write(8, "XYZXYZ");  // grows the file: only "89" had bytes before
  write(2, "def");     // imaged already
  ASSERT_EQ(journals().size(), 1u);
  EXPECT_EQ(std::filesystem::path(journals()[0]).filename().string().size(), 18u);
  EXPECT_EQ(std::filesystem::status(journals()[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string text = read_file(journals()[0]);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  const std::vector<JournalEntry> entries = QMI_parse_journal(bytes);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].kind, kJournalLength);
  EXPECT_EQ(entries[0].offset, 10);
  EXPECT_EQ(entries[1].kind, kJournalImage);
  EXPECT_EQ(entries[1].offset, 2);
  EXPECT_EQ(std::string(entries[1].image.begin(), entries[1].image.end()), "234");
  EXPECT_EQ(std::string(entries[2].image.begin(), entries[2].image.end()), "89");
  // An entry cut short or damaged ends the reading: its write never came.
  EXPECT_EQ(QMI_parse_journal(std::span(bytes).first(bytes.size() - 1)).size(), 2u);
  std::vector<std::uint8_t> damaged = bytes;
  damaged[damaged.size() - 6] ^= 0x01;
  EXPECT_EQ(QMI_parse_journal(damaged).size(), 2u);
  EXPECT_EQ(data(), "01def567XYZXYZ");

  EXPECT_EQ(QMI_journal_end(true), 0);
  EXPECT_EQ(data(), "0123456789");
  ASSERT_EQ(journals().size(), 1u) << "the journal stays for the connection's next statement";
  EXPECT_EQ(std::filesystem::file_size(journals()[0]), 0u);
  QMI_journal_close(*db_);
  EXPECT_TRUE(journals().empty()) << "the database's closing removes the journal";
}

TEST_F(UndoJournalTest, AStatementThatEndsWellKeepsItsWritesAndEmptiesItsJournal) {
  ASSERT_EQ(QMI_journal_begin(), 0);
  ASSERT_EQ(QMI_journal_begin(), 0);  // a record operation inside the statement
  write(0, "ab");
  EXPECT_EQ(QMI_journal_end(false), 0);
  ASSERT_EQ(journals().size(), 1u);
  EXPECT_GT(std::filesystem::file_size(journals()[0]), 0u) << "the enclosing statement goes on";
  write(12, "!");
  EXPECT_EQ(QMI_journal_end(false), 0);
  ASSERT_EQ(journals().size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(journals()[0]), 0u);
  EXPECT_EQ(data(), std::string("ab23456789\0\0!", 13));
  // Outside a statement nothing is kept.
  write(0, "x");
  EXPECT_EQ(std::filesystem::file_size(journals()[0]), 0u);
}

// The connection's second statement writes into the journal its first one
// made: no file made, renamed or removed, the directory changed only in the
// journal's length, and the journal holds the second statement alone.
TEST_F(UndoJournalTest, TheSecondStatementReusesTheJournal) {
  ASSERT_EQ(QMI_journal_begin(), 0);
  write(0, "ab");
  ASSERT_EQ(QMI_journal_end(false), 0);
  const std::map<std::string, std::uintmax_t> between = listing();
  ASSERT_EQ(journals().size(), 1u);
  const std::string journal = journals().at(0);
  const std::string name = std::filesystem::path(journal).filename().string();
  EXPECT_EQ(between.at(name), 0u);

  ASSERT_EQ(QMI_journal_begin(), 0);
  write(4, "cd");
  std::map<std::string, std::uintmax_t> during = listing();
  EXPECT_GT(during.at(name), 0u);
  during[name] = 0;
  EXPECT_EQ(during, between) << "a file made or removed, besides the journal's length";
  const std::vector<JournalEntry> entries = entries_of(journal);
  ASSERT_EQ(entries.size(), 2u) << "the first statement's entries are still there";
  EXPECT_EQ(entries[0].kind, kJournalLength);
  EXPECT_EQ(entries[1].offset, 4);
  EXPECT_EQ(std::string(entries[1].image.begin(), entries[1].image.end()), "45");
  // Given back, the second statement takes only its own writes back.
  ASSERT_EQ(QMI_journal_end(true), 0);
  EXPECT_EQ(data(), "ab23456789");
  EXPECT_EQ(listing(), between);
}

// A journal whose owner is gone and that holds nothing (its connection died
// between two statements) is removed, and nothing is given back; one held
// by a live owner is left as it is, even empty.
TEST_F(UndoJournalTest, AnEmptyOrphanJournalIsRemovedWithoutEffect) {
  const std::filesystem::path orphan = directory_ / "VHJA0000000100.UND";
  const std::filesystem::path live = directory_ / "VHJA0000000200.UND";
  std::ofstream(orphan).flush();
  std::ofstream(live).flush();
  // An entry cut short is no entry: its write never came.
  const std::filesystem::path torn = directory_ / "VHJA0000000300.UND";
  std::ofstream(torn) << "VHUJ\x01";
  const platform::FileResult<int> held =
      platform::file_open(live.string(), platform::ShareMode::DenyAll, platform::AccessMode::ReadWrite);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(QMI_recover_journals(), 0) << "an empty journal counted as given back";
  EXPECT_FALSE(std::filesystem::exists(orphan));
  EXPECT_FALSE(std::filesystem::exists(torn));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_EQ(data(), "0123456789");
  EXPECT_EQ(QMI_waiting_journals(directory_.string(), 'A'), std::vector<std::string>{});
  platform::file_close(held.value);
  EXPECT_EQ(QMI_waiting_journals(directory_.string(), 'A'), std::vector<std::string>{})
      << "an empty journal reported waiting";
}

TEST_F(UndoJournalTest, AppliedBackwardsTheOldestImageOfARangeWins) {
  const auto image = [](std::int64_t offset, const std::string& text) {
    JournalEntry e;
    e.kind = kJournalImage;
    e.path = "DATA";
    e.offset = offset;
    e.image.assign(text.begin(), text.end());
    return e;
  };
  JournalEntry length;
  length.kind = kJournalLength;
  length.path = "DATA";
  length.offset = 4;
  const std::vector<JournalEntry> entries = {length, image(0, "AB"), image(0, "xy")};
  std::vector<int> used;
  EXPECT_EQ(QMI_apply_journal(
                entries, [&](const std::string& p) { return p == "DATA" ? data_ : 0; }, used),
            platform::FileError::None);
  EXPECT_EQ(data(), "AB23");
  EXPECT_EQ(used, std::vector<int>{data_});
  JournalEntry other = length;
  other.path = "GONE";
  EXPECT_EQ(QMI_apply_journal(
                {other}, [&](const std::string&) { return 0; }, used),
            platform::FileError::NotFound);
}

// With autocommit off the journal spans the connection's statements: a
// statement that fails gives back its own writes and no earlier one's, and
// the transaction's entries give back everything.
TEST_F(UndoJournalTest, InATransactionAFailedStatementIsGivenBackAloneAndTheRestStays) {
  db_->manual_commit = 1;
  ASSERT_EQ(QMI_journal_begin(), 0);
  write(0, "ab");
  write(9, "QRS");  // grows the file
  ASSERT_EQ(QMI_journal_end(false), 0);
  EXPECT_TRUE(QMI_journal_in_transaction()) << "the transaction's entries went with its first statement";
  ASSERT_EQ(QMI_journal_begin(), 0);
  write(1, "cd");                     // over the first statement's write and an untouched byte
  write(11, "TUV");                   // over bytes the first statement appended
  ASSERT_EQ(QMI_journal_begin(), 0);  // a record operation that fails
  write(5, "e");
  JournalHandOver logical;
  EXPECT_EQ(QMI_journal_end(true, &logical), 0);
  EXPECT_TRUE(logical.forms.empty()) << "nobody else wrote";
  EXPECT_EQ(data(), "ab2345678QRS") << "the second statement given back alone";
  EXPECT_EQ(QMI_journal_end(true, &logical), 0) << "the enclosing statement: nothing more to give back";
  EXPECT_EQ(data(), "ab2345678QRS");
  EXPECT_TRUE(QMI_journal_in_transaction());

  std::vector<JournalEntry> entries;
  std::vector<std::int16_t> disturbed;
  ASSERT_EQ(QMI_journal_transaction(
                entries, [&](const std::string&) { return data_; }, disturbed),
            0);
  EXPECT_TRUE(disturbed.empty());
  std::vector<int> used;
  ASSERT_EQ(QMI_apply_journal(
                entries, [&](const std::string&) { return data_; }, used),
            platform::FileError::None);
  EXPECT_EQ(data(), "0123456789");
  EXPECT_EQ(QMI_journal_forget(), 0);
  EXPECT_FALSE(QMI_journal_in_transaction());
  ASSERT_EQ(journals().size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(journals()[0]), 0u) << "the transaction ended, its journal empty";

  // A transaction whose only statement failed and was given back holds
  // nothing to commit or roll back.
  ASSERT_EQ(QMI_journal_begin(), 0);
  write(3, "zz");
  EXPECT_EQ(QMI_journal_end(true, &logical), 0);
  EXPECT_EQ(data(), "0123456789");
  EXPECT_FALSE(QMI_journal_in_transaction());
  EXPECT_EQ(std::filesystem::file_size(journals()[0]), 0u);
}

// Another writer's bytes in a range the journal would give back, or in the
// file's length, between two record operations: the form is handed over
// instead of written back over that writer's work. Bytes of the file the
// journal holds no image of are the other writer's alone and tell nothing.
TEST_F(UndoJournalTest, AnotherWritersChangeBetweenRecordOperationsHandsTheFormOver) {
  const platform::FileResult<int> other_opened = platform::file_open(
      (directory_ / "DATA").string(), platform::ShareMode::DenyNone, platform::AccessMode::ReadWrite);
  ASSERT_TRUE(other_opened.ok());
  const platform::ScopedFile other(other_opened.value);
  const auto other_writes = [&](std::int64_t offset, const std::string& text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    ASSERT_TRUE(platform::file_write(other.get(), offset, bytes).ok());
  };
  struct Case {
    const char* name;
    std::int64_t offset;  // of the other writer's bytes
    const char* text;
    bool disturbed;
  };
  const Case kCases[] = {
      {"nobody else", -1, "", false},
      {"bytes outside every image", 7, "z", false},
      {"bytes of an image", 3, "z", true},
      {"an appended record", 10, "zz", true},
  };
  for (const bool manual : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (manual ? " (transaction)" : " (autocommit)"));
      std::ofstream(directory_ / "DATA", std::ios::trunc) << "0123456789";
      db_->manual_commit = manual ? 1 : 0;
      ASSERT_EQ(QMI_journal_begin(), 0);  // the SQL statement
      ASSERT_EQ(QMI_journal_begin(), 0);  // its first record operation
      write(2, "ab");
      ASSERT_EQ(QMI_journal_end(false), 0);
      if (c.offset >= 0) other_writes(c.offset, c.text);
      const std::string others = data();
      ASSERT_EQ(QMI_journal_begin(), 0);  // the second, which fails
      write(0, "!");
      JournalHandOver logical;
      EXPECT_EQ(QMI_journal_end(true, &logical), 0);
      EXPECT_EQ(QMI_journal_end(true, &logical), 0);
      if (c.disturbed) {
        EXPECT_EQ(logical.forms, std::vector<std::int16_t>{0});
        EXPECT_FALSE(logical.entries.empty());
        EXPECT_EQ(data().substr(1), others.substr(1)) << "written back over the other writer";
      } else {
        EXPECT_TRUE(logical.forms.empty());
        std::string before = "0123456789";
        if (c.offset >= 0) before.replace(static_cast<std::size_t>(c.offset), std::strlen(c.text), c.text);
        EXPECT_EQ(data(), before);
      }
      if (manual) {
        // The statement was all the transaction had: ended, as a
        // ROLLBACK would.
        EXPECT_EQ(QMI_journal_forget(), 0);
      }
    }
  }
}

}  // namespace
