// The shared library's load and unload: the dynamic loader's constructor and
// destructor stand in for the process attach and detach notifications.
#include "frontend/library.h"

namespace {

__attribute__((constructor)) void library_load() {
  static int anchor;
  DllEntryPoint(&anchor, kDllProcessAttach, nullptr);
}

__attribute__((destructor)) void library_unload() { DllEntryPoint(nullptr, kDllProcessDetach, nullptr); }

}  // namespace
