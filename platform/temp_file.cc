/*
 * Keeps a growing run of fixed-length records in memory while they fit, and in a temporary file
 * once they do not. Appending enlarges the buffer until the bound or the shared budget refuses,
 * then spills; from then on the buffer is a window over part of the file. Changed records in the
 * window form one dirty range, which must be flushed before the window moves, because the file is
 * stale there. Access by record number uses the window where it can and the file otherwise. The
 * default bound, the counters and the injected create failure are shared by the whole process.
 */
#include "platform/temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/profile.h"

namespace platform {
namespace {

constexpr std::size_t kDefaultSortMegabytes = 64;
constexpr std::size_t kMegabyte = std::size_t{1024} * 1024;
// A "Sort Memory" above this many megabytes is taken as this many.
constexpr std::size_t kMaxSortMegabytes = std::size_t{1} << 20;

// 0 means the setting has not been read yet.
std::atomic<std::size_t> memory_bound_bytes{0};
std::atomic<std::size_t> open_files{0};
std::atomic<std::size_t> file_reads{0};
std::atomic<long> create_fault_countdown{0};
std::atomic<FileError> create_fault_error{FileError::NoSpace};

// Counts one file creation down and tells whether it is the one to fail. With a countdown of 3,
// two creations pass, the third fails and the count rests at 0, which turns the fault off. A lost
// exchange reloads `left`, so threads creating files at once each take a different count.
bool create_fault_fires(FileError* error) {
  long left = create_fault_countdown.load();
  while (left > 0) {
    if (create_fault_countdown.compare_exchange_weak(left, left - 1)) {
      if (left != 1) return false;
      *error = create_fault_error.load();
      return true;
    }
  }
  return false;
}

std::size_t setting_memory_bound() {
  std::string text = profile_get(kDriverSection, "Sort Memory", "", 16, kOdbcinstIni);
  std::size_t megabytes = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), megabytes);
  // The number must fill the whole text: "128" gives 128 MiB, while "128 MB", an empty value, 0 or
  // a number too large for size_t gives the default. The cap is applied before the multiplication,
  // which keeps the product at 2^40 bytes or less.
  if (ec != std::errc() || end != text.data() + text.size() || megabytes == 0)
    megabytes = kDefaultSortMegabytes;
  return std::min(megabytes, kMaxSortMegabytes) * kMegabyte;
}

bool absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// A new owner-only file in the temporary directory, already unlinked.
FileResult<int> make_unlinked_file() {
  FileError injected = FileError::None;
  if (create_fault_fires(&injected)) return file_failure<int>(injected);
  std::string path;
  try {
    path = temp_directory();
    // The directory is never empty, because temp_directory answers only absolute paths, so back()
    // has a character to look at.
    if (path.back() != '/') path += '/';
    path += "varnholt-XXXXXX";
  } catch (...) {
    return file_failure<int>(FileError::NoMemory);
  }
  // mkostemp writes the name it chose over the X's in `path`, and the unlink below needs that
  // name. After the unlink the data lives only as long as the handle, so the kernel reclaims it
  // even if the process dies.
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd == -1) return file_failure<int>(file_error_from_errno(errno));
  unlink(path.c_str());
  if (fd == 0) {
    // Handle 0 means "closed" to the file calls; it happens when the
    // application runs with standard input closed.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // The error is taken before close, which may change errno.
    FileError error = moved == -1 ? file_error_from_errno(errno) : FileError::None;
    close(fd);
    if (moved == -1) return file_failure<int>(error);
    fd = moved;
  }
  fchmod(fd, S_IRUSR | S_IWUSR);
  // Unlinked and the process's own: no other handle can lock a byte of it.
  file_set_lock_free(fd);
  // Balanced by the destructor of the TempFile that takes the handle.
  open_files.fetch_add(1);
  return FileResult<int>{fd, FileError::None};
}

FileResult<int> done() { return FileResult<int>{0, FileError::None}; }

FileResult<std::int64_t> counted_read(int fd, std::int64_t offset, std::span<std::uint8_t> out) {
  // Relaxed is enough: the counter orders no other memory access.
  file_reads.fetch_add(1, std::memory_order_relaxed);
  return file_read(fd, offset, out);
}

}  // namespace

