#include "platform/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "platform/process.h"

namespace platform {
namespace {

constexpr int kLogCount = 5;

struct LogState {
  // -1 = closed. Tested without a lock before any line is formatted.
  std::atomic<int> fd[kLogCount] = {-1, -1, -1, -1, -1};
  // Held shared by each write and exclusively while a descriptor is
  // replaced or closed, so that no write reaches a descriptor that is
  // closed or already reused for another file.
  std::shared_mutex use[kLogCount];
  std::mutex mutex;  // guards opening, closing and the directory
  std::string directory;
};

LogState& state() {
  static LogState* s = new LogState;
  return *s;
}

int index_of(LogId id) { return static_cast<int>(id); }

std::string default_directory() {
  auto tmp = env_get("TMPDIR");
  if (tmp && !tmp->empty()) return *tmp;
  return "/tmp";
}

std::string join(const std::string& directory, const char* name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// A descriptor fit to hold a log: a regular file of this process's user
// that has no second name through which another user could read it.
bool is_private_regular_file(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// Opens the log file at `path` for appending, empty and owner-only; -1 when
// no safe file can be had. The log directory may be shared: O_NOFOLLOW
// refuses a planted symbolic link, O_NONBLOCK keeps a planted FIFO from
// blocking the open, and anything that is not a private regular file (a
// FIFO, another user's file, a hard link to a file elsewhere) is never
// written or truncated but unlinked and replaced by a new file of our own.
int open_log_file(const std::string& path) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags | O_CREAT, 0600);
  if (fd < 0 && errno == ELOOP) return -1;
  if (fd >= 0 && !is_private_regular_file(fd)) {
    ::close(fd);
    fd = -1;
  }
  if (fd >= 0) {
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return -1;
    }
  } else {
    // O_EXCL: whatever is planted between the unlink and the creation
    // makes the creation fail, and the log stays off.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return -1;
    if (!is_private_regular_file(fd)) {
      ::close(fd);
      return -1;
    }
  }
  // Whatever the umask or the earlier mode: owner-only. Writes block again
  // as a regular file's always do.
  int flags = ::fcntl(fd, F_GETFL);
  if (::fchmod(fd, 0600) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Writes all of `text` to `fd`; stops at the first failure.
void write_all(int fd, std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Puts `fd` (or -1) in the log's place and closes the descriptor it
// replaces once no write uses it any more.
void replace_descriptor(LogState& s, int index, int fd) {
  int old = -1;
  {
    std::unique_lock exclusive(s.use[index]);
    old = s.fd[index].exchange(fd);
  }
  if (old >= 0) ::close(old);
}

}  // namespace

const char* log_file_name(LogId id) {
  switch (id) {
    case LogId::Trace:
      return "ODBC.DBG";
    case LogId::Memory:
      return "MEMORY.DBG";
    case LogId::Sql:
      return "SQL.DBG";
    case LogId::Flight:
      return "BlackBox.DBG";
    case LogId::Engine:
      return "QUENMARK.DBG";
  }
  return "ODBC.DBG";
}

void log_set_directory(std::string_view directory) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  s.directory = std::string(directory);
}

std::string log_directory() {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  return s.directory.empty() ? default_directory() : s.directory;
}

std::string log_path(LogId id) { return join(log_directory(), log_file_name(id)); }

bool log_open(LogId id) {
  std::string path = log_path(id);
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  int fd = open_log_file(path);
  if (fd < 0) return false;
  if (fd == 0) {  // descriptor 0 means "closed" to the engine: keep it free
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    if (moved < 0) return false;
    fd = moved;
  }
  replace_descriptor(s, index_of(id), fd);
  return true;
}

bool log_is_open(LogId id) { return state().fd[index_of(id)].load(std::memory_order_relaxed) >= 0; }

void log_close(LogId id) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  replace_descriptor(s, index_of(id), -1);
}

void log_write(LogId id, std::string_view text) {
  LogState& s = state();
  int index = index_of(id);
  if (s.fd[index].load(std::memory_order_relaxed) < 0) return;
  std::shared_lock in_use(s.use[index]);
  int fd = s.fd[index].load(std::memory_order_relaxed);
  if (fd < 0) return;
  write_all(fd, text);
}

namespace {

// Formats into a stack buffer, or a heap one for the rare long line, and
// hands the text to `sink`.
template <class Sink>
void format_then(Sink&& sink, const char* format, va_list args) {
  char small[1024];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    sink(std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<std::size_t>(n));
  sink(std::string_view(big));
}

}  // namespace

void log_vprintf(LogId id, const char* format, va_list args) {
  if (!log_is_open(id)) return;
  format_then([id](std::string_view text) { log_write(id, text); }, format, args);
}

void log_printf(LogId id, const char* format, ...) {
  if (!log_is_open(id)) return;
  va_list args;
  va_start(args, format);
  log_vprintf(id, format, args);
  va_end(args);
}

LogFile::LogFile(const char* name) {
  std::string path = join(log_directory(), name);
  fd_ = open_log_file(path);
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::write(std::string_view text) {
  if (fd_ >= 0) write_all(fd_, text);
}

void LogFile::printf(const char* format, ...) {
  if (fd_ < 0) return;
  va_list args;
  va_start(args, format);
  format_then([this](std::string_view text) { write(text); }, format, args);
  va_end(args);
}

void trace(const char* format, ...) {
  if (!log_is_open(LogId::Trace)) return;
  va_list args;
  va_start(args, format);
  log_vprintf(LogId::Trace, format, args);
  va_end(args);
}

void flight(const char* format, ...) {
  if (!log_is_open(LogId::Flight)) return;
  va_list args;
  va_start(args, format);
  log_vprintf(LogId::Flight, format, args);
  va_end(args);
}

}  // namespace platform
