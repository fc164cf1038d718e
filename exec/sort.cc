#include "exec/sort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/compare.h"
#include "engine/field_types.h"
#include "engine/little_endian.h"
#include "exec/result_record.h"
#include "exec/sort_merge.h"
#include "platform/log.h"
#include "platform/temp_file.h"

namespace {

using exec_sort::sort_failure;
using exec_sort::SortFailure;
using exec_sort::SortLocations;
using platform::FileError;
using platform::TempFile;

// One ORDER BY key, as the comparison reads it.
struct SortKey {
  // Counted from the start of the sort record, so it includes the 4-byte result number in front of
  // the keys.
  std::size_t offset;
  std::size_t length;
  std::int32_t sql_type;
  bool descending;
  bool choice;         // CHAR key of a choice field: its stored bytes
  bool unsigned_byte;  // one-byte SMALLINT key of a 'U' field
};

// A negative offset or length becomes 0, since the cast to an unsigned size would turn it into a
// huge one. A key of length 0 compares equal in compare_key and leaves the order to the next key.
SortKey key_of(const ORDITEM* item) {
  const COL* column = item->column;
  SortKey key{};
  key.offset = static_cast<std::size_t>(std::max(0, item->key_offset));
  key.length = static_cast<std::size_t>(std::max(0, item->key_length));
  key.sql_type = item->sql_type;
  key.descending = item->direction == 'D';
  key.choice = column != nullptr && column->field_type == kFieldChoice;
  key.unsigned_byte = column != nullptr && column->data_type == 'U';
  return key;
}

int sign(double difference, double tolerance) {
  if (std::isnan(difference)) return 0;
  if (std::fabs(difference) < tolerance) return 0;
  return difference < 0 ? -1 : 1;
}

template <class T>
int order_of(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// A float or double key whose last byte is 0x80 is the blank image of its
// field (exec/result_record.cc copies the stored bytes).
bool blank_number(const std::uint8_t* key, std::size_t size) { return key[size - 1] == 0x80; }

// Blank numbers sort together, before every value.
int blanks_first(bool a_blank, bool b_blank) { return a_blank == b_blank ? 0 : (a_blank ? -1 : 1); }

// Unsigned bytes up to the first NUL of both. Eight bytes at a time while
// they are equal and hold no NUL (most of a key); the bytes of the first
// word that is not are compared one by one.
int compare_key_text(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t wa;
    std::uint64_t wb;
    std::memcpy(&wa, a + i, 8);
    std::memcpy(&wb, b + i, 8);
    if (wa != wb || ((wa - kOnes) & ~wa & kHighs) != 0) break;
  }
  for (; i < length; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

int compare_key(const SortKey& key, const std::uint8_t* record_a, const std::uint8_t* record_b) {
  const std::uint8_t* a = record_a + key.offset;
  const std::uint8_t* b = record_b + key.offset;
  std::span<const std::uint8_t> sa{a, key.length};
  std::span<const std::uint8_t> sb{b, key.length};
  switch (key.sql_type) {
    case SQL_CHAR:
      if (key.choice) return key.length == 0 ? 0 : std::memcmp(a, b, key.length);
      // The key already holds the text mapped through the collating table.
      return compare_key_text(a, b, key.length);
    case SQL_TINYINT:
      if (key.length < 1) return 0;
      return order_of(static_cast<std::int8_t>(a[0]), static_cast<std::int8_t>(b[0]));
    case SQL_BIT:
      if (key.length < 1) return 0;
      return order_of(a[0], b[0]);
    case SQL_SMALLINT:
      if (key.length == 1) {
        if (key.unsigned_byte) return order_of(a[0], b[0]);
        return order_of(static_cast<std::int8_t>(a[0]), static_cast<std::int8_t>(b[0]));
      }
      if (key.length < 2) return 0;
      return order_of(static_cast<std::int16_t>(le16(sa, 0)), static_cast<std::int16_t>(le16(sb, 0)));
    case SQL_INTEGER:
      if (key.length < 4) return 0;
      return order_of(static_cast<std::int32_t>(le32(sa, 0)), static_cast<std::int32_t>(le32(sb, 0)));
    case SQL_REAL: {
      if (key.length < 4) return 0;
      if (blank_number(a, 4) || blank_number(b, 4))
        return blanks_first(blank_number(a, 4), blank_number(b, 4));
      const auto fa = std::bit_cast<float>(le32(sa, 0));
      const auto fb = std::bit_cast<float>(le32(sb, 0));
      return sign(static_cast<double>(fa) - static_cast<double>(fb), 1e-7);
    }
    case SQL_DOUBLE: {
      if (key.length < 8) return 0;
      if (blank_number(a, 8) || blank_number(b, 8))
        return blanks_first(blank_number(a, 8), blank_number(b, 8));
      const std::uint64_t ua = le32(sa, 0) | (std::uint64_t{le32(sa, 4)} << 32);
      const std::uint64_t ub = le32(sb, 0) | (std::uint64_t{le32(sb, 4)} << 32);
      return sign(std::bit_cast<double>(ua) - std::bit_cast<double>(ub), 1e-15);
    }
    case SQL_DATE:
      return std::memcmp(a, b, std::min<std::size_t>(8, key.length));
    case SQL_TIME:
      return std::memcmp(a, b, std::min<std::size_t>(6, key.length));
    default:
      return 0;
  }
}

int compare_keys(const std::vector<SortKey>& keys, const std::uint8_t* a, const std::uint8_t* b) {
  for (const SortKey& key : keys) {
    int c = compare_key(key, a, b);
    // Picks the opposite sign instead of negating, because memcmp may return any int and the
    // smallest one has no negative.
    if (c != 0) return key.descending ? (c < 0 ? 1 : -1) : c;
  }
  return 0;
}

// The slot of a text field in the result record.
struct TextSlot {
  std::size_t offset;
  std::size_t length;
};

// The text-field slots of the select list, in record order, each within a
// record of `length` bytes.
std::vector<TextSlot> text_slots(SELITEM* select_list, std::size_t length) {
  std::vector<TextSlot> slots;
  for (SELITEM* item = select_list; item != nullptr; item = item->next) {
    const COL* col = ODBC_SQL_item_column(item->expression);
    if (col == nullptr || item->length <= 0 || item->offset < 5 || col->data_type != 'C') continue;
    if (col->field_type != kFieldText && col->field_type != kFieldNumericString) continue;
    const auto offset = static_cast<std::size_t>(item->offset);
    const auto size = static_cast<std::size_t>(item->length);
    if (offset + size > length) continue;
    slots.push_back({offset, size});
  }
  std::sort(slots.begin(), slots.end(),
            [](const TextSlot& a, const TextSlot& b) { return a.offset < b.offset; });
  return slots;
}

// DISTINCT's comparison of two result records, past their header: text
// fields through the collating table, as WHERE compares them (so two texts
// WHERE finds equal are one value), every other byte as it is.
int compare_result_records(const std::vector<TextSlot>& texts, const std::uint8_t* sort_table,
                           std::size_t length, const std::uint8_t* a, const std::uint8_t* b) {
  std::size_t at = 5;
  for (const TextSlot& slot : texts) {
    if (slot.offset < at) continue;
    if (slot.offset > at) {
      if (int c = std::memcmp(a + at, b + at, slot.offset - at); c != 0) return c;
    }
    if (int c = QMI_compare_text(sort_table, {a + slot.offset, slot.length}, {b + slot.offset, slot.length},
                                 slot.length);
        c != 0)
      return c;
    at = slot.offset + slot.length;
  }
  return at < length ? std::memcmp(a + at, b + at, length - at) : 0;
}

// A hash of a result record that agrees with compare_result_records: two
// records it finds equal hash alike. A text slot adds its bytes mapped
// through the collating table up to the first byte that maps as NUL does
// (the comparison stops at a NUL whose partner maps equal to it), every
// other byte is added as it is.
std::uint64_t hash_result_record(const std::vector<TextSlot>& texts, const std::uint8_t* sort_table,
                                 std::size_t length, const std::uint8_t* record) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  auto add = [&h](std::uint8_t byte) { h = (h ^ byte) * 0x100000001b3ULL; };
  std::size_t at = 5;
  for (const TextSlot& slot : texts) {
    if (slot.offset < at) continue;
    for (; at < slot.offset; ++at) add(record[at]);
    const std::uint8_t stop = sort_table[0];
    for (std::size_t i = 0; i < slot.length; ++i) {
      const std::uint8_t mapped = sort_table[record[slot.offset + i]];
      if (mapped == stop) break;
      add(mapped);
    }
    add(0);
    at = slot.offset + slot.length;
  }
  for (; at < length; ++at) add(record[at]);
  return h;
}

// The distinct rows met so far, for DISTINCT by hashing: each first
// occurrence's bytes, found through an open-addressed table of their
// hashes. Its memory comes from the budget; insert answers false when the
// budget cannot hold one more row.
class DistinctRows {
 public:
  DistinctRows(std::size_t length, platform::MemoryBudget* budget, std::size_t limit)
      : length_(length), budget_(budget), limit_(limit) {}

  // Finds a row equal to `record` (by `equal`), else keeps `record`:
  // 1 found, 0 kept, -1 no room.
  template <class Equal>
  int find_or_keep(const std::uint8_t* record, std::uint64_t hash, const Equal& equal) {
    if (slots_.empty() && !resize(64)) return -1;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) break;
      if (hashes_[slot - 1] == hash && equal(rows_.data() + (slot - 1) * length_, record)) return 1;
    }
    if ((hashes_.size() + 1) * 2 > slots_.size() && !resize(slots_.size() * 2)) return -1;
    if (!room(length_ + sizeof(std::uint64_t))) return -1;
    rows_.insert(rows_.end(), record, record + length_);
    hashes_.push_back(hash);
    mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<std::uint32_t>(hashes_.size());
    return 0;
  }

