// The C library's allocator, wrapped so that every block is counted: C++'s operator new,
// opendir's buffers and the rest all pass through malloc.
#include "bench/heap_peak.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *block);
}

namespace {

std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};

void *Counted(void *block) {
  if (block != nullptr) {
    std::int64_t now = live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block))) +
                       static_cast<std::int64_t>(malloc_usable_size(block));
    std::int64_t highest = peak.load();
    while (now > highest && !peak.compare_exchange_weak(highest, now)) {
    }
  }
  return block;
}

void Uncount(void *block) {
  if (block != nullptr) live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)));
}

}  // namespace

extern "C" {

void *malloc(std::size_t size) {
  return Counted(__libc_malloc(size));
}
void *calloc(std::size_t count, std::size_t size) {
  return Counted(__libc_calloc(count, size));
}
void *realloc(void *block, std::size_t size) {
  Uncount(block);
  return Counted(__libc_realloc(block, size));
}
void *memalign(std::size_t alignment, std::size_t size) {
  return Counted(__libc_memalign(alignment, size));
}
void *aligned_alloc(std::size_t alignment, std::size_t size) {
  return Counted(__libc_memalign(alignment, size));
}
int posix_memalign(void **block, std::size_t alignment, std::size_t size) {
  void *made = Counted(__libc_memalign(alignment, size));
  if (made == nullptr) return 12;  // ENOMEM
  *block = made;
  return 0;
}
void free(void *block) {
  Uncount(block);
  __libc_free(block);
}
}

namespace bench {

std::int64_t ResetHeapPeak() {
  std::int64_t now = live.load();
  peak.store(now);
  return now;
}

std::int64_t HeapPeak() {
  return peak.load();
}

}  // namespace bench
