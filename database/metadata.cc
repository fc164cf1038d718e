/*
 * Answers questions about the open database, its user, and its forms, fields, choices and indexes;
 * the loaded definitions and the dictionary file are read, not written. A public member hands its
 * name, a first location number and a small body to a wrapper, which does the lookups and security
 * checks before the body picks out its value. The lookups pass their result on through the
 * connection (form, field, index), so a call also moves the current form or field. Some members
 * load a form for themselves and must give it back on the failing paths too. Negative results are
 * error codes, and texts are cut to fit the caller's buffer.
 */
#include "database/metadata.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "database/form_load.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/dictionary_format.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/form_definition_format.h"
#include "engine/lookup.h"
#include "engine/names.h"
#include "platform/file.h"
#include "platform/heap.h"

namespace {

// The level of a connection on which no user has signed on yet; the members that tell about the
// user refuse it.
constexpr std::uint8_t kLevelBeforeSignOn = 9;
// Levels run downward: the smaller number has the greater rights. A right is refused when its
// stored level is below the user's, so view security 3 refuses a user of level 5 (3 < 5) and
// admits one of level 2.
constexpr std::uint8_t kHighestLevel = 1;
// Compared with Field::type; for this type Field::format is the number of an entry in the form's
// choices record.
constexpr std::uint8_t kChoiceFieldType = 8;
constexpr std::uint8_t kNumberFieldType = 3;

// Does not check the connection: call it once the database is known to be open or a form lookup
// has succeeded.
DB* db() { return QMI_context().connection; }

// Copies at most `length` characters of `text` (stopping at a NUL) into
// (out, size). A null text writes the empty text.
void copy_text(char* out, std::size_t size, const char* text, std::size_t length) {
  // No buffer is not an error: nothing is written, and the member goes on to return its normal
  // result.
  if (out == nullptr || size == 0) return;
  // strnlen keeps the read inside `length`, so a text that fills its place without a NUL can be
  // passed.
  std::size_t n = text != nullptr ? strnlen(text, length) : 0;
  // Keeps one byte for the NUL. With size 5, "CUSTOMER" becomes "CUST"; the caller is not told of
  // the cut.
  if (n > size - 1) n = size - 1;
  if (n > 0) std::memcpy(out, text, n);
  out[n] = '\0';
}

// The text at `offset` in the form's strings and the bytes it may run to;
// null when the form has no strings or the offset lies outside them.
const char* string_at(const Form& form, std::uint16_t offset, std::size_t& limit) {
  std::span<const char> strings = QMI_form_strings(form);
  // An offset equal to the size is refused too, so a pointer that is returned has at least one
  // byte behind it.
  if (offset >= strings.size()) return nullptr;
  limit = strings.size() - offset;
  return strings.data() + offset;
}

// When string_at finds nothing, `limit` stays 0 and the text is null, which copy_text turns into
// the empty text.
void copy_string_at(const Form& form, std::uint16_t offset, char* out, std::size_t size) {
  std::size_t limit = 0;
  const char* text = string_at(form, offset, limit);
  copy_text(out, size, text, limit);
}

// The 6-byte choices entry numbered `number`; null outside the record.
const std::uint8_t* choices_entry(const Form& form, std::uint8_t number) {
  std::span<const std::uint8_t> choices = QMI_form_choices(form);
  // Widened before multiplying, then the end of the entry is checked and not just its start: entry
  // 2 takes bytes 12 to 17, so the record must have 18 bytes or more.
  std::size_t at = std::size_t{number} * kChoiceEntrySize;
  if (at + kChoiceEntrySize > choices.size()) return nullptr;
  return choices.data() + at;
}

// Entry of the current statement's table found by alias or name the way
// QMI_get_form_number finds it, made current; -1 when none (not posted).
int find_loaded_form(const char* name) {
  // Posts no error, because record_counter takes -1 as the sign to load the form itself.
  const EngineContext& context = QMI_context();
  DS* ds = context.statement;
  if (ds == nullptr || ds->forms == nullptr) return -1;
  const std::int16_t i = QMI_find_form_entry(*ds, name);
  if (i < 0) return -1;
  // Connection and statement must name the same form, since callers read it through db()->form.
  // The field number is reset because a number from the form before would point into the wrong
  // field table.
  context.connection->form = &ds->forms[i];
  ds->form_number = i;
  ds->field_number = -1;
  return i;
}

// Wrapper for members that need an open database but no form. It does not log, so its callers
// write their own debug line first; a closed database is posted at `location` itself.
template <class Body>
std::int32_t database_member(const char* name, std::int16_t location, Body&& body) {
  QMI_set_operation(name);
  return QMI_guarded(location, [&]() -> std::int32_t {
    if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, location);
    return body(*db());
  });
}

// Form lookup (posted again at `first`), attributes (-24 at first + 1) and,
// when `view`, the view check (-39 at first + 2).
std::int32_t check_form(const char* form_name, std::int16_t first, bool view) {
  // On success the lookup has left the form in db()->form, where the wrappers and bodies read it.
  std::int32_t rc = QMI_get_form_number(form_name);
  if (rc < 0) return QMI_error(static_cast<std::int16_t>(rc), first);
  const Form& form = *db()->form;
  // View security 0 stands for attributes that are not loaded, so this test must come before the
  // level comparison, which would otherwise report 0 as a refusal. With first = 12291, a failed
  // lookup is posted at 12291, missing attributes at 12292 and a refused view at 12293.
  if (form.view_security == 0) return QMI_error(kErrorNoFormAttributes, static_cast<std::int16_t>(first + 1));
  if (view && form.view_security < db()->security_level)
    return QMI_error(kErrorSecurityAccessDenied, static_cast<std::int16_t>(first + 2));
  return 0;
}

