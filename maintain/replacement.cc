#include "maintain/replacement.h"

#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "maintain/reorganize.h"

Replacement::~Replacement() {
  if (handle_ > 0) platform::file_close(handle_);
  if (!committed_ && !kept_ && !new_path_.empty()) platform::file_remove(new_path_);
}

std::int32_t Replacement::sync(std::int16_t location) noexcept {
  if (handle_ <= 0 || committed_ || !platform::file_sync(handle_).ok())
    return QMI_error(kErrorFatalSystem, location);
  return 0;
}

std::string Replacement::name() const {
  const std::size_t slash = path_.rfind('/');
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::int32_t Replacement::create(const std::string& path, std::int32_t model, platform::ShareMode share,
                                 std::int16_t location) noexcept {
  try {
    path_ = path;
    new_path_ = path + kReplacementSuffix;
  } catch (...) {
    return QMI_error(kErrorMemoryAllocation, location);
  }
  // Readable and writable by the owner alone until it has the model's mode;
  // without a model, as any new file of this process.
  const platform::FileResult<int> created =
      platform::file_create_new(new_path_, share, model > 0 ? 0600 : 0644);
  if (!created.ok()) {
    QMI_debug("%s: %s\n", new_path_.c_str(), platform::file_error_name(created.error));
    new_path_.clear();
    return QMI_error(kErrorFatalSystem, location);
  }
  handle_ = created.value;
  if (model > 0) {
    // A file system that keeps no permission bits refuses; its files all
    // share one mode then, and the new one has it.
    const platform::FileResult<int> taken = platform::file_take_mode_of(handle_, model);
    if (!taken.ok()) QMI_debug("%s: mode: %s\n", new_path_.c_str(), platform::file_error_name(taken.error));
  }
  return 0;
}

std::int32_t Replacement::commit(std::int16_t location) noexcept {
  if (handle_ <= 0 || committed_) return QMI_error(kErrorFatalSystem, location);
  platform::FileResult<int> done = platform::file_sync(handle_);
  if (done.ok()) done = platform::file_replace(new_path_, path_);
  if (!done.ok()) {
    QMI_debug("%s: %s\n", new_path_.c_str(), platform::file_error_name(done.error));
    return QMI_error(kErrorFatalSystem, location);
  }
  committed_ = true;
  return 0;
}

std::int32_t Replacement::take_handle() noexcept {
  const std::int32_t handle = handle_;
  handle_ = 0;
  return handle;
}
