// Environments, connections and statements: creating, selecting and closing.
//
// The current objects of a thread always belong together: the current
// connection is one of the current environment's, the current statement one
// of the current connection's. Selecting an object outside that chain drops
// the objects below it, so that no operation finds a statement of another
// connection through the context.
#include "database/session.h"

#include <algorithm>
#include <vector>

#include "database/database.h"
#include "database/form_load.h"
#include "database/network_file.h"
#include "database/open_form.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "platform/file.h"
#include "platform/heap.h"
#include "platform/log.h"

namespace {

// Every environment opened and not yet closed, under the engine mutex: what
// a thread's context is checked against.
std::vector<QM*>& open_environments() {
  static auto* environments = new std::vector<QM*>;  // outlives exit handlers
  return *environments;
}

// The link that points at `db` in its environment's list, or null.
DB** find_link(QM* env, const DB* db) {
  for (DB** link = &env->DBs; *link != nullptr; link = &(*link)->next) {
    if (*link == db) return link;
  }
  return nullptr;
}

DS** find_link(DB* db, const DS* ds) {
  for (DS** link = &db->DSs; *link != nullptr; link = &(*link)->next) {
    if (*link == ds) return link;
  }
  return nullptr;
}

// Drops the connection's current form, field and index when they point into
// `forms` (about to be freed).
void forget_current_form(DB* db, const Form* forms, int count) {
  if (db->form != nullptr && db->form >= forms && db->form < forms + count) {
    db->form = nullptr;
    db->field = nullptr;
    db->index = nullptr;
  }
}

// The objects this thread last found open through the engine's lists, and
// the close generation at that moment (see QMI_close_generation): while the
// generation stays, they are open still and need not be looked up again.
struct Validated {
  std::uint64_t generation = ~std::uint64_t{0};
  const QM* env = nullptr;
  const DB* db = nullptr;
  const DS* ds = nullptr;
};
thread_local Validated t_validated;

std::uint64_t close_generation() noexcept { return QMI_close_generation().load(std::memory_order_acquire); }

void note_closed() noexcept { QMI_close_generation().fetch_add(1, std::memory_order_acq_rel); }

}  // namespace

// ---- Internal halves ------------------------------------------------------

std::int32_t QMI_open_env(QM** out) noexcept {
  QM* env = platform::heap_new<QM>("QM").release();
  if (env == nullptr) return QMI_error(kErrorMemoryAllocation, 20111);
  try {
    open_environments().push_back(env);
  } catch (...) {
    platform::heap_free(env);
    return QMI_error(kErrorMemoryAllocation, 20111);
  }
  env->operation = "QM_open_env";
  EngineContext& context = QMI_context();
  context.env = env;
  context.connection = nullptr;
  context.statement = nullptr;
  if (out != nullptr) *out = env;
  QMI_debug("QM -> DBs @ %p\n", static_cast<void*>(env->DBs));
  return 0;
}

std::int32_t QMI_open_connection(DB** out) noexcept {
  EngineContext& context = QMI_context();
  QM* env = context.env;
  DB* db = platform::heap_new<DB>("DB").release();
  if (db == nullptr) return QMI_error(kErrorMemoryAllocation, 20131);
  db->env = env;
  db->instance = ++env->instances;
  db->machine = -1;
  db->denetwrk = -1;  // the network file is not open
  // "None" values of a connection without a database; zero would mean
  // network letter NUL, the highest security level and record 0.
  db->network = ' ';
  db->security_level = 9;
  db->search_record_number = -1;
  db->lock_state.control_record_locked = -1;
  db->next = env->DBs;
  env->DBs = db;
  context.connection = db;
  context.statement = nullptr;
  if (out != nullptr) *out = db;
  QMI_debug("DB -> instance: %d\n", db->instance);
  QMI_debug("QM -> DBs @ %p\n", static_cast<void*>(env->DBs));
  return 0;
}

std::int32_t QMI_open_statement(DS** out) noexcept {
  EngineContext& context = QMI_context();
  DB* db = context.connection;
  DS* ds = platform::heap_new<DS>("DS").release();
  if (ds == nullptr) return QMI_error(kErrorMemoryAllocation, 20151);
  ds->database = db;
  ds->form_count = 0;
  ds->field_number = -1;
  ds->instance = ++db->statement_instances;
  ds->machine = -1;
  ds->next = db->DSs;
  db->DSs = ds;
  context.statement = ds;
  QMI_debug("DS -> instance: %d\n", ds->instance);
  // In the DataEase network file every statement is a machine of its own,
  // whose slot is its lock instance. One that cannot be registered is
  // closed again.
  if (db->network == 'S') {
    const std::int32_t registered = QMI_register_statement(ds);
    if (registered < 0) {
      QMI_close_statement();
      return registered;
    }
  }
  if (out != nullptr) *out = ds;
  return 0;
}