// Reads the setting on first use and keeps the result. Setting the bound to 0 makes the next call
// read the profile again.
std::size_t temp_memory_bound() {
  std::size_t bytes = memory_bound_bytes.load();
  if (bytes == 0) {
    bytes = setting_memory_bound();
    memory_bound_bytes.store(bytes);
  }
  return bytes;
}

void temp_set_memory_bound(std::size_t bytes) { memory_bound_bytes.store(bytes); }

// A relative path is passed over at each step, so files never land in whatever directory the
// process happens to be in.
std::string temp_directory() {
  std::string directory = profile_get(kDriverSection, "Temp Directory", "", 4096, kOdbcinstIni);
  if (absolute(directory)) return directory;
  const char* tmpdir = getenv("TMPDIR");
  if (tmpdir != nullptr && absolute(tmpdir)) return tmpdir;
  return "/tmp";
}

std::size_t temp_file_open_count() { return open_files.load(); }

std::size_t temp_file_read_count() { return file_reads.load(); }

// A limit of 0 stands for the process-wide bound. Exceptions end here as nullptr, since callers
// rely on noexcept.
std::shared_ptr<MemoryBudget> MemoryBudget::make(std::size_t limit) noexcept {
  try {
    return std::make_shared<MemoryBudget>(limit != 0 ? limit : temp_memory_bound());
  } catch (...) {
    return nullptr;
  }
}

void TempFile::Free::operator()(std::uint8_t* p) const { std::free(p); }

void temp_fail_nth_create(long n, FileError error) {
  // The error is stored before the countdown, so a thread that takes the last count finds the
  // matching error. An n of 0 or less turns the fault off.
  create_fault_error.store(error);
  create_fault_countdown.store(n < 0 ? 0 : n);
}

// Folds file errors into errno values; lock and sharing errors become EACCES, and an error without
// a case of its own becomes EIO.
std::int32_t temp_file_error_number(FileError error) noexcept {
  switch (error) {
    case FileError::None:
      return 0;
    case FileError::NotFound:
    case FileError::NotRegularFile:
      return ENOENT;
    case FileError::AccessDenied:
      return EACCES;
    case FileError::ReadOnlyFileSystem:
      return EROFS;
    case FileError::TooManyOpenFiles:
      return EMFILE;
    case FileError::NoSpace:
      return ENOSPC;
    case FileError::NoMemory:
      return ENOMEM;
    case FileError::InvalidArgument:
      return EINVAL;
    case FileError::SharingViolation:
    case FileError::LockConflict:
    case FileError::NotLocked:
      return EACCES;
    default:
      return EIO;
  }
}

TempFile::TempFile(std::size_t record_length, std::size_t memory_bound, std::shared_ptr<MemoryBudget> budget)
    : record_length_(record_length), bound_bytes_(memory_bound), budget_(std::move(budget)) {}

std::unique_ptr<TempFile> TempFile::create(std::size_t record_length, std::size_t memory_bound,
                                           std::shared_ptr<MemoryBudget> budget) noexcept {
  // The record length is a divisor throughout the class, so 0 is refused here.
  if (record_length == 0) return nullptr;
  std::size_t bound = memory_bound;
  // The budget is consulted before it is moved into the new object below. No file is made yet:
  // that waits for the first spill.
  if (bound == 0) bound = budget != nullptr ? budget->limit() : temp_memory_bound();
  return std::unique_ptr<TempFile>(new (std::nothrow) TempFile(record_length, bound, std::move(budget)));
}

// Takes ownership of `buffer` and settles the budget. capacity_ must change last, because it still
// tells how many bytes the old buffer was charged for.
void TempFile::set_buffer(std::uint8_t* buffer, std::size_t records) {
  if (buffer != buffer_.get()) {
    buffer_.reset(buffer);
  }
  if (budget_ != nullptr) {
    budget_->give(capacity_ * record_length_);
    budget_->force(records * record_length_);
  }
  capacity_ = records;
}

TempFile::~TempFile() {
  if (budget_ != nullptr) budget_->give(capacity_ * record_length_);
  if (fd_ > 0) {
    // The mark goes while the handle is still ours: once closed, its number may be given to
    // another file.
    file_clear_lock_free(fd_);
    close(fd_);
    open_files.fetch_sub(1);
  }
}