 private:
  bool room(std::size_t bytes) {
    if (held_ + bytes > limit_) return false;
    if (!area_.take(budget_, bytes)) return false;
    held_ += bytes;
    return true;
  }
  bool resize(std::size_t size) {
    if (!room((size - slots_.size()) * sizeof(std::uint32_t))) return false;
    slots_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t n = 0; n < hashes_.size(); ++n) {
      std::size_t i = hashes_[n] & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = static_cast<std::uint32_t>(n + 1);
    }
    return true;
  }

  std::size_t length_;
  platform::MemoryBudget* budget_;
  std::size_t limit_;
  std::size_t held_ = 0;
  platform::BudgetReservation area_;
  std::vector<std::uint8_t> rows_;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> slots_;
};

// Posts a sort failure: S1001 for memory, else S1000 with the file's
// error number.
int post(STMT* stmt, const SortFailure& failed) {
  if (failed.error == FileError::NoMemory) {
    SQLPostError(stmt->error, "S1001", failed.location);
  } else {
    SQLPostError(stmt->error, "S1000", failed.location, platform::temp_file_error_number(failed.error));
  }
  return -1;
}

int post(STMT* stmt, std::uint32_t location, FileError error) {
  return post(stmt, sort_failure(location, error));
}

// The trace prints 32 bits, so a larger size is shown as 4294967295 instead of wrapping round to a
// small number.
unsigned memory_trace_value(std::size_t bytes) {
  return static_cast<unsigned>(std::min<std::size_t>(bytes, 0xFFFFFFFFu));
}

