#include "sim/contact_joint.h"

#include <cmath>

#include "sim/bike_state.h"
#include "sim/world.h"

bool soft_parameters(float k, float c, dReal& erp, dReal& cfm) {
  dReal hk = seconds_per_tic * dReal(k);
  dReal sum = hk + dReal(c);
  // A spring too soft to hold anything (CFM beyond 1e6) would still put its
  // huge CFM beside the other rows' unit-sized ones, and the solver's
  // factorisation then loses every digit and returns NaN velocities.
  if (!std::isfinite(sum) || !(sum >= min_soft_sum) || k < 0 || c < 0) return false;
  erp = hk / sum;
  cfm = 1 / sum;
  return std::isfinite(cfm);
}

dJointID soft_contact(dBodyID first, dBodyID second, const float position[3], const float normal[3], float depth,
                      float k, float c, int mode, float mu, const float* friction_direction) {
  if (!g_physics.world || (!first && !second)) return nullptr;
  dContact contact{};
  if (!soft_parameters(k, c, contact.surface.soft_erp, contact.surface.soft_cfm)) return nullptr;
  for (int m = 0; m < 3; ++m) {
    if (!std::isfinite(position[m]) || !std::isfinite(normal[m])) return nullptr;
    contact.geom.pos[m] = position[m];
    contact.geom.normal[m] = normal[m];
  }
  if (!std::isfinite(depth) || !std::isfinite(mu)) return nullptr;
  contact.geom.depth = depth;
  contact.surface.mode = mode;
  contact.surface.mu = mu;
  if ((mode & dContactFDir1) && friction_direction) {
    for (int m = 0; m < 3; ++m) {
      if (!std::isfinite(friction_direction[m])) return nullptr;
      contact.fdir1[m] = friction_direction[m];
    }
  }
  dJointID joint = dJointCreateContact(g_physics.world, g_physics.contact_group, &contact);
  dJointAttach(joint, first, second);
  return joint;
}
