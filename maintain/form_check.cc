#include "maintain/form_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "database/form_load.h"
#include "database/journal_recovery.h"
#include "database/open_form.h"
#include "engine/context.h"
#include "engine/day_numbers.h"
#include "engine/debug_log.h"
#include "engine/dictionary_format.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/field_types.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "engine/locks.h"
#include "engine/names.h"
#include "engine/records.h"
#include "maintain/index_check.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "write/record_write.h"

namespace {

using std::to_string;

constexpr std::size_t kLargestDictionaryRecord = 512;
constexpr std::size_t kSignificant = 20;

// What the value test of one stored field looks at.
enum class ValueTest : std::uint8_t { kChoice, kLongDate, kDigits, kFloat, kDouble };

struct FieldTest {
  const Field* field;
  ValueTest test;
  int choices;  // kChoice: the field's choice count
};

// The records of the form being checked, for the index walks: which places
// are live (from the pass over the data file) and each one's key under the
// index being walked. The keys are built in that one forward pass, for
// every index at once, when they fit in kKeptKeyBytes; otherwise each is
// read and unscrambled again by its number when the walk asks for it.
class DataRecords final : public IndexCheckRecords {
 public:
  explicit DataRecords(Form& form) : form_(form) {}
  std::uint32_t places() const override { return static_cast<std::uint32_t>(live_.size()); }
  bool live(std::uint32_t record) const override { return live_[record] != 0; }
  std::int32_t key_of(std::uint32_t record, std::uint8_t* key) override {
    const auto at = static_cast<std::size_t>(walking_);
    if (walking_ >= 0 && at < keys_.size() && !keys_[at].empty()) {
      const std::size_t length = form_.indexes[walking_].key_length;
      std::copy_n(keys_[at].begin() + static_cast<std::ptrdiff_t>(record * length), length, key);
      return 1;
    }
    std::int32_t rc = QMI_read_data_record(static_cast<std::int32_t>(record));
    if (rc == kErrorEndOfFile) return QMI_error(kErrorFatalSystem, 26117);  // the file shrank under us
    if (rc < 0) return rc;
    rc = QMI_create_index_key(form_.record, key);
    return rc < 0 ? rc : 1;
  }
  std::vector<std::uint8_t> live_;               // per record place: 1 live
  std::vector<std::vector<std::uint8_t>> keys_;  // per index: key_length bytes per place; empty: not kept
  int walking_ = -1;                             // the index the walk is on

