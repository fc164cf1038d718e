// The private heap, the log files and the time text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/heap.h"
#include "platform/log.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string make_temp_dir() {
  char pattern[] = "/tmp/varnholt-log-XXXXXX";
  return mkdtemp(pattern);
}

}  // namespace

TEST(Heap, BlocksAreZeroFilledAndLimitedTo65535Bytes) {
  auto* block = static_cast<unsigned char*>(platform::heap_alloc(65535));
  ASSERT_NE(block, nullptr);
  for (std::size_t i = 0; i < 65535; i += 4099) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(platform::heap_alloc(65536), nullptr);
  // A size above the limit never wraps to a small block, also on resizing.
  EXPECT_EQ(platform::heap_realloc(block, 65536 + 10), nullptr);
  EXPECT_EQ(platform::heap_block_size(block), 65535u);
  platform::heap_free(block);
}

TEST(Heap, ReallocKeepsContentAndZeroFillsGrowth) {
  auto* block = static_cast<unsigned char*>(platform::heap_alloc(4));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x11, 4);
  auto* grown = static_cast<unsigned char*>(platform::heap_realloc(block, 64));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(grown[i], 0x11);
  for (int i = 4; i < 64; ++i) EXPECT_EQ(grown[i], 0) << i;
  platform::heap_free(grown);
}

TEST(Heap, WalkListsLiveBlocksAndCountsThem) {
  std::size_t blocks = platform::heap_block_count();
  std::size_t bytes = platform::heap_bytes_in_use();
  void* a = platform::heap_alloc(100, "first");
  void* b = platform::heap_alloc(200, "second");
  EXPECT_EQ(platform::heap_block_count(), blocks + 2);
  EXPECT_EQ(platform::heap_bytes_in_use(), bytes + 300);
  int seen = 0;
  platform::heap_walk([&](const platform::HeapEntry& e) {
    if (e.data == a) { EXPECT_EQ(e.size, 100u); EXPECT_STREQ(e.tag, "first"); ++seen; }
    if (e.data == b) { EXPECT_EQ(e.size, 200u); ++seen; }
  });
  EXPECT_EQ(seen, 2);
  platform::heap_free(a);
  platform::heap_free(b);
  EXPECT_EQ(platform::heap_block_count(), blocks);
}

TEST(Heap, InjectedFailureHitsTheNthAllocationOnly) {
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

TEST(Log, OpensPrivateTruncatedFilesInTheLogDirectory) {
  std::string dir = make_temp_dir();
  platform::log_set_directory(dir);
  std::string path = dir + "/ODBC.DBG";
  { std::ofstream(path) << "left over from an earlier run\n"; }
  ASSERT_TRUE(platform::log_open(platform::LogId::Trace));
  platform::log_printf(platform::LogId::Trace, "line %d\n", 1);
  platform::log_write(platform::LogId::Trace, std::string(3000, 'x') + "\n");
  platform::log_close(platform::LogId::Trace);
  platform::log_printf(platform::LogId::Trace, "not written\n");
  std::string text = read_file(path);
  EXPECT_EQ(text, "line 1\n" + std::string(3000, 'x') + "\n");
  platform::log_set_directory("");
}

TEST(Log, RefusesALinkPlantedUnderTheLogName) {
  std::string dir = make_temp_dir();
  std::string victim = dir + "/victim";
  { std::ofstream(victim) << "precious\n"; }
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/SQL.DBG").c_str()), 0);
  platform::log_set_directory(dir);
  EXPECT_FALSE(platform::log_open(platform::LogId::Sql));
  EXPECT_FALSE(platform::log_is_open(platform::LogId::Sql));
  EXPECT_EQ(read_file(victim), "precious\n");
  platform::log_set_directory("");
}

TEST(Log, NewFilesAreOwnerOnly) {
  std::string dir = make_temp_dir();
  platform::log_set_directory(dir);
  mode_t old = umask(0);
  ASSERT_TRUE(platform::log_open(platform::LogId::Memory));
  umask(old);
  platform::log_close(platform::LogId::Memory);
  struct stat st {};
  ASSERT_EQ(stat((dir + "/MEMORY.DBG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  platform::log_set_directory("");
}

TEST(Clock, TimeTextHasTheFixedEnglishLayout) {
  std::string text = platform::time_text(0);
  EXPECT_EQ(text.size(), 25u);
  EXPECT_TRUE(std::regex_match(text, std::regex(
      "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n")))
      << text;
}

TEST(Clock, TestClockReplacesTicksAndSleeps) {
  static std::uint64_t now = 1000;
  platform::clock_set_for_testing([] { return now; }, [](unsigned ms) { now += ms; });
  std::uint64_t start = platform::tick_ms();
  platform::sleep_ms(2500);
  EXPECT_EQ(platform::tick_ms() - start, 2500u);
  platform::clock_set_for_testing(nullptr, nullptr);
}
