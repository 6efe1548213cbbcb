// Collision shapes: lists of spheres read from ".shp" files, shared by name,
// and the per-use instances that hold the spheres' world centres.
#pragma once
#include <cstddef>

struct ShapeSphere {
  float centre[3];  // in the owning body's axes
  float radius;
  float friction;
  float stiffness;
  float damping;
};

struct CollisionShape {
  int count;
  ShapeSphere* spheres;
  float bound;  // largest |centre| + radius
};

struct ShapeInstance {
  const CollisionShape* shape;  // none: the part has no collisions
  float (*world_centres)[3];    // working array, one entry per sphere
};

// Largest sphere count a shape file may give.
constexpr int max_shape_spheres = 4096;
// Largest sphere radius in feet: far more than any bike, rider or track
// object needs, and the terrain test's cost grows with it.
constexpr float max_shape_sphere_radius = 64;

// Reads a shape file's text (with the text scanner) into a new shape. A count that is negative
// or above max_shape_spheres, a value that fails to parse, is not finite or is
// out of range, a radius above max_shape_sphere_radius, or a negative radius,
// friction, stiffness or damping makes the
// file unusable: returns none and shows a message naming the file.
CollisionShape* parse_collision_shape(const char* text, size_t length, const char* name);
struct Stream;
CollisionShape* read_collision_shape(Stream* stream, const char* name);
void free_collision_shape(CollisionShape* shape);

// The shape of a data file, loaded once and cached by name for the rest of the
// run (an unusable or missing file is remembered as none).
const CollisionShape* load_collision_shape(const char* name);
// Empties the cache (shutdown).
void free_collision_shapes();

// An instance of the shape (none gives an instance without collisions).
ShapeInstance make_shape_instance(const CollisionShape* shape);
void free_shape_instance(ShapeInstance& instance);
