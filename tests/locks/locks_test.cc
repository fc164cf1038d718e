// The locks of the engine in the byte-range mode 'S' at DataEase's offsets,
// seen from another user's handles; mode ' ' recording levels; failures
// that leave the earlier lock in place; everything given back at closing;
// the public lock operations.
#include "engine/locks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "database/database.h"
#include "database/open_form.h"
#include "engine/debug_log.h"
#include "engine/lock_operations.h"
#include "engine/open_file.h"
#include "engine/records.h"
#include "locks/locks_fixture.h"
#include "platform/log.h"

namespace locks_test {
namespace {

// ---- Where each lock lies ('S') ------------------------------------------------

struct OffsetCase {
  const char* name;
  Lock lock;
  // Level 1 is shared and takes the one byte of our slot; level 2 is exclusive and takes the whole
  // range.
  std::int16_t level;
  Where where;
  std::int64_t offset, length;            // the segment's range at the level
  std::int64_t item_offset, item_length;  // level 2 of items: their own bytes
};

// gtest finds this by the argument's namespace and prints the case's name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

constexpr std::int64_t kD = 74;  // dictionary record length of a version 5 dictionary
// Locks lie in blocks of 128 bytes with one byte for each instance slot, 0 to 127. Stock's block
// starts at its dictionary record times 128, so 2 * 128 = 256 into a segment.
constexpr std::int64_t n128 = kStockNumber * 128;
// A shared lock is one byte at block plus slot, an exclusive one the whole block. Add record
// shared is 0x30000000 + 256 + 5 = 0x30000105; exclusive it runs from 0x30000100 for 128 bytes.
// The database lock uses the connection's slot 3, the others the statement's slot 5. In the index
// rows 384 is lock number 3 * 128. Exclusive item locks also cover the item itself: bytes 148 to
// 221 for Stock's dictionary record (2 * 74), bytes 46 to 91 for record 1.
const OffsetCase kOffsets[] = {
    {"database shared", Lock::Database, 1, Where::Shadow, kDefinitionSegment + kConnectionSlot, 1, 0, 0},
    {"database exclusive", Lock::Database, 2, Where::Shadow, kDefinitionSegment, 128, 0, 0},
    {"definition exclusive", Lock::Definition, 2, Where::Shadow, kDefinitionSegment + n128, 128, 0, 0},
    {"reorganisation exclusive", Lock::Reorganisation, 2, Where::Shadow, kReorgSegment + n128, 128, 0, 0},
    {"add record shared", Lock::AddRecord, 1, Where::Shadow, kAddSegment + n128 + kStatementSlot, 1, 0, 0},
    {"add record exclusive", Lock::AddRecord, 2, Where::Shadow, kAddSegment + n128, 128, 0, 0},
    {"index 3 shared", Lock::Index, 1, Where::Shadow, kIndexSegment + 65536 + 384 + kStatementSlot, 1, 0, 0},
    {"index 3 exclusive", Lock::Index, 2, Where::Shadow, kIndexSegment + 65536 + 384, 128, 0, 0},
    {"control record shared", Lock::ControlRecord, 1, Where::Dictionary,
     kRecordSegment + n128 + kStatementSlot, 1, 0, 0},
    {"control record exclusive", Lock::ControlRecord, 2, Where::Dictionary, kRecordSegment + n128, 128,
     kStockNumber* kD, kD},
    {"form shared", Lock::Form, 1, Where::Data, kHighest + kStatementSlot, 1, 0, 0},
    {"form exclusive", Lock::Form, 2, Where::Data, 0, kHighest, 0, 0},
    {"record shared", Lock::Record, 1, Where::Data, kRecordSegment + 128 + kStatementSlot, 1, 0, 0},
    {"record exclusive", Lock::Record, 2, Where::Data, kRecordSegment + 128, 128, kRecordLength,
     kRecordLength},
};

class OffsetTest : public LockTest, public testing::WithParamInterface<OffsetCase> {};

// Takes the lock at the case's level, probes the expected range and the bytes just outside it from
// a second handle, then gives the lock back and probes again.
TEST_P(OffsetTest, LiesAtDataEasesBytesAndGoesAtLevelZero) {
  const OffsetCase& c = GetParam();
  open_stock('S');
  ASSERT_EQ(db()->rdrr_record_length, kD);
  // Both handles stay without locks of their own, so whatever held() reports through them belongs
  // to the engine's handles.
  const auto seen = other(c.where);
  const auto shadow = other(Where::Shadow);
  ASSERT_EQ(take(c.lock, c.level), 0);
  EXPECT_EQ(level(c.lock), c.level);
  EXPECT_TRUE(held(*seen, c.offset, c.length));
  // The exclusive form lock starts at byte 0 and has no byte before it to probe.
  if (c.offset > 0) {
    EXPECT_FALSE(held(*seen, c.offset - 1, 1));
  }
  // The byte after the range must be free as well. For the exclusive form lock that is kHighest
  // itself, where the range of the shared form bytes begins.
  EXPECT_FALSE(held(*seen, c.offset + c.length, 1));
  if (c.item_length > 0) {
    EXPECT_TRUE(held(*seen, c.item_offset, c.item_length));
    EXPECT_FALSE(held(*seen, c.item_offset + c.item_length, 1));
  }
  // The guard and the gate are held for a moment only.
  if (c.lock != Lock::Form) {
    // The form lock is left out because its shared byte lies inside this range, at kHighest + 5,
    // and is meant to stay.
    EXPECT_FALSE(held(*seen, kHighest, 128));
  }
  // The gate is the single byte just below the record segment, 0x3FFFFFFF, in the shadow
  // dictionary.
  EXPECT_FALSE(held(*shadow, kRecordSegment - 1, 1));

  ASSERT_EQ(take(c.lock, 0), 0);
  EXPECT_EQ(level(c.lock), 0);
  // The full range is probed, so a level change that gave back only part of it would show here.
  EXPECT_FALSE(held(*seen, c.offset, c.length));
  if (c.item_length > 0) {
    EXPECT_FALSE(held(*seen, c.item_offset, c.item_length));
  }
}

INSTANTIATE_TEST_SUITE_P(S, OffsetTest, testing::ValuesIn(kOffsets));

TEST_F(LockTest, OpeningAFormTakesItsSharedReorganisationAndDefinitionLocksAndClosingGivesThemBack) {
  const std::size_t before = platform::file_locked_range_count();
  open_stock('S');
  const auto shadow = other(Where::Shadow);
  EXPECT_EQ(stock().reorg_locks, 1);
  EXPECT_EQ(stock().definition_locks, 1);
  EXPECT_TRUE(held(*shadow, kReorgSegment + n128 + kStatementSlot, 1));
  EXPECT_TRUE(held(*shadow, kDefinitionSegment + n128 + kStatementSlot, 1));
  // Exactly two ranges are left: whatever else the opening placed on its way has to be gone by the
  // time it returns.
  EXPECT_EQ(platform::file_locked_range_count(), before + 2);
  ASSERT_GE(QM_close_form("Stock"), 0);
  open_ = false;
  EXPECT_FALSE(held(*shadow, kReorgSegment + n128, 128));
  EXPECT_FALSE(held(*shadow, kDefinitionSegment + n128, 128));
  EXPECT_EQ(platform::file_locked_range_count(), before);
}

// Opening needs a shared byte in the definition block, and another user's exclusive lock covers
// all 128 bytes of it, slot 5 included.
TEST_F(LockTest, AFormDefinitionHeldExclusivelyByAnotherUserKeepsTheFormClosed) {
  const auto shadow = other(Where::Shadow);
  ASSERT_EQ(platform::file_lock(shadow->get(), kDefinitionSegment + n128, 128), 0);
  // Counted after their lock is placed, so a difference later can come only from the engine's own
  // locks.
  const std::size_t before = platform::file_locked_range_count();
  // The mode is set by hand because open_stock() asserts that the opening succeeds. open_ stays
  // false, so TearDown does not try to close the form.
  db()->network = 'S';
  EXPECT_EQ(QM_open_form("Stock", ""), kErrorPossibleDeadlock);
  // An opening that fails part way must not leave behind a lock it had already taken.
  EXPECT_EQ(platform::file_locked_range_count(), before);
}

TEST_F(LockTest, EveryLockOfAFormIsGivenBackWhenItCloses) {
  const std::size_t before = platform::file_locked_range_count();
  open_stock('S');
  ASSERT_EQ(QMI_lock_database(1), 0);
  stock().current_record = 0;
  ASSERT_EQ(QMI_lock_record(1), 0);
  ASSERT_EQ(QMI_lock_add_record(1), 0);
  // take() also makes index 3 current, since QMI_lock_index works on the connection's current
  // index rather than on an argument.
  ASSERT_EQ(take(Lock::Index, 1), 0);
  db()->index = &index_numbered(5);  // the compound index
  ASSERT_EQ(QMI_lock_index(1), 0);
  ASSERT_EQ(QMI_lock_form(1), 0);
  // Counters to write back: the control record lock is taken around that.
  stock().saved = 1;
  // The control record lock is back at level 0 once the closing is done, so the debug log is what
  // shows that it was taken in between.
  ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
  // Held by now: the two locks of the opening, the database, record 0, add record, two indexes and
  // the form, more than six ranges together.
  EXPECT_GT(platform::file_locked_range_count(), before + 6);
  ASSERT_GE(QM_close_form("Stock"), 0);
  open_ = false;
  QM_set_debug(0);
  // The database lock belongs to the connection and not to the form, so it outlives the closing;
  // TearDown gives it back.
  EXPECT_EQ(platform::file_locked_range_count(), before + 1);  // the database lock
  EXPECT_EQ(db()->lock_state.control_record_lock_level, 0);
  const std::string log = log_text(platform::LogId::Engine);
  const std::size_t taken = log.find("QMI_lock_form_control_record (2)");
  ASSERT_NE(taken, std::string::npos) << log;
  // The search starts at the place where level 2 was found, so the release has to come after the
  // taking.
  EXPECT_NE(log.find("QMI_lock_form_control_record (0)", taken), std::string::npos);
}

// ---- Another user's locks -------------------------------------------------------

struct SegmentCase {
  const char* name;
  Lock lock;
  Where where;
  std::int64_t segment;
};
void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

// Definition and reorganisation are absent because opening Stock already holds our shared byte in
// their blocks, which would refuse the other user's 128-byte lock. The form lock is absent because
// its exclusive range is not a block of slots.
const SegmentCase kSegments[] = {
    {"add record", Lock::AddRecord, Where::Shadow, kAddSegment + n128},
    {"index 3", Lock::Index, Where::Shadow, kIndexSegment + 65536 + 384},
    {"control record", Lock::ControlRecord, Where::Dictionary, kRecordSegment + n128},
    {"record 1", Lock::Record, Where::Data, kRecordSegment + 128},
    {"database", Lock::Database, Where::Shadow, kDefinitionSegment},
};

class SegmentTest : public LockTest, public testing::WithParamInterface<SegmentCase> {};

TEST_P(SegmentTest, TwoSharedInstancesCoexistAndAnExclusiveFailsWhileEitherIsHeld) {
  const SegmentCase& c = GetParam();
  open_stock('S');
  // The database lock is placed at the connection's slot 3; the other cases use the statement's
  // slot 5.
  const std::int64_t ours = c.segment + (c.lock == Lock::Database ? kConnectionSlot : kStatementSlot);
  const auto theirs = other(c.where);
  // Shared locks do not meet because each instance locks a different byte: for add record theirs
  // is 0x30000109 and ours 0x30000105.
  ASSERT_EQ(platform::file_lock(theirs->get(), c.segment + kOtherSlot, 1), 0);
  ASSERT_EQ(take(c.lock, 1), 0);
  EXPECT_TRUE(held(*theirs, ours, 1));

  // Ours to exclusive: their byte refuses it; we keep our shared lock.
  const std::size_t ranges = platform::file_locked_range_count();
  // Exclusive needs the whole block, and their byte at slot 9 is part of it.
  EXPECT_EQ(take(c.lock, 2), kErrorPossibleDeadlock);
  EXPECT_EQ(level(c.lock), 1);
  // The level recorded is not enough: a change that drops the shared byte first and then fails
  // must also put it back in the file.
  EXPECT_TRUE(held(*theirs, ours, 1));
  EXPECT_EQ(platform::file_locked_range_count(), ranges);
  // Theirs to exclusive: our byte refuses it.
  EXPECT_NE(platform::file_lock(theirs->get(), c.segment, 128), 0);

  // Once they let go, ours goes to exclusive.
  ASSERT_EQ(platform::file_unlock(theirs->get(), c.segment + kOtherSlot, 1), 0);
  // The same request now succeeds, so the refused one left nothing that stands in its way.
  EXPECT_EQ(take(c.lock, 2), 0);
  EXPECT_TRUE(held(*theirs, c.segment, 128));
  EXPECT_EQ(take(c.lock, 0), 0);
}

// Their 128 bytes include our slot's byte, so a shared request fails just as an exclusive one
// does.
TEST_P(SegmentTest, AnExclusiveLockOfAnotherUserRefusesOursAndNothingChanges) {
  const SegmentCase& c = GetParam();
  open_stock('S');
  const auto theirs = other(c.where);
  ASSERT_EQ(platform::file_lock(theirs->get(), c.segment, 128), 0);
  const std::size_t ranges = platform::file_locked_range_count();
  for (const std::int16_t level_asked : {std::int16_t{1}, std::int16_t{2}}) {
    EXPECT_EQ(take(c.lock, level_asked), kErrorPossibleDeadlock) << level_asked;
    // A refused request must leave the recorded level as it was, or a later release would try to
    // give back a range that is not held.
    EXPECT_EQ(level(c.lock), 0);
    EXPECT_EQ(platform::file_locked_range_count(), ranges);
  }
}

INSTANTIATE_TEST_SUITE_P(S, SegmentTest, testing::ValuesIn(kSegments));

struct RecordCase {
  std::int16_t before;  // our lock on record 1 before the exclusive request
};
// The parameter is our level on record 1 before the exclusive request: 0 for no lock, 1 for
// shared.
class SharedRecordByteTest : public LockTest, public testing::WithParamInterface<std::int16_t> {};

// An exclusive record lock involves the guard, the record's block and the record's own bytes. When
// the block is refused, none of these may stay locked, and the earlier lock must be as it was.
TEST_P(SharedRecordByteTest, AnotherUsersSharedRecordByteMakesAnExclusiveRecordLockFail) {
  const std::int16_t before = GetParam();
  open_stock('S');
  const auto theirs = other(Where::Data);
  ASSERT_EQ(platform::file_lock(theirs->get(), kRecordSegment + 128 + kOtherSlot, 1), 0);
  stock().current_record = 1;
  if (before > 0) {
    ASSERT_EQ(QMI_lock_record(before), 0);
  }
  const std::size_t ranges = platform::file_locked_range_count();
  EXPECT_EQ(QMI_lock_record(2), kErrorPossibleDeadlock);
  EXPECT_EQ(QM_last_error(), kErrorPossibleDeadlock);
  EXPECT_EQ(stock().record_locks, before);
  // locked_record names the record our lock lies on and is -1 when there is none, so it has to
  // follow record_locks.
  EXPECT_EQ(stock().locked_record, before > 0 ? 1 : -1);
  EXPECT_EQ(platform::file_locked_range_count(), ranges);
  EXPECT_FALSE(held(*theirs, kRecordLength, kRecordLength));  // the record's bytes
  EXPECT_FALSE(held(*theirs, kHighest, 128));                 // the guard
  // Our shared byte is in the file exactly when we held level 1 before the attempt.
  EXPECT_EQ(held(*theirs, kRecordSegment + 128 + kStatementSlot, 1), before == 1);
}

INSTANTIATE_TEST_SUITE_P(S, SharedRecordByteTest, testing::Values(0, 1));

struct ItemCase {
  const char* name;
  Lock lock;
  Where where;
  std::int64_t offset, length;  // what the other user holds
  std::int16_t before;          // our level before asking for 2
};
void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

// Here the slot blocks are free and something else refuses level 2. The item's own bytes do so
// when one of them is taken: offset 46 + 10 = 56 lies in record 1, which covers 46 to 91. The
// guard does so when a shared form byte of theirs, kHighest + 9, lies in its 128 bytes. An
// exclusive form lock covers the data file from byte 0, so a lock on the first byte of record 0 is
// enough.
const ItemCase kItems[] = {
    {"control record bytes", Lock::ControlRecord, Where::Dictionary, kStockNumber* kD, 1, 0},
    {"control record guard", Lock::ControlRecord, Where::Dictionary, kHighest + kOtherSlot, 1, 1},
    {"record bytes", Lock::Record, Where::Data, kRecordLength + 10, 1, 1},
    {"record guard (their form lock)", Lock::Record, Where::Data, kHighest + kOtherSlot, 1, 0},
    {"form over their record bytes", Lock::Form, Where::Data, 0, 1, 1},
};

class ItemTest : public LockTest, public testing::WithParamInterface<ItemCase> {};

// Our earlier level is taken before the other user's lock is placed, so what is tested is the
// change of level and not the first request.
TEST_P(ItemTest, AFailedExclusiveChangeKeepsTheEarlierLevel) {
  const ItemCase& c = GetParam();
  open_stock('S');
  if (c.before > 0) {
    ASSERT_EQ(take(c.lock, c.before), 0);
  }
  const auto theirs = other(c.where);
  ASSERT_EQ(platform::file_lock(theirs->get(), c.offset, c.length), 0);
  const std::size_t ranges = platform::file_locked_range_count();
  EXPECT_EQ(take(c.lock, 2), kErrorPossibleDeadlock);
  EXPECT_EQ(level(c.lock), c.before);
  EXPECT_EQ(platform::file_locked_range_count(), ranges);
  ASSERT_EQ(platform::file_unlock(theirs->get(), c.offset, c.length), 0);
  // Retrying after they let go shows that the failure left both the recorded level and the ranges
  // in a state to go on from.
  EXPECT_EQ(take(c.lock, 2), 0);
  EXPECT_EQ(take(c.lock, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(S, ItemTest, testing::ValuesIn(kItems));

// QMI_lock_record works on current_record, while locked_record remembers where the lock was
// placed. When the two differ, the old record's lock is given back as part of the call.
TEST_F(LockTest, ARecordLockMovesWithTheCurrentRecord) {
  open_stock('S');
  const auto theirs = other(Where::Data);
  stock().current_record = 0;
  ASSERT_EQ(QMI_lock_record(2), 0);
  // Level 2 on record 0 covers its bytes 0 to 45 besides its block in the record segment.
  EXPECT_TRUE(held(*theirs, 0, kRecordLength));
  stock().current_record = 2;
  ASSERT_EQ(QMI_lock_record(1), 0);
  EXPECT_EQ(stock().locked_record, 2);
  // Both parts of the old exclusive lock must go, the record's bytes and its block, although the
  // call asked for level 1 on another record.
  EXPECT_FALSE(held(*theirs, 0, kRecordLength));
  EXPECT_FALSE(held(*theirs, kRecordSegment, 128));
  EXPECT_TRUE(held(*theirs, kRecordSegment + 2 * 128 + kStatementSlot, 1));
  // The level already held on the current record: nothing happens.
  const std::size_t ranges = platform::file_locked_range_count();
  EXPECT_EQ(QMI_lock_record(1), 0);
  EXPECT_EQ(platform::file_locked_range_count(), ranges);
  // No current record: the locked one is given back.
  stock().current_record = -1;
  // The release goes by locked_record, so it works although there is no current record any more.
  EXPECT_EQ(QMI_lock_record(0), 0);
  EXPECT_EQ(stock().locked_record, -1);
  EXPECT_EQ(platform::file_locked_range_count(), ranges - 1);
}

// The exclusive form lock covers bytes 0 up to kHighest, which takes in the record segment at
// 0x40000000 and so the record locks' ranges too.
TEST_F(LockTest, AFormLockedExclusivelyTakesNoRecordLocks) {
  open_stock('S');
  ASSERT_EQ(QMI_lock_form(2), 0);
  const std::size_t ranges = platform::file_locked_range_count();
  stock().current_record = 1;
  for (std::int16_t asked : {std::int16_t{1}, std::int16_t{2}}) {
    // The call reports success but records no level, so record_locks == 0 after a return of 0 is
    // normal while the form is held exclusively.
    EXPECT_EQ(QMI_lock_record(asked), 0);
    EXPECT_EQ(stock().record_locks, 0);
    EXPECT_EQ(stock().locked_record, -1);
    EXPECT_EQ(platform::file_locked_range_count(), ranges);
  }
  // Back to shared: the exclusive range goes, the shared byte stays.
  const auto data = other(Where::Data);
  ASSERT_EQ(QMI_lock_form(1), 0);
  EXPECT_FALSE(held(*data, 0, kHighest));
  EXPECT_TRUE(held(*data, kHighest + kStatementSlot, 1));
  EXPECT_EQ(platform::file_locked_range_count(), ranges);
}

// Database and definition locks pass through the gate byte in the shadow dictionary before they
// touch their own range; an add-record lock does not.
TEST_F(LockTest, TheGateOfAnotherUserHoldsBackTheDatabaseAndDefinitionLocksOnly) {
  open_stock('S');
  // A short limit: the gate is waited for, and the calls below return an error once the time is
  // up.
  ASSERT_EQ(QM_set_lock_timeout(1), 0);
  const auto shadow = other(Where::Shadow);
  ASSERT_EQ(platform::file_lock(shadow->get(), kRecordSegment - 1, 1), 0);
  ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
  EXPECT_EQ(QMI_lock_database(1), kErrorPossibleDeadlock);
  EXPECT_EQ(QM_last_error_location(), 23112);
  EXPECT_EQ(db()->lock_state.database_lock_level, 0);
  EXPECT_EQ(QMI_lock_form_definition(2), kErrorPossibleDeadlock);
  // The shared level from opening the form survives the refused change.
  EXPECT_EQ(stock().definition_locks, 1);
  EXPECT_EQ(QMI_lock_add_record(2), 0);  // no gate
  QM_set_debug(0);
  // One attempt at the start and every 100 ms while no more than a second
  // has passed (the test's clock moves only when the code sleeps).
  EXPECT_NE(log_text(platform::LogId::Engine).find(" [12]: -63\n"), std::string::npos);
  ASSERT_EQ(platform::file_unlock(shadow->get(), kRecordSegment - 1, 1), 0);
  // With the gate free the same request goes through; TearDown gives this database lock back.
  EXPECT_EQ(QMI_lock_database(1), 0);
  EXPECT_EQ(QMI_lock_add_record(0), 0);
}

// These functions work directly on a segment: the level must be 1 or 2 and the instance 0 to 127.
// Instance 128 would be the first byte of the next block and -1 the last byte of the one before.
TEST_F(LockTest, SegmentOperationsRefuseOtherLevelsAndInstances) {
  open_stock('S');
  const std::int32_t file = db()->frdrf;
  EXPECT_EQ(QMI_share_lock_segment(file, kAddSegment, 3, 1), kErrorReportedFatal);
  EXPECT_EQ(QMI_share_lock_segment(file, kAddSegment, 1, 128), kErrorReportedFatal);
  EXPECT_EQ(QMI_share_lock_segment(file, kAddSegment, 1, -1), kErrorReportedFatal);
  EXPECT_EQ(QMI_share_unlock_segment(file, kAddSegment, 1, 7), kErrorReportedFatal);  // not held
  EXPECT_EQ(QM_last_error_location(), 23203);
  // 127 is the last valid slot, the final byte of the block.
  ASSERT_EQ(QMI_share_lock_segment(file, kAddSegment, 1, 127), 0);
  // At this layer a shared lock is not turned into an exclusive one: the byte already held through
  // the same file refuses the whole block. Moving between levels is the work of the QMI_lock_
  // functions for the single objects.
  EXPECT_EQ(QMI_share_lock_segment(file, kAddSegment, 2, 0), kErrorPossibleDeadlock);  // our own byte
  EXPECT_EQ(QMI_share_unlock_segment(file, kAddSegment, 1, 127), 0);
  // A statement without a slot has no byte of its own.
  session_.ds->machine = -1;
  EXPECT_EQ(QMI_lock_add_record(1), kErrorReportedFatal);
  EXPECT_EQ(stock().add_locks, 0);
  // Put back before TearDown closes the form, whose shared bytes were placed at slot 5.
  session_.ds->machine = kStatementSlot;
}

TEST_F(LockTest, AnUnknownNetworkLetterFailsEveryLock) {
  // Opened in mode ' ' first, because the opening takes locks itself and would fail under an
  // unknown letter.
  open_stock(' ');
  db()->network = 'X';
  for (Lock lock : {Lock::Database, Lock::Definition, Lock::AddRecord, Lock::Index, Lock::ControlRecord,
                    Lock::Form, Lock::Record})
    EXPECT_EQ(take(lock, 1), kErrorReportedFatal);
  // TearDown resets the mode only after it has closed the form and released the database lock, and
  // both need a known letter.
  db()->network = ' ';
}

// The same bytes as in mode 'S' are expected, so users in either mode would meet each other's
// locks.
TEST_F(LockTest, NetWareModeWithoutTheClientLocksAsTheByteRangeMode) {
  open_stock('N');
  const auto shadow = other(Where::Shadow);
  EXPECT_TRUE(held(*shadow, kReorgSegment + n128 + kStatementSlot, 1));
  ASSERT_EQ(QMI_lock_add_record(2), 0);
  EXPECT_TRUE(held(*shadow, kAddSegment + n128, 128));
  EXPECT_EQ(QMI_lock_add_record(0), 0);
}

// ---- Mode ' ' -----------------------------------------------------------------

class BlankModeTest : public LockTest, public testing::WithParamInterface<Lock> {};

// In this mode a lock is a recorded level without a range in the file, except for the exclusive
// control record lock.
TEST_P(BlankModeTest, EveryLevelSucceedsAndIsRecorded) {
  const Lock lock = GetParam();
  open_stock(' ');
  const std::size_t ranges = platform::file_locked_range_count();
  // The order covers the steps 1 to 2, 2 to 1, 1 to 0, 0 straight to 2, and 2 straight to 0.
  for (const int asked : {1, 2, 1, 0, 2, 0}) {
    const auto l = static_cast<std::int16_t>(asked);
    ASSERT_EQ(take(lock, l), 0) << l;
    EXPECT_EQ(level(lock), l);
    // Only this driver's own writers' lock is placed.
    const bool writers = lock == Lock::ControlRecord && l == 2;
    EXPECT_EQ(platform::file_locked_range_count(), ranges + (writers ? 1 : 0)) << l;
  }
  // Levels above 2 are refused in this mode too, and the recorded level stays at the 0 the loop
  // ended with.
  EXPECT_EQ(take(lock, 3), kErrorReportedFatal);
  EXPECT_EQ(level(lock), 0);
}

INSTANTIATE_TEST_SUITE_P(Blank, BlankModeTest,
                         testing::Values(Lock::Database, Lock::Definition, Lock::Reorganisation,
                                         Lock::AddRecord, Lock::Index, Lock::ControlRecord, Lock::Form,
                                         Lock::Record));

// ---- Public operations ----------------------------------------------------------

TEST_F(LockTest, PublicOperationsCheckTheirArguments) {
  open_stock('S');
  struct Case {
    const char* name;
    std::int32_t result;
    std::int32_t expected;
  };
  // The calls run here, in the order written, while the array is filled; the loop below only
  // compares. No record has been read yet, which the last two cases rely on. That the form counts
  // as not locked after three failed lock calls on Stock and "Nope" shows they recorded nothing.
  const Case cases[] = {
      {"multi-user level 3", QM_lock_multi_user(3), kErrorInvalidLockType},
      {"form level 0", QM_lock_form("Stock", 0), kErrorInvalidLockType},
      {"form level 3", QM_lock_form("Stock", 3), kErrorInvalidLockType},
      {"unknown form", QM_lock_form("Nope", 1), kErrorFormNotOpen},
      {"unlock form not locked", QM_unlock_form("Stock"), kErrorFormNotLocked},
      {"unknown field", QM_lock_index("Stock", "Nope"), kErrorUnknownField},
      {"field not indexed", QM_lock_index("Stock", "Num"), kErrorFieldNotIndexed},
      {"unknown compound index", QM_lock_compound_index("Stock", "Nope"), kErrorUnknownIndex},
      {"no current record", QM_lock_current_record("Stock", 1), kErrorNoCurrentRecord},
      {"unlock record: none current", QM_unlock_current_record("Stock"), kErrorNoCurrentRecord},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  // With a current record the calls get past kErrorNoCurrentRecord and reach the checks of the
  // level and of the lock held.
  ASSERT_EQ(QM_read_record("Stock", 1), 1);
  EXPECT_EQ(QM_lock_current_record("Stock", 3), kErrorInvalidLockType);
  EXPECT_EQ(QM_unlock_current_record("Stock"), kErrorRecordNotLocked);
  // An index whose file is not open.
  IndexDescriptor& key = index_numbered(3);
  // The descriptor is kept and put back, since closing the form still needs it.
  const std::int32_t file = key.findex;
  key.findex = 0;
  EXPECT_EQ(QM_lock_index("Stock", "Key"), kErrorReportedFatal);
  key.findex = file;
  EXPECT_EQ(key.lock_level, 0);
}

TEST_F(LockTest, PublicOperationsNeedAnOpenDatabase) {
  open_stock('S');
  DB* with_database = db();
  // The new connection becomes the current one, so the calls below see no database although Stock
  // is still open on the first.
  open_connection();  // current, without a database
  const std::int32_t results[] = {QM_lock_multi_user(1), QM_lock_database(),    QM_unlock_database(),
                                  QM_lock_all_forms(),   QM_unlock_all_forms(), QM_lock_form("Stock", 1),
                                  QM_lock(3, 0, 1),      QM_unlock(3, 0, 1)};
  for (std::int32_t result : results) EXPECT_EQ(result, kErrorDatabaseNotOpen);
  ASSERT_EQ(QM_close_connection(), 0);
  // Makes the first connection current again; TearDown reaches its database through db() and would
  // otherwise skip the closing.
  ASSERT_EQ(QM_set_statement(session_.ds), 0);
  ASSERT_EQ(db(), with_database);
}

TEST_F(LockTest, PublicOperationsTakeAndGiveBackTheirLocks) {
  open_stock('S');
  const auto shadow = other(Where::Shadow);
  const auto data = other(Where::Data);
  EXPECT_EQ(QM_lock_all_forms(), 0);
  EXPECT_EQ(QM_unlock_all_forms(), 0);
  EXPECT_EQ(QM_lock_multi_user(2), 0);
  EXPECT_EQ(db()->record_lock, 2);

  // A shared lock is in place first, to show that QM_unlock_database goes back to level 1 and not
  // down to 0.
  ASSERT_EQ(QMI_lock_database(1), 0);
  EXPECT_EQ(QM_lock_database(), 0);
  EXPECT_TRUE(held(*shadow, kDefinitionSegment, 128));
  EXPECT_EQ(QM_unlock_database(), 0);
  EXPECT_EQ(db()->lock_state.database_lock_level, 1);
  // Only slot 0 is probed: our shared byte at slot 3 is still held, so a probe of the whole block
  // would find it.
  EXPECT_FALSE(held(*shadow, kDefinitionSegment, 1));

  ASSERT_EQ(QM_lock_form("Stock", 2), 0);
  // An exclusive public form lock is two internal ones, add record in the shadow dictionary and
  // form in the data file.
  EXPECT_EQ(stock().add_locks, 2);
  EXPECT_TRUE(held(*shadow, kAddSegment + n128, 128));
  EXPECT_TRUE(held(*data, 0, kHighest));
  EXPECT_EQ(QM_unlock_form("Stock"), 0);
  EXPECT_EQ(stock().add_locks, 0);
  EXPECT_EQ(stock().form_locks, 0);
  EXPECT_FALSE(held(*data, 0, kHighest));

  // The form lock refused: the add-record lock goes back as well.
  ASSERT_EQ(platform::file_lock(data->get(), kRecordLength, 1), 0);
  const std::size_t ranges = platform::file_locked_range_count();
  EXPECT_EQ(QM_lock_form("Stock", 2), kErrorPossibleDeadlock);
  EXPECT_EQ(stock().add_locks, 0);
  EXPECT_EQ(platform::file_locked_range_count(), ranges);
  ASSERT_EQ(platform::file_unlock(data->get(), kRecordLength, 1), 0);

  EXPECT_EQ(QM_lock_index("Stock", "Key"), 0);
  // The public index lock is the shared one: one byte at our slot in the block of lock number 3.
  EXPECT_TRUE(held(*shadow, kIndexSegment + 65536 + 384 + kStatementSlot, 1));
  EXPECT_EQ(QM_unlock_index("Stock", "Key"), 0);
  EXPECT_FALSE(held(*shadow, kIndexSegment + 65536 + 384, 128));
  EXPECT_EQ(QM_lock_compound_index("Stock", "NameCode"), 0);
  // The compound index has lock number 5, so its block starts 5 * 128 = 640 bytes in, where index
  // 3 has 384.
  EXPECT_TRUE(held(*shadow, kIndexSegment + 65536 + 5 * 128 + kStatementSlot, 1));
  EXPECT_EQ(QM_unlock_compound_index("Stock", "NameCode"), 0);
  EXPECT_FALSE(held(*shadow, kIndexSegment + 65536 + 5 * 128, 128));

  ASSERT_EQ(QM_read_record("Stock", 2), 2);
  EXPECT_EQ(QM_lock_current_record("Stock", 2), 0);
  // Record 2 lies at 2 * 46 = 92 and ends at 137.
  EXPECT_TRUE(held(*data, 2 * kRecordLength, kRecordLength));
  EXPECT_EQ(QM_unlock_current_record("Stock"), 0);
  EXPECT_FALSE(held(*data, 2 * kRecordLength, kRecordLength));
  // The record's block must be free as well as its bytes, for an exclusive record lock takes both.
  EXPECT_FALSE(held(*data, kRecordSegment + 2 * 128, 128));
}

TEST_F(LockTest, PlainByteRangeLocksFollowTheNetworkMode) {
  open_stock('S');
  const auto data = other(Where::Data);
  const std::int32_t file = stock().fdata;
  ASSERT_EQ(QM_lock(file, 0x1000, 16), 0);
  EXPECT_TRUE(held(*data, 0x1000, 16));
  // Byte 0x1008 lies inside 0x1000 to 0x100F. The same handle is refused too, so these locks do
  // not nest.
  EXPECT_EQ(QM_lock(file, 0x1008, 1), kErrorPossibleDeadlock);
  EXPECT_EQ(QM_unlock(file, 0x1000, 16), 0);
  EXPECT_FALSE(held(*data, 0x1000, 16));
  // A range that is no longer held cannot be unlocked a second time.
  EXPECT_EQ(QM_unlock(file, 0x1000, 16), kErrorReportedFatal);
  db()->network = ' ';
  const std::size_t ranges = platform::file_locked_range_count();
  // In mode ' ' the call succeeds without placing a range, and the unlock below succeeds though
  // there is nothing to unlock.
  EXPECT_EQ(QM_lock(file, 0x1000, 16), 0);
  EXPECT_EQ(platform::file_locked_range_count(), ranges);
  EXPECT_EQ(QM_unlock(file, 0x1000, 16), 0);
}

// ---- Flushing -----------------------------------------------------------------

TEST_F(LockTest, CommitFileFlushesOnlyWhenFlushWritesIsOn) {
  open_stock(' ');
  EXPECT_EQ(session_.env->flush_writes, 0);
  ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
  const std::int32_t closed = 0x7FFF;     // no such descriptor
  // Success with an invalid descriptor is the proof that the file is not touched while
  // flush_writes is 0; with it on, the same call fails below.
  EXPECT_EQ(QMI_commit_file(closed), 0);  // nothing is flushed
  ASSERT_EQ(QM_set_flush_writes(1), 0);
  EXPECT_EQ(session_.env->flush_writes, 1);
  EXPECT_EQ(QMI_commit_file(stock().fdata), 0);
  EXPECT_EQ(QMI_commit_file(closed), kErrorReportedFatal);
  EXPECT_EQ(QM_last_error_location(), 23221);
  ASSERT_EQ(QM_set_flush_writes(0), 0);
  QM_set_debug(0);
  const std::string log = log_text(platform::LogId::Engine);
  EXPECT_NE(log.find("QMI_commit_file (" + std::to_string(stock().fdata) + ")\n"), std::string::npos);
  // 32767 is 0x7FFF, the invalid descriptor: its calls are logged like those on a real file.
  EXPECT_NE(log.find("QMI_commit_file (32767)\n"), std::string::npos);
}

}  // namespace
}  // namespace locks_test