 private:
  Form& form_;
};

// Most bytes of keys the check keeps from its pass over the data file.
constexpr std::size_t kKeptKeyBytes = std::size_t{512} * 1024 * 1024;

// The value tests of the form's stored fields; a field lying outside the
// record is reported once and left out.
std::vector<FieldTest> field_tests(const Form& form, std::uint8_t dataease_version, FindingSink& data) {
  std::vector<FieldTest> tests;
  for (int i = 0; form.fields != nullptr && i < form.field_count; ++i) {
    const Field& field = form.fields[i];
    if ((field.attributes & (kFieldVirtual | kFieldNotStored)) != 0) continue;
    const bool long_date = QMI_is_long_date(field, dataease_version);
    if (field.position + QMI_stored_length(field, long_date) > form.record_length) {
      data.add(-1, -1, "field " + check_name(field.name, sizeof field.name) + " lies outside the record");
      continue;
    }
    switch (field.type) {
      case kFieldChoice:
        tests.push_back({&field, ValueTest::kChoice, QMI_choice_count(field, QMI_form_choices(form))});
        break;
      case kFieldDate:
        tests.push_back({&field, long_date ? ValueTest::kLongDate : ValueTest::kDigits, 0});
        break;
      case kFieldTime:
        tests.push_back({&field, ValueTest::kDigits, 0});
        break;
      case kFieldNumber:
        if (field.data_type == 'F' && field.data_length == 4) tests.push_back({&field, ValueTest::kFloat, 0});
        if (field.data_type == 'D' && field.data_length == 8)
          tests.push_back({&field, ValueTest::kDouble, 0});
        break;
      default:
        break;
    }
  }
  return tests;
}

// What is wrong with the value of `test` in `record`, or null.
const char* value_fault(const FieldTest& test, std::span<const std::uint8_t> record) {
  const Field& field = *test.field;
  const std::uint8_t* value = record.data() + field.position;
  switch (test.test) {
    case ValueTest::kChoice:
      return value[0] > test.choices ? "choice number beyond the field's choices" : nullptr;
    case ValueTest::kLongDate:
      return le32(record, field.position) > kLastDayNumber ? "day number after 31 December 9999" : nullptr;
    case ValueTest::kDigits:
      for (std::size_t i = 0; i < field.data_length && value[i] != 0; ++i)
        if (value[i] < '0' || value[i] > '9') return "a character that is no digit";
      return nullptr;
    case ValueTest::kFloat: {
      float f;
      std::memcpy(&f, value, sizeof f);
      return !std::isfinite(f) ? "no finite number" : nullptr;
    }
    case ValueTest::kDouble: {
      double d;
      std::memcpy(&d, value, sizeof d);
      return !std::isfinite(d) ? "no finite number" : nullptr;
    }
  }
  return nullptr;
}

// Counts the statements of this connection hold for the form and have not
// written to its dictionary record yet, `own` left out.
void pending_counts(const DB& db, const Form& own, std::uint32_t& saved, std::uint32_t& deleted) {
  saved = 0;
  deleted = 0;
  for (const DS* ds = db.DSs; ds != nullptr; ds = ds->next) {
    for (std::int16_t i = 0; ds->forms != nullptr && i < ds->form_count; ++i) {
      const Form& f = ds->forms[i];
      if (&f == &own || f.fdata <= 0 || f.dictionary_number != own.dictionary_number) continue;
      saved += f.saved;
      deleted += f.deleted;
    }
  }
}

// The checks of the open form DB -> form.
std::int32_t check_open_form(DB& db, DS& ds, std::vector<CheckFinding>& findings) {
  Form& form = *db.form;
  const std::string form_name = check_name(form.name, sizeof form.name);
  FindingSink data(findings, form_name, "");

  const platform::FileResult<std::int64_t> size = platform::file_size(form.fdata);
  if (!size.ok() || form.record_length == 0 || form.record == nullptr)
    return QMI_error(kErrorFatalSystem, 26115);
  const std::int64_t length = form.record_length;
  std::int64_t places = size.value / length;
  if (size.value % length != 0)
    data.add(-1, places,
             "data file ends with a partial record of " + to_string(size.value % length) + " bytes");
  if (places > std::numeric_limits<std::int32_t>::max()) places = std::numeric_limits<std::int32_t>::max();

  DataRecords records(form);
  records.live_.assign(static_cast<std::size_t>(places), 0);
  const std::vector<FieldTest> tests = field_tests(form, db.DataEase_version, data);
  const std::span<const std::uint8_t> record(form.record, form.record_length);
  const int indexes = form.indexes != nullptr ? form.field_indexes + form.compound_indexes : 0;
  std::size_t key_bytes = 0;
  for (int i = 0; i < indexes; ++i)
    key_bytes += form.indexes[i].key_length * static_cast<std::size_t>(places);
  records.keys_.resize(static_cast<std::size_t>(indexes));
  if (key_bytes <= kKeptKeyBytes)
    for (int i = 0; i < indexes; ++i)
      if (form.indexes[i].letter != 0)
        records.keys_[static_cast<std::size_t>(i)].assign(
            form.indexes[i].key_length * static_cast<std::size_t>(places), 0);
  // One forward pass: the reader takes the file in chunks (a chunk that
  // meets another user's lock record by record, with its retries) and
  // passes over deleted records, which are the places it does not give.
  std::int64_t live = 0;
  IndexDescriptor* const kept_index = db.index;
  form.current_record = -1;
  for (;;) {
    const std::int32_t rc = QMI_read_next_record();
    if (rc == kErrorEndOfFile) break;
    if (rc < 0) {
      db.index = kept_index;
      return rc;
    }
    const std::int32_t r = form.current_record;
    if (r < 0 || r >= places) break;
    ++live;
    records.live_[static_cast<std::size_t>(r)] = 1;
    for (const FieldTest& test : tests) {
      const char* fault = value_fault(test, record);
      if (fault != nullptr)
        data.add(-1, r, "field " + check_name(test.field->name, sizeof test.field->name) + ": " + fault);
    }
    for (int i = 0; i < indexes; ++i) {
      std::vector<std::uint8_t>& keys = records.keys_[static_cast<std::size_t>(i)];
      if (keys.empty()) continue;
      db.index = &form.indexes[i];
      const std::size_t key_length = form.indexes[i].key_length;
      const std::int32_t built =
          QMI_create_index_key(form.record, keys.data() + static_cast<std::size_t>(r) * key_length);
      if (built < 0) keys.clear();  // built again at the walk, where the failure is reported
    }
  }
  db.index = kept_index;
  form.current_record = -1;
  const auto deleted = static_cast<std::uint32_t>(places - live);

  std::uint8_t dictionary[kLargestDictionaryRecord];
  const DictionaryLayout& layout = dictionary_layout(db.DataEase_version);
  if (db.rdrr_record_length > kLargestDictionaryRecord ||
      layout.existing_records + 4u > db.rdrr_record_length ||
      layout.deleted_records + 4u > db.rdrr_record_length)
    return QMI_error(kErrorFatalSystem, 26116);
  std::int32_t rc = QMI_read_dictionary_record(form.dictionary_number, dictionary, 26116);
  if (rc == kErrorEndOfFile) return QMI_error(kErrorFatalSystem, 26116);
  if (rc < 0) return rc;
  const std::span<const std::uint8_t> entry(dictionary, db.rdrr_record_length);
  std::uint32_t pending_saved = 0;
  std::uint32_t pending_deleted = 0;
  pending_counts(db, form, pending_saved, pending_deleted);
  const std::uint32_t counted = le32(entry, layout.existing_records) + pending_saved;
  const std::uint32_t counted_deleted = le32(entry, layout.deleted_records) + pending_deleted;
  if (counted != static_cast<std::uint64_t>(places))
    data.add(-1, -1,
             "dictionary record count " + to_string(counted) + ", the data file holds " + to_string(places) +
                 " record places");
  if (counted_deleted != deleted)
    data.add(-1, -1,
             "dictionary deleted count " + to_string(counted_deleted) + ", the data file holds " +
                 to_string(deleted) + " deleted records");
  data.finish();

  for (int i = 0; i < indexes; ++i) {
    IndexDescriptor& index = form.indexes[i];
    if (index.letter == 0) continue;  // a slot no field filled
    FindingSink found(findings, form_name, check_name(index.name, sizeof index.name));
    if (index.findex <= 0) {
      found.add(-1, -1, "index file missing");
      continue;
    }
    db.index = &index;
    ds.index_number = static_cast<std::int16_t>(i);
    records.walking_ = i;
    rc = QMI_check_index(records, found);
    found.finish();
    if (rc < 0) return rc;
  }
  return 0;
}

// The locks under which no writer changes DB -> form while the check reads
// it, so that the data file, the dictionary counts and every index are seen
// as one state: a record saved or changed between the data file's pass and
// an index's walk is no damage. With a network, a reader's lock of the whole
// form, as DataEase takes it: the add-record lock and the form lock at
// level 1 (every save waits for the add-record lock, every modification and
// deletion for its record lock, which the shared form lock keeps out).
// Without one, the writers' lock of this driver's processes (the form
// control record lock at level 2 of mode ' ', engine/locks.h), which every
// writer holds while it writes and waits for up to the lock timeout. A
// writer busy at the moment is waited for, a moment at a time, for the lock
// timeout or kLeastWaitMs, whichever is longer (writes are short, and a
// check has nobody waiting on it); -63 then.
class ReaderLocks {
 public:
  ReaderLocks() = default;
  ReaderLocks(const ReaderLocks&) = delete;
  ReaderLocks& operator=(const ReaderLocks&) = delete;
  ~ReaderLocks() { release(); }

