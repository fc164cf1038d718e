// A save, a modification and a deletion with the k-th file write, read,
// short read or lock, or the k-th heap allocation made to fail, for every k
// until the operation runs out of calls: each failure is a clean negative
// code, no lock stays held (beyond the open database's and form's), the
// files read, every index holds exactly the live records of the data file,
// the dictionary's counters equal the data file, and the data file is what
// it was (a failed save may leave its record behind, marked deleted and
// counted). Retried without the fault, the operation succeeds. In
// DataEase's network mode 'S' the k-th lock is one of the write's own
// byte-range locks (add-record, control record, index and record locks,
// the new record's lock after its data write), refused as another user's
// lock would refuse it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "write_fixture.h"

namespace write_test {
namespace {

constexpr const char* kStock = "Stock";
// (indexed_stock_schema's 20 live records: added in order, they leave
// Label's last table full.)
Schema faults_schema(std::uint8_t network_type) { return indexed_stock_schema("FAULTS", 'F', network_type); }

enum class Op { Save, Modify, Delete };

struct Variant {
  Op op;
  std::string label;  // the Label the record gets
  std::int32_t record;
  std::uint8_t network_type = 0;  // 0: mode ' ', 3: mode 'S'
};

void PrintTo(const Variant& v, std::ostream* os) {
  *os << (v.op == Op::Save     ? "save"
          : v.op == Op::Modify ? "modify"
                               : "delete")
      << " " << v.label << " " << v.record << (v.network_type != 0 ? " mode S" : "");
}

enum class Fault { Write, Read, ShortRead, Lock, Heap };
const char* fault_name(Fault f) {
  switch (f) {
    case Fault::Write:
      return "write";
    case Fault::Read:
      return "read";
    case Fault::ShortRead:
      return "short read";
    case Fault::Lock:
      return "lock";
    case Fault::Heap:
      return "heap";
  }
  return "";
}

class WriteFaultsTest : public WriteTest, public testing::WithParamInterface<Variant> {
 protected:
  // Prepares the record buffer for the operation.
  void set_up_operation(const Variant& v) {
    if (v.op == Op::Save) {
      ASSERT_EQ(QM_clear_record(kStock), 0);
      ASSERT_EQ(put_text(kStock, "Code", "NEW"), 0);
      ASSERT_EQ(put_text(kStock, "Bin", "NB"), 0);
      ASSERT_EQ(put_text(kStock, "Name", "Newcomer"), 0);
      ASSERT_EQ(put_int32(kStock, "Qty", 2), 0);
    } else {
      ASSERT_EQ(QM_read_record(kStock, v.record), v.record);
      if (v.op == Op::Modify) {
        ASSERT_EQ(put_text(kStock, "Code", "MOVED"), 0);
        ASSERT_EQ(put_int32(kStock, "Qty", 3), 0);
      }
    }
    ASSERT_EQ(put_text(kStock, "Label", v.label), 0);
  }
  std::int32_t run(const Variant& v) {
    switch (v.op) {
      case Op::Save:
        return QM_save_record(kStock);
      case Op::Modify:
        return QM_modify_record(kStock);
      case Op::Delete:
        return QM_delete_record(kStock);
    }
    return 0;
  }
  static void arm(Fault f, long k) {
    switch (f) {
      case Fault::Write:
        platform::file_fail_nth(platform::FileFault::Write, k);
        break;
      case Fault::Read:
        platform::file_fail_nth(platform::FileFault::Read, k);
        break;
      case Fault::ShortRead:
        platform::file_fail_nth(platform::FileFault::ShortRead, k);
        break;
      case Fault::Lock:
        platform::file_fail_nth(platform::FileFault::Lock, k);
        break;
      case Fault::Heap:
        platform::heap_fail_nth_allocation(k);
        break;
    }
  }
  // Disarms the fault; true when it fired during the operation.
  static bool disarm(Fault f) {
    if (f == Fault::Heap) {
      // A fault still armed takes this allocation.
      void* probe = platform::heap_alloc(1, "probe");
      platform::heap_fail_nth_allocation(0);
      platform::heap_free(probe);
      return probe != nullptr;
    }
    const platform::FileFault kind = f == Fault::Write       ? platform::FileFault::Write
                                     : f == Fault::Read      ? platform::FileFault::Read
                                     : f == Fault::ShortRead ? platform::FileFault::ShortRead
                                                             : platform::FileFault::Lock;
    const bool fired = !platform::file_fault_pending(kind);
    platform::file_fail_nth(kind, 0);
    return fired;
  }

  // The live records of the data file by number, with their field bytes.
  std::map<std::int32_t, Bytes> live_records() {
    std::map<std::int32_t, Bytes> out;
    for (const DataRecord& r : data_file(kStock))
      if (!r.deleted()) out[r.number] = Bytes(r.image.begin() + 2, r.image.end());
    return out;
  }

