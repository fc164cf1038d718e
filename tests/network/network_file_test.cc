// The network file DENETWRK.OVL through the engine operations: the reset of
// a file nobody else has open, registering and deregistering machines, a
// full file, the registration bytes held by another user, and the process
// numbers of the machine names.
#include "database/network_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/database_fixture.h"
#include "database/network_process.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "network/network_fixture.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace {

using network_test::Bytes;
using network_test::kControl;
using network_test::kCount;
using network_test::kFileSize;
using network_test::kRecord;
using network_test::kRegistrationBytes;
using network_test::network_image;
using network_test::OtherUser;
using network_test::read_file;
using network_test::slot_name;
using network_test::write_file;

class NetworkFileTest : public database_test::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    path_ = de_ / "DENETWRK.OVL";
  }
  // A session whose connection has the DataEase directory de_ (no database).
  DB* start() {
    open_session();
    EXPECT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
    return QMI_context().connection;
  }
  void end() {
    ASSERT_EQ(QM_close_env(), 0);
    forget(envs_.back());
  }
  static std::vector<std::string> names(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("USER" + std::to_string(i));
    return out;
  }

  std::filesystem::path path_;
};

TEST_F(NetworkFileTest, AFileOnlyTheDriverOpensIsResetToZeros) {
  for (bool other_has_it : {false, true}) {
    SCOPED_TRACE(other_has_it);
    Bytes before = network_image({"ALICE", "BOB"}, 2, 5);
    before[kControl + 3] = 0x77;
    write_file(path_, before);
    std::optional<OtherUser> other;
    if (other_has_it) other.emplace(path_);
    DB* db = start();
    ASSERT_EQ(QMI_open_network(), 0);
    EXPECT_GT(db->denetwrk, 0);
    EXPECT_EQ(read_file(path_), other_has_it ? before : Bytes(kFileSize, 0));
    end();
  }
}

TEST_F(NetworkFileTest, RegistrationTakesTheFirstFreeSlotBelow127AndDeregistrationRestores) {
  struct Case {
    std::vector<std::string> used;
    int slot;
  };
  std::vector<std::string> gap = {"ALICE", "", "CAROL"};
  for (const Case& c : {Case{{"ALICE", "BOB"}, 2}, Case{gap, 1}, Case{{}, 0}, Case{names(126), 126}}) {
    SCOPED_TRACE(c.slot);
    const Bytes before = network_image(c.used, static_cast<std::uint8_t>(c.used.size()), 9);
    write_file(path_, before);
    OtherUser other(path_);
    start();
    ASSERT_EQ(QMI_open_network(), 0);
    ASSERT_EQ(QMI_register_machine(7, 12, 34), c.slot);
    Bytes after = read_file(path_);
    EXPECT_EQ(slot_name(after, static_cast<std::size_t>(c.slot)), "Quenmark-07-012-0034");
    EXPECT_EQ(after[static_cast<std::size_t>(c.slot) * kRecord + 32], 9);  // byte 32 of record 128
    EXPECT_EQ(after[kCount], before[kCount] + 1);
    ASSERT_EQ(QMI_deregister_machine(static_cast<std::int16_t>(c.slot)), 0);
    EXPECT_EQ(read_file(path_), before);
    end();
  }
}

TEST_F(NetworkFileTest, TheSameNameTwiceIsMinus60AndWritesNothing) {
  write_file(path_, network_image({"ALICE"}, 1));
  OtherUser other(path_);
  ASSERT_TRUE(other.open());
  // A live process holds number 03, so that its names are not reclaimed.
  ASSERT_TRUE(other.lock(kProcessNumberOffset + 3, 1));
  start();
  ASSERT_EQ(QMI_open_network(), 0);
  ASSERT_EQ(QMI_register_machine(3, 1, 0), 1);
  const Bytes registered = read_file(path_);
  EXPECT_EQ(QMI_register_machine(3, 1, 0), kErrorDuplicateIdentifier);
  EXPECT_EQ(QM_last_error_location(), 21174);
  EXPECT_EQ(read_file(path_), registered);
  // Names compare ignoring case.
  EXPECT_EQ(QMI_deregister_machine(1), 0);
  write_file(path_, network_image({"quenmark-03-001-0000"}, 1));
  EXPECT_EQ(QMI_register_machine(3, 1, 0), kErrorDuplicateIdentifier);
  EXPECT_EQ(read_file(path_), network_image({"quenmark-03-001-0000"}, 1));
  end();
}

