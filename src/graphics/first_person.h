// The first-person camera: the rider's eyes, fixed on the rider body, looking
// where the rider's body faces, tipped down by the "1st Person Angle".
#pragma once

struct BikeType;
struct Camera;

// The low and high eye points in rider-body axes: just behind the goggles,
// and above the helmet. "1st Person Height" places the eye between them.
void first_person_eye_points(const BikeType& type, float low[3], float high[3]);

// The camera of a body at position with rotation (row-major, body to world):
// the eye the height fraction (0 ... 1) from low to high, the rotation the
// body's turned about its right axis by angle_degrees, looking down for a
// positive angle.
void first_person_from_pose(Camera& camera, const float position[3], const float rotation[9], const float low[3],
                            const float high[3], float height, float angle_degrees);

// The viewed rider's own view; false when the slot has no bike. With
// "--print-orientation" it prints the eye and axes at each call.
bool first_person_camera(Camera& camera, int slot, double seconds);
