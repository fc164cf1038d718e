/*
 * Turns form, field and compound index names into positions in the current statement's tables and
 * makes what it finds current. The field and index lookups run the form lookup first, search the
 * form it left in DB::form, and hand back its failure unchanged. Their loops move DB::field or
 * DB::index along while searching, so a failed search has to set that pointer again before it
 * returns. Position 0 is a valid result; only negative values are errors.
 */
#include "engine/lookup.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/names.h"

namespace {

constexpr std::size_t kSignificant = 20;

// The significant characters of a name held in an array of `size` bytes.
constexpr std::size_t significant(std::size_t size) { return std::min(size, kSignificant); }

}  // namespace

std::int16_t QMI_find_form_entry(const DS& ds, const char* form_name) noexcept {
  if (ds.forms == nullptr || form_name == nullptr) return -1;
  // Two full passes, because an alias anywhere beats a form name earlier in the table: if entry 0
  // is form ORDERS under alias A and entry 1 has alias ORDERS, the name ORDERS gives 1.
  for (std::int16_t i = 0; i < ds.form_count; ++i) {
    const Form& form = ds.forms[i];
    // SIZE_MAX compares an alias up to its NUL, so the 20-character rule does not apply to it.
    if (form.alias != nullptr && same_name(form.alias, form_name, SIZE_MAX)) return i;
  }
  for (std::int16_t i = 0; i < ds.form_count; ++i)
    if (same_name(ds.forms[i].name, form_name, significant(sizeof ds.forms[i].name))) return i;
  return -1;
}

std::int32_t QMI_get_form_number(const char* form_name) noexcept {
  if (form_name == nullptr) form_name = "";
  QMI_debug("QMI_get_form_number (%s)\n", form_name);
  if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 20231);
  const EngineContext& context = QMI_context();
  DB* db = context.connection;
  DS* ds = context.statement;
  if (ds == nullptr || ds->forms == nullptr) return QMI_error(kErrorFormNotOpen, 20232);
  const std::int16_t i = QMI_find_form_entry(*ds, form_name);
  if (i >= 0) {
    db->form = &ds->forms[i];
    ds->form_number = i;
    // A field number has meaning only within its own form, so it is dropped here; index_number is
    // left alone.
    ds->field_number = -1;
    return i;
  }
  // The walk over the table leaves its last entry current.
  if (ds->form_count > 0) db->form = &ds->forms[ds->form_count - 1];
  return QMI_error(kErrorFormNotOpen, 20232);
}

std::int32_t QMI_get_field_number(const char* form_name, const char* field_name) noexcept {
  if (field_name == nullptr) field_name = "";
  QMI_debug("QMI_get_field_number (%s, %s)\n", form_name ? form_name : "", field_name);
  std::int32_t result = QMI_get_form_number(form_name);
  if (result < 0) return result;
  DB* db = QMI_context().connection;
  DS* ds = QMI_context().statement;
  Form& form = *db->form;
  for (int i = 0; form.fields != nullptr && i < form.field_count; ++i) {
    db->field = &form.fields[i];
    if (same_name(form.fields[i].name, field_name, significant(sizeof form.fields[i].name))) {
      ds->field_number = static_cast<std::int16_t>(i);
      return i;
    }
  }
  bool valid = form.fields != nullptr && ds->field_number >= 0 && ds->field_number < form.field_count;
  db->field = valid ? &form.fields[ds->field_number] : nullptr;
  return QMI_error(kErrorUnknownField, 20241);
}

std::int32_t QMI_get_index_number(const char* form_name, const char* index_name) noexcept {
  if (index_name == nullptr) index_name = "";
  QMI_debug("QMI_get_index_number (%s, %s)\n", form_name ? form_name : "", index_name);
  std::int32_t result = QMI_get_form_number(form_name);
  if (result < 0) return result;
  DB* db = QMI_context().connection;
  DS* ds = QMI_context().statement;
  Form& form = *db->form;
  int total = form.field_indexes + form.compound_indexes;
  // Numbers are positions in the whole index table: with 3 field indexes and 2 compound ones, i
  // runs over 3 and 4.
  for (int i = form.field_indexes; form.indexes != nullptr && i < total; ++i) {
    db->index = &form.indexes[i];
    if (same_name(form.indexes[i].name, index_name, significant(sizeof form.indexes[i].name))) {
      ds->index_number = static_cast<std::int16_t>(i);
      return i;
    }
  }
  // index_number may date from before this form lookup, so it is checked against this form's table
  // before use.
  bool valid = form.indexes != nullptr && ds->index_number >= 0 && ds->index_number < total;
  db->index = valid ? &form.indexes[ds->index_number] : nullptr;
  return QMI_error(kErrorUnknownIndex, 20251);
}
