// Direct mode: a SELECT of one table without WHERE, DISTINCT or ORDER BY
// reads its rows from the data file at fetch time, in record order, with
// no temporary file; the current record is the row.
#pragma once

#include <cstdint>

#include "sql/sql.h"

// Makes the next record that is not deleted current: 0, 100 after the
// last, -1 after posting (S1T00 35502, S1008 35503, S1000 35505).
std::int32_t ODBC_SQL_fetch_direct(STMT* stmt);
