/*
 * Turns the forward-only ODBC_SQL_fetch_row into access by row number. Opening drains it into a
 * file of 4-byte record numbers; a later fetch looks its row up there and reloads result_record
 * from the results file. The open must succeed first, as it sets the cursor_open, cursor_rows and
 * row_list that the fetch relies on.
 */
#include "exec/static_cursor.h"

#include <cstring>
#include <memory>

#include "exec/execute.h"
#include "platform/temp_file.h"

namespace {

constexpr std::size_t kRowListRecord = 4;

// Lowest byte first: 2C 01 00 00 gives 300. Widening before the shift keeps a high b[3] out of
// int's sign bit.
std::uint32_t get_u32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace

std::int32_t ODBC_SQL_open_static_cursor(STMT* stmt) {
  stmt->rowset_start = 0;
  if (stmt->result_kind == 19 || stmt->results_file == nullptr) {
    // The set-function row; a result without records has no rows.
    stmt->cursor_rows = stmt->result_kind == 19 ? 1 : 0;
    stmt->cursor_open = 1;
    return 0;
  }
  std::unique_ptr<platform::TempFile> rows = platform::TempFile::create(kRowListRecord);
  if (rows == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 35721);
  std::int32_t count = 0;
  for (;;) {
    const std::int32_t rc = ODBC_SQL_fetch_row(stmt);
    if (rc == 100) break;
    if (rc < 0) return -1;
    // The record's first 4 bytes are its own number in the results file.
    auto written = rows->append({stmt->result_record, kRowListRecord});
    if (!written.ok()) {
      SQLPostError(stmt->error, "S1000", 35722, platform::temp_file_error_number(written.error));
      return -1;
    }
    ++count;
  }
  // Replaced only once every row is listed: an earlier failure frees the new file and leaves the
  // old list in place.
  delete stmt->row_list;
  stmt->row_list = rows.release();
  stmt->cursor_rows = count;
  stmt->cursor_open = 1;
  return 0;
}

std::int32_t ODBC_SQL_fetch_row_at(STMT* stmt, std::int32_t row) {
  // An empty result has cursor_rows 0, so every row is refused before row_list, possibly null, is
  // used.
  if (!stmt->cursor_open || row < 1 || row > stmt->cursor_rows)
    return ODBC_SQL_post_error(stmt, "S1000", 35723);
  if (stmt->result_kind == 19) {
    // Computed by the first fetch; later ones find it in place.
    if (stmt->current_row == 0) return ODBC_SQL_fetch_row(stmt);
    return 0;
  }
  std::uint8_t number[kRowListRecord];
  // Rows count from 1, list records from 0: row 3 reads list record 2.
  auto listed = stmt->row_list->read_record(row - 1, {number, kRowListRecord});
  if (!listed.ok()) {
    SQLPostError(stmt->error, "S1000", 35724, platform::temp_file_error_number(listed.error));
    return -1;
  }
  auto read = stmt->results_file->read_record(
      get_u32(number), {stmt->result_record, static_cast<std::size_t>(stmt->result_record_length)});
  if (!read.ok()) {
    SQLPostError(stmt->error, "S1000", 35725, platform::temp_file_error_number(read.error));
    return -1;
  }
  // Any row counts as read for the column values.
  stmt->current_row = row;
  return 0;
}
