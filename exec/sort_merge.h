// External merge sort of temporary records.
//
// The records come from a source: a temporary record file, or any object
// with the same record_length, record_count, read_records and
// memory_records calls (ORDER BY reads its sort and results files as one
// source of joined records). Memory is drawn from the statement's budget
// (platform/temp_file.h): the source's own, or, for a file without one, a
// budget of the file's memory bound.
//
// Records already in memory are ordered through an array of 4-byte record
// indexes, equal keys by index, so that the order is stable without the
// stable sort's buffer. Otherwise the source is cut into runs that fit what
// the budget still has (records and their indexes), each run sorted and
// written to a run file, and the runs are then merged in one pass through
// a heap over the runs, each run read through a buffer of at least one
// block. Ties keep their original order: runs hold consecutive records,
// and of two equal heads the head of the earlier run goes first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "platform/temp_file.h"

namespace exec_sort {

// Where a sort failed: the error location to post (0: no failure) and the
// file error; NoMemory is an allocation failure (S1001).
struct SortFailure {
  std::uint32_t location = 0;
  platform::FileError error = platform::FileError::None;
  bool ok() const { return location == 0; }
};

// The error locations of one kind of sort.
struct SortLocations {
  std::uint32_t memory;     // no memory for the record array or the runs
  std::uint32_t read;       // reading the file to sort
  std::uint32_t write_run;  // writing a sorted run
  std::uint32_t read_run;   // reading a run back while merging
};

inline SortFailure sort_failure(std::uint32_t location, platform::FileError error) {
  return {location, error};
}

// The least a sort works with, whatever the budget has left: a run buffer
// of this many bytes, a block per run while merging.
inline constexpr std::size_t kLeastRunBytes = 4 * platform::kTempBlockBytes;
// What the work areas leave of the budget for the windows of the files
// written beside them: the run file while runs are written, the emit's
// files (up to two) while merging. A window is a block rounded up to whole
// records.
inline constexpr std::size_t kWindowReserve = 2 * (platform::kTempBlockBytes + 4096);

inline std::size_t left_after_reserve(const platform::MemoryBudget& budget) {
  const std::size_t available = budget.available();
  return available > kWindowReserve ? available - kWindowReserve : 0;
}

// Calls emit(record) for every record of `input` in the order of
// compare(a, b) (negative, 0, positive), equal records in input order.
// The record pointer passed to emit is valid only during the call; emit
// answers a SortFailure, and its failure ends the sort. `input` is only
// read. `budget` is where the work areas are taken from (null: a budget of
// `bound` bytes of the sort's own).
template <class Source, class Compare, class Emit>
SortFailure sort_source(Source& input, const Compare& compare, Emit&& emit, const SortLocations& at,
                        const std::shared_ptr<platform::MemoryBudget>& shared, std::size_t bound) noexcept {
  const std::size_t length = input.record_length();
  const auto count = static_cast<std::size_t>(input.record_count());
  if (count == 0) return {};
  try {
    platform::MemoryBudget own(bound);
    platform::MemoryBudget* budget = shared != nullptr ? shared.get() : &own;
    platform::BudgetReservation work;
    std::span<std::uint8_t> in_memory = input.memory_records();
    if (!in_memory.empty() && count <= UINT32_MAX && work.take(budget, count * sizeof(std::uint32_t))) {
      std::vector<std::uint32_t> order(count);
      for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
      const std::uint8_t* base = in_memory.data();
      std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        int c = compare(base + a * length, base + b * length);
        return c < 0 || (c == 0 && a < b);
      });
      for (const std::uint32_t i : order) {
        SortFailure failed = emit(base + i * length);
        if (!failed.ok()) return failed;
      }
      return {};
    }

