// The network file DENETWRK.OVL: opening, resetting, registering and
// deregistering machines, closing.
#include "database/network_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <string>

#include "database/network_process.h"
#include "database/shadow_dictionary.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace {

constexpr const char* kNetworkFileName = "DENETWRK.OVL";
constexpr const char* kNamePrefix = "Quenmark-";
constexpr std::size_t kNamePrefixLength = 9;
// The registration lock, and the exclusive hold of a reset, last a moment
// only: short waits.
constexpr unsigned kRegistrationRetryMs = 20;

using Record = std::array<std::uint8_t, kNetworkRecordSize>;
using Image = std::array<std::uint8_t, static_cast<std::size_t>(kNetworkFileSize)>;

std::int64_t record_offset(int record) { return std::int64_t{record} * kNetworkRecordSize; }

char ascii_lower(std::uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
}

// The name of `record` equals `name` over 32 characters ignoring case, up
// to the first zero byte of either.
bool same_name(std::span<const std::uint8_t> record, const char* name) {
  for (std::size_t i = 0; i < kNetworkNameLength; ++i) {
    const auto wanted = static_cast<std::uint8_t>(name[i]);
    if (ascii_lower(record[i]) != ascii_lower(wanted)) return false;
    if (wanted == 0) return true;
  }
  return true;
}

bool all_zero(std::span<const std::uint8_t> record) {
  for (std::uint8_t byte : record) {
    if (byte != 0) return false;
  }
  return true;
}

std::span<const std::uint8_t> record_of(const Image& image, int record) {
  return std::span<const std::uint8_t>(image).subspan(static_cast<std::size_t>(record_offset(record)),
                                                      kNetworkRecordSize);
}

// The process number a registered name carries ("Quenmark-nn-..." ignoring
// case), or -1.
int process_number_of(std::span<const std::uint8_t> record) {
  for (std::size_t i = 0; i < kNamePrefixLength; ++i) {
    if (ascii_lower(record[i]) != ascii_lower(static_cast<std::uint8_t>(kNamePrefix[i]))) return -1;
  }
  const std::uint8_t tens = record[kNamePrefixLength], ones = record[kNamePrefixLength + 1];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9' || record[kNamePrefixLength + 2] != '-') return -1;
  return (tens - '0') * 10 + (ones - '0');
}

// Takes the registration bytes of `handle`, trying again while another user
// holds them and no more than the lock timeout has passed.
bool lock_registration(int handle) {
  const QM* env = QMI_context().env;
  const std::int64_t timeout_ms = env != nullptr ? std::int64_t{env->lock_timeout} * 1000 : 0;
  const std::uint64_t start = platform::tick_ms();
  int attempts = 0;
  for (;;) {
    ++attempts;
    const platform::FileResult<int> locked =
        platform::file_lock(handle, kRegistrationLockOffset, kRegistrationLockLength);
    if (locked.ok()) break;
    if (locked.error != platform::FileError::LockConflict ||
        static_cast<std::int64_t>(platform::tick_ms() - start) > timeout_ms) {
      QMI_debug("Network File lock [%d]: %s\n", attempts, platform::file_error_name(locked.error));
      return false;
    }
    platform::sleep_ms(kRegistrationRetryMs);
  }
  if (attempts > 1) QMI_debug("Network File lock [%d]: 0\n", attempts);
  return true;
}

bool unlock_registration(int handle) {
  return platform::file_unlock(handle, kRegistrationLockOffset, kRegistrationLockLength).ok();
}

// Gives the registration bytes back when it goes out of scope, unless they
// were given back already.
class RegistrationLock {
 public:
  explicit RegistrationLock(int handle) : handle_(handle) {}
  RegistrationLock(const RegistrationLock&) = delete;
  RegistrationLock& operator=(const RegistrationLock&) = delete;
  ~RegistrationLock() {
    if (held_) unlock_registration(handle_);
  }
  bool take() { return held_ = lock_registration(handle_); }
  bool give_back() {
    held_ = false;
    return unlock_registration(handle_);
  }

 private:
  int handle_;
  bool held_ = false;
};

// Reads all 129 records; false (logged) when the file is shorter or the
// read fails.
bool read_image(int handle, Image& image) {
  const platform::FileResult<std::int64_t> got = platform::file_read(handle, 0, image);
  if (got.ok() && got.value == kNetworkFileSize) return true;
  const std::int64_t whole = got.ok() ? got.value / kNetworkRecordSize : 0;
  QMI_debug("Error when reading record %d in Network File: %s\n", static_cast<int>(whole),
            platform::file_error_name(got.error));
  return false;
}

