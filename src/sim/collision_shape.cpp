#include "sim/collision_shape.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/intern.h"
#include "core/memory.h"
#include "core/messages.h"
#include "core/vector.h"
#include "data/files.h"

namespace {

// Values beyond this would overflow the squared distances of the contact tests.
constexpr float max_shape_value = 1e6f;

struct ShapeCacheEntry {
  const char* name;  // interned
  CollisionShape* shape;
};

Vector<ShapeCacheEntry> g_shape_cache;

// A number as the text scanner reads it: white space, optional sign, digits,
// optional fraction and exponent. Infinity and not-a-number texts do not parse.
struct NumberReader {
  const char* at;
  const char* end;

  void skip_space() {
    while (at < end && isspace(static_cast<unsigned char>(*at))) ++at;
  }

  // The token of a number, or false when no digits are there.
  bool token(std::string& text, bool integer) {
    skip_space();
    const char* p = at;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    int digits = 0;
    while (p < end && isdigit(static_cast<unsigned char>(*p))) ++p, ++digits;
    if (!integer && p < end && *p == '.') {
      ++p;
      while (p < end && isdigit(static_cast<unsigned char>(*p))) ++p, ++digits;
    }
    if (digits == 0) return false;
    if (!integer && p < end && (*p == 'e' || *p == 'E')) {
      const char* q = p + 1;
      if (q < end && (*q == '+' || *q == '-')) ++q;
      if (q < end && isdigit(static_cast<unsigned char>(*q))) {
        while (q < end && isdigit(static_cast<unsigned char>(*q))) ++q;
        p = q;
      }
    }
    text.assign(at, p);
    at = p;
    return true;
  }

  bool read_int(long long& value) {
    std::string text;
    if (!token(text, true)) return false;
    if (text.size() > 18) {
      value = text[0] == '-' ? -1 : (1LL << 40);  // saturated either way
      return true;
    }
    value = strtoll(text.c_str(), nullptr, 10);
    return true;
  }

  bool read_float(float& value) {
    std::string text;
    if (!token(text, false)) return false;
    value = strtof(text.c_str(), nullptr);
    return true;
  }
};

bool read_file_text(const char* name, std::string& text) {
  const char* relative = name[0] == '@' ? name + 1 : name;
  for (int k = 0; k < data_directory_count(); ++k) {
    const char* dir = data_directory(k);
    if (!dir) continue;
    std::string path = std::string(dir) + relative;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) continue;
    char buffer[4096];
    size_t got;
    text.clear();
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    fclose(file);
    return true;
  }
  return false;
}

}  // namespace

CollisionShape* parse_collision_shape(const char* text, size_t length, const char* name) {
  NumberReader reader{text, text + length};
  long long count;
  if (!reader.read_int(count)) {
    show_messagef("Collision shape '%.200s' unusable: no sphere count", name);
    return nullptr;
  }
  if (count < 0 || count > max_shape_spheres) {
    show_messagef("Collision shape '%.200s' unusable: bad sphere count %lld", name, count);
    return nullptr;
  }
  CollisionShape* shape = static_cast<CollisionShape*>(allocate_or_die(sizeof(CollisionShape)));
  shape->count = int(count);
  shape->spheres = static_cast<ShapeSphere*>(allocate_or_die(sizeof(ShapeSphere) * (count ? count : 1)));
  shape->bound = 0;
  for (int s = 0; s < shape->count; ++s) {
    ShapeSphere& sphere = shape->spheres[s];
    float* values[7] = {&sphere.centre[0], &sphere.centre[1], &sphere.centre[2], &sphere.radius,
                        &sphere.friction,  &sphere.stiffness, &sphere.damping};
    for (int v = 0; v < 7; ++v) {
      const char* problem = nullptr;
      if (!reader.read_float(*values[v]))
        problem = "value missing or not a number";
      else if (!std::isfinite(*values[v]) || fabsf(*values[v]) > max_shape_value)
        problem = "value out of range";
      else if (v >= 3 && *values[v] < 0)
        problem = "negative value";
      if (problem) {
        show_messagef("Collision shape '%.200s' unusable: sphere %d: %s", name, s + 1, problem);
        free_collision_shape(shape);
        return nullptr;
      }
    }
    const float* c = sphere.centre;
    float reach = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) + sphere.radius;
    if (reach > shape->bound) shape->bound = reach;
  }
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
  std::string text;
  if (read_file_text(name, text))
    shape = parse_collision_shape(text.data(), text.size(), name);
  else
    show_messagef("Can't open collision shape '%.200s'", name);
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