// The span covers the records in place and is empty once they are in a file. An append may move
// the buffer, so the span must not be kept across one.
std::span<std::uint8_t> TempFile::memory_records() {
  if (spilled() || buffer_ == nullptr) return {};
  return {buffer_.get(), static_cast<std::size_t>(count_) * record_length_};
}

// Before spilling: room for `records` records in all, growing the buffer
// geometrically up to the memory bound and as far as the budget allows.
// The buffer grows by realloc, which moves a large block's pages rather
// than copying them, so that growing never holds two buffers.
FileResult<int> TempFile::grow(std::size_t records) {
  // A value of 1 means there is room, and 0 means the caller must spill; 0 is not an error.
  if (records <= capacity_) return FileResult<int>{1, FileError::None};
  // At least one record is allowed, even when a single record is longer than the bound.
  const std::size_t bound_records = std::max<std::size_t>(1, bound_bytes_ / record_length_);
  if (records > bound_records) return FileResult<int>{0, FileError::None};
  // Doubling while small; by a quarter once past 4 MiB, so that a file's
  // unused room takes little of the statement's budget from the others.
  const std::size_t step = capacity_ * record_length_ < (std::size_t{4} << 20) ? capacity_ : capacity_ / 4;
  // With 8 MiB in use the step is 2 MiB, so 10 MiB is asked for, unless `records` needs more.
  // Bound and budget then trim the request, but never below `records`, as both were checked
  // against it.
  std::size_t wanted = std::max({records, capacity_ + step, kTempBlockBytes / record_length_});
  wanted = std::min(wanted, bound_records);
  if (budget_ != nullptr) {
    const std::size_t more = budget_->available() / record_length_;
    if (records - capacity_ > more) return FileResult<int>{0, FileError::None};
    wanted = std::min(wanted, capacity_ + more);
  }
  // On failure the old block is untouched and still owned by buffer_. On success realloc has
  // already disposed of it, so buffer_ must let go without freeing before it takes the new block.
  void* bigger = std::realloc(buffer_.get(), wanted * record_length_);
  if (bigger == nullptr) return file_failure<int>(FileError::NoMemory);
  (void)buffer_.release();
  set_buffer(static_cast<std::uint8_t*>(bigger), wanted);
  return FileResult<int>{1, FileError::None};
}

// Moves every record to a new temporary file; the buffer becomes a window
// of at least kTempBlockBytes at the end of the file, taken from the budget
// once the records' memory is given back.
FileResult<int> TempFile::spill() {
  // Rounded up to whole records; a record longer than kTempBlockBytes gets a window of one.
  const std::size_t window =
      std::max<std::size_t>(1, (kTempBlockBytes + record_length_ - 1) / record_length_);
  FileResult<int> made = make_unlinked_file();
  if (!made.ok()) return made;
  // Stored before the first write, so that the destructor closes the handle even if writing fails.
  fd_ = made.value;
  if (count_ > 0) {
    auto bytes = static_cast<std::size_t>(count_) * record_length_;
    FileResult<std::int64_t> wrote = file_write(fd_, 0, {buffer_.get(), bytes});
    if (!wrote.ok()) return file_failure<int>(wrote.error);
  }
  set_buffer(nullptr, 0);
  auto* block = static_cast<std::uint8_t*>(std::malloc(window * record_length_));
  if (block == nullptr) return file_failure<int>(FileError::NoMemory);
  set_buffer(block, window);
  // An empty window at the end of the file is the state in which append can go on filling
  // directly.
  window_first_ = count_;
  window_count_ = 0;
  dirty_first_ = dirty_end_ = 0;
  return done();
}

// Writes the dirty range to its place in the file. With 50-byte records, a window starting at
// record 100 and dirty records 104 up to 107, it writes 150 bytes from buffer offset 200 to file
// offset 5200. A failed write keeps the range, so the records still count as unsaved.
FileResult<int> TempFile::flush() {
  if (dirty_end_ <= dirty_first_) return done();
  const auto from = static_cast<std::size_t>(dirty_first_ - window_first_) * record_length_;
  const auto bytes = static_cast<std::size_t>(dirty_end_ - dirty_first_) * record_length_;
  FileResult<std::int64_t> wrote = file_write(fd_, dirty_first_ * static_cast<std::int64_t>(record_length_),
                                              {buffer_.get() + from, bytes});
  if (!wrote.ok()) return file_failure<int>(wrote.error);
  dirty_first_ = dirty_end_ = 0;
  return done();
}

