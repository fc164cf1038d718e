#include "frontend/library.h"

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "database/session.h"
#include "engine/engine.h"
#include "frontend/diagnostics.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "platform/log.h"
#include "platform/message_sink.h"
#include "platform/process.h"
#include "platform/profile.h"

namespace frontend {
namespace {

// Changed only inside DllEntryPoint, but from every thread's first and last
// call: nothing serialises those notifications here, so the 16-bit counters
// are atomic.
std::atomic<std::int16_t> g_processes{0};
std::atomic<std::int16_t> g_threads{0};
// Kept from the process attach so that the thread notifications can pass the same instance on.
std::atomic<void*> g_instance{nullptr};
std::atomic<bool> g_display_errors{false};

std::string driver_switch(const char* key, const char* default_value, std::size_t chars) {
  return platform::profile_get(kDriverSection, key, default_value, chars, platform::kOdbcinstIni);
}

bool is_yes(const std::string& value) { return strcasecmp(value.c_str(), "Yes") == 0; }

void write_counts() {
  trace("processes: %d\n", g_processes.load());
  trace("threads: %d\n", g_threads.load());
}

// The longest "Driver" path read: a Linux path's limit.
constexpr std::size_t kDriverPathChars = 4096;

// "Driver: <path> [<version>] - <time text>" for the log headers.
void driver_line(platform::LogId log, const std::string& driver) {
  if (driver.empty()) {
    platform::log_write(log, "No Driver!\n");
    return;
  }
  auto status = platform::file_status(driver);
  std::string version = platform::file_version_of(driver, kDriverVersion);
  std::string when = platform::time_text(status ? status->modified : 0);
  platform::log_printf(log, "Driver: %s [%s] - %s", driver.c_str(), version.c_str(), when.c_str());
}

// Ties a thread's attach and detach to the life of one object, so that the two notifications come
// in pairs.
struct ThreadNote {
  ThreadNote() { DllEntryPoint(g_instance, kDllThreadAttach, nullptr); }
  ~ThreadNote() { DllEntryPoint(g_instance, kDllThreadDetach, nullptr); }
};

}  // namespace

bool display_errors_switch() { return g_display_errors.load(); }
std::int16_t process_count() { return g_processes.load(); }
std::int16_t thread_count() { return g_threads.load(); }

void note_thread() {
  // Constructed on the thread's first pass through here; later calls from the same thread find it
  // made and count nothing.
  static thread_local ThreadNote note;
  (void)note;
}

void diagnostic_startup() {
  using platform::LogId;
  // Where the logs go; the rest of the switches follow the order the trace
  // log has always shown them in.
  platform::log_set_directory(driver_switch("Log Directory", "", 4095));

  std::string odbc_debug = driver_switch("ODBC Debug", "", 5);
  if (platform::log_is_open(LogId::Trace)) trace("ODBC Debug: %s\n", odbc_debug.c_str());
  if (odbc_debug == "61590" && !platform::log_is_open(LogId::Trace)) platform::log_open(LogId::Trace);
  trace("%s", platform::time_text_now().c_str());
  trace("WIN32\n");

  // The whole path: a path cut short names another file (or none), whose
  // version and time the header would then show.
  std::string driver = driver_switch("Driver", "", kDriverPathChars);
  driver_line(LogId::Trace, driver);

  std::string memory_debug = driver_switch("Memory Debug", "", 4);
  trace("Memory Debug: %.4s\n", memory_debug.c_str());
  if (!memory_debug.empty() && !platform::log_is_open(LogId::Memory)) platform::log_open(LogId::Memory);
  platform::log_printf(LogId::Memory, "%s", platform::time_text_now().c_str());
  ODBC_heapwalk();

  std::string sql_debug = driver_switch("SQL Debug", "", 4);
  trace("SQL Debug: %.4s\n", sql_debug.c_str());
  if (!sql_debug.empty() && !platform::log_is_open(LogId::Sql)) platform::log_open(LogId::Sql);
  if (platform::log_is_open(LogId::Sql)) {
    platform::log_printf(LogId::Sql, "%s", platform::time_text_now().c_str());
    driver_line(LogId::Sql, driver);
  }

  std::string flight_recorder = driver_switch("Flight Recorder", "No", 3);
  trace("Flight Recorder: %.4s\n", flight_recorder.c_str());
  if (is_yes(flight_recorder) && !platform::log_is_open(LogId::Flight)) {
    platform::log_open(LogId::Flight);
    if (!platform::log_is_open(LogId::Memory)) platform::log_open(LogId::Memory);
  }
  if (platform::log_is_open(LogId::Flight)) {
    platform::log_printf(LogId::Flight, "%s", platform::time_text_now().c_str());
    driver_line(LogId::Flight, driver);
  }

  std::string suppress = driver_switch("Suppress Error Messages", "No", 3);
  trace("Suppress Error Messages: '%s'\n", suppress.c_str());
  platform::message_sink_set_suppressed(is_yes(suppress));

  std::string data_debug = driver_switch("Data Debug", "", 10);
  trace("Data Debug: '%s'\n", data_debug.c_str());
  if (!data_debug.empty())
    QM_set_debug(static_cast<std::uint32_t>(std::strtoul(data_debug.c_str(), nullptr, 10)));

  std::string display_errors = driver_switch("Display Errors", "No", 3);
  trace("Display Errors: '%s'\n", display_errors.c_str());
  g_display_errors = is_yes(display_errors);
  QM_set_display_errors(g_display_errors.load() ? 1 : 0);

  std::string module = platform::module_file_name(80);
  trace("GetModuleFileName (%s): %d\n", module.c_str(), static_cast<int>(module.size()));
  if (!module.empty()) {
    std::string program = module.substr(module.rfind('/') + 1).substr(0, 20);
    trace("Program Name: %s\n", program.c_str());
  }
  auto status = platform::file_status(module);
  std::time_t modified = status ? status->modified : 0;
  trace("Program Date: %s [%ld]\n", platform::time_text(modified).c_str(),
        static_cast<long>(modified - platform::local_utc_offset(modified)));
  trace("Program Size: %ld\n", static_cast<long>(status ? status->size : 0));
}

// The order matters: the heap is compacted and walked while the memory and trace logs are still
// open, and the trace log closes last.
void diagnostic_shutdown() {
  using platform::LogId;
  platform::log_close(LogId::Flight);
  platform::log_close(LogId::Sql);
  platform::heap_compact();
  ODBC_heapwalk();
  platform::log_close(LogId::Memory);
  platform::log_close(LogId::Trace);
}

}  // namespace frontend

