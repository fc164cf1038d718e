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

struct QM;
struct DB;
struct DS;

// ---- Error codes ---------------------------------------------------------
enum : std::int16_t {
  kErrorInvalidDosVersion = -10,
  kErrorDatabaseAlreadyOpen = -12,
  kErrorInvalidDirectory = -13,
  kErrorUnknownDatabase = -14,
  kErrorDatabaseLocked = -15,
  kErrorInvalidUserName = -16,
  kErrorInvalidPassword = -17,
  kErrorDatabaseNotOpen = -18,
  kErrorTooManyOpenFiles = -19,
  kErrorUnknownForm = -21,
  kErrorInvalidFormNumber = -22,
  kErrorFormNotOpen = -23,
  kErrorNoFormAttributes = -24,
  kErrorUnknownField = -31,
  kErrorInvalidFieldNumber = -32,
  kErrorFieldNotIndexed = -33,
  kErrorVirtualField = -34,
  kErrorFieldNotChoice = -35,
  kErrorInvalidChoiceNumber = -36,
  kErrorFieldTypeMismatch = -37,
  kErrorFieldTypeNotNumeric = -38,
  kErrorSecurityAccessDenied = -39,
  kErrorFieldBlank = -40,
  kErrorRequiredFieldBlank = -41,
  kErrorRecordNotUnique = -42,
  kErrorMatchingKeyNotFound = -43,
  kErrorNoCurrentRecord = -44,
  kErrorUnknownIndex = -45,
  kErrorInvalidIndexNumber = -46,
  kErrorRecordDeleted = -51,
  kErrorEndOfFile = -59,
  kErrorDuplicateIdentifier = -60,
  kErrorRecordModified = -61,
  kErrorRecordLocked = -62,
  kErrorPossibleDeadlock = -63,
  kErrorFormNotLocked = -64,
  kErrorFormAlreadyLocked = -65,
  kErrorIndexNotLocked = -66,
  kErrorIndexAlreadyLocked = -67,
  kErrorRecordNotLocked = -68,
  kErrorRecordAlreadyLocked = -69,
  kErrorInvalidLockType = -70,
  kErrorMemoryAllocation = -71,
  kErrorReportedFatal = -90,
  kErrorSystemDescriptionMissing = -91,
  kErrorFormDescriptionMissing = -92,
  kErrorInvalidFormDescription = -93,
  kErrorFieldIndexMissing = -94,
  kErrorFormDataMissing = -95,
  kErrorSystemFileMissing = -96,
  kErrorFatalSystem = -99,
};

// ---- Objects -------------------------------------------------------------
std::int32_t QM_open_env(QM** env);
std::int32_t QM_open_connection(DB** connection);
std::int32_t QM_open_statement(DS** statement);
std::int32_t QM_set_env(QM* env);
std::int32_t QM_set_connection(DB* connection);
std::int32_t QM_set_statement(DS* statement);
std::int32_t QM_close_statement();
std::int32_t QM_close_connection();
std::int32_t QM_close_env();
// Closes the current connection's database (nothing open: -18).
std::int32_t QM_close_database();

// ---- Settings ------------------------------------------------------------
std::int32_t QM_set_debug(std::uint32_t code);
std::int32_t QM_set_debug_marker(const char* text);
std::int32_t QM_set_lock_timeout(std::int16_t seconds);
std::int32_t QM_set_display_errors(std::int16_t flag);
// Copies the engine version text, cut to size - 1 characters.
std::int32_t QM_version(char* text, std::size_t size);

// ---- Errors --------------------------------------------------------------
const char* QM_error_message(std::int16_t code);
const char* QM_operation_name();
std::int32_t QM_last_error_location();
std::int32_t QM_first_error();
std::int32_t QM_last_error();
std::int32_t QM_first_error_location();
const char* QM_first_error_operation();
const char* QM_last_error_operation();
void QM_perror(const char* prefix, std::int16_t code);
void QM_print_first_error(const char* prefix);
void QM_print_last_error(const char* prefix);
