// A pool of worker threads for the tic's parallel work. A job is a count of
// items and a function run once per item; the calling thread takes items too
// and the call returns when every item is done. Which thread runs an item is
// not fixed, so an item may write only what belongs to it.
#pragma once

// Hardware threads of the machine (at least 1).
int machine_cores();

// Makes the pool count threads wide, the caller included: count - 1 helpers
// (none for 1 or less). Returns the width in use; a helper that cannot be
// started leaves the pool narrower.
int set_worker_count(int count);
// Threads a job runs on, the caller included.
int worker_count();
// Stops and joins the helpers (shutdown).
void stop_workers();

// Runs job(context, item) for item 0 ... items - 1, spread over the pool.
void run_parallel(int items, void (*job)(void* context, int item), void* context);

