// The length of one simulation step; every simulation, race, recording and
// network module counts time in tics.
#pragma once

constexpr double seconds_per_tic = 0.0078125;  // 1/128 s