TEST_F(NetworkFileTest, AFullFileIsAClearErrorWithNothingWritten) {
  // 127 slots taken (127 is never given out), and all 128.
  for (std::size_t used : {std::size_t{127}, std::size_t{128}}) {
    SCOPED_TRACE(used);
    const Bytes before = network_image(names(used), static_cast<std::uint8_t>(used));
    write_file(path_, before);
    OtherUser other(path_);
    start();
    ASSERT_EQ(QMI_open_network(), 0);
    const std::size_t locked = platform::file_locked_range_count();
    boxes_.clear();
    EXPECT_EQ(QMI_register_machine(1, 1, 0), kErrorReportedFatal);
    EXPECT_EQ(QM_last_error_location(), 21175);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "DENETWRK.OVL\nNetwork File is Full [21175]\n");
    EXPECT_EQ(read_file(path_), before);
    EXPECT_EQ(platform::file_locked_range_count(), locked);  // the registration bytes given back
    end();
  }
}

TEST_F(NetworkFileTest, RegistrationBytesHeldByAnotherUserRefuseEachOperation) {
  const Bytes before = network_image({"ALICE"}, 1);
  write_file(path_, before);
  OtherUser other(path_);
  start();
  ASSERT_EQ(QMI_open_network(), 0);
  ASSERT_TRUE(other.lock(kRegistrationBytes, 2));
  EXPECT_EQ(QMI_register_machine(1, 1, 0), kErrorPossibleDeadlock);
  EXPECT_EQ(QM_last_error_location(), 21172);
  EXPECT_EQ(QMI_deregister_machine(0), kErrorFatalSystem);
  EXPECT_EQ(QM_last_error_location(), 21181);
  EXPECT_EQ(read_file(path_), before);
  ASSERT_TRUE(other.unlock(kRegistrationBytes, 2));
  EXPECT_EQ(QMI_register_machine(1, 1, 0), 1);
  EXPECT_EQ(QMI_deregister_machine(1), 0);
  EXPECT_EQ(read_file(path_), before);
  end();

  // Held while the network file opens: the process numbers cannot be read.
  ASSERT_TRUE(other.lock(kRegistrationBytes, 2));
  DB* db = start();
  EXPECT_EQ(QMI_open_network(), kErrorPossibleDeadlock);
  EXPECT_EQ(QM_last_error_location(), 21164);
  EXPECT_EQ(db->denetwrk, -1);
  end();
}

// What the other user lets go of once the code under test has slept so
// many times (0: never); each sleep moves the fake clock on.
struct Release {
  int after = 0;
  int sleeps = 0;
  std::function<void()> let_go;
};
Release g_release;
void sleep_then_release(unsigned milliseconds) {
  database_test::fake_sleep(milliseconds);
  if (++g_release.sleeps == g_release.after) g_release.let_go();
}

