// A stand-in NetWare client library, built as CALWIN32.DLL for the loader
// tests. FAKE_NWCALLSINIT sets what NWCallsInit answers (default 0). It
// has no NWParsePath and no NWParseNetWarePath.
#include <cstdint>
#include <cstdlib>

namespace {
int g_init_calls = 0;
int g_term_calls = 0;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::uint32_t NWCallsInit(void* reserved1, void* reserved2) {
  ++g_init_calls;
  if (reserved1 != nullptr || reserved2 != nullptr) return 0x8801;
  const char* answer = std::getenv("FAKE_NWCALLSINIT");
  return answer != nullptr ? static_cast<std::uint32_t>(std::strtoul(answer, nullptr, 0)) : 0;
}

__attribute__((visibility("default"))) std::uint32_t NWCallsTerm(void*) {
  ++g_term_calls;
  return 0;
}

__attribute__((visibility("default"))) std::uint32_t NWLogPhysicalRecord(std::int32_t, std::uint32_t,
                                                                         std::uint32_t, std::uint8_t,
                                                                         std::uint16_t) {
  return 0;
}

__attribute__((visibility("default"))) std::uint32_t NWClearPhysicalRecord(std::int32_t, std::uint32_t,
                                                                           std::uint32_t) {
  return 0;
}

__attribute__((visibility("default"))) int fake_init_calls() { return g_init_calls; }
__attribute__((visibility("default"))) int fake_term_calls() { return g_term_calls; }

}  // extern "C"