// Wrapper for members that read a value of one form. A null name becomes "" before the debug line,
// since a null pointer must not reach %s; the lookup then deals with the empty name.
template <class Body>
std::int32_t form_member(const char* name, const char* form_name, std::int16_t first, bool view,
                         Body&& body) {
  QMI_set_operation(name);
  if (form_name == nullptr) form_name = "";
  QMI_debug("%s (%s)\n", name, form_name);
  return QMI_guarded(first, [&]() -> std::int32_t {
    std::int32_t rc = check_form(form_name, first, view);
    if (rc < 0) return rc;
    return body(*db()->form);
  });
}

// Form lookup and attributes as check_form, then the field lookup (posted
// again at `first`) and, when `view`, the field's view check (first + 2).
std::int32_t check_field(const char* form_name, const char* field_name, std::int16_t first, bool view) {
  // Passes false for `view`: for field members the field's own view security counts, not that of
  // the form. A refusal still lands at first + 2.
  std::int32_t rc = check_form(form_name, first, false);
  if (rc < 0) return rc;
  // Needs the form made current by check_form, and leaves the field in db()->field for the
  // comparison below and for the member's body.
  rc = QMI_get_field_number(form_name, field_name);
  if (rc < 0) return QMI_error(static_cast<std::int16_t>(rc), first);
  if (view && db()->field->view_security < db()->security_level)
    return QMI_error(kErrorSecurityAccessDenied, static_cast<std::int16_t>(first + 2));
  return 0;
}

// A field member. `stored`: virtual fields are refused at first + 3 (unless
// `stored_unless_version8` and the DataEase version is 8).
struct FieldChecks {
  // With everything off, as in a member that passes {}, the form lookup, the attributes and the
  // field lookup are still checked.
  bool view = false;
  bool stored = false;
  bool stored_unless_version8 = false;
};

// Wrapper for members that read a value of one field. The body gets form and field by reference
// from the connection, so it must not look up another form or field before it has finished reading
// them.
template <class Body>
std::int32_t field_member(const char* name, const char* form_name, const char* field_name, std::int16_t first,
                          FieldChecks checks, Body&& body) {
  QMI_set_operation(name);
  if (form_name == nullptr) form_name = "";
  if (field_name == nullptr) field_name = "";
  QMI_debug("%s (%s, %s)\n", name, form_name, field_name);
  return QMI_guarded(first, [&]() -> std::int32_t {
    std::int32_t rc = check_field(form_name, field_name, first, checks.view);
    if (rc < 0) return rc;
    const Field& field = *db()->field;
    // With both stored flags set, a virtual field passes in version 8 and is refused in other
    // versions. With `stored` alone it is refused in version 8 as well. QM_field_data_type,
    // starting at 12401, posts that refusal at 12404.
    bool refuse_virtual = checks.stored && !(checks.stored_unless_version8 && db()->DataEase_version == 8);
    if (refuse_virtual && (field.attributes & kFieldVirtual))
      return QMI_error(kErrorVirtualField, static_cast<std::int16_t>(first + 3));
    return body(*db()->form, field);
  });
}

// Wrapper for members that read one index descriptor by name. It asks for loaded attributes but
// compares no security level.
template <class Body>
std::int32_t index_member(const char* name, const char* form_name, const char* index_name, std::int16_t first,
                          Body&& body) {
  QMI_set_operation(name);
  if (form_name == nullptr) form_name = "";
  if (index_name == nullptr) index_name = "";
  QMI_debug("%s (%s, %s)\n", name, form_name, index_name);
  return QMI_guarded(first, [&]() -> std::int32_t {
    std::int32_t rc = check_form(form_name, first, false);
    if (rc < 0) return rc;
    rc = QMI_get_index_number(form_name, index_name);
    // A form or an index that is not found is posted at the same location; the error code tells
    // the two apart.
    if (rc < 0) return QMI_error(static_cast<std::int16_t>(rc), first);
    return body(*db()->form, *db()->index);
  });
}

// Choice entry of a choice field: -35 at `not_choice` for another type.
std::int32_t check_choice_field(const Field& field, std::int16_t not_choice) {
  // Must pass before a caller takes field.format as the number of a choices entry.
  if (field.type != kChoiceFieldType) return QMI_error(kErrorFieldNotChoice, not_choice);
  return 0;
}

// Selects the formula in record_counter; the steps around it are the same for the three counts.
enum class Counter { Active, Existing, Deleted };

// Passed one by one because the numbers need not follow each other: QM_active_records goes from
// 12223 to 12231.
struct CounterLocations {
  std::int16_t no_database;
  std::int16_t load;
  std::int16_t read;
  std::int16_t unload;
};

