/*
 * Checks that a caller may use one of a form's indexes, then moves through the records in its
 * order, copies out the current key, or reads and changes the scheme bit. The steps share state
 * through the connection in QMI_context(): a check leaves the chosen descriptor in db->index, and
 * the reads, the key copy and the scheme steps take it from there, so they must run only after
 * their check has succeeded. The public functions differ mainly in the family, the location
 * numbers and the engine routine they hand to the shared helpers. A successful read ends by
 * refreshing the form's saved copy.
 */
#include "index/indexed_records.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/field_types.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "engine/lookup.h"
#include "index/index_file.h"
#include "index/index_io.h"
#include "index/index_keys.h"
#include "index/index_read.h"
#include "platform/file.h"

namespace {

// Applied in check_scheme only; check_read accepts a field whatever its key size.
constexpr std::uint16_t kMaxFieldKeySize = 117;

// The debug lines print names with %s, which must not be given a null pointer.
const char* text_or_empty(const char* s) { return s != nullptr ? s : ""; }

// Copies at most 21 characters and always terminates, so a 30-character name keeps its first 21.
// The name itself must not be null.
void bounded_name(char (&out)[22], const char* name) {
  std::size_t n = strnlen(name, 21);
  std::memcpy(out, name, n);
  out[n] = '\0';
}

// The location block of one operation: lookup, open, then the rest in order.
struct Places {
  // Initializers below are positional, so this order must match them. It is the order of
  // check_read's tests; no_key is used by key_read alone.
  std::int16_t lookup, open, not_indexed, is_virtual, not_open, security, no_key;
};

// Field finds the index through the field's index_slot; Compound expects the lookup by index name
// to have set db->index already.
enum class Family { Field, Compound };

// Makes the named index current and checks it for a read.
std::int32_t check_read(Family family, const char* form_name, const char* name, const Places& at) {
  // Besides returning a number, the lookup is what selects the form and the field or index: the
  // code below reads db->form, db->field and db->index without setting them for the name.
  std::int32_t rc =
      family == Family::Field ? QMI_get_field_number(form_name, name) : QMI_get_index_number(form_name, name);
  if (rc < 0) return QMI_error(static_cast<std::int16_t>(rc), at.lookup);
  DB* db = QMI_context().connection;
  Form* form = db->form;
  if (form == nullptr || form->fdata <= 0) return QMI_error(kErrorFormNotOpen, at.open);
  char label[22];
  if (family == Family::Field) {
    Field* field = db->field;
    // These tests guard the subscript below: index_slot must be a real slot, the array must exist,
    // and the slot must lie below field_indexes.
    if (!(field->attributes & kFieldIndexed) || field->index_slot == kNoIndexSlot ||
        form->indexes == nullptr || field->index_slot >= form->field_indexes)
      return QMI_error(kErrorFieldNotIndexed, at.not_indexed);
    if (field->attributes & kFieldVirtual) return QMI_error(kErrorVirtualField, at.is_virtual);
    // Set before the remaining checks, so a refusal further down still leaves this index current.
    db->index = &form->indexes[field->index_slot];
    // A statement need not exist. When one does, it is told which slot the read uses; compound
    // reads leave its number alone.
    if (QMI_context().statement != nullptr)
      QMI_context().statement->index_number = static_cast<std::int16_t>(field->index_slot);
    bounded_name(label, field->name);
  } else {
    bounded_name(label, db->index->name);
  }
  // A read needs the cursor chain as well as the open file, since searches start from the root
  // cursor in search_chain.
  if (db->index->findex == 0 || db->index->search_chain == nullptr)
    return QMI_system_error(label, "Index NOT Open", at.not_open);
  // A form level of 0 refuses everyone. Otherwise a user passes when the user's level number is
  // not above the form's: with view_security 3, level 2 passes and level 5 is refused.
  if (form->view_security == 0 || form->view_security < db->security_level)
    return QMI_error(kErrorSecurityAccessDenied, at.security);
  return 0;
}

}  // namespace

std::int32_t QMI_check_field_index_read(const char* form_name, const char* field_name,
                                        std::int16_t first_location) noexcept {
  // The sum is an int, and braces would reject narrowing it, hence the cast. With first_location
  // 14131 the security failure is posted at 14136; at(6) fills no_key, which check_read never
  // uses.
  const auto at = [first_location](int k) { return static_cast<std::int16_t>(first_location + k); };
  return check_read(Family::Field, form_name, field_name,
                    Places{at(0), at(1), at(2), at(3), at(4), at(5), at(6)});
}