FileResult<int> TempFile::load_window(std::int64_t first) {
  // The read below overwrites the buffer, so unsaved records must reach the file first.
  FileResult<int> flushed = flush();
  if (!flushed.ok()) return flushed;
  const auto records = std::min<std::size_t>(capacity_, static_cast<std::size_t>(count_ - first));
  const std::size_t bytes = records * record_length_;
  // Forget the old window first: after a failed read it holds nothing.
  window_first_ = count_;
  window_count_ = 0;
  FileResult<std::int64_t> got =
      counted_read(fd_, first * static_cast<std::int64_t>(record_length_), {buffer_.get(), bytes});
  if (!got.ok()) return file_failure<int>(got.error);
  // These records were counted as written, so a short read is a failure, not an end of file.
  if (got.value != static_cast<std::int64_t>(bytes)) return file_failure<int>(FileError::Other);
  window_first_ = first;
  window_count_ = records;
  return done();
}

FileResult<int> TempFile::append(std::span<const std::uint8_t> records) {
  // A partial record is refused before anything changes.
  if (records.size() % record_length_ != 0) return file_failure<int>(FileError::InvalidArgument);
  std::size_t left = records.size() / record_length_;
  const std::uint8_t* from = records.data();
  if (!spilled()) {
    const std::size_t bound_records = std::max<std::size_t>(1, bound_bytes_ / record_length_);
    const auto total = static_cast<std::size_t>(count_) + left;
    if (total <= bound_records) {
      FileResult<int> grown = grow(total);
      if (!grown.ok()) return grown;
      if (grown.value == 1) {
        if (left > 0)
          std::memcpy(buffer_.get() + static_cast<std::size_t>(count_) * record_length_, from,
                      records.size());
        count_ = static_cast<std::int64_t>(total);
        return done();
      }
    }
    FileResult<int> spilt = spill();
    if (!spilt.ok()) return spilt;
  }
  while (left > 0) {
    // New records can only join a window that ends at the last record and has room; otherwise it
    // is flushed and restarted at the end. Ten records into an empty window of four go in as 4, 4
    // and 2, with two flushes, and the last two stay dirty.
    if (window_first_ + static_cast<std::int64_t>(window_count_) != count_ || window_count_ == capacity_) {
      FileResult<int> flushed = flush();
      if (!flushed.ok()) return flushed;
      window_first_ = count_;
      window_count_ = 0;
    }
    const std::size_t n = std::min(left, capacity_ - window_count_);
    std::memcpy(buffer_.get() + window_count_ * record_length_, from, n * record_length_);
    // Runs before count_ moves, so a fresh range starts at the first new record; an earlier
    // unsaved range keeps its start.
    if (dirty_end_ <= dirty_first_) dirty_first_ = count_;
    window_count_ += n;
    count_ += static_cast<std::int64_t>(n);
    dirty_end_ = count_;
    from += n * record_length_;
    left -= n;
  }
  return done();
}

// A null value without an error means the end. The pointer leads into the buffer, so it holds only
// until a later call refills or moves it. The cursor advances only on success, so a failed load
// can be tried again at the same record.
FileResult<const std::uint8_t*> TempFile::read_next() {
  if (cursor_ >= count_) return FileResult<const std::uint8_t*>{nullptr, FileError::None};
  if (spilled()) {
    if (cursor_ < window_first_ || cursor_ >= window_first_ + static_cast<std::int64_t>(window_count_)) {
      // Loading from the cursor onward lets the following calls be served from memory until the
      // window is used up.
      FileResult<int> loaded = load_window(cursor_);
      if (!loaded.ok()) return file_failure<const std::uint8_t*>(loaded.error);
    }
    const std::uint8_t* record =
        buffer_.get() + static_cast<std::size_t>(cursor_ - window_first_) * record_length_;
    ++cursor_;
    return FileResult<const std::uint8_t*>{record, FileError::None};
  }
  const std::uint8_t* record = buffer_.get() + static_cast<std::size_t>(cursor_) * record_length_;
  ++cursor_;
  return FileResult<const std::uint8_t*>{record, FileError::None};
}

