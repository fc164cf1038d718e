// The storage engine's objects, per-thread context and errors.
//
// Public operations carry the prefix QM_, internal ones QMI_. Every operation
// returns a 32-bit signed result: 0 or a non-negative value on success, a
// negative engine error code (kError... below) on failure. No exception
// leaves an operation; an allocation failure is -71.
//
// Objects: the environment QM (one per ODBC environment), the database
// connection DB (one per ODBC connection) and the statement DS (one per ODBC
// statement, plus one that opening a database creates for itself). Each
// thread has its own current QM, DB and DS; every operation other than the
// open and set calls works on the current objects of the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct Form;
struct Field;
struct IndexDescriptor;
struct QM;
struct DB;
struct DS;
struct UndoJournal;
struct TransactionLocks;

// ---- Error codes ---------------------------------------------------------
inline constexpr std::int16_t kErrorInvalidDosVersion = -10;
inline constexpr std::int16_t kErrorDatabaseAlreadyOpen = -12;
inline constexpr std::int16_t kErrorInvalidDirectory = -13;
inline constexpr std::int16_t kErrorUnknownDatabase = -14;
inline constexpr std::int16_t kErrorDatabaseLocked = -15;
inline constexpr std::int16_t kErrorInvalidUserName = -16;
inline constexpr std::int16_t kErrorInvalidPassword = -17;
inline constexpr std::int16_t kErrorDatabaseNotOpen = -18;
inline constexpr std::int16_t kErrorTooManyOpenFiles = -19;
inline constexpr std::int16_t kErrorUnknownForm = -21;
inline constexpr std::int16_t kErrorInvalidFormNumber = -22;
inline constexpr std::int16_t kErrorFormNotOpen = -23;
inline constexpr std::int16_t kErrorNoFormAttributes = -24;
inline constexpr std::int16_t kErrorUnknownField = -31;
inline constexpr std::int16_t kErrorInvalidFieldNumber = -32;
inline constexpr std::int16_t kErrorFieldNotIndexed = -33;
inline constexpr std::int16_t kErrorVirtualField = -34;
inline constexpr std::int16_t kErrorFieldNotChoice = -35;
inline constexpr std::int16_t kErrorInvalidChoiceNumber = -36;
inline constexpr std::int16_t kErrorFieldTypeMismatch = -37;
inline constexpr std::int16_t kErrorFieldTypeNotNumeric = -38;
inline constexpr std::int16_t kErrorSecurityAccessDenied = -39;
inline constexpr std::int16_t kErrorFieldBlank = -40;
inline constexpr std::int16_t kErrorRequiredFieldBlank = -41;
inline constexpr std::int16_t kErrorRecordNotUnique = -42;
inline constexpr std::int16_t kErrorMatchingKeyNotFound = -43;
inline constexpr std::int16_t kErrorNoCurrentRecord = -44;
inline constexpr std::int16_t kErrorUnknownIndex = -45;
inline constexpr std::int16_t kErrorInvalidIndexNumber = -46;
inline constexpr std::int16_t kErrorRecordDeleted = -51;
inline constexpr std::int16_t kErrorEndOfFile = -59;
inline constexpr std::int16_t kErrorDuplicateIdentifier = -60;
inline constexpr std::int16_t kErrorRecordModified = -61;
inline constexpr std::int16_t kErrorRecordLocked = -62;
inline constexpr std::int16_t kErrorPossibleDeadlock = -63;
inline constexpr std::int16_t kErrorFormNotLocked = -64;
inline constexpr std::int16_t kErrorFormAlreadyLocked = -65;
inline constexpr std::int16_t kErrorIndexNotLocked = -66;
inline constexpr std::int16_t kErrorIndexAlreadyLocked = -67;
inline constexpr std::int16_t kErrorRecordNotLocked = -68;
inline constexpr std::int16_t kErrorRecordAlreadyLocked = -69;
inline constexpr std::int16_t kErrorInvalidLockType = -70;
inline constexpr std::int16_t kErrorMemoryAllocation = -71;
inline constexpr std::int16_t kErrorReportedFatal = -90;
inline constexpr std::int16_t kErrorSystemDescriptionMissing = -91;
inline constexpr std::int16_t kErrorFormDescriptionMissing = -92;
inline constexpr std::int16_t kErrorInvalidFormDescription = -93;
inline constexpr std::int16_t kErrorFieldIndexMissing = -94;
inline constexpr std::int16_t kErrorFormDataMissing = -95;
inline constexpr std::int16_t kErrorSystemFileMissing = -96;
inline constexpr std::int16_t kErrorFatalSystem = -99;

