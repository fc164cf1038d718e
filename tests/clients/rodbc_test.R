# rodbc_test.R ROOT: R with Debian's RODBC on the clients' fixture in ROOT
# (clients-fixture): odbcConnect with RODBC's defaults, sqlTables,
# sqlColumns, sqlQuery, sqlFetch and sqlPrimaryKeys. RODBC is an ODBC 3 application, which the driver answers with
# ODBC 3's DATA_TYPE numbers (SQL_TYPE_DATE 91, SQL_TYPE_TIME 92).
root <- commandArgs(trailingOnly = TRUE)[1]
Sys.setenv(ODBCSYSINI = root, ODBCINI = file.path(root, "odbc.ini"))
suppressPackageStartupMessages(library(RODBC))

failures <- 0
check <- function(name, ok, detail = "") {
  ok <- isTRUE(ok)
  cat(if (ok) "ok: " else "FAILED: ", name, if (ok) "" else paste0(" ", paste(format(detail), collapse = " ")), "\n",
      sep = "")
  if (!ok) failures <<- failures + 1
}

ch <- odbcConnect("Api", uid = "ALICE", pwd = "WONDER")
if (!inherits(ch, "RODBC")) {
  cat("FAILED: odbcConnect\n")
  quit(status = 1)
}
info <- odbcGetInfo(ch)
check("odbcGetInfo: DBMS_Name", info[["DBMS_Name"]] == "DataEase", info)
check("odbcGetInfo: Driver_Ver", info[["Driver_Ver"]] == "02.50.58.00", info)

tables <- sqlTables(ch)
check("sqlTables: every form", identical(paste(tables$TABLE_NAME, tables$TABLE_TYPE),
      c("Users SYSTEM TABLE", "Configuration SYSTEM TABLE", "kinds TABLE", "Order,Lines TABLE")), tables)
user <- sqlTables(ch, tableType = "TABLE")
check("sqlTables TABLE: the user forms", identical(user$TABLE_NAME, c("kinds", "Order,Lines")), user)

columns <- sqlColumns(ch, "kinds")
check("sqlColumns: names", identical(columns$COLUMN_NAME,
      c("id", "name", "code", "big", "ratio", "small", "day", "at", "colour", "memo")), columns)
check("sqlColumns: type names", identical(columns$TYPE_NAME,
      c("Integer", "Char", "Char", "Long", "Double", "Float", "Date", "Time", "Choice", "Memo")), columns)
check("sqlColumns: DATA_TYPE", identical(as.integer(columns$DATA_TYPE), c(5L, 1L, 1L, 4L, 8L, 7L, 91L, 92L, 1L, -1L)),
      columns)

rows <- sqlQuery(ch, "SELECT id, name, big, ratio FROM kinds", stringsAsFactors = FALSE)
check("sqlQuery: a data frame", is.data.frame(rows) && identical(names(rows), c("id", "name", "big", "ratio")), rows)
check("sqlQuery: ids", identical(as.integer(rows$id), 1:3), rows)
check("sqlQuery: names", identical(rows$name, c("Thirty characters of plain txt", "Åsa Öberg", "Banana")), rows)
check("sqlQuery: numbers and a blank", identical(rows$big, c(3000000L, -7L, NA)) &&
      identical(rows$ratio, c(2.5, -0.125, NA)), rows)
one <- sqlQuery(ch, "SELECT name FROM kinds WHERE id = 2", stringsAsFactors = FALSE)
check("sqlQuery with a condition", identical(one$name, "Åsa Öberg"), one)

kinds <- sqlFetch(ch, "kinds", stringsAsFactors = FALSE)
check("sqlFetch: every field", identical(names(kinds), columns$COLUMN_NAME), names(kinds))
check("sqlFetch: rows", nrow(kinds) == 3 && identical(kinds$colour, c("Red", "Blue", NA)), kinds)
check("sqlFetch: dates", identical(format(kinds$day), c("1996-02-29", "2001-12-31", NA)), kinds$day)
lines <- sqlFetch(ch, "Order,Lines", stringsAsFactors = FALSE)
check("sqlFetch: Order.Lines by its name Order,Lines", is.data.frame(lines) &&
      identical(names(lines), c("line", "item", "qty")) && identical(as.integer(lines$line), 1:2) &&
      identical(lines$item, c("Bolts", "Nuts")) && identical(as.integer(lines$qty), c(40L, 12L)), lines)

# sqlPrimaryKeys: the form's unique field.
keys <- sqlPrimaryKeys(ch, "kinds")
check("sqlPrimaryKeys: id", is.data.frame(keys) && identical(keys$COLUMN_NAME, "id") &&
      identical(as.integer(keys$KEY_SEQ), 1L) && identical(keys$PK_NAME, "Primary Key"), keys)
count <- sqlQuery(ch, "SELECT COUNT(*) FROM kinds")
check("a query after the catalog calls", is.data.frame(count) && count[1, 1] == 3, count)

odbcClose(ch)
cat(failures, "failed\n")
quit(status = if (failures > 0) 1 else 0)
