// The drawn rider's skeleton: two-bone limbs placed between anchors on the
// rider body and the grips and pegs on the bike, the bind pose the rider
// model is built in, and the bone pose that skins it.
#pragma once

struct BikeType;

// Bones of the rider model, in the order of the ".jm" weights.
enum RiderBone {
  bone_torso,
  bone_left_upper_arm,
  bone_left_forearm,
  bone_right_upper_arm,
  bone_right_forearm,
  bone_left_thigh,
  bone_left_shin,
  bone_right_thigh,
  bone_right_shin,
  rider_bone_count
};

// Two-bone inverse kinematics: the middle joint and the end of a limb of
// bone lengths a and b from root toward target, its bend turned toward hint.
// The reach is kept within |a - b| ... 0.95 (a + b); a target on the root or a
// hint along the limb fall back to a perpendicular, so the result is finite.
void two_bone_limb(const float root[3], const float target[3], const float hint[3], float a, float b,
                   float joint[3], float end[3]);

// Joints of the whole rider in one set of axes.
struct RiderJoints {
  float shoulder[2][3], elbow[2][3], hand[2][3];  // left, right
  float hip[2][3], knee[2][3], foot[2][3];
};

// The rider's limb hints in rider-body axes: elbows out and down, knees out and forward.
void rider_limb_hints(const BikeType& type, float elbow_hint[2][3], float knee_hint[2][3]);

// The bind pose in rider-body axes (origin at the rider's rest position):
// the limbs reaching the grips and pegs of the bike at rest.
void rider_bind_pose(const BikeType& type, RiderJoints& bind);

// Joints in world axes from the rider body's pose and the grip and peg
// targets in world axes.
void rider_world_joints(const BikeType& type, const float rider_position[3], const float rider_rotation[9],
                        const float grips[2][3], const float pegs[2][3], RiderJoints& world);

// Bone centres, translations and rotations (row-major) that carry the bind
// pose onto the world joints.
struct RiderBones {
  float centres[rider_bone_count][3];
  float translations[rider_bone_count][3];
  float rotations[rider_bone_count][9];
};
void rider_bones(const RiderJoints& bind, const RiderJoints& world, const float rider_position[3],
                 const float rider_rotation[9], RiderBones& bones);