// ---- Objects -------------------------------------------------------------
// All three are zero-filled heap blocks owned by the engine: the open
// operations create them, the close operations free them. The front end
// keeps the pointers beside its handles and must not use one after closing.

// Engine environment (one per ODBC environment). Its error bookkeeping is
// shared by every thread that works in the environment.
struct QM {
  std::uint16_t display_errors;  // non-zero: every engine error is also shown in a message box
  const char* operation;         // constant name of the public operation in progress
  std::int16_t first_error;      // first error since QM_first_error last read it; 0 none
  std::uint16_t first_location;  // its location
  std::int16_t last_error;       // most recent error
  std::uint16_t last_location;   // its location
  const char* first_operation;   // operation in progress when the first error was posted
  const char* last_operation;    // operation in progress when the last error was posted
  char* depath;                  // DEPATH, read when a database is opened; null if unset
  DB* DBs;                       // this environment's connections, newest first
  std::uint16_t instances;       // counter each new DB takes its instance number from
  std::int16_t lock_timeout;     // seconds file opens and locks are retried
  std::uint16_t flush_writes;    // non-zero: QMI_commit_file makes writes reach the disk
};

// Database lock bookkeeping of a connection.
struct DatabaseLockState {
  std::int16_t database_lock_level;        // 0 none, 1 shared, 2 exclusive
  std::int16_t control_record_lock_level;  // level of the form control record lock
  std::int32_t control_record_locked;      // dictionary record it covers; -1 none
};

// Database connection (one per ODBC connection). No database is open while
// frdrr is 0; every operation that needs an open database tests it.
struct DB {
  QM* env;                           // owning environment
  std::uint16_t rdrr_record_length;  // dictionary record length: 177, 74 or 55
  std::int32_t frdrf;                // shadow dictionary RDRF?AAA.LAN handle
  std::int32_t frdrr;                // dictionary RDRR?AAA.DBM handle; 0 no database open
  std::int32_t hrdrf;                // operating-system handle of the shadow dictionary
  std::int32_t hrdrr;                // operating-system handle of the dictionary
  std::int32_t denetwrk;             // network file DENETWRK.OVL handle
  std::uint16_t instance;            // instance number within the environment (1, 2, ...)
  std::int16_t machine;              // slot in the network file; -1 not registered
  char letter;                       // database letter, the ? of RDRR?AAA.DBM
  std::uint8_t DataEase_version;     // version byte of the dictionary
  std::uint8_t record_key[4];        // database half of the record key
  char* database_directory;          // directory of the database files, no trailing separator
  char* DataEase_directory;          // directory of the DataEase program files
  std::uint8_t security_level;       // signed-on user's level; 1 highest, 9 before sign-on
  char screen_style[16];             // user's screen style name
  char startup_menu[21];             // user's start-up menu name
  std::uint8_t help_level;           // user's help level
  char network;                      // ' ' none, 'S' DataEase network file, 'N' NetWare
  std::uint8_t form_lock;            // "View or Modify Form Lock" setting
  std::uint8_t record_lock;          // "View Record Lock" setting
  std::uint8_t DataEase_network;     // network type number from CONFIGUR.DAT
  DatabaseLockState lock_state;      // database lock count and bookkeeping
  std::int32_t record_lock_segment;  // lock segments from ZTERMDEF
  std::int32_t highest_lockable_offset;
  std::int32_t definition_lock_segment;
  std::int32_t reorg_lock_segment;
  std::int32_t add_lock_segment;
  std::int32_t index_lock_segment;
  std::uint8_t sort_table[256];       // collating table for text comparison
  std::int8_t language;               // DataEase language number
  std::int8_t date_standard;          // date standard of the database configuration
  std::int8_t base_year;              // base year of the database configuration
  Form* RDRR_form;                    // description of the dictionary itself
  Form* form;                         // current form: an entry of the current statement's table
  Field* field;                       // current field of the current form
  std::int32_t search_record_number;  // record found by the last index search; -1 none
  std::int32_t duplicate;             // record number of the duplicate checks
  IndexDescriptor* index;             // current index of the current form
  DB* next;                           // next connection of the same environment
  std::uint16_t statement_instances;  // counter each new DS takes its instance number from
  DS* DSs;                            // this connection's statements, newest first
  UndoJournal* journal;               // the undo journal of writing statements
                                      // (engine/undo_journal.h); null before the first one
  // 1 while the application's autocommit is off: the connection's changes
  // form one transaction, kept in the undo journal and holding the locks of
  // the records they changed, until it commits or rolls back.
  std::uint8_t manual_commit;
  // The record locks that transaction holds, on data file handles of the
  // connection's own (engine/transaction_locks.h); null while it holds none.
  TransactionLocks* transaction_locks;
  // Record locks it may hold in one form before it takes the form lock
  // instead ("Transaction Record Locks"); 0 the default.
  std::uint32_t transaction_record_locks;
};