extern "C" __attribute__((visibility("default"))) int DllEntryPoint(void* instance, std::uint32_t reason,
                                                                    void* /*reserved*/) {
  using namespace frontend;
  trace("DllEntryPoint (%d)\n", static_cast<int>(reason));
  trace("%s", platform::time_text_now().c_str());
  // The counts are written before and after the notification is handled, so that the log shows the
  // change.
  write_counts();
  switch (reason) {
    case kDllProcessAttach:
      g_instance = instance;
      // The heap must exist before the start-up, which walks it. Testing the result of the
      // increment itself lets just one of several attaching callers see 1.
      if (++g_processes == 1) {
        platform::heap_create();
        diagnostic_startup();
      }
      trace("DLL_PROCESS_ATTACH\n");
      // The engine's mutex is a process-wide std::mutex: nothing to create.
      break;
    case kDllThreadAttach:
      trace("DLL_THREAD_ATTACH\n");
      ++g_threads;
      break;
    case kDllThreadDetach:
      trace("DLL_THREAD_DETACH\n");
      // A thread that existed before the library was loaded.
      if (--g_threads < 0) return 0;
      break;
    case kDllProcessDetach:
      trace("DLL_PROCESS_DETACH\n");
      // With two attaches, the first detach leaves 1 and tears nothing down; the second reaches 0.
      if (--g_processes == 0) {
        // The objects this thread had current may have been closed by
        // another thread since; the engine calls below must not find them.
        QMI_validate_context();
        QM_set_debug(0);
        diagnostic_shutdown();
        platform::heap_destroy();
      }
      // Returns without the closing write_counts, since the logs may be closed by now.
      return 1;
    default:
      break;
  }
  write_counts();
  return 1;
}
