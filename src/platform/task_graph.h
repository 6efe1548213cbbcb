// Calls that wait for other calls, run on the worker pool: the scheduling a
// library hands out when it posts its own graph of work (the physics step).
//
// A call posted with n dependencies runs once n releases have reached it.
// A call's dependent is released when the call has finished, and a call has
// finished when it has run and every call that named it as dependent has
// finished too (alter_task_dependencies on a running call adds such waits).
//
// Placement keeps results free of the thread count: a call posted or made
// ready by a running call runs on that same thread, after it, so the calls
// one piece of work spreads itself over never overlap. Only calls posted
// from outside any call go to the shared queue that every thread takes from.
#pragma once

#include <cstddef>

struct TaskCall;
struct TaskWait;
struct TaskMutexes;

// A call runs run(function, context, index, itself); function is the
// poster's own, passed through (a library's callback behind a trampoline).
// A return of 0 reports a fault.
using TaskFunction = int (*)(void (*function)(), void* context, size_t index, TaskCall* self);

// fault (optional) receives 1 if the call or any call it waited for
// faulted, else 0, when the call finishes; wait (optional) is signalled then.
TaskCall* post_task(int* fault, size_t dependencies, TaskCall* dependent, TaskWait* wait, TaskFunction run,
                    void (*function)(), void* context, size_t index);
void alter_task_dependencies(TaskCall* call, long change);

TaskWait* create_task_wait();
void reset_task_wait(TaskWait* wait);
void free_task_wait(TaskWait* wait);
// Works on the shared queue with every thread of the pool until the wait
// has been signalled.
void wait_task(TaskWait* wait);

// Blocks of call records made so far (they are kept for reuse).
size_t task_call_blocks();

TaskMutexes* create_task_mutexes(unsigned count);
void free_task_mutexes(TaskMutexes* mutexes);
void lock_task_mutex(TaskMutexes* mutexes, unsigned index);
void unlock_task_mutex(TaskMutexes* mutexes, unsigned index);
