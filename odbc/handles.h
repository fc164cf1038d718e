// The front end's handle records: environment ENV, connection DBC and
// statement STMT, each with its error slot.
//
// An ODBC handle is the address of its record. Records come zero-filled from
// the private heap, so every field starts at 0 or null; character fields are
// fixed-size NUL-terminated arrays whose sizes include the terminator. Each
// record is paired with an engine object (QM, DB, DS) created and destroyed
// with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "odbc/error_slot.h"
#include "odbc/odbc.h"

struct QM;
struct DB;
struct DS;

// A parameter bound with SQLBindParameter.
struct PARAM {
  std::int16_t ipar;        // parameter number, 1-based
  std::int16_t fParamType;  // -2: value supplied at execution time
  std::int16_t fCType;
  std::int16_t fSqlType;
  SQLULEN cbColDef;
  std::int16_t ibScale;
  SQLPOINTER rgbValue;
  SQLLEN cbValueMax;
  SQLLEN* pcbValue;
  char* buffer;  // heap block for data given with SQLPutData
  // Data at execution: bytes the value may take (text: the column's
  // characters in the C type's code units) and bytes given so far; the
  // block holds buffer_size bytes and a two-byte terminator.
  SQLLEN buffer_size;
  SQLLEN buffer_length;
  PARAM* next;
};

// A parameter's value as one execution reads it: copied from the binding
// when the execution starts, so that what the application does with its
// buffers afterwards (or SQL_RESET_PARAMS) leaves the execution's rows as
// they were. Kept in the statement's `parameter_values` list until the next
// execution or the end of the statement tree.
struct PARAM_VALUE {
  std::int16_t ipar;    // parameter number, 1-based
  std::int16_t c_type;  // the value's C type, SQL_C_DEFAULT already resolved
  SQLLEN length;        // bytes of a CHAR or WCHAR text
  // Heap block with the value's bytes and a two-byte terminator; null for
  // NULL.
  char* data;
  PARAM_VALUE* next;
};

// A column bound with SQLBindCol.
struct BINDING {
  std::int16_t icol;
  std::int16_t fCType;
  SQLPOINTER rgbValue;
  SQLLEN cbValueMax;
  SQLLEN* pcbValue;
  BINDING* next;
};

struct DBC;
struct STMT;

// Bytes of DBC::database_directory and DBC::dataease_directory: PATH_MAX
// on Linux, terminator included.
inline constexpr std::size_t kDirectoryFieldSize = 4096;

struct ENV {
  ErrorSlot error;
  char program_name[21];  // file name of the calling program, at most 20 characters
  QM* engine_env;
  DBC* connections;  // newest first, linked through DBC::next
  // SQL_ATTR_ODBC_VERSION as the application set it through SQLSetEnvAttr
  // (SQL_OV_ODBC2, SQL_OV_ODBC3 or SQL_OV_ODBC3_80); 0 when never set,
  // which answers as ODBC 2 (odbc/odbc_version.h).
  std::int32_t odbc_version;
};

