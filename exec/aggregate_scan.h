// The scan of an aggregate statement, run by its first fetch: every set
// function of the select list accumulates over the combinations the plan
// selects, as the plain SELECT with the same FROM and WHERE would select
// them (every table, the WHERE clause); aggregate_count counts them.
#pragma once

#include <cstdint>

#include "sql/sql.h"

// 0 with the accumulators filled, -1 after posting.
std::int32_t ODBC_SQL_aggregate_scan(STMT* stmt);
