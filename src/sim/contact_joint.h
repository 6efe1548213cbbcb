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
// when mode has dContactFDir1.
dJointID soft_contact(dBodyID first, dBodyID second, const float position[3], const float normal[3], float depth,
                      float k, float c, int mode, float mu, const float* friction_direction = nullptr);
