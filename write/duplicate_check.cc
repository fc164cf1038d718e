/*
 * Decides whether a record may stand beside those already in its form by comparing it with
 * candidate records one at a time. QMI_check_duplicates picks the route: a walk over equal index
 * keys or a scan of the data file for the unique fields, then walks of unique compound indexes.
 * Both routes bring a candidate into the form's record buffer and hand it to a record check, which
 * goes field by field and stops at the first difference. State passes through the current
 * connection: DB -> form and DB -> duplicate must be set beforehand, and DB -> index before a
 * walk.
 */
#include "write/duplicate_check.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "engine/compare.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/field_types.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/records.h"
#include "index/index_format.h"
#include "index/index_read.h"
#include "platform/file.h"
#include "write/record_write.h"

namespace {

constexpr std::uint8_t kFieldUnique = 0x08;

std::uint8_t ascii_upper(std::uint8_t c) {
  // Only ASCII letters are folded, whatever the locale: 'a' (97) becomes 65, while bytes above 127
  // stay as they are.
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c;
}

// The characters of a value up to its first NUL.
std::span<const std::uint8_t> up_to_nul(std::span<const std::uint8_t> value) {
  // Without a NUL, find gives the end and the whole value is kept.
  const auto end = std::find(value.begin(), value.end(), std::uint8_t{0});
  return value.first(static_cast<std::size_t>(end - value.begin()));
}

bool is_character_kind(const Field& field, bool long_date) {
  // Asked before the type, because a long date counts as raw bytes whatever its type says.
  if (long_date) return false;
  return field.type == kFieldText || field.type == kFieldNumericString || field.type == kFieldDate ||
         field.type == kFieldTime || field.type == kFieldLongText;
}

// "QMI_check_duplicate_field ():" and both values: characters as text, any
// other kind as hex bytes.
void log_values(const Field& field, bool long_date, std::span<const std::uint8_t> a,
                std::span<const std::uint8_t> b) {
  if (!QMI_debug_is_open()) return;
  QMI_debug("QMI_check_duplicate_field ():");
  for (const std::span<const std::uint8_t> value : {a, b}) {
    if (is_character_kind(field, long_date)) {
      const std::span<const std::uint8_t> text = up_to_nul(value);
      // The precision bounds the output, since a value that fills its field has no NUL to stop at.
      QMI_debug(" [%.*s]", static_cast<int>(text.size()), reinterpret_cast<const char*>(text.data()));
    } else {
      QMI_debug(" [");
      for (const std::uint8_t byte : value) QMI_debug("%02x", byte);
      QMI_debug("]");
    }
  }
  QMI_debug("\n");
}

DB* connection() { return QMI_context().connection; }

constexpr std::int64_t kShortWalk = 4096;

// Record places of the form's data file; 0 when its length cannot be had.
std::int64_t record_places(const Form& form) {
  const platform::FileResult<std::int64_t> size = platform::file_size(form.fdata);
  // The length test also keeps the division below from dividing by zero.
  if (!size.ok() || form.record_length == 0) return 0;
  return size.value / form.record_length;
}

// The usable index of a field: its descriptor with an open file; null when
// the field has none.
IndexDescriptor* field_index(Form& form, const Field& field) {
  if ((field.attributes & kFieldIndexed) == 0 || field.index_slot == kNoIndexSlot) return nullptr;
  // Slots from field_indexes upward belong to compound indexes, so a field's slot must lie below
  // that.
  if (form.indexes == nullptr || field.index_slot >= form.field_indexes) return nullptr;
  IndexDescriptor* index = &form.indexes[field.index_slot];
  return index->findex > 0 ? index : nullptr;
}

bool is_unique_stored(const Field& field) {
  return (field.attributes & kFieldUnique) != 0 && (field.attributes & kFieldVirtual) == 0;
}

// Walks the records whose key under DB -> index equals the key of `record`
// and asks `matches` of each candidate (not the record DB -> duplicate):
// 1 unique, 0 duplicate, negative failure.
template <class Matches>
std::int32_t walk_equal_keys(const std::uint8_t* record, Matches matches) {
  DB* db = connection();
  IndexDescriptor* index = db->index;
  // current_key below holds kIndexBlockSize bytes, so a longer key is refused before anything is
  // copied into it.
  if (index->key_length > kIndexBlockSize) return QMI_error(kErrorFatalSystem, 19241);
  if (std::int32_t rc = QMI_create_old_index_key(record); rc < 0) return rc;
  std::uint8_t current_key[kIndexBlockSize];
  const char mode = db->network;
  // From here rc is either a negative failure or the number of the record just read.
  std::int32_t rc = QMI_read_indexed_record(index->old_key, mode);
  // A walk that meets more candidates than the data file has records
  // follows cross-linked tables: a damaged index. The bound is only taken
  // once a walk is long.
  std::int64_t steps = 0;
  std::int64_t bound = -1;
  for (;;) {
    if (rc == kErrorMatchingKeyNotFound || rc == kErrorEndOfFile) return 1;
    if (rc < 0) return rc;
    if (++steps > kShortWalk) {
      // An unknown length gives 0, which ends the walk as damaged at once. With 10000 record
      // places the walk fails at step 10002; with 100 places it fails at step 4097, the first one
      // tested.
      if (bound < 0) bound = record_places(*db->form);
      if (steps > bound + 1) return QMI_error(kErrorFatalSystem, 19241);
    }
    if (std::int32_t got = QMI_get_current_key(current_key); got < 0) return got;
    // Equal keys stand next to each other in the index, so the first different key ends the search
    // with no duplicate found.
    if (QMI_compare_index_keys(current_key, index->old_key) != 0) return 1;
    // The record's own entry is passed over but still counted as a step. For a new record DB ->
    // duplicate is -1, which no record number equals.
    if (rc != db->duplicate && matches(record) == 0) return 0;
    rc = QMI_read_next_indexed_record(mode);
  }
}

}  // namespace

