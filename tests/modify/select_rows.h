// The rows of a SELECT as the modification tests compare them.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace modify_test {

using Rows = std::vector<std::string>;

// Runs `text` on `hstmt` and fetches every row, its columns read as text
// and joined by "|", NULL as "NULL". A failure is the single row "execute
// S" or "fetch S", S what `state` tells of the statement's diagnostic.
template <typename State>
Rows select_rows(SQLHSTMT hstmt, const char* text, State state) {
  auto* statement = reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
  if (SQLExecDirect(hstmt, statement, SQL_NTS) != SQL_SUCCESS) return {"execute " + state()};
  SQLSMALLINT columns = 0;
  SQLNumResultCols(hstmt, &columns);
  Rows rows;
  for (SQLRETURN rc; (rc = SQLFetch(hstmt)) != SQL_NO_DATA_FOUND;) {
    if (rc != SQL_SUCCESS) return {"fetch " + state()};
    std::string row;
    for (SQLUSMALLINT icol = 1; icol <= columns; ++icol) {
      char buffer[128] = "";
      SQLLEN length = 0;
      SQLGetData(hstmt, icol, SQL_C_CHAR, buffer, sizeof buffer, &length);
      row += (icol > 1 ? "|" : "") + (length == SQL_NULL_DATA ? std::string("NULL") : std::string(buffer));
    }
    rows.push_back(row);
  }
  SQLFreeStmt(hstmt, SQL_CLOSE);
  return rows;
}

}  // namespace modify_test