std::int32_t QMI_close_statement() noexcept {
  EngineContext& context = QMI_context();
  DS* ds = context.statement;
  DB* db = context.connection != nullptr ? context.connection : ds->database;
  if (db == nullptr || db->DSs == nullptr) return QMI_error(kErrorFatalSystem, 20191);
  DS** link = find_link(db, ds);
  if (link == nullptr) return QMI_error(kErrorFatalSystem, 20192);

  // Forms from the last to the first: an open form is closed (its counters
  // reach the dictionary, its files close), a loaded one has its attributes
  // cleared, any other entry is unloaded. Each of these removes the entry.
  std::int32_t first_failure = 0;
  for (int i = ds->form_count - 1; i >= 0; --i) {
    if (i >= ds->form_count) continue;
    Form& form = ds->forms[i];
    db->form = &form;
    db->field = nullptr;
    db->index = nullptr;
    ds->form_number = static_cast<std::int16_t>(i);
    std::int32_t result = form.fdata > 0            ? QMI_close_form()
                          : form.view_security != 0 ? QMI_clear_form_attributes()
                                                    : QMI_unload_form();
    if (result < 0 && first_failure == 0) first_failure = result;
  }
  // Whatever a failed close left behind still goes with the statement.
  for (int i = ds->form_count - 1; i >= 0; --i) {
    Form& form = ds->forms[i];
    if (form.fdata > 0) platform::file_close(form.fdata);
    if (form.fform > 0) platform::file_close(form.fform);
    for (int x = 0; form.indexes != nullptr && x < form.field_indexes + form.compound_indexes; ++x)
      if (form.indexes[x].findex > 0) platform::file_close(form.indexes[x].findex);
    QMI_free_form(form);
  }
  forget_current_form(db, ds->forms, ds->form_count);
  platform::heap_free(ds->forms);
  ds->forms = nullptr;
  ds->form_count = 0;

  *link = ds->next;
  // A slot that cannot be freed stays in the network file until the next
  // reset; the failure is posted, and the statement goes all the same.
  if (db->network == 'S') QMI_deregister_statement(db, ds);
  note_closed();
  QMI_debug("DS -> instance: %d\n", ds->instance);
  platform::heap_free(ds);
  context.statement = nullptr;
  return first_failure;
}

std::int32_t QMI_close_connection() noexcept {
  EngineContext& context = QMI_context();
  DB* db = context.connection;
  QM* env = db->env;
  if (env == nullptr || env->DBs == nullptr) return QMI_error(kErrorFatalSystem, 20211);
  if (find_link(env, db) == nullptr) return QMI_error(kErrorFatalSystem, 20213);

  std::int32_t first_failure = 0;
  while (DS* head = db->DSs) {
    context.statement = head;
    std::int32_t result = QMI_close_statement();
    if (result < 0 && first_failure == 0) first_failure = result;
    // A statement that stays linked keeps the connection alive: freeing it
    // would leave the statement pointing at freed memory.
    if (db->DSs == head) return result < 0 ? result : QMI_error(kErrorFatalSystem, 20212);
  }
  // Also without an open database: a failed opening or a DataEase
  // directory set for one leaves texts to free. In a network mode this
  // also deregisters the connection's slot and closes the network files
  // (QMI_close_network).
  std::int32_t closed = QMI_close_database();
  if (closed < 0 && first_failure == 0) first_failure = closed;

  DB** link = find_link(env, db);
  *link = db->next;
  note_closed();
  db->network = ' ';
  QMI_debug("DB -> instance: %d\n", db->instance);
  platform::heap_free(db);
  context.connection = env->DBs;
  context.statement = nullptr;
  QMI_debug("QM -> DBs @ %p\n", static_cast<void*>(env->DBs));
  return first_failure;
}

std::int32_t QMI_close_env() noexcept {
  EngineContext& context = QMI_context();
  QM* env = context.env;
  std::int32_t first_failure = 0;
  while (DB* head = env->DBs) {
    context.connection = head;
    context.statement = nullptr;
    std::int32_t result = QMI_close_connection();
    if (result < 0 && first_failure == 0) first_failure = result;
    if (env->DBs == head) return result < 0 ? result : QMI_error(kErrorFatalSystem, 20222);
  }
  std::vector<QM*>& environments = open_environments();
  environments.erase(std::remove(environments.begin(), environments.end(), env), environments.end());
  note_closed();
  platform::heap_free(env->depath);
  platform::heap_free(env);
  context.env = nullptr;
  context.connection = nullptr;
  context.statement = nullptr;
  return first_failure;
}

