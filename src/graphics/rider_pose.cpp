/*
 * Poses a rider's arms and legs with two-bone inverse kinematics and turns the pose into skinning
 * bones. rider_world_joints places shoulders and hips in the world through a position and
 * rotation, then bends each arm toward its grip and each leg toward its peg, steered by hint
 * points. rider_bind_pose runs the same solve at the origin with no rotation to get the rest pose.
 * rider_bones compares each limb segment's frame in the rest and world poses to give a centre,
 * translation and rotation per bone.
 */
#include "graphics/rider_pose.h"

#include <cmath>
#include <cstring>

#include "sim/bike_types.h"

namespace {

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(const float* a, const float* b, float* out) {
  float x = a[1] * b[2] - a[2] * b[1];
  float y = a[2] * b[0] - a[0] * b[2];
  float z = a[0] * b[1] - a[1] * b[0];
  // The results go to temporaries first, so out may be the same array as a or b.
  out[0] = x, out[1] = y, out[2] = z;
}

bool normalise(float* v) {
  float l = sqrtf(dot(v, v));
  // Fails and leaves v unchanged for a zero, NaN or infinite length; callers use this to choose a
  // fallback direction.
  if (!(l > 1e-12f) || !std::isfinite(l)) return false;
  for (int k = 0; k < 3; ++k) v[k] /= l;
  return true;
}

// A unit vector perpendicular to the unit vector u.
void any_perpendicular(const float* u, float* out) {
  float axis[3] = {0, 0, 0};
  float ax = fabsf(u[0]), ay = fabsf(u[1]), az = fabsf(u[2]);
  // Crosses u with the axis of its smallest component, so the result is far from zero. For
  // example, u = (0, 0.6, 0.8) picks x and gives (0, 0.8, -0.6).
  axis[ax <= ay && ax <= az ? 0 : ay <= az ? 1 : 2] = 1;
  cross(u, axis, out);
  if (!normalise(out)) out[0] = 1, out[1] = 0, out[2] = 0;
}

// Rotation (row-major) times vector.
void rotate(const float* R, const float* v, float* out) {
  float x = R[0] * v[0] + R[1] * v[1] + R[2] * v[2];
  float y = R[3] * v[0] + R[4] * v[1] + R[5] * v[2];
  float z = R[6] * v[0] + R[7] * v[1] + R[8] * v[2];
  out[0] = x, out[1] = y, out[2] = z;
}

void to_world(const float* position, const float* R, const float* local, float* out) {
  rotate(R, local, out);
  for (int k = 0; k < 3; ++k) out[k] += position[k];
}

// Columns: the segment direction, the limb plane's normal, their cross product.
void segment_frame(const float* from, const float* to, const float* normal, float* F) {
  float x[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  if (!normalise(x)) x[0] = 0, x[1] = -1, x[2] = 0;
  float n[3] = {normal[0], normal[1], normal[2]};
  float along = dot(n, x);
  // Removes the normal's part along the segment, so the three columns are orthonormal. A normal
  // parallel to the segment falls back to any perpendicular.
  for (int k = 0; k < 3; ++k) n[k] -= along * x[k];
  if (!normalise(n)) any_perpendicular(x, n);
  float z[3];
  cross(x, n, z);
  // With x, n and z stored as columns of a row-major matrix, F maps segment axes to the caller's
  // axes.
  for (int r = 0; r < 3; ++r) F[3 * r] = x[r], F[3 * r + 1] = n[r], F[3 * r + 2] = z[r];
}

// Normal of the plane through root, joint and end.
void limb_normal(const float* root, const float* joint, const float* end, float* n) {
  float a[3] = {joint[0] - root[0], joint[1] - root[1], joint[2] - root[2]};
  float b[3] = {end[0] - root[0], end[1] - root[1], end[2] - root[2]};
  cross(a, b, n);
  // A straight limb (root, joint and end in line) has no plane, so its normal is any vector
  // perpendicular to the upper segment.
  if (!normalise(n)) {
    if (!normalise(a)) a[0] = 0, a[1] = -1, a[2] = 0;
    any_perpendicular(a, n);
  }
}

// R = F_world * F_bindᵀ.
void bone_rotation(const float* world, const float* bind, float* R) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      R[3 * r + c] = world[3 * r] * bind[3 * c] + world[3 * r + 1] * bind[3 * c + 1] + world[3 * r + 2] * bind[3 * c + 2];
}

void add(const float* a, const float* b, float* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] + b[k];
}

}  // namespace