    // Runs: as many records as fit what the budget has, with their
    // indexes.
    const std::size_t run_bytes =
        shared != nullptr ? std::max(kLeastRunBytes, left_after_reserve(*budget)) : budget->available();
    const std::size_t run_records = std::max<std::size_t>(2, run_bytes / (length + sizeof(std::uint32_t)));
    std::unique_ptr<platform::TempFile> runs =
        platform::TempFile::create(length, platform::kTempBlockBytes, shared);
    if (runs == nullptr) return sort_failure(at.memory, platform::FileError::NoMemory);
    std::vector<std::size_t> starts;
    {
      platform::BudgetReservation area;
      area.take(budget, run_records * (length + sizeof(std::uint32_t)), true);
      std::unique_ptr<std::uint8_t[]> run(new (std::nothrow) std::uint8_t[run_records * length]);
      if (run == nullptr) return sort_failure(at.memory, platform::FileError::NoMemory);
      std::vector<std::uint32_t> order(run_records);
      const std::uint8_t* base = run.get();
      for (std::size_t first = 0; first < count; first += run_records) {
        const std::size_t n = std::min(run_records, count - first);
        platform::FileResult<int> got =
            input.read_records(static_cast<std::int64_t>(first), {run.get(), n * length});
        if (!got.ok()) return sort_failure(at.read, got.error);
        for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
        std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n),
                  [&](std::uint32_t a, std::uint32_t b) {
                    int c = compare(base + a * length, base + b * length);
                    return c < 0 || (c == 0 && a < b);
                  });
        for (std::size_t i = 0; i < n; ++i) {
          platform::FileResult<int> put = runs->append({base + order[i] * length, length});
          if (!put.ok()) return sort_failure(at.write_run, put.error);
        }
        starts.push_back(first);
      }
    }
    starts.push_back(count);

    // Merge: each run reads through its own share of what the budget has,
    // at least one block.
    const std::size_t run_count = starts.size() - 1;
    const std::size_t block_records = (platform::kTempBlockBytes + length - 1) / length;
    const std::size_t merge_bytes = shared != nullptr ? left_after_reserve(*budget) : budget->available();
    const std::size_t per_run = std::max(block_records, merge_bytes / run_count / length);
    platform::BudgetReservation heads_area;
    heads_area.take(budget, run_count * per_run * length, true);
    std::unique_ptr<std::uint8_t[]> heads(new (std::nothrow) std::uint8_t[run_count * per_run * length]);
    if (heads == nullptr) return sort_failure(at.memory, platform::FileError::NoMemory);
    struct Cursor {
      std::size_t next;  // next record of the run not yet in the buffer
      std::size_t end;
      std::uint8_t* buffer;
      std::size_t at = 0;
      std::size_t have = 0;
    };
    std::vector<Cursor> cursors;
    cursors.reserve(run_count);
    std::size_t buffer_length = per_run * length;
    // A run's next records straight into its buffer: one read of the run
    // file for a buffer's worth.
    auto refill = [&](Cursor& c) -> SortFailure {
      const std::size_t n = std::min(per_run, c.end - c.next);
      platform::FileResult<int> got =
          runs->read_records(static_cast<std::int64_t>(c.next), {c.buffer, n * length});
      if (!got.ok()) return sort_failure(at.read_run, got.error);
      c.next += n;
      c.at = 0;
      c.have = n;
      return {};
    };
    std::vector<std::uint32_t> heap;
    heap.reserve(run_count);
    for (std::size_t r = 0; r < run_count; ++r) {
      cursors.push_back(Cursor{starts[r], starts[r + 1], heads.get() + r * buffer_length});
      SortFailure failed = refill(cursors.back());
      if (!failed.ok()) return failed;
      heap.push_back(static_cast<std::uint32_t>(r));
    }
    auto record_of = [&](std::uint32_t r) { return cursors[r].buffer + cursors[r].at * length; };
    // The heap's "less" puts the later of two heads below: the smallest
    // key, earliest run, comes to the front.
    auto later = [&](std::uint32_t a, std::uint32_t b) {
      int c = compare(record_of(a), record_of(b));
      return c > 0 || (c == 0 && a > b);
    };
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      const std::uint32_t r = heap.back();
      SortFailure failed = emit(record_of(r));
      if (!failed.ok()) return failed;
      Cursor& c = cursors[r];
      if (++c.at == c.have) {
        if (c.next == c.end) {
          heap.pop_back();
          continue;
        }
        failed = refill(c);
        if (!failed.ok()) return failed;
      }
      std::push_heap(heap.begin(), heap.end(), later);
    }
    return {};
  } catch (...) {
    return sort_failure(at.memory, platform::FileError::NoMemory);
  }
}

// A temporary file sorted within its own budget, or its memory bound.
template <class Compare, class Emit>
SortFailure sort_records(platform::TempFile& input, const Compare& compare, Emit&& emit,
                         const SortLocations& at) noexcept {
  return sort_source(input, compare, std::forward<Emit>(emit), at, input.budget(), input.memory_bound());
}

}  // namespace exec_sort
