/*
 * Sends one message through three stages in a fixed order: trace log, observer function, standard
 * error. The suppression flag cuts off only the last stage. The flag is atomic, while the observer
 * function is guarded by its own mutex.
 */
#include "platform/message_sink.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/log.h"

namespace platform {
namespace {

std::atomic<bool> g_suppressed{false};

struct Observer {
  std::mutex mutex;
  std::function<void(const std::string&, const std::string&)> function;
};
Observer& observer() {
  static Observer* o = new Observer;
  return *o;
}

}  // namespace

void message_sink_set_suppressed(bool suppressed) { g_suppressed = suppressed; }
bool message_sink_suppressed() { return g_suppressed; }

void message_sink_set_observer(std::function<void(const std::string&, const std::string&)> function) {
  Observer& o = observer();
  std::lock_guard lock(o.mutex);
  o.function = std::move(function);
}

void message_sink(const char* text, const char* caption) {
  text = text ? text : "";
  caption = caption ? caption : "";
  log_printf(LogId::Trace, "SQLMessageBox (%s, %s)\n", text, caption);
  {
    Observer& o = observer();
    // The lock is held while the observer runs, so an observer must not call message_sink or
    // replace itself: the mutex is not recursive.
    std::lock_guard lock(o.mutex);
    if (o.function) o.function(text, caption);
  }
  if (g_suppressed) return;
  // One line on standard error: the box's text may hold line breaks.
  std::string line = "Varnholt: ";
  line += caption;
  line += ": ";
  // "Disk full\nRetry\n" becomes "Disk full Retry " here, and the trailing blank is then dropped.
  for (const char* p = text; *p; ++p) line += (*p == '\n' || *p == '\r') ? ' ' : *p;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += '\n';
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace platform
