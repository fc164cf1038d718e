// CONFIGUR.DAT, ZTERMDEF and the database configuration record.
#include "database/configuration.h"

#include <cstring>
#include <span>
#include <string>

#include "database/open_form.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "engine/lookup.h"
#include "engine/records.h"
#include "platform/file.h"

namespace {

// ---- Language extensions --------------------------------------------------

constexpr const char* kExtensions[kLanguageCount][3] = {
    {"DAN", "DNT", "DNC"}, {"DUT", "DUT", "DUC"}, {"ENG", "ENG", "ENG"}, {"FIN", "FIT", "FIC"},
    {"FRE", "FRT", "FRC"}, {"GER", "GET", "GEC"}, {"ICE", "ICT", "ICC"}, {"ITA", "ITT", "ITC"},
    {"JPN", "JPT", "JPC"}, {"NOR", "NOT", "NOC"}, {"POR", "PRT", "PRC"}, {"RUS", "RUT", "RUC"},
    {"SPA", "SPT", "SPC"}, {"SWE", "SWT", "SWC"}, {"HUN", "HNT", "HNC"}, {"POL", "PLT", "PLC"},
    {"UKR", "UKT", "UKC"},
};

// ---- CONFIGUR.DAT ---------------------------------------------------------

constexpr const char* kConfigurationFile = "CONFIGUR.DAT";
// Byte positions from the start of the file. Both settings lie 181 bytes further on in version 5:
// 308 against 127, and 333 against 152.
constexpr std::int64_t kLanguageOffsetV5 = 308;
constexpr std::int64_t kLanguageOffset = 127;
constexpr std::int64_t kNetworkOffsetV5 = 333;
constexpr std::int64_t kNetworkOffset = 152;

// ---- ZTERMDEF -------------------------------------------------------------

constexpr std::uint8_t kShortLayout = 7;
// Six 4-byte segments take bytes 536 to 559 and the 256-byte sort table takes 768 to 1023. The
// short layout has its table at 256 to 511, and no segments are read from it.
constexpr std::int64_t kLockSegmentsOffset = 536;
constexpr std::int64_t kSortTableOffset = 768;
constexpr std::int64_t kShortSortTableOffset = 256;
constexpr std::size_t kLockSegmentCount = 6;

// ---- Database configuration record ---------------------------------------

struct ConfigurationOffsets {
  // Positions within the record of the "Configuration" form. record_lock must stay the largest,
  // because QMI_read_database_configuration checks the record's length against it alone.
  std::uint16_t language, date_standard, base_year, form_lock, record_lock;
};
constexpr ConfigurationOffsets kConfigurationV5{308, 309, 324, 328, 329};
constexpr ConfigurationOffsets kConfigurationOther{127, 128, 143, 147, 148};

using platform::ScopedFile;

// A null or empty directory gives the bare name. The slash is added only when it is missing, so
// "/de" and "/de/" both lead to "/de/CONFIGUR.DAT".
std::string join_path(const char* directory, const std::string& name) {
  std::string path = directory != nullptr ? directory : "";
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// Reads exactly buffer.size() bytes at `offset`.
bool read_exact(int handle, std::int64_t offset, std::span<std::uint8_t> buffer) {
  const platform::FileResult<std::int64_t> got = platform::file_read(handle, offset, buffer);
  // A short read counts as a failure too, so callers never use a buffer that was only partly
  // filled.
  return got.ok() && got.value == static_cast<std::int64_t>(buffer.size());
}

// The engine code for a failed open of a configuration file. Another
// holder is a lock; the file's permissions are a permission problem; a
// FIFO or device in its place is no configuration file.
struct OpenFailure {
  std::int16_t code;
  std::int16_t location;
};
// The caller passes one location for each kind of failure, and the first test that matches
// decides. A lock and a refused permission share the access_denied location and differ only in the
// code. A missing CONFIGUR.DAT, for example, becomes kErrorSystemFileMissing at 18334.
OpenFailure open_failure(platform::FileError error, std::int16_t access_denied, std::int16_t too_many,
                         std::int16_t missing, std::int16_t other) {
  using platform::FileError;
  if (error == FileError::SharingViolation || error == FileError::LockConflict)
    return {kErrorDatabaseLocked, access_denied};
  if (platform::file_refused(error)) return {kErrorSecurityAccessDenied, access_denied};
  if (error == FileError::TooManyOpenFiles) return {kErrorUnknownDatabase, too_many};
  if (platform::file_missing(error)) return {kErrorSystemFileMissing, missing};
  return {kErrorFatalSystem, other};
}

bool has_text(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

// Languages count from 1 and columns from 0: language 6, column 1 is "GET". Anything outside the
// table gives null, which the caller must test for.
const char* QMI_language_extension(int language, int column) noexcept {
  if (language < 1 || language > kLanguageCount || column < 0 || column > 2) return nullptr;
  return kExtensions[language - 1][column];
}

// English uses "DBZ" and not its table entry "ENG". A language outside the table, such as 0, also
// gets "DBZ", so the result can be appended to a file name without a null check.
const char* QMI_ztermdef_extension(int language) noexcept {
  if (language == kLanguageEnglish) return "DBZ";
  const char* extension = QMI_language_extension(language, 0);
  return extension != nullptr ? extension : "DBZ";
}

// Builds the table in layers, each overwriting the one before. Each byte first stands for itself,
// then lower-case letters take the value of their capitals ('a', 97, becomes 65), then the bytes
// from 0x80 up get theirs. The first layer must come first, since the later ones leave gaps.
void QMI_default_sort_table(std::uint8_t (&table)[256]) noexcept {
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 'A');
  table[0xE1] = 'S';
  // 0x80-0xAF, as DataEase collates them; a 0 keeps the byte's own value.
  static constexpr char kAccented[48] = {
      'U', 'U', 'E', 'A', 'A', 'A', 'C', 'C', 'E', 'E', 'E', 'I', 'I', 'I', 'A', 'C',  //
      'E', 'A', 'A', 'O', 'O', 'O', 'U', 'U', 'Y', 'O', 'U', 'B', 0,   'B', 'L', 'L',  //
      'A', 'I', 'O', 'U', 'N', 'N', 'O', 'O', 0,   'A', 'A', 0,   'N', 0,   0,   0,    //
  };
  // Index 0 stands for byte 0x80 and index 47 for 0xAF, so entry 2 makes byte 0x82 collate as 'E'.
  for (int i = 0; i < 48; ++i) {
    if (kAccented[i] != 0) table[0x80 + i] = static_cast<std::uint8_t>(kAccented[i]);
  }
}

// Takes the language and the network byte from CONFIGUR.DAT into the connection. The directory in
// env->depath is tried first, then the connection's own DataEase directory. DataEase_version must
// be set before the call, because it selects the offsets.
std::int32_t QMI_read_DataEase_configuration() noexcept {
  EngineContext& context = QMI_context();
  DB* db = context.connection;
  QM* env = context.env;
  return QMI_guarded(18331, [&]() -> std::int32_t {
    // Starting as NotFound makes a connection with no directory at all fail in the same way as one
    // whose file is not there.
    platform::FileResult<int> opened = platform::file_failure<int>(platform::FileError::NotFound);
    std::string depath;
    if (env != nullptr) {
      std::lock_guard lock(QMI_engine_mutex());  // another connection may renew it
      // Copying the text lets the lock go before the file is opened, and the path no longer
      // depends on env->depath.
      if (has_text(env->depath)) depath = env->depath;
    }
    if (!depath.empty()) {
      std::string path = join_path(depath.c_str(), kConfigurationFile);
      QMI_debug("DataEase Configuration File: %s\n", path.c_str());
      opened = platform::file_open(path, platform::ShareMode::DenyNone, platform::AccessMode::ReadOnly);
    }
    // Any failure of the first open leads here, not just a missing file. When both fail, the error
    // of this second attempt is the one reported.
    if (!opened.ok() && has_text(db->DataEase_directory)) {
      std::string path = join_path(db->DataEase_directory, kConfigurationFile);
      QMI_debug("DataEase Configuration File: %s\n", path.c_str());
      opened = platform::file_open(path, platform::ShareMode::DenyNone, platform::AccessMode::ReadOnly);
    }
    if (!opened.ok()) {
      OpenFailure failure = open_failure(opened.error, 18332, 18333, 18334, 18335);
      return QMI_error(failure.code, failure.location);
    }
    ScopedFile file(opened.value);
    const bool version5 = db->DataEase_version == 5;
    std::uint8_t language = 0;
    if (!read_exact(file.get(), version5 ? kLanguageOffsetV5 : kLanguageOffset, {&language, 1})) {
      return QMI_error(kErrorFatalSystem, 18338);
    }
    std::uint8_t network = 0;
    if (!read_exact(file.get(), version5 ? kNetworkOffsetV5 : kNetworkOffset, {&network, 1})) {
      return QMI_error(kErrorFatalSystem, 18341);
    }
    // Both bytes have been read by now, so a failure above leaves the connection's language and
    // network unchanged. The language is stored signed: a byte of 200 becomes -56, which
    // QMI_language_extension rejects as below 1.
    db->language = static_cast<std::int8_t>(language);
    db->DataEase_network = network;
    QMI_debug("DB -> language: %d\n", db->language);
    QMI_debug("DB -> DataEase_network: %d\n", db->DataEase_network);
    return 0;
  });
}

// Loads the collation table and the lock segments for the connection. The defaults go in first and
// are replaced only after the last read has succeeded, so a failure leaves the default table and
// zero segments, never a mixture. The language and db->network must be set beforehand: one picks
// the file's extension, the other decides how a failure is reported.
std::int32_t QMI_read_ztermdef() noexcept {
  DB* db = QMI_context().connection;
  QMI_default_sort_table(db->sort_table);
  db->record_lock_segment = db->highest_lockable_offset = db->definition_lock_segment = 0;
  db->reorg_lock_segment = db->add_lock_segment = db->index_lock_segment = 0;
  // Without a network nothing depends on ZTERMDEF but the collation, and
  // the default serves: its failures are no error of the opening then.
  auto fail = [db](std::int16_t code, std::int16_t location) -> std::int32_t {
    QMI_debug("ZTERMDEF not read: %d @ %d\n", code, location);
    // QMI_error is called only with a network. Without one the bare code still goes back to the
    // caller.
    return db->network != ' ' ? QMI_error(code, location) : code;
  };
  return QMI_guarded(11111, [&]() -> std::int32_t {
    // The DataEase directory only: a ZTERMDEF in whatever directory an
    // application runs from must not change the collation and the lock
    // offsets of a shared database.
    const char* directory =
        db->DataEase_directory != nullptr ? db->DataEase_directory : db->database_directory;
    // Having neither directory is reported at the same location as a missing file.
    if (directory == nullptr) return fail(kErrorSystemFileMissing, 11114);
    std::string path = join_path(directory, std::string("ZTERMDEF.") + QMI_ztermdef_extension(db->language));
    QMI_debug("ZTERMDEF: %s\n", path.c_str());
    const platform::FileResult<int> opened =
        platform::file_open(path, platform::ShareMode::DenyNone, platform::AccessMode::ReadOnly);
    if (!opened.ok()) {
      OpenFailure failure = open_failure(opened.error, 11112, 11113, 11114, 11115);
      return fail(failure.code, failure.location);
    }
    ScopedFile file(opened.value);
    std::uint8_t type = 0;
    // The first byte of the file selects the layout: 7 skips the lock segments and moves the sort
    // table.
    if (!read_exact(file.get(), 0, {&type, 1})) return fail(kErrorFatalSystem, 11116);

    std::int32_t segments[kLockSegmentCount] = {};
    if (type != kShortLayout) {
      std::uint8_t bytes[kLockSegmentCount * 4] = {};
      const platform::FileResult<std::int64_t> read =
          platform::file_read(file.get(), kLockSegmentsOffset, bytes);
      if (!read.ok()) return fail(kErrorFatalSystem, 11117);
      const std::int64_t got = read.value;
      if (got < static_cast<std::int64_t>(sizeof bytes)) {
        // The first segment that is not whole names the place: 11118-11123.
        return fail(kErrorFatalSystem, static_cast<std::int16_t>(11118 + got / 4));
      }
      for (std::size_t i = 0; i < kLockSegmentCount; ++i) {
        // The file holds the low byte first: 00 01 00 00 is 256.
        segments[i] = static_cast<std::int32_t>(le32(bytes, i * 4));
      }
    }
    std::uint8_t table[256];
    std::int64_t offset = type == kShortLayout ? kShortSortTableOffset : kSortTableOffset;
    // Reads into a local table, because a read that broke off in db->sort_table would spoil the
    // default already there.
    if (!read_exact(file.get(), offset, table)) return fail(kErrorFatalSystem, 11126);

    std::memcpy(db->sort_table, table, sizeof table);
    // The order of the segments in the file fixes these indexes. In the short layout all six are
    // still zero.
    db->record_lock_segment = segments[0];
    db->highest_lockable_offset = segments[1];
    db->definition_lock_segment = segments[2];
    db->reorg_lock_segment = segments[3];
    db->add_lock_segment = segments[4];
    db->index_lock_segment = segments[5];
    QMI_debug("Data File Record Lock Segment: %d\n", db->record_lock_segment);
    QMI_debug("Highest Lockable Offset: %d\n", db->highest_lockable_offset);
    QMI_debug("Form Definition Lock Segment: %d\n", db->definition_lock_segment);
    QMI_debug("Form Reorg Lock Segment: %d\n", db->reorg_lock_segment);
    QMI_debug("Add Record Lock Segment: %d\n", db->add_lock_segment);
    QMI_debug("Index Lock Segment: %d\n", db->index_lock_segment);
    return 0;
  });
}

// Reads the settings held in the first record of the "Configuration" form and stores them in the
// connection. A form that was opened is closed again whether or not its record could be used, and
// security_level is 9 on return in either case.
std::int32_t QMI_read_database_configuration() noexcept {
  DB* db = QMI_context().connection;
  constexpr const char* kForm = "Configuration";
  // The user is not signed on yet (level 9): the form is opened and read
  // with the highest level and the connection goes back to 9.
  db->security_level = 1;
  std::int32_t number = QM_open_form(kForm, "");
  if (number < 0) {
    // This early return needs its own reset; otherwise a connection not yet signed on would keep
    // level 1.
    db->security_level = 9;
    return number;
  }
  std::int32_t read = QM_read_first_record(kForm);
  // Lowering the level straight after the read covers all the paths below, failures included.
  db->security_level = 9;

  std::int32_t result = 0;
  const Form* form = db->form;
  // A form without a record gets its own location, 11027, while other read errors are passed on as
  // they came.
  if (read == kErrorEndOfFile) {
    result = QMI_error(kErrorEndOfFile, 11027);
  } else if (read < 0) {
    result = read;
  } else if (form == nullptr || form->record == nullptr) {
    result = QMI_error(kErrorFatalSystem, 11029);
  } else if (db->DataEase_version == 8) {
    // Version 8 keeps its settings elsewhere: none of the bytes is taken.
    db->language = kLanguageEnglish;
  } else {
    const ConfigurationOffsets& at = db->DataEase_version == 5 ? kConfigurationV5 : kConfigurationOther;
    // record_lock is the last byte used, so version 5 needs a record of at least 330 bytes and the
    // others at least 149. Checking before the first assignment means a short record changes none
    // of the settings.
    if (form->record_length <= at.record_lock) {
      result = QMI_error(kErrorFatalSystem, 11029);
    } else {
      const std::uint8_t* r = form->record;
      db->language = static_cast<std::int8_t>(r[at.language]);
      db->date_standard = static_cast<std::int8_t>(r[at.date_standard]);
      db->base_year = static_cast<std::int8_t>(r[at.base_year]);
      db->form_lock = r[at.form_lock];
      db->record_lock = r[at.record_lock];
    }
  }
  // These lines are traced after a failure as well, and then show the values the connection
  // already had.
  QMI_debug("DB -> language: %d\n", db->language);
  QMI_debug("DB -> date_standard: %d\n", db->date_standard);
  QMI_debug("DB -> base_year: %d\n", db->base_year);

  std::int32_t closed = QMI_get_form_number(kForm);
  if (closed >= 0) closed = QMI_close_form();
  // An error from reading outranks one from closing. A positive number from either side is not
  // passed on: success is 0.
  return result < 0 ? result : (closed < 0 ? closed : 0);
}
