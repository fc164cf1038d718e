/*
 * Reads, tests, clears, copies and writes single field values inside a form's record buffer. The
 * pure functions work on a field descriptor and byte spans alone; the checks and operations go
 * through the current environment, whose connection points at the form and field a lookup last
 * made current. An operation that takes a form and field first runs a read or write check, which
 * does the lookup and tests open state, rights and virtual fields, then gets the field's bytes
 * from QMI_current_field_bytes and works on them in place. That order matters, because the later
 * steps dereference the current form and field without testing them. QM_find_field_number stands
 * apart: it looks names up and leaves the current form and field as they were.
 */
#include "engine/field_values.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/context.h"
#include "engine/day_numbers.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/field_types.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "engine/lookup.h"
#include "engine/names.h"
#include "platform/heap.h"

namespace {

// Within an entry, byte 2 is the number of choices and bytes 4 and 5 are a little-endian offset
// into the form's strings. The entry of format 2 starts at byte 12, so its count is at 14 and its
// offset at 16.
constexpr std::uint8_t kChoiceEntrySize = 6;
// Compared for equality, so versions below and above it both refuse virtual fields. Reading
// accepts them in this version, writing only where the caller allows it too.
constexpr std::uint8_t kVersionWithVirtualValues = 8;

// Dates are left out although their older form holds digits, because the long form needs a
// different blank test.
bool is_text_type(std::uint8_t type) {
  return type == kFieldText || type == kFieldNumericString || type == kFieldTime || type == kFieldLongText;
}

// A number is blank when its bytes are exactly the image clearing writes.
bool is_blank_number(std::span<const std::uint8_t> value) {
  // A value without bytes counts as blank, which also keeps back() below from being called on an
  // empty span.
  if (value.empty()) return true;
  for (std::size_t i = 0; i + 1 < value.size(); ++i) {
    // All bytes but the last must be zero and the last 0x80. In a two-byte number 00 80 is blank
    // while 00 00 is the value zero, so zero and blank stay distinct; the bit pattern of -32768
    // cannot be told from blank.
    if (value[i] != 0) return false;
  }
  return value.back() == 0x80;
}

bool first_byte_blank(std::span<const std::uint8_t> value) { return value.empty() || value[0] == 0; }

// Fewer than four bytes, day 0 and any day past kLastDayNumber are all blank, so an out-of-range
// day number is reported as a missing value and not as an error.
bool long_date_blank(std::span<const std::uint8_t> value) {
  if (value.size() < 4) return true;
  std::uint32_t day = le32(value, 0);
  return day == 0 || day > kLastDayNumber;
}

// These are the classes QMI_set_field_types gives to numbers, so a new class there has to be added
// here as well. Otherwise QMI_value_required_state reports kBadClass for valid fields.
bool number_class_known(char data_type) {
  return data_type == 'S' || data_type == 'I' || data_type == 'L' || data_type == 'F' || data_type == 'D';
}

// Null when nothing is connected; callers that dereference it directly rely on a check that has
// run before them.
DB* current_db() { return QMI_context().connection; }

bool current_long_date(const DB& db, const Field& field) {
  return QMI_is_long_date(field, db.DataEase_version);
}

// Turns a state into an operation's result. A blank value and an invalid choice come back as codes
// without being posted, since a caller may expect them; a bad type is logged and posted.
std::int32_t blank_result(ValueState state, const Field& field) {
  switch (state) {
    case ValueState::kValue:
      return 0;
    case ValueState::kBlank:
      return kErrorFieldBlank;
    case ValueState::kInvalidChoice:
      return kErrorInvalidChoiceNumber;
    case ValueState::kBadType:
    case ValueState::kBadClass:
      break;
  }
  QMI_debug("Field Type Error F1\n DB -> field -> type: %d\n", field.type);
  return QMI_field_type_error(24991);
}

// Blank test of the current field, posting its field type error; the
// caller has checked the field's place.
std::int32_t current_blank_result(std::span<const std::uint8_t> value) {
  // Connection, form and field are used untested here, so QMI_current_field_bytes has to succeed
  // first.
  const DB& db = *current_db();
  const Field& field = *db.field;
  return blank_result(QMI_value_state(field, current_long_date(db, field), value, QMI_form_choices(*db.form)),
                      field);
}

// A lower security_level means more rights: a user of level 1 may use a field that asks for 3, a
// user of level 5 may not.
bool user_may(std::uint8_t level, const DB& db) { return level >= db.security_level; }

}  // namespace

// ---- Pure encodings --------------------------------------------------------

bool QMI_is_long_date(const Field& field, std::uint8_t dataease_version) noexcept {
  return is_long_date(field.type, field.numeric_type, dataease_version);
}

// For a long date data_length counts the digits handed to the caller, not the stored bytes. Code
// that walks the record must take the length from here, or it would run four bytes into whatever
// follows the date.
std::size_t QMI_stored_length(const Field& field, bool long_date) noexcept {
  return long_date ? 4 : field.data_length;
}