namespace {

// The checks of the scheme operations.
std::int32_t check_scheme(Family family, const char* form_name, const char* name, const Places& at) {
  // As in check_read, the lookup also selects the form and field or index used below.
  std::int32_t rc =
      family == Family::Field ? QMI_get_field_number(form_name, name) : QMI_get_index_number(form_name, name);
  if (rc < 0) return QMI_error(static_cast<std::int16_t>(rc), at.lookup);
  DB* db = QMI_context().connection;
  // Tested before the form is looked at, so a user of another level gets the security error even
  // when the form is closed.
  if (db->security_level != 1) return QMI_error(kErrorSecurityAccessDenied, at.security);
  Form* form = db->form;
  if (form == nullptr || form->fdata <= 0) return QMI_error(kErrorFormNotOpen, at.open);
  char label[22];
  if (family == Family::Field) {
    Field* field = db->field;
    if (!(field->attributes & kFieldIndexed) || field->key_size > kMaxFieldKeySize ||
        field->index_slot == kNoIndexSlot || form->indexes == nullptr ||
        field->index_slot >= form->field_indexes)
      return QMI_error(kErrorFieldNotIndexed, at.not_indexed);
    if (field->attributes & kFieldVirtual) return QMI_error(kErrorVirtualField, at.is_virtual);
    db->index = &form->indexes[field->index_slot];
    bounded_name(label, field->name);
  } else {
    bounded_name(label, db->index->name);
  }
  // No cursor chain is asked for here, unlike in check_read: the scheme operations touch only the
  // control record and never search.
  if (db->index->findex <= 0) return QMI_system_error(label, "Index NOT Open", at.not_open);
  return 0;
}

// Takes the result of a read, a record number or a negative code. Only success copies the record
// buffer into the saved copy, so after a failure the saved copy still holds the earlier record.
std::int32_t finish_read(std::int32_t rc) {
  if (rc < 0) return rc;
  Form* form = QMI_context().connection->form;
  std::memcpy(form->original, form->record, form->record_length);
  return rc;
}

// Handed to each engine read as its mode. It dereferences the connection, so call it after the
// check.
char lock_mode() { return QMI_context().connection->network; }

// `runaway`: where a fast-text walk that passes every record place is posted.
std::int32_t read_by_value(const void* value, std::int16_t runaway) {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db->index;
  const auto* v = static_cast<const std::uint8_t*>(value);
  // The caller's value is turned into the index's own key form in new_key, and the search uses
  // that, not the raw value.
  QMI_convert_keys(v, index->new_key);
  std::int32_t rc = QMI_read_indexed_record(index->new_key, lock_mode());
  if (rc < 0) return rc;
  if (index->fast_text && v != nullptr) {
    // Only the hash matched: step on to the record whose fields equal the
    // value. A sound index holds one entry per record, so stepping over
    // more entries than the data file has record places means tables that
    // lead back into each other.
    const std::int64_t length = platform::file_size(db->form->fdata);
    // Whole records that fit the data file: 1000 bytes at 100 each give 10. An unknown size or a
    // record length of 0 gives 0, which still allows one step.
    const std::int64_t places =
        db->form->record_length != 0 && length > 0 ? length / db->form->record_length : 0;
    // The comparison runs before the step, so a first record that already matches costs no further
    // read. With 10 places, steps 0 to 10 may read on, and an eleventh read that still does not
    // match ends in the error.
    for (std::int64_t steps = 0; QMI_compare_field_keys(v) != 0; ++steps) {
      if (steps > places) return QMI_error(kErrorFatalSystem, runaway);
      rc = QMI_read_next_indexed_record(lock_mode());
      // Running out of entries or failing to read leaves here, bypassing finish_read.
      if (rc < 0) return rc;
    }
  }
  // The walk may have moved past the first hit, so the number comes from the connection rather
  // than from the first read.
  return finish_read(db->search_record_number);
}

std::int32_t current_key(void* buffer, std::int16_t location) {
  DB* db = QMI_context().connection;
  // The position is tested before the buffer, so a null buffer can be passed just to ask whether
  // the index has a current position.
  if (db->index->current_table == nullptr) return QMI_error(kErrorNoCurrentRecord, location);
  if (buffer == nullptr) return 0;
  return QMI_get_current_key(static_cast<std::uint8_t*>(buffer));
}

std::int32_t get_scheme() {
  std::int32_t rc = QMI_read_index_control_record();
  if (rc < 0) return rc;
  // Isolates bit 3 and scales it to 0 or 1: flags 0x0D give 8 / 8 = 1, flags 0x05 give 0.
  return (QMI_context().connection->index->descriptor_flags & 8) / 8;
}

std::int32_t set_scheme(std::int16_t scheme) {
  IndexDescriptor* index = QMI_context().connection->index;
  // The whole control record is written back below, so it is read first; otherwise outdated values
  // in memory could overwrite newer ones in the file.
  std::int32_t rc = QMI_read_index_control_record();
  if (rc < 0) return rc;
  // Only bit 3 changes. Flags 0x05 with scheme 1 become 0x0D, and with scheme 0 stay 0x05. Only
  // the lowest bit of scheme counts, so 3 acts as 1 and 2 as 0.
  index->descriptor_flags =
      static_cast<std::uint8_t>((index->descriptor_flags & ~8u) | (static_cast<unsigned>(scheme & 1) << 3));
  return QMI_write_index_control_record();
}

// The runaway location, 14118, is not part of the table; the caller passes it to read_by_value
// separately.
constexpr Places kReadByKey{14111, 14112, 14113, 14114, 14115, 14116, 14117};
constexpr Places kReadFirst{14131, 14132, 14133, 14134, 14135, 14136, 14137};
constexpr Places kReadNext{14151, 14152, 14153, 14154, 14155, 14156, 14157};
constexpr Places kReadLast{14171, 14172, 14173, 14174, 14175, 14176, 14177};
constexpr Places kCurrentKey{14191, 14192, 14193, 14194, 14195, 14196, 14197};
// The two zeros stand for the not-indexed and virtual tests, which the compound branch never
// reaches.
constexpr Places kCompoundByKey{14201, 14202, 0, 0, 14203, 14204, 14205};
constexpr Places kCompoundFirst{14211, 14212, 0, 0, 14213, 14214, 14215};
constexpr Places kCompoundNext{14221, 14222, 0, 0, 14223, 14224, 14225};
constexpr Places kCompoundLast{14231, 14232, 0, 0, 14233, 14234, 14235};
constexpr Places kCompoundKey{14241, 14242, 0, 0, 14243, 14244, 14245};
// Scheme operations: lookup, security, open, not indexed, virtual, not open.
constexpr Places kGetScheme{14271, 14273, 14274, 14275, 14276, 14272, 0};
// The numbers follow the order of the tests in check_scheme, not of the members: security is
// tested second and so has 14282, though it is listed sixth.
constexpr Places kSetScheme{14281, 14283, 14284, 14285, 14286, 14282, 0};
constexpr Places kGetCompoundScheme{14291, 14293, 0, 0, 14294, 14292, 0};
constexpr Places kSetCompoundScheme{14301, 14303, 0, 0, 14304, 14302, 0};

// Appends one key part as text. The value bytes carry no terminator, so each text format has a
// precision that limits how far it reads, and snprintf cuts anything longer than b.
void print_part(const Field& field, const std::uint8_t* v, std::string& out) {
  char b[160];
  const char* c = reinterpret_cast<const char*>(v);
  const int w = field.display_size, s = field.significant_digits;
  switch (field.key_type) {
    case 'C':
      if (field.type == kFieldDate)
        std::snprintf(b, sizeof b, "%2.2s/%2.2s/%2.2s", c, c + 2, c + 4);
      else if (field.type == kFieldTime)
        std::snprintf(b, sizeof b, "%2.2s:%2.2s:%2.2s", c, c + 2, c + 4);
      else
        std::snprintf(b, sizeof b, "%.*s", field.data_length, c);
      break;
    case 'S':
      std::snprintf(b, sizeof b, "%d", static_cast<std::int8_t>(v[0]));
      break;
    case 'I':
      // Low byte first, then the sign: bytes 34 12 (hex) give 4660, FF FF gives -1.
      std::snprintf(b, sizeof b, "%d", static_cast<std::int16_t>(v[0] | (v[1] << 8)));
      break;
    case 'L':
      std::snprintf(b, sizeof b, "%ld", static_cast<long>(static_cast<std::int32_t>(le32({v, 4}, 0))));
      break;
    case 'F': {
      float f;
      // Copied rather than cast, because a part can start at any offset in the value and need not
      // be aligned.
      std::memcpy(&f, v, 4);
      // Equal widths mean no decimals. Otherwise one position goes to the decimal point: width 10
      // with 7 significant digits leaves 10 - 1 - 7 = 2 decimals. With s at 0 the default of six
      // applies.
      if (s == w)
        std::snprintf(b, sizeof b, "%.0f", f);
      else if (s != 0)
        std::snprintf(b, sizeof b, "%.*f", w - 1 - s, f);
      else
        std::snprintf(b, sizeof b, "%f", f);
      break;
    }
    case 'D': {
      double d;
      std::memcpy(&d, v, 8);
      if (s == w)
        std::snprintf(b, sizeof b, "%.0lf", d);
      else if (s != 0)
        std::snprintf(b, sizeof b, "%.*lf", w - 1 - s, d);
      else
        std::snprintf(b, sizeof b, "%lf", d);
      break;
    }
    default:
      // An unlisted key type adds nothing, but the caller still moves past its bytes.
      b[0] = '\0';
  }
  out += b;
}

}  // namespace