  // What must hold after every attempt, failed or not. The engine's own
  // reading runs in a statement of its own, so that the form's current
  // record and saved copy stay as the operation left them.
  void expect_sound(const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(platform::file_locked_range_count(), locked_while_open_);
    EXPECT_EQ(check_indexes(kStock), "");
    expect_counters_match(kStock);
    DS* mine = QMI_context().statement;
    open_statement();
    ASSERT_GE(QM_open_form(kStock, ""), 0);
    std::size_t read = 0;
    for (std::int32_t n = QM_read_first_record(kStock); n >= 0; n = QM_read_next_record(kStock)) ++read;
    EXPECT_EQ(read, live_records().size());
    EXPECT_GE(QM_close_form(kStock), 0);
    EXPECT_EQ(QM_close_statement(), 0);
    ASSERT_EQ(QM_set_statement(mine), 0);
  }
  // The operation's effect on the number of live records.
  void expect_done(const Variant& v, std::size_t live_before) {
    const std::size_t live = live_records().size();
    const std::size_t expected = v.op == Op::Save     ? live_before + 1
                                 : v.op == Op::Delete ? live_before - 1
                                                      : live_before;
    EXPECT_EQ(live, expected);
  }

  // The byte ranges the session holds between operations: none in mode
  // ' '; in mode 'S' the database lock and the open form's reorganisation
  // and definition locks.
  std::size_t locked_while_open_ = 0;
};

TEST_P(WriteFaultsTest, EveryFailureIsCleanAndLeavesDataAndIndexesAgreeing) {
  const Variant v = GetParam();
  prepare(faults_schema(v.network_type));
  if (v.network_type != 0) {
    // DataEase's network file: 129 records of 33 bytes, all free.
    std::ofstream(pristine_de_ / "DENETWRK.OVL", std::ios::binary) << std::string(129 * 33, '\0');
  }
  const std::set<std::int32_t> clean = {
      kErrorRecordLocked, kErrorPossibleDeadlock,     kErrorMemoryAllocation, kErrorReportedFatal,
      kErrorFatalSystem,  kErrorSecurityAccessDenied, kErrorRecordModified};
  bool split_seen = false;
  for (const Fault fault : {Fault::Write, Fault::Read, Fault::ShortRead, Fault::Lock, Fault::Heap}) {
    bool fired = true;
    long k = 0;
    while (fired) {
      ++k;
      ASSERT_LT(k, 2000) << fault_name(fault);
      SCOPED_TRACE(std::string(fault_name(fault)) + " " + std::to_string(k));
      restart();
      ASSERT_GE(QM_open_form(kStock, ""), 0);
      set_up_operation(v);
      if (HasFatalFailure()) return;
      locked_while_open_ = platform::file_locked_range_count();
      const std::map<std::int32_t, Bytes> before = live_records();
      const std::size_t places_before = data_file(kStock).size();
      const Bytes data_before = file_bytes(file_of(form(kStock), ".DBM"));
      arm(fault, k);
      const std::int32_t rc = run(v);
      fired = disarm(fault);
      if (rc >= 0) {
        // Ran clean, or took the fault in its stride.
        expect_sound("after the operation succeeded");
        expect_done(v, before.size());
        continue;
      }
      EXPECT_TRUE(fired) << rc;
      EXPECT_TRUE(clean.count(rc) == 1) << rc;
      expect_sound("after the failure");
      // The data file holds what it held; a failed save may leave its
      // record behind, deleted.
      EXPECT_EQ(live_records(), before);
      const std::vector<DataRecord> records = data_file(kStock);
      if (v.op == Op::Save) {
        EXPECT_LE(records.size(), places_before + 1);
        if (records.size() > places_before) {
          EXPECT_TRUE(records.back().deleted());
        }
      } else {
        EXPECT_EQ(file_bytes(file_of(form(kStock), ".DBM")), data_before);
      }

      // The writer retries and succeeds.
      const std::vector<Bytes> indexes_before_retry = index_files(kStock);
      EXPECT_GE(run(v), 0);
      expect_sound("after the retry");
      expect_done(v, before.size());
      // Index 2 is Label's: a save that grows it split a table.
      if (v.op == Op::Save && index_files(kStock)[2].size() > indexes_before_retry[2].size())
        split_seen = true;
    }
  }
  if (v.op == Op::Save && v.label == "k41") {
    EXPECT_TRUE(split_seen) << "the save was to split a Label table";
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, WriteFaultsTest,
                         testing::Values(Variant{Op::Save, "k05", -1}, Variant{Op::Save, "k41", -1},
                                         Variant{Op::Save, "a", -1}, Variant{Op::Modify, "k17", 5},
                                         Variant{Op::Modify, "k00", 19}, Variant{Op::Delete, "k14", 7},
                                         Variant{Op::Delete, "k38", 0}, Variant{Op::Save, "k41", -1, 3},
                                         Variant{Op::Modify, "k17", 5, 3}, Variant{Op::Delete, "k14", 7, 3}));

}  // namespace
}  // namespace write_test