std::optional<std::span<std::uint8_t>> QMI_field_bytes(const Field& field, bool long_date,
                                                       std::span<std::uint8_t> record) noexcept {
  const std::size_t length = QMI_stored_length(field, long_date);
  // The length is compared with the space left, not added to the position, so the test cannot
  // overflow. With position 10, length 4 and a 12-byte record, 4 > 2 gives nullopt; a zero-length
  // field exactly at the end still gives an empty span.
  if (field.position > record.size() || length > record.size() - field.position) return std::nullopt;
  return record.subspan(field.position, length);
}

std::optional<std::span<const std::uint8_t>> QMI_field_bytes(const Field& field, bool long_date,
                                                             std::span<const std::uint8_t> record) noexcept {
  const std::size_t length = QMI_stored_length(field, long_date);
  if (field.position > record.size() || length > record.size() - field.position) return std::nullopt;
  return record.subspan(field.position, length);
}

// The record lengths, never more than the blocks hold.
std::span<const std::uint8_t> QMI_form_choices(const Form& form) noexcept {
  if (form.choices == nullptr) return {};
  // The block's size is asked of the platform heap, so choices must be the start of a block that
  // heap handed out. A stated length of 60 over a 48-byte block yields 48 bytes.
  const std::size_t block = platform::heap_block_size(form.choices);
  return {form.choices, form.choices_length < block ? form.choices_length : block};
}

std::span<const char> QMI_form_strings(const Form& form) noexcept {
  if (form.strings == nullptr) return {};
  const std::size_t block = platform::heap_block_size(form.strings);
  return {form.strings, form.strings_length < block ? form.strings_length : block};
}

// The field's format is the index of its entry in the choices table, so fields with the same
// format share one list of choices.
int QMI_choice_count(const Field& field, std::span<const std::uint8_t> choices) noexcept {
  const std::size_t entry = std::size_t{field.format} * kChoiceEntrySize;
  // An entry that does not fit whole counts as having no choices. Every number above 0 is then
  // invalid, and nothing past the table is read.
  if (entry + kChoiceEntrySize > choices.size()) return 0;
  return choices[entry + 2];
}

// Finds a choice's name by walking the NUL-terminated names stored one after the other; numbers
// start at 1. The result points into strings and lives as long as they do. It may lack a closing
// NUL when the block ends first, so callers must go by length.
const char* QMI_choice_name(const Field& field, std::span<const std::uint8_t> choices,
                            std::span<const char> strings, int number, std::size_t& length) noexcept {
  length = 0;
  if (number <= 0 || number > QMI_choice_count(field, choices)) return nullptr;
  const std::size_t entry = std::size_t{field.format} * kChoiceEntrySize;
  std::size_t at = le16(choices, entry + 4);
  if (at >= strings.size()) return nullptr;
  // Skips the prefix ahead of the first name: one byte, or four when that byte is 255. The cast
  // matters where char is signed, since 255 would read as -1 and take the short branch.
  at += static_cast<std::uint8_t>(strings[at]) < 255 ? 1u : 4u;
  // Passes number - 1 names. With strings holding a one-byte prefix and then Yes, No and Maybe,
  // choice 3 moves from 1 to 5 to 8, the start of Maybe.
  for (int skip = 1; skip < number; ++skip) {
    while (at < strings.size() && strings[at] != '\0') ++at;
    ++at;  // past the NUL
  }
  // Strings that end before the wanted name leave the position at or past the end; that is a
  // missing name, not an empty one.
  if (at >= strings.size()) return nullptr;
  std::size_t end = at;
  while (end < strings.size() && strings[end] != '\0') ++end;
  length = end - at;
  return strings.data() + at;
}

// The state of a value for reading operations. It checks a choice against the form's table but not
// a number's class, so it works without QMI_set_field_types having run; QMI_value_required_state
// does the reverse.
ValueState QMI_value_state(const Field& field, bool long_date, std::span<const std::uint8_t> value,
                           std::span<const std::uint8_t> choices) noexcept {
  if (is_text_type(field.type)) return first_byte_blank(value) ? ValueState::kBlank : ValueState::kValue;
  switch (field.type) {
    case kFieldNumber:
      return is_blank_number(value) ? ValueState::kBlank : ValueState::kValue;
    case kFieldDate:
      if (long_date) return long_date_blank(value) ? ValueState::kBlank : ValueState::kValue;
      return first_byte_blank(value) ? ValueState::kBlank : ValueState::kValue;
    case kFieldChoice: {
      int number = value.empty() ? 0 : value[0];
      // The range test comes first, yet 0 still ends as blank because 0 is never above a count.
      // With three choices, 4 is invalid; with no usable table, 1 is invalid as well.
      if (number > QMI_choice_count(field, choices)) return ValueState::kInvalidChoice;
      return number == 0 ? ValueState::kBlank : ValueState::kValue;
    }
    default:
      return ValueState::kBadType;
  }
}