// Adds the counters in the form's dictionary record to the counts kept in the loaded form. A form
// the statement does not have yet is loaded for the length of the call.
std::int32_t record_counter(const char* name, const char* form_name, Counter counter, CounterLocations at) {
  QMI_set_operation(name);
  if (form_name == nullptr) form_name = "";
  QMI_debug("%s (%s)\n", name, form_name);
  return QMI_guarded(at.no_database, [&]() -> std::int32_t {
    if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, at.no_database);
    // Remembers who loaded the form: one that the statement had already must still be there after
    // the call.
    bool loaded_here = false;
    if (find_loaded_form(form_name) < 0) {
      std::int32_t rc = QMI_load_form(form_name);
      if (rc < 0) return QMI_error(static_cast<std::int16_t>(rc), at.load);
      loaded_here = true;
    }
    DB* d = db();
    const Form& form = *d->form;
    std::vector<std::uint8_t> record(d->rdrr_record_length);
    std::int32_t rc = QMI_read_dictionary_record(form.dictionary_number, record.data(), at.read);
    // A form that was found must have its dictionary record, so an end of file here is reported as
    // a fatal error and not passed on as a normal end.
    if (rc == kErrorEndOfFile) rc = QMI_error(kErrorFatalSystem, at.read);
    std::int64_t value = 0;
    // A failed read does not return at once, because a form loaded above must first be unloaded
    // below.
    if (rc >= 0) {
      std::optional<DictionaryRecord> r = decode_dictionary_record(record, d->DataEase_version);
      // A record that cannot be decoded is replaced by a default one, so the call goes on without
      // an error.
      if (!r) r = DictionaryRecord{};
      switch (counter) {
        case Counter::Active:
          // Worked out in 64 bits so that the sums cannot overflow. With 100 existing and 10
          // deleted in the record, and 3 saved and 2 deleted in the form, Active gives 100 - 10 +
          // 3 - 2 = 91, Existing 103 and Deleted 12.
          value = std::int64_t{r->existing_records} - r->deleted_records + form.saved - form.deleted;
          break;
        case Counter::Existing:
          value = std::int64_t{r->existing_records} + form.saved;
          break;
        case Counter::Deleted:
          value = std::int64_t{r->deleted_records} + form.deleted;
          break;
      }
    }
    // `value` is complete by now, so the form's own counts are no longer needed. An unload error
    // is reported when nothing failed before it; otherwise the earlier error stands.
    if (loaded_here) {
      std::int32_t unload = QMI_unload_form();
      if (unload < 0 && rc >= 0) rc = QMI_error(static_cast<std::int16_t>(unload), at.unload);
    }
    if (rc < 0) return rc;
    // The result is a non-negative 32-bit count; damaged counters are cut.
    if (value < 0) value = 0;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<std::int32_t>(value);
  });
}

}  // namespace

// ---- Database and user -----------------------------------------------------

std::int32_t QM_DataEase_version() noexcept {
  QMI_debug("QM_DataEase_version ()\n");
  return database_member("QM_DataEase_version", 12111,
                         [](DB& d) -> std::int32_t { return d.DataEase_version; });
}

// The name comes from record 0 of the dictionary, the same record QM_form_name reads for form
// number 0.
std::int32_t QM_database_name(char* out, std::size_t size) noexcept {
  QMI_debug("QM_database_name ()\n");
  return database_member("QM_database_name", 12121, [&](DB& d) -> std::int32_t {
    std::vector<std::uint8_t> record(d.rdrr_record_length);
    // A record length of 0 would give the read an empty buffer, so it is treated like a missing
    // record and ends in the fatal error below.
    std::int32_t rc =
        d.rdrr_record_length == 0 ? kErrorEndOfFile : QMI_read_dictionary_record(0, record.data(), 12122);
    if (rc == kErrorEndOfFile) return QMI_error(kErrorFatalSystem, 12122);
    if (rc < 0) return rc;
    std::string name = dictionary_database_name(record, d.DataEase_version);
    copy_text(out, size, name.c_str(), name.size());
    return 0;
  });
}

std::int32_t QM_user_screen_style(char* out, std::size_t size) noexcept {
  QMI_debug("QM_user_screen_style ()\n");
  return database_member("QM_user_screen_style", 12131, [&](DB& d) -> std::int32_t {
    if (d.security_level == kLevelBeforeSignOn) return QMI_error(kErrorSecurityAccessDenied, 12132);
    // At most 15 characters are taken, whether or not a NUL follows them.
    copy_text(out, size, d.screen_style, 15);
    return 0;
  });
}

std::int32_t QM_user_startup_menu(char* out, std::size_t size) noexcept {
  QMI_debug("QM_user_startup_menu ()\n");
  return database_member("QM_user_startup_menu", 12141, [&](DB& d) -> std::int32_t {
    if (d.security_level == kLevelBeforeSignOn) return QMI_error(kErrorSecurityAccessDenied, 12142);
    copy_text(out, size, d.startup_menu, 20);
    return 0;
  });
}

std::int32_t QM_user_help_level() noexcept {
  QMI_debug("QM_user_help_level ()\n");
  return database_member("QM_user_help_level", 12151, [](DB& d) -> std::int32_t {
    if (d.security_level == kLevelBeforeSignOn) return QMI_error(kErrorSecurityAccessDenied, 12152);
    return d.help_level;
  });
}

std::int32_t QM_date_standard() noexcept {
  QMI_debug("QM_date_standard ()\n");
  return database_member("QM_date_standard", 12161, [](DB& d) -> std::int32_t { return d.date_standard; });
}

std::int32_t QM_base_year() noexcept {
  QMI_debug("QM_base_year ()\n");
  return database_member("QM_base_year", 12171, [](DB& d) -> std::int32_t { return d.base_year; });
}

// Counts the records of the dictionary file by its length, so record 0 and the records of deleted
// forms are included. The result is the upper bound for the numbers given to QM_form_name, which
// run from 0 to one less.
std::int32_t QM_maximum_forms() noexcept {
  QMI_debug("QM_maximum_forms ()\n");
  return database_member("QM_maximum_forms", 12181, [](DB& d) -> std::int32_t {
    std::int64_t length = platform::file_size(d.frdrr);
    // A negative length is a failed size query, and a record length of 0 would divide by zero.
    if (length < 0 || d.rdrr_record_length == 0) return QMI_error(kErrorFatalSystem, 12182);
    // Whole records count: 1050 bytes with records of 100 bytes give 10, and the last 50 bytes are
    // left out.
    std::int64_t count = length / d.rdrr_record_length;
    return count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count);
  });
}