  std::int32_t take() {
    const QM* env = QMI_context().env;
    const std::int64_t timeout_ms =
        std::max<std::int64_t>(env != nullptr ? std::int64_t{env->lock_timeout} * 1000 : 0, kLeastWaitMs);
    const std::uint64_t start = platform::tick_ms();
    for (;;) {
      const std::int32_t rc = take_once();
      if (rc != kErrorPossibleDeadlock || static_cast<std::int64_t>(platform::tick_ms() - start) > timeout_ms)
        return rc;
      platform::sleep_ms(kRetryMs);
    }
  }
  void release() {
    if (writers_) QMI_lock_form_control_record(0);
    if (form_) QMI_lock_form(0);
    if (add_) QMI_lock_add_record(0);
    writers_ = form_ = add_ = false;
  }

 private:
  static constexpr unsigned kRetryMs = 5;
  static constexpr std::int64_t kLeastWaitMs = 10000;

  std::int32_t take_once() {
    std::int32_t rc;
    if (QMI_lock_mode() == ' ') {
      if ((rc = QMI_lock_form_control_record(2)) < 0) return rc;
      writers_ = true;
      return 0;
    }
    if ((rc = QMI_lock_add_record(1)) < 0) return rc;
    add_ = true;
    if ((rc = QMI_lock_form(1)) < 0) {
      release();
      return rc;
    }
    form_ = true;
    return 0;
  }