// Takes no choice table, so a choice number beyond the list counts as a value here. A number must
// already have its class from QMI_set_field_types, or the answer is kBadClass even for a blank
// one.
ValueState QMI_value_required_state(const Field& field, bool long_date,
                                    std::span<const std::uint8_t> value) noexcept {
  if (is_text_type(field.type)) return first_byte_blank(value) ? ValueState::kBlank : ValueState::kValue;
  switch (field.type) {
    case kFieldNumber:
      if (!number_class_known(field.data_type)) return ValueState::kBadClass;
      return is_blank_number(value) ? ValueState::kBlank : ValueState::kValue;
    case kFieldDate:
      if (long_date) return long_date_blank(value) ? ValueState::kBlank : ValueState::kValue;
      return first_byte_blank(value) ? ValueState::kBlank : ValueState::kValue;
    case kFieldChoice:
      return first_byte_blank(value) ? ValueState::kBlank : ValueState::kValue;
    default:
      return ValueState::kBadType;
  }
}

// Writes the image that the two state functions read back as blank, so the three must change
// together. An unknown type returns false and leaves the bytes as they were.
bool QMI_clear_value(const Field& field, bool /*long_date*/, std::span<std::uint8_t> value) noexcept {
  if (is_text_type(field.type) || field.type == kFieldDate || field.type == kFieldChoice) {
    // Text kinds (long text too: it holds characters), dates of both forms
    // and choices are all zero bytes when blank.
    std::fill(value.begin(), value.end(), std::uint8_t{0});
    return true;
  }
  if (field.type == kFieldNumber) {
    std::fill(value.begin(), value.end(), std::uint8_t{0});
    if (!value.empty()) value.back() = 0x80;
    return true;
  }
  return false;
}

// Gives the bytes written, not counting a NUL. The NUL is added only when there is room: eight
// digits into a buffer of 8 stay unterminated, into one of 9 they end with NUL. Other values are
// copied as stored, so a number arrives in binary.
std::size_t QMI_copy_value(const Field& field, bool long_date, std::span<const std::uint8_t> value, char* out,
                           std::size_t size) noexcept {
  if (out == nullptr) return 0;
  std::size_t count;
  if (long_date) {
    // A value too short for a day number is converted as day 0, the same day the blank test treats
    // as empty.
    const std::uint32_t day = value.size() >= 4 ? le32(value, 0) : 0;
    // Bounded by data_length and not by value.size(), because the four stored bytes grow into
    // digits.
    count = size < field.data_length ? size : field.data_length;
    char date[8];
    QMI_jjj2ddmmyyyy(day, date, sizeof date);
    // data_length says 8 for a long date; any further bytes are zeros.
    for (std::size_t i = 0; i < count; ++i) out[i] = i < sizeof date ? date[i] : '\0';
  } else {
    count = size < value.size() ? size : value.size();
    if (count > 0) std::memcpy(out, value.data(), count);
  }
  if (count < size) out[count] = '\0';
  return count;
}

// ---- Shared checks ---------------------------------------------------------

namespace {

// At most this many characters of a field name take part in the comparison in
// QM_find_field_number.
constexpr std::size_t kSignificantName = 20;

// The reading checks once DB -> form and DB -> field are current.
std::int32_t check_current_field_read(const FieldReadLocations& at) noexcept {
  const DB& db = *current_db();
  const Form& form = *db.form;
  const Field& field = *db.field;
  // A form counts as open when fdata is above 0. The order decides which error is reported: a user
  // without the right gets the security error even when the field is virtual too.
  if (form.fdata <= 0) return QMI_error(kErrorFormNotOpen, at.not_open);
  if (!user_may(field.view_security, db)) return QMI_error(kErrorSecurityAccessDenied, at.no_right);
  if (db.DataEase_version != kVersionWithVirtualValues && (field.attributes & kFieldVirtual)) {
    return QMI_error(kErrorVirtualField, at.virtual_field);
  }
  return 0;
}

// Makes a form table entry and its field current as QMI_get_field_number
// does for their names, with its codes and locations.
std::int32_t select_field_at(std::int32_t form_number, std::int32_t field_number) noexcept {
  if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 20231);
  DB* db = current_db();
  DS* ds = QMI_context().statement;
  if (ds == nullptr || ds->forms == nullptr || form_number < 0 || form_number >= ds->form_count) {
    // A form number out of range still makes the table's last entry current: with three forms,
    // number 7 leaves db->form at entry 2. The current field and ds->form_number keep their old
    // values.
    if (ds != nullptr && ds->forms != nullptr && ds->form_count > 0)
      db->form = &ds->forms[ds->form_count - 1];
    return QMI_error(kErrorFormNotOpen, 20232);
  }
  Form& form = ds->forms[form_number];
  db->form = &form;
  ds->form_number = static_cast<std::int16_t>(form_number);
  // The form is already current at this point, so a bad field number changes the form but leaves
  // no field. The null pointer makes a later QMI_current_field_bytes fail instead of working on
  // the previous form's field.
  if (form.fields == nullptr || field_number < 0 || field_number >= form.field_count) {
    ds->field_number = -1;
    db->field = nullptr;
    return QMI_error(kErrorUnknownField, 20241);
  }
  db->field = &form.fields[field_number];
  ds->field_number = static_cast<std::int16_t>(field_number);
  // Success returns the field number, which may be 0; callers must test for a negative result and
  // not for nonzero.
  return field_number;
}

