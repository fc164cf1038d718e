// NetWare mode: every lock is one physical record lock of the loaded client
// (here a stand-in CALWIN32.DLL that keeps what it is asked), at DataEase's
// NetWare offsets, on the operating-system handles of the shadow dictionary
// and the data file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "database/open_form.h"
#include "engine/lock_operations.h"
#include "engine/locks.h"
#include "engine/netware.h"
#include "engine/transaction_locks.h"
#include "locks/locks_fixture.h"

namespace locks_test {
namespace {

struct Call {
  char kind;
  std::int32_t handle;
  std::uint32_t offset, length;
  std::uint8_t flags;
  std::uint16_t timeout;
  bool operator==(const Call&) const = default;
};
// GoogleTest finds this overload by argument type and prints both lists with it when they differ.
// The flags go through int because a uint8_t would be written as a character.
void PrintTo(const Call& c, std::ostream* os) {
  *os << c.kind << "(" << c.handle << ", " << c.offset << ", " << c.length << ", " << int{c.flags} << ", "
      << c.timeout << ")";
}

constexpr std::int16_t kTimeout = 2;  // seconds: 36 ticks
constexpr std::uint16_t kTicks = kTimeout * 18;

class NetWareLocksTest : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    fake_ = dlopen("CALWIN32.DLL", RTLD_NOW);
    ASSERT_NE(fake_, nullptr) << dlerror();
    count_ = reinterpret_cast<int (*)()>(dlsym(fake_, "fake_call_count"));
    call_ = reinterpret_cast<CallFn>(dlsym(fake_, "fake_call"));
    forget_ = reinterpret_cast<void (*)()>(dlsym(fake_, "fake_forget_calls"));
    held_count_ = reinterpret_cast<int (*)()>(dlsym(fake_, "fake_held_count"));
    refuse_ = reinterpret_cast<void (*)(int)>(dlsym(fake_, "fake_refuse_next"));
    ASSERT_TRUE(count_ && call_ && forget_ && held_count_ && refuse_);
    ASSERT_EQ(QMI_load_novell_library("//server/sys/data"), 0);
    ASSERT_EQ(QM_set_lock_timeout(kTimeout), 0);
    held_before_ = held_count_();
  }
  // The form's locks go first, then the database lock, and only then is the held count compared;
  // the engine's client and the test's own handle are given up last because the count is read
  // through them. The null checks cover a SetUp that stopped at a failed assertion.
  void TearDown() override {
    if (open_) {
      EXPECT_GE(QM_close_form("Stock"), 0);
    }
    open_ = false;
    EXPECT_EQ(QMI_lock_database(0), 0);
    if (held_count_ != nullptr) {
      EXPECT_EQ(held_count_(), held_before_);
    }
    QMI_free_novell_library();
    if (fake_ != nullptr) dlclose(fake_);
    LockTest::TearDown();
  }

  // Reading empties the log, so each call returns only what was asked since the one before. Tests
  // also call it for that effect alone, to drop calls they do not compare.
  std::vector<Call> calls() {
    std::vector<Call> out;
    for (int i = 0; i < count_(); ++i) {
      Call c{};
      call_(i, &c.kind, &c.handle, &c.offset, &c.length, &c.flags, &c.timeout);
      out.push_back(c);
    }
    forget_();
    return out;
  }

  using CallFn = int (*)(int, char*, std::int32_t*, std::uint32_t*, std::uint32_t*, std::uint8_t*,
                         std::uint16_t*);
  void* fake_ = nullptr;
  int (*count_)() = nullptr;
  CallFn call_ = nullptr;
  void (*forget_)() = nullptr;
  int (*held_count_)() = nullptr;
  void (*refuse_)(int) = nullptr;
  int held_before_ = 0;
};

struct NetWareCase {
  const char* name;
  Lock lock;
  std::int16_t level;
  bool data_file;  // else the shadow dictionary
  std::uint32_t offset, length;
};
void PrintTo(const NetWareCase& c, std::ostream* os) { *os << c.name; }

