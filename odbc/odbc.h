// unixODBC's declarations of the ODBC entry points. Included through here so
// that the functions we define with those prototypes are visible outside the
// library (everything else is hidden); the linker version script then limits
// the exports to the ODBC names.
#pragma once

#pragma GCC visibility push(default)
#include <sql.h>
#include <sqlext.h>
#pragma GCC visibility pop