// A NUL-terminated copy of a fixed-size name array.
template <std::size_t To, std::size_t From>
void copy_name(char (&to)[To], const char (&from)[From]) noexcept {
  // A name may fill its array without a NUL, so the target has to be at least one byte longer.
  static_assert(To > From);
  std::memcpy(to, from, From);
  to[From] = '\0';
}

}  // namespace

std::int32_t QMI_check_field_read(const char* form_name, const char* field_name,
                                  const FieldReadLocations& at) noexcept {
  std::int32_t result = QMI_get_field_number(form_name, field_name);
  // Posts the lookup's code again at the caller's location, so the last error points at the
  // operation that was asked for.
  if (result < 0) return QMI_error(static_cast<std::int16_t>(result), at.lookup);
  return check_current_field_read(at);
}

std::int32_t QMI_check_field_read_at(std::int32_t form_number, std::int32_t field_number,
                                     const FieldReadLocations& at) noexcept {
  std::int32_t result = select_field_at(form_number, field_number);
  // select_field_at has posted this code at its own location already; the environment can then
  // hold that one as first error and this one as last.
  if (result < 0) return QMI_error(static_cast<std::int16_t>(result), at.lookup);
  return check_current_field_read(at);
}

// Builds the names for the log without making anything current, so it can run before the numbers
// have been checked.
void QMI_names_at(std::int32_t form_number, std::int32_t field_number, NamesAt& names) noexcept {
  names.form[0] = '\0';
  names.field[0] = '\0';
  const DS* ds = QMI_context().statement;
  const Form* form = nullptr;
  if (ds != nullptr && ds->forms != nullptr && form_number >= 0 && form_number < ds->form_count)
    form = &ds->forms[form_number];
  // An alias is preferred to the form's own name. An unknown form 7 appears as #7, and its field
  // is then shown by number too, as there is no field table to look in.
  if (form == nullptr)
    std::snprintf(names.form, sizeof names.form, "#%d", static_cast<int>(form_number));
  else if (form->alias != nullptr)
    std::snprintf(names.form, sizeof names.form, "%s", form->alias);
  else
    copy_name(names.form, form->name);
  if (form != nullptr && form->fields != nullptr && field_number >= 0 && field_number < form->field_count)
    copy_name(names.field, form->fields[field_number].name);
  else
    std::snprintf(names.field, sizeof names.field, "#%d", static_cast<int>(field_number));
}

// Logs under the names of the lookups by name, although selecting by number calls neither of them.
void QMI_debug_lookup_at(const NamesAt& names) noexcept {
  QMI_debug("QMI_get_field_number (%s, %s)\n", names.form, names.field);
  QMI_debug("QMI_get_form_number (%s)\n", names.form);
}

void QMI_debug_field_at(const char* operation, std::int32_t form_number, std::int32_t field_number,
                        const char* rest) noexcept {
  // Saves building the names when nothing would be written. The rest text follows the field name
  // directly, so it must bring its own separator.
  if (!QMI_debug_is_open()) return;
  NamesAt names;
  QMI_names_at(form_number, field_number, names);
  QMI_debug("%s (%s, %s%s)\n", operation, names.form, names.field, rest != nullptr ? rest : "");
  QMI_debug_lookup_at(names);
}

std::int32_t QM_find_field_number(const char* form_name, const char* field_name, std::int16_t& form_number,
                                  std::int16_t& field_number) noexcept {
  // Both results are -1 unless the field is found, even when only the form was. The codes are
  // returned without being posted here.
  form_number = -1;
  field_number = -1;
  if (form_name == nullptr) form_name = "";
  if (field_name == nullptr) field_name = "";
  if (!QMI_database_open()) return kErrorDatabaseNotOpen;
  const DS* ds = QMI_context().statement;
  if (ds == nullptr || ds->forms == nullptr) return kErrorFormNotOpen;
  const std::int16_t i = QMI_find_form_entry(*ds, form_name);
  if (i < 0) return kErrorFormNotOpen;
  const Form& form = ds->forms[i];
  // The first match wins, so of two fields that agree in their significant characters the later
  // one cannot be reached by name.
  for (int f = 0; form.fields != nullptr && f < form.field_count; ++f) {
    const Field& field = form.fields[f];
    if (same_name(field.name, field_name, std::min(sizeof field.name, kSignificantName))) {
      form_number = i;
      field_number = static_cast<std::int16_t>(f);
      return 0;
    }
  }
  return kErrorUnknownField;
}