// The file a sorted copy is written to: in memory when the original was,
// else spilled from its first block on (it is as large as the original).
std::unique_ptr<TempFile> sorted_copy_for(const TempFile& original) {
  return TempFile::create(original.record_length(),
                          original.spilled() ? platform::kTempBlockBytes : original.memory_bound(),
                          original.budget());
}

// Sorts `file` into a new file by `compare` and puts the new file in its
// place, rewound.
template <class Compare>
int sort_in_place(STMT* stmt, TempFile*& file, const Compare& compare, const SortLocations& at,
                  std::uint32_t write_location) {
  // The copy is filled completely before the original is touched. On a failure the unique_ptr
  // frees the copy and the statement still owns its unsorted file.
  std::unique_ptr<TempFile> sorted = sorted_copy_for(*file);
  if (sorted == nullptr) return post(stmt, at.memory, FileError::NoMemory);
  const std::size_t length = file->record_length();
  SortFailure failed = exec_sort::sort_records(
      *file, compare,
      [&](const std::uint8_t* record) -> SortFailure {
        platform::FileResult<int> put = sorted->append({record, length});
        return put.ok() ? SortFailure{} : sort_failure(write_location, put.error);
      },
      at);
  if (!failed.ok()) return post(stmt, failed);
  delete file;
  // `file` refers to the statement's own pointer, so this hands the copy over to the statement;
  // pointers to the old file taken earlier are dangling now.
  file = sorted.release();
  file->rewind();
  return 0;
}

