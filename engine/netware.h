// The Novell NetWare client library CALWIN32.DLL.
//
// On NetWare file servers DataEase locks with NetWare physical record locks
// instead of byte-range locks. The client library is loaded by name at run
// time and never linked against; without it (always so on Linux, where no
// such library exists) NetWare mode falls back to the byte-range mode.
//
// Entry points looked up by name, and what passes through them:
//
//   entry point            arguments                                   relied on
//   NWCallsInit            (null, null)                                0: the client is running
//   NWCallsTerm            (null), before the library is released      nothing
//   NWLogPhysicalRecord    (OS file handle, offset, length,            0: the range is locked
//                           flags 1 exclusive / 3 shared,
//                           time-out = lock timeout s x 18 ticks)
//   NWClearPhysicalRecord  (OS file handle, offset, length)            0: the lock is released
//   NWParsePath            (path, server name, connection,             0: the four results filled
//                           volume name, directory path)
//   NWParseNetWarePath     (path, connection, directory handle,        0: the NetWare path filled
//                           NetWare path)
//
// The completion code of every entry point is taken as a 32-bit unsigned
// number; handles and offsets as the 32-bit values the client works with.
#pragma once

#include <cstdint>

using NWCallsInitFn = std::uint32_t (*)(void* reserved1, void* reserved2);
using NWCallsTermFn = std::uint32_t (*)(void* reserved);
using NWLogPhysicalRecordFn = std::uint32_t (*)(std::int32_t file_handle, std::uint32_t offset,
                                                std::uint32_t length, std::uint8_t lock_flags,
                                                std::uint16_t timeout);
using NWClearPhysicalRecordFn = std::uint32_t (*)(std::int32_t file_handle, std::uint32_t offset,
                                                  std::uint32_t length);
using NWParsePathFn = std::uint32_t (*)(const char* path, char* server_name, std::uint32_t* connection,
                                        char* volume_name, char* directory_path);
using NWParseNetWarePathFn = std::uint32_t (*)(const char* path, std::uint32_t* connection,
                                               std::uint8_t* directory_handle, char* netware_path);

// The entry points of one loaded client library; null where it lacks one.
struct NetWareEntryPoints {
  NWCallsInitFn NWCallsInit = nullptr;
  NWCallsTermFn NWCallsTerm = nullptr;
  NWLogPhysicalRecordFn NWLogPhysicalRecord = nullptr;
  NWClearPhysicalRecordFn NWClearPhysicalRecord = nullptr;
  NWParsePathFn NWParsePath = nullptr;
  NWParseNetWarePathFn NWParseNetWarePath = nullptr;
};

// One loading of CALWIN32.DLL, owned by its holder: the setup report keeps
// one for itself, the locking code uses the process-wide one below. The
// destructor releases the library (calling NWCallsTerm first when present).
class NetWareLibrary {
 public:
  NetWareLibrary() = default;
  NetWareLibrary(const NetWareLibrary&) = delete;
  NetWareLibrary& operator=(const NetWareLibrary&) = delete;
  ~NetWareLibrary() { release(); }

  // Loads the library and looks up all six entry points. True when the
  // library itself could be loaded (entry points may still be missing);
  // false leaves nothing held. Loading an already loaded library is true.
  bool load() noexcept;
  // Calls NWCallsTerm(null) when present, forgets the entry points and
  // releases the library; nothing when not loaded.
  void release() noexcept;
  // Releases the library without NWCallsTerm: for a client that was never
  // initialised (NWCallsInit missing or failed).
  void unload() noexcept;
  bool loaded() const noexcept { return library_ != nullptr; }
  const NetWareEntryPoints& entry_points() const noexcept { return entry_points_; }

 private:
  void* library_ = nullptr;
  NetWareEntryPoints entry_points_;
};

// The process-wide client used for NetWare locks. Loads CALWIN32.DLL for a
// database in `database_path` unless it is loaded already (then 0). The
// result is -99 when the library cannot be loaded, lacks NWCallsInit,
// NWLogPhysicalRecord or NWClearPhysicalRecord, NWCallsInit(null, null) does
// not return 0, or the path is not on a remote drive (a "//" name or a
// network file system); the library is released again then. A load failure
// is the caller's cue to fall back to byte-range mode, not an error: it is
// written to the engine debug log and not posted. Thread-safe.
std::int32_t QMI_load_novell_library(const char* database_path) noexcept;

// Releases the process-wide client (NWCallsTerm(null) first); 0. Nothing
// happens when it is not loaded.
std::int32_t QMI_free_novell_library() noexcept;

// True while the process-wide client is loaded; then `out` receives its
// entry points (NWCallsInit, NWLogPhysicalRecord and NWClearPhysicalRecord
// are never null).
bool QMI_novell_entry_points(NetWareEntryPoints& out) noexcept;