bool QMI_same_duplicate_value(const Field& field, bool long_date, std::span<const std::uint8_t> a,
                              std::span<const std::uint8_t> b) noexcept {
  const std::size_t stored = QMI_stored_length(field, long_date);
  // The std::min is needed because first() must not be asked for more bytes than the span has.
  a = a.first(std::min(a.size(), stored));
  b = b.first(std::min(b.size(), stored));
  // Raw bytes may contain zeros: cut at the first NUL, 00 01 and 00 02 would both become empty and
  // pass as equal. The four-iterator std::equal also makes values of different lengths unequal.
  if (!is_character_kind(field, long_date)) return std::equal(a.begin(), a.end(), b.begin(), b.end());
  a = up_to_nul(a);
  b = up_to_nul(b);
  if (field.type != kFieldText) return std::equal(a.begin(), a.end(), b.begin(), b.end());
  // Case is folded for this type alone: "ab" NUL "x" and "AB" NUL "y" are cut to "ab" and "AB" and
  // then match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](std::uint8_t x, std::uint8_t y) { return ascii_upper(x) == ascii_upper(y); });
}

std::int32_t QMI_check_duplicate_field(const std::uint8_t* record) noexcept {
  const DB* db = connection();
  const Form& form = *db->form;
  const Field& field = *db->field;
  const bool long_date = QMI_is_long_date(field, db->DataEase_version);
  // The candidate is whatever record was last read into the form's buffer, so `record` must not
  // point to that buffer, or it would be compared with itself.
  const std::span<const std::uint8_t> candidate_record(form.record, form.record_length);
  const std::span<const std::uint8_t> new_record(record, form.record_length);
  const std::optional<std::span<const std::uint8_t>> a = QMI_field_bytes(field, long_date, candidate_record);
  const std::optional<std::span<const std::uint8_t>> b = QMI_field_bytes(field, long_date, new_record);
  // A field that cannot be located counts as different, so it can never complete a match.
  if (!a.has_value() || !b.has_value()) return 1;
  log_values(field, long_date, *a, *b);
  return QMI_same_duplicate_value(field, long_date, *a, *b) ? 0 : 1;
}

// Moves DB -> field over the unique fields and leaves it on the last one compared. With no unique
// stored field the loop compares nothing and the result is 0, so call it only for a form that has
// one, as QMI_check_duplicates does.
std::int32_t QMI_check_duplicate_record(const std::uint8_t* record) noexcept {
  DB* db = connection();
  Form& form = *db->form;
  for (int i = 0; i < form.field_count; ++i) {
    if (!is_unique_stored(form.fields[i])) continue;
    db->field = &form.fields[i];
    if (QMI_check_duplicate_field(record) != 0) return 1;
  }
  // Set only after every field has matched: until then the walk and the scan still use DB ->
  // duplicate to pass over the record's own entry.
  db->duplicate = form.current_record;
  return 0;
}

std::int32_t QMI_check_compound_record(const std::uint8_t* record) noexcept {
  DB* db = connection();
  Form& form = *db->form;
  const IndexDescriptor& index = *db->index;
  // At most ten key fields are compared, even if field_count says more.
  for (int k = 0; k < index.field_count && k < 10; ++k) {
    const std::uint16_t number = index.field_numbers[k];
    // A key field the form does not have makes the candidate different instead of reading past the
    // fields.
    if (number >= form.field_count) return 1;
    db->field = &form.fields[number];
    if (QMI_check_duplicate_field(record) != 0) return 1;
  }
  db->duplicate = form.current_record;
  return 0;
}