// The sort file and the results file read as one source of joined
// records: sort record n followed by result record n (the executor writes
// them in step, so both files hold one record per selected row).
class JoinedFiles {
 public:
  JoinedFiles(TempFile& sort, TempFile& results) : sort_(sort), results_(results) {}
  std::size_t record_length() const { return sort_.record_length() + results_.record_length(); }
  std::int64_t record_count() const { return sort_.record_count(); }
  std::span<std::uint8_t> memory_records() { return {}; }
  platform::FileResult<int> read_records(std::int64_t first, std::span<std::uint8_t> out) {
    const std::size_t s = sort_.record_length();
    const std::size_t r = results_.record_length();
    const std::size_t total = out.size() / (s + r);
    // A block's worth of each file at a time, so that both read through
    // their windows.
    const std::size_t chunk = std::max<std::size_t>(1, platform::kTempBlockBytes / 4 / std::max(s, r));
    if (sort_part_.size() < chunk * s) sort_part_.resize(chunk * s);
    if (result_part_.size() < chunk * r) result_part_.resize(chunk * r);
    for (std::size_t done = 0; done < total; done += chunk) {
      const std::size_t n = std::min(chunk, total - done);
      const auto at = first + static_cast<std::int64_t>(done);
      platform::FileResult<int> got = sort_.read_records(at, {sort_part_.data(), n * s});
      if (!got.ok()) return got;
      got = results_.read_records(at, {result_part_.data(), n * r});
      if (!got.ok()) return got;
      for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* to = out.data() + (done + i) * (s + r);
        std::memcpy(to, sort_part_.data() + i * s, s);
        std::memcpy(to + s, result_part_.data() + i * r, r);
      }
    }
    return platform::FileResult<int>{0, FileError::None};
  }

 private:
  TempFile& sort_;
  TempFile& results_;
  std::vector<std::uint8_t> sort_part_;
  std::vector<std::uint8_t> result_part_;
};

// ORDER BY over a spilled results file: the joined records are sorted and
// written out as a new results file in sorted order and a new sort file
// whose record n names result record n, so that fetching in sorted order
// reads both files front to back, a block at a time, instead of seeking to
// every result record. The status bytes of DISTINCT travel with their
// records.
int sort_joined(STMT* stmt, const std::vector<SortKey>& keys) {
  TempFile& sort = *stmt->sort_file;
  TempFile& results = *stmt->results_file;
  if (sort.record_count() != results.record_count()) return post(stmt, 42122, FileError::InvalidArgument);
  // The sort file's memory goes back to the budget for the runs.
  platform::FileResult<int> spilt = sort.spill_now();
  if (!spilt.ok()) return post(stmt, 42115, spilt.error);
  const std::size_t s = sort.record_length();
  const std::size_t r = results.record_length();
  std::unique_ptr<TempFile> sorted_keys = TempFile::create(s, platform::kTempBlockBytes, results.budget());
  std::unique_ptr<TempFile> sorted_results = TempFile::create(r, platform::kTempBlockBytes, results.budget());
  std::vector<std::uint8_t> key_record;
  try {
    key_record.resize(s);
  } catch (...) {
    return post(stmt, 42121, FileError::NoMemory);
  }
  if (sorted_keys == nullptr || sorted_results == nullptr) return post(stmt, 42121, FileError::NoMemory);
  JoinedFiles joined(sort, results);
  auto compare = [&keys](const std::uint8_t* a, const std::uint8_t* b) { return compare_keys(keys, a, b); };
  std::uint32_t position = 0;
  SortFailure failed = exec_sort::sort_source(
      joined, compare,
      [&](const std::uint8_t* record) -> SortFailure {
        std::memcpy(key_record.data(), record, s);
        put_le32(key_record, 0, position++);
        platform::FileResult<int> put = sorted_keys->append(key_record);
        if (put.ok()) put = sorted_results->append({record + s, r});
        return put.ok() ? SortFailure{} : sort_failure(42116, put.error);
      },
      SortLocations{42121, 42122, 42115, 42117}, results.budget(), results.memory_bound());
  if (!failed.ok()) return post(stmt, failed);
  delete stmt->sort_file;
  stmt->sort_file = sorted_keys.release();
  delete stmt->results_file;
  stmt->results_file = sorted_results.release();
  stmt->sort_file->rewind();
  stmt->results_file->rewind();
  return 0;
}

