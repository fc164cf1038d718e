/*
 * Collects the findings of one scope up to a limit, counts the rest and turns that count into a
 * closing line.
 */
#include "maintain/check_finding.h"

#include <cstring>

void FindingSink::add(std::int64_t block, std::int64_t record, std::string what) {
  if (listed_ >= kMostFindingsPerScope) {
    ++unlisted_;
    return;
  }
  out_.push_back({form_, index_, block, record, std::move(what)});
  ++listed_;
}

void FindingSink::finish() {
  if (unlisted_ != 0)
    out_.push_back({form_, index_, -1, -1, std::to_string(unlisted_) + " further findings not listed"});
  listed_ = 0;
  unlisted_ = 0;
}

std::string check_name(const char* name, std::size_t size) {
  // The search stops at size, so a name that fills its array without a NUL is taken whole.
  const void* end = std::memchr(name, '\0', size);
  return std::string(name,
                     end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - name) : size);
}
