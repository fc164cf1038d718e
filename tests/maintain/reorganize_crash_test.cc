// varnholt-maintain killed with SIGKILL at random moments of a
// reorganisation, each run on a fresh copy of a database with deleted
// records: the database must still hold every live record exactly once (the
// data file is either the old one or the compacted one, never a mix), and
// running the reorganisation again must leave it compacted, counted, with
// every index answering as the linear read does and clean in the checker.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "database/rebuild_journal.h"
#include "maintain/reorganize.h"
#include "platform/file.h"
#include "write/write_fixture.h"

extern char** environ;

namespace write_test {
namespace {

constexpr const char* kItems = "Items";

Schema store() {
  Schema s = built_test::base_schema(dbbuild::DictionaryVersion::V5, "STORE", 'T');
  s.index_records = Schema::IndexRecords::LiveAndDeleted;
  FormDef f;
  f.name = kItems;
  f.fields = {text_field("Code", 8, dbbuild::kIndexed | dbbuild::kUnique),
              number_field("Qty", 0, 4, dbbuild::kIndexed), text_field("Label", 60, dbbuild::kIndexed)};
  f.compound_indexes.push_back({"QtyCode", -1, {"Qty", "Code"}, false, false, 0, 0});
  for (int i = 0; i < 3000; ++i)
    f.records.push_back(built_test::record(
        {built_test::text("Code", "C" + std::to_string(100000 + i)), built_test::integer("Qty", i % 13),
         built_test::text("Label", "label " + std::to_string((i * 7919) % 3001))},
        i % 3 == 0));
  s.forms.push_back(f);
  return s;
}

class ReorganizeCrashTest : public WriteTest {
 protected:
  // The tool reorganising (or checking) the form of the database directory,
  // started; its process id.
  pid_t start_tool(const char* command = "reorganize") {
    const std::string tool = VARNHOLT_MAINTAIN;
    const std::string db = db_.string();
    const std::string de = de_.string();
    std::vector<std::string> args = {tool, "-q", "-u", "ADMIN", "-e", de, command, db, kItems};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("VARNHOLT_PASSWORD", "PW", 1);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  }
  static int wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  // The database as it lies now, the form open.
  void open_form_as_is() {
    open_as_is();
    ASSERT_GE(QM_open_form(kItems, ""), 0);
  }
  // The raw images of the records that are not deleted, sorted.
  std::vector<Bytes> live_images() {
    std::vector<Bytes> out;
    for (const DataRecord& r : data_file(kItems))
      if (!r.deleted()) out.push_back(r.image);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ReorganizeCrashTest, KilledAtRandomMomentsTheDatabaseKeepsEveryLiveRecordOnce) {
  prepare(store());
  // Real time: the tool runs in a process of its own.
  platform::clock_set_for_testing(nullptr, nullptr);
  copy_pristine();
  open_form_as_is();
  const std::vector<Bytes> live = live_images();
  close_all();
  // How long a whole run takes, for the range of the kills.
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(wait_for(start_tool()), 0);
  const auto whole =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  std::mt19937 random(20261231);
  // A run's length varies with the machine's load: a kill that came after
  // the run had ended narrows the range of the later kills, so that enough
  // of them land inside a run.
  long range = whole.count() * 11 / 10;
  int interrupted = 0;
  for (int run = 0; run < 200 && interrupted < 30; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    copy_pristine();
    const pid_t pid = start_tool();
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, range)(random)));
    kill(pid, SIGKILL);
    const int status = wait_for(pid);
    if (WIFSIGNALED(status))
      ++interrupted;
    else
      range = range * 3 / 4;

    open_form_as_is();
    if (HasFatalFailure()) return;
    EXPECT_EQ(live_images(), live);
    close_all();
    // Again, to the end.
    ASSERT_EQ(wait_for(start_tool()), 0);
    open_form_as_is();
    if (HasFatalFailure()) return;
    const std::vector<DataRecord> records = data_file(kItems);
    EXPECT_EQ(records.size(), live.size());
    EXPECT_EQ(live_images(), live);
    EXPECT_EQ(check_indexes(kItems), "");
    const Counters counters = dictionary_counters(kItems);
    EXPECT_EQ(counters.records, live.size());
    EXPECT_EQ(counters.deleted, 0u);
    close_all();
    // And the checker finds nothing (exit status 0).
    EXPECT_EQ(wait_for(start_tool("check")), 0);
  }
  // The kills must land inside runs, or the test shows nothing.
  EXPECT_EQ(interrupted, 30);
}

// Killed between its renames: the note it left makes the next opening of the
// form finish them, so that the form is never half old and half new (a
// compacted data file read through indexes of the old record numbers). The
// renames are the note's own (1), then, for a reorganisation, the data file
// (2) and the four indexes (3-6); for a purge the four indexes (2-5). The
// nth fails, and the process is killed there.
TEST_F(ReorganizeCrashTest, KilledBetweenItsRenamesTheNextOpeningFinishesTheOperation) {
  prepare(store());
  copy_pristine();
  open_form_as_is();
  const std::vector<Bytes> live = live_images();
  const std::size_t all = data_file(kItems).size();
  const Counters pristine = dictionary_counters(kItems);
  close_all();
  struct Case {
    const char* operation;
    int failing_rename;
    bool finished;  // the operation's result at the next opening; else nothing changed
  } cases[] = {
      {"reorganize", 1, false}, {"reorganize", 2, false}, {"reorganize", 3, true},
      {"reorganize", 4, true},  {"reorganize", 6, true},  {"purge", 1, false},
      {"purge", 2, false},      {"purge", 3, true},       {"purge", 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.failing_rename));
    copy_pristine();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      open_form_as_is();
      platform::file_fail_nth(platform::FileFault::Rename, c.failing_rename);
      const std::int32_t rc =
          std::string(c.operation) == "purge" ? QM_purge_form(kItems) : QM_reorganize_form(kItems);
      if (rc >= 0 || platform::file_fault_pending(platform::FileFault::Rename)) _exit(1);
      ::raise(SIGKILL);
      _exit(2);
    }
    const int status = wait_for(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);

    open_form_as_is();
    if (HasFatalFailure()) return;
    // Every index answers as the linear read does.
    EXPECT_EQ(check_indexes(kItems), "");
    const Counters counters = dictionary_counters(kItems);
    if (!c.finished) {
      EXPECT_EQ(data_file(kItems).size(), all);
      EXPECT_EQ(live_images(), live);
      EXPECT_EQ(counters.records, pristine.records);
      EXPECT_EQ(counters.deleted, pristine.deleted);
    } else if (std::string(c.operation) == "purge") {
      EXPECT_EQ(data_file(kItems).size(), 0u);
      EXPECT_EQ(counters.records, 0u);
      EXPECT_EQ(counters.deleted, 0u);
    } else {
      EXPECT_EQ(data_file(kItems).size(), live.size());
      EXPECT_EQ(live_images(), live);
      EXPECT_EQ(counters.records, live.size());
      EXPECT_EQ(counters.deleted, 0u);
    }
    // Nothing of the operation is left beside the files.
    for (const auto& entry : std::filesystem::directory_iterator(db_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(kReplacementSuffix), std::string::npos) << name;
      EXPECT_EQ(name.find(kRebuildJournalSuffix), std::string::npos) << name;
    }
    close_all();
    EXPECT_EQ(wait_for(start_tool("check")), 0);
  }
}

}  // namespace
}  // namespace write_test
