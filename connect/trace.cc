/*
 * Checks that the trace log is open before handing the format and its arguments to
 * platform::log_vprintf, so a closed log costs no formatting.
 */
#include "connect/trace.h"

#include <cstdarg>

#include "platform/log.h"

namespace connection {

void trace(const char* format, ...) {
  if (!platform::log_is_open(platform::LogId::Trace)) return;
  va_list args;
  va_start(args, format);
  platform::log_vprintf(platform::LogId::Trace, format, args);
  va_end(args);
}

}  // namespace connection
