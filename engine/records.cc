/*
 * Reads fixed-length data records of the current form, by number or by stepping in record order
 * past deleted ones. The public QM_ reads look the form up, which makes it current, check access,
 * run an internal QMI_ read and copy the result into the form's `original`. Forward steps go
 * through a read-ahead chunk, while backward and numbered reads drop that chunk and fetch a single
 * record. Position, chunk state and buffers live in the form, so these steps work only after the
 * lookup has chosen it.
 */
#include "engine/records.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/lookup.h"
#include "engine/record_scramble.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace {

// With kRetryMs this allows 20 tries and 19 pauses, so a locked record holds the caller for about
// 19 seconds before it fails.
constexpr int kReadTries = 20;
constexpr unsigned kRetryMs = 1000;

Form* current_form() {
  DB* db = QMI_context().connection;
  return db != nullptr ? db->form : nullptr;
}

bool is_deleted(const Form& form) { return (form.record[0] & kRecordDeleted) != 0; }

// "%02X " (or "%02x ") per byte after a "[%p]: " prefix, a few hundred
// bytes per debug line so that long records are not cut. Records of the
// system form "Users" hold passwords, which no log may show: they are not
// dumped.
void dump_record(const Form& form, const char* byte_format) {
  if (!QMI_debug_is_open()) return;
  if (strncasecmp(form.name, "Users", sizeof form.name) == 0) return;
  QMI_debug("[%p]: ", static_cast<const void*>(form.record));
  // Room for 256 bytes of three characters each plus the terminator. The flush test below fires at
  // used = 768, since 768 + 4 exceeds 769, but not at 765, where one more byte still fits.
  char line[3 * 256 + 1];
  std::size_t used = 0;
  for (std::size_t i = 0; i < form.record_length; ++i) {
    used +=
        static_cast<std::size_t>(std::snprintf(line + used, sizeof line - used, byte_format, form.record[i]));
    if (used + 4 > sizeof line) {
      QMI_debug("%s", line);
      used = 0;
    }
  }
  if (used > 0) QMI_debug("%s", line);
  QMI_debug("\n");
}

// The checks every public read starts with; 0 with the form current.
std::int32_t check_readable(const char* form_name, std::int16_t lookup, std::int16_t not_open,
                            std::int16_t no_right) {
  std::int32_t result = QMI_get_form_number(form_name);
  if (result < 0) return QMI_error(static_cast<std::int16_t>(result), lookup);
  // The connection and its form are dereferenced without a null test, relying on the successful
  // lookup above to have set both.
  const DB& db = *QMI_context().connection;
  const Form& form = *db.form;
  if (form.fdata <= 0) return QMI_error(kErrorFormNotOpen, not_open);
  // A lower number means more rights: a level 3 user is refused on a form with view security 2,
  // but admitted when it is 3.
  if (form.view_security < db.security_level) return QMI_error(kErrorSecurityAccessDenied, no_right);
  return 0;
}

// After a successful public read: the copy that record writing compares
// against to see another user's change, and the record's number.
std::int32_t keep_original(Form& form) {
  if (form.original != nullptr && form.record != nullptr) {
    std::memcpy(form.original, form.record, form.record_length);
  }
  return form.current_record;
}

using Step = std::int32_t (*)();

// Error locations derive from `first_location`: for 18141, a failed lookup reports 18141, a form
// that is not open 18142 and a missing right 18144.
std::int32_t read_in_order(const char* operation, const char* form_name, std::int16_t first_location,
                           bool restart, Step step) {
  QMI_set_operation(operation);
  QMI_debug("%s (%s)\n", operation, form_name ? form_name : "");
  return QMI_guarded(first_location, [&]() -> std::int32_t {
    std::int32_t result =
        check_readable(form_name, first_location, static_cast<std::int16_t>(first_location + 1),
                       static_cast<std::int16_t>(first_location + 3));
    if (result < 0) return result;
    Form& form = *current_form();
    // Position -1 serves both directions: the forward step increments it to record 0, and the
    // backward step takes it as a request to start from the end of the file.
    if (restart) {
      form.current_record = -1;
      QMI_forget_read_chunk(form);
    }
    result = step();
    // End of file leaves here too, so `original` keeps the last record that was read successfully.
    if (result < 0) return result;
    return keep_original(form);
  });
}

// The record now in form.record as read from the file: logged raw,
// unscrambled, logged again.
void unscramble_read_record(const Form& form) {
  // QMI_decrypt_record takes no argument and works on the current form, so `form` must be that
  // one. Upper-case hex marks the raw bytes in the log, lower-case the unscrambled ones.
  dump_record(form, "%02X ");
  QMI_decrypt_record();
  dump_record(form, "%02x ");
}

std::int32_t read_one_record(Form* form, std::int32_t number);