// Returns the form's type, not 0, on success, with the name in `out`. A user below the highest
// level gets the name if at least one of the four rights on the form is open to that level.
std::int32_t QM_form_name(std::int32_t n, char* out, std::size_t size) noexcept {
  QMI_debug("QM_form_name (%d)\n", n);
  return database_member("QM_form_name", 12191, [&](DB& d) -> std::int32_t {
    if (n < 0) return QMI_error(kErrorInvalidFormNumber, 12193);
    if (d.rdrr_record_length == 0) return QMI_error(kErrorFatalSystem, 12195);
    std::vector<std::uint8_t> record(d.rdrr_record_length);
    std::int32_t rc = QMI_read_dictionary_record(n, record.data(), 12195);
    // A number past the last record and a deleted form are returned without posting an error here,
    // so a caller stepping through the numbers can tell the end and the gaps from real failures.
    if (rc == kErrorEndOfFile) return kErrorInvalidFormNumber;
    if (rc < 0) return rc;
    if (record[0] & kDictionaryDeleted) return kErrorRecordDeleted;
    // The name starts at byte 3 from version 5 on and at byte 2 before, one byte later in record
    // 0. Record 0 of a version 8 database therefore has it at byte 4, and record 6 of a version 4
    // database at byte 2.
    std::size_t at = d.DataEase_version >= 5 ? 3 : 2;
    if (n == 0) ++at;
    // Zeroed and one byte longer than the 21 that may be copied, so the name is terminated even
    // when it fills its place.
    char name[22] = {};
    // A record shorter than the name's place gives fewer bytes, down to none.
    std::size_t length = record.size() > at ? record.size() - at : 0;
    if (length > 21) length = 21;
    std::memcpy(name, record.data() + at, length);
    const std::optional<DictionaryRecord> decoded = decode_dictionary_record(record, d.DataEase_version);
    // A record that cannot be decoded gives type 0, and its name is still returned.
    const std::uint16_t type = decoded ? decoded->type : 0;

    // The highest level skips the loading below, as its rights need no comparison. For other
    // levels the form is loaded just to learn its four security levels.
    if (d.security_level != kHighestLevel) {
      rc = QMI_load_form(name);
      if (rc < 0) return rc;
      rc = QMI_load_form_attributes();
      if (rc < 0) {
        // The result of this clean-up is dropped on purpose: the caller should see why the loading
        // failed.
        QMI_clear_form_attributes();
        return rc;
      }
      const Form& form = *db()->form;
      const std::uint8_t level = d.security_level;
      // Refused when the four levels are all below the user's. For a user of level 4, a form with
      // view 2, modify 1, enter 5 and delete 1 is still named, because 5 is not below 4.
      bool denied = form.view_security < level && form.modify_security < level &&
                    form.enter_security < level && form.delete_security < level;
      // Comes after `denied` is settled, since that needs the attributes this call clears. A
      // refusal goes before a failure to clear.
      rc = QMI_clear_form_attributes();
      if (denied) return QMI_error(kErrorSecurityAccessDenied, 12196);
      if (rc < 0) return rc;
    }
    // Written last, so a refused or failed call leaves the caller's buffer as it was.
    copy_text(out, size, name, 21);
    return type;
  });
}

// ---- Forms -----------------------------------------------------------------

std::int32_t QM_form_type(const char* form_name) noexcept {
  QMI_set_operation("QM_form_type");
  if (form_name == nullptr) form_name = "";
  QMI_debug("QM_form_type (%s)\n", form_name);
  return QMI_guarded(12212, [&]() -> std::int32_t {
    if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 12212);
    std::int32_t rc = QMI_load_form(form_name);
    if (rc < 0) return QMI_error(static_cast<std::int16_t>(rc), 12213);
    // Copied before the unload, so that nothing is read through the form afterwards.
    const std::uint16_t type = db()->form->type;
    rc = QMI_unload_form();
    if (rc < 0) return rc;
    return type;
  });
}

std::int32_t QM_active_records(const char* form_name) noexcept {
  return record_counter("QM_active_records", form_name, Counter::Active, {12222, 12223, 12231, 12232});
}

std::int32_t QM_existing_records(const char* form_name) noexcept {
  return record_counter("QM_existing_records", form_name, Counter::Existing, {12251, 12252, 12253, 12254});
}

std::int32_t QM_deleted_records(const char* form_name) noexcept {
  return record_counter("QM_deleted_records", form_name, Counter::Deleted, {12261, 12262, 12263, 12264});
}

// The value returned is the very level the check compares, so a successful result is not below the
// user's own level. The modify, enter and delete members also ask for the right to view, not for
// the right they report.
std::int32_t QM_form_view_security(const char* form_name) noexcept {
  return form_member("QM_form_view_security", form_name, 12291, true,
                     [](const Form& form) -> std::int32_t { return form.view_security; });
}

std::int32_t QM_form_modify_security(const char* form_name) noexcept {
  return form_member("QM_form_modify_security", form_name, 12301, true,
                     [](const Form& form) -> std::int32_t { return form.modify_security; });
}

std::int32_t QM_form_enter_security(const char* form_name) noexcept {
  return form_member("QM_form_enter_security", form_name, 12311, true,
                     [](const Form& form) -> std::int32_t { return form.enter_security; });
}

std::int32_t QM_form_delete_security(const char* form_name) noexcept {
  return form_member("QM_form_delete_security", form_name, 12321, true,
                     [](const Form& form) -> std::int32_t { return form.delete_security; });
}