// Makes the target current and checks that it may be written. Callers pass virtual_in_version8 to
// say whether they accept virtual fields at all: QM_put_field does not, QM_move_field and
// QM_clear_field do.
std::int32_t QMI_check_field_write(const char* form_name, const char* field_name,
                                   const FieldWriteLocations& at, bool virtual_in_version8) noexcept {
  std::int32_t result = QMI_get_field_number(form_name, field_name);
  if (result < 0) return QMI_error(static_cast<std::int16_t>(result), at.lookup);
  const DB& db = *current_db();
  const Form& form = *db.form;
  const Field& field = *db.field;
  if (form.fdata <= 0) return QMI_error(kErrorFormNotOpen, at.not_open);
  // A buffer without current record is a new record being entered.
  const bool entering = form.current_record < 0;
  // The form's level depends on whether the record is new, while the field's write level applies
  // either way; both must pass. With current_record at -1 a refusal is posted at the enter
  // location, with 0 or more at the modify one.
  const std::uint8_t form_level = entering ? form.enter_security : form.modify_security;
  if (!user_may(form_level, db) || !user_may(field.write_security, db)) {
    return QMI_error(kErrorSecurityAccessDenied, entering ? at.enter : at.modify);
  }
  const bool virtual_allowed = virtual_in_version8 && db.DataEase_version == kVersionWithVirtualValues;
  if ((field.attributes & kFieldVirtual) && !virtual_allowed)
    return QMI_error(kErrorVirtualField, at.virtual_field);
  return 0;
}

// The gate between a lookup and any use of the bytes: it tests that connection, form and field are
// set and that the field lies inside the record. The span points into the record buffer, so
// writing through it changes the record.
std::int32_t QMI_current_field_bytes(std::int16_t location, std::span<std::uint8_t>& bytes) noexcept {
  bytes = {};
  const DB* db = current_db();
  if (db == nullptr || db->form == nullptr || db->field == nullptr)
    return QMI_error(kErrorFatalSystem, location);
  const Form& form = *db->form;
  std::span<std::uint8_t> record;
  // Without a buffer the record stays an empty span, and any field with a length then fails below
  // as an invalid form description.
  if (form.record != nullptr) record = {form.record, form.record_length};
  auto found = QMI_field_bytes(*db->field, current_long_date(*db, *db->field), record);
  if (!found) return QMI_error(kErrorInvalidFormDescription, location);
  bytes = *found;
  return 0;
}

// ---- Internal operations ---------------------------------------------------

std::int32_t QMI_set_field_types() noexcept {
  DB* db = current_db();
  if (db == nullptr || db->field == nullptr) return QMI_error(kErrorFatalSystem, 24249);
  Field& field = *db->field;
  // The classes are collected here and stored at the end, so a field that fails keeps its earlier
  // data_type and key_type.
  char data_type = 0;
  char key_type = 0;
  switch (field.type) {
    case kFieldText:
    case kFieldNumericString:
    case kFieldTime:
      data_type = key_type = 'C';
      break;
    case kFieldNumber:
      // Length alone does not decide the class. Four bytes are L with numeric type 0 but F with 1
      // or 2, eight bytes are D in all three, and two bytes are accepted for type 0 only.
      if (field.numeric_type == 0) {
        switch (field.data_length) {
          case 1:
            data_type = 'S';
            break;
          case 2:
            data_type = 'I';
            break;
          case 4:
            data_type = 'L';
            break;
          case 8:
            data_type = 'D';
            break;
          default:
            QMI_debug("Field Type Error\n DB -> field -> data_length: %d\n", field.data_length);
            return QMI_field_type_error(24245);
        }
      } else if (field.numeric_type == 1 || field.numeric_type == 2) {
        switch (field.data_length) {
          case 4:
            data_type = 'F';
            break;
          case 8:
            data_type = 'D';
            break;
          default:
            QMI_debug("Field Type Error\n DB -> field -> data_length: %d\n", field.data_length);
            return QMI_field_type_error(field.numeric_type == 1 ? 24246 : 24247);
        }
      } else {
        QMI_debug("Field Type Error\n DB -> field -> numeric_type: %d\n", field.numeric_type);
        return QMI_field_type_error(24248);
      }
      key_type = data_type;
      break;
    case kFieldDate:
      data_type = 'C';
      // A long date is C as data, since callers exchange it as digits, but L as a key, since a day
      // number is what the record stores. QM_move_field therefore cannot rely on data_type to tell
      // the two date forms apart.
      key_type = QMI_is_long_date(field, db->DataEase_version) ? 'L' : 'C';
      break;
    case kFieldChoice:
      data_type = key_type = 'U';
      break;
    case kFieldLongText:
      data_type = key_type = 'M';
      break;
    default:
      QMI_debug("Field Type Error\n DB -> field -> type: %d\n", field.type);
      return QMI_field_type_error(24249);
  }
  field.data_type = data_type;
  field.key_type = key_type;
  return 0;
}

// Works on whatever field is current, without checking rights. Gives 0 for a value and
// kErrorFieldBlank for a blank one.
std::int32_t QMI_field_blank() noexcept {
  std::span<std::uint8_t> bytes;
  if (std::int32_t placed = QMI_current_field_bytes(24992, bytes); placed < 0) return placed;
  return current_blank_result(bytes);
}