// Statement (one per ODBC statement, plus the one a database opening makes
// for itself). It owns its form table, so two statements read one form
// independently.
struct DS {
  DB* database;               // owning connection
  std::int16_t form_number;   // current form in the form table
  std::int16_t field_number;  // current field in the current form; -1 none
  std::int16_t index_number;  // current index in the current form
  std::uint16_t instance;     // instance number within the connection (1, 2, ...)
  std::int16_t machine;       // slot in the network file; -1 not registered
  std::int16_t form_count;    // entries in forms
  Form* forms;                // form table: form_count form records in one heap block
  DS* next;                   // next statement of the same connection
};

// Open operations: a connection needs a current environment, a statement a
// current connection (else -99). Each takes the engine mutex, creates the
// object (-71 when memory ran out), links it at the head of its parent's
// list with the parent's next instance number, makes it current (nothing
// below it is current then) and stores it in *out (null on failure).
std::int32_t QM_open_env(QM** env);
std::int32_t QM_open_connection(DB** connection);
std::int32_t QM_open_statement(DS** statement);
// Makes `env` current (null: none), dropping a current connection of another
// environment; always 0.
std::int32_t QM_set_env(QM* env);
// Makes the connection's environment current, then the connection if it is in
// that environment's list (0); otherwise -99 and no connection is current.
std::int32_t QM_set_connection(DB* connection);
// QM_set_connection(statement -> database), then the statement if it is in
// that connection's list (0); otherwise -99.
std::int32_t QM_set_statement(DS* statement);
// Close operations: each needs the object current (else -99) and runs under
// the engine mutex. Closing a statement frees its forms and leaves no
// statement current; closing a connection closes its statements and its
// database and makes the environment's first remaining connection current;
// closing an environment closes its connections and leaves nothing current.
std::int32_t QM_close_statement();
std::int32_t QM_close_connection();
std::int32_t QM_close_env();
// Closes the current connection's database (nothing open: -18).
std::int32_t QM_close_database();

// ---- Settings ------------------------------------------------------------
// 0 closes the engine debug log (QUENMARK.DBG in the log directory); any
// other code opens it, created anew, when it is the debug access code valid
// today (varnholt-debug-code prints it); other codes leave the log as it was.
// Always 0; -71 when memory ran out.
std::int32_t QM_set_debug(std::uint32_t code);
// Writes `text` and a newline into the engine debug log when it is open.
std::int32_t QM_set_debug_marker(const char* text);
// Seconds the current environment retries file opens and locks; 0.
std::int32_t QM_set_lock_timeout(std::int16_t seconds);
// Non-zero: in the current environment every record write, index change
// and dictionary update reaches the disk before the operation returns (the
// driver's "Flush Writes" setting); 0.
std::int32_t QM_set_flush_writes(std::int16_t flag);
// Non-zero: the current environment shows every engine error in a message
// box; 0.
std::int32_t QM_set_display_errors(std::int16_t flag);
// Copies the engine version text, cut to size - 1 characters.
std::int32_t QM_version(char* text, std::size_t size);

// ---- Errors --------------------------------------------------------------
// The fixed message text of a code: "No Error" for 0 and above, "Unknown
// Error" for a code without a message.
const char* QM_error_message(std::int16_t code);
// Name of the public operation in progress in the current environment; ""
// without one.
const char* QM_operation_name();
// The current environment's error bookkeeping; -99 without an environment.
// QM_first_error also clears the first error, so that the next error posted
// becomes the first.
std::int32_t QM_last_error_location();
std::int32_t QM_first_error();
std::int32_t QM_last_error();
std::int32_t QM_first_error_location();
// Operation names stored with the first and last error; "SYSTEM_ERROR"
// without an environment, "" before any error.
const char* QM_first_error_operation();
const char* QM_last_error_operation();
// Prints "prefix: message\n" to standard output for a non-zero code.
void QM_perror(const char* prefix, std::int16_t code);
// QM_perror with the first or last error code (-99 without environment);
// the first error is not cleared.
void QM_print_first_error(const char* prefix);
void QM_print_last_error(const char* prefix);