bool write_record(int handle, int record, std::span<const std::uint8_t> bytes) {
  const platform::FileResult<std::int64_t> put = platform::file_write(handle, record_offset(record), bytes);
  return put.ok() && put.value == static_cast<std::int64_t>(bytes.size());
}

// The network file's directory: DEPATH when set, else the DataEase
// directory. Empty when neither is known.
std::string network_directory(const QM* env, const DB* db) {
  std::string depath;
  if (env != nullptr) {
    std::lock_guard lock(QMI_engine_mutex());  // another connection may renew it
    if (env->depath != nullptr) depath = env->depath;
  }
  QMI_debug("DEPATH: %s\n", depath.c_str());
  const std::string dataease = db->DataEase_directory != nullptr ? db->DataEase_directory : "";
  QMI_debug("DataEase Directory: %s\n", dataease.c_str());
  return depath.empty() ? dataease : depath;
}

// Opens the network file read-write, shared with everyone. Nobody keeps it
// deny-all but a user that resets it (this driver or DataEase, see
// reset_when_unused), for the moment of one write; an opening that meets
// such a reset tries again after a short wait while no more than the lock
// timeout has passed, rather than at the shared opening's one-second steps
// that would hold up every connection starting beside another.
platform::FileResult<int> open_shared(const std::string& path) {
  const QM* env = QMI_context().env;
  const std::int64_t timeout_ms = env != nullptr ? std::int64_t{env->lock_timeout} * 1000 : 0;
  const std::uint64_t start = platform::tick_ms();
  int attempts = 0;
  for (;;) {
    ++attempts;
    const platform::FileResult<int> opened =
        platform::file_open(path, platform::ShareMode::DenyNone, platform::AccessMode::ReadWrite);
    if (opened.ok() || opened.error != platform::FileError::SharingViolation ||
        static_cast<std::int64_t>(platform::tick_ms() - start) > timeout_ms) {
      if (attempts > 1)
        QMI_debug("Network File open [%d]: %s\n", attempts, platform::file_error_name(opened.error));
      return opened;
    }
    platform::sleep_ms(kRegistrationRetryMs);
  }
}

// Zeros the whole file when nobody else has it open. 0, or -99 when the
// reset fails.
std::int32_t reset_when_unused(const std::string& path) {
  const platform::FileResult<int> alone =
      platform::file_open(path, platform::ShareMode::DenyAll, platform::AccessMode::ReadWrite);
  if (!alone.ok()) return 0;  // in use (or missing: the shared open says so)
  platform::ScopedFile file(alone.value);
  QMI_debug("Writing Network File\n");
  static constexpr Image kZeros{};
  const platform::FileResult<std::int64_t> put = platform::file_write(file.get(), 0, kZeros);
  if (!put.ok() || put.value != kNetworkFileSize) {
    QMI_debug("Error when writing record %d in Network File: %s\n",
              put.ok() ? static_cast<int>(put.value / kNetworkRecordSize) : 0,
              platform::file_error_name(put.error));
    return QMI_error(kErrorFatalSystem, 21162);
  }
  return 0;
}

// Frees, in the file and in `image`, every slot of one of this driver's
// names whose process number nobody holds; the caller holds the
// registration bytes. False when a write fails (what was freed stays
// freed: each slot goes with its count, as a deregistration does).
bool reclaim_abandoned_slots(int handle, Image& image) {
  for (int slot = 0; slot < kNetworkSlots; ++slot) {
    const std::span<const std::uint8_t> bytes = record_of(image, slot);
    const int number = process_number_of(bytes);
    if (number < 0 || QMI_process_number_held(handle, number)) continue;
    QMI_debug("Abandoned Computer Name [%d]: '%.32s'\n", slot, reinterpret_cast<const char*>(bytes.data()));
    static constexpr Record kFree{};
    if (!write_record(handle, slot, kFree)) return false;
    const auto at = static_cast<std::size_t>(record_offset(slot));
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at), kNetworkRecordSize, std::uint8_t{0});
    const auto count_at = static_cast<std::size_t>(record_offset(kNetworkControlRecord) + kNetworkCountByte);
    image[count_at] = static_cast<std::uint8_t>(image[count_at] - 1);
    if (!write_record(handle, kNetworkControlRecord, record_of(image, kNetworkControlRecord))) return false;
  }
  return true;
}