std::int32_t QM_form_help(const char* form_name, char* out, std::size_t size) noexcept {
  return form_member("QM_form_help", form_name, 12331, true, [&](const Form& form) -> std::int32_t {
    // Taken as an unsigned 16-bit offset, so that a negative value is not used as an index: -2
    // becomes 65534, which string_at then checks against the strings.
    const auto help = static_cast<std::uint16_t>(form.help);
    // Offset 0 means that there is no help text; without this test the string at the start of the
    // strings would be returned.
    if (help == 0)
      copy_text(out, size, nullptr, 0);
    else
      copy_string_at(form, help, out, size);
    return 0;
  });
}

// Counts virtual and unstored fields too, as the numbers taken by QM_field_name do;
// QM_active_fields leaves them out.
std::int32_t QM_maximum_fields(const char* form_name) noexcept {
  return form_member("QM_maximum_fields", form_name, 12341, true,
                     [](const Form& form) -> std::int32_t { return form.field_count; });
}

// Loads the form and its attributes itself, so the form need not be in the statement, and compares
// no security level.
std::int32_t QM_active_fields(const char* form_name) noexcept {
  QMI_set_operation("QM_active_fields");
  if (form_name == nullptr) form_name = "";
  QMI_debug("QM_active_fields (%s)\n", form_name);
  return QMI_guarded(12271, [&]() -> std::int32_t {
    if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 12271);
    std::int32_t rc = QMI_load_form(form_name);
    if (rc < 0) return QMI_error(static_cast<std::int16_t>(rc), 12272);
    rc = QMI_load_form_attributes();
    std::int32_t count = 0;
    const Form& form = *db()->form;
    // The test of rc keeps the loop from reading fields after a failed load, while control still
    // reaches the clearing below.
    for (int i = 0; rc >= 0 && form.fields != nullptr && i < form.field_count; ++i) {
      std::uint8_t a = form.fields[i].attributes;
      // Left out are virtual fields, and fields not stored unless they are derived. A field marked
      // both not stored and derived is counted; add the virtual mark and it is not.
      bool hidden = (a & kFieldVirtual) || ((a & kFieldNotStored) && !(a & kFieldDerived));
      if (!hidden) ++count;
    }
    // Runs after a failed load as well. The load's error is returned first, then an error of the
    // clearing.
    std::int32_t cleared = QMI_clear_form_attributes();
    if (rc < 0) return rc;
    if (cleared < 0) return cleared;
    return count;
  });
}

// Gives the number of names QM_field_index_name can return, numbered from 0. No view check is
// made.
std::int32_t QM_field_indices(const char* form_name) noexcept {
  return form_member("QM_field_indices", form_name, 12561, false,
                     [](const Form& form) -> std::int32_t { return form.field_indexes; });
}

namespace {

// Serves both kinds of index name. Unlike the other form members it admits the highest level
// alone, and tests this before the attributes, so the locations after `first` have another order
// than in check_form.
std::int32_t index_name_member(const char* name, const char* form_name, std::int32_t number, char* out,
                               std::size_t size, std::int16_t first, bool compound) {
  QMI_set_operation(name);
  if (form_name == nullptr) form_name = "";
  QMI_debug("%s (%s, %d)\n", name, form_name, number);
  return QMI_guarded(first, [&]() -> std::int32_t {
    std::int32_t rc = QMI_get_form_number(form_name);
    if (rc < 0) return QMI_error(static_cast<std::int16_t>(rc), first);
    if (db()->security_level != kHighestLevel)
      return QMI_error(kErrorSecurityAccessDenied, static_cast<std::int16_t>(first + 1));
    const Form& form = *db()->form;
    if (form.view_security == 0)
      return QMI_error(kErrorNoFormAttributes, static_cast<std::int16_t>(first + 2));
    // The number is checked against its own group: with 3 field indexes, field index 3 is refused
    // and does not run on into the compound ones.
    const std::int32_t count = compound ? form.compound_indexes : form.field_indexes;
    if (number < 0 || number >= count || form.indexes == nullptr)
      return QMI_error(kErrorInvalidIndexNumber, static_cast<std::int16_t>(first + 3));
    // One array holds the field indexes first and the compound ones behind them. With 3 field
    // indexes, compound number 1 is entry 4.
    const IndexDescriptor& index = form.indexes[(compound ? form.field_indexes : 0) + number];
    copy_text(out, size, index.name, sizeof index.name);
    return 0;
  });
}

}  // namespace

std::int32_t QM_field_index_name(const char* form_name, std::int32_t number, char* out,
                                 std::size_t size) noexcept {
  return index_name_member("QM_field_index_name", form_name, number, out, size, 12571, false);
}

// Gives the number of names QM_compound_index_name can return; they are numbered from 0 again,
// apart from the field indexes.
std::int32_t QM_compound_indices(const char* form_name) noexcept {
  return form_member("QM_compound_indices", form_name, 12581, false,
                     [](const Form& form) -> std::int32_t { return form.compound_indexes; });
}

std::int32_t QM_compound_index_name(const char* form_name, std::int32_t number, char* out,
                                    std::size_t size) noexcept {
  return index_name_member("QM_compound_index_name", form_name, number, out, size, 12591, true);
}

// ---- Fields -----------------------------------------------------------------

