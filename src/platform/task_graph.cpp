#include "platform/task_graph.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/workers.h"

struct TaskCall {
  // Releases still awaited; while the call runs, one more for the run itself.
  std::atomic<long> waiting;
  std::atomic<int> fault;
  bool started;
  TaskCall* dependent;
  TaskWait* wait;
  int* fault_out;
  TaskFunction run;
  void (*function)();
  void* context;
  size_t index;
  TaskCall* next;  // in a queue or a free list
};

struct TaskWait {
  std::mutex lock;
  std::condition_variable signal;
  bool signalled = false;
};

struct TaskMutexes {
  std::vector<std::mutex> mutexes;
  explicit TaskMutexes(unsigned count) : mutexes(count) {}
};

namespace {

// The calls a thread has made ready, run by that thread alone.
struct Runner {
  TaskCall* ready = nullptr;
};
thread_local Runner* t_runner = nullptr;

std::mutex g_shared_lock;
TaskCall* g_shared = nullptr;  // ready calls posted from outside any call

// Call records are never given back to the heap. Each thread keeps a free
// list, and every block stays reachable from here. A call is often freed on
// another thread than the one that made it, so a thread's surplus goes back
// to a shared pool, where a thread that runs dry looks before making a block.
constexpr int block_calls = 256;
std::mutex g_blocks_lock;
std::vector<TaskCall*> g_blocks;
std::vector<TaskCall*> g_pool_batches;
struct FreeList {
  TaskCall* head = nullptr;
  int count = 0;
};
thread_local FreeList t_free;

TaskCall* new_call() {
  FreeList& f = t_free;
  if (!f.head) {
    std::lock_guard<std::mutex> guard(g_blocks_lock);
    if (!g_pool_batches.empty()) {
      f.head = g_pool_batches.back();
      g_pool_batches.pop_back();
    } else {
      TaskCall* block = new TaskCall[block_calls];
      g_blocks.push_back(block);
      for (int k = 0; k < block_calls; ++k) block[k].next = k + 1 < block_calls ? &block[k + 1] : nullptr;
      f.head = block;
    }
    f.count = block_calls;
  }
  TaskCall* call = f.head;
  f.head = call->next;
  --f.count;
  return call;
}

void free_call(TaskCall* call) {
  FreeList& f = t_free;
  call->next = f.head;
  f.head = call;
  if (++f.count < 2 * block_calls) return;
  // Hand one batch of block_calls back: the first ones on the list.
  TaskCall* batch = f.head;
  TaskCall* last = batch;
  for (int k = 1; k < block_calls; ++k) last = last->next;
  f.head = last->next;
  last->next = nullptr;
  f.count -= block_calls;
  std::lock_guard<std::mutex> guard(g_blocks_lock);
  g_pool_batches.push_back(batch);
}

void push_ready(TaskCall* call) {
  if (t_runner) {
    call->next = t_runner->ready;
    t_runner->ready = call;
    return;
  }
  std::lock_guard<std::mutex> guard(g_shared_lock);
  call->next = g_shared;
  g_shared = call;
}

void signal_wait(TaskWait* wait) {
  std::lock_guard<std::mutex> guard(wait->lock);
  wait->signalled = true;
  wait->signal.notify_all();
}

// The call's count has reached zero: a call not yet run becomes ready; one
// that has run is finished, which releases its dependent in turn.
void reached_zero(TaskCall* call) {
  while (call) {
    if (!call->started) {
      push_ready(call);
      return;
    }
    int fault = call->fault.load(std::memory_order_relaxed);
    if (call->fault_out) *call->fault_out = fault;
    if (call->wait) signal_wait(call->wait);
    TaskCall* dependent = call->dependent;
    free_call(call);
    if (!dependent) return;
    if (fault) dependent->fault.store(1, std::memory_order_relaxed);
    if (dependent->waiting.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    call = dependent;
  }
}

void execute(TaskCall* call) {
  call->started = true;
  call->waiting.store(1, std::memory_order_relaxed);
  if (!call->run(call->function, call->context, call->index, call)) call->fault.store(1, std::memory_order_relaxed);
  if (call->waiting.fetch_sub(1, std::memory_order_acq_rel) == 1) reached_zero(call);
}

TaskCall* take(Runner& runner) {
  if (TaskCall* call = runner.ready) {
    runner.ready = call->next;
    return call;
  }
  std::lock_guard<std::mutex> guard(g_shared_lock);
  TaskCall* call = g_shared;
  if (call) g_shared = call->next;
  return call;
}

// Runs ready calls, the thread's own first, until there are none.
void drain(void*, int) {
  Runner runner;
  Runner* outer = t_runner;
  t_runner = &runner;
  while (TaskCall* call = take(runner)) execute(call);
  t_runner = outer;
}

}  // namespace

TaskCall* post_task(int* fault, size_t dependencies, TaskCall* dependent, TaskWait* wait, TaskFunction run,
                    void (*function)(), void* context, size_t index) {
  TaskCall* call = new_call();
  call->waiting.store(long(dependencies), std::memory_order_relaxed);
  call->fault.store(0, std::memory_order_relaxed);
  call->started = false;
  call->dependent = dependent;
  call->wait = wait;
  call->fault_out = fault;
  call->run = run;
  call->function = function;
  call->context = context;
  call->index = index;
  call->next = nullptr;
  if (dependencies == 0) push_ready(call);
  return call;
}

void alter_task_dependencies(TaskCall* call, long change) {
  if (call->waiting.fetch_add(change, std::memory_order_acq_rel) + change == 0) reached_zero(call);
}

TaskWait* create_task_wait() { return new TaskWait; }

void reset_task_wait(TaskWait* wait) {
  std::lock_guard<std::mutex> guard(wait->lock);
  wait->signalled = false;
}

void free_task_wait(TaskWait* wait) { delete wait; }

void wait_task(TaskWait* wait) {
  if (t_runner) {
    while (TaskCall* call = take(*t_runner)) execute(call);
  } else {
    run_parallel(worker_count(), drain, nullptr);
  }
  std::unique_lock<std::mutex> guard(wait->lock);
  wait->signal.wait(guard, [&] { return wait->signalled; });
}

TaskMutexes* create_task_mutexes(unsigned count) { return new TaskMutexes(count); }
void free_task_mutexes(TaskMutexes* mutexes) { delete mutexes; }
void lock_task_mutex(TaskMutexes* mutexes, unsigned index) { mutexes->mutexes[index].lock(); }
void unlock_task_mutex(TaskMutexes* mutexes, unsigned index) { mutexes->mutexes[index].unlock(); }

size_t task_call_blocks() {
  std::lock_guard<std::mutex> guard(g_blocks_lock);
  return g_blocks.size();
}
