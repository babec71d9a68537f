// Counts the allocations of a program: preloaded (LD_PRELOAD), it passes every malloc,
// calloc and realloc on to the C library and, at exit, appends the counts to the file
// named by ZENTUP_ALLOCATION_COUNT_FILE. The difference between two runs of different
// lengths gives the allocations per record.
//
//   LD_PRELOAD=build/bin/libzentup_allocation_count.so ZENTUP_ALLOCATION_COUNT_FILE=counts.txt zentup ...

#include <atomic>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
}

namespace {
std::atomic<long> mallocs;
std::atomic<long> callocs;
std::atomic<long> reallocs;

__attribute__((destructor)) void reportCounts() {
  const char* path = std::getenv("ZENTUP_ALLOCATION_COUNT_FILE");
  if (path == nullptr) return;
  std::FILE* out = std::fopen(path, "a");
  if (out == nullptr) return;
  std::fprintf(out, "malloc %ld calloc %ld realloc %ld\n", mallocs.load(), callocs.load(), reallocs.load());
  std::fclose(out);
}
}  // namespace

extern "C" {

void* malloc(size_t size) {
  mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  callocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
  reallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}

}  // extern "C"