void close_network_file(DB* db) {
  QMI_give_back_process_number(db);
  if (db->denetwrk > 0) {
    platform::file_close(db->denetwrk);
    QMI_debug("DB -> denetwrk: %d closed\n", db->denetwrk);
  }
  db->denetwrk = -1;
}

std::int32_t deregister(DB* db, std::int16_t slot) {
  if (slot < 0) return 0;
  QMI_debug("QMI_deregister_machine (%d)\n", slot);
  if (db == nullptr || db->denetwrk <= 0 || slot >= kNetworkSlots) return QMI_error(kErrorFatalSystem, 21186);
  const int handle = db->denetwrk;
  RegistrationLock lock(handle);
  if (!lock.take()) return QMI_error(kErrorFatalSystem, 21181);
  static constexpr Record kFree{};
  if (!write_record(handle, slot, kFree)) return QMI_error(kErrorFatalSystem, 21182);
  Record control{};
  const platform::FileResult<std::int64_t> got =
      platform::file_read(handle, record_offset(kNetworkControlRecord), control);
  if (!got.ok() || got.value != kNetworkRecordSize) return QMI_error(kErrorFatalSystem, 21183);
  control[kNetworkCountByte] = static_cast<std::uint8_t>(control[kNetworkCountByte] - 1);
  if (!write_record(handle, kNetworkControlRecord, control)) return QMI_error(kErrorFatalSystem, 21184);
  if (!lock.give_back()) return QMI_error(kErrorFatalSystem, 21185);
  return 0;
}

}  // namespace

std::int32_t QMI_open_network() noexcept {
  EngineContext& context = QMI_context();
  DB* db = context.connection;
  if (db == nullptr) return QMI_error(kErrorFatalSystem, 21166);
  if (db->denetwrk > 0) return 0;
  return QMI_guarded(21166, [&]() -> std::int32_t {
    const std::string directory = network_directory(context.env, db);
    std::string path = directory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kNetworkFileName;
    QMI_debug("DataEase Network File Name: %s\n", path.c_str());

    platform::FileResult<std::int32_t> opened =
        platform::file_failure<std::int32_t>(platform::FileError::NotFound);
    if (!directory.empty()) {
      std::int32_t reset = reset_when_unused(path);
      if (reset < 0) return reset;
      opened = open_shared(path);
    }
    QMI_debug("DB -> denetwrk: %d; errno: %s\n", opened.value, platform::file_error_name(opened.error));
    if (!opened.ok()) {
      QMI_debug("Error when opening Network File\n");
      db->denetwrk = -1;
      return QMI_system_error(kNetworkFileName, "File not found", 21163);
    }
    db->denetwrk = opened.value;

    // The process numbers that registered names carry already.
    NamedProcessNumbers named;
    {
      Image image{};
      RegistrationLock lock(db->denetwrk);
      if (!lock.take()) {
        close_network_file(db);
        return QMI_error(kErrorPossibleDeadlock, 21164);
      }
      if (!read_image(db->denetwrk, image) || !reclaim_abandoned_slots(db->denetwrk, image)) {
        close_network_file(db);
        return QMI_error(kErrorFatalSystem, 21165);
      }
      for (int slot = 0; slot < kNetworkSlots; ++slot) {
        const int number = process_number_of(record_of(image, slot));
        if (number >= 0) named.set(static_cast<std::size_t>(number));
      }
    }
    const std::int32_t number = QMI_take_process_number(db, path, named);
    if (number < 0) {
      close_network_file(db);
      return number;
    }
    return 0;
  });
}

