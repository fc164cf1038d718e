// The private heap, the log files and the time text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/heap.h"
#include "platform/log.h"
#include "util/temp_dir.h"

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(Heap, BlocksAreZeroFilledAndLimitedTo65535Bytes) {
  auto* block = static_cast<unsigned char*>(platform::heap_alloc(65535));
  ASSERT_NE(block, nullptr);
  // The step is a little over 4096, so the 16 samples, from byte 0 to byte 61485, fall at a
  // different place in each 4096-byte stretch.
  for (std::size_t i = 0; i < 65535; i += 4099) EXPECT_EQ(block[i], 0);
  // 65536 is 0 in its low 16 bits, so a size cut to that width would ask for an empty block
  // instead of being refused.
  EXPECT_EQ(platform::heap_alloc(65536), nullptr);
  // A size above the limit never wraps to a small block, also on resizing.
  EXPECT_EQ(platform::heap_realloc(block, 65536 + 10), nullptr);
  // A refused resize leaves the old block valid and at its old size, so the test still owns it and
  // must free it.
  EXPECT_EQ(platform::heap_block_size(block), 65535u);
  platform::heap_free(block);
}

TEST(Heap, ReallocKeepsContentAndZeroFillsGrowth) {
  auto* block = static_cast<unsigned char*>(platform::heap_alloc(4));
  ASSERT_NE(block, nullptr);
  // The fill is nonzero so that kept bytes can be told from zero-filled ones.
  std::memset(block, 0x11, 4);
  auto* grown = static_cast<unsigned char*>(platform::heap_realloc(block, 64));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(grown[i], 0x11);
  for (int i = 4; i < 64; ++i) EXPECT_EQ(grown[i], 0) << i;
  platform::heap_free(grown);
}

TEST(Heap, WalkListsLiveBlocksAndCountsThem) {
  // Other blocks may already be live in the process-wide heap, so the test compares against these
  // starting counts, not against zero.
  std::size_t blocks = platform::heap_block_count();
  std::size_t bytes = platform::heap_bytes_in_use();
  void* a = platform::heap_alloc(100, "first");
  void* b = platform::heap_alloc(200, "second");
  EXPECT_EQ(platform::heap_block_count(), blocks + 2);
  // 100 + 200: the total counts the sizes asked for, without rounding or bookkeeping.
  EXPECT_EQ(platform::heap_bytes_in_use(), bytes + 300);
  int seen = 0;
  // The walk may also list blocks of others, so entries are matched by address. The counter is
  // needed because a walk that visits nothing would run none of the expectations inside the
  // callback.
  platform::heap_walk([&](const platform::HeapEntry& e) {
    if (e.data == a) {
      EXPECT_EQ(e.size, 100u);
      EXPECT_STREQ(e.tag, "first");
      ++seen;
    }
    if (e.data == b) {
      EXPECT_EQ(e.size, 200u);
      ++seen;
    }
  });
  EXPECT_EQ(seen, 2);
  platform::heap_free(a);
  platform::heap_free(b);
  EXPECT_EQ(platform::heap_block_count(), blocks);
}

TEST(Heap, InjectedFailureHitsTheNthAllocationOnly) {
  // Counting starts at this call, so the second allocation below returns null. The third succeeds,
  // which shows that the failure is used up once it has struck.
  platform::heap_fail_nth_allocation(2);
  void* first = platform::heap_alloc(8);
  void* second = platform::heap_alloc(8);
  void* third = platform::heap_alloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  platform::heap_free(first);
  platform::heap_free(third);
}

