// The exclusive index locks a rebuild takes, each given back to its earlier
// level when the holder goes (in the reverse order of taking).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct IndexDescriptor;

class IndexLocksHeld {
 public:
  IndexLocksHeld() = default;
  IndexLocksHeld(const IndexLocksHeld&) = delete;
  IndexLocksHeld& operator=(const IndexLocksHeld&) = delete;
  ~IndexLocksHeld();

  // DB -> index (which must be `index`) to level 2. 0 or the lock's failure
  // (-63 when another user has the index).
  std::int32_t take(IndexDescriptor& index) noexcept;

 private:
  std::vector<std::pair<IndexDescriptor*, std::int16_t>> held_;
};
