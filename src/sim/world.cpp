/*
 * Owns the ODE world, its per-tic contact joint group and the global array of bike slots, with
 * create and destroy calls that bracket the run and a start-up check that the loaded ODE is a
 * double-precision build. world_step advances one tic and then drops that tic's contact joints. An
 * adapter plugs the project's task scheduler into ODE's threading interface so island stepping
 * spreads over the worker pool. The remaining calls enable or disable a bike's bodies by an
 * activity level, and move or turn all of a bike's bodies together.
 */
#include "sim/world.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "platform/task_graph.h"
#include "platform/workers.h"
#include "sim/bike.h"
#include "sim/collision_shape.h"
#include "sim/physics_tic.h"

PhysicsWorld g_physics;

namespace {
// Declared ahead because destroy_physics_world calls it before the anonymous namespace below
// defines it.
void stop_ode_threads();
}  // namespace
BikeState g_bikes[bike_slot_count];

// Each match is tested for a space or the text's end on both sides, so a token such as
// ODE_double_precision_x does not count; the search resumes past each rejected match.
bool ode_configuration_usable(const char* configuration) {
  if (!configuration) return false;
  // Space-separated tokens; match whole ones only.
  const char* wanted = "ODE_double_precision";
  size_t n = strlen(wanted);
  for (const char* p = configuration; (p = strstr(p, wanted)) != nullptr; p += n) {
    bool starts = p == configuration || p[-1] == ' ';
    bool ends = p[n] == 0 || p[n] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

bool physics_library_usable(char* reason, int size) {
  // Both must hold: the headers' dReal is double and the loaded library reports the
  // double-precision token.
  if (sizeof(dReal) == sizeof(double) && ode_configuration_usable(dGetConfiguration())) return true;
  // The reason is truncated to the buffer size by snprintf.
  snprintf(reason, size_t(size),
           "The physics library (ODE) on this system is built for single precision; ZQ Simulator needs its "
           "double-precision build\n");
  return false;
}

// Returns at once if a world exists. ODE initialisation is kept in its own flag, so a world can be
// made again without initialising ODE twice; thread data is allocated for the calling thread.
bool create_physics_world() {
  if (g_physics.world) return true;
  if (!g_physics.ode_initialised) {
    if (!dInitODE2(0)) {
      show_message("Can't initialise the physics library");
      return false;
    }
    dAllocateODEDataForThread(dAllocateMaskAll);
    g_physics.ode_initialised = true;
  }
  g_physics.world = dWorldCreate();
  // Gravity points down the negative y axis.
  dWorldSetGravity(g_physics.world, 0, -32, 0);
  g_physics.contact_group = dJointGroupCreate(0);
  return true;
}

// The threading implementation is detached while the world still exists; the group goes before the
// world, and the handles are nulled so a second call does nothing more.
void destroy_physics_world() {
  stop_ode_threads();
  if (g_physics.contact_group) dJointGroupDestroy(g_physics.contact_group);
  if (g_physics.world) dWorldDestroy(g_physics.world);
  g_physics.contact_group = nullptr;
  g_physics.world = nullptr;
  if (g_physics.ode_initialised) dCloseODE();
  g_physics.ode_initialised = false;
}

bool create_world() {
  // Only slots not occupied are zeroed, so this is harmless with live bikes.
  clear_bike_slots();
  return create_physics_world();
}

void destroy_world() {
  // Bikes are destroyed first, while the world their bodies live in still exists; collision shapes
  // are freed last.
  free_bikes();
  free_contact_buffers();
  stop_workers();
  destroy_physics_world();
  free_collision_shapes();
}

namespace {

// ODE's island stepping spread over the worker pool. ODE's own threaded
// implementation was no use here: the thread that steps the world only
// waits, and when one island's stages run on several threads at once they
// race (a later stage's scratch overwrites the constraint mixing another
// thread is still reading), so results came out different from one thread.
// Our scheduler runs every call an island posts on the thread that stepped
// into it, one after another, so only whole islands run side by side.
dMutexGroupID ode_alloc_mutexes(dThreadingImplementationID, dmutexindex_t count, const char* const*) {
  // ODE's handles are opaque, so each callback here only casts them to and from the scheduler's
  // own types.
  return reinterpret_cast<dMutexGroupID>(create_task_mutexes(count));
}
void ode_free_mutexes(dThreadingImplementationID, dMutexGroupID group) {
  free_task_mutexes(reinterpret_cast<TaskMutexes*>(group));
}
void ode_lock_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index) {
  lock_task_mutex(reinterpret_cast<TaskMutexes*>(group), index);
}
void ode_unlock_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index) {
  unlock_task_mutex(reinterpret_cast<TaskMutexes*>(group), index);
}
dCallWaitID ode_alloc_wait(dThreadingImplementationID) { return reinterpret_cast<dCallWaitID>(create_task_wait()); }
void ode_reset_wait(dThreadingImplementationID, dCallWaitID wait) {
  reset_task_wait(reinterpret_cast<TaskWait*>(wait));
}
void ode_free_wait(dThreadingImplementationID, dCallWaitID wait) { free_task_wait(reinterpret_cast<TaskWait*>(wait)); }

// The scheduler holds the function as a plain pointer; this trampoline restores ODE's call type
// and passes the task itself as the releasee, so ODE can make later posts depend on it.
int ode_call(void (*function)(), void* context, size_t index, TaskCall* self) {
  auto call = reinterpret_cast<dThreadedCallFunction*>(function);
  return call(context, index, reinterpret_cast<dCallReleaseeID>(self));
}

// posted may be null when ODE does not need the new call's handle.
void ode_post(dThreadingImplementationID, int* fault, dCallReleaseeID* posted, ddependencycount_t dependencies,
              dCallReleaseeID dependent, dCallWaitID wait, dThreadedCallFunction* function, void* context,
              dcallindex_t index, const char*) {
  TaskCall* call = post_task(fault, dependencies, reinterpret_cast<TaskCall*>(dependent),
                             reinterpret_cast<TaskWait*>(wait), ode_call, reinterpret_cast<void (*)()>(function),
                             context, index);
  if (posted) *posted = reinterpret_cast<dCallReleaseeID>(call);
}

// The change may be negative, releasing dependencies.
void ode_alter(dThreadingImplementationID, dCallReleaseeID call, ddependencychange_t change) {
  alter_task_dependencies(reinterpret_cast<TaskCall*>(call), long(change));
}

// The timeout is ignored: this always blocks until the wait is signalled and then reports 1 in
// status.
void ode_wait(dThreadingImplementationID, int* status, dCallWaitID wait, const dThreadedWaitTime*, const char*) {
  wait_task(reinterpret_cast<TaskWait*>(wait));
  if (status) *status = 1;
}

unsigned ode_thread_count(dThreadingImplementationID) { return unsigned(worker_count()); }
// Nothing is reserved; success is reported.
int ode_preallocate(dThreadingImplementationID, ddependencycount_t) { return 1; }

// The entries must follow the order of dThreadingFunctionsInfo's fields, starting with its size.
const dThreadingFunctionsInfo g_ode_threading = {
    sizeof(dThreadingFunctionsInfo), ode_alloc_mutexes, ode_free_mutexes, ode_lock_mutex, ode_unlock_mutex,
    ode_alloc_wait,                  ode_reset_wait,    ode_free_wait,    ode_post,       ode_alter,
    ode_wait,                        ode_thread_count,  ode_preallocate,
};

// The implementation handle is never looked at: any non-null value serves.
dThreadingImplementationID ode_threading_handle() {
  static char handle;
  return reinterpret_cast<dThreadingImplementationID>(&handle);
}

void stop_ode_threads() {
  // A null implementation returns the world to single-threaded stepping.
  if (g_physics.world) dWorldSetStepThreadingImplementation(g_physics.world, nullptr, nullptr);
}

void start_ode_threads(int count) {
  stop_ode_threads();
  // Any earlier implementation is detached first, so a count of 1 or no world leaves stepping
  // single-threaded.
  if (count <= 1 || !g_physics.world) return;
  dWorldSetStepThreadingImplementation(g_physics.world, &g_ode_threading, ode_threading_handle());
  dWorldSetStepIslandsProcessingMaxThreadCount(g_physics.world, unsigned(count));
}

}  // namespace