TEST(Heap, ABlockHeldAcrossDestroyIsFreedLater) {
  void* held = platform::heap_alloc(32, "held");
  ASSERT_NE(held, nullptr);
  platform::heap_destroy();
  // Released from the heap's accounting, its memory still there for the
  // owner's late free (a thread-local destructor after unload).
  EXPECT_FALSE(platform::heap_block_is_live(held));
  EXPECT_EQ(platform::heap_block_count(), 0u);
  platform::heap_create();
  void* fresh = platform::heap_alloc(32, "fresh");
  ASSERT_NE(fresh, nullptr);
  // If destroying the heap had returned the held memory, the allocator could hand out the same
  // address again, and the late free of `held` would then release `fresh`.
  EXPECT_NE(fresh, held);
  EXPECT_TRUE(platform::heap_block_is_live(fresh));
  // Freeing a block from before the destroy must not be charged to the new heap: the count stays
  // at 1, for `fresh` alone.
  platform::heap_free(held);
  EXPECT_EQ(platform::heap_block_count(), 1u);
  platform::heap_free(fresh);
  EXPECT_EQ(platform::heap_block_count(), 0u);
}

TEST(Log, OpensPrivateTruncatedFilesInTheLogDirectory) {
  const test_util::TempDir temp("varnholt-log");
  std::string dir = temp.string();
  platform::log_set_directory(dir);
  std::string path = dir + "/ODBC.DBG";
  { std::ofstream(path) << "left over from an earlier run\n"; }
  ASSERT_TRUE(platform::log_open(platform::LogId::Trace));
  platform::log_printf(platform::LogId::Trace, "line %d\n", 1);
  // These 3001 bytes must arrive whole; the exact comparison below would show a text cut to a
  // fixed buffer.
  platform::log_write(platform::LogId::Trace, std::string(3000, 'x') + "\n");
  platform::log_close(platform::LogId::Trace);
  // Writing to a closed log drops the text and does not open the log again.
  platform::log_printf(platform::LogId::Trace, "not written\n");
  std::string text = read_file(path);
  EXPECT_EQ(text, "line 1\n" + std::string(3000, 'x') + "\n");
  platform::log_set_directory("");
}

TEST(Log, RefusesALinkPlantedUnderTheLogName) {
  const test_util::TempDir temp("varnholt-log");
  std::string dir = temp.string();
  std::string victim = dir + "/victim";
  { std::ofstream(victim) << "precious\n"; }
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/SQL.DBG").c_str()), 0);
  platform::log_set_directory(dir);
  // A symbolic link makes the open fail, whereas the FIFOs, hard link and foreign file planted in
  // the tests below are replaced.
  EXPECT_FALSE(platform::log_open(platform::LogId::Sql));
  EXPECT_FALSE(platform::log_is_open(platform::LogId::Sql));
  EXPECT_EQ(read_file(victim), "precious\n");
  platform::log_set_directory("");
}

