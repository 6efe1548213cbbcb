// Helpers shared by the tests: scratch directories and running the program.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "track/layout.h"

// One picture of the program's "--record-video" output (P6, rows top down).
struct VideoFrame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

// Splits "--record-video" output into its pictures; a cut-off last one is left out.
std::vector<VideoFrame> video_frames(const std::string& out);

// A fresh empty directory under the system's temporary folder.
std::string make_scratch_dir(const char* tag);
std::string read_text_file(const std::string& path);
void write_text_file(const std::string& path, const std::string& text);

// The data search's environment (XDG_DATA_HOME for the home directory,
// ZQ_HOME for the game data) as it was before a fixture pointed it elsewhere,
// so the fixture can put it back and later tests (and programs they start)
// see what they would have seen alone.
struct DataEnvironment {
  bool set[2];
  std::string value[2];
};
DataEnvironment point_data_search(const std::string& xdg_data_home, const std::string& zq_home);
void restore_data_search(const DataEnvironment& saved);

// What a shell command prints on standard output.
std::string command_output(const std::string& command);

// The build's game folder (program and data) and the source tree.
std::string game_dir();
std::string source_dir();

struct ProgramRun {
  int status;  // exit status, or -1 when killed or not run
  std::string out;
  std::string err;
};

// Runs game/zq with the arguments and environment additions (NAME=value),
// optionally sending SIGTERM after the given seconds. started_pid, when given,
// receives the child's process id as soon as it runs (for a helper thread).
ProgramRun run_program_process(const std::vector<std::string>& args, const std::vector<std::string>& env,
                               double term_after_seconds = -1, double timeout_seconds = 60,
                               std::atomic<int>* started_pid = nullptr);

// As run_program_process, sending SIGTERM then_seconds after the file at path
// (the program's log) first holds text, so slow machines don't cut a run short.
ProgramRun run_program_until(const std::vector<std::string>& args, const std::vector<std::string>& env,
                             const std::string& path, const std::string& text, double then_seconds,
                             double timeout_seconds = 120);

// Watches heap blocks while `run` runs and returns the largest single request
// in bytes, so a test can show that bad input costs no large allocation.
// Needs the address-sanitized build (the allocator's hooks); elsewhere
// allocation_watch_available() is false and the result 0.
bool allocation_watch_available();
size_t largest_allocation_during(void (*run)(void* context), void* context);
template <typename F>
size_t largest_allocation_during(F run) {
  return largest_allocation_during([](void* c) { (*static_cast<F*>(c))(); }, &run);
}

// A track's centre line from the "layout" file in its folder (read through
// the data search, so after a fixture has pointed it); freed with the record.
struct CentreLine {
  LayoutFile layout;
  explicit CentreLine(const char* track_dir) { load_layout(track_dir, layout); }
  ~CentreLine() { free_layout(layout); }
  CentreLine(const CentreLine&) = delete;
  CentreLine& operator=(const CentreLine&) = delete;
  int count() const { return layout.points.count; }
  // The first point at or beyond arc length s (the last beyond the end).
  const LayoutPoint& from(float s) const { return *layout_point_from(layout, s); }
  // The last point at or before arc length s, the loop wrapping.
  const LayoutPoint& before_wrapped(float s) const;
  // The arc length of the point nearest (x, z).
  float nearest_arc(float x, float z) const;
  // The loop's length: one step past the last point.
  float length() const;
};

// An X display of the test's own (Xvfb), for a test that types keys into the
// program: on the shared display other tests' programs open windows that take
// the focus (with no window manager, every new window does) and keys go
// astray. Points DISPLAY at it while it lives; the old value comes back.
struct PrivateDisplay {
  int pid = 0;
  bool had_display = false;
  std::string old_display;
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  bool open() const { return pid > 0; }
};