FileResult<int> TempFile::read_records(std::int64_t first, std::span<std::uint8_t> out) {
  if (out.size() % record_length_ != 0) return file_failure<int>(FileError::InvalidArgument);
  const auto n = static_cast<std::int64_t>(out.size() / record_length_);
  // Subtracting avoids overflow in first + n. With 10 records and n = 4, `first` may be at most 6;
  // an n above count_ makes the limit negative and refuses every `first`.
  if (first < 0 || first > count_ - n) return file_failure<int>(FileError::InvalidArgument);
  if (n == 0) return done();
  if (!spilled()) {
    std::memcpy(out.data(), buffer_.get() + static_cast<std::size_t>(first) * record_length_, out.size());
    return done();
  }
  const std::int64_t window_end = window_first_ + static_cast<std::int64_t>(window_count_);
  // A range wholly in the window must come from it, since the file may lack the latest changes.
  if (first >= window_first_ && first + n <= window_end) {
    std::memcpy(out.data(), buffer_.get() + static_cast<std::size_t>(first - window_first_) * record_length_,
                out.size());
    return done();
  }
  // A few records outside the window: the window moves to them, so that
  // reading by ascending number (a fetch in sorted order) reads blocks.
  if (static_cast<std::size_t>(n) <= capacity_ / 4) {
    FileResult<int> loaded = load_window(first);
    if (!loaded.ok()) return loaded;
    std::memcpy(out.data(), buffer_.get() + static_cast<std::size_t>(first - window_first_) * record_length_,
                out.size());
    return done();
  }
  // Everything outside the window is in the file; the window is once
  // flushed.
  if (first < window_end && first + n > window_first_) {
    FileResult<int> flushed = flush();
    if (!flushed.ok()) return flushed;
  }
  // A large read goes straight to the caller's memory and leaves the window where it is.
  FileResult<std::int64_t> got = counted_read(fd_, first * static_cast<std::int64_t>(record_length_), out);
  if (!got.ok()) return file_failure<int>(got.error);
  if (got.value != static_cast<std::int64_t>(out.size())) return file_failure<int>(FileError::Other);
  return done();
}

// Replaces existing records only; count_ never changes here, and new records go through append.
FileResult<int> TempFile::write_records(std::int64_t first, std::span<const std::uint8_t> records) {
  if (records.size() % record_length_ != 0) return file_failure<int>(FileError::InvalidArgument);
  const auto n = static_cast<std::int64_t>(records.size() / record_length_);
  if (first < 0 || first > count_ - n) return file_failure<int>(FileError::InvalidArgument);
  if (n == 0) return done();
  if (!spilled()) {
    std::memcpy(buffer_.get() + static_cast<std::size_t>(first) * record_length_, records.data(),
                records.size());
    return done();
  }
  const std::int64_t window_end = window_first_ + static_cast<std::int64_t>(window_count_);
  if (first >= window_first_ && first + n <= window_end) {
    std::memcpy(buffer_.get() + static_cast<std::size_t>(first - window_first_) * record_length_,
                records.data(), records.size());
    if (dirty_end_ <= dirty_first_) {
      dirty_first_ = first;
      dirty_end_ = first + n;
    } else {
      // One range covers both changes: dirty records 2 up to 4 and a write of record 8 give 2 up
      // to 9. The records between are written again with the same contents, which the window
      // holds.
      dirty_first_ = std::min(dirty_first_, first);
      dirty_end_ = std::max(dirty_end_, first + n);
    }
    return done();
  }
  if (first < window_end && first + n > window_first_) {
    // The write covers part of the window: the window would go stale, so
    // it is written out and dropped.
    FileResult<int> flushed = flush();
    if (!flushed.ok()) return flushed;
    window_first_ = count_;
    window_count_ = 0;
  }
  FileResult<std::int64_t> wrote =
      file_write(fd_, first * static_cast<std::int64_t>(record_length_), records);
  if (!wrote.ok()) return file_failure<int>(wrote.error);
  return done();
}

}  // namespace platform
