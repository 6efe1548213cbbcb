// Small double-precision quaternion helpers (w, x, y, z, the physics
// engine's order) for packing and placing recorded riders.
#pragma once
#include <cmath>

// Unit length; a quaternion too short to have a direction becomes the identity.
inline void normalise_quaternion(double q[4]) {
  double n = sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!(n > 0.01) || !std::isfinite(n)) {
    q[0] = 1, q[1] = q[2] = q[3] = 0;
    return;
  }
  for (int k = 0; k < 4; ++k) q[k] /= n;
}

inline void multiply_quaternions(const double a[4], const double b[4], double out[4]) {
  double r[4] = {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
                 a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
                 a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
                 a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
  for (int k = 0; k < 4; ++k) out[k] = r[k];
}

inline void conjugate_quaternion(const double q[4], double out[4]) {
  out[0] = q[0], out[1] = -q[1], out[2] = -q[2], out[3] = -q[3];
}

// b seen from a: conj(a) b.
inline void relative_quaternion(const double a[4], const double b[4], double out[4]) {
  double c[4];
  conjugate_quaternion(a, c);
  multiply_quaternions(c, b, out);
}

inline void axis_angle_quaternion(const double axis[3], double angle, double out[4]) {
  double s = sin(angle / 2);
  out[0] = cos(angle / 2), out[1] = axis[0] * s, out[2] = axis[1] * s, out[3] = axis[2] * s;
}

// The angle of a rotation about a unit axis (the rotation's part about it).
inline double quaternion_angle_about(const double q[4], const double axis[3]) {
  double along = q[1] * axis[0] + q[2] * axis[1] + q[3] * axis[2];
  return 2 * atan2(along, q[0]);
}

inline void rotate_by_quaternion(const double q[4], const double v[3], double out[3]) {
  // v + 2w (u x v) + 2 u x (u x v), u the vector part.
  const double* u = q + 1;
  double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  double d[3] = {u[1] * c[2] - u[2] * c[1], u[2] * c[0] - u[0] * c[2], u[0] * c[1] - u[1] * c[0]};
  for (int k = 0; k < 3; ++k) out[k] = v[k] + 2 * q[0] * c[k] + 2 * d[k];
}
