// Allocation wrappers used for every heap block of the program, with optional
// leak and misuse checking (ZQ_CHECK_ALLOC=1), and the fatal out-of-memory exit.
#pragma once
#include <cstddef>
#include <cstdint>

void* allocate(size_t size);
void* allocate_zeroed(size_t count, size_t size);
void* reallocate(void* block, size_t size);
void release(void* block);

// As allocate, but running out of memory ends the program.
void* allocate_or_die(size_t size);

// Closes audio and the window, shows "Error" / "Out of virtual memory", exits 1.
[[noreturn]] void fatal_out_of_memory();

// With checking on, prints "%p:%d\n" per live allocation on stderr, oldest first.
void report_live_allocations();

// The checker's record. The program uses one global instance; tests make their own.
struct AllocationRecord {
  void* address;
  size_t size;
  int serial;
};

struct AllocationChecker {
  int state;  // -1 undecided, 0 off, 1 on
  AllocationRecord* table;
  int count;
  int capacity;
  int serial;
};

constexpr int max_checked_allocations = 1048576;

void* checked_allocate(AllocationChecker& checker, size_t size);
void* checked_allocate_zeroed(AllocationChecker& checker, size_t count, size_t size);
void* checked_reallocate(AllocationChecker& checker, void* block, size_t size);
void checked_release(AllocationChecker& checker, void* block);
void checked_report(AllocationChecker& checker);
void checker_free(AllocationChecker& checker);

// Hooks the fatal path uses to tear down audio and the window; set by start-up.
struct FatalHooks {
  void (*close_audio)();
  void (*close_window)();
};
extern FatalHooks g_fatal_hooks;
