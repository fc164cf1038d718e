/*
 * Wraps the dlopen family, resolving undefined functions at load time and keeping the library's
 * symbols out of global scope.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

namespace platform {

void* dynlib_open(const char* name) { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* dynlib_symbol(void* library, const char* name) { return library ? ::dlsym(library, name) : nullptr; }

void dynlib_close(void* library) {
  if (library) ::dlclose(library);
}

}  // namespace platform
