// The progress display of a long maintenance step: the callback installed
// with QM_set_maintenance_progress, called every kProgressEvery units and
// once at the end of the step.
#pragma once

#include <cstdint>

inline constexpr std::int64_t kProgressEvery = 4096;

class ProgressStep {
 public:
  ProgressStep(const char* what, std::int64_t total) noexcept;
  ProgressStep(const ProgressStep&) = delete;
  ProgressStep& operator=(const ProgressStep&) = delete;
  ~ProgressStep();
  void advance(std::int64_t done) noexcept {
    if (done >= next_) report(done);
  }

 private:
  void report(std::int64_t done) noexcept;
  const char* what_;
  std::int64_t total_;
  std::int64_t next_ = 0;
};