// Another user that holds the registration bytes, or the whole file while
// it resets it, for a moment only is waited for within the lock timeout, in
// short steps; one that holds on longer makes the operation fail once the
// timeout has passed.
TEST_F(NetworkFileTest, AMomentaryHoldIsWaitedForWithinTheLockTimeout) {
  enum class Hold { RegistrationBytes, WholeFile };
  struct Case {
    Hold hold;
    bool opening;  // QMI_open_network, else QMI_register_machine
    int release_after;
    std::int32_t result;
    std::int16_t location;
  };
  const Case cases[] = {
      {Hold::RegistrationBytes, false, 3, 1, 0},
      {Hold::RegistrationBytes, true, 2, 0, 0},
      {Hold::RegistrationBytes, true, 0, kErrorPossibleDeadlock, 21164},
      {Hold::WholeFile, true, 2, 0, 0},
      {Hold::WholeFile, true, 0, kErrorReportedFatal, 21163},
  };
  platform::clock_set_for_testing(database_test::fake_tick, sleep_then_release);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.hold) << c.opening << c.release_after);
    const Bytes before = network_image({"ALICE"}, 1);
    write_file(path_, before);
    std::optional<OtherUser> shared;
    int exclusive = -1;
    if (c.hold == Hold::RegistrationBytes) {
      shared.emplace(path_);  // so that the file is not reset
    } else {
      // A reset in progress: the other user has the file to itself.
      exclusive =
          platform::file_open(path_.string(), platform::ShareMode::DenyAll, platform::AccessMode::ReadWrite)
              .value;
      ASSERT_GT(exclusive, 0);
      g_release = {c.release_after, 0, [&] {
                     platform::file_close(exclusive);
                     exclusive = -1;
                   }};
    }
    DB* db = start();
    ASSERT_EQ(QM_set_lock_timeout(1), 0);
    if (!c.opening) {
      ASSERT_EQ(QMI_open_network(), 0);
    }
    if (shared) {
      ASSERT_TRUE(shared->lock(kRegistrationBytes, 2));
      g_release = {c.release_after, 0, [&] { shared->unlock(kRegistrationBytes, 2); }};
    }
    const std::uint64_t start_ms = database_test::fake_tick();
    EXPECT_EQ(c.opening ? QMI_open_network() : QMI_register_machine(1, 1, 0), c.result);
    const std::uint64_t waited = database_test::fake_tick() - start_ms;
    if (c.result < 0) {
      EXPECT_EQ(QM_last_error_location(), c.location);
      EXPECT_EQ(db->denetwrk, -1);
      EXPECT_GT(waited, 1000u);
      EXPECT_EQ(read_file(path_), before);
    } else {
      EXPECT_EQ(g_release.sleeps, c.release_after);
      EXPECT_LT(waited, 100u) << "waited in one-second steps";
    }
    g_release = {};
    end();
    if (exclusive > 0) platform::file_close(exclusive);
  }
}

TEST_F(NetworkFileTest, AFailedWriteLeavesTheFileAsItWas) {
  struct Case {
    long nth_write;
    int location;
  };
  for (Case c : {Case{1, 21176}, Case{2, 21177}}) {
    SCOPED_TRACE(c.location);
    const Bytes before = network_image({"ALICE"}, 1);
    write_file(path_, before);
    OtherUser other(path_);
    start();
    ASSERT_EQ(QMI_open_network(), 0);
    platform::file_fail_nth(platform::FileFault::Write, c.nth_write);
    EXPECT_EQ(QMI_register_machine(1, 1, 0), kErrorFatalSystem);
    EXPECT_EQ(QM_last_error_location(), c.location);
    platform::file_fail_nth(platform::FileFault::Write, 0);
    EXPECT_EQ(read_file(path_), before);
    EXPECT_EQ(QMI_register_machine(1, 1, 0), 1);  // the registration bytes were given back
    end();
  }
}

TEST_F(NetworkFileTest, TheCountWrapsInEightBits) {
  write_file(path_, network_image({"ALICE"}, 255));
  OtherUser other(path_);
  start();
  ASSERT_EQ(QMI_open_network(), 0);
  ASSERT_EQ(QMI_register_machine(1, 1, 0), 1);
  EXPECT_EQ(read_file(path_)[kCount], 0);
  ASSERT_EQ(QMI_deregister_machine(1), 0);
  EXPECT_EQ(read_file(path_)[kCount], 255);
  end();
}

TEST_F(NetworkFileTest, SlotsAndArgumentsOutsideTheFile) {
  const Bytes before = network_image({"ALICE"}, 1);
  write_file(path_, before);
  OtherUser other(path_);
  start();
  ASSERT_EQ(QMI_open_network(), 0);
  EXPECT_EQ(QMI_deregister_machine(-1), 0);
  EXPECT_EQ(QMI_deregister_machine(128), kErrorFatalSystem);
  EXPECT_EQ(QM_last_error_location(), 21186);
  for (std::int32_t process : {-1, 100}) {
    EXPECT_EQ(QMI_register_machine(process, 1, 0), kErrorFatalSystem);
    EXPECT_EQ(QM_last_error_location(), 21171);
  }
  EXPECT_EQ(read_file(path_), before);
  end();
}