void QMI_validate_context() noexcept {
  EngineContext& context = QMI_context();
  if (context.env == nullptr && context.connection == nullptr && context.statement == nullptr) return;
  const Validated& v = t_validated;
  if (v.generation == close_generation() && context.env == v.env &&
      (context.connection == nullptr
           ? context.statement == nullptr
           : context.connection == v.db && (context.statement == nullptr || context.statement == v.ds)))
    return;
  try {
    std::lock_guard lock(QMI_engine_mutex());
    const std::vector<QM*>& environments = open_environments();
    if (std::find(environments.begin(), environments.end(), context.env) == environments.end()) {
      QMI_clear_context();
    } else if (context.connection != nullptr && find_link(context.env, context.connection) == nullptr) {
      context.connection = nullptr;
      context.statement = nullptr;
    } else if (context.statement != nullptr &&
               (context.connection == nullptr ||
                find_link(context.connection, context.statement) == nullptr)) {
      context.statement = nullptr;
    }
  } catch (...) {
    QMI_clear_context();  // the mutex could not be taken: trust nothing
  }
}

// An environment closed by another thread, or one whose heap an unload
// destroyed, is forgotten rather than closed.
void QMI_close_down() noexcept {
  QMI_validate_context();
  EngineContext& context = QMI_context();
  if (QM* env = context.env; env != nullptr && platform::heap_block_is_live(env)) {
    try {
      std::lock_guard lock(QMI_engine_mutex());
      while (DB* head = env->DBs) {
        context.connection = head;
        context.statement = nullptr;
        QMI_close_connection();
        if (env->DBs == head) break;
      }
    } catch (...) {
    }
  }
  platform::log_close(platform::LogId::Engine);
}

// ---- Public operations ----------------------------------------------------

std::int32_t QM_open_env(QM** out) {
  if (out != nullptr) *out = nullptr;
  // The environment current so far may have been closed by another thread.
  QMI_clear_context();
  QMI_set_operation("QM_open_env");
  QMI_debug("QM_open_env ()\n");
  return QMI_guarded(20111, [&] {
    std::lock_guard lock(QMI_engine_mutex());
    return QMI_open_env(out);
  });
}

std::int32_t QM_open_connection(DB** out) {
  if (out != nullptr) *out = nullptr;
  QMI_set_operation("QM_open_connection");
  QMI_debug("QM_open_connection ()\n");
  if (QMI_context().env == nullptr) return QMI_error(kErrorFatalSystem, 20121);
  return QMI_guarded(20131, [&] {
    std::lock_guard lock(QMI_engine_mutex());
    return QMI_open_connection(out);
  });
}

std::int32_t QM_open_statement(DS** out) {
  if (out != nullptr) *out = nullptr;
  QMI_set_operation("QM_open_statement");
  QMI_debug("QM_open_statement ()\n");
  if (QMI_context().connection == nullptr) return QMI_error(kErrorFatalSystem, 20141);
  return QMI_guarded(20151, [&] {
    std::lock_guard lock(QMI_engine_mutex());
    return QMI_open_statement(out);
  });
}

// The objects that were current before a set call may have been closed by
// another thread: they are only compared, by address, with the entries of
// the lists (which the engine mutex guards against concurrent opens and
// closes), never read.
std::int32_t QM_set_env(QM* env) {
  EngineContext& context = QMI_context();
  context.env = env;
  QMI_set_operation("QM_set_env");
  QMI_debug("QM_set_env (%p)\n", static_cast<void*>(env));
  if (context.connection == nullptr) return 0;
  return QMI_guarded(20161, [&]() -> std::int32_t {
    std::lock_guard lock(QMI_engine_mutex());
    if (env == nullptr || find_link(env, context.connection) == nullptr) {
      context.connection = nullptr;
      context.statement = nullptr;
    } else if (context.statement != nullptr && find_link(context.connection, context.statement) == nullptr) {
      context.statement = nullptr;
    }
    return 0;
  });
}

