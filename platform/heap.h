// The driver's private heap.
//
// Every handle record and working block of the driver comes from here. A block
// is zero-filled and holds at most 65,535 bytes: block sizes are 16-bit counts
// throughout the driver, so a larger request fails as an allocation failure
// (callers report S1001 or -71) instead of wrapping to a smaller block.
//
// Each block carries a header (size, tag, links) so that the heap can be
// walked for the memory log and its use counted. All functions are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>

namespace platform {

inline constexpr std::size_t kMaxHeapBlock = 65535;

// Creates the heap at library start-up. The heap also works before this call
// (tests link the layers directly); creation only resets the statistics.
void heap_create();
// Resets the heap at library unload: every block still live leaves the
// heap's accounting and walk. Its memory is given back when its owner frees
// it (which may happen after unload) or at process exit, never before.
void heap_destroy();
// Gives back unused memory to the system. Our blocks come from calloc, so
// there is nothing of ours to compact; kept for the unload sequence.
void heap_compact();

// Identifies the heap in the memory log.
const void* heap_handle();

// Zero-filled block of `size` bytes, or nullptr when size > kMaxHeapBlock or
// memory is exhausted. `tag` is a constant text naming the owner.
void* heap_alloc(std::size_t size, const char* tag = nullptr);
// Resizes a block, zero-filling growth. On failure returns nullptr and the
// old block stays valid. heap_realloc(nullptr, n) allocates.
void* heap_realloc(void* block, std::size_t size);
// Frees a block; nullptr is ignored.
void heap_free(void* block);
// Size the block was last allocated with.
std::size_t heap_block_size(const void* block);
// False for a block that heap_destroy released while its owner held it.
// `block` must not have been freed.
bool heap_block_is_live(const void* block);

struct HeapEntry {
  const void* data;      // address handed to the caller
  std::size_t size;      // bytes requested
  std::size_t overhead;  // bytes of header
  const char* tag;       // owner text or nullptr
};
// Calls `visit` for every live block, oldest first, under the heap lock
// (`visit` must not allocate from this heap).
void heap_walk(const std::function<void(const HeapEntry&)>& visit);
std::size_t heap_bytes_in_use();
std::size_t heap_block_count();

// Fault injection for tests: the nth following allocation (1 = the next one)
// fails; 0 switches injection off.
void heap_fail_nth_allocation(long n);

// RAII ownership of a heap block holding a T. T must be trivially
// constructible and destructible: the zero fill is its initial state.
template <class T>
struct HeapDeleter {
  void operator()(T* p) const noexcept { heap_free(p); }
};
template <class T>
using HeapPtr = std::unique_ptr<T, HeapDeleter<T>>;

template <class T>
HeapPtr<T> heap_new(const char* tag = nullptr) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  void* p = heap_alloc(sizeof(T), tag);
  return HeapPtr<T>(p ? new (p) T : nullptr);
}

// Copies a NUL-terminated text into a new heap block; nullptr on failure or
// when the text does not fit one block.
char* heap_strdup(const char* text, const char* tag = nullptr);

}  // namespace platform
