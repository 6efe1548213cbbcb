// The per-slot bike record and the wheel contact record.
#pragma once
#include <ode/ode.h>

#include "base/tic.h"
#include "base/vector.h"

#include "sim/collision_shape.h"
#include "sim/deformation_state.h"

constexpr int bike_slot_count = 160;

// The seven bodies of a bike, in the order of `bodies`; also the order of the
// collision shapes in `shapes`.
enum BikeBody {
  body_frame,
  body_front_wheel,
  body_rear_wheel,
  body_fork_upper,
  body_fork_lower,
  body_swingarm,
  body_rider,
  bike_body_count
};

enum BikeJoint {
  joint_front_axle,
  joint_rear_axle,
  joint_steering_head,
  joint_fork_slider,
  joint_swingarm_pivot,
  joint_rider_mount,
  bike_joint_count
};

// Masks of the parts a collision test touched.
enum BikePartMask {
  part_frame = 1,
  part_front_wheel = 2,
  part_rear_wheel = 4,
  part_fork_upper = 8,
  part_fork_lower = 0x10,
  part_swingarm = 0x20,
  part_rider = 0x40,
};

// The nine controls of a bike, in the order of `controls`.
enum BikeControl {
  throttle_control,
  clutch_control,
  front_brake_control,
  rear_brake_control,
  steer_control,
  sit_dab_control,
  dab_extension_control,
  back_up_control,
  lean_control,
  bike_control_count
};

enum ForkParam {
  fork_compression_coeff,
  fork_compression_offset,
  fork_rebound_coeff,
  fork_rebound_offset,
  fork_spring_rate,
  fork_preload,
  fork_air_gap,
  fork_param_count
};

enum ShockParam {
  shock_compression_coeff,
  shock_compression_offset,
  shock_rebound_coeff,
  shock_rebound_offset,
  shock_spring_rate,
  shock_preload,
  shock_param_count
};

enum RiderSpring { rider_yspring, rider_ydamping, rider_zspring, rider_zdamping, rider_spring_count };

enum Stability {
  roll_damping,
  leveling,
  roll_limit_factor,
  roll_limit_angle,
  steering_damping,
  steering_strength,
  max_steering_force,
  direct_steering,
  slow_damping_speed,
  slow_damping_factor,
  land_damping_falloff,
  land_damping_factor,
  auto_clutch_rpms,
  brake_torque,
  rear_brake_torque,
  max_dab_speed,
  full_lock_speed,
  restricted_lock_speed,
  restricted_lock,
  stability_count
};

// Bits of BikeState::flags.
enum BikeFlag {
  flag_direct_steering = 1,
  flag_stop_wheelies = 6,  // two bits: 2 throttle cut in wheelies, 4 stoppie prevention
  flag_front_antilock = 8,
  flag_rear_antilock = 0x10,
  flag_auto_shift = 0x20,
  flag_auto_dab = 0x40,
  flag_auto_align = 0x80,
};

struct WheelContact {
  dBodyID body;
  float axle[3];  // in the wheel's own axes
  float rim_radius;
  float tire_radius;
  float position[3];
  float velocity[3];
  float normal[3];
  float depth;  // > 0 when the wheel touches this tic
  dJointFeedback feedback;
};

// One point of a robot line, every 32 tics of the run it was recorded from:
// chassis position, speed (negated while both wheels are off the ground) and
// lean (radians, positive leaning left).
struct LinePoint {
  float x, y, z;
  float speed;
  float lean;
};

// What a robot rider carries from tic to tic.
struct RobotState {
  Vector<LinePoint> path;  // the points of the lines chosen so far, in order
  int target;              // N: the path point steered for
  int last_advance_tic;    // when N last moved on
  int recovery;            // 0 riding normally ... 3 just lost
  float start_timer;       // seconds; the start procedure's timer
  float last_throttle;
  int grip_slow_tic;       // the last grip-limited slow-down
  int line_ids[4];         // the line ridden in each of the last four segments, by segment mod 4; 0 none
  int segment;             // the segment the path's last line covers; -1 before the first choice
  int personality;         // index into robot_personalities
  int next_choice_tic;     // a segment without lines is asked again from this tic
  int tangle_tic;          // first tic of unbroken contact with another bike; -1 none
};

struct FootState {
  float position[3];
  float velocity[3];
};

struct BikeState {
  int bike_type;
  dBodyID bodies[bike_body_count];
  dJointID joints[bike_joint_count];
  dJointFeedback joint_feedback[bike_joint_count];
  WheelContact front_contact;
  WheelContact rear_contact;
  float controls[bike_control_count];
  int gear;
  int last_shift;
  float driveline_phase;
  float engine_speed;
  float final_drive;
  float fork_params[fork_param_count];
  float shock_params[shock_param_count];
  float rider_spring[rider_spring_count];

  // Race bookkeeping of the timing gates, the race session and the robot
  // riders goes here.
  RobotState robot;

  float total_mass;
  float stability[stability_count];

  // Collision shapes per body (none for a part whose shape file is missing).
  // The bike's models and textures go beside them.
  ShapeInstance shapes[bike_body_count];
  char number_text[8];

  int slot;
  int last_collision_tic;
  // A bike this one does not collide with until they are apart; -1 none.
  // The robot riders set it to come out of a tangle (race/robot_control.cpp).
  int untangle_slot;
  int rider_down;
  float landing_damping;
  int descent_tic;
  int landing_tic;
  int crash_timer;
  int crash_count;
  FootState feet[2];  // left, right
  float rider_velocity_history[4][3];
  int finished;
  float collision_timer;
  float dab_torque_scale;
  float physics_activity;
  WheelErosion front_erosion;
  WheelErosion rear_erosion;
  int arcade;
  int contact_refresh_tic;
  unsigned char flags;
  unsigned char locally_simulated : 1;

  // Set by construction, cleared by destruction.
  bool occupied;
};

inline dBodyID bike_body(const BikeState& bike, BikeBody b) { return bike.bodies[b]; }
inline bool rider_crashed(const BikeState& bike) { return bike.crash_timer > 0; }
