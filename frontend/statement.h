// Pieces of a statement's life that several entry points share.
#pragma once

#include "odbc/handles.h"

namespace frontend {

// Statement options to their defaults: all 0 except SQL_CONCURRENCY,
// SQL_ROWSET_SIZE and SQL_RETRIEVE_DATA, which are 1.
void statement_set_default_options(STMT* stmt);
// Closes the cursor; an active statement stops counting in its connection's
// active_statements.
void statement_close_cursor(STMT* stmt);
// Frees the SQLBindCol list.
void statement_free_bindings(STMT* stmt);
// Frees the parameter list with each parameter's value buffer.
void statement_free_params(STMT* stmt);
// What SQLDisconnect does to each statement of the connection before the
// database closes: closes the forms the statement has open, releases its
// catalog result, cursor and statement tree, so that it is an allocated
// statement again; its options and parameter bindings stay. Makes the
// statement current in the engine. 0, or the engine's negative answer.
std::int32_t statement_release_database(STMT* stmt);

}  // namespace frontend
