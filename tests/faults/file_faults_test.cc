// Every file failure on the engine's open, read and index paths, one at a
// time: the nth file call of a kind fails, for n = 1, 2, ... until the
// operation runs without meeting the fault. Each run answers what the
// fault-free run answers, or the same up to the failing step and then an
// engine code; and it leaves no file open, no range locked and no heap
// block behind.
#include <gtest/gtest.h>

#include <array>

#include "faults/faults_fixture.h"

namespace {

using namespace faults_test;

// Runs the engine's opening, reading and index operations once undisturbed, then again with the
// first, second, third file call of one kind failing, and compares the answers. Each test hands
// each_failure two functions: a setup whose file calls are spared the fault, and a step that takes
// it. The step runs its engine operations through call, directly or by way of noted, and stops
// after a failed one. That order matters, because the open-file and lock counts noted before the
// latest operation are what a failed run is held to.
struct FaultCase {
  FileFault fault;
  FileError error;
  const char* name;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// ShortRead carries no error code, since the read reports none and just delivers too few bytes.
// The texts also become test names, so they must stay unique once spaces turn into underscores.
const FaultCase kFaults[] = {
    {FileFault::Open, FileError::Other, "open fails"},
    {FileFault::Open, FileError::NotFound, "open finds nothing"},
    {FileFault::Open, FileError::AccessDenied, "open refused"},
    {FileFault::Open, FileError::SharingViolation, "open meets a holder"},
    {FileFault::Open, FileError::TooManyOpenFiles, "open finds no descriptor"},
    {FileFault::Read, FileError::Other, "read fails"},
    {FileFault::Read, FileError::LockConflict, "read meets a lock"},
    {FileFault::ShortRead, FileError::None, "short read"},
    {FileFault::Write, FileError::Other, "write fails"},
    {FileFault::Lock, FileError::LockConflict, "lock refused"},
};

// Far more file calls than any operation below makes.
constexpr long kMostCalls = 400;

class FileFaults : public FaultsTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  // The database is built once per test and reopened for every run, so the answers stay comparable
  // only while the steps leave the stored records as they were.
  void SetUp() override {
    FaultsTest::SetUp();
    build(items_schema());
  }
  void TearDown() override {
    // An armed fault belongs to the platform layer and would outlive this fixture; an nth of 0
    // disarms that kind.
    for (FileFault kind :
         {FileFault::Open, FileFault::Read, FileFault::ShortRead, FileFault::Write, FileFault::Lock})
      platform::file_fail_nth(kind, 0);
    FaultsTest::TearDown();
  }