constexpr std::uint32_t kN = static_cast<std::uint32_t>(kStockNumber);
// The three one-byte locks of form number kN lie side by side at 3 * kN, 3 * kN + 1 and 3 * kN +
// 2, so neighbouring forms do not overlap. Shared and exclusive cases of one lock have the same
// range and differ only in the flags.
const NetWareCase kCases[] = {
    {"database shared", Lock::Database, 1, false, 0, 1},
    {"database exclusive", Lock::Database, 2, false, 0, 1},
    {"definition exclusive", Lock::Definition, 2, false, 3 * kN, 1},
    {"reorganisation exclusive", Lock::Reorganisation, 2, false, 3 * kN + 1, 1},
    {"add record shared", Lock::AddRecord, 1, false, 3 * kN + 2, 1},
    {"index 3 shared", Lock::Index, 1, false, static_cast<std::uint32_t>(kIndexSegment) + 515, 1},
    {"control record exclusive", Lock::ControlRecord, 2, false, kN * 74, 74},
    {"form shared", Lock::Form, 1, true, 0, static_cast<std::uint32_t>(kRecordSegment) - 2},
    {"form exclusive", Lock::Form, 2, true, 0, static_cast<std::uint32_t>(kRecordSegment) - 2},
    {"record shared", Lock::Record, 1, true, kRecordLength, kRecordLength},
    {"record exclusive", Lock::Record, 2, true, kRecordLength, kRecordLength},
};

class NetWareOffsetTest : public NetWareLocksTest, public testing::WithParamInterface<NetWareCase> {};

TEST_P(NetWareOffsetTest, IsOnePhysicalRecordLockAndItsClear) {
  const NetWareCase& c = GetParam();
  open_stock('N');
  const std::int32_t handle = c.data_file ? stock().hdata : db()->hrdrf;
  // Read before the case takes its lock, because the end of the test returns to this level and not
  // always to 0.
  const std::int16_t before = level(c.lock);  // the opening's shared locks
  calls();
  ASSERT_EQ(take(c.lock, c.level), 0);
  EXPECT_EQ(level(c.lock), c.level);
  // Level 1 goes to the client as flags 3, level 2 as flags 1.
  const std::uint8_t flags = c.level == 1 ? 3 : 1;
  const std::vector<Call> lock{{'L', handle, c.offset, c.length, flags, kTicks}};
  EXPECT_EQ(calls(), lock);

  // Refused: the level stays.
  refuse_(1);
  // Going down from exclusive to shared is a lock call too, so it can be refused just like going
  // up.
  const std::int16_t other_level = c.level == 1 ? 2 : 1;
  EXPECT_EQ(take(c.lock, other_level), kErrorPossibleDeadlock);
  EXPECT_EQ(level(c.lock), c.level);
  calls();

  ASSERT_EQ(take(c.lock, before), 0);
  // A lock the opening already held goes back to its shared level, so a lone clear is expected
  // only where nothing was held before.
  if (before == 0) {
    const std::vector<Call> clear{{'C', handle, c.offset, c.length, 0, 0}};
    EXPECT_EQ(calls(), clear);
  }
}

INSTANTIATE_TEST_SUITE_P(N, NetWareOffsetTest, testing::ValuesIn(kCases));

TEST_F(NetWareLocksTest, OpeningAndClosingAFormTakeAndClearItsLocks) {
  calls();
  open_stock('N');
  const std::int32_t rdrf = db()->hrdrf;
  // The byte at 3 * kN + 1 is locked before the one at 3 * kN, both shared; the comparison is
  // sensitive to that order.
  const std::vector<Call> opening{{'L', rdrf, 3 * kN + 1, 1, 3, kTicks}, {'L', rdrf, 3 * kN, 1, 3, kTicks}};
  EXPECT_EQ(calls(), opening);
  stock().current_record = 2;
  ASSERT_EQ(QMI_lock_record(1), 0);
  ASSERT_EQ(QMI_lock_add_record(2), 0);
  // Two locks from the opening plus the record and add-record locks make four, and closing the
  // form must clear them all.
  EXPECT_EQ(held_count_(), held_before_ + 4);
  ASSERT_GE(QM_close_form("Stock"), 0);
  open_ = false;
  EXPECT_EQ(held_count_(), held_before_);
}

TEST_F(NetWareLocksTest, ARecordLockThatMovesClearsTheRecordHeldBefore) {
  open_stock('N');
  const std::int32_t data = stock().hdata;
  stock().current_record = 0;
  ASSERT_EQ(QMI_lock_record(1), 0);
  stock().current_record = 2;
  calls();
  ASSERT_EQ(QMI_lock_record(1), 0);
  // The old record is cleared before the new one is asked for: from record 0 to record 2 that is a
  // clear at 0, then a lock at 2 * kRecordLength.
  const std::vector<Call> moved{{'C', data, 0, kRecordLength, 0, 0},
                                {'L', data, 2 * kRecordLength, kRecordLength, 3, kTicks}};
  EXPECT_EQ(calls(), moved);
  // Refused at the new record: the old one is locked again.
  stock().current_record = 1;
  refuse_(1);
  EXPECT_EQ(QMI_lock_record(1), kErrorPossibleDeadlock);
  EXPECT_EQ(stock().locked_record, 2);
  // The refused attempt at record 1 is logged as well, so three calls appear: clear 2, try 1, lock
  // 2 again.
  const std::vector<Call> refused{{'C', data, 2 * kRecordLength, kRecordLength, 0, 0},
                                  {'L', data, kRecordLength, kRecordLength, 3, kTicks},
                                  {'L', data, 2 * kRecordLength, kRecordLength, 3, kTicks}};
  EXPECT_EQ(calls(), refused);
  // Level 0 without a locked record does nothing.
  ASSERT_EQ(QMI_lock_record(0), 0);
  calls();
  EXPECT_EQ(QMI_lock_record(0), 0);
  EXPECT_TRUE(calls().empty());
}

