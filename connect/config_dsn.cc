#include "connect/config_dsn.h"

#include "connect/dialog_templates.h"
#include "connect/setup_dialog.h"
#include "connect/setup_record.h"
#include "connect/setup_save.h"
#include "connect/trace.h"
#include "platform/log.h"
#include "platform/profile.h"

namespace {

bool fail(std::uint32_t code, const char* message) {
  platform::installer_post_error(code, message);
  return false;
}

}  // namespace

bool SQL_ODBC_config_dsn(void* hwnd_parent, std::uint16_t request, const char* driver,
                         const char* attributes) {
  if (platform::log_is_open(platform::LogId::Trace)) {
    connection::trace("ConfigDSN (%p, %u, \"%s\", \"%s\")\n", hwnd_parent, static_cast<unsigned>(request),
                      driver ? driver : "", SQL_ODBC_masked_setup_attributes(attributes).c_str());
  }
  SetupRecord record;
  SQL_ODBC_parse_setup_attributes(record, attributes);

  if (request == kRemoveDataSource) {
    if (record.name_as_given.empty())
      return fail(platform::kInstallerErrorInvalidDsn, "No data source name was given.");
    if (!platform::profile_remove_dsn(record.name_as_given.c_str()))
      return fail(platform::kInstallerErrorRemoveDsnFailed, "The data source could not be removed.");
    return true;
  }
  if (request != kAddDataSource && request != kConfigDataSource)
    return fail(platform::kInstallerErrorRequestFailed, "The request is not one of add, change or remove.");

  record.parent_window = hwnd_parent;
  record.driver = driver;
  record.adding = request == kAddDataSource;
  if (hwnd_parent != nullptr) {
    int result = SQL_ODBC_setup_dialog(record, hwnd_parent);
    if (result == platform::kDialogNotShown)
      return fail(platform::kInstallerErrorRequestFailed, "The setup dialog could not be shown.");
    if (result != kDialogOk) return fail(platform::kInstallerErrorUserCanceled, "The setup was cancelled.");
    // The save step has posted its error and shown its warning box.
    return record.saved;
  }
  if (record.dsn().empty())
    return fail(platform::kInstallerErrorInvalidDsn, "No data source name was given.");
  return SQL_ODBC_save_data_source(record, false);
}
