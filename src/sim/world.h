// The physics world, its contact group and the 160 bike slots.
#pragma once
#include <ode/ode.h>

#include "sim/bike_state.h"

struct PhysicsWorld {
  dWorldID world;
  dJointGroupID contact_group;  // every temporary joint of one tic
  bool ode_initialised;
};

extern PhysicsWorld g_physics;

// One record per slot for the whole run: ODE points into their joint feedback,
// so they never move.
extern BikeState g_bikes[bike_slot_count];

// Whether an ODE configuration text (dGetConfiguration) names a
// double-precision build, which the simulation needs; the library and its
// headers can disagree, so start-up checks the library itself.
bool ode_configuration_usable(const char* configuration);
// The loaded library's check; false with the reason in the buffer.
bool physics_library_usable(char* reason, int size);

// Initialises ODE, creates the world (gravity (0, -32, 0), ODE's default ERP
// and CFM) and the contact group. Returns false with a message on failure.
bool create_physics_world();
// After every bike is destroyed.
void destroy_physics_world();

// Start-up and shutdown entries: the physics world with cleared slots.
bool create_world();
void destroy_world();
void clear_bike_slots();
// Destroys every bike in the slots.
void free_bikes();

// Spreads the tic's parallel work over count threads (0 or less: one per
// core of the machine); the results are the same for any count. Returns the
// count in use.
int set_physics_threads(int count);

// One exact step of 1/128 s, then the contact group is emptied.
void world_step();

// Activity of replayed and remote bikes: above 0.25 the bodies are enabled
// and the bike step simulates the bike.
void activate_bike(BikeState& bike);
void freeze_bike(BikeState& bike);
void wake_bike(BikeState& bike);  // a locally simulated bike touched it
void fade_activity(BikeState& bike);
inline bool bike_simulated(const BikeState& bike) { return bike.physics_activity > 0.25f; }

// Moves all seven bodies by the same vector (ignored unless finite).
void offset_bike(BikeState& bike, float dx, float dy, float dz);
// Gives every body the orientation of the rotation and turns its position
// about the world origin: turns a bike in its rest pose. Ignored for an axis
// or angle that is not finite, or a zero axis.
void rotate_bike(BikeState& bike, float ax, float ay, float az, float angle);
