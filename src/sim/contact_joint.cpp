#include "sim/contact_joint.h"

#include <cmath>

#include "base/memory.h"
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

namespace {

// Per thread, so the workers of one tic each write to their own bike's buffer.
thread_local ContactBuffer* t_open_buffer = nullptr;

dJointID make_joint(const dContact& contact, dBodyID first, dBodyID second, dJointFeedback* feedback) {
  dJointID joint = dJointCreateContact(g_physics.world, g_physics.contact_group, &contact);
  dJointAttach(joint, first, second);
  if (feedback) dJointSetFeedback(joint, feedback);
  return joint;
}

}  // namespace

void prepare_contact_buffer(ContactBuffer& buffer, int capacity) {
  buffer.count = 0;
  buffer.crash = false;
  if (capacity <= buffer.capacity) return;
  auto* grown = static_cast<PendingContact*>(reallocate(buffer.pending, sizeof(PendingContact) * size_t(capacity)));
  if (!grown) fatal_out_of_memory();
  buffer.pending = grown;
  buffer.capacity = capacity;
}

void free_contact_buffer(ContactBuffer& buffer) {
  release(buffer.pending);
  buffer = {};
}

void open_contact_buffer(ContactBuffer* buffer) { t_open_buffer = buffer; }
ContactBuffer* open_contact_buffer() { return t_open_buffer; }

void commit_contact_buffer(ContactBuffer& buffer) {
  for (int k = 0; k < buffer.count; ++k) {
    const PendingContact& p = buffer.pending[k];
    make_joint(p.contact, p.first, p.second, p.feedback);
  }
  buffer.count = 0;
}

dJointID soft_contact(dBodyID first, dBodyID second, const float position[3], const float normal[3], float depth,
                      float k, float c, int mode, float mu, const float* friction_direction,
                      dJointFeedback* feedback) {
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
  if (ContactBuffer* buffer = t_open_buffer) {
    // Room for every contact a bike can make was given before the buffer opened.
    if (buffer->count < buffer->capacity) buffer->pending[buffer->count++] = {contact, first, second, feedback};
    return nullptr;
  }
  return make_joint(contact, first, second, feedback);
}
