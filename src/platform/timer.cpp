/*
 * Wraps SDL's millisecond tick count as seconds-and-microseconds values and converts them to and
 * from floating seconds. Sleeps precisely by pairing a short SDL_Delay with a yield loop on the
 * steady clock, and wraps std::mutex behind an opaque lock handle.
 */
#include "platform/timer.h"

#include <SDL.h>

#include <chrono>
#include <mutex>
#include <thread>

uint64_t now_milliseconds() { return SDL_GetTicks64(); }

TimeValue time_from_milliseconds(uint64_t ms) {
  // Example: 2345 ms gives 2 seconds and 345 * 1000 = 345000 microseconds.
  return {int64_t(ms / 1000), int32_t(ms % 1000 * 1000)};
}

TimeValue now() { return time_from_milliseconds(now_milliseconds()); }

double to_seconds(TimeValue t) { return double(t.seconds) + t.microseconds * 1e-6; }

TimeValue from_seconds(double seconds) {
  int64_t whole = int64_t(seconds);
  // The cast truncates toward zero, so negative input is stepped down to keep micro non-negative:
  // -1.25 gives whole -1, which is above -1.25, so whole becomes -2 and micro 750000.
  if (double(whole) > seconds) --whole;
  int32_t micro = int32_t((seconds - double(whole)) * 1e6 + 0.5);
  // Rounding can reach a full second: 1.9999996 gives 999999.6 + 0.5, which truncates to 1000000,
  // so that is carried into whole.
  if (micro >= 1000000) {
    ++whole;
    micro -= 1000000;
  }
  return {whole, micro};
}

int compare_times(TimeValue a, TimeValue b) {
  if (a.seconds != b.seconds) return a.seconds < b.seconds ? -1 : 1;
  if (a.microseconds != b.microseconds) return a.microseconds < b.microseconds ? -1 : 1;
  return 0;
}

void sleep_until_after(int64_t seconds, int32_t microseconds) {
  // The spin uses the finer steady clock so the sleep is never short by the
  // part of a millisecond the tick count hides.
  auto start = std::chrono::steady_clock::now();
  auto interval = std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(interval).count();
  // For intervals of 0 or 1 ms only the yield loop runs.
  if (ms > 1) SDL_Delay(Uint32(ms - 1));
  while (std::chrono::steady_clock::now() < start + interval) std::this_thread::yield();
}

void sleep_seconds(double seconds) {
  if (seconds <= 0) return;
  TimeValue t = from_seconds(seconds);
  sleep_until_after(t.seconds, t.microseconds);
}

struct Lock {
  std::mutex mutex;
};

Lock* create_lock() { return new Lock; }
void destroy_lock(Lock* lock) { delete lock; }
void acquire_lock(Lock* lock) { lock->mutex.lock(); }
void release_lock(Lock* lock) { lock->mutex.unlock(); }