int set_physics_threads(int count) {
  // The worker pool may grant a different count than asked; ODE is given the count actually in
  // use.
  int used = set_worker_count(count > 0 ? count : machine_cores());
  start_ode_threads(used);
  log_printf("Simulation threads: %d\n", used);
  return used;
}

void clear_bike_slots() {
  for (int slot = 0; slot < bike_slot_count; ++slot) {
    // Occupied slots are left intact so the addresses ODE holds into their feedback stay valid.
    if (g_bikes[slot].occupied) continue;
    memset(static_cast<void*>(&g_bikes[slot]), 0, sizeof(BikeState));
  }
}

void free_bikes() {
  for (int slot = 0; slot < bike_slot_count; ++slot)
    if (g_bikes[slot].occupied) destroy_bike(g_bikes[slot]);
}

void world_step() {
  if (!g_physics.world) return;
  // Contacts made for this tic live for one step only.
  dWorldStep(g_physics.world, seconds_per_tic);
  dJointGroupEmpty(g_physics.contact_group);
}

namespace {

// Bodies of a bike that was not simulated have their accumulated force and torque cleared before
// they may be enabled, so nothing gathered while idle is applied. The activity is stored first,
// then every body is enabled above 0.25 and disabled otherwise, the same threshold bike_simulated
// uses.
void set_activity(BikeState& bike, float activity) {
  bool was_simulated = bike_simulated(bike);
  if (!was_simulated) {
    for (dBodyID body : bike.bodies) {
      if (!body) continue;
      dBodySetForce(body, 0, 0, 0);
      dBodySetTorque(body, 0, 0, 0);
    }
  }
  bike.physics_activity = activity;
  for (dBodyID body : bike.bodies) {
    if (!body) continue;
    if (activity > 0.25f)
      dBodyEnable(body);
    else
      dBodyDisable(body);
  }
  // A bike coming back to life is judged against its own velocity, not a stale
  // history, or the crash test could throw its rider off at once.
  if (!was_simulated && bike_simulated(bike) && bike.bodies[body_rider]) {
    const dReal* v = dBodyGetLinearVel(bike.bodies[body_rider]);
    // Every history entry is set to the rider's present velocity.
    for (float* entry : bike.rider_velocity_history)
      entry[0] = float(v[0]), entry[1] = float(v[1]), entry[2] = float(v[2]);
  }
}

}  // namespace

