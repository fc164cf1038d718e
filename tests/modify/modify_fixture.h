// What the modification tests share: a database written afresh for each
// test, and the rows of a SELECT as they compare them.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/builder/builder.h"
#include "util/driver_manager_fixture.h"

namespace modify_test {

using Rows = std::vector<std::string>;

// Writes `schema` as the database "db" (DataEase directory "de") under the
// driver manager fixture's root, replacing what an earlier test left.
inline void write_fresh_database(const dbbuild::Schema& schema) {
  const auto root = test_util::DriverManagerFixture::root();
  std::error_code ignored;
  std::filesystem::remove_all(root / "db", ignored);
  std::string error;
  ASSERT_EQ(dbbuild::write_database(schema, (root / "db").string(), (root / "de").string(), &error),
            dbbuild::kBuildOk)
      << error;
}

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
