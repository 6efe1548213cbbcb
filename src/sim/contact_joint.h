// Temporary contact joints of one tic, made from a spring rate and damping.
#pragma once
#include <ode/ode.h>

// dContactApprox1 (both friction directions) | dContactSoftERP | dContactSoftCFM.
constexpr int contact_mode_soft = dContactApprox1_1 | dContactApprox1_2 | dContactSoftERP | dContactSoftCFM;
constexpr int contact_mode_spring = dContactSoftERP | dContactSoftCFM;

// The least h k + c of a joint: softer springs (CFM above 1e6) hold nothing.
constexpr double min_soft_sum = 1e-6;

// ERP and CFM of a spring k and damper c over one tic. False when they are
// not finite positive numbers or the spring is too soft to matter (no joint
// should then be made).
bool soft_parameters(float k, float c, dReal& erp, dReal& cfm);

// A contact joint in the contact group between two bodies (either may be none
// for the world), pushing the first along the normal to remove the depth.
// Nothing is made, and none returned, when any value is not finite or the
// spring gives no usable ERP and CFM. The optional friction direction is used
// when mode has dContactFDir1; the optional feedback record receives the
// joint's forces. With a contact buffer open on this thread the joint is only
// written down (none returned) and made when the buffer is committed.
dJointID soft_contact(dBodyID first, dBodyID second, const float position[3], const float normal[3], float depth,
                      float k, float c, int mode, float mu, const float* friction_direction = nullptr,
                      dJointFeedback* feedback = nullptr);

// Contacts found off the main thread: ODE's joint group is not shared between
// threads, so each bike's contacts wait here and are made on the main thread
// in a fixed order, which keeps the world step's results independent of how
// the work was spread.
struct PendingContact {
  dContact contact;
  dBodyID first, second;
  dJointFeedback* feedback;
};
// A cache line each: neighbouring slots are filled on different threads.
struct alignas(64) ContactBuffer {
  PendingContact* pending;
  int count, capacity;  // room is made before the buffer is opened; it never grows
  bool crash;           // the rider is to be thrown off when committed
};

// Empties the buffer with room for at least capacity contacts (main thread only).
void prepare_contact_buffer(ContactBuffer& buffer, int capacity);
void free_contact_buffer(ContactBuffer& buffer);
// The buffer soft_contact writes to on this thread, or none for the contact group.
void open_contact_buffer(ContactBuffer* buffer);
ContactBuffer* open_contact_buffer();
// Makes the buffer's joints in the order they were written (main thread only).
void commit_contact_buffer(ContactBuffer& buffer);
