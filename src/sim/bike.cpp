/*
 * Builds, resets and removes the seven-body ODE bike in a slot, and drives the springs that keep
 * the rider on the seat. create_bike picks a type, creates the bodies at their rest positions with
 * identity rotation, gives them masses from the type, and then joins them. The joint anchors are
 * passed in world coordinates, so they rely on the bodies still being in that rest pose.
 * reset_bike returns every body to that pose, clears the ride state and reattaches the rider
 * mount, and it acts only on an occupied bike. Each call to rider_spring_step adds two soft
 * contacts between rider and frame and sets the mount's damping.
 */
#include "sim/bike.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "sim/contact_joint.h"
#include "sim/rider_controls.h"
#include "sim/suspension.h"
#include "sim/world.h"

namespace {

const float* rest_position(const BikeType& t, int body) {
  switch (body) {
    case body_frame: return t.frame_pos;
    case body_front_wheel: return t.front_wheel_pos;
    case body_rear_wheel: return t.rear_wheel_pos;
    case body_fork_upper: return t.fork_upper_pos;
    case body_fork_lower: return t.fork_lower_pos;
    case body_swingarm: return t.swingarm_pos;
    default: return t.rider_pos;
  }
}

// The shape file of each body, in body order.
constexpr BikeFile shape_files[bike_body_count] = {file_frame_shape,      file_front_wheel_shape, file_rear_wheel_shape,
                                                   file_fork_upper_shape, file_fork_lower_shape,  file_swingarm_shape,
                                                   file_rider_shape};

// A sum of symmetric parts can leave a centre of mass a rounding error away
// from the body origin, which ODE refuses.
void centre_mass(dMass& m) { dMassTranslate(&m, -m.c[0], -m.c[1], -m.c[2]); }

void wheel_mass(dMass& total, float hub_mass, float hub_radius, float ring_mass, float rim_radius,
                float tire_radius) {
  // The hub is a solid sphere, and the tyre is sixteen spheres sharing ring_mass on a circle of
  // rim_radius in the y-z plane, so the axle is x.
  dMassSetSphereTotal(&total, hub_mass, hub_radius);
  dMatrix3 step;
  dRFromAxisAndAngle(step, 1, 0, 0, M_PI / 8);
  dMass piece;
  dMassSetSphereTotal(&piece, ring_mass / 16, tire_radius);
  dMassTranslate(&piece, 0, rim_radius, 0);
  // Each pass after the first turns the piece a further pi/8 about x, so the sixteen pieces cover
  // 16 * pi/8 = 2pi at rim_radius.
  for (int k = 0; k < 16; ++k) {
    if (k > 0) dMassRotate(&piece, step);
    dMassAdd(&total, &piece);
  }
  centre_mass(total);
}

void fork_mass(dMass& total, const BikeType& t) {
  dMass leg;
  float x = t.fork_leg_spacing / 2;
  // Each leg is a cylinder along z (direction 2) with half the fork mass, set half the leg spacing
  // to each side.
  dMassSetCylinderTotal(&total, t.fork_mass / 2, 2, t.fork_leg_spacing / 8, t.fork_leg_length * 2 / 3);
  dMassTranslate(&total, x, 0, 0);
  dMassSetCylinderTotal(&leg, t.fork_mass / 2, 2, t.fork_leg_spacing / 8, t.fork_leg_length * 2 / 3);
  dMassTranslate(&leg, -x, 0, 0);
  dMassAdd(&total, &leg);
  float vy = t.fork_lower_pos[1] - t.fork_upper_pos[1];
  float vz = t.fork_lower_pos[2] - t.fork_upper_pos[2];
  dMatrix3 rake;
  // Both legs are tilted about x by the rake angle of the fork line in the y-z plane; both fork
  // bodies get this same mass.
  dRFromAxisAndAngle(rake, 1, 0, 0, atanf(vz / vy));
  dMassRotate(&total, rake);
  centre_mass(total);
}

// Two side boxes sharing the swingarm mass.
void swingarm_mass(dMass& total, const BikeType& t) {
  float s = t.frame_box[0] / 4;
  float w[3];
  for (int m = 0; m < 3; ++m) w[m] = t.rear_wheel_pos[m] - t.swingarm_pivot[m];
  float length = sqrtf(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  dMass side;
  // Each box is a quarter of the frame width square and as long as the pivot-to-rear-axle
  // distance.
  dMassSetBoxTotal(&total, t.swingarm_mass / 2, s, s, length);
  dMassTranslate(&total, t.frame_box[0] / 2, 0, 0);
  dMassSetBoxTotal(&side, t.swingarm_mass / 2, s, s, length);
  dMassTranslate(&side, -t.frame_box[0] / 2, 0, 0);
  dMassAdd(&total, &side);
  dMatrix3 tilt;
  dRFromAxisAndAngle(tilt, 1, 0, 0, -atanf(w[1] / w[2]));
  dMassRotate(&total, tilt);
  centre_mass(total);
}

void set_frame_and_rider_mass(BikeState& bike, float d) {
  const BikeType& t = type_of(bike);
  dMass m;
  // d is the rider body's share of the rider mass and the frame box carries the rest, so the total
  // does not depend on d: with d = 0.4 and rider mass 150, the rider body gets 60 and the frame
  // its own mass plus 90.
  dMassSetBoxTotal(&m, t.frame_mass + (1 - d) * t.rider_mass, t.frame_box[0], t.frame_box[1], t.frame_box[2]);
  dBodySetMass(bike.bodies[body_frame], &m);
  dMassSetSphereTotal(&m, d * t.rider_mass, 1);
  dBodySetMass(bike.bodies[body_rider], &m);
}

void sum_masses(BikeState& bike) {
  float total = 0;
  for (dBodyID body : bike.bodies) {
    dMass m;
    dBodyGetMass(body, &m);
    total += float(m.mass);
  }
  bike.total_mass = total;
}

void vector_between(const float* from, const float* to, dVector3 out) {
  out[0] = to[0] - from[0], out[1] = to[1] - from[1], out[2] = to[2] - from[2];
}

void create_joints(BikeState& bike) {
  const BikeType& t = type_of(bike);
  dWorldID world = g_physics.world;
  dBodyID* b = bike.bodies;
  dVector3 steer_axis;
  vector_between(t.fork_lower_pos, t.fork_upper_pos, steer_axis);

  // Anchors and axes are given in world coordinates, which equal the type's rest coordinates only
  // while every body sits at rest with identity rotation.
  dJointID j = dJointCreateHinge(world, nullptr);
  dJointAttach(j, b[body_fork_lower], b[body_front_wheel]);
  dJointSetHingeAnchor(j, t.front_wheel_pos[0], t.front_wheel_pos[1], t.front_wheel_pos[2]);
  dJointSetHingeAxis(j, 1, 0, 0);
  bike.joints[joint_front_axle] = j;

  j = dJointCreateHinge(world, nullptr);
  dJointAttach(j, b[body_swingarm], b[body_rear_wheel]);
  dJointSetHingeAnchor(j, t.rear_wheel_pos[0], t.rear_wheel_pos[1], t.rear_wheel_pos[2]);
  dJointSetHingeAxis(j, 1, 0, 0);
  bike.joints[joint_rear_axle] = j;

  j = dJointCreateHinge(world, nullptr);
  dJointAttach(j, b[body_fork_upper], b[body_frame]);
  dJointSetHingeAnchor(j, t.fork_upper_pos[0], t.fork_upper_pos[1], t.fork_upper_pos[2]);
  dJointSetHingeAxis(j, steer_axis[0], steer_axis[1], steer_axis[2]);
  // The +-pi/4 lock matches the steer range the state record packs.
  dJointSetHingeParam(j, dParamLoStop, -M_PI / 4);
  dJointSetHingeParam(j, dParamHiStop, M_PI / 4);
  bike.joints[joint_steering_head] = j;

  j = dJointCreateSlider(world, nullptr);
  dJointAttach(j, b[body_fork_upper], b[body_fork_lower]);
  dJointSetSliderAxis(j, steer_axis[0], steer_axis[1], steer_axis[2]);
  dJointSetSliderParam(j, dParamBounce, 0);
  // The slider runs from -fork_travel, compressed, to 0 with no bounce, the same range as the
  // record's fork field.
  dJointSetSliderParam(j, dParamLoStop, -t.fork_travel);
  dJointSetSliderParam(j, dParamHiStop, 0);
  bike.joints[joint_fork_slider] = j;

  j = dJointCreateHinge(world, nullptr);
  dJointAttach(j, b[body_swingarm], b[body_frame]);
  dJointSetHingeAnchor(j, t.swingarm_pivot[0], t.swingarm_pivot[1], t.swingarm_pivot[2]);
  dJointSetHingeParam(j, dParamBounce, 0);
  dJointSetHingeAxis(j, 1, 0, 0);
  dJointSetHingeParam(j, dParamLoStop, -t.swingarm_travel);
  dJointSetHingeParam(j, dParamHiStop, 0);
  bike.joints[joint_swingarm_pivot] = j;

  bike.joints[joint_rider_mount] = dJointCreateHinge2(world, nullptr);
  attach_rider_mount(bike);
  // Equal stops at 0 lock the mount's first axis.
  dJointSetHinge2Param(bike.joints[joint_rider_mount], dParamLoStop, 0);
  dJointSetHinge2Param(bike.joints[joint_rider_mount], dParamHiStop, 0);

  // ODE writes joint forces into the bike's feedback slots, so the joints are destroyed before
  // destroy_bike clears the bike.
  for (int k = 0; k < bike_joint_count; ++k) dJointSetFeedback(bike.joints[k], &bike.joint_feedback[k]);
}

void init_wheel_contact(WheelContact& w, dBodyID body, float rim_radius, float tire_radius) {
  memset(&w, 0, sizeof w);
  w.body = body;
  w.axle[0] = 1;
  w.rim_radius = rim_radius;
  w.tire_radius = tire_radius;
}

void clear_wheel_contact(WheelContact& w) {
  memset(w.position, 0, sizeof w.position);
  memset(w.velocity, 0, sizeof w.velocity);
  memset(w.normal, 0, sizeof w.normal);
  w.depth = 0;
  memset(&w.feedback, 0, sizeof w.feedback);
}

}  // namespace

void attach_rider_mount(BikeState& bike) {
  const BikeType& t = type_of(bike);
  dBodyID frame = bike.bodies[body_frame];
  dJointID mount = bike.joints[joint_rider_mount];
  dJointAttach(mount, bike.bodies[body_rider], frame);
  // The anchor lies 50 ft ahead of the bike, level with the rider, in the frame's axes.
  dVector3 anchor, axis1, axis2;
  dBodyGetRelPointPos(frame, 0 - t.frame_pos[0], t.rider_pos[1] - t.frame_pos[1], -50 - t.frame_pos[2], anchor);
  // The first axis lies between the frame's up and back axes and the second along its x axis. Both
  // come from the frame's present pose, so the mount is attached only after frame and rider are
  // placed.
  dBodyVectorToWorld(frame, 0, 1, 1, axis1);
  dBodyVectorToWorld(frame, 1, 0, 0, axis2);
  dJointSetHinge2Anchor(mount, anchor[0], anchor[1], anchor[2]);
  dJointSetHinge2Axes(mount, axis1, axis2);
}

BikeGraphicsHooks g_bike_graphics_hooks;

BikeState* create_bike(const char* model, int slot, bool locally_simulated, const char* number_text,
                       const char* rider_texture, const char* head_texture, const char* bike_texture,
                       const char* wheel_texture) {
  // A slot outside the table or a missing physics world gives nullptr and changes nothing.
  if (slot < 0 || slot >= bike_slot_count) return nullptr;
  if (!g_physics.world) {
    show_message("No physics world for the bike");
    return nullptr;
  }
  BikeState& bike = g_bikes[slot];
  // An occupied slot is torn down first so its bodies, joints and shapes are released before the
  // slot is zeroed.
  if (bike.occupied) destroy_bike(bike);
  memset(static_cast<void*>(&bike), 0, sizeof bike);

  int type_index = choose_bike_type(model);
  const BikeType& t = bike_types[type_index];
  bike.bike_type = type_index;
  for (int b = 0; b < bike_body_count; ++b)
    bike.shapes[b] = make_shape_instance(load_collision_shape(t.files[shape_files[b]]));

  for (int b = 0; b < bike_body_count; ++b) bike.bodies[b] = dBodyCreate(g_physics.world);
  // Finite rotation mode keeps fast-spinning bodies like the wheels accurate.
  dBodySetFiniteRotationMode(bike.bodies[body_front_wheel], 1);
  dBodySetFiniteRotationMode(bike.bodies[body_rear_wheel], 1);
  for (int b = 0; b < bike_body_count; ++b) {
    const float* p = rest_position(t, b);
    dBodySetPosition(bike.bodies[b], p[0], p[1], p[2]);
  }

  dMass m;
  wheel_mass(m, t.front_hub_mass, t.front_hub_radius, t.front_ring_mass, t.front_rim_radius, t.front_tire_radius);
  dBodySetMass(bike.bodies[body_front_wheel], &m);
  wheel_mass(m, t.rear_hub_mass, t.rear_hub_radius, t.rear_ring_mass, t.rear_rim_radius, t.rear_tire_radius);
  dBodySetMass(bike.bodies[body_rear_wheel], &m);
  fork_mass(m, t);
  dBodySetMass(bike.bodies[body_fork_upper], &m);
  dBodySetMass(bike.bodies[body_fork_lower], &m);
  swingarm_mass(m, t);
  dBodySetMass(bike.bodies[body_swingarm], &m);
  set_frame_and_rider_mass(bike, default_rider_mass_distribution);

  create_joints(bike);
  init_wheel_contact(bike.front_contact, bike.bodies[body_front_wheel], t.front_rim_radius, t.front_tire_radius);
  init_wheel_contact(bike.rear_contact, bike.bodies[body_rear_wheel], t.rear_rim_radius, t.rear_tire_radius);

  // Teeth are floored and held at 3 or more: 48.7 rear and 13 front teeth give 48 / 13, about
  // 3.69.
  float rear_teeth = fmaxf(3, floorf(t.rear_sprocket_teeth));
  float front_teeth = fmaxf(3, floorf(t.countershaft_teeth));
  bike.final_drive = rear_teeth / front_teeth;
  set_fork(bike, 1, 0, 1, 0, 0.5f, 0.5f, 0);
  set_shock(bike, 2, 0, 2, 1, 0.5f, 0.5f);
  // With these defaults the vertical spring gets 0.5 * 400 = 200 and damping 0.75 * 100 = 75, each
  // times the mass scale.
  bike.rider_spring[rider_yspring] = 0.5f;
  bike.rider_spring[rider_ydamping] = 0.75f;
  bike.rider_spring[rider_zspring] = 0.5f;
  bike.rider_spring[rider_zdamping] = 0.75f;
  set_stability_defaults(bike);
  bike.arcade = 0;
  snprintf(bike.number_text, sizeof bike.number_text, "%s", number_text ? number_text : "");

  sum_masses(bike);
  // occupied is set before reset_bike, which does nothing for an empty slot.
  bike.occupied = true;
  reset_bike(bike);
  bike.slot = slot;
  bike.locally_simulated = locally_simulated ? 1 : 0;
  if (g_bike_graphics_hooks.create)
    g_bike_graphics_hooks.create(bike, rider_texture, head_texture, bike_texture, wheel_texture);
  return &bike;
}

void reset_bike(BikeState& bike) {
  if (!bike.occupied) return;
  const BikeType& t = type_of(bike);
  dMatrix3 identity;
  dRFromAxisAndAngle(identity, 0, 1, 0, 0);
  for (int b = 0; b < bike_body_count; ++b) {
    dBodyID body = bike.bodies[b];
    const float* p = rest_position(t, b);
    dBodySetPosition(body, p[0], p[1], p[2]);
    dBodySetRotation(body, identity);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
  }

  memset(bike.controls, 0, sizeof bike.controls);
  bike.gear = 0;
  bike.last_shift = 0;
  bike.driveline_phase = 0;
  bike.engine_speed = 0;
  bike.crash_timer = 0;
  bike.crash_count = 0;
  bike.descent_tic = 0;
  bike.landing_tic = 0;
  bike.rider_down = 0;
  bike.collision_timer = 0;
  bike.dab_torque_scale = 0;
  memset(bike.feet, 0, sizeof bike.feet);
  memset(bike.rider_velocity_history, 0, sizeof bike.rider_velocity_history);
  bike.landing_damping = 1;
  activate_bike(bike);
  bike.last_collision_tic = -1;
  bike.untangle_slot = -1;
  bike.contact_refresh_tic = -1;
  bike.finished = 0;
  memset(&bike.front_erosion, 0, sizeof bike.front_erosion);
  memset(&bike.rear_erosion, 0, sizeof bike.rear_erosion);
  memset(bike.joint_feedback, 0, sizeof bike.joint_feedback);
  clear_wheel_contact(bike.front_contact);
  clear_wheel_contact(bike.rear_contact);

  // The rider sits on the frame again, even after a crash detached it.
  dBodyID frame = bike.bodies[body_frame];
  // With the frame just reset this seat equals rider_pos; taking it from the frame gives the rider
  // the frame's pose.
  dVector3 seat;
  dBodyGetRelPointPos(frame, t.rider_pos[0] - t.frame_pos[0], t.rider_pos[1] - t.frame_pos[1],
                      t.rider_pos[2] - t.frame_pos[2], seat);
  dBodySetPosition(bike.bodies[body_rider], seat[0], seat[1], seat[2]);
  dBodySetRotation(bike.bodies[body_rider], dBodyGetRotation(frame));
  // The mount is reattached after the rider moves, because the hinge-2 anchor and axes are taken
  // from the bodies' present poses.
  attach_rider_mount(bike);
}

void destroy_bike(BikeState& bike) {
  if (!bike.occupied) return;
  // Graphics are released while the bodies still exist, joints go before bodies, and null handles
  // are skipped.
  if (g_bike_graphics_hooks.release) g_bike_graphics_hooks.release(bike);
  for (dJointID& joint : bike.joints) {
    if (joint) dJointDestroy(joint);
    joint = nullptr;
  }
  for (dBodyID& body : bike.bodies) {
    if (body) dBodyDestroy(body);
    body = nullptr;
  }
  for (ShapeInstance& shape : bike.shapes) free_shape_instance(shape);
  vector_free(bike.robot.path);
  // Zeroing leaves occupied false, so a second destroy_bike or a reset_bike does nothing.
  memset(static_cast<void*>(&bike), 0, sizeof bike);
}

void set_rider_mass_distribution(BikeState& bike, float d) {
  if (!bike.occupied) return;
  if (!(d >= 0.33f)) d = 0.33f;  // also catches a value that is not a number
  // d ends in 0.33 ... 0.5: 0.6 becomes 0.5 and 0.1 becomes 0.33.
  if (d > 0.5f) d = 0.5f;
  set_frame_and_rider_mass(bike, d);
  sum_masses(bike);
}

void rider_spring_step(BikeState& bike) {
  const BikeType& t = type_of(bike);
  dBodyID frame = bike.bodies[body_frame];
  dBodyID rider = bike.bodies[body_rider];
  float m = t.rider_mass / 4.6875f;
  dVector3 target;
  dBodyGetRelPointPos(frame, t.rider_pos[0] - t.frame_pos[0], t.rider_pos[1] - t.frame_pos[1],
                      t.rider_pos[2] - t.frame_pos[2], target);
  const dReal* p = dBodyGetPosition(rider);
  const dReal* r = dBodyGetRotation(frame);
  float d[3] = {float(target[0] - p[0]), float(target[1] - p[1]), float(target[2] - p[2])};
  // Columns 1 and 2 of ODE's row-major 3x4 rotation matrix are the frame's up and back axes in
  // world coordinates, and y and z are the offset to the seat target along them.
  float up[3] = {float(r[1]), float(r[5]), float(r[9])};
  float back[3] = {float(r[2]), float(r[6]), float(r[10])};
  float y = d[0] * up[0] + d[1] * up[1] + d[2] * up[2];
  float z = d[0] * back[0] + d[1] * back[1] + d[2] * back[2];
  float sit = bike.controls[sit_dab_control];
  float lean = bike.controls[lean_control];
  float at[3] = {float(p[0]), float(p[1]), float(p[2])};

  // Forward spring: the seat target moves forward with the lean and with the rider's height.
  float forward = (sit * 0.5f + 0.5f) * y - lean;
  forward = fminf(fmaxf(forward, -0.75f), 0.75f);
  float z2 = z - forward;
  float k, c;
  // Beyond 0.75 along the back axis a stiff damped spring of 2500 takes over. Within it, stiffness
  // grows with the distance from the shifted target, with no damping.
  if (fabsf(z) > 0.75f) {
    k = c = 2500;
  } else {
    k = fabsf(z2) * 100 + bike.rider_spring[rider_zspring] * 600;
    c = 0;
  }
  if (k * m > 0) {
    // The normal points along the back axis towards the side z2 lies on, with depth |z2|.
    float sign = z2 < 0 ? -1.0f : 1.0f;
    float normal[3] = {back[0] * sign, back[1] * sign, back[2] * sign};
    soft_contact(rider, frame, at, normal, fabsf(z2), k * m, c * m, contact_mode_spring, 0);
  }

  // Vertical spring: sitting lowers the target by half a foot.
  float y2 = y + 0.125f - sit * 0.5f;
  // More than 0.5 above or 0.75 below the target, the stiff 2500 spring applies.
  if (y > 0.5f || y < -0.75f) {
    k = c = 2500;
  } else {
    k = bike.rider_spring[rider_yspring] * 400;
    c = bike.rider_spring[rider_ydamping] * 100;
  }
  if (k * m + c * m > 0) {
    float sign = y2 < 0 ? -1.0f : 1.0f;
    float normal[3] = {up[0] * sign, up[1] * sign, up[2] * sign};
    soft_contact(rider, frame, at, normal, fabsf(y2), k * m, c * m, contact_mode_spring, 0);
  }

  // A pure damper along the mount's sliding axis.
  dJointID mount = bike.joints[joint_rider_mount];
  // With ERP 0 the mount's suspension makes no position correction and damps only through CFM;
  // zdamping 0.75 gives CFM 1 / (27.5 m).
  dJointSetHinge2Param(mount, dParamSuspensionERP, 0);
  dJointSetHinge2Param(mount, dParamSuspensionCFM, 1 / ((bike.rider_spring[rider_zdamping] * 30 + 5) * m));
}
