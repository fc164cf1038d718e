#include "maintain/progress.h"

#include "maintain/reorganize.h"

namespace {

// The maintenance tool runs one operation at a time in one thread; a
// display installed by one thread is not shown for another's work.
thread_local MaintenanceProgress progress_callback = nullptr;
thread_local void* progress_context = nullptr;

}  // namespace

void QM_set_maintenance_progress(MaintenanceProgress progress, void* context) noexcept {
  progress_callback = progress;
  progress_context = context;
}

ProgressStep::ProgressStep(const char* what, std::int64_t total) noexcept : what_(what), total_(total) {
  report(0);
}

ProgressStep::~ProgressStep() {
  if (progress_callback != nullptr) progress_callback(progress_context, what_, total_, total_);
}

void ProgressStep::report(std::int64_t done) noexcept {
  next_ = done + kProgressEvery;
  if (progress_callback != nullptr) progress_callback(progress_context, what_, done, total_);
}
