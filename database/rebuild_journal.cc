#include "database/rebuild_journal.h"

#include <cstdlib>
#include <cstring>
#include <span>
#include <sstream>

#include "database/form_load.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/dictionary_format.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "engine/locks.h"
#include "engine/open_file.h"
#include "platform/file.h"
#include "platform/filesystem.h"

namespace {

constexpr const char* kHeading = "Varnholt rebuild";
constexpr std::size_t kLargestJournal = 4096;
constexpr std::size_t kLargestDictionaryRecord = 512;
constexpr const char* kNotFinished = "Reorganisation not finished: run varnholt-maintain";

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string text_of(const RebuildJournal& journal) {
  std::string text = std::string(kHeading) + "\n";
  for (const std::string& name : journal.renames) text += "rename " + name + "\n";
  if (!journal.emptied.empty()) text += "empty " + journal.emptied + "\n";
  text += "counts " + std::to_string(journal.records) + " " + std::to_string(journal.deleted) + "\n";
  return text;
}

// A name of the data file's directory, nothing more: a note that names
// anything else is not one of ours.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool count_of(const std::string& word, std::uint32_t& value) {
  if (word.empty() || word.size() > 10 || word.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long long parsed = std::strtoull(word.c_str(), nullptr, 10);
  if (parsed > 0xFFFFFFFFull) return false;
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

bool parse(const std::string& text, RebuildJournal& journal) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kHeading) return false;
  bool counted = false;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    const std::string word = line.substr(0, space), rest = line.substr(space + 1);
    if (word == "rename" && plain_name(rest)) {
      journal.renames.push_back(rest);
    } else if (word == "empty" && plain_name(rest)) {
      journal.emptied = rest;
    } else if (word == "counts") {
      const std::size_t second = rest.find(' ');
      if (second == std::string::npos || !count_of(rest.substr(0, second), journal.records) ||
          !count_of(rest.substr(second + 1), journal.deleted))
        return false;
      counted = true;
    } else {
      return false;
    }
  }
  for (const std::string& name : journal.renames)
    if (name == journal.emptied) return false;
  return counted;
}

// Sets both counts of DB -> form's dictionary record, under the form
// control record lock, and makes them reach the disk.
std::int32_t set_counts(std::uint32_t records, std::uint32_t deleted) {
  DB* db = QMI_context().connection;
  if (db == nullptr || db->form == nullptr || db->frdrr <= 0) return QMI_error(kErrorFatalSystem, 13416);
  const Form& form = *db->form;
  const std::uint16_t length = db->rdrr_record_length;
  const DictionaryLayout& layout = dictionary_layout(db->DataEase_version);
  if (length == 0 || length > kLargestDictionaryRecord || layout.existing_records + 4u > length ||
      layout.deleted_records + 4u > length)
    return QMI_error(kErrorFatalSystem, 13416);
  std::int32_t rc = QMI_lock_form_control_record(2);
  if (rc < 0) return rc;
  std::uint8_t bytes[kLargestDictionaryRecord];
  rc = QMI_read_dictionary_record(form.dictionary_number, bytes, 13416);
  if (rc >= 0) {
    const std::span<std::uint8_t> record(bytes, length);
    put_le32(record, layout.existing_records, records);
    put_le32(record, layout.deleted_records, deleted);
    const std::int64_t offset = std::int64_t{form.dictionary_number} * length;
    const platform::FileResult<std::int64_t> written = platform::file_write(db->frdrr, offset, record);
    if (!written.ok() || !platform::file_sync(db->frdrr).ok()) rc = QMI_error(kErrorFatalSystem, 13416);
  } else if (rc == kErrorEndOfFile) {
    rc = QMI_error(kErrorFatalSystem, 13416);
  }
  const std::int32_t unlocked = QMI_lock_form_control_record(0);
  return rc < 0 ? rc : unlocked;
}

// The steps of `journal`, on the directory `directory`; the caller holds
// the data file alone as `alone`.
bool finish(const std::string& directory, const RebuildJournal& journal, std::int32_t alone) {
  for (const std::string& name : journal.renames) {
    const std::string target = directory + name;
    const std::string replacement = target + kReplacementSuffix;
    if (!platform::file_access(replacement).exists) continue;  // renamed already
    const platform::FileResult<int> renamed = platform::file_replace(replacement, target);
    QMI_debug("Finishing: %s: %s\n", target.c_str(), platform::file_error_name(renamed.error));
    if (!renamed.ok()) return false;
  }
  // The data file emptied is never one renamed (parse), so the handle held
  // alone is that very file.
  if (!journal.emptied.empty() &&
      (!platform::file_truncate(alone, 0).ok() || !platform::file_sync(alone).ok()))
    return false;
  return set_counts(journal.records, journal.deleted) >= 0;
}

}  // namespace