void QMI_print_key_value(const void* value) noexcept {
  // Leaves early so that no text is built when there is no log to take it.
  if (!QMI_debug_is_open()) return;
  QMI_guarded(0, [&]() -> std::int32_t {
    DB* db = QMI_context().connection;
    const IndexDescriptor* index = db != nullptr ? db->index : nullptr;
    const Form* form = db != nullptr ? db->form : nullptr;
    if (value == nullptr || index == nullptr || form == nullptr || form->fields == nullptr) {
      QMI_debug("NULL");
      return 0;
    }
    std::string out;
    std::size_t at = 0;
    const auto* v = static_cast<const std::uint8_t*>(value);
    // Parts lie back to back, so the offset of one depends on the sizes of all before it. At most
    // 10 parts are printed.
    for (int k = 0; k < index->field_count && k < 10; ++k) {
      // Without the field its size is unknown and later parts cannot be located, so printing stops
      // instead of skipping one.
      if (index->field_numbers[k] >= form->field_count) break;
      const Field& field = form->fields[index->field_numbers[k]];
      if (k > 0) out += " ";
      print_part(field, v + at, out);
      // A 4-byte field, a long date and another field start at offsets 0, 4 and 12.
      at += QMI_is_long_date(field, db->DataEase_version) ? 8u : field.data_length;
    }
    // Passed as an argument, not as the format, since key text may contain percent signs.
    QMI_debug("%s", out.c_str());
    return 0;
  });
}