std::int32_t QM_field_name(const char* form_name, std::int32_t number, char* out, std::size_t size) noexcept {
  QMI_set_operation("QM_field_name");
  if (form_name == nullptr) form_name = "";
  QMI_debug("QM_field_name (%s, %d)\n", form_name, number);
  return QMI_guarded(12351, [&]() -> std::int32_t {
    std::int32_t rc = check_form(form_name, 12351, false);
    if (rc < 0) return rc;
    DB* d = db();
    Form& form = *d->form;
    // Returned without posting an error here, so a caller can count up until the numbers run out.
    if (number < 0 || number >= form.field_count || form.fields == nullptr) return kErrorInvalidFieldNumber;
    // Connection and statement are set together, as they must name the same field. This is done
    // before the view check, so a refused field is nevertheless the current one afterwards.
    d->field = &form.fields[number];
    QMI_context().statement->field_number = static_cast<std::int16_t>(number);
    if (d->field->view_security < d->security_level) return QMI_error(kErrorSecurityAccessDenied, 12354);
    copy_text(out, size, d->field->name, 20);
    return 0;
  });
}

std::int32_t QM_field_type(const char* form_name, const char* field_name) noexcept {
  return field_member("QM_field_type", form_name, field_name, 12361, {.view = true},
                      [](const Form&, const Field& f) -> std::int32_t { return f.type; });
}

std::int32_t QM_field_number_type(const char* form_name, const char* field_name) noexcept {
  // The stored number type starts at 0 and the result at 1: stored 0 is returned as 1.
  // QM_field_description adds the same 1, and the two must stay in step.
  return field_member("QM_field_number_type", form_name, field_name, 12371, {},
                      [](const Form&, const Field& f) -> std::int32_t { return f.numeric_type + 1; });
}

std::int32_t QM_field_display_size(const char* form_name, const char* field_name) noexcept {
  return field_member("QM_field_display_size", form_name, field_name, 12381, {.view = true},
                      [](const Form&, const Field& f) -> std::int32_t { return f.display_size; });
}

std::int32_t QM_field_significant_digits(const char* form_name, const char* field_name) noexcept {
  return field_member("QM_field_significant_digits", form_name, field_name, 12391, {.view = true},
                      [](const Form&, const Field& f) -> std::int32_t {
                        // Other types get an error here, whereas QM_field_description gives 0
                        // digits for them.
                        if (f.type != kNumberFieldType) return QMI_error(kErrorFieldTypeNotNumeric, 12394);
                        return f.significant_digits;
                      });
}

std::int32_t QM_field_data_type(const char* form_name, const char* field_name) noexcept {
  // The code is returned as an unsigned character, so that a value above 127 does not come out
  // negative and pass for an error.
  return field_member(
      "QM_field_data_type", form_name, field_name, 12401,
      {.view = true, .stored = true, .stored_unless_version8 = true},
      [](const Form&, const Field& f) -> std::int32_t { return static_cast<unsigned char>(f.data_type); });
}

std::int32_t QM_field_key_type(const char* form_name, const char* field_name) noexcept {
  // `stored` stands alone here and in QM_field_key_size: a virtual field has no key to report, in
  // version 8 either.
  return field_member(
      "QM_field_key_type", form_name, field_name, 12411, {.view = true, .stored = true},
      [](const Form&, const Field& f) -> std::int32_t { return static_cast<unsigned char>(f.key_type); });
}

std::int32_t QM_field_size(const char* form_name, const char* field_name) noexcept {
  return field_member("QM_field_size", form_name, field_name, 12421,
                      {.view = true, .stored = true, .stored_unless_version8 = true},
                      [](const Form&, const Field& f) -> std::int32_t { return f.data_length; });
}

// Collects in one lookup what several members give one by one. It makes no view check, and `out`
// is left untouched when a check fails.
std::int32_t QM_field_description(const char* form_name, const char* field_name,
                                  FieldDescription& out) noexcept {
  return field_member("QM_field_description", form_name, field_name, 12661,
                      {.stored = true, .stored_unless_version8 = true},
                      [&](const Form&, const Field& f) -> std::int32_t {
                        out.type = f.type;
                        out.data_type = f.data_type;
                        out.data_length = f.data_length;
                        out.display_size = f.display_size;
                        out.number_type = f.numeric_type + 1;
                        out.significant_digits = f.type == kNumberFieldType ? f.significant_digits : 0;
                        return 0;
                      });
}

std::int32_t QM_field_key_size(const char* form_name, const char* field_name) noexcept {
  return field_member("QM_field_key_size", form_name, field_name, 12431, {.view = true, .stored = true},
                      [](const Form&, const Field& f) -> std::int32_t { return f.key_size; });
}

std::int32_t QM_maximum_field_choices(const char* form_name, const char* field_name) noexcept {
  return field_member("QM_maximum_field_choices", form_name, field_name, 12441, {.view = true},
                      [](const Form& form, const Field& f) -> std::int32_t {
                        std::int32_t rc = check_choice_field(f, 12444);
                        if (rc < 0) return rc;
                        // Field::format numbers the choices entry of the field. An entry outside
                        // the record gives 0 choices and no error.
                        const std::uint8_t* entry = choices_entry(form, f.format);
                        return entry != nullptr ? entry[kChoiceEntryCount] : 0;
                      });
}

std::int32_t QM_field_choice_size(const char* form_name, const char* field_name) noexcept {
  return field_member("QM_field_choice_size", form_name, field_name, 12451, {.view = true},
                      [](const Form& form, const Field& f) -> std::int32_t {
                        std::int32_t rc = check_choice_field(f, 12454);
                        if (rc < 0) return rc;
                        const std::uint8_t* entry = choices_entry(form, f.format);
                        return entry != nullptr ? entry[kChoiceEntryLongest] : 0;
                      });
}