// Records a chunk holds when the file allows: at least one.
std::int64_t chunk_capacity(const Form& form) {
  // Whole records only: at 300 bytes each, 131072 / 300 gives 436. The length must not be zero,
  // which QMI_read_next_record checks before coming here.
  const std::size_t records = kReadChunkBytes / form.record_length;
  return records > 0 ? static_cast<std::int64_t>(records) : 1;
}

// Record `number` into form.record through the read-ahead chunk: served from
// the chunk when it holds it, else the chunk is read again from `number`.
// A chunk that meets another user's lock (or fails otherwise, or cannot be
// allocated) is read record by record with the retries of read_one_record.
std::int32_t read_chunked_record(Form* form, std::int32_t number) {
  const std::int64_t first = form->read_chunk_first;
  const std::int64_t wanted = number;
  // With first = 10 and 5 records held, numbers 10 to 14 are served, and record 12 starts 2 record
  // lengths into the chunk.
  if (form->read_chunk_records > 0 && wanted >= first && wanted < first + form->read_chunk_records) {
    const std::size_t at = static_cast<std::size_t>(wanted - first) * form->record_length;
    // Only the copy is unscrambled; the chunk keeps the bytes as they are in the file.
    std::memcpy(form->record, form->read_chunk + at, form->record_length);
    unscramble_read_record(*form);
    return 0;
  }
  // Inside a stretch whose chunk read met a lock, go straight to single reads instead of trying
  // the large read again for each record.
  if (form->read_chunk_fallback > 0 && wanted >= first && wanted < first + form->read_chunk_fallback) {
    return read_one_record(form, number);
  }
  QMI_forget_read_chunk(*form);
  if (form->read_chunk == nullptr) {
    form->read_chunk = static_cast<std::uint8_t*>(std::malloc(kReadChunkBytes));
    if (form->read_chunk == nullptr) return read_one_record(form, number);
  }
  const std::int64_t capacity = chunk_capacity(*form);
  const std::span<std::uint8_t> buffer(form->read_chunk,
                                       static_cast<std::size_t>(capacity) * form->record_length);
  // Tried once without waiting; the waiting is left to read_one_record, which needs only the
  // wanted record to be free.
  const platform::FileResult<std::int64_t> got =
      platform::file_read(form->fdata, wanted * form->record_length, buffer);
  if (!got.ok()) {
    // Only a lock conflict is remembered. After another kind of failure the next record tries a
    // chunk again.
    if (got.error == platform::FileError::LockConflict) {
      form->read_chunk_first = number;
      form->read_chunk_fallback = static_cast<std::int32_t>(capacity);
    }
    return read_one_record(form, number);
  }
  // A partial record at the end is dropped: 1000 bytes at 300 each count as 3 records. The read
  // for the fourth then gets only 100 bytes, counts 0 and reports end of file.
  const std::int64_t records = got.value / form->record_length;
  if (records == 0) return kErrorEndOfFile;
  form->read_chunk_first = number;
  form->read_chunk_records = static_cast<std::int32_t>(records);
  std::memcpy(form->record, form->read_chunk, form->record_length);
  unscramble_read_record(*form);
  return 0;
}

}  // namespace

void QMI_forget_read_chunk(Form& form) noexcept {
  // Both counts at zero make the range tests in read_chunked_record fail for any number, so the
  // value of read_chunk_first no longer matters.
  form.read_chunk_first = 0;
  form.read_chunk_records = 0;
  form.read_chunk_fallback = 0;
}

void QMI_free_read_chunk(Form& form) noexcept {
  std::free(form.read_chunk);
  form.read_chunk = nullptr;
  QMI_forget_read_chunk(form);
}

std::int32_t QMI_read_data_record(std::int32_t number) noexcept {
  Form* form = current_form();
  // A null form is passed on, so that read_one_record reports it with its other precondition
  // failures.
  if (form != nullptr) QMI_forget_read_chunk(*form);
  return read_one_record(form, number);
}

namespace {

std::int32_t read_one_record(Form* form, std::int32_t number) {
  if (form == nullptr || form->fdata <= 0 || form->record == nullptr || form->record_length == 0 ||
      number < 0) {
    return QMI_error(kErrorFatalSystem, 18171);
  }
  // Widened before multiplying, because record 3000000 at 1000 bytes already lies beyond the
  // 32-bit range.
  const std::int64_t offset = std::int64_t{number} * form->record_length;
  const std::span<std::uint8_t> buffer(form->record, form->record_length);
  platform::FileResult<std::int64_t> got;
  for (int attempt = 1; attempt <= kReadTries; ++attempt) {
    got = platform::file_read(form->fdata, offset, buffer);
    // Only a range that another user holds locked is worth waiting for.
    if (got.ok() || got.error != platform::FileError::LockConflict) break;
    if (attempt < kReadTries) platform::sleep_ms(kRetryMs);
  }
  // Both cases return the same error code; only the location tells a lock that outlasted the
  // retries from another read failure.
  if (!got.ok())
    return QMI_error(kErrorRecordLocked, got.error == platform::FileError::LockConflict ? 18172 : 18174);
  // A short read returns before unscrambling, so the buffer may then hold part of a raw record.
  if (got.value < static_cast<std::int64_t>(buffer.size())) return kErrorEndOfFile;
  unscramble_read_record(*form);
  return 0;
}

}  // namespace