struct DBC {
  ENV* env;
  ErrorSlot error;
  std::int32_t active_statements;  // statements counted active (executed SELECT)
  DBC* next;
  STMT* statements;  // newest first, linked through STMT::next
  DB* engine_connection;
  char database[21];
  // The directories take a whole Linux path (PATH_MAX bytes with the
  // terminator): a longer value is refused, never cut.
  char database_directory[kDirectoryFieldSize];
  char* dsn;     // heap string or null
  char* driver;  // heap string or null
  char user_name[16];
  char password[9];  // plain text; never traced or logged
  char dataease_directory[kDirectoryFieldSize];
  std::uint8_t true_unique_keys;
  std::uint8_t replace_pairs[20];
  std::uint8_t tinyint;
  std::int32_t dataease_version;
  std::int32_t date_standard;
  std::int32_t base_year;
  std::uint8_t read_only;
  std::uint8_t translate;
  std::uint32_t database_open;
  std::uint32_t access_mode;
  std::uint32_t autocommit;
  std::uint32_t login_timeout;
  char* translate_dll;  // heap string or null (empty)
  std::uint32_t txn_isolation;
  char* current_qualifier;  // heap string or null (empty)
  std::uint32_t quiet_mode;
  std::uint32_t packet_size;
  // SQL_QUERY_TIMEOUT and SQL_MAX_ROWS set on the connection: the starting
  // values of the statement options of the connection's new statements.
  SQLULEN query_timeout;
  SQLULEN max_rows;
  // "Transaction Record Locks": record locks a transaction may hold in one
  // form before it takes the form lock instead; 0 the engine's default.
  std::uint32_t transaction_record_locks;
  // Serialises the calls on this connection and its statements, which share
  // the engine connection's current form, field and index. Made by the
  // first call that needs it (the record starts zero-filled), destroyed
  // when the record is freed; only the front end's prologue touches it.
  std::mutex* lock;
};

// Statement options 0 to 14, indexed by option number.
inline constexpr int kStatementOptionCount = 15;

// Records of the statement tree and read plan (sql/sql.h).
struct SELITEM;
struct TABLE;
struct COLITEM;
struct VALUE;
struct SETITEM;
struct ORDITEM;
struct PLAN;
namespace platform {
class TempFile;
}

struct STMT {
  DBC* dbc;
  std::int32_t active;  // 1 while counted in the connection's active_statements
  ErrorSlot error;
  STMT* next;
  DS* engine_statement;
  std::time_t start_time;
  // ' ' normally, 'C' after SQLCancel. SQLCancel writes it from another
  // thread without the connection's lock: read and written through
  // std::atomic_ref<char>.
  char state;
  std::uint8_t need_data;  // 1 from SQL_NEED_DATA until SQLParamData executes
  std::uint8_t executed;   // 1 while the last execution's result can be fetched
  // "SELECT", "INSERT INTO", "UPDATE", "DELETE FROM", "CREATE TABLE",
  // "DROP FROM" or "CATALOG": 12 characters and the terminator at most.
  char verb[13];
  std::int32_t result_kind;
  std::int32_t column_count;
  std::int32_t row_count;
  // INSERT, UPDATE, DELETE: the target table; catalog calls: the current
  // form. A name of SQL text has up to 21 characters, so 22 bytes.
  char table_name[22];
  char field_name[22];
  std::int32_t current_row;
  std::int32_t row_total;
  BINDING* bound_columns;
  // SQLGetData: the column of the previous call (0 none) and how many bytes
  // of its text have been returned; the value conversion advances the
  // offset while a long text is read in pieces.
  std::int32_t getdata_column;
  std::int32_t getdata_offset;

  // The statement tree (sql/sql.h), owned by the statement.
  COLITEM* insert_columns;  // INSERT column list; null when none is given
  VALUE* insert_values;     // INSERT VALUES list
  SELITEM* select_list;     // select items; catalog calls: the result columns
  SETITEM* set_list;        // UPDATE assignments
  std::int32_t distinct;    // 1 for SELECT DISTINCT
  TABLE* tables;            // FROM list; INSERT, UPDATE, DELETE: the single target
  char where_kind;          // 'P' predicate, '&' '|' '!' condition, ' ' cleared
  void* where;              // PRED or COND; null without a WHERE clause
  ORDITEM* order_by;        // null without ORDER BY
  std::int32_t parameter_count;
  std::int32_t and_count;
  std::int32_t or_count;
  std::int32_t table_count;