std::int32_t QMI_register_machine(std::int32_t process, std::int32_t connection,
                                  std::int32_t statement) noexcept {
  DB* db = QMI_context().connection;
  QMI_debug("QMI_register_machine (%d, %d, %d)\n", process, connection, statement);
  if (db == nullptr || db->denetwrk <= 0 || process < 0 || process >= kProcessNumbers || connection < 0 ||
      statement < 0)
    return QMI_error(kErrorFatalSystem, 21171);
  const int handle = db->denetwrk;

  char name[kNetworkNameLength + 1] = {};
  // A number wider than its field is cut with the name at its 20 characters.
  if (std::snprintf(name, sizeof name, "Quenmark-%02d-%03d-%04d", static_cast<int>(process),
                    static_cast<int>(connection), static_cast<int>(statement)) < 0)
    return QMI_error(kErrorFatalSystem, 21171);
  QMI_debug("DENAME=%s\n", name);

  RegistrationLock lock(handle);
  if (!lock.take()) return QMI_error(kErrorPossibleDeadlock, 21172);

  QMI_debug("Reading Network File\n");
  Image image{};
  if (!read_image(handle, image) || !reclaim_abandoned_slots(handle, image))
    return QMI_error(kErrorFatalSystem, 21173);
  int slot = -1;
  for (int record = 0; record < kNetworkSlots; ++record) {
    const std::span<const std::uint8_t> bytes = record_of(image, record);
    if (all_zero(bytes)) {
      if (slot < 0) slot = record;
      continue;
    }
    QMI_debug("Computer Name [%d]: '%.32s' (%d)\n", record, reinterpret_cast<const char*>(bytes.data()),
              bytes[kNetworkSlotByte]);
    if (same_name(bytes, name)) return QMI_error(kErrorDuplicateIdentifier, 21174);
  }
  QMI_debug("Network Identifier: %d\n", slot);
  // DataEase never gives out slot 127; a file without a free slot below it
  // is full, and nothing is written then.
  if (slot < 0 || slot >= kNetworkUsableSlots) {
    lock.give_back();
    return QMI_system_error(kNetworkFileName, "Network File is Full", 21175);
  }

  const std::span<const std::uint8_t> old_control = record_of(image, kNetworkControlRecord);
  Record control{};
  std::memcpy(control.data(), old_control.data(), control.size());
  control[kNetworkCountByte] = static_cast<std::uint8_t>(control[kNetworkCountByte] + 1);
  if (!write_record(handle, kNetworkControlRecord, control)) return QMI_error(kErrorFatalSystem, 21176);
  Record entry{};
  std::memcpy(entry.data(), name, std::strlen(name));
  entry[kNetworkSlotByte] = control[kNetworkSlotByte];
  if (!write_record(handle, slot, entry)) {
    // The count goes back, so that the file is as it was.
    write_record(handle, kNetworkControlRecord, old_control);
    return QMI_error(kErrorFatalSystem, 21177);
  }
  if (!lock.give_back()) return QMI_error(kErrorFatalSystem, 21178);
  return slot;
}

std::int32_t QMI_deregister_machine(std::int16_t slot) noexcept {
  return deregister(QMI_context().connection, slot);
}

std::int32_t QMI_close_network() noexcept {
  EngineContext& context = QMI_context();
  DB* db = context.connection;
  if (db == nullptr) return 0;
  QMI_close_RDRF();
  std::int32_t first_failure = 0;
  if (db->network == 'S') {
    DS* statement = context.statement;
    if (statement != nullptr && statement->database == db)
      first_failure = QMI_deregister_statement(db, statement);
    const std::int32_t result = deregister(db, db->machine);
    db->machine = -1;
    if (result < 0 && first_failure == 0) first_failure = result;
  }
  close_network_file(db);
  return first_failure;
}

std::int32_t QMI_register_connection() noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr) return QMI_error(kErrorFatalSystem, 21171);
  if (db->machine >= 0) return 0;
  const std::int32_t slot = QMI_register_machine(QMI_process_number(db), db->instance, 0);
  if (slot < 0) return slot;
  db->machine = static_cast<std::int16_t>(slot);
  QMI_debug("DB -> machine: %d\n", db->machine);
  return 0;
}

std::int32_t QMI_register_statement(DS* statement) noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr || statement == nullptr || statement->database != db)
    return QMI_error(kErrorFatalSystem, 21171);
  if (statement->machine >= 0) return 0;
  const std::int32_t slot = QMI_register_machine(QMI_process_number(db), db->instance, statement->instance);
  if (slot < 0) return slot;
  statement->machine = static_cast<std::int16_t>(slot);
  QMI_debug("DS -> machine: %d\n", statement->machine);
  return 0;
}

std::int32_t QMI_deregister_statement(DB* db, DS* statement) noexcept {
  if (statement == nullptr || statement->machine < 0) return 0;
  const std::int32_t result = deregister(db, statement->machine);
  statement->machine = -1;
  return result;
}