std::int32_t QM_set_connection(DB* db) {
  EngineContext& context = QMI_context();
  const std::uint64_t generation = close_generation();
  // Found open before and nothing closed since, and the current statement
  // (if any) known to be one of its own: current at once.
  if (db != nullptr && db == t_validated.db && generation == t_validated.generation &&
      (context.statement == nullptr || context.statement == t_validated.ds) && !QMI_debug_is_open()) {
    QMI_set_operation("QM_set_connection");
    context.env = const_cast<QM*>(t_validated.env);
    context.connection = db;
    return 0;
  }
  QMI_set_operation("QM_set_connection");
  QMI_debug("QM_set_connection (%p)\n", static_cast<void*>(db));
  if (db != nullptr && db->env != nullptr) {
    context.env = db->env;
    QMI_set_operation("QM_set_connection");
    bool listed = false;
    std::int32_t result = QMI_guarded(20161, [&]() -> std::int32_t {
      std::lock_guard lock(QMI_engine_mutex());
      listed = find_link(db->env, db) != nullptr;
      if (listed && context.statement != nullptr && find_link(db, context.statement) == nullptr)
        context.statement = nullptr;
      return 0;
    });
    if (result < 0) return result;
    if (listed) {
      context.connection = db;
      if (t_validated.db != db || t_validated.generation != generation)
        t_validated = Validated{generation, db->env, db, nullptr};
      QMI_debug("DB -> instance: %d\n", db->instance);
      return 0;
    }
  }
  context.connection = nullptr;
  context.statement = nullptr;
  return QMI_error(kErrorFatalSystem, 20161);
}

std::int32_t QM_set_statement(DS* ds) {
  EngineContext& context = QMI_context();
  const std::uint64_t generation = close_generation();
  // Found open before and nothing closed since: current at once. The debug
  // log, when open, gets the lines of the full path.
  if (ds != nullptr && ds == t_validated.ds && generation == t_validated.generation && !QMI_debug_is_open()) {
    QMI_set_operation("QM_set_statement");
    context.env = const_cast<QM*>(t_validated.env);
    context.connection = const_cast<DB*>(t_validated.db);
    context.statement = ds;
    return 0;
  }
  QMI_set_operation("QM_set_statement");
  QMI_debug("QM_set_statement (%p)\n", static_cast<void*>(ds));
  if (ds != nullptr) {
    std::int32_t result = QM_set_connection(ds->database);
    if (result < 0) return result;
    QMI_set_operation("QM_set_statement");
    bool listed = false;
    result = QMI_guarded(20171, [&]() -> std::int32_t {
      std::lock_guard lock(QMI_engine_mutex());
      listed = find_link(context.connection, ds) != nullptr;
      return 0;
    });
    if (result < 0) return result;
    if (listed) {
      context.statement = ds;
      t_validated = Validated{generation, context.env, context.connection, ds};
      QMI_debug("DS -> instance: %d\n", ds->instance);
      return 0;
    }
  }
  context.statement = nullptr;
  return QMI_error(kErrorFatalSystem, 20171);
}

std::int32_t QM_close_statement() {
  QMI_set_operation("QM_close_statement");
  QMI_debug("QM_close_statement ()\n");
  if (QMI_context().statement == nullptr) return QMI_error(kErrorFatalSystem, 20181);
  return QMI_guarded(20181, [] {
    std::lock_guard lock(QMI_engine_mutex());
    return QMI_close_statement();
  });
}

std::int32_t QM_close_connection() {
  QMI_set_operation("QM_close_connection");
  QMI_debug("QM_close_connection ()\n");
  if (QMI_context().connection == nullptr) return QMI_error(kErrorFatalSystem, 20201);
  return QMI_guarded(20201, [] {
    std::lock_guard lock(QMI_engine_mutex());
    return QMI_close_connection();
  });
}

std::int32_t QM_close_env() {
  QMI_set_operation("QM_close_env");
  QMI_debug("QM_close_env ()\n");
  if (QMI_context().env == nullptr) return QMI_error(kErrorFatalSystem, 20221);
  return QMI_guarded(20221, [] {
    std::lock_guard lock(QMI_engine_mutex());
    return QMI_close_env();
  });
}

std::int32_t QM_set_lock_timeout(std::int16_t seconds) {
  QMI_set_operation("QM_set_lock_timeout");
  QMI_debug("QM_set_lock_timeout (%d)\n", seconds);
  if (QM* env = QMI_context().env) env->lock_timeout = seconds;
  return 0;
}

std::int32_t QM_set_display_errors(std::int16_t flag) {
  QMI_set_operation("QM_set_display_errors");
  QMI_debug("QM_set_display_errors (%d)\n", flag);
  if (QM* env = QMI_context().env) env->display_errors = static_cast<std::uint16_t>(flag);
  return 0;
}
