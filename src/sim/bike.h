// Building a bike and its rider from a bike type: bodies, masses, joints, the
// rider springs; resetting it to its rest pose and destroying it.
#pragma once
#include "sim/bike_state.h"
#include "sim/bike_types.h"

// Rider mass distribution given at construction: the rider body's share of the rider mass.
constexpr float default_rider_mass_distribution = 1.0f / 3.0f;

// What the drawing side makes and frees with a bike (its textures, models and
// number plate). The simulation only calls through these when they are set.
struct BikeGraphicsHooks {
  void (*create)(BikeState& bike, const char* rider_texture, const char* head_texture, const char* bike_texture,
                 const char* wheel_texture);
  void (*release)(BikeState& bike);
};
extern BikeGraphicsHooks g_bike_graphics_hooks;

// Builds the bike in g_bikes[slot] (destroying what the slot held) from the
// model, falling back by name with a message when no model matches. Returns
// none for a slot outside 0 ... 159 or when the physics world does not exist.
// The texture names are the rider's choices for the bike drawing.
BikeState* create_bike(const char* model, int slot, bool locally_simulated, const char* number_text,
                       const char* rider_texture = nullptr, const char* head_texture = nullptr,
                       const char* bike_texture = nullptr, const char* wheel_texture = nullptr);

// Back to the rest pose (about the origin, identity orientations, at rest) and
// a fresh state; the rider sits on the frame again.
void reset_bike(BikeState& bike);

// Destroys joints, bodies and shape instances; the slot becomes empty.
void destroy_bike(BikeState& bike);

// Clamps d to 0.33 ... 0.5 and re-sets the masses of the frame and the rider.
void set_rider_mass_distribution(BikeState& bike, float d);

// Attaches rider_mount between the rider and the frame again, its anchor and
// axes taken from the frame's current pose.
void attach_rider_mount(BikeState& bike);

// The rider position springs and the rider_mount damping of one bike step.
void rider_spring_step(BikeState& bike);

inline const BikeType& type_of(const BikeState& bike) { return bike_types[bike.bike_type]; }

