// The task graph as the physics step uses it: a group call waits for one
// starter per thread; each starter takes pieces of work and spreads every
// piece over staged calls. Stages run in order, a call's waiters finish
// before it does, faults reach the group, and every call of one piece runs
// on the thread that took the piece.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/task_graph.h"
#include "platform/workers.h"

namespace {

constexpr int pieces = 300;
constexpr int stage_width = 3;

struct Piece {
  std::thread::id taker;
  std::atomic<int> first_stage{0};  // calls of the first stage that ran
  int second_stage_saw = -1;        // the first-stage count when the second stage ran
  bool finished_after_children = false;
  std::atomic<int> children{0};
  bool other_thread = false;
};

struct Graph {
  std::atomic<int> next_piece{0};
  Piece piece[pieces];
  TaskCall* group = nullptr;
  int fail_piece = -1;
};

Graph* g_graph;

int first_stage(void (*)(), void* context, size_t, TaskCall*) {
  Piece& p = *static_cast<Piece*>(context);
  if (std::this_thread::get_id() != p.taker) p.other_thread = true;
  p.first_stage.fetch_add(1);
  return 1;
}

int child(void (*)(), void* context, size_t, TaskCall*) {
  Piece& p = *static_cast<Piece*>(context);
  if (std::this_thread::get_id() != p.taker) p.other_thread = true;
  p.children.fetch_add(1);
  return &p - g_graph->piece != g_graph->fail_piece;
}

int piece_done(void (*)(), void* context, size_t, TaskCall*) {
  Piece& p = *static_cast<Piece*>(context);
  p.finished_after_children = p.children.load() == 2;
  return 1;
}

// The second stage keeps itself open for two children of its own.
int second_stage(void (*)(), void* context, size_t, TaskCall* self) {
  Piece& p = *static_cast<Piece*>(context);
  if (std::this_thread::get_id() != p.taker) p.other_thread = true;
  p.second_stage_saw = p.first_stage.load();
  alter_task_dependencies(self, 2);
  for (int k = 0; k < 2; ++k) post_task(nullptr, 0, self, nullptr, child, nullptr, &p, 0);
  return 1;
}

// Takes pieces until none is left, one after the other through the chain.
int take_piece(void (*)(), void*, size_t, TaskCall*) {
  Graph& g = *g_graph;
  int k = g.next_piece.fetch_add(1);
  if (k >= pieces) return 1;
  Piece& p = g.piece[k];
  p.taker = std::this_thread::get_id();
  alter_task_dependencies(g.group, 1);
  TaskCall* next = post_task(nullptr, 1, g.group, nullptr, take_piece, nullptr, nullptr, 0);
  TaskCall* done = post_task(nullptr, 1, next, nullptr, piece_done, nullptr, &p, 0);
  TaskCall* second = post_task(nullptr, stage_width, done, nullptr, second_stage, nullptr, &p, 0);
  for (int s = 0; s < stage_width; ++s) post_task(nullptr, 0, second, nullptr, first_stage, nullptr, &p, size_t(s));
  return 1;
}

// Posts the group and one starter per thread, waits, and returns the
// group's fault.
int run_graph(Graph& graph, int width) {
  g_graph = &graph;
  TaskWait* wait = create_task_wait();
  int fault = -1;
  graph.group = post_task(&fault, size_t(width), nullptr, wait, [](void (*)(), void*, size_t, TaskCall*) { return 1; },
                          nullptr, nullptr, 0);
  for (int s = 0; s < width; ++s) post_task(nullptr, 0, graph.group, nullptr, take_piece, nullptr, nullptr, 0);
  wait_task(wait);
  free_task_wait(wait);
  return fault;
}

}  // namespace

TEST(TaskGraph, StagesRunInOrderOnTheTakersThreadAndFaultsReachTheGroup) {
  for (int width : {1, 2, 4}) {
    for (int fail : {-1, 17}) {
      set_worker_count(width);
      auto graph = std::make_unique<Graph>();
      graph->fail_piece = fail;
      EXPECT_EQ(run_graph(*graph, width), fail >= 0 ? 1 : 0) << width << " wide";
      for (int k = 0; k < pieces; ++k) {
        const Piece& p = graph->piece[k];
        ASSERT_EQ(p.second_stage_saw, stage_width) << "piece " << k << ", " << width << " wide";
        ASSERT_TRUE(p.finished_after_children) << "piece " << k;
        ASSERT_FALSE(p.other_thread) << "piece " << k << ", " << width << " wide";
      }
    }
  }
  stop_workers();
}

// Calls are often freed on another thread than the one that made them (the
// group on whichever thread finished last): records must still be reused,
// not made afresh as steps go by. Each thread keeps under two blocks' worth.
TEST(TaskGraph, CallRecordsAreReusedWhicheverThreadFreesThem) {
  const int width = 4;
  set_worker_count(width);
  for (int round = 0; round < 3000; ++round) {
    auto graph = std::make_unique<Graph>();
    ASSERT_EQ(run_graph(*graph, width), 0);
  }
  EXPECT_LE(task_call_blocks(), size_t(2 * width + 2));
  stop_workers();
}