// ORDER BY over a sort file in memory: the records are put in order where
// they lie, following the cycles of the sorted order with one spare
// record, so that no sorted copy is held beside them. False when the
// budget cannot hold the order (the file is then sorted by runs).
bool sort_in_memory(TempFile& file, const std::vector<SortKey>& keys) {
  std::span<std::uint8_t> records = file.memory_records();
  const std::size_t length = file.record_length();
  const auto count = static_cast<std::size_t>(file.record_count());
  if (records.empty() || count > UINT32_MAX) return false;
  platform::BudgetReservation area;
  if (!area.take(file.budget().get(), count * sizeof(std::uint32_t) + length)) return false;
  std::vector<std::uint32_t> order;
  std::vector<std::uint8_t> spare;
  try {
    order.resize(count);
    spare.resize(length);
  } catch (...) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::uint8_t* base = records.data();
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    int c = compare_keys(keys, base + a * length, base + b * length);
    return c < 0 || (c == 0 && a < b);
  });
  // Place i is to receive record order[i].
  for (std::size_t i = 0; i < count; ++i) {
    if (order[i] == i) continue;
    std::memcpy(spare.data(), base + i * length, length);
    std::size_t j = i;
    while (order[j] != i) {
      const std::size_t k = order[j];
      std::memcpy(base + j * length, base + k * length, length);
      order[j] = static_cast<std::uint32_t>(j);
      j = k;
    }
    std::memcpy(base + j * length, spare.data(), length);
    order[j] = static_cast<std::uint32_t>(j);
  }
  return true;
}

// Sets the status byte of every result record whose bit is set.
int mark_duplicates(STMT* stmt, TempFile& results, const std::vector<std::uint64_t>& marks) {
  // Bit n of the marks stands for the record at position n: record 70 is bit 6 of word 1. This
  // relies on the sequence number in a result record being its position in the file. The status
  // byte is at offset 4, behind that number.
  const std::size_t length = results.record_length();
  const auto count = static_cast<std::size_t>(results.record_count());
  auto marked = [&marks](std::size_t n) { return (marks[n / 64] >> (n % 64) & 1) != 0; };
  std::span<std::uint8_t> in_memory = results.memory_records();
  if (!in_memory.empty()) {
    for (std::size_t n = 0; n < count; ++n)
      if (marked(n)) in_memory[n * length + 4] = 255;
    return 0;
  }
  // Spilled: one pass in blocks, writing back only the blocks with a mark.
  const std::size_t block_records = std::max<std::size_t>(1, 16 * platform::kTempBlockBytes / length);
  // The block holds whole records only, and at least one, so a record larger than 16 temporary
  // file blocks still fits.
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[block_records * length]);
  if (block == nullptr) return post(stmt, 42152, FileError::NoMemory);
  for (std::size_t first = 0; first < count; first += block_records) {
    const std::size_t n = std::min(block_records, count - first);
    bool any = false;
    for (std::size_t i = 0; i < n && !any; ++i) any = marked(first + i);
    if (!any) continue;
    std::span<std::uint8_t> records{block.get(), n * length};
    platform::FileResult<int> got = results.read_records(static_cast<std::int64_t>(first), records);
    if (!got.ok()) return post(stmt, 42156, got.error);
    for (std::size_t i = 0; i < n; ++i)
      if (marked(first + i)) records[i * length + 4] = 255;
    platform::FileResult<int> put = results.write_records(static_cast<std::int64_t>(first), records);
    if (!put.ok()) return post(stmt, 42158, put.error);
  }
  return 0;
}

