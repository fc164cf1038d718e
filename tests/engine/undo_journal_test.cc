#include "engine/undo_journal.h"

#include <filesystem>
#include <string>
#include <vector>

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
  EXPECT_TRUE(journals().empty());
}

TEST_F(UndoJournalTest, AStatementThatEndsWellKeepsItsWritesAndRemovesItsJournal) {
  ASSERT_EQ(QMI_journal_begin(), 0);
  ASSERT_EQ(QMI_journal_begin(), 0);  // a record operation inside the statement
  write(0, "ab");
  EXPECT_EQ(QMI_journal_end(false), 0);
  EXPECT_EQ(journals().size(), 1u) << "the enclosing statement goes on";
  write(12, "!");
  EXPECT_EQ(QMI_journal_end(false), 0);
  EXPECT_TRUE(journals().empty());
  EXPECT_EQ(data(), std::string("ab23456789\0\0!", 13));
  // Outside a statement nothing is kept.
  write(0, "x");
  EXPECT_TRUE(journals().empty());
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

}  // namespace