std::string QMI_rebuild_journal_path(const std::string& data_path) {
  const platform::FileResult<std::string> resolved = platform::resolve_path(data_path);
  return (resolved.ok() ? resolved.value : data_path) + kRebuildJournalSuffix;
}

std::int32_t QMI_write_rebuild_journal(const std::string& data_path, std::int32_t model,
                                       const RebuildJournal& journal) noexcept {
  return QMI_guarded(13411, [&]() -> std::int32_t {
    const std::string path = QMI_rebuild_journal_path(data_path);
    const std::string fresh = path + kReplacementSuffix;
    const std::string text = text_of(journal);
    const platform::FileResult<int> created =
        platform::file_create_new(fresh, platform::ShareMode::DenyNone, 0600);
    if (!created.ok()) return QMI_error(kErrorFatalSystem, 13411);
    bool written;
    {
      platform::ScopedFile file(created.value);
      if (model > 0) platform::file_take_mode_of(file.get(), model);
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                text.size());
      const platform::FileResult<std::int64_t> put = platform::file_write(file.get(), 0, bytes);
      written = put.ok() && put.value == static_cast<std::int64_t>(text.size()) &&
                platform::file_sync(file.get()).ok();
    }
    if (!written) {
      platform::file_remove(fresh);
      return QMI_error(kErrorFatalSystem, 13412);
    }
    if (!platform::file_replace(fresh, path).ok()) {
      platform::file_remove(fresh);
      return QMI_error(kErrorFatalSystem, 13413);
    }
    return 0;
  });
}

std::int32_t QMI_remove_rebuild_journal(const std::string& data_path) noexcept {
  return QMI_guarded(13414, [&]() -> std::int32_t {
    const platform::FileResult<int> removed =
        platform::file_remove_synced(QMI_rebuild_journal_path(data_path));
    if (!removed.ok() && removed.error != platform::FileError::NotFound)
      return QMI_error(kErrorFatalSystem, 13414);
    return 0;
  });
}

std::int32_t QMI_finish_interrupted_rebuild(const std::string& data_path, std::int32_t& handle) noexcept {
  return QMI_guarded(13419, [&]() -> std::int32_t {
    const std::string path = QMI_rebuild_journal_path(data_path);
    std::string text;
    platform::SystemError read = platform::read_small_file(path, kLargestJournal, text);
    if (read.error == platform::FileError::NotFound) return 0;
    QMI_debug("Unfinished rebuild: %s\n", path.c_str());
    if (handle > 0) platform::file_close(handle);
    handle = 0;
    const std::string base = base_name_of(data_path);

    // Alone on the data file: nobody else has the form open, so nobody
    // holds a file that a rename replaces.
    const platform::FileResult<std::int32_t> alone = QMI_open_database_file(data_path.c_str(), 'S', 'W');
    if (!alone.ok()) return QMI_error(kErrorPossibleDeadlock, 13415);
    {
      platform::ScopedFile held(alone.value);
      // Another opening may have finished it while we waited.
      read = platform::read_small_file(path, kLargestJournal, text);
      if (read.error != platform::FileError::NotFound) {
        RebuildJournal journal;
        const std::string data_name =
            base_name_of(path.substr(0, path.size() - std::strlen(kRebuildJournalSuffix)));
        if (read.failed() || !parse(text, journal) ||
            (!journal.emptied.empty() && journal.emptied != data_name) ||
            !finish(directory_of(path), journal, held.get()) || !platform::file_remove_synced(path).ok())
          return QMI_system_error(base.c_str(), kNotFinished, 13416);
        QMI_debug("Finished: %s\n", path.c_str());
      }
    }
    const platform::FileResult<std::int32_t> again = QMI_open_database_file(data_path.c_str(), 'N', 'W');
    if (!again.ok()) return QMI_error(kErrorFatalSystem, 13417);
    handle = again.value;
    return 0;
  });
}