std::int32_t QM_field_choice_name(const char* form_name, const char* field_name, std::int32_t number,
                                  char* out, std::size_t size) noexcept {
  return field_member("QM_field_choice_name", form_name, field_name, 12461, {.view = true},
                      [&](const Form& form, const Field& f) -> std::int32_t {
                        std::int32_t rc = check_choice_field(f, 12464);
                        if (rc < 0) return rc;
                        // Choices are numbered from 1, and 0 stands for a blank field. That is
                        // reported as such without posting an error, unlike a number that has no
                        // choice.
                        if (number == 0) return kErrorFieldBlank;
                        std::size_t length = 0;
                        // A negative number is turned away before the lookup and ends in the same
                        // error as one that is too high.
                        const char* name = number < 0
                                               ? nullptr
                                               : QMI_choice_name(f, QMI_form_choices(form),
                                                                 QMI_form_strings(form), number, length);
                        if (name == nullptr) return QMI_error(kErrorInvalidChoiceNumber, 12465);
                        // The name lies among other strings, so its length must be passed along to
                        // end the copy.
                        copy_text(out, size, name, length);
                        return 0;
                      });
}

// The reverse of QM_field_choice_name: gives the number of the choice that `text` names. It makes
// its checks itself, because the test for an open form comes before the view check and the
// locations differ from those of field_member.
std::int32_t QM_field_choice_number(const char* form_name, const char* field_name,
                                    const char* text) noexcept {
  QMI_set_operation("QM_field_choice_number");
  if (form_name == nullptr) form_name = "";
  if (field_name == nullptr) field_name = "";
  if (text == nullptr) text = "";
  QMI_debug("QM_field_choice_number (%s, %s, %s)\n", form_name, field_name, text);
  return QMI_guarded(12471, [&]() -> std::int32_t {
    std::int32_t rc = check_field(form_name, field_name, 12471, false);
    if (rc < 0) return rc;
    DB* d = db();
    const Form& form = *d->form;
    const Field& f = *d->field;
    // Without a positive data file handle the form counts as not open, and no choice is looked up.
    if (form.fdata <= 0) return QMI_error(kErrorFormNotOpen, 12473);
    if (f.view_security < d->security_level) return QMI_error(kErrorSecurityAccessDenied, 12474);
    if (f.attributes & kFieldVirtual) return QMI_error(kErrorVirtualField, 12475);
    if (f.type != kChoiceFieldType) return QMI_error(kErrorFieldNotChoice, 12476);
    // An empty text is the blank, number 0, matching the 0 that QM_field_choice_name reports as
    // blank.
    if (text[0] == '\0') return 0;
    const std::span<const std::uint8_t> choices = QMI_form_choices(form);
    const std::span<const char> strings = QMI_form_strings(form);
    const int count = QMI_choice_count(f, choices);
    // The first match wins, so of two equal choices the lower number is returned.
    for (int number = 1; number <= count; ++number) {
      std::size_t length = 0;
      const char* name = QMI_choice_name(f, choices, strings, number, length);
      // A name that cannot be read ends the search; the text is then reported as no valid choice.
      if (name == nullptr) break;
      // Copied because same_name gets a terminated string, while the name is known by pointer and
      // length.
      std::string choice(name, length);
      if (same_name(choice.c_str(), text, f.display_size)) return number;
    }
    return QMI_error(kErrorInvalidChoiceNumber, 12477);
  });
}

std::int32_t QM_field_attributes(const char* form_name, const char* field_name) noexcept {
  // Bit 0x04 is masked out of the result: 0x0D is returned as 0x09.
  return field_member("QM_field_attributes", form_name, field_name, 12481, {},
                      [](const Form&, const Field& f) -> std::int32_t { return f.attributes & ~0x04; });
}

std::int32_t QM_field_index_type(const char* form_name, const char* field_name) noexcept {
  return field_member("QM_field_index_type", form_name, field_name, 12491, {},
                      [](const Form&, const Field& f) -> std::int32_t {
                        // The result is a character code: 'N' without an index, 'F' for a fast
                        // text index and 'Y' for another. The index type is looked at only when
                        // the field is indexed.
                        if (!(f.attributes & kFieldIndexed)) return 'N';
                        return (f.index_type & kIndexTypeFastText) ? 'F' : 'Y';
                      });
}

std::int32_t QM_field_format(const char* form_name, const char* field_name, char* out,
                             std::size_t size) noexcept {
  return field_member(
      "QM_field_format", form_name, field_name, 12498, {},
      [&](const Form& form, const Field& f) -> std::int32_t {
        // A mask inside the strings is bounded by them; the
        // fixed masks are constant texts.
        std::span<const char> strings = QMI_form_strings(form);
        std::size_t limit = SIZE_MAX;
        // If the strings have 100 bytes and the mask starts at byte 90, at most 10 bytes are read.
        // A null mask fails the first test and gives the empty text.
        if (f.mask != nullptr && f.mask >= strings.data() && f.mask < strings.data() + strings.size())
          limit = static_cast<std::size_t>(strings.data() + strings.size() - f.mask);
        copy_text(out, size, f.mask, limit);
        return 0;
      });
}

std::int32_t QM_field_derivation(const char* form_name, const char* field_name, char* out,
                                 std::size_t size) noexcept {
  return field_member("QM_field_derivation", form_name, field_name, 12501, {},
                      [&](const Form& form, const Field& f) -> std::int32_t {
                        // Field::derivation numbers an entry in the same record that holds the
                        // choices. The lookup checks its bounds, so it may run before the flag is
                        // tested.
                        const std::uint8_t* entry = choices_entry(form, f.derivation);
                        if (!(f.attributes & kFieldDerived) || entry == nullptr) {
                          copy_text(out, size, nullptr, 0);
                          return 0;
                        }
                        // The entry holds an offset into the form's strings, not the formula
                        // itself; an offset outside them gives the empty text.
                        copy_string_at(form, le16(std::span(entry, kChoiceEntrySize), kRangeEntryFormula),
                                       out, size);
                        return 0;
                      });
}

