// Temporary record files: the results, sort and subset files of a statement
// and the runs of a sort.
//
// A TempFile is a sequence of fixed-length records. It lives in one memory
// buffer until it grows past its memory bound (ODBCINST.INI "Sort Memory",
// in megabytes, default 64); the next append moves every record to a
// temporary file and from then on the buffer is a window of at least 64 KiB
// of records over that file. Appends, sequential reads and the bulk calls
// move whole windows, so a record costs neither a system call nor an
// allocation; reading a few records outside the window moves the window to
// them (records read by ascending number cost a read per window), and only
// write_record of a record outside the window reaches the file for that
// one record.
//
// The file is made with mkstemp in the directory of the ODBCINST.INI key
// "Temp Directory" (default $TMPDIR, else /tmp; a relative setting is
// ignored, so the current directory is never used), owner-only, and
// unlinked at once: its name is never predictable and nothing is left
// behind when the process ends or the TempFile is destroyed. Spilled reads
// and writes go through file_read/file_write, so the file faults of
// platform/file.h reach them.
//
// A statement's files share one MemoryBudget: the bytes their buffers and
// the sorts' work areas hold together stay within it ("Sort Memory" bounds
// the statement, not each file). A file that cannot have more of the budget
// spills, as one that reaches its own bound does.
//
// Failures answer a FileResult with the FileError; after a failure the
// records are as far as the failed call got, and the caller abandons the
// file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/file.h"

namespace platform {

// The smallest window, and the unit of spilled I/O.
inline constexpr std::size_t kTempBlockBytes = std::size_t{64} * 1024;

// The bytes a statement's temporary files and sorts may keep in memory
// together. take() answers false, taking nothing, when the bytes asked for
// would pass the limit; force() takes them regardless (the one window a
// spilled file cannot do without). peak() is the most ever held.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit) : limit_(limit) {}
  // A budget of `limit` bytes (0: the "Sort Memory" setting); null when
  // memory for it cannot be had.
  static std::shared_ptr<MemoryBudget> make(std::size_t limit = 0) noexcept;

  bool take(std::size_t bytes) {
    if (bytes > limit_ - std::min(limit_, held_)) return false;
    force(bytes);
    return true;
  }
  void force(std::size_t bytes) {
    held_ += bytes;
    if (held_ > peak_) peak_ = held_;
  }
  void give(std::size_t bytes) { held_ -= std::min(bytes, held_); }
  std::size_t limit() const { return limit_; }
  std::size_t held() const { return held_; }
  std::size_t available() const { return limit_ - std::min(limit_, held_); }
  std::size_t peak() const { return peak_; }

 private:
  std::size_t limit_;
  std::size_t held_ = 0;
  std::size_t peak_ = 0;
};

// Bytes taken from a budget for as long as the reservation lives (a sort's
// work area); without a budget it holds nothing.
class BudgetReservation {
 public:
  BudgetReservation() = default;
  BudgetReservation(const BudgetReservation&) = delete;
  BudgetReservation& operator=(const BudgetReservation&) = delete;
  ~BudgetReservation() { release(); }
  // Takes `bytes` more (force: regardless of the limit); false when the
  // budget cannot give them.
  bool take(MemoryBudget* budget, std::size_t bytes, bool force = false) {
    if (budget == nullptr) return true;
    if (budget_ != nullptr && budget_ != budget) return false;
    if (force) {
      budget->force(bytes);
    } else if (!budget->take(bytes)) {
      return false;
    }
    budget_ = budget;
    bytes_ += bytes;
    return true;
  }
  void release() {
    if (budget_ != nullptr) budget_->give(bytes_);
    bytes_ = 0;
  }

 private:
  MemoryBudget* budget_ = nullptr;
  std::size_t bytes_ = 0;
};

class TempFile {
 public:
  // A file of `record_length`-byte records (>= 1) that keeps up to
  // `memory_bound` bytes in memory (0: the "Sort Memory" setting, or the
  // budget's limit), drawing them from `budget` when there is one. Null
  // when memory for the record file itself cannot be had. Nothing is
  // allocated or created for the records until the first append.
  static std::unique_ptr<TempFile> create(std::size_t record_length, std::size_t memory_bound = 0,
                                          std::shared_ptr<MemoryBudget> budget = {}) noexcept;

  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  std::size_t record_length() const { return record_length_; }
  std::int64_t record_count() const { return count_; }
  // True once the records live in a temporary file.
  bool spilled() const { return fd_ > 0; }

