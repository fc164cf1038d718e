// Prints the engine debug access code valid today. Support staff put it into
// the driver's "Data Debug" setting to switch on QUENMARK.DBG for one day;
// it is derived from the date and the "Debug Access Key" of the driver's
// ODBCINST.INI section, so run this where the driver reads the same file.
#include <cstdio>

#include "engine/debug_log.h"

int main() {
  std::printf("%u\n", static_cast<unsigned>(QMI_debug_access_code_today()));
  return 0;
}