void two_bone_limb(const float root[3], const float target[3], const float hint[3], float a, float b, float joint[3],
                   float end[3]) {
  // Non-positive or non-finite lengths collapse the joint and the end onto the root.
  if (!(a > 0) || !(b > 0) || !std::isfinite(a + b)) {
    for (int k = 0; k < 3; ++k) joint[k] = end[k] = root[k];
    return;
  }
  float u[3] = {target[0] - root[0], target[1] - root[1], target[2] - root[2]};
  float distance = sqrtf(dot(u, u));
  float h[3] = {hint[0] - root[0], hint[1] - root[1], hint[2] - root[2]};
  if (!normalise(u)) {
    // No direction to the target: reach toward the hint, else straight down.
    u[0] = h[0], u[1] = h[1], u[2] = h[2];
    if (!normalise(u)) u[0] = 0, u[1] = -1, u[2] = 0;
    distance = 0;
  }
  // Clamps the reach. Just above |a - b| keeps the cosine below 1, and 95% of a + b keeps the limb
  // bent. With a = 3 and b = 2, the range is 1.0011 to 4.75, so a target 6 away is reached only to
  // 4.75.
  float shortest = fabsf(a - b) * 1.001f + 1e-4f;
  float longest = 0.95f * (a + b);
  if (shortest > longest) shortest = longest;
  if (!(distance >= shortest)) distance = shortest;
  // When one length is far longer than the other, shortest is capped at longest. For example, a =
  // 10 and b = 0.1 give a reach of 9.595.
  if (distance > longest) distance = longest;
  // Law of cosines at the root. With a = 3, b = 2 and distance 4: c = 21 / 24 = 0.875, along =
  // 2.625 and radius ≈ 1.452.
  float c = (a * a + distance * distance - b * b) / (2 * a * distance);
  // The negated test also catches a NaN cosine.
  if (!(c >= -1)) c = -1;
  if (c > 1) c = 1;
  float along = a * c;
  float radius = a * sqrtf(1 - c * c);
  // The hint's part across the root-to-end line sets the direction the joint bends; a hint on that
  // line falls back to any perpendicular.
  float along_hint = dot(h, u);
  float p[3] = {h[0] - along_hint * u[0], h[1] - along_hint * u[1], h[2] - along_hint * u[2]};
  if (!normalise(p)) any_perpendicular(u, p);
  for (int k = 0; k < 3; ++k) {
    joint[k] = root[k] + u[k] * along + p[k] * radius;
    // The end lies at the clamped distance, so it can fall short of the target.
    end[k] = root[k] + u[k] * distance;
  }
}

void rider_limb_hints(const BikeType& type, float elbow_hint[2][3], float knee_hint[2][3]) {
  for (int side = 0; side < 2; ++side) {
    float s = side == 0 ? -1.0f : 1.0f;
    const float* shoulder = type.pose.hands[side];
    const float* hip = type.pose.hips[side];
    // Elbows out and a little down and back; knees out and ahead (bike z points backward).
    const float elbow_offset[3] = {s * 1.5f, -0.6f, 0.6f};
    const float knee_offset[3] = {s * 0.45f, 0.2f, -2.0f};
    // The hints are in the same rider coordinates as the shoulders and hips; rider_world_joints
    // maps them to the world.
    add(shoulder, elbow_offset, elbow_hint[side]);
    add(hip, knee_offset, knee_hint[side]);
  }
}