std::int32_t QM_read_indexed_record(const char* form_name, const char* field_name,
                                    const void* value) noexcept {
  QMI_set_operation("QM_read_indexed_record");
  QMI_debug("QM_read_indexed_record (%s, %s,", text_or_empty(form_name), text_or_empty(field_name));
  return QMI_guarded(kReadByKey.lookup, [&]() -> std::int32_t {
    // The result is tested only after the value and the closing bracket are logged, so a refused
    // call also leaves a complete debug line.
    std::int32_t rc = check_read(Family::Field, form_name, field_name, kReadByKey);
    QMI_print_key_value(value);
    QMI_debug(")\n");
    if (rc < 0) return rc;
    return read_by_value(value, 14118);
  });
}

std::int32_t QM_read_compound_record(const char* form_name, const char* index_name,
                                     const void* value) noexcept {
  QMI_set_operation("QM_read_compound_record");
  QMI_debug("QM_read_compound_record (%s, %s,", text_or_empty(form_name), text_or_empty(index_name));
  return QMI_guarded(kCompoundByKey.lookup, [&]() -> std::int32_t {
    std::int32_t rc = check_read(Family::Compound, form_name, index_name, kCompoundByKey);
    QMI_print_key_value(value);
    QMI_debug(")\n");
    if (rc < 0) return rc;
    // Takes the same path as the field read, since the descriptor in db->index is all that
    // read_by_value needs to know about the index.
    return read_by_value(value, 14206);
  });
}

