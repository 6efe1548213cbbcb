// The growable array behind nearly every list of the program.
// Elements are moved with realloc, so they must be trivially copyable; a record
// that something else points into (ODE joint feedback, say) must not live here.
#pragma once
#include <cstring>
#include <type_traits>

#include "base/memory.h"

constexpr int vector_initial_capacity = 16;

template <typename T>
struct Vector {
  static_assert(std::is_trivially_copyable_v<T>, "Vector elements are moved with realloc");
  T* data = nullptr;
  int count = 0;
  int capacity = 0;
  static constexpr size_t element_size = sizeof(T);
};

// Makes room for 16 elements. Returns false when memory is short; the vector
// then stays empty and the first append tries again.
template <typename T>
bool vector_init(Vector<T>& v) {
  v.count = 0;
  v.capacity = 0;
  v.data = static_cast<T*>(allocate(sizeof(T) * vector_initial_capacity));
  if (!v.data) return false;
  v.capacity = vector_initial_capacity;
  return true;
}

// Appends a copy of the element, doubling the capacity when full. On failure the
// vector is left exactly as it was.
template <typename T>
bool vector_append(Vector<T>& v, const T& element) {
  if (v.count == v.capacity) {
    int grown = v.capacity ? v.capacity * 2 : vector_initial_capacity;
    T* data = static_cast<T*>(reallocate(v.data, sizeof(T) * grown));
    if (!data) return false;
    v.data = data;
    v.capacity = grown;
  }
  memcpy(static_cast<void*>(&v.data[v.count]), &element, sizeof(T));
  ++v.count;
  return true;
}

// The element at index i, or none outside 0..count-1.
template <typename T>
T* vector_at(const Vector<T>& v, int i) {
  if (i < 0 || i >= v.count) return nullptr;
  return &v.data[i];
}

// Removes element i, keeping the order of the rest.
template <typename T>
void vector_remove(Vector<T>& v, int i) {
  if (i < 0 || i >= v.count) return;
  memmove(static_cast<void*>(&v.data[i]), &v.data[i + 1], sizeof(T) * (v.count - i - 1));
  --v.count;
}

template <typename T>
void vector_clear(Vector<T>& v) {
  v.count = 0;
}

template <typename T>
void vector_free(Vector<T>& v) {
  release(v.data);
  v.data = nullptr;
  v.count = 0;
  v.capacity = 0;
}
