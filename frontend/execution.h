// What SQLExecute and SQLParamData share: the parameter checks and running
// the executor once every value is there.
#pragma once

#include "odbc/handles.h"

namespace frontend {

// Whether the parameter's value is supplied with SQLPutData: its length
// reads SQL_DATA_AT_EXEC or SQL_LEN_DATA_AT_EXEC(n), or it is marked -2.
bool param_at_execution(const PARAM* param) noexcept;

// The C type of the parameter's value, SQL_C_DEFAULT replaced by its SQL
// type's default; 0 when there is none.
SQLSMALLINT param_c_type(const PARAM* param) noexcept;

// Whether the C type's value is text (SQL_C_CHAR, SQL_C_WCHAR).
bool c_type_is_text(SQLSMALLINT c_type) noexcept;

// Bytes of a fixed-size C type's value; 0 for text and unknown types.
SQLLEN c_type_size(SQLSMALLINT c_type) noexcept;

// Whether a C type is one the conversions take (SQL_C_DEFAULT included).
bool c_type_is_known(SQLSMALLINT c_type) noexcept;

// Runs the executor on the prepared statement whose parameters are all
// supplied: clears the need-data state, writes the SQL log line, counts an
// executed SELECT as active and marks the result fetchable. SQL_SUCCESS or
// SQL_ERROR (the executor posted).
SQLRETURN statement_execute(STMT* stmt);

// SQLExecute's work for every row of the statement's parameter arrays
// (frontend/parameter_rows.cc): `execute_row` runs once per row with the
// bindings pointing at that row's values, moved by the bind offset; the
// rows done and each row's outcome go where the application asked. The
// first failing row ends the execution with its SQL_ERROR; otherwise the
// row count is the sum of the rows'. A single row without a bind offset is
// `execute_row` itself, SQL_NEED_DATA included.
SQLRETURN execute_parameter_rows(STMT* stmt, SQLRETURN (*execute_row)(STMT*));

}  // namespace frontend
