// Loading shared libraries by name at run time.
#pragma once

namespace platform {

// Handle of the loaded library, or nullptr when it cannot be loaded.
void* dynlib_open(const char* name);
// Address of an entry point, or nullptr when the library lacks it.
void* dynlib_symbol(void* library, const char* name);
void dynlib_close(void* library);

}  // namespace platform