// Clears the current field with no check of rights or virtual fields; QM_clear_field does those
// first.
std::int32_t QMI_clear_field() noexcept {
  std::span<std::uint8_t> bytes;
  if (std::int32_t placed = QMI_current_field_bytes(24213, bytes); placed < 0) return placed;
  const DB& db = *current_db();
  const Field& field = *db.field;
  if (!QMI_clear_value(field, current_long_date(db, field), bytes)) {
    QMI_debug("Field Type Error F2\n DB -> field -> type: %d\n", field.type);
    return QMI_field_type_error(24212);
  }
  return 0;
}

// Gives 1 when the current field is blank, 0 when it holds a value and a negative code on failure,
// so the result must not be read as a plain yes or no.
std::int32_t QMI_required_field() noexcept {
  std::span<std::uint8_t> bytes;
  if (std::int32_t placed = QMI_current_field_bytes(24225, bytes); placed < 0) return placed;
  const DB& db = *current_db();
  const Field& field = *db.field;
  switch (QMI_value_required_state(field, current_long_date(db, field), bytes)) {
    case ValueState::kBlank:
      return 1;
    case ValueState::kBadType:
      QMI_debug("Field Type Error F3\n DB -> field -> type: %d\n", field.type);
      return QMI_field_type_error(24223);
    case ValueState::kBadClass:
      QMI_debug("Field Type Error F4\n DB -> field -> numeric_type: %d\n", field.numeric_type);
      return QMI_field_type_error(24234);
    default:
      return 0;
  }
}

std::int32_t QMI_field_type_error(std::int16_t location) noexcept {
  const DB* db = current_db();
  // One byte longer than the names and zeroed, so a name that fills its array is still terminated.
  // A missing connection, form or field leaves an empty text, which lets this run from any
  // failure.
  char form_name[sizeof(Form::name) + 1] = {};
  char field_name[sizeof(Field::name) + 1] = {};
  if (db != nullptr && db->form != nullptr) std::memcpy(form_name, db->form->name, sizeof db->form->name);
  if (db != nullptr && db->field != nullptr) std::memcpy(field_name, db->field->name, sizeof db->field->name);
  QMI_debug("Field Type Error [%d]\n", location);
  QMI_debug("Form Name: %s\n", form_name);
  QMI_debug("Field Name: %s\n", field_name);
  return QMI_system_error(form_name, "A Field Type is Invalid", location);
}

// ---- Public operations -----------------------------------------------------

namespace {

// Shared by QM_get_field and QM_field_blank, in both their forms. The same location can come from
// either, and the recorded operation name tells them apart.
constexpr FieldReadLocations kGetFieldAt{
    .lookup = 24121, .not_open = 24122, .no_right = 24123, .virtual_field = 24124};

// QM_get_field once the field is current and checked.
std::int32_t get_current_field(char* out, std::size_t size) noexcept {
  std::span<std::uint8_t> bytes;
  if (std::int32_t placed = QMI_current_field_bytes(24125, bytes); placed < 0) return placed;
  const DB& db = *current_db();
  // Copied before the blank test, so out is filled even when the result is kErrorFieldBlank or an
  // invalid choice. A blank number delivers its blank image.
  QMI_copy_value(*db.field, current_long_date(db, *db.field), bytes, out, size);
  return current_blank_result(bytes);
}

// QM_field_blank once the field is current and checked.
std::int32_t current_field_blank() noexcept {
  std::span<std::uint8_t> bytes;
  if (std::int32_t placed = QMI_current_field_bytes(24125, bytes); placed < 0) return placed;
  return current_blank_result(bytes);
}

}  // namespace

// The copied length is not returned; callers have to know it from the field. A choice arrives as
// its number, and QM_get_field_choice gives its name.
std::int32_t QM_get_field(const char* form_name, const char* field_name, char* out,
                          std::size_t size) noexcept {
  QMI_set_operation("QM_get_field");
  QMI_debug("QM_get_field (%s, %s)\n", form_name ? form_name : "", field_name ? field_name : "");
  return QMI_guarded(24121, [&]() -> std::int32_t {
    std::int32_t result = QMI_check_field_read(form_name, field_name, kGetFieldAt);
    if (result < 0) return result;
    return get_current_field(out, size);
  });
}

std::int32_t QM_get_field_at(std::int32_t form_number, std::int32_t field_number, char* out,
                             std::size_t size) noexcept {
  // Records the same operation name as the lookup by name, so errors do not show which of the two
  // was called.
  QMI_set_operation("QM_get_field");
  QMI_debug_field_at("QM_get_field", form_number, field_number, nullptr);
  return QMI_guarded(24121, [&]() -> std::int32_t {
    std::int32_t result = QMI_check_field_read_at(form_number, field_number, kGetFieldAt);
    if (result < 0) return result;
    return get_current_field(out, size);
  });
}