std::int32_t QM_field_range(const char* form_name, const char* field_name, char* lower,
                            std::size_t lower_size, char* upper, std::size_t upper_size) noexcept {
  return field_member("QM_field_range", form_name, field_name, 12511, {},
                      [&](const Form& form, const Field& f) -> std::int32_t {
                        // Both buffers are emptied first, so a field without a range, or with one
                        // limit, leaves no old text in the other.
                        copy_text(lower, lower_size, nullptr, 0);
                        copy_text(upper, upper_size, nullptr, 0);
                        const std::uint8_t* entry = choices_entry(form, f.derivation);
                        // Uses the same entry number as the derivation; the flag tells whether its
                        // bytes hold range limits for this field.
                        if (!(f.attributes & kFieldRange) || entry == nullptr) return 0;
                        std::span<const std::uint8_t> bytes(entry, kChoiceEntrySize);
                        std::uint16_t low = le16(bytes, kRangeEntryLower);
                        std::uint16_t high = le16(bytes, kRangeEntryUpper);
                        // Offset 0 means that this limit is not set, and its buffer stays empty.
                        // The two limits are independent: a lower one alone is valid.
                        if (low != 0) copy_string_at(form, low, lower, lower_size);
                        if (high != 0) copy_string_at(form, high, upper, upper_size);
                        return 0;
                      });
}

std::int32_t QM_field_view_security(const char* form_name, const char* field_name) noexcept {
  // No view check is asked for, so a user can learn the level of a field whose contents are
  // refused; the same holds for the write security.
  return field_member("QM_field_view_security", form_name, field_name, 12521, {},
                      [](const Form&, const Field& f) -> std::int32_t { return f.view_security; });
}

std::int32_t QM_field_write_security(const char* form_name, const char* field_name) noexcept {
  return field_member("QM_field_write_security", form_name, field_name, 12531, {},
                      [](const Form&, const Field& f) -> std::int32_t { return f.write_security; });
}

std::int32_t QM_field_help(const char* form_name, const char* field_name, char* out,
                           std::size_t size) noexcept {
  return field_member("QM_field_help", form_name, field_name, 12541, {},
                      [&](const Form& form, const Field& f) -> std::int32_t {
                        // As for a form, offset 0 means that there is no help text, not the string
                        // at the start of the strings.
                        if (f.help == 0)
                          copy_text(out, size, nullptr, 0);
                        else
                          copy_string_at(form, f.help, out, size);
                        return 0;
                      });
}

std::int32_t QM_field_colour(const char* form_name, const char* field_name) noexcept {
  return field_member("QM_field_colour", form_name, field_name, 12551, {},
                      [](const Form&, const Field& f) -> std::int32_t { return f.colour; });
}

// ---- Compound indexes --------------------------------------------------------

std::int32_t QM_compound_index_type(const char* form_name, const char* index_name) noexcept {
  return index_member("QM_compound_index_type", form_name, index_name, 12601,
                      [](const Form&, const IndexDescriptor& i) -> std::int32_t { return i.fast_text; });
}

std::int32_t QM_compound_index_unique(const char* form_name, const char* index_name) noexcept {
  return index_member("QM_compound_index_unique", form_name, index_name, 12611,
                      [](const Form&, const IndexDescriptor& i) -> std::int32_t { return i.unique; });
}

std::int32_t QM_compound_index_unknown(const char* form_name, const char* index_name) noexcept {
  return index_member(
      "QM_compound_index_unknown", form_name, index_name, 12621,
      [](const Form&, const IndexDescriptor& i) -> std::int32_t { return i.compound_unknown; });
}

// Gives the upper bound for `position` in QM_compound_index_field_name, which starts at 0.
std::int32_t QM_compound_index_fields(const char* form_name, const char* index_name) noexcept {
  return index_member("QM_compound_index_fields", form_name, index_name, 12631,
                      [](const Form&, const IndexDescriptor& i) -> std::int32_t { return i.field_count; });
}

std::int32_t QM_compound_index_field_name(const char* form_name, const char* index_name,
                                          std::int32_t position, char* out, std::size_t size) noexcept {
  return index_member("QM_compound_index_field_name", form_name, index_name, 12641,
                      [&](const Form& form, const IndexDescriptor& i) -> std::int32_t {
                        // The fixed limit of 10 holds beside the count, so a descriptor with a
                        // larger count cannot lead the read past entry 9 of its field numbers.
                        if (position < 0 || position >= i.field_count || position >= 10)
                          return QMI_error(kErrorInvalidFieldNumber, 12643);
                        const std::uint16_t field = i.field_numbers[position];
                        // The field number comes from the index descriptor, so it is checked
                        // against the form's field table before it is used there. Both failures
                        // share one location.
                        if (form.fields == nullptr || field >= form.field_count)
                          return QMI_error(kErrorInvalidFieldNumber, 12643);
                        copy_text(out, size, form.fields[field].name, 20);
                        return 0;
                      });
}

std::int32_t QM_compound_key_size(const char* form_name, const char* index_name) noexcept {
  // A fast text index reports a fixed key size of 4, whatever key length its descriptor holds.
  return index_member(
      "QM_compound_key_size", form_name, index_name, 12651,
      [](const Form&, const IndexDescriptor& i) -> std::int32_t { return i.fast_text ? 4 : i.key_length; });
}