  // Read plan and execution.
  std::int32_t rushmore;                 // the plan is an index union
  std::int32_t hit_tables;               // tables placed while searching relationships
  PLAN* optimization_list;               // first read-plan entry
  std::int32_t aggregate_count;          // records selected by an aggregate scan
  std::int32_t (*record_action)(STMT*);  // applied to each selected combination
  std::int32_t reads;                    // engine read calls of one execution
  std::uint8_t* result_record;           // result_record_length bytes
  std::uint8_t* sort_record;             // sort_record_length bytes
  std::int32_t result_record_length;
  std::int32_t sort_record_length;
  std::int32_t subset_record_length;
  // Temporary record files (platform/temp_file.h), owned by the statement,
  // null when absent: in memory up to "Sort Memory", then in an unlinked
  // temporary file, so deleting one leaves nothing behind. A sort's merge
  // runs live only inside the sort call.
  platform::TempFile* subset_file;
  platform::TempFile* results_file;
  platform::TempFile* sort_file;

  PARAM* current_param;
  PARAM* params;
  PARAM_VALUE* parameter_values;  // the values of the current execution
  char* cursor_name;
  std::int32_t catalog_form;
  std::int32_t catalog_field;
  char* table_search_pattern;
  char* column_search_pattern;
  // The form whose attributes a catalog call loaded into the engine
  // statement, "" when none: cleared before the next catalog call, a
  // prepare or the end of the statement.
  char catalog_loaded[22];
  // SQLStatistics: the phase (0 table row, 1 key fields, 2 single-field
  // indexes), the fields counted in the unique key, the index rows given.
  std::int32_t statistics_phase;
  std::int32_t statistics_key_count;
  std::int32_t statistics_rows;
  // SQLGetTypeInfo: the SQL type asked for (SQL_ALL_TYPES: every type).
  std::int16_t type_info_type;
  SQLULEN options[kStatementOptionCount];
  std::uint8_t table_types;
  // Parameter arrays (SQLSetStmtAttr): rows of values one SQLExecute
  // executes (0 and 1 both mean one), the row size of row-wise binding
  // (0 column-wise), the application's bind offset added to every bound
  // address, and where the rows done and each row's outcome are reported.
  // The application's pointers are kept, never read before SQLExecute.
  SQLULEN paramset_size;
  SQLULEN param_bind_type;
  SQLULEN* param_bind_offset;
  SQLULEN* params_processed;
  SQLUSMALLINT* param_status;
  // Where SQLFetch and SQLFetchScroll report the rows fetched and each
  // row's status for an ODBC 3 application (SQL_ATTR_ROWS_FETCHED_PTR,
  // SQL_ATTR_ROW_STATUS_PTR); null when not set. The rowset size
  // (SQL_ATTR_ROW_ARRAY_SIZE) is the option SQL_ROWSET_SIZE.
  SQLULEN* rows_fetched;
  SQLUSMALLINT* row_status;
  // SQL_ATTR_ROW_ARRAY_SIZE: the rowset of an ODBC 3 application's SQLFetch
  // and SQLFetchScroll (0 stands for 1); SQLExtendedFetch takes the option
  // SQL_ROWSET_SIZE. SQL_ATTR_ROW_BIND_OFFSET_PTR: added to every bound
  // address of a fetch when not null.
  SQLULEN row_array_size;
  SQLULEN* row_bind_offset;
  // SQL_ATTR_FETCH_BOOKMARK_PTR: the bookmark an ODBC 3 application's
  // SQLFetchScroll(SQL_FETCH_BOOKMARK) starts from; null when not set.
  SQLPOINTER fetch_bookmark;
  // The static cursor (SQL_CURSOR_TYPE SQL_CURSOR_STATIC) over an executed
  // SELECT, opened by its first fetch: the result record number of each
  // row in the order a forward read gives them (4-byte little-endian
  // records; null for a set-function SELECT, whose one row is computed in
  // place), the rows there are, and the first row of the current rowset
  // (1-based; 0 before the first row, cursor_rows + 1 after the last).
  // Reset by every execution.
  platform::TempFile* row_list;
  std::uint8_t cursor_open;
  std::int32_t cursor_rows;
  std::int32_t rowset_start;
};
