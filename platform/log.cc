#include "platform/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/process.h"

namespace platform {
namespace {

constexpr int kLogCount = 5;

struct LogState {
  // Descriptors are read without a lock on every trace line; -1 = closed.
  std::atomic<int> fd[kLogCount] = {-1, -1, -1, -1, -1};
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

}  // namespace

const char* log_file_name(LogId id) {
  switch (id) {
    case LogId::Trace: return "ODBC.DBG";
    case LogId::Memory: return "MEMORY.DBG";
    case LogId::Sql: return "SQL.DBG";
    case LogId::Flight: return "BlackBox.DBG";
    case LogId::Engine: return "QUENMARK.DBG";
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
  // O_NOFOLLOW: a link planted under the log's name is refused, not followed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (fd == 0) {  // descriptor 0 means "closed" to the engine: keep it free
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    if (moved < 0) return false;
    fd = moved;
  }
  int old = s.fd[index_of(id)].exchange(fd);
  if (old >= 0) ::close(old);
  return true;
}

bool log_is_open(LogId id) { return state().fd[index_of(id)].load(std::memory_order_relaxed) >= 0; }

void log_close(LogId id) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  int old = s.fd[index_of(id)].exchange(-1);
  if (old >= 0) ::close(old);
}

void log_write(LogId id, std::string_view text) {
  int fd = state().fd[index_of(id)].load(std::memory_order_relaxed);
  if (fd < 0) return;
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

void log_vprintf(LogId id, const char* format, va_list args) {
  if (!log_is_open(id)) return;
  char small[1024];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    log_write(id, std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<std::size_t>(n));
  log_write(id, big);
}

void log_printf(LogId id, const char* format, ...) {
  if (!log_is_open(id)) return;
  va_list args;
  va_start(args, format);
  log_vprintf(id, format, args);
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
