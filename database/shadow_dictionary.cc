// Opening and closing the shadow dictionary RDRF?AAA.LAN.
#include "database/shadow_dictionary.h"

#include <string>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/open_file.h"
#include "platform/file.h"

namespace {

constexpr const char* kShadowPattern = "RDRF?AAA.LAN";

bool letter_valid(char letter) {
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z') ||
         (letter >= '0' && letter <= '9');
}

}  // namespace

std::int32_t QMI_open_RDRF() noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr || db->database_directory == nullptr || !letter_valid(db->letter))
    return QMI_error(kErrorFatalSystem, 21152);
  if (db->frdrf > 0) return 0;
  return QMI_guarded(21152, [&]() -> std::int32_t {
    std::string name = kShadowPattern;
    name[4] = db->letter;
    std::string path = db->database_directory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    QMI_debug("DataEase RDRF File Name: %s\n", path.c_str());
    // DataEase creates the file with the database; one that is missing is
    // made empty, as DataEase would make it, and with the dictionary's mode
    // and group: every user of the database locks in it.
    platform::FileResult<std::int32_t> opened = QMI_open_database_file(path.c_str(), 'N', 'W');
    if (!opened.ok() && opened.error == platform::FileError::NotFound) {
      const platform::FileResult<int> created = platform::file_open_or_create_like(path, db->frdrr);
      opened = platform::FileResult<std::int32_t>{created.value, created.error};
    }
    QMI_debug("DB -> frdrf: %d; errno: %s\n", opened.value, platform::file_error_name(opened.error));
    if (!opened.ok()) {
      QMI_debug("Error when opening Shadow RDRR File\n");
      return QMI_error(kErrorUnknownDatabase, 21151);
    }
    db->frdrf = opened.value;
    db->hrdrf = opened.value;
    QMI_debug("DB -> hrdrf: %d\n", db->hrdrf);
    return 0;
  });
}

void QMI_close_RDRF() noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr) return;
  if (db->frdrf > 0) {
    platform::file_close(db->frdrf);
    QMI_debug("DB -> frdrf: %d closed\n", db->frdrf);
  }
  db->frdrf = 0;
  db->hrdrf = 0;
}