  // Appends whole records: `records` holds a multiple of record_length
  // bytes.
  FileResult<int> append(std::span<const std::uint8_t> records);

  // Sequential reading from record 0 again.
  void rewind() { cursor_ = 0; }
  // The next record of the sequential read, or null at the end. The
  // pointer stays valid until the next call on this file.
  FileResult<const std::uint8_t*> read_next();

  // Records [first, first + out.size() / record_length) into `out`, which
  // holds a multiple of record_length bytes; all of them must exist.
  FileResult<int> read_records(std::int64_t first, std::span<std::uint8_t> out);
  // Overwrites existing records from `first` on with `records`.
  FileResult<int> write_records(std::int64_t first, std::span<const std::uint8_t> records);
  // One record, by number.
  FileResult<int> read_record(std::int64_t n, std::span<std::uint8_t> out) { return read_records(n, out); }
  FileResult<int> write_record(std::int64_t n, std::span<const std::uint8_t> record) {
    return write_records(n, record);
  }

  // Moves the records to the temporary file now, giving their memory back
  // (nothing happens to a file already spilled).
  FileResult<int> spill_now() { return spilled() ? FileResult<int>{0, FileError::None} : spill(); }

  // Before spilling: all records, record_count() * record_length() bytes
  // in memory, which a sort may order in place. Empty once spilled.
  std::span<std::uint8_t> memory_records();
  // The memory bound this file was made with, in bytes.
  std::size_t memory_bound() const { return bound_bytes_; }
  // The budget the file draws from (null: only its own bound).
  const std::shared_ptr<MemoryBudget>& budget() const { return budget_; }
  // Bytes of memory the file's buffer holds.
  std::size_t memory_held() const { return capacity_ * record_length_; }

 private:
  TempFile(std::size_t record_length, std::size_t memory_bound, std::shared_ptr<MemoryBudget> budget);
  // 1 when the buffer now holds `records`, 0 when the bound or the budget
  // refuses (the file is to spill).
  FileResult<int> grow(std::size_t records);
  void set_buffer(std::uint8_t* buffer, std::size_t records);
  FileResult<int> spill();
  FileResult<int> flush();
  FileResult<int> load_window(std::int64_t first);

  std::size_t record_length_;
  std::size_t bound_bytes_;
  std::int64_t count_ = 0;   // records in the file, the window's included
  std::int64_t cursor_ = 0;  // next record of the sequential read
  // Memory: all records before spilling; afterwards the window of
  // window_count_ records from window_first_ on, records
  // [dirty_first_, dirty_end_) of it newer than the file.
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, Free> buffer_;
  std::size_t capacity_ = 0;  // records the buffer holds
  std::shared_ptr<MemoryBudget> budget_;
  int fd_ = 0;
  std::int64_t window_first_ = 0;
  std::size_t window_count_ = 0;
  std::int64_t dirty_first_ = 0;
  std::int64_t dirty_end_ = 0;
};

// The memory bound new TempFiles take by default: "Sort Memory" of the
// driver's ODBCINST.INI section, in bytes, read once per process.
std::size_t temp_memory_bound();
// Tests: replaces the setting with `bytes` (0: read the setting again at
// the next use).
void temp_set_memory_bound(std::size_t bytes);
// The directory new temporary files are made in ("Temp Directory", read
// each time a file is made).
std::string temp_directory();

// Temporary files open in this process: tests check that a failed
// statement leaves none behind.
std::size_t temp_file_open_count();
// Reads from temporary files in this process, each one call for a block
// or more of records: tests count them.
std::size_t temp_file_read_count();
// Tests: the nth following creation of a temporary file (1 = the next)
// fails with `error`; 0 switches it off. Fires once.
void temp_fail_nth_create(long n, FileError error = FileError::NoSpace);

// The system error number that stands for a FileError, for the native
// error of a failed temporary-file call.
std::int32_t temp_file_error_number(FileError error) noexcept;

}  // namespace platform