TEST(Log, NewFilesAreOwnerOnly) {
  const test_util::TempDir temp("varnholt-log");
  std::string dir = temp.string();
  platform::log_set_directory(dir);
  // Clearing the umask exposes the mode that log_open really asks for. Under a umask of 077 even a
  // request for 0666 would end as 0600 and pass. The umask belongs to the whole process, so it is
  // put back at once.
  mode_t old = umask(0);
  ASSERT_TRUE(platform::log_open(platform::LogId::Memory));
  umask(old);
  platform::log_close(platform::LogId::Memory);
  struct stat st {};
  ASSERT_EQ(stat((dir + "/MEMORY.DBG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  platform::log_set_directory("");
}

namespace {

// Something planted under a log's name in a shared log directory; `victim`
// is the path of a file of the planter that must stay as it was.
struct Planted {
  // Also the source of the test's name, which keeps only letters and digits, so these texts must
  // still differ after that.
  const char* what;
  platform::LogId log;
  // Returns false if the planting itself failed, which the test reports before it opens the log.
  std::function<bool(const std::string& path, const std::string& victim)> plant;
  bool needs_root;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Planted.
// Without it a failing parameter is printed as raw bytes.
void PrintTo(const Planted& planted, std::ostream* os) { *os << planted.what; }

class PlantedLog : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedLog, IsReplacedByAPrivateFileAndNeverWrittenInto) {
  const Planted& planted = GetParam();
  if (planted.needs_root && geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  const test_util::TempDir temp("varnholt-log");
  std::string dir = temp.string();
  // The name comes from the log module, so the object is planted exactly where log_open will look.
  std::string path = dir + "/" + platform::log_file_name(planted.log);
  std::string victim = dir + "/victim";
  { std::ofstream(victim) << "precious\n"; }
  ASSERT_TRUE(planted.plant(path, victim));
  // Whatever was planted, as its planter still sees it.
  int planter = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  platform::log_set_directory(dir);

  // A FIFO without a reader would block a plain open for ever.
  ASSERT_TRUE(platform::log_open(planted.log));
  platform::log_write(planted.log, "ours\n");
  platform::log_close(planted.log);
  platform::log_set_directory("");

  struct stat st {};
  // lstat looks at the name itself, so a symbolic link left there would not pass as the regular
  // file it points to.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, geteuid());
  // A hard link that was reused rather than replaced would still count 2 here, one for the log
  // name and one for the victim.
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(path), "ours\n");
  EXPECT_EQ(read_file(victim), "precious\n");
  // The descriptor was opened before the log, so it still refers to the planted object although
  // the name now leads to a new file. For the hard link that object is the victim's own file; a
  // FIFO has no stored content and is passed over.
  if (planter >= 0) {
    struct stat planted_st {};
    ASSERT_EQ(fstat(planter, &planted_st), 0);
    if (S_ISREG(planted_st.st_mode)) {
      char text[64] = {};
      // "precious\n" is 9 bytes, and up to 63 are asked for, so both a truncation and an appended
      // line would change the count.
      EXPECT_EQ(pread(planter, text, sizeof text - 1, 0), 9);
      EXPECT_STREQ(text, "precious\n");
    }
    close(planter);
  }
}

TEST(Log, AnOwnFileOpenToEveryoneIsEmptiedAndMadeOwnerOnly) {
  const test_util::TempDir temp("varnholt-log");
  std::string dir = temp.string();
  std::string path = dir + "/BlackBox.DBG";
  { std::ofstream(path) << "left over\n"; }
  // The mode passed to open() counts only when a file is created, so log_open has to tighten an
  // existing file by a separate step, or replace it.
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  platform::log_set_directory(dir);
  ASSERT_TRUE(platform::log_open(platform::LogId::Flight));
  platform::log_write(platform::LogId::Flight, "ours\n");
  platform::log_close(platform::LogId::Flight);
  platform::log_set_directory("");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(path), "ours\n");
}

INSTANTIATE_TEST_SUITE_P(SharedLogDirectory, PlantedLog,
                         ::testing::Values(Planted{"FIFO without a reader", platform::LogId::Sql,
                                                   [](const std::string& path, const std::string&) {
                                                     return mkfifo(path.c_str(), 0666) == 0;
                                                   },
                                                   false},
                                           Planted{"hard link to another file", platform::LogId::Memory,
                                                   [](const std::string& path, const std::string& victim) {
                                                     // Both names now share one inode, so truncating
                                                     // through the log's name would empty the victim too.
                                                     return link(victim.c_str(), path.c_str()) == 0;
                                                   },
                                                   false},
                                           Planted{"another user's file open to everyone",
                                                   platform::LogId::Trace,
                                                   [](const std::string& path, const std::string&) {
                                                     { std::ofstream(path) << "precious\n"; }
                                                     // The content is written before the file is given
                                                     // away, and it is what the test later reads back
                                                     // through the planter's descriptor.
                                                     return chown(path.c_str(), 65534, 65534) == 0 &&
                                                            chmod(path.c_str(), 0666) == 0;
                                                   },
                                                   true}),
                         [](const ::testing::TestParamInfo<Planted>& case_info) {
                           // GoogleTest allows no spaces or punctuation in these names: "FIFO
                           // without a reader" becomes "FIFOwithoutareader".
                           std::string name;
                           for (const char* c = case_info.param.what; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

TEST(Log, AFifoWithAReaderIsReplacedAndReceivesNothing) {
  const test_util::TempDir temp("varnholt-log");
  std::string dir = temp.string();
  std::string path = dir + "/QUENMARK.DBG";
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  // With a reader present, a non-blocking open for writing succeeds instead of failing with ENXIO,
  // so that error cannot be what reveals the FIFO. O_NONBLOCK lets this open return without a
  // writer and keeps the read below from hanging.
  int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  platform::log_set_directory(dir);
  ASSERT_TRUE(platform::log_open(platform::LogId::Engine));
  platform::log_write(platform::LogId::Engine, "engine trace\n");
  platform::log_close(platform::LogId::Engine);
  platform::log_set_directory("");
  char buffer[64];
  // 0 means that no writer has the FIFO open, -1 that one has but sent nothing; either way no log
  // text came through.
  EXPECT_LE(read(reader, buffer, sizeof buffer), 0);
  close(reader);
  EXPECT_EQ(read_file(path), "engine trace\n");
}

}  // namespace

// One thread writes while another closes and reopens logs: no write may
// reach a descriptor after its log was closed (it may already belong to
// another log's file).
TEST(Log, WritesNeverReachAClosedLogsDescriptor) {
  const test_util::TempDir temp("varnholt-log");
  std::string dir = temp.string();
  platform::log_set_directory(dir);
  ASSERT_TRUE(platform::log_open(platform::LogId::Trace));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Writes that fall while the log is closed are dropped. The loop ends after 20000 writes or
    // when the main thread sets `done`.
    for (int i = 0; i < 20000 && !done.load(); ++i) platform::log_write(platform::LogId::Trace, "T\n");
  });
  std::string sql_text;
  for (int round = 0; round < 200; ++round) {
    // Closing frees the descriptor number, and the next open takes the lowest free one, so SQL.DBG
    // is likely to get the number Trace just had. A late write through the old number would land
    // there.
    platform::log_close(platform::LogId::Trace);
    ASSERT_TRUE(platform::log_open(platform::LogId::Sql));
    platform::log_close(platform::LogId::Sql);
    // Each open truncates SQL.DBG, so its text is collected every round. Nothing here writes to
    // the Sql log, so whatever turns up came from the writer thread.
    sql_text += read_file(dir + "/SQL.DBG");
    ASSERT_TRUE(platform::log_open(platform::LogId::Trace));
  }
  done = true;
  // The thread uses `done` by reference and must end before that variable goes out of scope.
  writer.join();
  platform::log_close(platform::LogId::Trace);
  platform::log_set_directory("");
  EXPECT_EQ(sql_text, "");
}

TEST(Clock, TimeTextHasTheFixedEnglishLayout) {
  std::string text = platform::time_text(0);
  // 3 + 1 + 3 + 1 + 2 + 1 + 8 + 1 + 4 characters make 24, and the newline makes 25.
  EXPECT_EQ(text.size(), 25u);
  // regex_match must cover the whole text, newline included. Only the layout is checked, not which
  // date comes out, and seconds may reach the sixties for a leap second.
  EXPECT_TRUE(std::regex_match(
      text, std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                       "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n")))
      << text;
}

TEST(Clock, TestClockReplacesTicksAndSleeps) {
  // Being static, the variable can be used by lambdas without a capture, which can convert to
  // plain function pointers.
  static std::uint64_t now = 1000;
  // Sleeping only moves the counter, from 1000 to 3500 below, so the test takes no real time.
  platform::clock_set_for_testing([] { return now; }, [](unsigned ms) { now += ms; });
  std::uint64_t start = platform::tick_ms();
  platform::sleep_ms(2500);
  EXPECT_EQ(platform::tick_ms() - start, 2500u);
  platform::clock_set_for_testing(nullptr, nullptr);
}
