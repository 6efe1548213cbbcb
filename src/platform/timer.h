// The millisecond clock, precise sleeping and locks.
#pragma once
#include <cstdint>

struct TimeValue {
  int64_t seconds;
  int32_t microseconds;
};

// The system's millisecond counter; SDL's tick count, so input time stamps agree.
uint64_t now_milliseconds();
TimeValue now();
TimeValue time_from_milliseconds(uint64_t ms);
double to_seconds(TimeValue t);
TimeValue from_seconds(double seconds);
// Negative, zero or positive as a is before, at or after b.
int compare_times(TimeValue a, TimeValue b);

// Sleeps the interval: a system sleep a millisecond short, then yields until
// the clock has reached the start plus the interval.
void sleep_until_after(int64_t seconds, int32_t microseconds);
void sleep_seconds(double seconds);

struct Lock;
Lock* create_lock();
void destroy_lock(Lock* lock);
void acquire_lock(Lock* lock);
void release_lock(Lock* lock);