std::int32_t QMI_read_next_record() noexcept {
  Form* form = current_form();
  if (form == nullptr || form->fdata <= 0 || form->record == nullptr || form->record_length == 0) {
    return QMI_error(kErrorFatalSystem, 18171);
  }
  for (;;) {
    // Incrementing the largest 32-bit number would overflow, so this position is treated as the
    // end of the file.
    if (form->current_record == std::numeric_limits<std::int32_t>::max()) {
      form->current_record = -1;
      QMI_forget_read_chunk(*form);
      return kErrorEndOfFile;
    }
    // Advanced before the read: after a failure other than end of file, current_record stays on
    // the failing number and the next call goes on to the one after it.
    ++form->current_record;
    std::int32_t result = read_chunked_record(form, form->current_record);
    if (result == kErrorEndOfFile) {
      form->current_record = -1;
      QMI_forget_read_chunk(*form);
      return result;
    }
    if (result < 0) return result;
    if (!is_deleted(*form)) return 0;
  }
}

std::int32_t QMI_read_previous_record() noexcept {
  Form* form = current_form();
  if (form == nullptr || form->record == nullptr || form->record_length == 0) {
    return QMI_error(kErrorFatalSystem, 18131);
  }
  if (form->current_record < 0) {
    const platform::FileResult<std::int64_t> size = platform::file_size(form->fdata);
    if (!size.ok()) return QMI_error(kErrorFatalSystem, 18131);
    const std::int64_t length = size.value;
    // One past the last whole record, since the loop decrements first: 1000 bytes at 300 each give
    // 3, and record 2 is read first. An empty file gives 0 and ends at once.
    const std::int64_t places = length / form->record_length;
    form->current_record = places > std::numeric_limits<std::int32_t>::max()
                               ? std::numeric_limits<std::int32_t>::max()
                               : static_cast<std::int32_t>(places);
  }
  for (;;) {
    --form->current_record;
    if (form->current_record < 0) {
      form->current_record = -1;
      return kErrorEndOfFile;
    }
    // This also drops the read-ahead chunk, so a later forward step reads the file afresh.
    std::int32_t result = QMI_read_data_record(form->current_record);
    if (result < 0) return result;
    if (!is_deleted(*form)) return 0;
  }
}

std::int32_t QM_read_record(const char* form_name, std::int32_t number) noexcept {
  QMI_set_operation("QM_read_record");
  QMI_debug("QM_read_record (%s, %ld)\n", form_name ? form_name : "", static_cast<long>(number));
  return QMI_guarded(18111, [&]() -> std::int32_t {
    std::int32_t result = check_readable(form_name, 18111, 18112, 18114);
    if (result < 0) return result;
    Form& form = *current_form();
    result = QMI_read_data_record(number);
    if (result < 0) return result;
    // Set only after a successful read, but before the deleted test, so a failed read keeps the
    // old position while a deleted record still becomes current.
    form.current_record = number;
    if (is_deleted(form)) return kErrorRecordDeleted;
    return keep_original(form);
  });
}

std::int32_t QM_read_first_record(const char* form_name) noexcept {
  return read_in_order("QM_read_first_record", form_name, 18151, true, QMI_read_next_record);
}

std::int32_t QM_read_last_record(const char* form_name) noexcept {
  return read_in_order("QM_read_last_record", form_name, 18161, true, QMI_read_previous_record);
}

std::int32_t QM_read_next_record(const char* form_name) noexcept {
  // Without a restart the position and chunk carry over between calls. At position -1 this reads
  // the first record that is not deleted.
  return read_in_order("QM_read_next_record", form_name, 18141, false, QMI_read_next_record);
}

std::int32_t QM_read_previous_record(const char* form_name) noexcept {
  // After a forward pass has hit the end of the file the position is -1, so this call returns the
  // last record that is not deleted.
  return read_in_order("QM_read_previous_record", form_name, 18121, false, QMI_read_previous_record);
}

std::int32_t QM_current_record(const char* form_name) noexcept {
  return QMI_guarded(18181, [&]() -> std::int32_t {
    std::int32_t result = QMI_get_form_number(form_name);
    if (result < 0) return result;
    const std::int32_t number = current_form()->current_record;
    // Record 0 is a valid result; only a negative position means that no record is current.
    return number < 0 ? std::int32_t{kErrorNoCurrentRecord} : number;
  });
}