void activate_bike(BikeState& bike) { set_activity(bike, 1); }
void freeze_bike(BikeState& bike) { set_activity(bike, 0); }

// Above 0.25 nothing changes; an activity of exactly 0 becomes 1, and any other value becomes
// 0.25.
void wake_bike(BikeState& bike) {
  float a = bike.physics_activity;
  if (a > 0.25f) return;
  set_activity(bike, a == 0 ? 1.0f : 0.25f);
}

// Each call lowers the activity by one tic, clamped to 0 ... 1. From 1 it reaches 0.25 on the 96th
// call, when the bodies are disabled, and 0 on the 128th.
void fade_activity(BikeState& bike) {
  float a = bike.physics_activity;
  if (a == 0) return;
  a -= float(seconds_per_tic);
  set_activity(bike, a < 0 ? 0 : (a > 1 ? 1 : a));
}

void offset_bike(BikeState& bike, float dx, float dy, float dz) {
  // A non-finite offset leaves every body where it was.
  if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dz)) return;
  for (dBodyID body : bike.bodies) {
    if (!body) continue;
    const dReal* p = dBodyGetPosition(body);
    dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
  }
}

void rotate_bike(BikeState& bike, float ax, float ay, float az, float angle) {
  if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(az) || !std::isfinite(angle)) return;
  // A zero axis is rejected before dRFromAxisAndAngle, which divides by the axis length.
  if (ax * ax + ay * ay + az * az <= 0) return;
  dMatrix3 r;
  dRFromAxisAndAngle(r, ax, ay, az, angle);
  for (dBodyID body : bike.bodies) {
    if (!body) continue;
    const dReal* p = dBodyGetPosition(body);
    dVector3 turned;
    dMultiply0_331(turned, r, p);
    // The rotation is set outright, not composed with the body's current one, which is why this
    // suits a bike in its rest pose.
    dBodySetRotation(body, r);
    dBodySetPosition(body, turned[0], turned[1], turned[2]);
  }
}
