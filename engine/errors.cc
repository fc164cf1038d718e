/*
 * Posts a failing code: QMI_error logs it, may show a box, stores it as the last error and, if
 * none is waiting, as the first error of the current environment, and returns the code to pass on.
 * With an open database a code below -90 goes on to system_error_for, which can show a further box
 * through QMI_system_error; that posts again with kErrorReportedFatal, where the chain ends. The
 * QM_ accessors read the stored fields back under the lock the posting uses. Operations name
 * themselves with QMI_set_operation beforehand, so that a posted error carries the right
 * operation.
 */
#include "engine/errors.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/form.h"
#include "platform/message_sink.h"

namespace {

// One row of the table QMI_error_message searches; text points to a literal, so it can be handed
// out without a copy.
struct Message {
  std::int16_t code;
  const char* text;
};

// Searched from the top, so the order of the rows has no meaning, but a second row for the same
// code would never be reached. A code without a row, such as -91, comes out as "Unknown Error".
constexpr Message kMessages[] = {
    {-10, "Invalid DOS Version"},
    {-12, "Database Already Open"},
    {-13, "Invalid Directory"},
    {-14, "Unknown Database"},
    {-15, "Database Locked"},
    {-16, "Invalid User Name"},
    {-17, "Invalid Password"},
    {-18, "Database Not Open"},
    {-19, "Too Many Open Files"},
    {-21, "Unknown Form"},
    {-22, "Invalid Form Number"},
    {-23, "Form Not Open"},
    {-24, "No Form Attributes"},
    {-31, "Unknown Field"},
    {-32, "Invalid Field Number"},
    {-33, "Field Not Indexed"},
    {-34, "Virtual Field"},
    {-35, "Field Not Choice"},
    {-36, "Invalid Choice Number"},
    {-37, "Field Type Mismatch"},
    {-38, "Field Type Not Numeric"},
    {-39, "Security Access Denied"},
    {-40, "Field Blank"},
    {-41, "Required Field Blank"},
    {-42, "Record Not Unique"},
    {-43, "Matching Key Not Found"},
    {-44, "No Current Record"},
    {-45, "Unknown Index"},
    {-46, "Invalid Index Number"},
    {-51, "Record Deleted"},
    {-59, "End Of File"},
    {-60, "Duplicate Identifier"},
    {-61, "Record Modified"},
    {-62, "Record Locked"},
    {-63, "Possible Deadlock"},
    {-64, "Form Not Locked"},
    {-65, "Form Already Locked"},
    {-66, "Index Not Locked"},
    {-67, "Index Already Locked"},
    {-68, "Record Not Locked"},
    {-69, "Record Already Locked"},
    {-70, "Invalid Lock Type"},
    {-71, "Memory Allocation Failure"},
    {-90, "Reported Fatal System Error"},
    {-99, "Fatal System Error"},
};

// Message boxes never stop the engine: whatever the sink does, the caller
// gets its code.
void show_box(const char* text, const char* caption) noexcept {
  // show_box is noexcept, so an exception that got past this point would end the process.
  try {
    platform::message_sink(text, caption);
  } catch (...) {
  }
}

// A name array that may fill its size without a terminator, as text.
template <std::size_t N>
void copy_name(char (&out)[N + 1], const char (&name)[N]) noexcept {
  // strnlen stops at N: a name filling all 21 characters gives length 21, and the terminator goes
  // to out[21], the extra place that N + 1 in the signature demands.
  std::size_t length = strnlen(name, N);
  std::memcpy(out, name, length);
  out[length] = '\0';
}

// The system error that replaces a code below -90 while a database is open,
// or -99 for a code that names no file.
std::int32_t system_error_for(std::int16_t code, std::int16_t location) noexcept {
  // The connection is read without a null test, so this may run only after QMI_database_open() has
  // said yes, as QMI_error does it.
  const DB* db = QMI_context().connection;
  char form_name[22] = "Unknown";
  if (db->form != nullptr) copy_name(form_name, db->form->name);
  char index_name[22] = "Unknown";
  if (db->index != nullptr) copy_name(index_name, db->index->name);
  switch (code) {
    case kErrorSystemDescriptionMissing:
      return QMI_system_error(form_name, "System Description File is Missing", location);
    case kErrorFormDescriptionMissing:
      return QMI_system_error(form_name, "Form Description File is Missing", location);
    case kErrorInvalidFormDescription:
      return QMI_system_error(form_name, "Invalid Form Description File", location);
    case kErrorFieldIndexMissing:
      return QMI_system_error(index_name, "Field Index File is Missing", location);
    case kErrorFormDataMissing:
      return QMI_system_error(form_name, "Form Data File is Missing", location);
    case kErrorSystemFileMissing:
      return QMI_system_error(" ", "System File is Missing", location);
    case kErrorFatalSystem:
      return QMI_system_error("Unknown", "System Error", location);
    // A code such as -97 matches no case. It is not posted a second time, so last_error keeps -97
    // while the caller receives kErrorFatalSystem.
    default:
      return kErrorFatalSystem;
  }
}

// The answer of the bookkeeping accessors without an environment.
constexpr std::int16_t kNoEnvironment = kErrorFatalSystem;

// Every connection of an environment posts into its first and last error,
// from whichever thread works on it: the six fields are changed and read
// together under this lock. Never destroyed, so that errors posted while
// the process exits still find it.
std::mutex& bookkeeping_mutex() noexcept {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// The operation in progress is set by every public operation of every
// thread working in the environment; a single pointer, so atomic.
std::atomic_ref<const char*> operation_of(QM* env) noexcept {
  // While one thread uses an atomic_ref on this pointer, no other may touch it directly, so each
  // access to env->operation has to go through here.
  return std::atomic_ref<const char*>(env->operation);
}

}  // namespace

const char* QMI_error_message(std::int16_t code) noexcept {
  if (code >= 0) return "No Error";
  for (const Message& message : kMessages) {
    if (message.code == code) return message.text;
  }
  return "Unknown Error";
}

const char* QM_error_message(std::int16_t code) { return QMI_error_message(code); }

void QMI_set_operation(const char* name) noexcept {
  // Relaxed order is enough: the pointer leads to constant text, and no other data is published
  // with it.
  if (QM* env = QMI_context().env) operation_of(env).store(name, std::memory_order_relaxed);
}

std::int32_t QMI_error(std::int16_t code, std::int16_t location) noexcept {
  QMI_debug("QMI_error (%d, %d)\n", code, location);
  // Two 16-bit numbers take at most six characters each, so the longest text has 30 characters and
  // is never cut.
  char text[64];
  std::snprintf(text, sizeof text, "Error %d @ Location %d", code, location);
  const EngineContext& context = QMI_context();
  QM* env = context.env;
  if (env == nullptr) {
    show_box(text, "Error Message");
    return code;
  }
  if (env->display_errors != 0) show_box(text, "Error Message");
  {
    // Loaded once, so that first_operation and last_operation get the same name even if another
    // thread starts an operation meanwhile.
    const char* operation = operation_of(env).load(std::memory_order_relaxed);
    std::lock_guard lock(bookkeeping_mutex());
    // Zero marks the place of the first error as free. Later errors leave it alone until
    // QM_first_error sets it back to zero.
    if (env->first_error == 0) {
      env->first_error = code;
      env->first_location = static_cast<std::uint16_t>(location);
      env->first_operation = operation;
    }
    env->last_error = code;
    env->last_location = static_cast<std::uint16_t>(location);
    env->last_operation = operation;
  }

  // The lock has been given back by now, and must be: system_error_for can lead into QMI_error
  // again, and a std::mutex cannot be taken twice by the same thread.
  if (!QMI_database_open()) return code;
  // This also ends the recursion: the post made by QMI_system_error carries kErrorReportedFatal
  // itself and returns here.
  if (code >= kErrorReportedFatal) return code;
  return system_error_for(code, location);
}

std::int32_t QMI_system_error(const char* name, const char* text, std::int16_t location) noexcept {
  name = name ? name : "";
  text = text ? text : "";
  QMI_debug("QMI_system_error (%s, %s, %d)\n", name, text, location);
  char box[256];
  // A long name or text is cut to what fits in 255 characters; the location stands last and is
  // lost first.
  std::snprintf(box, sizeof box, "%s\n%s [%d]\n", name, text, location);
  show_box(box, "System Error");
  return QMI_error(kErrorReportedFatal, location);
}

const char* QM_operation_name() {
  QM* env = QMI_context().env;
  const char* operation = env ? operation_of(env).load(std::memory_order_relaxed) : nullptr;
  return operation ? operation : "";
}

std::int32_t QM_last_error_location() {
  const QM* env = QMI_context().env;
  if (env == nullptr) return kNoEnvironment;
  std::lock_guard lock(bookkeeping_mutex());
  return env->last_location;
}

// Reads and resets under one lock, so an error posted by another thread cannot slip in between and
// be wiped unread. A second call returns 0 until something new is posted. Location and operation
// stay, so they can still be asked for afterwards.
std::int32_t QM_first_error() {
  QM* env = QMI_context().env;
  if (env == nullptr) return kNoEnvironment;
  std::lock_guard lock(bookkeeping_mutex());
  std::int16_t code = env->first_error;
  env->first_error = 0;
  return code;
}

// Unlike the first error, the last one is not reset by reading it.
std::int32_t QM_last_error() {
  const QM* env = QMI_context().env;
  if (env == nullptr) return kNoEnvironment;
  std::lock_guard lock(bookkeeping_mutex());
  return env->last_error;
}

std::int32_t QM_first_error_location() {
  const QM* env = QMI_context().env;
  if (env == nullptr) return kNoEnvironment;
  std::lock_guard lock(bookkeeping_mutex());
  return env->first_location;
}

// The pointer may be used after the lock is released, because operation names are constant texts
// and not copies held by the environment.
const char* QM_first_error_operation() {
  const QM* env = QMI_context().env;
  if (env == nullptr) return "SYSTEM_ERROR";
  std::lock_guard lock(bookkeeping_mutex());
  return env->first_operation ? env->first_operation : "";
}

const char* QM_last_error_operation() {
  const QM* env = QMI_context().env;
  if (env == nullptr) return "SYSTEM_ERROR";
  std::lock_guard lock(bookkeeping_mutex());
  return env->last_operation ? env->last_operation : "";
}

void QM_perror(const char* prefix, std::int16_t code) {
  // Zero prints nothing at all, while a positive code prints "No Error".
  if (code == 0) return;
  std::printf("%s: %s\n", prefix ? prefix : "", QMI_error_message(code));
}

void QM_print_first_error(const char* prefix) {
  const QM* env = QMI_context().env;
  std::int16_t code = kNoEnvironment;
  // Reads first_error directly, since QM_first_error would reset it and printing must not use the
  // error up. The lock covers only the read, not the output.
  if (env != nullptr) {
    std::lock_guard lock(bookkeeping_mutex());
    code = env->first_error;
  }
  QM_perror(prefix, code);
}

void QM_print_last_error(const char* prefix) {
  const QM* env = QMI_context().env;
  std::int16_t code = kNoEnvironment;
  if (env != nullptr) {
    std::lock_guard lock(bookkeeping_mutex());
    code = env->last_error;
  }
  QM_perror(prefix, code);
}
