#include "platform/workers.h"

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Pool {
  std::vector<std::thread> helpers;
  std::mutex lock;
  std::condition_variable wake;  // a new job or stop
  std::condition_variable done;  // the last item of a job finished
  // The job in hand, written under the lock before its generation is published.
  void (*job)(void*, int) = nullptr;
  void* context = nullptr;
  int items = 0;
  // Generation in the high half, next item in the low half: an item is only
  // taken for the job its taker read, however late a helper wakes.
  std::atomic<uint64_t> cursor{0};
  std::atomic<int> finished{0};
  bool stopping = false;
};

Pool g_pool;

struct Job {
  uint32_t generation;
  void (*run)(void*, int);
  void* context;
  int items;
};

// Takes items of the job until none is left.
void work(Pool& p, const Job& job) {
  for (;;) {
    uint64_t c = p.cursor.load(std::memory_order_acquire);
    if (uint32_t(c >> 32) != job.generation || int(uint32_t(c)) >= job.items) return;
    if (!p.cursor.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) continue;
    job.run(job.context, int(uint32_t(c)));
    if (p.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == job.items) {
      std::lock_guard<std::mutex> guard(p.lock);
      p.done.notify_all();
    }
  }
}

void helper(Pool& p) {
  uint32_t seen = uint32_t(p.cursor.load(std::memory_order_acquire) >> 32);
  for (;;) {
    // A tic's jobs come close together: spin a little before sleeping, so a
    // job does not wait a whole wake-up for its helpers.
    for (int spin = 0; spin < 500 && uint32_t(p.cursor.load(std::memory_order_acquire) >> 32) == seen; ++spin)
      std::this_thread::yield();
    Job job;
    {
      std::unique_lock<std::mutex> guard(p.lock);
      p.wake.wait(guard, [&] { return p.stopping || uint32_t(p.cursor.load() >> 32) != seen; });
      if (p.stopping) return;
      seen = uint32_t(p.cursor.load() >> 32);
      job = {seen, p.job, p.context, p.items};
    }
    work(p, job);
  }
}

}  // namespace

int machine_cores() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? int(n) : 1;
}

int worker_count() { return int(g_pool.helpers.size()) + 1; }

void stop_workers() {
  Pool& p = g_pool;
  {
    std::lock_guard<std::mutex> guard(p.lock);
    p.stopping = true;
  }
  p.wake.notify_all();
  for (std::thread& t : p.helpers) t.join();
  p.helpers.clear();
  p.stopping = false;
}

int set_worker_count(int count) {
  constexpr int most = 64;
  if (count < 1) count = 1;
  if (count > most) count = most;
  if (count == worker_count()) return count;
  stop_workers();
  for (int k = 1; k < count; ++k) {
    try {
      g_pool.helpers.emplace_back(helper, std::ref(g_pool));
    } catch (...) {
      break;  // the system would not give another thread
    }
  }
  return worker_count();
}

void run_parallel(int items, void (*job)(void* context, int item), void* context) {
  if (items <= 0) return;
  Pool& p = g_pool;
  if (p.helpers.empty() || items == 1) {
    for (int item = 0; item < items; ++item) job(context, item);
    return;
  }
  Job mine;
  {
    std::lock_guard<std::mutex> guard(p.lock);
    p.job = job;
    p.context = context;
    p.items = items;
    p.finished.store(0, std::memory_order_relaxed);
    uint32_t generation = uint32_t(p.cursor.load() >> 32) + 1;
    p.cursor.store(uint64_t(generation) << 32, std::memory_order_release);
    mine = {generation, job, context, items};
  }
  p.wake.notify_all();
  work(p, mine);
  std::unique_lock<std::mutex> guard(p.lock);
  p.done.wait(guard, [&] { return p.finished.load(std::memory_order_acquire) == items; });
}
