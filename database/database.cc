// Finding, opening and closing DataEase databases.
#include "database/database.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "database/configuration.h"
#include "database/journal_recovery.h"
#include "database/network_file.h"
#include "database/network_mode.h"
#include "database/session.h"
#include "database/shadow_dictionary.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/dictionary_format.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/locks.h"
#include "engine/netware.h"
#include "engine/open_file.h"
#include "engine/transaction_locks.h"
#include "engine/undo_journal.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/heap.h"
#include "platform/process.h"

namespace {

constexpr const char* kDictionaryPattern = "RDRR?AAA.DBM";
// The name search reads the version byte and the 24 bytes after it.
constexpr std::int64_t kNameSearchOffset = 3;
constexpr std::size_t kNameSearchLength = 24;

using platform::ScopedFile;

// `directory` without trailing "/" (the root stays "/").
std::string without_trailing_slash(const char* directory) {
  std::string text = directory != nullptr ? directory : "";
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string join_path(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Posts a dictionary that cannot be opened: held by another program it is
// locked (-15); refused by its permissions, a permission problem (-39), never
// a lock; missing or anything else, no database (-14).
std::int32_t dictionary_open_failure(platform::FileError error, std::int16_t denied, std::int16_t other) {
  QMI_debug("RDRR open: %s\n", platform::file_error_name(error));
  if (error == platform::FileError::SharingViolation || error == platform::FileError::LockConflict)
    return QMI_error(kErrorDatabaseLocked, denied);
  if (platform::file_refused(error)) return QMI_error(kErrorSecurityAccessDenied, denied);
  return QMI_error(kErrorUnknownDatabase, other);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `wanted` equals `stored` in their first `n` characters ignoring ASCII case.
bool names_match(const std::string& wanted, const std::string& stored, std::size_t n) {
  std::string a = wanted.substr(0, n);
  std::string b = stored.substr(0, n);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool environment_and_connection() {
  const EngineContext& context = QMI_context();
  return context.env != nullptr && context.connection != nullptr;
}

// Drops the connection's current form, field and index when they point into
// `form` (about to be freed).
void forget_current_form(DB* db, const Form* form) {
  if (db->form == form) {
    db->form = nullptr;
    db->field = nullptr;
    db->index = nullptr;
  }
}

bool is_live_heap_block(const void* block) {
  bool live = false;
  platform::heap_walk([&](const platform::HeapEntry& entry) {
    if (entry.data == block) live = true;
  });
  return live;
}

// The routine registered to run at exit. When the driver is unloaded
// (dlclose) its unload code runs before this and has destroyed the private
// heap: a current environment of this thread is freed memory then, and is
// forgotten rather than closed.
void close_down_at_exit() {
  EngineContext& context = QMI_context();
  if (context.env != nullptr && !is_live_heap_block(context.env)) {
    context.env = nullptr;
    context.connection = nullptr;
    context.statement = nullptr;
  }
  QMI_close_down();
  QMI_free_novell_library();
}

void register_close_down() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(close_down_at_exit); });
}

// Reads the dictionary header and record 0 into a new DB -> RDRR_form.
std::int32_t read_dictionary(DB* db) {
  std::uint8_t header[3];
  const platform::FileResult<std::int64_t> head = platform::file_read(db->frdrr, 0, header);
  if (!head.ok() || head.value != 3) return QMI_error(kErrorFatalSystem, 11018);
  db->DataEase_version = header[kDictionaryVersionOffset];
  const DictionaryLayout& layout = dictionary_layout(db->DataEase_version);
  db->rdrr_record_length = layout.record_length;
  QMI_debug("DB -> DataEase_version: %d\n", db->DataEase_version);
  QMI_debug("DB -> rdrr_record_length: %d\n", db->rdrr_record_length);

  platform::HeapPtr<Form> form = platform::heap_new<Form>("RDRR_form");
  if (!form) return QMI_error(kErrorMemoryAllocation, 11019);
  std::vector<std::uint8_t> record(layout.record_length);
  const platform::FileResult<std::int64_t> got = platform::file_read(db->frdrr, 0, record);
  if (!got.ok() || got.value != static_cast<std::int64_t>(record.size()))
    return QMI_error(kErrorFatalSystem, 11021);
  std::optional<DictionaryRecord> decoded = decode_dictionary_record(record, db->DataEase_version);
  if (!decoded) return QMI_error(kErrorFatalSystem, 11021);

  Form& f = *form;
  f.status = decoded->status;
  std::memcpy(f.name, decoded->name, sizeof f.name);
  std::memcpy(f.key, decoded->key_part, 4);
  std::memcpy(f.key + 4, decoded->key_part, 4);
  std::memcpy(db->record_key, decoded->key_part, 4);
  f.record_length = decoded->record_length;
  f.count_field = decoded->count_field;
  std::memcpy(f.data_file, decoded->data_file, sizeof f.data_file);
  std::memcpy(f.second_name, decoded->second_name, sizeof f.second_name);
  f.type = decoded->type;
  f.dictionary_number = 0;
  f.saved = f.deleted = 0;
  f.fdata = db->frdrr;
  f.hdata = db->hrdrr;
  f.current_record = -1;
  f.locked_record = -1;
  f.first_stored = f.last_stored = -1;
  f.record = static_cast<std::uint8_t*>(platform::heap_alloc(f.record_length, "RDRR record"));
  if (f.record == nullptr) return QMI_error(kErrorMemoryAllocation, 11022);
  db->RDRR_form = form.release();
  // From here the form belongs to the connection; closing frees it.
  Form& owned = *db->RDRR_form;
  owned.original = static_cast<std::uint8_t*>(platform::heap_alloc(owned.record_length, "RDRR original"));
  if (owned.original == nullptr) return QMI_error(kErrorMemoryAllocation, 11023);
  return 0;
}

// Takes part in the network of the database's mode: in mode 'S' opens the
// network file and registers the connection and its statements (the
// internal one first, so that it has the lowest slot of them); in both
// network modes opens the shadow dictionary and takes the shared database
// lock. A failure is returned with whatever was taken still in place (the
// caller's QMI_close_database gives it all back).
std::int32_t join_network(DB* db) {
  if (db->network == 'S') {
    std::int32_t result = QMI_open_network();
    if (result < 0) return result;
    result = QMI_register_connection();
    if (result < 0) return result;
    // Statements survive a closing of the database (SQLDisconnect keeps its
    // statement handles): each takes a slot again, oldest first.
    std::vector<DS*> statements;
    for (DS* ds = db->DSs; ds != nullptr; ds = ds->next) statements.push_back(ds);
    for (auto ds = statements.rbegin(); ds != statements.rend(); ++ds) {
      result = QMI_register_statement(*ds);
      if (result < 0) return result;
    }
  }
  std::int32_t result = QMI_open_RDRF();
  if (result < 0) return result;
  return QMI_lock_database(1);
}

// Gives back what join_network took, in reverse order: the database lock,
// the slots of the statements and of the connection, the shadow dictionary
// and the network file. Failures are posted; everything is closed anyway
// (the locks go with their files).
void leave_network(DB* db) {
  if (db->network != ' ' && db->frdrf > 0) QMI_lock_database(0);
  if (db->network == 'S') {
    for (DS* ds = db->DSs; ds != nullptr; ds = ds->next) QMI_deregister_statement(db, ds);
  }
  QMI_close_network();
  db->lock_state.database_lock_level = 0;
  db->network = ' ';
}

// The steps after the dictionary is open; any failure is returned with the
// dictionary still open (the caller closes it).
std::int32_t open_rest(DB* db, QM* env) {
  std::int32_t result = read_dictionary(db);
  if (result < 0) return result;

  db->network = ' ';
  {
    // Every connection of the environment renews it, from any thread.
    std::lock_guard lock(QMI_engine_mutex());
    platform::heap_free(env->depath);
    env->depath = nullptr;
    if (std::optional<std::string> depath = platform::env_get("DEPATH")) {
      env->depath = platform::heap_strdup(depath->c_str(), "DEPATH");
      if (env->depath == nullptr) return QMI_error(kErrorMemoryAllocation, 11024);
    }
    QMI_debug("DEPATH: %s\n", env->depath != nullptr ? env->depath : "");
  }

  result = QMI_read_DataEase_configuration();
  if (result < 0) return result;

  char mode = QMI_network_type(db->database_directory);
  if (mode == 'N' && QMI_load_novell_library(db->database_directory) < 0) mode = 'S';
  db->network = mode;
  QMI_debug("DB -> network: %c\n", db->network);

  result = QMI_read_ztermdef();
  if (result < 0 && db->network != ' ') return result;

  if (db->network != ' ') {
    result = join_network(db);
    if (result < 0) return result;
  }

  return QMI_read_database_configuration();
}

}  // namespace

// ---- Public operations ----------------------------------------------------

std::int32_t QMI_use_internal_statement() noexcept {
  EngineContext& context = QMI_context();
  DB* db = context.connection;
  if (db == nullptr) return QMI_error(kErrorFatalSystem, 11026);
  if (db->DSs == nullptr) {
    try {
      std::lock_guard lock(QMI_engine_mutex());
      DS* statement = nullptr;
      return QMI_open_statement(&statement);
    } catch (...) {
      return QMI_error(kErrorFatalSystem, 11026);  // the mutex could not be taken
    }
  }
  DS* oldest = db->DSs;
  while (oldest->next != nullptr) oldest = oldest->next;
  context.statement = oldest;
  return 0;
}

std::int32_t QM_set_DataEase_directory(const char* directory) {
  QMI_set_operation("QM_set_DataEase_directory");
  QMI_debug("QM_set_DataEase_directory (%s)\n", directory != nullptr ? directory : "");
  EngineContext& context = QMI_context();
  if (context.env == nullptr) return QMI_error(kErrorFatalSystem, 10811);
  if (context.connection == nullptr) return QMI_error(kErrorFatalSystem, 10813);
  return QMI_guarded(10812, [&]() -> std::int32_t {
    DB* db = context.connection;
    std::string text = without_trailing_slash(directory);
    char* copy = nullptr;
    if (!text.empty()) {
      copy = platform::heap_strdup(text.c_str(), "DataEase_directory");
      if (copy == nullptr) return QMI_error(kErrorMemoryAllocation, 10812);
    }
    platform::heap_free(db->DataEase_directory);
    db->DataEase_directory = copy;
    QMI_debug("DB -> DataEase_directory: %s\n", copy != nullptr ? copy : "");
    return 0;
  });
}

std::int32_t QM_get_database_filename(const char* directory, const char* name, char* out, std::size_t size) {
  QMI_set_operation("QM_get_database_filename");
  QMI_debug("QM_get_database_filename (%s, %s)\n", directory != nullptr ? directory : "",
            name != nullptr ? name : "");
  if (out != nullptr && size > 0) out[0] = '\0';
  if (!environment_and_connection()) return QMI_error(kErrorFatalSystem, 10923);
  return QMI_guarded(10912, [&]() -> std::int32_t {
    const std::string folder = without_trailing_slash(directory);
    const std::string wanted = name != nullptr ? name : "";
    const platform::FileResult<std::vector<std::string>> found =
        platform::list_matching_files(folder, kDictionaryPattern);
    if (!found.ok()) {
      if (platform::file_missing(found.error)) return QMI_error(kErrorInvalidDirectory, 10913);
      if (found.error == platform::FileError::NoMemory) return QMI_error(kErrorMemoryAllocation, 10912);
      return QMI_error(kErrorFatalSystem, 10915);
    }
    if (found->empty()) return QMI_error(kErrorInvalidDirectory, 10913);

    for (const std::string& file_name : *found) {
      const std::string path = join_path(folder, file_name);
      const platform::FileResult<int> opened =
          platform::file_open(path, platform::ShareMode::DenyNone, platform::AccessMode::ReadOnly);
      if (!opened.ok()) return dictionary_open_failure(opened.error, 10917, 10918);
      ScopedFile file(opened.value);
      // Bytes 0-1 are not read; the name lies within bytes 3 to 26.
      std::uint8_t head[kNameSearchOffset + kNameSearchLength] = {};
      platform::FileResult<std::int64_t> got =
          platform::file_read(file.get(), kDictionaryVersionOffset, {head + 2, 1});
      if (!got.ok()) return QMI_error(kErrorFatalSystem, 10921);
      if (got.value < 1) continue;  // too short to be a dictionary
      got = platform::file_read(file.get(), kNameSearchOffset, {head + kNameSearchOffset, kNameSearchLength});
      if (!got.ok()) return QMI_error(kErrorFatalSystem, 10922);
      if (got.value < static_cast<std::int64_t>(kNameSearchLength)) continue;

      const std::uint8_t version = head[kDictionaryVersionOffset];
      const DictionaryLayout& layout = dictionary_layout(version);
      const std::string stored = dictionary_database_name(head, version);
      QMI_debug("%s: version %d, database '%s'\n", file_name.c_str(), version, stored.c_str());
      if (!names_match(wanted, stored, layout.database_name_length)) continue;
      if (out == nullptr || file_name.size() >= size) return QMI_error(kErrorFatalSystem, 10924);
      std::memcpy(out, file_name.c_str(), file_name.size() + 1);
      return 0;
    }
    return QMI_error(kErrorUnknownDatabase, 10914);
  });
}

std::int32_t QM_open_database(const char* directory, char letter) {
  QMI_set_operation("QM_open_database");
  QMI_debug("QM_open_database (%s, %c)\n", directory != nullptr ? directory : "", letter);
  if (!environment_and_connection()) return QMI_error(kErrorFatalSystem, 11012);
  return QMI_open_database(directory, letter);
}

std::int32_t QMI_open_database(const char* directory, char letter) noexcept {
  EngineContext& context = QMI_context();
  DB* db = context.connection;
  QM* env = context.env;
  if (env == nullptr || db == nullptr) return QMI_error(kErrorFatalSystem, 11012);
  if (db->frdrr != 0) return QMI_error(kErrorDatabaseAlreadyOpen, 11013);
  return QMI_guarded(11015, [&]() -> std::int32_t {
    std::int32_t result = QMI_use_internal_statement();
    if (result < 0) return result;
    register_close_down();

    const std::string folder = without_trailing_slash(directory);
    char* copy = platform::heap_strdup(folder.c_str(), "database_directory");
    if (copy == nullptr) return QMI_error(kErrorMemoryAllocation, 11014);
    platform::heap_free(db->database_directory);
    db->database_directory = copy;
    db->letter = letter;

    // The letter becomes part of a file name: only a letter or digit can
    // name a dictionary (anything else could reach another directory).
    const bool letter_valid = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z') ||
                              (letter >= '0' && letter <= '9');
    std::string file_name = kDictionaryPattern;
    file_name[4] = letter;
    const std::string path = join_path(folder, file_name);
    QMI_debug("DataEase RDRR File Name: %s\n", path.c_str());
    const platform::FileResult<std::int32_t> opened =
        letter_valid ? QMI_open_database_file(path.c_str(), 'N', 'W')
                     : platform::file_failure<std::int32_t>(platform::FileError::NotFound);
    if (!opened.ok()) {
      QMI_close_database();
      return dictionary_open_failure(opened.error, 11016, 11017);
    }
    db->frdrr = opened.value;
    db->hrdrr = opened.value;
    QMI_debug("DB -> frdrr: %d\n", db->frdrr);

    result = open_rest(db, env);
    // Statements of killed writers are given back before anything reads.
    if (result >= 0) result = QMI_recover_journals();
    if (result < 0) {
      QMI_close_database();
      return result;
    }
    return 0;
  });
}

std::int32_t QMI_close_database() noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr) return 0;
  QMI_journal_close(*db);
  // A transaction's record locks end with the database at the latest.
  QMI_release_transaction_locks();
  if (Form* dictionary = db->RDRR_form) {
    forget_current_form(db, dictionary);
    QMI_free_form(*dictionary);
    if (dictionary->fform > 0) platform::file_close(dictionary->fform);
    platform::heap_free(dictionary);
    db->RDRR_form = nullptr;
  }
  // The registrations end with the database, not with the connection: a
  // connection that opens a database again (SQLDisconnect, SQLConnect)
  // registers anew, perhaps in another DataEase directory.
  if (db->network != ' ' || db->denetwrk > 0 || db->frdrf > 0) leave_network(db);
  if (db->frdrr != 0) {
    platform::file_close(db->frdrr);
    QMI_debug("DB -> frdrr: %d closed\n", db->frdrr);
  }
  db->frdrr = 0;
  db->hrdrr = 0;
  platform::heap_free(db->database_directory);
  platform::heap_free(db->DataEase_directory);
  db->database_directory = nullptr;
  db->DataEase_directory = nullptr;
  return 0;
}

std::int32_t QM_close_database() {
  QMI_set_operation("QM_close_database");
  QMI_debug("QM_close_database ()\n");
  if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 11311);
  return QMI_close_database();
}
