/*
 * Binds the NetWare client at run time and keeps one shared instance behind a mutex.
 * QMI_load_novell_library opens the library, checks the entry points that locking needs, starts
 * the client and then looks at the database path; a failing step undoes the earlier ones, so a
 * later call starts afresh. QMI_novell_entry_points hands out a copy of the table, whose pointers
 * go stale once QMI_free_novell_library has run.
 */
#include "engine/netware.h"

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/debug_log.h"
#include "engine/engine.h"
#include "platform/dynlib.h"
#include "platform/filesystem.h"

namespace {

constexpr const char* kLibraryName = "CALWIN32.DLL";

template <class Fn>
Fn entry_point(void* library, const char* name) {
  void* address = platform::dynlib_symbol(library, name);
  QMI_debug("%s: %p\n", name, address);
  return reinterpret_cast<Fn>(address);
}

std::mutex& client_mutex() {
  static std::mutex* mutex = new std::mutex;  // outlives static destruction at exit
  return *mutex;
}

// The process-wide client; guarded by client_mutex().
NetWareLibrary& client() {
  // Never destroyed, like the mutex, so NWCallsTerm runs only through an explicit release and not
  // during static destruction.
  static NetWareLibrary* library = new NetWareLibrary;
  return *library;
}

}  // namespace

bool NetWareLibrary::load() noexcept {
  if (library_ != nullptr) return true;
  void* library = platform::dynlib_open(kLibraryName);
  QMI_debug("LoadLibrary (%s): %u\n", kLibraryName,
            static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(library)));
  if (library == nullptr) return false;
  // Held from here on even if lookups below give null; the caller has to test each pointer it
  // needs.
  library_ = library;
  entry_points_.NWCallsInit = entry_point<NWCallsInitFn>(library, "NWCallsInit");
  entry_points_.NWCallsTerm = entry_point<NWCallsTermFn>(library, "NWCallsTerm");
  entry_points_.NWLogPhysicalRecord = entry_point<NWLogPhysicalRecordFn>(library, "NWLogPhysicalRecord");
  entry_points_.NWClearPhysicalRecord =
      entry_point<NWClearPhysicalRecordFn>(library, "NWClearPhysicalRecord");
  entry_points_.NWParsePath = entry_point<NWParsePathFn>(library, "NWParsePath");
  entry_points_.NWParseNetWarePath = entry_point<NWParseNetWarePathFn>(library, "NWParseNetWarePath");
  return true;
}

void NetWareLibrary::release() noexcept {
  if (library_ == nullptr) return;
  // Has to come before unload(), since the function lives inside the library.
  if (entry_points_.NWCallsTerm != nullptr) {
    std::uint32_t result = entry_points_.NWCallsTerm(nullptr);
    QMI_debug("NWCallsTerm (): %Xh (%d)\n", result, static_cast<int>(result));
  }
  unload();
}

void NetWareLibrary::unload() noexcept {
  if (library_ == nullptr) return;
  entry_points_ = NetWareEntryPoints{};
  platform::dynlib_close(library_);
  library_ = nullptr;
}

std::int32_t QMI_load_novell_library(const char* database_path) noexcept {
  std::lock_guard lock(client_mutex());
  NetWareLibrary& library = client();
  // The path is not looked at in this case: a client already running serves every later database.
  if (library.loaded()) return 0;
  if (!library.load()) return kErrorFatalSystem;
  const NetWareEntryPoints& entry = library.entry_points();
  // NWCallsTerm and the two path functions are optional. unload() is used because NWCallsInit has
  // not run.
  if (entry.NWCallsInit == nullptr || entry.NWLogPhysicalRecord == nullptr ||
      entry.NWClearPhysicalRecord == nullptr) {
    library.unload();
    return kErrorFatalSystem;
  }
  std::uint32_t result = entry.NWCallsInit(nullptr, nullptr);
  QMI_debug("NWCallsInit (): %Xh (%d)\n", result, static_cast<int>(result));
  if (result != 0) {
    library.unload();
    return kErrorFatalSystem;
  }
  bool remote = false;
  try {
    // An exception must not leave this noexcept function, so a path that cannot be examined counts
    // as local.
    remote = platform::path_is_remote(database_path != nullptr ? database_path : "");
  } catch (...) {
    remote = false;
  }
  // DRIVE_REMOTE is 4, a local disk DRIVE_FIXED 3.
  QMI_debug("GetDriveType (%s): %d\n", database_path != nullptr ? database_path : "", remote ? 4 : 3);
  if (!remote) {
    // The client is initialised by now, so it needs release() with its NWCallsTerm, not unload().
    library.release();
    return kErrorFatalSystem;
  }
  return 0;
}

std::int32_t QMI_free_novell_library() noexcept {
  std::lock_guard lock(client_mutex());
  client().release();
  return 0;
}

bool QMI_novell_entry_points(NetWareEntryPoints& out) noexcept {
  std::lock_guard lock(client_mutex());
  if (!client().loaded()) return false;
  out = client().entry_points();
  return true;
}