  bool writers_ = false;
  bool form_ = false;
  bool add_ = false;
};

// Gives the caller's current objects back after the check's own entry of
// the form table came and went.
class KeptContext {
 public:
  KeptContext(DB& db, DS& ds)
      : db_(db),
        ds_(ds),
        had_form_(db.form != nullptr),
        form_number_(ds.form_number),
        field_number_(ds.field_number),
        index_number_(ds.index_number),
        field_(db.field),
        index_(db.index) {}
  KeptContext(const KeptContext&) = delete;
  KeptContext& operator=(const KeptContext&) = delete;
  ~KeptContext() {
    ds_.form_number = form_number_;
    ds_.field_number = field_number_;
    ds_.index_number = index_number_;
    db_.form =
        had_form_ && form_number_ >= 0 && form_number_ < ds_.form_count ? &ds_.forms[form_number_] : nullptr;
    db_.field = field_;
    db_.index = index_;
  }

 private:
  DB& db_;
  DS& ds_;
  bool had_form_;
  std::int16_t form_number_;
  std::int16_t field_number_;
  std::int16_t index_number_;
  Field* field_;
  IndexDescriptor* index_;
};

// The common checks of both operations: 0 or the code, posted at
// `location` and the one after it.
std::int32_t check_allowed(std::int16_t location) {
  if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, location);
  if (QMI_context().statement == nullptr)
    return QMI_error(kErrorFatalSystem, static_cast<std::int16_t>(location + 1));
  return 0;
}

bool no_security_reaches(const Form& form, std::uint8_t level) {
  return form.view_security < level && form.modify_security < level && form.enter_security < level &&
         form.delete_security < level;
}