// DISTINCT in one pass over the results in record order, the rows met so
// far kept by their hash: the first of each group of equal rows survives,
// as with the sort, and no sort is needed while the distinct rows fit a
// quarter of the budget (or of the file's bound). 1 done, the duplicates
// marked and counted; 0 when they outgrow it (nothing marked); -1 after
// posting.
template <class Compare>
int distinct_by_hash(STMT* stmt, TempFile& results, const std::vector<TextSlot>& texts,
                     const std::uint8_t* sort_table, const Compare& compare,
                     std::vector<std::uint64_t>& marks, std::int32_t& duplicates) {
  const std::size_t length = results.record_length();
  const auto count = static_cast<std::size_t>(results.record_count());
  platform::MemoryBudget* budget = results.budget().get();
  const std::size_t limit = (budget != nullptr ? budget->available() : results.memory_bound()) / 4;
  DistinctRows rows(length, budget, limit);
  auto equal = [&compare](const std::uint8_t* a, const std::uint8_t* b) { return compare(a, b) == 0; };
  std::int32_t found = 0;
  auto visit = [&](const std::uint8_t* record, std::size_t n) -> int {
    const std::uint64_t h = hash_result_record(texts, sort_table, length, record);
    const int seen = rows.find_or_keep(record, h, equal);
    if (seen == 1) {
      marks[n / 64] |= std::uint64_t{1} << (n % 64);
      ++found;
    }
    return seen;
  };
  try {
    std::span<std::uint8_t> in_memory = results.memory_records();
    if (!in_memory.empty()) {
      for (std::size_t n = 0; n < count; ++n)
        if (visit(in_memory.data() + n * length, n) < 0) return 0;
    } else {
      const std::size_t block_records = std::max<std::size_t>(1, 16 * platform::kTempBlockBytes / length);
      std::vector<std::uint8_t> block(block_records * length);
      for (std::size_t first = 0; first < count; first += block_records) {
        const std::size_t n = std::min(block_records, count - first);
        platform::FileResult<int> got =
            results.read_records(static_cast<std::int64_t>(first), {block.data(), n * length});
        if (!got.ok()) return post(stmt, 42153, got.error);
        for (std::size_t i = 0; i < n; ++i)
          if (visit(block.data() + i * length, first + i) < 0) return 0;
      }
    }
  } catch (...) {
    return 0;
  }
  duplicates = found;
  return 1;
}

}  // namespace

// Gives the same order as the sort of the key file, since both go through compare_key. The keys
// are derived anew on each call, which needs no allocation and so cannot throw.
int ODBC_SQL_compare_sort_keys(const ORDITEM* order_by, const std::uint8_t* a,
                               const std::uint8_t* b) noexcept {
  for (const ORDITEM* item = order_by; item != nullptr; item = item->next) {
    const SortKey key = key_of(item);
    int c = compare_key(key, a, b);
    if (c != 0) return key.descending ? (c < 0 ? 1 : -1) : c;
  }
  return 0;
}

int ODBC_SQL_sort_tag_file(STMT* stmt) {
  platform::trace("ODBC_SQL_sort_tag_file (%p)\n", static_cast<void*>(stmt));
  if (stmt->sort_file == nullptr) return post(stmt, 42122, FileError::InvalidArgument);
  platform::trace("Maximum memory available: %u\n", memory_trace_value(stmt->sort_file->memory_bound()));
  platform::trace("Records: %ld\n", static_cast<long>(stmt->row_total));
  if (stmt->sort_file->record_count() == 0) {
    stmt->sort_file->rewind();
    return 0;
  }
  std::vector<SortKey> keys;
  try {
    for (const ORDITEM* item = stmt->order_by; item != nullptr; item = item->next)
      keys.push_back(key_of(item));
  } catch (...) {
    return post(stmt, 42121, FileError::NoMemory);
  }
  platform::trace("Sorting Table\n");
  if (stmt->results_file != nullptr && stmt->results_file->spilled()) {
    if (sort_joined(stmt, keys) < 0) return -1;
    platform::trace("Table Sorted\n");
    return 0;
  }
  if (sort_in_memory(*stmt->sort_file, keys)) {
    stmt->sort_file->rewind();
    platform::trace("Table Sorted\n");
    return 0;
  }
  // The order does not fit beside the records: they go to the file, giving
  // their memory to the runs.
  if (platform::FileResult<int> spilt = stmt->sort_file->spill_now(); !spilt.ok())
    return post(stmt, 42115, spilt.error);
  auto compare = [&keys](const std::uint8_t* a, const std::uint8_t* b) { return compare_keys(keys, a, b); };
  // Reading the sort file, writing a run, reading a run back, writing the
  // sorted file.
  if (sort_in_place(stmt, stmt->sort_file, compare, SortLocations{42121, 42122, 42115, 42117}, 42116) < 0)
    return -1;
  platform::trace("Table Sorted\n");
  return 0;
}

