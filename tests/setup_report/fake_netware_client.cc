// A stand-in NetWare client, built as CALWIN32.DLL for the setup report
// test. FAKE_NWCALLSINIT sets what NWCallsInit answers (default 0). It
// parses every path as one on volume SYS of server SERVER1, except paths
// under /local, which it refuses as no NetWare path (0x899C).
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
int g_term_calls = 0;

void copy(char* out, const char* text) { std::strcpy(out, text); }
bool refused(const char* path) { return std::strncmp(path, "/local", 6) == 0; }
}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::uint32_t NWCallsInit(void*, void*) {
  const char* answer = std::getenv("FAKE_NWCALLSINIT");
  return answer != nullptr ? static_cast<std::uint32_t>(std::strtoul(answer, nullptr, 0)) : 0;
}

__attribute__((visibility("default"))) std::uint32_t NWCallsTerm(void*) {
  ++g_term_calls;
  return 0;
}

__attribute__((visibility("default"))) std::uint32_t NWParsePath(const char* path, char* server,
                                                                 std::uint32_t* connection, char* volume,
                                                                 char* directory) {
  if (refused(path)) return 0x899C;
  copy(server, "SERVER1");
  *connection = 3;
  copy(volume, "SYS");
  copy(directory, path);
  return 0;
}

__attribute__((visibility("default"))) std::uint32_t NWParseNetWarePath(const char* path,
                                                                        std::uint32_t* connection,
                                                                        std::uint8_t* handle, char* netware) {
  if (refused(path)) return 0x899C;
  *connection = 3;
  *handle = 1;
  copy(netware, "SYS:");
  std::strcat(netware, path);
  return 0;
}

__attribute__((visibility("default"))) int fake_term_calls() { return g_term_calls; }

}  // extern "C"