// Loads `name` as an entry of its own, opens it, checks it and closes it
// again. The number of findings appended, or a negative code.
std::int32_t check_form(const char* name, std::vector<CheckFinding>& findings) {
  const EngineContext& context = QMI_context();
  DB& db = *context.connection;
  DS& ds = *context.statement;
  const KeptContext kept(db, ds);
  const std::size_t before = findings.size();

  std::int32_t rc = QMI_load_form(name);
  if (rc < 0) return QMI_error(static_cast<std::int16_t>(rc), 26114);
  if ((db.form->type & (kFormTypeNoData8 | kFormTypeNoData10)) != 0) {
    QMI_unload_form();
    return 0;
  }
  rc = QMI_load_form_attributes();
  if (rc < 0) {
    QMI_clear_form_attributes();
    return QMI_error(static_cast<std::int16_t>(rc), 26114);
  }
  if (no_security_reaches(*db.form, db.security_level)) {
    QMI_clear_form_attributes();
    return QMI_error(kErrorSecurityAccessDenied, 26113);
  }
  rc = QMI_open_form();
  if (rc < 0) {
    QMI_close_form();
    return QMI_error(static_cast<std::int16_t>(rc), 26114);
  }
  const std::int16_t own = ds.form_number;
  {
    ReaderLocks locks;
    rc = locks.take();
    if (rc >= 0) rc = check_open_form(db, ds, findings);
    db.form = &ds.forms[own];
    ds.form_number = own;
  }
  const std::int32_t closed = QMI_close_form();
  if (rc < 0) return rc;
  if (closed < 0) return closed;
  return static_cast<std::int32_t>(findings.size() - before);
}

}  // namespace

std::int32_t QM_check_form(const char* form_name, std::vector<CheckFinding>& findings) noexcept {
  if (form_name == nullptr) form_name = "";
  QMI_set_operation("QM_check_form");
  QMI_debug("QM_check_form (%s)\n", form_name);
  return QMI_guarded(26119, [&]() -> std::int32_t {
    const std::int32_t rc = check_allowed(26111);
    if (rc < 0) return rc;
    return check_form(form_name, findings);
  });
}

std::int32_t QM_check_database(std::vector<CheckFinding>& findings) noexcept {
  QMI_set_operation("QM_check_database");
  QMI_debug("QM_check_database ()\n");
  return QMI_guarded(26126, [&]() -> std::int32_t {
    std::int32_t rc = check_allowed(26121);
    if (rc < 0) return rc;
    DB& db = *QMI_context().connection;
    const platform::FileResult<std::int64_t> size = platform::file_size(db.frdrr);
    if (!size.ok() || db.rdrr_record_length == 0) return QMI_error(kErrorFatalSystem, 26124);
    const std::int64_t records = size.value / db.rdrr_record_length;
    const std::size_t before = findings.size();
    // A statement killed in its writes whose journal the opening could not
    // give back (this user may not write the files): the forms it touched
    // are as the kill left them until a user who may opens the database.
    for (const std::string& name : QMI_waiting_journals(db.database_directory, db.letter))
      findings.push_back({name, "", -1, -1, "undo journal waiting: a killed statement not yet given back"});
    std::vector<std::string> checked;
    std::uint8_t bytes[kLargestDictionaryRecord];
    if (db.rdrr_record_length > kLargestDictionaryRecord) return QMI_error(kErrorFatalSystem, 26124);
    for (std::int64_t n = 1; n < records && n <= std::numeric_limits<std::int16_t>::max(); ++n) {
      rc = QMI_read_dictionary_record(static_cast<std::int32_t>(n), bytes, 26125);
      if (rc < 0) return rc == kErrorEndOfFile ? QMI_error(kErrorFatalSystem, 26125) : rc;
      const std::optional<DictionaryRecord> entry = decode_dictionary_record(
          std::span<const std::uint8_t>(bytes, db.rdrr_record_length), db.DataEase_version);
      if (!entry || (entry->status & kDictionaryDeleted) != 0) continue;
      if ((entry->type & (kFormTypeNoData8 | kFormTypeNoData10)) != 0) continue;
      bool seen = false;
      for (const std::string& name : checked)
        seen = seen || same_name(name.c_str(), entry->name, kSignificant);
      if (seen) continue;
      checked.push_back(check_name(entry->name, kSignificant));
      QMI_debug("QM_check_database: %.20s\n", entry->name);
      rc = check_form(checked.back().c_str(), findings);
      if (rc < 0)
        findings.push_back({checked.back(), "", -1, -1,
                            std::string("not checked: ") + QMI_error_message(static_cast<std::int16_t>(rc)) +
                                " (" + to_string(rc) + ")"});
    }
    return static_cast<std::int32_t>(findings.size() - before);
  });
}