int ODBC_SQL_sort_distinct_file(STMT* stmt) {
  platform::trace("ODBC_SQL_sort_distinct_file (%p)\n", static_cast<void*>(stmt));
  TempFile* results = stmt->results_file;
  if (results == nullptr) return post(stmt, 42153, FileError::InvalidArgument);
  platform::trace("Maximum memory available: %u\n", memory_trace_value(results->memory_bound()));
  platform::trace("Records: %ld\n", static_cast<long>(stmt->row_total));
  const std::size_t length = results->record_length();
  const auto count = static_cast<std::size_t>(results->record_count());
  if (count == 0 || length < 5) {
    results->rewind();
    return 0;
  }
  std::vector<std::uint64_t> marks;
  std::vector<std::uint8_t> previous;
  try {
    marks.assign((count + 63) / 64, 0);
  } catch (...) {
    return post(stmt, 42151, FileError::NoMemory);
  }
  try {
    previous.assign(length, 0);
  } catch (...) {
    return post(stmt, 42152, FileError::NoMemory);
  }
  std::vector<TextSlot> texts;
  const std::uint8_t* sort_table = QM_sort_table();
  try {
    if (sort_table != nullptr) texts = text_slots(stmt->select_list, length);
  } catch (...) {
    return post(stmt, 42151, FileError::NoMemory);
  }
  auto compare = [&texts, sort_table, length](const std::uint8_t* a, const std::uint8_t* b) {
    return compare_result_records(texts, sort_table, length, a, b);
  };
  bool have_previous = false;
  std::int32_t duplicates = 0;
  const int hashed = distinct_by_hash(stmt, *results, texts, sort_table, compare, marks, duplicates);
  if (hashed < 0) return -1;
  if (hashed == 1) {
    platform::trace("Distinct Table Hashed\n");
    if (duplicates > 0 && mark_duplicates(stmt, *results, marks) < 0) return -1;
    stmt->row_count -= duplicates;
    results->rewind();
    return 0;
  }
  std::fill(marks.begin(), marks.end(), 0);
  platform::trace("Sorting Distinct Table\n");
  SortFailure failed = exec_sort::sort_records(
      *results, compare,
      [&](const std::uint8_t* record) -> SortFailure {
        if (have_previous && compare(previous.data(), record) == 0) {
          const auto number = static_cast<std::int32_t>(le32({record, 4}, 0));
          if (number < 0 || static_cast<std::size_t>(number) >= count)
            return sort_failure(42155, FileError::InvalidArgument);
          const auto n = static_cast<std::size_t>(number);
          marks[n / 64] |= std::uint64_t{1} << (n % 64);
          ++duplicates;
        } else {
          std::memcpy(previous.data(), record, length);
          have_previous = true;
        }
        return {};
      },
      SortLocations{42151, 42153, 42145, 42147});
  if (!failed.ok()) return post(stmt, failed);
  platform::trace("Distinct Table Sorted\n");
  if (duplicates > 0 && mark_duplicates(stmt, *results, marks) < 0) return -1;
  stmt->row_count -= duplicates;
  results->rewind();
  return 0;
}

// Puts the record numbers collected by the index union in ascending order. That lets index_union
// find a number found by several entries by looking at its predecessor only, and read the table in
// record order.
int ODBC_SQL_sort_subset(STMT* stmt) {
  platform::trace("ODBC_SQL_sort_subset (%p)\n", static_cast<void*>(stmt));
  if (stmt->subset_file == nullptr || stmt->subset_file->record_length() != 4)
    return post(stmt, 42132, FileError::InvalidArgument);
  platform::trace("Maximum memory available: %u\n", memory_trace_value(stmt->subset_file->memory_bound()));
  platform::trace("Records: %ld\n", static_cast<long>(stmt->row_total));
  if (stmt->subset_file->record_count() == 0) {
    stmt->subset_file->rewind();
    return 0;
  }
  platform::trace("Array Size: %u\n",
                  memory_trace_value(static_cast<std::size_t>(stmt->subset_file->record_count()) * 4));
  auto compare = [](const std::uint8_t* a, const std::uint8_t* b) {
    // Compared as numbers, not with memcmp: in little-endian bytes 256 (00 01 00 00) would come
    // before 1 (01 00 00 00).
    return order_of(static_cast<std::int32_t>(le32({a, 4}, 0)), static_cast<std::int32_t>(le32({b, 4}, 0)));
  };
  platform::trace("Sorting Subset\n");
  if (sort_in_place(stmt, stmt->subset_file, compare, SortLocations{42131, 42132, 42134, 42133}, 42134) < 0)
    return -1;
  platform::trace("Subset Sorted\n");
  return 0;
}
