/*
 * Turns sphere-list text into CollisionShape records, caches shapes loaded from files by name, and
 * makes per-use instances. read_collision_shape does the parsing and checking for both the memory
 * path (parse_collision_shape) and the file path (load_collision_shape); a rejected value frees
 * the partly built shape and yields none. The cache keeps every name asked for, failures included,
 * until free_collision_shapes releases its shapes, so the pointers it hands out stay valid until
 * then. Instances borrow the shape and own only their world-centre array.
 */
#include "sim/collision_shape.h"

#include <cmath>
#include <cstring>

#include "base/intern.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/vector.h"
#include "data/files.h"
#include "data/scan.h"
#include "data/stream.h"

namespace {

// Values beyond this would overflow the squared distances of the contact tests.
constexpr float max_shape_value = 1e6f;

// One cached lookup; shape is none for a file that could not be opened or was rejected.
struct ShapeCacheEntry {
  const char* name;  // interned
  CollisionShape* shape;
};

// Searched linearly by name; entries are only appended, and all go at once in
// free_collision_shapes.
Vector<ShapeCacheEntry> g_shape_cache;

}  // namespace

CollisionShape* read_collision_shape(Stream* stream, const char* name) {
  int count;
  if (scan(stream, "%d", &count) != 1) {
    show_messagef("Collision shape '%.200s' unusable: no sphere count", name);
    return nullptr;
  }
  if (count < 0 || count > max_shape_spheres) {
    show_messagef("Collision shape '%.200s' unusable: bad sphere count %d", name, count);
    return nullptr;
  }
  CollisionShape* shape = static_cast<CollisionShape*>(allocate_or_die(sizeof(CollisionShape)));
  shape->count = count;
  // At least one slot is allocated, so a zero-sphere shape still gets its own array.
  shape->spheres = static_cast<ShapeSphere*>(allocate_or_die(sizeof(ShapeSphere) * (count ? count : 1)));
  shape->bound = 0;
  for (int k = 0; k < count; ++k) {
    ShapeSphere& sphere = shape->spheres[k];
    const char* problem = nullptr;
    if (scan(stream, "%f %f %f", &sphere.centre[0], &sphere.centre[1], &sphere.centre[2]) != 3 ||
        scan(stream, "%f %f %f %f", &sphere.radius, &sphere.friction, &sphere.stiffness, &sphere.damping) != 4) {
      problem = "value missing or not a number";
    } else {
      const float values[7] = {sphere.centre[0], sphere.centre[1],  sphere.centre[2], sphere.radius,
                               sphere.friction,  sphere.stiffness, sphere.damping};
      // The three centre coordinates need only be finite and within ±max_shape_value; indices 3 to
      // 6 (radius, friction, stiffness, damping) must also be non-negative. The loop stops at the
      // first problem found.
      for (int v = 0; v < 7 && !problem; ++v) {
        if (!std::isfinite(values[v]) || fabsf(values[v]) > max_shape_value)
          problem = "value out of range";
        else if (v >= 3 && values[v] < 0)
          problem = "negative value";
      }
      if (!problem && sphere.radius > max_shape_sphere_radius) problem = "radius above 64 ft";
    }
    if (problem) {
      // Spheres are counted from 1 in the message, so the first bad sphere reads as "sphere 1".
      show_messagef("Collision shape '%.200s' unusable: sphere %d: %s", name, k + 1, problem);
      free_collision_shape(shape);
      return nullptr;
    }
    const float* c = sphere.centre;
    // bound grows to the farthest reach of any sphere from the body origin: centre (3, 4, 0) with
    // radius 1 gives 5 + 1 = 6. A shape with no spheres keeps bound 0.
    float reach = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) + sphere.radius;
    if (reach > shape->bound) shape->bound = reach;
  }
  return shape;
}

CollisionShape* parse_collision_shape(const char* text, size_t length, const char* name) {
  Stream* stream = open_memory_stream(text, length);
  // A memory stream that cannot be opened is treated as running out of memory.
  if (!stream) fatal_out_of_memory();
  CollisionShape* shape = read_collision_shape(stream, name);
  close_data(stream);
  return shape;
}

void free_collision_shape(CollisionShape* shape) {
  if (!shape) return;
  release(shape->spheres);
  release(shape);
}

const CollisionShape* load_collision_shape(const char* name) {
  if (!name || !name[0]) return nullptr;
  for (int k = 0; k < g_shape_cache.count; ++k)
    if (strcmp(g_shape_cache.data[k].name, name) == 0) return g_shape_cache.data[k].shape;
  CollisionShape* shape = nullptr;
  if (!safe_data_name(name)) {
    // safe_data_name has said why
  } else if (Stream* stream = open_data(name, "rb")) {
    shape = read_collision_shape(stream, name);
    close_data(stream);
  } else {
    show_messagef("Can't open collision shape '%.200s'", name);
  }
  // A failed load is cached as none too, so its message appears once and the file is not read
  // again.
  ShapeCacheEntry entry{intern(name), shape};
  if (!vector_append(g_shape_cache, entry)) fatal_out_of_memory();
  return shape;
}

void free_collision_shapes() {
  for (int k = 0; k < g_shape_cache.count; ++k) free_collision_shape(g_shape_cache.data[k].shape);
  vector_free(g_shape_cache);
}

ShapeInstance make_shape_instance(const CollisionShape* shape) {
  ShapeInstance instance{shape, nullptr};
  if (shape) {
    // The same minimum of one slot as the sphere array, so a count of 0 still gets an array.
    instance.world_centres =
        static_cast<float (*)[3]>(allocate_or_die(sizeof(float[3]) * (shape->count ? shape->count : 1)));
  }
  return instance;
}

void free_shape_instance(ShapeInstance& instance) {
  release(instance.world_centres);
  instance.world_centres = nullptr;
  instance.shape = nullptr;
}