  // `setup` opens what `step` needs; `step` runs the operation and gives its
  // results in order, stopping at the first engine code.
  void each_failure(const std::function<void()>& setup,
                    const std::function<std::vector<std::int32_t>()>& step) {
    const FaultCase& c = GetParam();
    // Both baselines predate setup, so they are comparable only after close_all has undone what
    // setup opened.
    const std::size_t files_at_start = platform::file_open_count();
    const std::size_t blocks_at_start = platform::heap_block_count();
    setup();
    // A failed ASSERT inside setup returns from setup alone; without this check the step would run
    // on a half-opened session.
    if (HasFatalFailure()) return;
    const std::vector<std::int32_t> expected = step();
    close_all();
    ASSERT_FALSE(expected.empty());
    for (long n = 1; n <= kMostCalls; ++n) {
      SCOPED_TRACE("file call " + std::to_string(n));
      setup();
      if (HasFatalFailure()) return;
      // Armed after setup, so n counts only the step's own calls.
      platform::file_fail_nth(c.fault, n, c.error);
      const std::vector<std::int32_t> got = step();
      // Whether the fault is still pending must be read before it is disarmed, and it is disarmed
      // before close_all so that closing cannot meet it.
      const bool fired = !platform::file_fault_pending(c.fault);
      platform::file_fail_nth(c.fault, 0);
      // A fault that never fired means the step made fewer than n calls of this kind, so each of
      // them has had its turn. A step with three reads fires for n = 1 to 3 and ends the test at n
      // = 4.
      if (!fired) {
        EXPECT_EQ(got, expected) << "without the fault";
        close_all();
        return;
      }
      // Equal answers despite a fired fault are accepted: the engine coped with it. Otherwise the
      // last result must be the error and those before it must match. If 0, 1, 3 was expected,
      // then 0, 1, -20 passes, while 0, 3, -20 fails at step 1.
      if (got != expected) {
        SCOPED_TRACE(::testing::PrintToString(got) + " for " + ::testing::PrintToString(expected));
        ASSERT_FALSE(got.empty());
        ASSERT_LE(got.size(), expected.size());
        for (std::size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "step " << i;
        // The range keeps out small negatives such as -1, so a failure cannot pass for an ordinary
        // end of reading.
        EXPECT_LE(got.back(), -10) << "not an engine code";
        EXPECT_GE(got.back(), -99) << "not an engine code";
        // Compared with the counts from just before the failing operation, not from the start,
        // because the session and form opened earlier may rightly hold files.
        EXPECT_EQ(platform::file_open_count(), files_before_call_) << "a failed operation left a file open";
        EXPECT_EQ(platform::file_locked_range_count(), ranges_before_call_)
            << "a failed operation left a range locked";
      }
      close_all();
      EXPECT_EQ(platform::file_open_count(), files_at_start) << "closing left a file open";
      EXPECT_EQ(platform::heap_block_count(), blocks_at_start) << "heap blocks left behind";
      // Stops at the first bad n, or one defect could be reported up to 400 times.
      if (HasFailure()) return;
    }
    ADD_FAILURE() << "the fault still fires after " << kMostCalls << " calls";
  }

  // Runs one engine operation, noting what was open before it: a failed
  // operation must leave exactly that.
  static std::int32_t call(const std::function<std::int32_t()>& operation) {
    files_before_call_ = platform::file_open_count();
    ranges_before_call_ = platform::file_locked_range_count();
    return operation();
  }
  // The operation is captured by copy, so the returned function outlives the lambda passed in.
  // Each read of a sequence thereby notes its own counts.
  static std::function<std::int32_t()> noted(std::function<std::int32_t()> operation) {
    return [operation] { return call(operation); };
  }
  // Static so that step lambdas which capture nothing can reach them through call.
  static inline std::size_t files_before_call_ = 0;
  static inline std::size_t ranges_before_call_ = 0;
};

TEST_P(FileFaults, OpeningTheDatabaseAndSigningOn) {
  each_failure([this] { open_session(); },
               [this] {
                 std::vector<std::int32_t> results;
                 char name[13] = {};
                 results.push_back(
                     call([&] { return QM_get_database_filename(db_.c_str(), "BUILT", name, sizeof name); }));
                 if (results.back() < 0) return results;
                 results.push_back(QM_set_DataEase_directory(de_.c_str()));
                 // The fifth character of the file name selects the database, such as B in
                 // RDRRBAAA.DBM.
                 results.push_back(call([&] { return QM_open_database(db_.c_str(), name[4]); }));
                 if (results.back() < 0) return results;
                 results.push_back(call([] { return QM_user_sign_on("ADMIN", "PW"); }));
                 return results;
               });
}

TEST_P(FileFaults, OpeningAFormWithItsDefinitionAndIndexes) {
  each_failure([this] { open_items(); },
               [] {
                 std::vector<std::int32_t> results{call([] { return QM_open_form("Items", ""); })};
                 // Closing belongs to the step, so the fault can also land there, but only a form
                 // that opened is closed.
                 if (results.back() >= 0) results.push_back(call([] { return QM_close_form("Items"); }));
                 return results;
               });
}

TEST_P(FileFaults, ReadingRecordsInOrder) {
  each_failure(
      [this] {
        open_items();
        ASSERT_GE(QM_open_form("Items", ""), 0);
      },
      [] {
        return read_all(noted([] { return QM_read_first_record("Items"); }),
                        noted([] { return QM_read_next_record("Items"); }));
      });
}

TEST_P(FileFaults, ReadingRecordsBackwardsAndByNumber) {
  each_failure(
      [this] {
        open_items();
        ASSERT_GE(QM_open_form("Items", ""), 0);
      },
      [] {
        // A short read is the end of the file: the read by number comes first.
        std::vector<std::int32_t> results{call([] { return QM_read_record("Items", 3); })};
        if (results.back() < 0) return results;
        // The walk ends at its first negative result, which becomes the last entry of the joined
        // list.
        const std::vector<std::int32_t> backwards =
            read_all(noted([] { return QM_read_last_record("Items"); }),
                     noted([] { return QM_read_previous_record("Items"); }));
        results.insert(results.end(), backwards.begin(), backwards.end());
        return results;
      });
}

TEST_P(FileFaults, ReadingThroughTheFieldIndex) {
  each_failure(
      [this] {
        open_items();
        ASSERT_GE(QM_open_form("Items", ""), 0);
      },
      [] {
        std::vector<std::int32_t> results{call([] { return QM_read_last_indexed_record("Items", "Key"); })};
        if (results.back() < 0) return results;
        // The engine reads a key of the field's size: a padded buffer, not a
        // bare literal.
        static const std::array<char, 256> key{'K', '1'};
        // Record i has the key K(4 - i), so K1 is record 3 and key order runs against record
        // order.
        results.push_back(call([] { return QM_read_indexed_record("Items", "Key", key.data()); }));
        if (results.back() < 0) return results;
        const std::vector<std::int32_t> in_order =
            read_all(noted([] { return QM_read_first_indexed_record("Items", "Key"); }),
                     noted([] { return QM_read_next_indexed_record("Items", "Key"); }));
        results.insert(results.end(), in_order.begin(), in_order.end());
        return results;
      });
}

TEST_P(FileFaults, ReadingThroughTheCompoundIndex) {
  each_failure(
      [this] {
        open_items();
        ASSERT_GE(QM_open_form("Items", ""), 0);
      },
      [] {
        // Count equals the record number here, so this index starts at record 0 where the Key
        // index starts at record 4.
        return read_all(noted([] { return QM_read_first_compound_record("Items", "By Count"); }),
                        noted([] { return QM_read_next_compound_record("Items", "By Count"); }));
      });
}

INSTANTIATE_TEST_SUITE_P(EveryFault, FileFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                           std::string name = param.param.name;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

}  // namespace