TEST_F(NetworkFileTest, AMissingOrShortFileIsNotOpened) {
  const std::size_t open_before = platform::file_open_count();
  DB* db = start();
  EXPECT_EQ(QMI_open_network(), kErrorReportedFatal);
  EXPECT_EQ(QM_last_error_location(), 21163);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back().text, "DENETWRK.OVL\nFile not found [21163]\n");
  EXPECT_EQ(db->denetwrk, -1);
  EXPECT_FALSE(std::filesystem::exists(path_));  // never created
  end();

  write_file(path_, Bytes(100, 0));
  {
    OtherUser other(path_);  // so that it is not reset to its full size
    db = start();
    EXPECT_EQ(QMI_open_network(), kErrorFatalSystem);
    EXPECT_EQ(QM_last_error_location(), 21165);
    EXPECT_EQ(db->denetwrk, -1);
    end();
  }
  EXPECT_EQ(platform::file_open_count(), open_before);
}

// One number per environment and network file: the connections of an
// environment share it, another environment takes the next one; numbers
// that a registered name carries or another process holds are passed over;
// the last connection to close gives its number back.
TEST_F(NetworkFileTest, ProcessNumbersAreUniquePerEnvironmentAndFile) {
  write_file(path_, network_image({}, 0));
  DB* a1 = start();
  ASSERT_EQ(QMI_open_network(), 0);
  DB* a2 = open_connection();
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  ASSERT_EQ(QMI_open_network(), 0);
  EXPECT_EQ(QMI_process_number(a1), 0);
  EXPECT_EQ(QMI_process_number(a2), 0);

  DB* b = start();  // another environment
  ASSERT_EQ(QMI_open_network(), 0);
  EXPECT_EQ(QMI_process_number(b), 1);

  // a1 closes: a2 still holds 0; a2 closes: 0 is free again.
  ASSERT_EQ(QM_set_connection(a1), 0);
  ASSERT_EQ(QMI_close_network(), 0);
  EXPECT_EQ(QMI_process_number(a1), -1);
  EXPECT_EQ(QMI_process_number(a2), 0);
  ASSERT_EQ(QM_set_connection(a2), 0);
  ASSERT_EQ(QMI_close_network(), 0);
  EXPECT_EQ(a2->denetwrk, -1);
  DB* c = start();
  ASSERT_EQ(QMI_open_network(), 0);
  EXPECT_EQ(QMI_process_number(c), 0);
  end();
  ASSERT_EQ(QM_set_connection(b), 0);
  ASSERT_EQ(QMI_close_network(), 0);

  // A stale name of number 00, whose process ended without deregistering:
  // its slot is reclaimed and 00 is free. Number 01 is held by a live
  // process, whose name stays; 02 is held but not named.
  write_file(path_, network_image({"Quenmark-00-001-0000", "Quenmark-01-001-0000", "ALICE"}, 3));
  OtherUser other(path_);
  ASSERT_TRUE(other.lock(kProcessNumberOffset + 1, 1));
  ASSERT_TRUE(other.lock(kProcessNumberOffset + 2, 1));
  DB* d = start();
  ASSERT_EQ(QMI_open_network(), 0);
  EXPECT_EQ(network_test::names_in(read_file(path_)),
            (std::vector<std::string>{"", "Quenmark-01-001-0000", "ALICE"}));
  EXPECT_EQ(read_file(path_)[kCount], 2);
  EXPECT_EQ(QMI_process_number(d), 0);
  EXPECT_EQ(QMI_register_machine(QMI_process_number(d), d->instance, 0), 0);
  EXPECT_EQ(slot_name(read_file(path_), 0), "Quenmark-00-001-0000");
  EXPECT_EQ(read_file(path_)[kCount], 3);
}

}  // namespace