// A transaction's record locks: exclusive physical record locks on a handle
// of the connection's own, past the set number the form lock in their place,
// all cleared at release; the statement's own record lock places nothing
// for a record the transaction holds.
TEST_F(NetWareLocksTest, ATransactionHoldsItsRecordsOnAHandleOfItsOwn) {
  open_stock('N');
  db()->manual_commit = 1;
  ASSERT_EQ(QM_set_transaction_record_locks(2), 0);
  calls();
  stock().current_record = 1;
  ASSERT_EQ(QMI_hold_current_record(), 1);
  std::vector<Call> taken = calls();
  ASSERT_EQ(taken.size(), 1u);
  const std::int32_t own = taken[0].handle;
  EXPECT_NE(own, stock().hdata);
  EXPECT_EQ(taken[0], (Call{'L', own, kRecordLength, kRecordLength, 1, kTicks}));
  ASSERT_EQ(QMI_lock_record(2), 0);
  ASSERT_EQ(QMI_lock_record(0), 0);
  EXPECT_TRUE(calls().empty());
  // Refused: the statement fails, the transaction keeps record 1.
  stock().current_record = 0;
  refuse_(1);
  EXPECT_EQ(QMI_hold_current_record(), kErrorPossibleDeadlock);
  EXPECT_TRUE(QMI_transaction_holds(stock(), 1));
  calls();
  // The same record is now granted, so the transaction holds records 1 and 0, exactly the set
  // number of two.
  ASSERT_EQ(QMI_hold_current_record(), 1);
  stock().current_record = 2;
  calls();
  ASSERT_EQ(QMI_hold_current_record(), 1);
  const std::uint32_t form_bytes = static_cast<std::uint32_t>(kRecordSegment) - 2;
  // Record 2 would be the third, so it gets no lock of its own. The form lock is taken before the
  // two record locks are cleared, which leaves no moment when those records are unprotected.
  const std::vector<Call> escalated{{'L', own, 0, form_bytes, 1, kTicks},
                                    {'C', own, 0, kRecordLength, 0, 0},
                                    {'C', own, kRecordLength, kRecordLength, 0, 0}};
  EXPECT_EQ(calls(), escalated);
  QMI_release_transaction_locks();
  const std::vector<Call> released{{'C', own, 0, form_bytes, 0, 0}};
  EXPECT_EQ(calls(), released);
}

TEST_F(NetWareLocksTest, PlainLocksAreExclusivePhysicalRecordLocks) {
  open_stock('N');
  const std::int32_t data = stock().hdata;
  calls();
  EXPECT_EQ(QM_lock(data, 0x100, 8), 0);
  EXPECT_EQ(QM_unlock(data, 0x100, 8), 0);
  const std::vector<Call> plain{{'L', data, 0x100, 8, 1, kTicks}, {'C', data, 0x100, 8, 0, 0}};
  EXPECT_EQ(calls(), plain);
  refuse_(1);
  EXPECT_EQ(QM_lock(data, 0x100, 8), kErrorPossibleDeadlock);
  // The refused lock left no entry behind, so the unlock has nothing to give back and reports an
  // error.
  EXPECT_EQ(QM_unlock(data, 0x100, 8), kErrorReportedFatal);  // nothing held
}

TEST_F(NetWareLocksTest, WithoutTheClientTheNetWareCallsRefuse) {
  calls();
  QMI_free_novell_library();
  EXPECT_EQ(QMI_novell_lock(3, 0, 1, 1), kErrorFatalSystem);
  EXPECT_EQ(QMI_novell_unlock(3, 0, 1), kErrorFatalSystem);
  EXPECT_EQ(count_(), 0);
  // Loaded again so that TearDown releases the database lock and frees the client from the usual
  // state.
  ASSERT_EQ(QMI_load_novell_library("//server/sys/data"), 0);
}

}  // namespace
}  // namespace locks_test