namespace {

// Read is an engine routine that takes the lock mode and works on db->index. The same first, next
// and last routines therefore serve both families once check_read has chosen the index.
template <class Read>
std::int32_t plain_read(const char* operation, Family family, const char* form_name, const char* name,
                        const Places& at, Read read) {
  QMI_set_operation(operation);
  QMI_debug("%s (%s, %s)\n", operation, text_or_empty(form_name), text_or_empty(name));
  return QMI_guarded(at.lookup, [&]() -> std::int32_t {
    std::int32_t rc = check_read(family, form_name, name, at);
    if (rc < 0) return rc;
    return finish_read(read(lock_mode()));
  });
}

// Moves no record, so it skips finish_read and leaves the saved copy alone. The buffer must have
// room for the index's key_length bytes.
std::int32_t key_read(const char* operation, Family family, const char* form_name, const char* name,
                      void* buffer, const Places& at) {
  QMI_set_operation(operation);
  QMI_debug("%s (%s, %s, [%p])\n", operation, text_or_empty(form_name), text_or_empty(name), buffer);
  return QMI_guarded(at.lookup, [&]() -> std::int32_t {
    std::int32_t rc = check_read(family, form_name, name, at);
    if (rc < 0) return rc;
    return current_key(buffer, at.no_key);
  });
}

std::int32_t scheme_get(const char* operation, Family family, const char* form_name, const char* name,
                        const Places& at) {
  QMI_set_operation(operation);
  QMI_debug("%s (%s, %s)\n", operation, text_or_empty(form_name), text_or_empty(name));
  return QMI_guarded(at.lookup, [&]() -> std::int32_t {
    std::int32_t rc = check_scheme(family, form_name, name, at);
    if (rc < 0) return rc;
    return get_scheme();
  });
}

// The scheme is logged as the caller gave it; set_scheme reduces it to one bit afterwards.
std::int32_t scheme_set(const char* operation, Family family, const char* form_name, const char* name,
                        std::int16_t scheme, const Places& at) {
  QMI_set_operation(operation);
  QMI_debug("%s (%s, %s, %d)\n", operation, text_or_empty(form_name), text_or_empty(name), scheme);
  return QMI_guarded(at.lookup, [&]() -> std::int32_t {
    std::int32_t rc = check_scheme(family, form_name, name, at);
    if (rc < 0) return rc;
    return set_scheme(scheme);
  });
}

}  // namespace

std::int32_t QM_read_first_indexed_record(const char* form_name, const char* field_name) noexcept {
  return plain_read("QM_read_first_indexed_record", Family::Field, form_name, field_name, kReadFirst,
                    QMI_read_first_indexed_record);
}
std::int32_t QM_read_next_indexed_record(const char* form_name, const char* field_name) noexcept {
  return plain_read("QM_read_next_indexed_record", Family::Field, form_name, field_name, kReadNext,
                    QMI_read_next_indexed_record);
}
std::int32_t QM_read_last_indexed_record(const char* form_name, const char* field_name) noexcept {
  return plain_read("QM_read_last_indexed_record", Family::Field, form_name, field_name, kReadLast,
                    QMI_read_last_indexed_record);
}
std::int32_t QM_read_first_compound_record(const char* form_name, const char* index_name) noexcept {
  return plain_read("QM_read_first_compound_record", Family::Compound, form_name, index_name, kCompoundFirst,
                    QMI_read_first_indexed_record);
}
std::int32_t QM_read_next_compound_record(const char* form_name, const char* index_name) noexcept {
  return plain_read("QM_read_next_compound_record", Family::Compound, form_name, index_name, kCompoundNext,
                    QMI_read_next_indexed_record);
}
std::int32_t QM_read_last_compound_record(const char* form_name, const char* index_name) noexcept {
  return plain_read("QM_read_last_compound_record", Family::Compound, form_name, index_name, kCompoundLast,
                    QMI_read_last_indexed_record);
}
std::int32_t QM_get_current_key(const char* form_name, const char* field_name, void* buffer) noexcept {
  return key_read("QM_get_current_key", Family::Field, form_name, field_name, buffer, kCurrentKey);
}
std::int32_t QM_get_current_compound_key(const char* form_name, const char* index_name,
                                         void* buffer) noexcept {
  return key_read("QM_get_current_compound_key", Family::Compound, form_name, index_name, buffer,
                  kCompoundKey);
}
std::int32_t QM_get_index_scheme(const char* form_name, const char* field_name) noexcept {
  return scheme_get("QM_get_index_scheme", Family::Field, form_name, field_name, kGetScheme);
}
std::int32_t QM_set_index_scheme(const char* form_name, const char* field_name,
                                 std::int16_t scheme) noexcept {
  return scheme_set("QM_set_index_scheme", Family::Field, form_name, field_name, scheme, kSetScheme);
}
std::int32_t QM_get_compound_index_scheme(const char* form_name, const char* index_name) noexcept {
  return scheme_get("QM_get_compound_index_scheme", Family::Compound, form_name, index_name,
                    kGetCompoundScheme);
}
std::int32_t QM_set_compound_index_scheme(const char* form_name, const char* index_name,
                                          std::int16_t scheme) noexcept {
  return scheme_set("QM_set_compound_index_scheme", Family::Compound, form_name, index_name, scheme,
                    kSetCompoundScheme);
}
