// In-place binary-heap sort of fixed-size records. Not stable: records that
// compare equal end in whatever order the heap leaves them.
#pragma once
#include <cstddef>

using CompareFunction = int (*)(const void* a, const void* b);

void heap_sort(void* records, size_t count, size_t record_size, CompareFunction compare);

// How the sort compares two records: `call` is made for the comparator's own
// type and calls it through that type, so no function is ever called through
// a pointer of another type (undefined, and flagged by clang's checks).
using AnyFunction = void (*)();
struct RecordOrder {
  int (*call)(AnyFunction compare, const void* a, const void* b);
  AnyFunction compare;
};
void heap_sort(void* records, size_t count, size_t record_size, RecordOrder order);

template <typename T>
int compare_as(AnyFunction compare, const void* a, const void* b) {
  return reinterpret_cast<int (*)(const T*, const T*)>(compare)(static_cast<const T*>(a), static_cast<const T*>(b));
}

template <typename T>
void heap_sort(T* records, size_t count, int (*compare)(const T* a, const T* b)) {
  heap_sort(static_cast<void*>(records), count, sizeof(T),
            RecordOrder{compare_as<T>, reinterpret_cast<AnyFunction>(compare)});
}
