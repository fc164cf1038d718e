// The process numbers of the machine names, held by byte-range locks on the
// network file.
#include "database/network_process.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "platform/file.h"

namespace {

// One number held by one environment in one network file.
struct HeldNumber {
  const QM* env = nullptr;
  platform::FileIdentity file;
  int handle = 0;  // the handle whose lock holds the number
  int number = -1;
  std::vector<const DB*> users;  // the connections that use it
};

struct Table {
  std::mutex mutex;
  std::vector<HeldNumber> held;
};

// Never destroyed: connections closed at exit still give their numbers back.
Table& table() {
  static auto* numbers = new Table;
  return *numbers;
}

bool same_file(const platform::FileIdentity& a, const platform::FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool uses(const HeldNumber& entry, const DB* db) {
  return std::find(entry.users.begin(), entry.users.end(), db) != entry.users.end();
}

// Locks the first free number on `handle`; -1 when none can be had.
int lock_first_free(int handle, const NamedProcessNumbers& named) {
  for (int n = 0; n < kProcessNumbers; ++n) {
    if (named.test(static_cast<std::size_t>(n))) continue;
    if (platform::file_lock(handle, kProcessNumberOffset + n, 1).ok()) return n;
  }
  return -1;
}

}  // namespace

std::int32_t QMI_take_process_number(DB* db, const std::string& path,
                                     const NamedProcessNumbers& named) noexcept {
  if (db == nullptr || db->denetwrk <= 0) return QMI_error(kErrorFatalSystem, 21191);
  const std::optional<platform::FileIdentity> file = platform::file_identity(db->denetwrk);
  if (!file) return QMI_error(kErrorFatalSystem, 21191);
  Table& numbers = table();
  try {
    std::lock_guard lock(numbers.mutex);
    for (HeldNumber& entry : numbers.held) {
      if (entry.env != db->env || !same_file(entry.file, *file)) continue;
      if (!uses(entry, db)) entry.users.push_back(db);
      QMI_debug("Process Number: %02d (held)\n", entry.number);
      return entry.number;
    }
    numbers.held.reserve(numbers.held.size() + 1);
    const platform::FileResult<int> opened =
        platform::file_open(path, platform::ShareMode::DenyNone, platform::AccessMode::ReadWrite);
    if (!opened.ok()) return QMI_error(kErrorFatalSystem, 21192);
    HeldNumber entry;
    entry.env = db->env;
    entry.file = *file;
    entry.handle = opened.value;
    entry.number = lock_first_free(opened.value, named);
    if (entry.number < 0) {
      platform::file_close(opened.value);
      QMI_debug("Process Number: none free\n");
      return QMI_system_error("DENETWRK.OVL", "Network File is Full", 21193);
    }
    entry.users.push_back(db);
    QMI_debug("Process Number: %02d\n", entry.number);
    const int number = entry.number;
    numbers.held.push_back(std::move(entry));
    return number;
  } catch (...) {
    return QMI_error(kErrorMemoryAllocation, 21192);
  }
}

bool QMI_process_number_held(int handle, int number) noexcept {
  if (number < 0 || number >= kProcessNumbers) return true;
  const std::int64_t at = kProcessNumberOffset + number;
  // The holders' locks are on handles of their own, this one's included, so
  // that even this process's numbers refuse the test lock.
  if (!platform::file_lock(handle, at, 1).ok()) return true;
  platform::file_unlock(handle, at, 1);
  return false;
}

std::int32_t QMI_process_number(const DB* db) noexcept {
  Table& numbers = table();
  try {
    std::lock_guard lock(numbers.mutex);
    for (const HeldNumber& entry : numbers.held) {
      if (uses(entry, db)) return entry.number;
    }
  } catch (...) {
  }
  return -1;
}

void QMI_give_back_process_number(const DB* db) noexcept {
  Table& numbers = table();
  try {
    std::lock_guard lock(numbers.mutex);
    for (auto entry = numbers.held.begin(); entry != numbers.held.end(); ++entry) {
      if (!uses(*entry, db)) continue;
      std::erase(entry->users, db);
      if (entry->users.empty()) {
        // Closing the handle drops the lock, and with it the number.
        platform::file_close(entry->handle);
        QMI_debug("Process Number: %02d given back\n", entry->number);
        numbers.held.erase(entry);
      }
      return;
    }
  } catch (...) {
  }
}
