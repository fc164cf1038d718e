#include "platform/heap.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// Header in front of every block: a doubly linked list of live blocks in
// allocation order, so that the heap can be walked and fully released at
// unload. Its size keeps the data aligned for any type.
struct alignas(std::max_align_t) BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
  std::size_t size;
  const char* tag;
  std::uint32_t magic;
};
constexpr std::uint32_t kLiveMagic = 0x56484250;     // "VHBP"
constexpr std::uint32_t kRetiredMagic = 0x56484252;  // "VHBR"

struct HeapState {
  std::mutex mutex;
  BlockHeader* first = nullptr;
  BlockHeader* last = nullptr;
  // Blocks still held by their owners when the heap was destroyed. Their
  // memory stays until the owner frees them (a thread-local destructor may
  // do so after unload) or the process ends, so that such a late free reads
  // a header that still exists and no address is handed out twice.
  BlockHeader* retired_first = nullptr;
  BlockHeader* retired_last = nullptr;
  std::size_t bytes = 0;
  std::size_t blocks = 0;
  long fail_countdown = 0;
};

// Never destroyed: blocks may be freed by thread-local destructors that run
// after static destruction has begun.
HeapState& state() {
  static HeapState* s = new HeapState;
  return *s;
}

BlockHeader* header_of(const void* block) {
  return const_cast<BlockHeader*>(static_cast<const BlockHeader*>(block) - 1);
}

void* data_of(BlockHeader* h) { return h + 1; }

void link_last(BlockHeader*& first, BlockHeader*& last, BlockHeader* h) {
  h->prev = last;
  h->next = nullptr;
  (last ? last->next : first) = h;
  last = h;
}

void unlink(BlockHeader*& first, BlockHeader*& last, BlockHeader* h) {
  (h->prev ? h->prev->next : first) = h->next;
  (h->next ? h->next->prev : last) = h->prev;
}

void link_last(HeapState& s, BlockHeader* h) { link_last(s.first, s.last, h); }
void unlink(HeapState& s, BlockHeader* h) { unlink(s.first, s.last, h); }

// True when fault injection says this allocation must fail.
bool injected_failure(HeapState& s) {
  if (s.fail_countdown <= 0) return false;
  return --s.fail_countdown == 0;
}

}  // namespace

void heap_create() {
  HeapState& s = state();
  std::lock_guard lock(s.mutex);
  s.fail_countdown = 0;
}

void heap_destroy() {
  HeapState& s = state();
  std::lock_guard lock(s.mutex);
  for (BlockHeader* h = s.first; h != nullptr;) {
    BlockHeader* next = h->next;
    h->magic = kRetiredMagic;
    link_last(s.retired_first, s.retired_last, h);
    h = next;
  }
  s.first = s.last = nullptr;
  s.bytes = s.blocks = 0;
}

void heap_compact() {}

const void* heap_handle() { return &state(); }

void* heap_alloc(std::size_t size, const char* tag) {
  if (size > kMaxHeapBlock) return nullptr;
  HeapState& s = state();
  std::lock_guard lock(s.mutex);
  if (injected_failure(s)) return nullptr;
  auto* h = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + size));
  if (h == nullptr) return nullptr;
  h->size = size;
  h->tag = tag;
  h->magic = kLiveMagic;
  link_last(s, h);
  s.bytes += size;
  ++s.blocks;
  return data_of(h);
}

void* heap_realloc(void* block, std::size_t size) {
  if (block == nullptr) return heap_alloc(size);
  if (size > kMaxHeapBlock) return nullptr;
  HeapState& s = state();
  std::lock_guard lock(s.mutex);
  BlockHeader* old = header_of(block);
  if (old->magic != kLiveMagic) return nullptr;
  if (injected_failure(s)) return nullptr;
  // A new block rather than realloc: the old one must stay valid on failure
  // and its links must not move under a concurrent walk.
  auto* h = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + size));
  if (h == nullptr) return nullptr;
  std::memcpy(data_of(h), block, old->size < size ? old->size : size);
  h->size = size;
  h->tag = old->tag;
  h->magic = kLiveMagic;
  unlink(s, old);
  link_last(s, h);
  s.bytes += size;
  s.bytes -= old->size;
  old->magic = 0;
  std::free(old);
  return data_of(h);
}

void heap_free(void* block) {
  if (block == nullptr) return;
  HeapState& s = state();
  std::lock_guard lock(s.mutex);
  BlockHeader* h = header_of(block);
  if (h->magic == kRetiredMagic) {  // its heap was destroyed while it was held
    unlink(s.retired_first, s.retired_last, h);
    h->magic = 0;
    std::free(h);
    return;
  }
  if (h->magic != kLiveMagic) return;
  unlink(s, h);
  s.bytes -= h->size;
  --s.blocks;
  h->magic = 0;
  std::free(h);
}

std::size_t heap_block_size(const void* block) { return block ? header_of(block)->size : 0; }

bool heap_block_is_live(const void* block) {
  if (block == nullptr) return false;
  HeapState& s = state();
  std::lock_guard lock(s.mutex);
  return header_of(block)->magic == kLiveMagic;
}

void heap_walk(const std::function<void(const HeapEntry&)>& visit) {
  HeapState& s = state();
  std::lock_guard lock(s.mutex);
  for (BlockHeader* h = s.first; h != nullptr; h = h->next)
    visit(HeapEntry{data_of(h), h->size, sizeof(BlockHeader), h->tag});
}

std::size_t heap_bytes_in_use() {
  HeapState& s = state();
  std::lock_guard lock(s.mutex);
  return s.bytes;
}

std::size_t heap_block_count() {
  HeapState& s = state();
  std::lock_guard lock(s.mutex);
  return s.blocks;
}

void heap_fail_nth_allocation(long n) {
  HeapState& s = state();
  std::lock_guard lock(s.mutex);
  s.fail_countdown = n;
}

char* heap_strdup(const char* text, const char* tag) {
  std::size_t length = std::strlen(text);
  if (length >= kMaxHeapBlock) return nullptr;
  auto* copy = static_cast<char*>(heap_alloc(length + 1, tag));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace platform
