// Prints the engine debug access code valid today. Support staff put it into
// the driver's "Data Debug" setting to switch on QUENMARK.DBG for one day;
// it is derived from the date and the "Debug Access Key" of the driver's
// ODBCINST.INI section, so run this where the driver reads the same file.
//
//   varnholt-debug-code            the code, one line
//   varnholt-debug-code --help     the usage (also -h)
#include <cstdio>
#include <cstring>

#include "engine/debug_log.h"

namespace {

constexpr const char* kUsage =
    "usage: varnholt-debug-code\n"
    "Prints today's debug access code. Put it into the \"Data Debug\" setting of the\n"
    "driver's odbcinst.ini section to write the engine debug log QUENMARK.DBG (in the\n"
    "\"Log Directory\") for the rest of the day. The code follows from the date and the\n"
    "section's \"Debug Access Key\": run it where the driver reads the same odbcinst.ini.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "varnholt-debug-code: takes no arguments\n%s", kUsage);
    return 2;
  }
  std::printf("%u\n", static_cast<unsigned>(QMI_debug_access_code_today()));
  return 0;
}
