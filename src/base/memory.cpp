/*
 * Routes every allocation through an AllocationChecker that, when enabled by the environment on
 * first use, records each live block with a serial number. Release and reallocation look blocks up
 * in that table, clear released blocks, and report unknown addresses on stderr. The table lives in
 * plain malloc memory, so it is never recorded itself.
 */
#include "base/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/window.h"

FatalHooks g_fatal_hooks = {nullptr, nullptr};

static AllocationChecker g_checker = {-1, nullptr, 0, 0, 0};

static void decide(AllocationChecker& c) {
  // The state is decided once, so later changes to ZQ_CHECK_ALLOC have no effect.
  if (c.state >= 0) return;
  const char* value = getenv("ZQ_CHECK_ALLOC");
  c.state = (value && atoi(value) > 0) ? 1 : 0;
}

static void record(AllocationChecker& c, void* block, size_t size) {
  if (c.state != 1 || !block) return;
  // Hitting the cap or failing to grow the table turns checking off for good, so later releases go
  // straight to free.
  if (c.count >= max_checked_allocations) {
    fprintf(stderr, "Too many allocations to check!\n");
    c.state = 0;
    return;
  }
  if (c.count == c.capacity) {
    // Capacity grows 1024, 2048, 4096 and so on, clipped to max_checked_allocations.
    int grown = c.capacity ? c.capacity * 2 : 1024;
    if (grown > max_checked_allocations) grown = max_checked_allocations;
    // The table itself is outside the checked heap.
    auto* table = static_cast<AllocationRecord*>(realloc(c.table, sizeof(AllocationRecord) * grown));
    if (!table) {
      fprintf(stderr, "Too many allocations to check!\n");
      c.state = 0;
      return;
    }
    c.table = table;
    c.capacity = grown;
  }
  c.table[c.count++] = {block, size, c.serial++};
}

// Searches newest first, since most blocks are released soon after they are made.
static int find(const AllocationChecker& c, const void* block) {
  for (int i = c.count - 1; i >= 0; --i)
    if (c.table[i].address == block) return i;
  return -1;
}

// Shifting keeps the table in allocation order, which lets checked_report print oldest first.
static void remove_at(AllocationChecker& c, int i) {
  memmove(&c.table[i], &c.table[i + 1], sizeof(AllocationRecord) * (c.count - i - 1));
  --c.count;
}

void* checked_allocate(AllocationChecker& c, size_t size) {
  decide(c);
  void* block = malloc(size);
  record(c, block, size);
  return block;
}

void* checked_allocate_zeroed(AllocationChecker& c, size_t count, size_t size) {
  decide(c);
  void* block = calloc(count, size);
  record(c, block, count * size);
  return block;
}

void* checked_reallocate(AllocationChecker& c, void* block, size_t size) {
  decide(c);
  if (c.state != 1) return realloc(block, size);
  // Look the old block up first: its address means nothing once reallocated.
  int i = block ? find(c, block) : -1;
  if (block && i < 0) fprintf(stderr, "Allocation not found for %p!\n", block);
  void* result = realloc(block, size);
  // The old record is dropped when realloc returns a block or the size is 0. A failed nonzero
  // resize leaves the old block recorded, and record ignores a null result.
  if (i >= 0 && (result || size == 0)) remove_at(c, i);
  record(c, result, size);
  return result;
}

void checked_release(AllocationChecker& c, void* block) {
  decide(c);
  if (!block) return;
  if (c.state != 1) {
    free(block);
    return;
  }
  int i = find(c, block);
  if (i < 0) {
    // Leaving an unknown block alone keeps a double release harmless.
    fprintf(stderr, "Allocation not found for %p!\n", block);
    return;
  }
  // Clearing the recorded size before free means stale pointers into the block no longer see its
  // old contents, at least until the memory is reused.
  memset(block, 0, c.table[i].size);
  remove_at(c, i);
  free(block);
}

void checked_report(AllocationChecker& c) {
  if (c.state != 1) return;
  for (int i = 0; i < c.count; ++i) fprintf(stderr, "%p:%d\n", c.table[i].address, c.table[i].serial);
}

void checker_free(AllocationChecker& c) {
  free(c.table);
  c.table = nullptr;
  c.count = c.capacity = 0;
}

void* allocate(size_t size) { return checked_allocate(g_checker, size); }
void* allocate_zeroed(size_t count, size_t size) { return checked_allocate_zeroed(g_checker, count, size); }
void* reallocate(void* block, size_t size) { return checked_reallocate(g_checker, block, size); }
void release(void* block) { checked_release(g_checker, block); }
void report_live_allocations() { checked_report(g_checker); }

void* allocate_or_die(size_t size) {
  void* block = allocate(size);
  // A null result is fatal only for a nonzero size.
  if (!block && size) fatal_out_of_memory();
  return block;
}

void fatal_out_of_memory() {
  if (g_fatal_hooks.close_audio) g_fatal_hooks.close_audio();
  if (g_fatal_hooks.close_window) g_fatal_hooks.close_window();
  message_box("Error", "Out of virtual memory");
  exit(1);
}
