// Parameter arrays: one SQLExecute runs the prepared statement once for each
// row of values the application bound (SQL_ATTR_PARAMSET_SIZE rows,
// row-wise with SQL_ATTR_PARAM_BIND_TYPE bytes to a row or column-wise),
// every bound address moved by the application's bind offset.
//
// The bindings keep what SQLBindParameter was given; for the time of one
// row's execution each binding's value and length pointers are the row's
// own addresses, and afterwards the given ones again, so that an
// application may change the offset or the values between executions.
//
// Locations: 35711 a data-at-execution parameter in an array or with a bind
// offset (S1C00), 35712 an array for a statement that makes a result set
// (S1C00).
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frontend/execution.h"
#include "frontend/prologue.h"

namespace {

struct Given {
  PARAM* param;
  SQLPOINTER rgbValue;
  SQLLEN* pcbValue;
};

// The bound addresses as SQLBindParameter took them, put back when the
// execution ends however it ends.
class RowAddresses {
 public:
  explicit RowAddresses(STMT* stmt) : stmt_(stmt) {
    for (PARAM* p = stmt->params; p != nullptr; p = p->next) given_.push_back({p, p->rgbValue, p->pcbValue});
    offset_ = stmt->param_bind_offset != nullptr ? *stmt->param_bind_offset : 0;
  }
  RowAddresses(const RowAddresses&) = delete;
  RowAddresses& operator=(const RowAddresses&) = delete;
  ~RowAddresses() {
    for (const Given& g : given_) {
      g.param->rgbValue = g.rgbValue;
      g.param->pcbValue = g.pcbValue;
    }
  }

  // Points every binding at the values of row `row` (0-based).
  void select(SQLULEN row) {
    for (const Given& g : given_) {
      const SQLSMALLINT c_type = frontend::param_c_type(g.param);
      // Column-wise, a value takes its buffer length (text) or its C
      // type's size, a length one SQLLEN.
      SQLULEN value_step = stmt_->param_bind_type;
      SQLULEN length_step = stmt_->param_bind_type;
      if (value_step == SQL_PARAM_BIND_BY_COLUMN) {
        value_step = frontend::c_type_is_text(c_type) ? static_cast<SQLULEN>(g.param->cbValueMax)
                                                      : static_cast<SQLULEN>(frontend::c_type_size(c_type));
        length_step = sizeof(SQLLEN);
      }
      g.param->rgbValue = moved(g.rgbValue, value_step * row);
      g.param->pcbValue = static_cast<SQLLEN*>(moved(g.pcbValue, length_step * row));
    }
  }

 private:
  // A null pointer stays null: it means "no value" or "no length".
  void* moved(void* address, SQLULEN step) const {
    if (address == nullptr) return nullptr;
    // The application's "address" may be an offset that only the bind
    // offset turns into one.
    return std::bit_cast<void*>(std::bit_cast<std::uintptr_t>(address) + offset_ + step);
  }

  STMT* stmt_;
  std::vector<Given> given_;
  SQLULEN offset_ = 0;
};

void report_row(STMT* stmt, SQLULEN row, SQLUSMALLINT status) {
  if (stmt->param_status != nullptr) stmt->param_status[row] = status;
}

}  // namespace

namespace frontend {

SQLRETURN execute_parameter_rows(STMT* stmt, SQLRETURN (*execute_row)(STMT*)) {
  const SQLULEN rows = stmt->paramset_size > 1 ? stmt->paramset_size : 1;
  if (stmt->params_processed != nullptr) *stmt->params_processed = 0;
  if (rows == 1 && stmt->param_bind_offset == nullptr) {
    SQLRETURN rc = execute_row(stmt);
    if (rc != SQL_NEED_DATA) {
      if (stmt->params_processed != nullptr) *stmt->params_processed = 1;
      report_row(stmt, 0, rc == SQL_ERROR ? SQL_PARAM_ERROR : SQL_PARAM_SUCCESS);
    }
    return rc;
  }
  // Each row of a SELECT would be a result set of its own.
  if (rows > 1 && (stmt->result_kind == 11 || stmt->result_kind == 19) &&
      std::strcmp(stmt->verb, "SELECT") == 0)
    return SQLPostError(stmt->error, "S1C00", 35712);

  RowAddresses addresses(stmt);
  std::int32_t changed = 0;
  SQLRETURN rc = SQL_SUCCESS;
  SQLULEN row = 0;
  for (; row < rows; ++row) {
    addresses.select(row);
    // A value asked for with SQLParamData would be read after the row's
    // addresses are given back.
    for (const PARAM* p = stmt->params; p != nullptr && rc != SQL_ERROR; p = p->next)
      if (param_at_execution(p)) rc = SQLPostError(stmt->error, "S1C00", 35711);
    if (rc != SQL_ERROR) rc = execute_row(stmt);
    if (stmt->params_processed != nullptr) *stmt->params_processed = row + 1;
    if (rc == SQL_ERROR) {
      report_row(stmt, row, SQL_PARAM_ERROR);
      ++row;
      break;
    }
    report_row(stmt, row, SQL_PARAM_SUCCESS);
    changed += stmt->row_count;
  }
  for (; row < rows; ++row) report_row(stmt, row, SQL_PARAM_UNUSED);
  if (rc != SQL_ERROR) stmt->row_count = changed;
  return rc;
}

}  // namespace frontend
