// In-place binary-heap sort of fixed-size records. Not stable: records that
// compare equal end in whatever order the heap leaves them.
#pragma once
#include <cstddef>

using CompareFunction = int (*)(const void* a, const void* b);

void heap_sort(void* records, size_t count, size_t record_size, CompareFunction compare);

template <typename T>
void heap_sort(T* records, size_t count, int (*compare)(const T* a, const T* b)) {
  heap_sort(static_cast<void*>(records), count, sizeof(T), reinterpret_cast<CompareFunction>(compare));
}
