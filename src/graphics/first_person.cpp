/*
 * Places the first-person camera on the rider's physics body. first_person_eye_points derives a
 * low and a high eye point from the bike type's bind pose, in rider-body axes.
 * first_person_from_pose blends between them by the height setting, maps the eye into the world
 * and tips the body's axes by the angle setting. first_person_camera reads the rider body,
 * converts its rotation, runs both helpers and can print the result.
 */
#include "graphics/first_person.h"

#include <cmath>
#include <cstdio>

#include "base/start_options.h"
#include "data/settings.h"
#include "graphics/frame.h"
#include "graphics/rider_pose.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/world.h"

void first_person_eye_points(const BikeType& type, float low[3], float high[3]) {
  // The helmet sits above the shoulders and a little ahead of them, as the
  // rider model is built; the eyes look out of its front.
  RiderJoints bind;
  rider_bind_pose(type, bind);
  float neck[3];
  for (int k = 0; k < 3; ++k) neck[k] = (bind.shoulder[0][k] + bind.shoulder[1][k]) / 2;
  // The helmet sits 0.52 above the shoulders' midpoint and 0.24 further along -z, the forward
  // axis.
  const float helmet[3] = {neck[0], neck[1] + 0.1f + 0.42f, neck[2] + 0.02f - 0.26f};
  for (int k = 0; k < 3; ++k) low[k] = high[k] = helmet[k];
  // low is 0.3 forward of the helmet; high is 0.6 above it and 0.3 forward.
  low[2] -= 0.3f;
  high[1] += 0.6f;
  high[2] -= 0.3f;
}

void first_person_from_pose(Camera& camera, const float position[3], const float R[9], const float low[3],
                            const float high[3], float height, float angle_degrees) {
  // NaN fails the comparison and becomes 0. Example: 0.5 puts the eye halfway between low and
  // high.
  if (!(height >= 0)) height = 0;
  if (height > 1) height = 1;
  float local[3];
  for (int k = 0; k < 3; ++k) local[k] = low[k] + (high[k] - low[k]) * height;
  // eye = position + R * local, with R mapping body axes to the world.
  for (int r = 0; r < 3; ++r)
    camera.eye[r] = position[r] + R[r * 3] * local[0] + R[r * 3 + 1] * local[1] + R[r * 3 + 2] * local[2];
  // Turning about the right axis by -a tips the forward axis (-z) down.
  float a = -angle_degrees * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
  // Only the up and backward columns turn; the right column is kept. Angle 0 gives c = 1, s = 0
  // and leaves R unchanged.
  for (int r = 0; r < 3; ++r) {
    float y = R[r * 3 + 1], z = R[r * 3 + 2];
    camera.rotation[r * 3] = R[r * 3];
    camera.rotation[r * 3 + 1] = y * c + z * s;
    camera.rotation[r * 3 + 2] = -y * s + z * c;
  }
}

bool first_person_camera(Camera& camera, int slot, double seconds) {
  if (!slot_has_bike(slot)) return false;
  const BikeState& bike = g_bikes[slot];
  dBodyID body = bike.bodies[body_rider];
  if (!body) return false;
  const dReal* p = dBodyGetPosition(body);
  // The padded 3 x 4 layout is read as r[row * 4 + column].
  const dReal* r = dBodyGetRotation(body);  // 3 x 4
  float position[3], R[9];
  for (int k = 0; k < 3; ++k) {
    position[k] = float(p[k]);
    for (int c = 0; c < 3; ++c) R[k * 3 + c] = float(r[k * 4 + c]);
  }
  float low[3], high[3];
  first_person_eye_points(type_of(bike), low, high);
  first_person_from_pose(camera, position, R, low, high, float(g_settings.first_person_height.value),
                         float(g_settings.first_person_angle.value));
  if (g_options.print_orientation) {
    // The video goes to standard output when it is recorded.
    FILE* out = g_options.record_video ? stderr : stdout;
    // m[0], m[3], m[6] is the right column; m[2], m[5], m[8] is the backward column.
    const float* m = camera.rotation;
    fprintf(out, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", seconds, double(camera.eye[0]),
            double(camera.eye[1]), double(camera.eye[2]), double(m[0]), double(m[3]), double(m[6]), double(m[2]),
            double(m[5]), double(m[8]));
  }
  return true;
}
