// Signing a DataEase user on against the records of the system form "Users".
//
// The Users records are read here rather than through the public record
// reads, whose debug-log dump of every record read would put the passwords
// into the engine debug log.
#include <cstring>
#include <span>

#include "database/database.h"
#include "database/open_form.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/lookup.h"
#include "engine/record_scramble.h"
#include "engine/records.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace {

constexpr const char* kUsersForm = "Users";

// The Users record (see engine/database.h).
constexpr std::size_t kUserName = 3;
constexpr std::size_t kUserNameLength = 15;
constexpr std::size_t kPassword = 18;
constexpr std::size_t kPasswordLength = 8;
constexpr std::size_t kSecurityLevel = 26;
constexpr std::size_t kScreenStyle = 27;
constexpr std::size_t kScreenStyleLength = 15;
constexpr std::size_t kStartupMenu = 42;
constexpr std::size_t kStartupMenuLength = 20;
constexpr std::size_t kHelpLevel = 62;
constexpr std::size_t kUsersRecordMinimum = kHelpLevel + 1;

constexpr std::uint8_t kLowestLevel = 9;

// A record range locked by another user is retried once a second.
constexpr int kReadTries = 20;
constexpr unsigned kRetryMs = 1000;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `given` (NUL-terminated) equals the field of `width` bytes ignoring ASCII
// case, both read as far as their first NUL and at most `width` characters.
bool field_equals(const char* given, const std::uint8_t* field, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    char a = given[i];
    char b = static_cast<char>(field[i]);
    if (ascii_lower(a) != ascii_lower(b)) return false;
    if (a == '\0') return true;
  }
  return true;
}

template <std::size_t N>
void copy_field(char (&out)[N], const std::uint8_t* field, std::size_t width) {
  static_assert(N > 0);
  std::size_t n = width < N - 1 ? width : N - 1;
  std::memcpy(out, field, n);
  out[n] = '\0';
}

// Reads record `number` of the open Users form into its buffer and
// unscrambles it. 0; -59 past the end (not posted); -62 when the range
// stayed locked.
std::int32_t read_user_record(Form& form, std::int32_t number) {
  const std::span<std::uint8_t> buffer(form.record, form.record_length);
  const std::int64_t offset = std::int64_t{number} * form.record_length;
  platform::FileResult<std::int64_t> got;
  for (int attempt = 1; attempt <= kReadTries; ++attempt) {
    got = platform::file_read(form.fdata, offset, buffer);
    // Only a range that another user holds locked is worth waiting for.
    if (got.ok() || got.error != platform::FileError::LockConflict) break;
    if (attempt < kReadTries) platform::sleep_ms(kRetryMs);
  }
  if (!got.ok())
    return QMI_error(kErrorRecordLocked, got.error == platform::FileError::LockConflict ? 11215 : 11216);
  if (got.value < static_cast<std::int64_t>(buffer.size())) return kErrorEndOfFile;
  unscramble_record(buffer, form.key, form.type);
  return 0;
}

// Closes the Users form again; the result of the sign-on stands.
void close_users() {
  if (QMI_get_form_number(kUsersForm) >= 0) QMI_close_form();
}

std::int32_t sign_on(DB* db, const char* name, const char* password) {
  std::int32_t result = QMI_use_internal_statement();
  if (result < 0) return result;

  db->security_level = 1;
  std::int32_t number = QM_open_form(kUsersForm, "");
  db->security_level = kLowestLevel;
  if (number < 0) return number;
  Form& form = *db->form;
  if (form.record == nullptr || form.fdata <= 0 || form.record_length < kUsersRecordMinimum) {
    close_users();
    return QMI_error(kErrorFatalSystem, 11214);
  }

  // The records the file holds now bound the scan, whatever the reads say.
  const platform::FileResult<std::int64_t> size = platform::file_size(form.fdata);
  if (!size.ok()) {
    close_users();
    return QMI_error(kErrorFatalSystem, 11214);
  }
  const std::int64_t places = size.value / form.record_length;
  bool name_known = false;
  for (std::int32_t record = 0; record < places; ++record) {
    result = read_user_record(form, record);
    if (result == kErrorEndOfFile) break;
    if (result < 0) {
      close_users();
      return result;
    }
    const std::uint8_t* r = form.record;
    if ((r[0] & kRecordDeleted) != 0) continue;
    form.current_record = record;
    QMI_debug("User Name: '%.15s'\n", reinterpret_cast<const char*>(r + kUserName));
    if (!field_equals(name, r + kUserName, kUserNameLength)) continue;
    name_known = true;
    if (!field_equals(password, r + kPassword, kPasswordLength)) continue;

    std::uint8_t level = r[kSecurityLevel];
    // Outside 1..9 the record names no level: the lowest, not a higher one.
    if (level < 1 || level > kLowestLevel) level = kLowestLevel;
    copy_field(db->screen_style, r + kScreenStyle, kScreenStyleLength);
    copy_field(db->startup_menu, r + kStartupMenu, kStartupMenuLength);
    db->help_level = r[kHelpLevel];
    close_users();
    db->security_level = level;
    QMI_debug("DB -> security_level: %d\n", db->security_level);
    return level;
  }
  close_users();
  return name_known ? QMI_error(kErrorInvalidPassword, 11212) : QMI_error(kErrorInvalidUserName, 11213);
}

}  // namespace

std::int32_t QM_user_sign_on(const char* name, const char* password) {
  QMI_set_operation("QM_user_sign_on");
  if (name == nullptr) name = "";
  if (password == nullptr) password = "";
  QMI_debug("QM_user_sign_on (%s)\n", name);
  if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 11211);
  DB* db = QMI_context().connection;
  return QMI_guarded(11214, [&] { return sign_on(db, name, password); });
}
