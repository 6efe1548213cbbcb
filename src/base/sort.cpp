/*
 * Sorts fixed-size records in place with a max-heap: the array is heapified, then the largest
 * record is repeatedly swapped to the end and the heap shrinks by one. Comparators are called
 * through RecordOrder's typed caller, and compare_untyped serves the plain void-pointer form.
 */
#include "base/sort.h"

#include <cstring>

static void swap_records(char* a, char* b, size_t size) {
  // Records are swapped through a 256-byte buffer in chunks, so any record size works without
  // allocation.
  char buffer[256];
  while (size) {
    size_t n = size < sizeof buffer ? size : sizeof buffer;
    memcpy(buffer, a, n);
    memcpy(a, b, n);
    memcpy(b, buffer, n);
    a += n;
    b += n;
    size -= n;
  }
}

static int compare_untyped(AnyFunction compare, const void* a, const void* b) {
  return reinterpret_cast<CompareFunction>(compare)(a, b);
}

static void sift_down(char* base, size_t root, size_t count, size_t size, RecordOrder order) {
  auto compare = [&](const char* a, const char* b) { return order.call(order.compare, a, b); };
  for (;;) {
    size_t child = 2 * root + 1;
    if (child >= count) return;
    // The right child is taken only when it is strictly greater than the left.
    if (child + 1 < count && compare(base + (child + 1) * size, base + child * size) > 0) ++child;
    if (compare(base + child * size, base + root * size) <= 0) return;
    swap_records(base + root * size, base + child * size, size);
    root = child;
  }
}

void heap_sort(void* records, size_t count, size_t size, CompareFunction compare) {
  heap_sort(records, count, size, RecordOrder{compare_untyped, reinterpret_cast<AnyFunction>(compare)});
}

void heap_sort(void* records, size_t count, size_t size, RecordOrder order) {
  if (count < 2) return;
  char* base = static_cast<char*>(records);
  // Sifting starts at count/2 - 1, the last node with a child, and runs down to the root.
  // Decrementing inside the test avoids unsigned wraparound below zero.
  for (size_t parent = count / 2; parent-- > 0;) sift_down(base, parent, count, size, order);
  for (size_t end = count - 1; end > 0; --end) {
    swap_records(base, base + end * size, size);
    sift_down(base, 0, end, size, order);
  }
}
