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

}  // namespace frontend