std::int32_t QM_field_blank(const char* form_name, const char* field_name) noexcept {
  QMI_set_operation("QM_field_blank");
  QMI_debug("QM_field_blank (%s, %s)\n", form_name ? form_name : "", field_name ? field_name : "");
  // Errors of this operation, bad_alloc included, carry the locations of QM_get_field.
  return QMI_guarded(24121, [&]() -> std::int32_t {
    std::int32_t result = QMI_check_field_read(form_name, field_name, kGetFieldAt);
    if (result < 0) return result;
    return current_field_blank();
  });
}

std::int32_t QM_field_blank_at(std::int32_t form_number, std::int32_t field_number) noexcept {
  QMI_set_operation("QM_field_blank");
  QMI_debug_field_at("QM_field_blank", form_number, field_number, nullptr);
  return QMI_guarded(24121, [&]() -> std::int32_t {
    std::int32_t result = QMI_check_field_read_at(form_number, field_number, kGetFieldAt);
    if (result < 0) return result;
    return current_field_blank();
  });
}

std::int32_t QM_get_display_field(const char* form_name, const char* field_name, char* out,
                                  std::size_t size) noexcept {
  QMI_set_operation("QM_get_display_field");
  QMI_debug("QM_get_display_field (%s, %s)\n", form_name ? form_name : "", field_name ? field_name : "");
  return QMI_guarded(24131, [&]() -> std::int32_t {
    std::int32_t result =
        QMI_check_field_read(form_name, field_name,
                             {.lookup = 24131, .not_open = 24132, .no_right = 24133, .virtual_field = 24134});
    if (result < 0) return result;
    std::span<std::uint8_t> bytes;
    if (std::int32_t placed = QMI_current_field_bytes(24135, bytes); placed < 0) return placed;
    const DB& db = *current_db();
    const Form& form = *db.form;
    // Formats first and tests afterwards, so the buffer has been handed to the formatter whatever
    // code is returned.
    QMI_format_display(*db.field, current_long_date(db, *db.field), bytes, QMI_form_choices(form),
                       QMI_form_strings(form), out, size);
    return current_blank_result(bytes);
  });
}

std::int32_t QM_get_field_choice(const char* form_name, const char* field_name, char* out,
                                 std::size_t size) noexcept {
  QMI_set_operation("QM_get_field_choice");
  QMI_debug("QM_get_field_choice (%s, %s)\n", form_name ? form_name : "", field_name ? field_name : "");
  return QMI_guarded(24141, [&]() -> std::int32_t {
    std::int32_t result =
        QMI_check_field_read(form_name, field_name,
                             {.lookup = 24141, .not_open = 24142, .no_right = 24143, .virtual_field = 24144});
    if (result < 0) return result;
    const DB& db = *current_db();
    const Form& form = *db.form;
    const Field& field = *db.field;
    if (field.type != kFieldChoice) return QMI_error(kErrorFieldNotChoice, 24145);
    std::span<std::uint8_t> bytes;
    if (std::int32_t placed = QMI_current_field_bytes(24147, bytes); placed < 0) return placed;
    // Emptied before the number is looked at, so a blank choice or a missing name leaves an empty
    // text. The failures above this line leave the buffer untouched.
    if (out != nullptr && size > 0) out[0] = '\0';
    const int number = bytes.empty() ? 0 : (bytes)[0];
    // A blank choice is a success with an empty text here, unlike in QM_get_field, which returns
    // kErrorFieldBlank for it.
    if (number == 0) return 0;
    std::size_t length = 0;
    const char* name = QMI_choice_name(field, QMI_form_choices(form), QMI_form_strings(form), number, length);
    // Reached when the number is above the count, or when the table or strings end too early to
    // hold the name.
    if (name == nullptr) return QMI_error(kErrorFatalSystem, 24146);
    if (out != nullptr && size > 0) {
      // Cuts the name to leave room for the NUL: nine characters into a buffer of 5 give four and
      // the NUL. The test of size above keeps size - 1 from wrapping.
      std::size_t count = length < size - 1 ? length : size - 1;
      std::memcpy(out, name, count);
      out[count] = '\0';
    }
    return 0;
  });
}

