// The network mode decision.
#include "database/network_mode.h"

#include <string>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "platform/filesystem.h"

char QMI_network_mode(std::uint8_t network_type, bool remote) noexcept {
  if (network_type > 2) return 'S';
  if (network_type == 2) return remote ? 'N' : ' ';
  return ' ';
}

std::int32_t QMI_drive_remote(const char* path) noexcept {
  const char* text = path != nullptr ? path : "";
  bool remote = false;
  if ((text[0] == '/' && text[1] == '/') || (text[0] == '\\' && text[1] == '\\')) {
    remote = true;
  } else {
    try {
      remote = platform::path_is_remote(text);
    } catch (...) {
      remote = false;  // no memory for the path: examined as local
    }
  }
  QMI_debug("Drive Remote: %d\n", remote ? 1 : 0);
  return remote ? 1 : 0;
}

char QMI_network_type(const char* path) noexcept {
  const DB* db = QMI_context().connection;
  const std::uint8_t type = db != nullptr ? db->DataEase_network : 0;
  QMI_debug("QMI_network_type (%s): %d\n", path != nullptr ? path : "", type);
  return QMI_network_mode(type, QMI_drive_remote(path) == 1);
}

std::int32_t QM_network_type() {
  QMI_set_operation("QM_network_type");
  QMI_debug("QM_network_type ()\n");
  const DB* db = QMI_context().connection;
  if (db == nullptr) return QMI_error(kErrorDatabaseNotOpen, 21121);
  return static_cast<unsigned char>(db->network);
}
