// Which face of the driver an application sees: ODBC 2 answers (the
// SQLSTATEs S1000 …, the catalog columns TABLE_QUALIFIER … and the date
// types 9, 10, 11) unless its environment asked for ODBC 3 with
// SQL_ATTR_ODBC_VERSION, which unixODBC passes on to a driver that has
// SQLSetEnvAttr; then the ODBC 3 answers (HY000 …, TABLE_CAT …, 91, 92,
// 93). The version belongs to the environment and is seen by each of its
// connections and their statements.
#pragma once

#include <cstdint>

#include "odbc/handles.h"

inline bool odbc3(const ENV* env) noexcept {
  return env != nullptr && env->odbc_version >= static_cast<std::int32_t>(SQL_OV_ODBC3);
}
inline bool odbc3(const DBC* dbc) noexcept { return dbc != nullptr && odbc3(dbc->env); }
inline bool odbc3(const STMT* stmt) noexcept { return stmt != nullptr && odbc3(stmt->dbc); }

// The date and time SQL type codes as the application's version names
// them: SQL_TYPE_DATE (91), SQL_TYPE_TIME (92) and SQL_TYPE_TIMESTAMP (93)
// for ODBC 3, SQL_DATE (9), SQL_TIME (10) and SQL_TIMESTAMP (11) for ODBC
// 2. Every other code is the same in both.
inline std::int32_t odbc_sql_type(bool version3, std::int32_t type) noexcept {
  if (version3) {
    if (type == SQL_DATE) return SQL_TYPE_DATE;
    if (type == SQL_TIME) return SQL_TYPE_TIME;
    if (type == SQL_TIMESTAMP) return SQL_TYPE_TIMESTAMP;
  } else {
    if (type == SQL_TYPE_DATE) return SQL_DATE;
    if (type == SQL_TYPE_TIME) return SQL_TIME;
    if (type == SQL_TYPE_TIMESTAMP) return SQL_TIMESTAMP;
  }
  return type;
}