std::int32_t QMI_check_duplicates_via_index(const std::uint8_t* record) noexcept {
  DB* db = connection();
  Field* field = db->field;
  // Every candidate with an equal key is compared: under a tolerant key the
  // first of them need not hold the value itself.
  return walk_equal_keys(record, [db, field](const std::uint8_t* r) {
    std::int32_t same = QMI_check_duplicate_record(r);
    // The record check has moved DB -> field; it is put back so that the walk goes on with the
    // field whose index it follows.
    db->field = field;
    return same;
  });
}

std::int32_t QMI_check_compound_duplicates(const std::uint8_t* record) noexcept {
  return walk_equal_keys(record, [](const std::uint8_t* r) { return QMI_check_compound_record(r); });
}

std::int32_t QMI_check_duplicates_via_data(const std::uint8_t* record) noexcept {
  DB* db = connection();
  Form& form = *db->form;
  // Starting at -1 puts the scan before record 0, so that it covers the file from its beginning
  // wherever the form stood before.
  form.current_record = -1;
  QMI_forget_read_chunk(form);
  for (;;) {
    std::int32_t rc = QMI_read_next_record();
    if (rc == kErrorEndOfFile) return 1;
    if (rc < 0) return rc;
    // Here the candidate's number comes from current_record, while the index walk takes it from
    // the read's result.
    if (form.current_record != db->duplicate && QMI_check_duplicate_record(record) == 0) return 0;
  }
}

namespace {

// Whether `field` holds the same value, as the duplicate check compares,
// in the records `a` and `b` of the current form.
bool same_in(const Field& field, const std::uint8_t* a, const std::uint8_t* b) {
  const DB* db = connection();
  const Form& form = *db->form;
  const bool long_date = QMI_is_long_date(field, db->DataEase_version);
  const std::optional<std::span<const std::uint8_t>> x =
      QMI_field_bytes(field, long_date, std::span<const std::uint8_t>(a, form.record_length));
  const std::optional<std::span<const std::uint8_t>> y =
      QMI_field_bytes(field, long_date, std::span<const std::uint8_t>(b, form.record_length));
  // A field that cannot be located counts as changed, so its key is checked rather than skipped.
  return x.has_value() && y.has_value() && QMI_same_duplicate_value(field, long_date, *x, *y);
}

}  // namespace

// Each stage returns at once on 0 or a negative result; only 1 lets the next stage run. The record
// must therefore pass the unique fields and each unique compound index that is open and whose key
// has changed.
std::int32_t QMI_check_duplicates(const std::uint8_t* record, const std::uint8_t* before) noexcept {
  DB* db = connection();
  Form& form = *db->form;
  // A modification that leaves every field of a key as it was cannot make
  // that key a duplicate: the record held it already, beside the others.
  bool unique_fields_kept = before != nullptr;
  for (int i = 0; unique_fields_kept && i < form.field_count; ++i)
    if (is_unique_stored(form.fields[i]) && !same_in(form.fields[i], record, before))
      unique_fields_kept = false;
  bool unindexed = false;
  for (int i = 0; !unique_fields_kept && i < form.field_count; ++i) {
    Field& field = form.fields[i];
    if (!is_unique_stored(field)) continue;
    IndexDescriptor* index = field_index(form, field);
    if (index == nullptr) {
      unindexed = true;
      continue;
    }
    db->field = &field;
    db->index = index;
    std::int32_t rc = QMI_check_duplicates_via_index(record);
    if (rc <= 0) return rc;
    // One index is enough, because each candidate it yields is compared in all unique fields. With
    // A unindexed and B and C indexed, A sets `unindexed`, B is walked, C is not visited, and the
    // data file is then read for A.
    break;
  }
  if (unindexed) {
    std::int32_t rc = QMI_check_duplicates_via_data(record);
    if (rc <= 0) return rc;
  }
  // Compound descriptors follow the field ones in the same array: with 3 field indexes and 2
  // compound ones, i runs over 3 and 4.
  for (int i = form.field_indexes; form.indexes != nullptr && i < form.field_indexes + form.compound_indexes;
       ++i) {
    IndexDescriptor& index = form.indexes[i];
    if (index.unique == 0 || index.findex <= 0) continue;
    if (before != nullptr) {
      bool kept = true;
      for (int k = 0; kept && k < index.field_count && k < 10; ++k) {
        const std::uint16_t number = index.field_numbers[k];
        // A field number outside the form ends `kept`, so such an index is walked.
        kept = number < form.field_count && same_in(form.fields[number], record, before);
      }
      if (kept) continue;
    }
    db->index = &index;
    std::int32_t rc = QMI_check_compound_duplicates(record);
    if (rc <= 0) return rc;
  }
  return 1;
}
