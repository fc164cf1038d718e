// A stand-in NetWare client, built as CALWIN32.DLL for the NetWare lock
// tests: it keeps every physical record lock asked for, the ranges held
// (a range locked again keeps one entry, taking the newer lock type), and
// refuses a lock when a test asks it to, as a range another station holds.
#include <cstdint>
#include <vector>

namespace {

struct Call {
  char kind;  // 'L' lock, 'C' clear
  std::int32_t handle;
  std::uint32_t offset, length;
  std::uint8_t flags;
  std::uint16_t timeout;
};
struct Held {
  std::int32_t handle;
  std::uint32_t offset, length;
};

std::vector<Call> g_calls;
std::vector<Held> g_held;
int g_refuse = 0;

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT std::uint32_t NWCallsInit(void*, void*) { return 0; }
EXPORT std::uint32_t NWCallsTerm(void*) { return 0; }

EXPORT std::uint32_t NWLogPhysicalRecord(std::int32_t handle, std::uint32_t offset, std::uint32_t length,
                                         std::uint8_t flags, std::uint16_t timeout) {
  g_calls.push_back({'L', handle, offset, length, flags, timeout});
  if (g_refuse > 0) {
    --g_refuse;
    return 0x89FF;  // the range is held by another station
  }
  for (const Held& h : g_held)
    if (h.handle == handle && h.offset == offset && h.length == length) return 0;
  g_held.push_back({handle, offset, length});
  return 0;
}

EXPORT std::uint32_t NWClearPhysicalRecord(std::int32_t handle, std::uint32_t offset, std::uint32_t length) {
  g_calls.push_back({'C', handle, offset, length, 0, 0});
  for (auto it = g_held.begin(); it != g_held.end(); ++it) {
    if (it->handle == handle && it->offset == offset && it->length == length) {
      g_held.erase(it);
      return 0;
    }
  }
  return 0x89FF;
}

// For the tests.
EXPORT int fake_call_count() { return static_cast<int>(g_calls.size()); }
EXPORT int fake_call(int i, char* kind, std::int32_t* handle, std::uint32_t* offset, std::uint32_t* length,
                     std::uint8_t* flags, std::uint16_t* timeout) {
  if (i < 0 || i >= static_cast<int>(g_calls.size())) return 0;
  const Call& c = g_calls[static_cast<std::size_t>(i)];
  *kind = c.kind;
  *handle = c.handle;
  *offset = c.offset;
  *length = c.length;
  *flags = c.flags;
  *timeout = c.timeout;
  return 1;
}
EXPORT void fake_forget_calls() { g_calls.clear(); }
EXPORT int fake_held_count() { return static_cast<int>(g_held.size()); }
EXPORT void fake_refuse_next(int n) { g_refuse = n; }
