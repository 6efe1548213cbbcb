// Contacts of wheels (tori) and collision shapes (spheres) with the terrain,
// with track objects and with other bikes, as soft ODE contact joints or
// penalty forces.
#pragma once
#include <ode/ode.h>

#include "sim/bike_state.h"
#include "sim/collision_shape.h"

struct Terrain;

struct TerrainContact {
  float point[3];
  float normal[3];  // unit, away from the ground
  float depth;      // > 0
};

// What a sphere pair test reports.
struct PairContact {
  float point[3];
  float velocity[3];  // of A's body at the point (0 without a body)
  float normal[3];    // from A toward B
  float depth;
};

// Modes of the sphere pair tests.
constexpr int contact_joint_mode = 0;
constexpr int contact_detect_mode = -1;
constexpr int contact_penalty_mode = 1;
// Detects without writing anything at all, so pairs can be probed on many
// threads at once: the shapes must already stand at their bodies' poses
// (place_bike_shapes) and the wheels keep what they hold.
constexpr int contact_probe_mode = -2;

// One triangle (vertices in order, normal (V1 - V0) x (V2 - V0) pointing up).
// Both return the depth (only positive depths are contacts), the point and the
// normal (the wheel's unnormalised), before the normal clean-up.
float sphere_triangle(const float centre[3], float radius, const float v[3][3], float point[3], float normal[3]);
float wheel_triangle(const float centre[3], const float axle[3], float rim_radius, float tire_radius,
                     const float v[3][3], float point[3], float normal[3]);
// A downward normal becomes horizontal, or (0, 1, 0) when nearly vertical; then normalised.
void clean_contact_normal(float normal[3]);

// Whether the terrain tests skip ground out of a body's reach by the
// terrain's height bounds (refresh_height_bounds) before any triangle work.
// They find the same contacts either way; off only to compare.
extern bool g_contact_bounds;

// The deepest contact with the terrain triangles under the sphere or wheel.
bool sphere_terrain_contact(const Terrain& terrain, const float centre[3], float radius, TerrainContact& contact);
// The cells a terrain test visits around a centre with the given reach:
// columns range[0] ... range[1] - 1 and rows range[2] ... range[3] - 1, at
// most max_contact_cells_per_side each way, so one large sphere costs a
// bounded number of triangle tests per tic.
constexpr int max_contact_cells_per_side = 32;
void contact_cell_range(const Terrain& terrain, const float centre[3], float reach, int range[4]);
bool wheel_terrain_contact(const Terrain& terrain, const WheelContact& wheel, TerrainContact& contact);
// The same for a wheel given by its centre and world axle.
bool torus_terrain_contact(const Terrain& terrain, const float centre[3], const float axle[3], float rim_radius,
                           float tire_radius, TerrainContact& contact);

// Spheres of a shape at a body pose into the instance's working array.
void place_shape(ShapeInstance& shape, const dReal* position, const dReal* rotation);

// Every sphere against the terrain; a joint to the world for each touching
// sphere when a body is given. Returns whether any sphere touches.
bool shape_terrain_contacts(const Terrain& terrain, ShapeInstance& shape, dBodyID body, const dReal* position,
                            const dReal* rotation);

// Friction, stiffness and damping of a sphere pair overlapping by depth: the
// smaller of each, the stiffness softened so that it pushes at most 2500 lbf.
void sphere_pair_parameters(const ShapeSphere& a, const ShapeSphere& b, float depth, float& mu, float& k, float& c);

// Sphere A (world centre, owner body or none) against sphere B. Mode 0 makes a
// contact joint, -1 only detects, any other mode applies penalty forces.
bool sphere_pair_contact(const ShapeSphere& a, const float a_centre[3], dBodyID a_body, const ShapeSphere& b,
                         const float b_centre[3], dBodyID b_body, int mode, PairContact* out);

// Every sphere of A against every sphere of B, after a bounding-sphere rejection.
bool shape_shape_contacts(ShapeInstance& a, dBodyID a_body, const dReal* a_position, const dReal* a_rotation,
                          ShapeInstance& b, dBodyID b_body, const dReal* b_position, const dReal* b_rotation,
                          int mode);

// Every sphere of the shape against the wheel's tire; a wheel that does not
// touch the terrain this tic takes the deepest such contact as its own.
bool shape_wheel_contacts(ShapeInstance& shape, dBodyID body, const dReal* position, const dReal* rotation,
                          WheelContact& wheel, int mode);

// The terrain pass of a locally simulated bike before the world step.
bool generate_bike_contacts(const Terrain& terrain, BikeState& bike);

// A bike against a track object's shape (body none for a fixed object). Returns
// the mask of the bike's parts that touched.
int bike_object_contacts(BikeState& bike, ShapeInstance& object, dBodyID body, const dReal* position,
                         const dReal* rotation);

// Radius about the frame position that holds every part of the bike.
float bike_reach(const BikeState& bike);

// Bike A against bike B: joints unless either already had a bike contact this
// tic, penalty forces then. Returns the mask of B's parts that were hit.
int bike_bike_contacts(BikeState& a, BikeState& b, bool one_sided, int clock);
// Every part's shape at its body's present pose.
void place_bike_shapes(BikeState& bike);
// Whether bike_bike_contacts would find the two touching, reading only: both
// bikes' shapes placed at their present poses. The caller has already kept
// the pair to bikes within their reaches (bike_reach), as the pair pass does
// from values it computes once a tic; bikes farther apart give false anyway.
bool bikes_touch(const BikeState& a, const BikeState& b);

// Whether any wheel or shape of the bike touches the terrain; makes no joints
// and changes nothing (placing a bike).
bool bike_touches_terrain(const Terrain& terrain, BikeState& bike);
// Raises the bike by 0.25 ft at a time until it touches nothing.
void lift_bike_clear_of_terrain(const Terrain& terrain, BikeState& bike);

// Geometric wheel contacts of a bike that is not simulated here, once per tic.
void refresh_wheel_contacts(const Terrain& terrain, BikeState& bike, int clock);