void rider_bind_pose(const BikeType& type, RiderJoints& bind) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float origin[3] = {0, 0, 0};
  float grips[2][3], pegs[2][3];
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < 3; ++k) {
      // Grips and pegs are made relative to rider_pos, so the rest pose is in the rider's own
      // coordinates. Side 0 is the left one (s = -1).
      grips[side][k] = type.fork_upper_pos[k] + type.pose.grips[side][k] - type.rider_pos[k];
      pegs[side][k] = type.frame_pos[k] + type.pose.pegs[side][k] - type.rider_pos[k];
    }
  rider_world_joints(type, origin, identity, grips, pegs, bind);
}

void rider_world_joints(const BikeType& type, const float position[3], const float R[9], const float grips[2][3],
                        const float pegs[2][3], RiderJoints& out) {
  float elbow_hint[2][3], knee_hint[2][3];
  rider_limb_hints(type, elbow_hint, knee_hint);
  for (int side = 0; side < 2; ++side) {
    float hint[3];
    to_world(position, R, type.pose.hands[side], out.shoulder[side]);
    to_world(position, R, elbow_hint[side], hint);
    two_bone_limb(out.shoulder[side], grips[side], hint, type.pose.arm_lengths[0], type.pose.arm_lengths[1],
                  out.elbow[side], out.hand[side]);
    to_world(position, R, type.pose.hips[side], out.hip[side]);
    to_world(position, R, knee_hint[side], hint);
    two_bone_limb(out.hip[side], pegs[side], hint, type.pose.leg_lengths[0], type.pose.leg_lengths[1],
                  out.knee[side], out.foot[side]);
  }
}

void rider_bones(const RiderJoints& bind, const RiderJoints& world, const float rider_position[3],
                 const float rider_rotation[9], RiderBones& bones) {
  // Cleared first; only the torso and the eight segments below are set here.
  memset(&bones, 0, sizeof bones);
  // The torso follows the rider body; its centre is the body's origin.
  memcpy(bones.rotations[bone_torso], rider_rotation, sizeof(float) * 9);
  memcpy(bones.translations[bone_torso], rider_position, sizeof(float) * 3);
  struct Segment {
    int bone, side;
    bool arm, lower;
  };
  const Segment segments[] = {{bone_left_upper_arm, 0, true, false},  {bone_left_forearm, 0, true, true},
                              {bone_right_upper_arm, 1, true, false}, {bone_right_forearm, 1, true, true},
                              {bone_left_thigh, 0, false, false},     {bone_left_shin, 0, false, true},
                              {bone_right_thigh, 1, false, false},    {bone_right_shin, 1, false, true}};
  for (const Segment& s : segments) {
    bool arm = s.arm;
    int side = s.side;
    // Each segment builds its frame twice: for the rest pose (p = 0) and for the world pose (p =
    // 1).
    const RiderJoints* poses[2] = {&bind, &world};
    float frames[2][9];
    const float* from[2];
    for (int p = 0; p < 2; ++p) {
      const RiderJoints& j = *poses[p];
      const float* root = arm ? j.shoulder[side] : j.hip[side];
      const float* middle = arm ? j.elbow[side] : j.knee[side];
      const float* end = arm ? j.hand[side] : j.foot[side];
      float n[3];
      limb_normal(root, middle, end, n);
      // Upper segments start at the shoulder or hip and lower ones at the elbow or knee. Both use
      // the whole limb's plane, so the segment's roll follows the bend.
      from[p] = s.lower ? middle : root;
      segment_frame(from[p], s.lower ? end : middle, n, frames[p]);
    }
    // The rotation carries the rest frame to the world frame. The centre is the segment's start in
    // the rest pose and the translation its start in the world, so that point lands exactly on the
    // world joint.
    bone_rotation(frames[1], frames[0], bones.rotations[s.bone]);
    memcpy(bones.centres[s.bone], from[0], sizeof(float) * 3);
    memcpy(bones.translations[s.bone], from[1], sizeof(float) * 3);
  }
}
