// The internal halves of the engine's open and close operations. The public
// QM_ operations check for the current object, take the engine mutex and
// call these; code that already holds the mutex, or that opens its own
// objects (a database opening makes the connection's internal statement),
// calls them directly.
#pragma once

#include <cstdint>

struct QM;
struct DB;
struct DS;

// Creates an environment and makes it current; -71 when memory ran out.
std::int32_t QMI_open_env(QM** env) noexcept;
// Creates a connection in the current environment (which must exist) and
// makes it current; -71 when memory ran out.
std::int32_t QMI_open_connection(DB** connection) noexcept;
// Creates a statement in the current connection (which must exist) and makes
// it current; -71 when memory ran out.
std::int32_t QMI_open_statement(DS** statement) noexcept;

// Frees the current statement's forms and the statement itself, leaving no
// statement current. -99 when the current connection has no statements or
// the statement is not among them (nothing is changed then).
std::int32_t QMI_close_statement() noexcept;
// Closes each statement of the current connection, its database and the
// connection; the environment's first remaining connection becomes current.
// Returns 0 or the first failure. -99 when the environment has no
// connections or the connection is not among them.
std::int32_t QMI_close_connection() noexcept;
// Closes every connection of the current environment and frees it; nothing
// is current afterwards. Returns 0 or the first failure.
std::int32_t QMI_close_env() noexcept;

// Run at process exit (registered when a database is opened): closes the
// current environment's connections and the engine debug log.
void QMI_close_down() noexcept;

// Drops from the calling thread's context every object that is no longer
// open (another thread may have closed it since this thread made it
// current), comparing addresses with the open objects under the engine
// mutex. The front end runs it at the start of each ODBC call.
void QMI_validate_context() noexcept;