// The value comes without a length. It must point to as many bytes as the field stores, in the
// field's own encoding, or to the digits of a date for a long date.
std::int32_t QM_put_field(const void* value, const char* form_name, const char* field_name) noexcept {
  QMI_set_operation("QM_put_field");
  QMI_debug("QM_put_field (%p, %s, %s)\n", value, form_name ? form_name : "", field_name ? field_name : "");
  return QMI_guarded(24151, [&]() -> std::int32_t {
    std::int32_t result = QMI_check_field_write(
        form_name, field_name,
        {.lookup = 24151, .not_open = 24152, .enter = 24153, .modify = 24154, .virtual_field = 24155}, false);
    if (result < 0) return result;
    std::span<std::uint8_t> bytes;
    if (std::int32_t placed = QMI_current_field_bytes(24157, bytes); placed < 0) return placed;
    if (value == nullptr) return QMI_error(kErrorFatalSystem, 24158);
    const DB& db = *current_db();
    const Field& field = *db.field;
    const auto* source = static_cast<const std::uint8_t*>(value);
    // Must come before the plain copy, which would store the first four digits as if they were a
    // day number.
    if (current_long_date(db, field)) {
      put_le32(bytes, 0, QMI_ddmmyyyy2jjj(static_cast<const char*>(value)));
      return 0;
    }
    if (field.type == kFieldChoice && !bytes.empty()) {
      // 0 passes and stores a blank choice. With three choices 4 is refused, and the record keeps
      // its old value.
      if (source[0] > QMI_choice_count(field, QMI_form_choices(*db.form))) {
        return QMI_error(kErrorInvalidChoiceNumber, 24156);
      }
    }
    // Copies the field's full stored length and does not stop at a NUL, so text has to be padded
    // by the caller.
    if (!bytes.empty()) std::memcpy(bytes.data(), source, bytes.size());
    return 0;
  });
}

std::int32_t QM_move_field(const char* from_form, const char* from_field, const char* to_form,
                           const char* to_field) noexcept {
  QMI_set_operation("QM_move_field");
  QMI_debug("QM_move_field (%s, %s, %s, %s)\n", from_form ? from_form : "", from_field ? from_field : "",
            to_form ? to_form : "", to_field ? to_field : "");
  return QMI_guarded(24161, [&]() -> std::int32_t {
    std::int32_t result =
        QMI_check_field_read(from_form, from_field,
                             {.lookup = 24161, .not_open = 24162, .no_right = 24163, .virtual_field = 24164});
    if (result < 0) return result;
    std::span<std::uint8_t> source;
    // Taken before the second lookup, which replaces the current field. The span keeps pointing at
    // the source bytes in their record.
    if (std::int32_t placed = QMI_current_field_bytes(24172, source); placed < 0) return placed;
    DB& db = *current_db();
    // Lookups only make other entries current; the form table stays put.
    const Field& source_field = *db.field;
    // Kept from the source for the comparison below, when the current field is already the target.
    const bool source_long = current_long_date(db, source_field);
    result = QMI_check_field_write(
        to_form, to_field,
        {.lookup = 24165, .not_open = 24166, .enter = 24167, .modify = 24168, .virtual_field = 24169}, true);
    if (result < 0) return result;
    const Field& target_field = *db.field;
    // A long date holds a day number, any other C field characters: the
    // same class and length do not make the same encoding.
    if (source_field.data_type != target_field.data_type ||
        source_field.data_length != target_field.data_length ||
        source_long != current_long_date(db, target_field)) {
      // Example: a text of length 8 and a long date of length 8 are both class C, but one stores
      // eight bytes and the other four. A text and a digit date of equal length do pass, as both
      // hold characters.
      return QMI_error(kErrorFieldTypeMismatch, 24170);
    }
    std::span<std::uint8_t> target;
    if (std::int32_t placed = QMI_current_field_bytes(24173, target); placed < 0) return placed;
    if (target_field.type == kFieldChoice && !source.empty()) {
      // The subtraction is done in int, so a blank source gives -1 and passes. The number is
      // checked against the target's list, which may be shorter than the source's: 5 does not fit
      // a list of four.
      if (source[0] - 1 >= QMI_choice_count(target_field, QMI_form_choices(*db.form))) {
        return QMI_error(kErrorInvalidChoiceNumber, 24171);
      }
    }
    // The type check has made both lengths equal, so the target's size fits the source. The two
    // spans may be the same field or overlap in one record, which memmove allows and memcpy does
    // not.
    if (!target.empty()) std::memmove(target.data(), source.data(), target.size());
    return 0;
  });
}

std::int32_t QM_clear_field(const char* form_name, const char* field_name) noexcept {
  QMI_set_operation("QM_clear_field");
  QMI_debug("QM_clear_field (%s, %s)\n", form_name ? form_name : "", field_name ? field_name : "");
  return QMI_guarded(24201, [&]() -> std::int32_t {
    // Entering and modifying share location 24203, so a refused right does not show which of the
    // two form levels was tested.
    std::int32_t result = QMI_check_field_write(
        form_name, field_name,
        {.lookup = 24201, .not_open = 24202, .enter = 24203, .modify = 24203, .virtual_field = 24204}, true);
    if (result < 0) return result;
    std::span<std::uint8_t> bytes;
    if (std::int32_t placed = QMI_current_field_bytes(24205, bytes); placed < 0) return placed;
    const DB& db = *current_db();
    const Field& field = *db.field;
    // An unknown type is posted at 24212, the location QMI_clear_field uses for the same failure,
    // and the record is left unchanged.
    if (!QMI_clear_value(field, current_long_date(db, field), bytes)) {
      QMI_debug("Field Type Error F2\n DB -> field -> type: %d\n", field.type);
      return QMI_field_type_error(24212);
    }
    return 0;
  });
}
