/*
 * Provides the helpers the tests share: leak-sanitizer suppressions, environment defaults applied
 * at static initialisation, scratch files, saving and restoring the data-search variables, and
 * starting the game program as a child with its output piped back. run_program_process and
 * run_program_until both go through run_with_rule, which polls the pipes every 20 ms, sends
 * SIGTERM at a fixed time or a while after a text shows up in a file, and sends SIGKILL past the
 * timeout. Allocation watching uses the sanitizer's allocator hooks when the build has them.
 * CentreLine answers arc-length queries over a loaded layout, video_frames splits P6 output into
 * pictures, and PrivateDisplay points DISPLAY at its own Xvfb for as long as it lives.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/links.h"

// Mesa, X11, D-Bus and SDL keep some allocations for the life of the process.
static const char leak_suppressions[] =
    "leak:libGLX_mesa\nleak:libGLX\nleak:libGL.so\nleak:libX11\nleak:libxcb\nleak:libSDL2\n"
    "leak:swrast_dri\nleak:libLLVM\nleak:libgallium\nleak:libdbus\nleak:libglapi\nleak:libEGL\n";

// The sanitizer runtime calls this hook for in-process suppressions; child runs get the same text
// through suppressions_file.
extern "C" const char* __lsan_default_suppressions() { return leak_suppressions; }

// Tests run headless audio and software GL whoever starts them.
static const bool environment_ready = [] {
  // The last argument 0 keeps any value already in the environment, so only unset variables
  // receive these defaults.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  return true;
}();

// Every test program runs with the layers linked as the program links them;
// tests of the lower layers alone unlink them for a while.
static const bool layers_linked = [] {
  // Runs during static initialisation, before any test body, so every test starts with the layers
  // linked.
  link_layers();
  return true;
}();

// The suppressions as a file, for the sanitized program the tests start.
static std::string suppressions_file() {
  // Cached for the process: the first call makes the scratch directory and writes the file, and
  // later calls return the same path.
  static std::string path;
  if (path.empty()) {
    path = make_scratch_dir("lsan") + "/suppressions";
    write_text_file(path, leak_suppressions);
  }
  return path;
}

std::string make_scratch_dir(const char* tag) {
  // mkdtemp rewrites the trailing six X's in place, so the pattern is copied into a writable,
  // NUL-terminated buffer; tag "lsan" gives "/tmp/zq-lsan-" plus six random characters, and
  // failure gives an empty string.
  std::string pattern = std::string("/tmp/zq-") + tag + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  char* dir = mkdtemp(buffer.data());
  return dir ? std::string(dir) : std::string();
}

std::string read_text_file(const std::string& path) {
  // A missing file leaves the stream failed and the result empty.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string command_output(const std::string& command) {
  std::string out;
  // Only standard output is captured, and a failed popen gives an empty result; pclose waits for
  // the command to end.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  // fgets reads at most 255 characters a call, so long lines arrive in pieces that are appended in
  // order.
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

// The indices match DataEnvironment's set and value arrays: 0 is XDG_DATA_HOME and 1 is ZQ_HOME.
static const char* const data_variables[2] = {"XDG_DATA_HOME", "ZQ_HOME"};

DataEnvironment point_data_search(const std::string& xdg_data_home, const std::string& zq_home) {
  DataEnvironment saved;
  // Whether each variable was set is kept apart from its value, so restoring unsets a variable
  // that was absent instead of setting it empty.
  for (int k = 0; k < 2; ++k) {
    const char* v = getenv(data_variables[k]);
    saved.set[k] = v != nullptr;
    saved.value[k] = v ? v : "";
  }
  setenv("XDG_DATA_HOME", xdg_data_home.c_str(), 1);
  setenv("ZQ_HOME", zq_home.c_str(), 1);
  return saved;
}

void restore_data_search(const DataEnvironment& saved) {
  for (int k = 0; k < 2; ++k) {
    if (saved.set[k])
      setenv(data_variables[k], saved.value[k].c_str(), 1);
    else
      unsetenv(data_variables[k]);
  }
}

// ZQ_GAME_DIR, when set, overrides the folder fixed at build time.
std::string game_dir() {
  const char* dir = getenv("ZQ_GAME_DIR");
  return dir ? dir : ZQ_TEST_GAME_DIR;
}

std::string source_dir() { return ZQ_TEST_SOURCE_DIR; }

static void drain(int fd, std::string& into) {
  char buffer[65536];
  // Makes one read of at most 64 KiB; end of file or an error adds nothing, and callers use that
  // to tell that a pipe has closed.
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) into.append(buffer, size_t(n));
}

namespace {

// When to send SIGTERM: after a fixed time, or a while after a file (the log)
// first holds a text.
struct TermRule {
  double after_seconds;  // < 0: no fixed time
  std::string path;
  std::string text;
  // Seconds between the text first appearing and SIGTERM; it applies only when text is non-empty.
  double after_text_seconds;
};

ProgramRun run_with_rule(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const TermRule& rule, double timeout, std::atomic<int>* started_pid);

}  // namespace

ProgramRun run_program_process(const std::vector<std::string>& args, const std::vector<std::string>& env,
                               double term_after, double timeout, std::atomic<int>* started_pid) {
  // An empty text turns off the file watch, so term_after alone decides, and a negative value
  // never sends SIGTERM.
  return run_with_rule(args, env, {term_after, "", "", 0}, timeout, started_pid);
}

ProgramRun run_program_until(const std::vector<std::string>& args, const std::vector<std::string>& env,
                             const std::string& path, const std::string& text, double then_seconds, double timeout) {
  // After_seconds of -1 means SIGTERM comes only once the text has appeared.
  return run_with_rule(args, env, {-1, path, text, then_seconds}, timeout, nullptr);
}

namespace {

ProgramRun run_with_rule(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const TermRule& rule, double timeout, std::atomic<int>* started_pid) {
  double term_after = rule.after_seconds;
  double text_seen_at = -1;
  ProgramRun run = {-1, "", ""};
  (void)environment_ready;
  (void)layers_linked;
  // Built before fork, so the child only has to putenv strings that live in its copy of this
  // frame.
  std::string lsan = "LSAN_OPTIONS=suppressions=" + suppressions_file() + ":print_suppressions=0";
  // The leak check at exit scanned a garbage dynamic-TLS entry left by a
  // library the GL stack loads and crashed its own tracer, failing about one
  // program run in four. Without the __tls_get_addr interception it keeps
  // no dynamic-TLS ranges to scan; static TLS is still scanned.
  const char* asan_now = getenv("ASAN_OPTIONS");
  // Appends to the caller's options: "detect_leaks=1" becomes
  // "detect_leaks=1:intercept_tls_get_addr=0".
  std::string asan = std::string("ASAN_OPTIONS=") + (asan_now && *asan_now ? std::string(asan_now) + ":" : "") +
                     "intercept_tls_get_addr=0";
  int out_pipe[2], err_pipe[2];
  // If a pipe can't be made, no child starts and the run reports status -1 with no output.
  if (pipe(out_pipe) || pipe(err_pipe)) return run;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    // putenv keeps the pointer rather than a copy; these strings stay alive until execv replaces
    // the process.
    putenv(lsan.data());
    putenv(asan.data());
    for (const std::string& e : env) {
      size_t eq = e.find('=');
      // An entry without '=' removes that variable: "DISPLAY" unsets it, while "A=b" sets A to b.
      if (eq == std::string::npos)
        unsetenv(e.c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    std::string program = game_dir() + "/zq";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv fails, and the run then reports 127; _exit skips the parent's atexit
    // handlers and stdio flushing.
    _exit(127);
  }
  // The parent closes the write ends so that HUP arrives once the child side has closed them.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (started_pid) *started_pid = int(pid);
  auto start = std::chrono::steady_clock::now();
  bool termed = false;
  bool out_open = true, err_open = true;
  int status = 0;
  bool exited = false;
  while (!exited) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    // The 20 ms timeout keeps the loop checking the time limits and the child's exit even while no
    // output comes.
    poll(fds, 2, 20);
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP))) {
      size_t before = run.out.size();
      drain(out_pipe[0], run.out);
      // A pipe counts as closed only when HUP comes with nothing read, so data still buffered at
      // hang-up is kept.
      if (run.out.size() == before && (fds[0].revents & POLLHUP)) out_open = false;
    }
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP))) {
      size_t before = run.err.size();
      drain(err_pipe[0], run.err);
      if (run.err.size() == before && (fds[1].revents & POLLHUP)) err_open = false;
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The file is read again on each pass until the text is found; from then on term_after holds
    // the moment for SIGTERM.
    if (!termed && !rule.text.empty() && text_seen_at < 0 &&
        read_text_file(rule.path).find(rule.text) != std::string::npos) {
      text_seen_at = elapsed;
      term_after = elapsed + rule.after_text_seconds;
    }
    if (!termed && term_after >= 0 && elapsed >= term_after) {
      kill(pid, SIGTERM);
      termed = true;
    }
    // Once past the timeout, SIGKILL is sent on every pass until waitpid reports the exit.
    if (elapsed > timeout) kill(pid, SIGKILL);
    // WNOHANG keeps the loop polling; the child is reaped here.
    if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  // Whatever is left in the pipes.
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  // Up to 1000 nonblocking passes, stopping at the first pass that reads nothing from either pipe.
  for (int i = 0; i < 1000; ++i) {
    size_t a = run.out.size(), b = run.err.size();
    drain(out_pipe[0], run.out);
    drain(err_pipe[0], run.err);
    if (a == run.out.size() && b == run.err.size()) break;
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  // A child ended by a signal, SIGTERM included, reports -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_allocate)(const volatile void*, size_t),
                                                         void (*on_release)(const volatile void*));

namespace {
// The hooks may run on any thread, so the watch flag and the maximum are atomics.
std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};

void watch_allocation(const volatile void*, size_t size) {
  if (!g_watching.load(std::memory_order_relaxed)) return;
  size_t seen = g_largest.load(std::memory_order_relaxed);
  // compare_exchange_weak reloads seen when it fails, so the loop ends when the store succeeds or
  // another thread has already stored something at least as large.
  while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
  }
}
void ignore_release(const volatile void*) {}
}  // namespace

bool allocation_watch_available() { return true; }

size_t largest_allocation_during(void (*run)(void*), void* context) {
  // A function-local static installs the hooks once; if installation fails, every call returns 0
  // without running.
  static bool installed = __sanitizer_install_malloc_and_free_hooks(watch_allocation, ignore_release) != 0;
  if (!installed) return 0;
  // Reset before each watch so that a call reports only its own run.
  g_largest = 0;
  g_watching = true;
  run(context);
  g_watching = false;
  return g_largest;
}
#else
bool allocation_watch_available() { return false; }
size_t largest_allocation_during(void (*run)(void*), void* context) {
  run(context);
  return 0;
}
#endif

const LayoutPoint& CentreLine::before_wrapped(float s) const {
  // Wraps s into [0, length): with a length of 100, -30 becomes 70 and 250 becomes 50; a zero
  // length leaves s as it is.
  float l = length();
  if (l > 0) {
    s = std::fmod(s, l);
    if (s < 0) s += l;
  }
  return *layout_point_before(layout, s);
}

float CentreLine::nearest_arc(float x, float z) const {
  float best = 1e30f, s = 0;
  // Scans every point by horizontal (x, z) distance; with no points the result is 0.
  for (int k = 0; k < layout.points.count; ++k) {
    const LayoutPoint& q = layout.points.data[k];
    float d = std::hypot(q.x - x, q.z - z);
    if (d < best) best = d, s = q.s;
  }
  return s;
}

float CentreLine::length() const {
  const Vector<LayoutPoint>& v = layout.points;
  // Points at s 0, 10 and 20 give 30; a single point gives its s, and no points give 0.
  if (v.count < 2) return v.count ? v.data[0].s : 0;
  return v.data[v.count - 1].s + (v.data[v.count - 1].s - v.data[v.count - 2].s);
}

std::vector<VideoFrame> video_frames(const std::string& out) {
  std::vector<VideoFrame> frames;
  size_t at = 0;
  while (at < out.size()) {
    int width = 0, height = 0, maximum = 0, used = 0;
    // %n records the header's length; a used value of 0 means the header didn't match to its end.
    if (sscanf(out.c_str() + at, "P6\n%d %d\n%d\n%n", &width, &height, &maximum, &used) != 3 || used == 0) break;
    size_t bytes = size_t(width) * size_t(height) * 3;
    // Only a maximum of 255 is accepted, and a picture whose bytes run past the output's end stops
    // the parsing.
    if (maximum != 255 || at + size_t(used) + bytes > out.size()) break;
    VideoFrame f;
    f.width = width;
    f.height = height;
    f.rgb.assign(out.begin() + long(at + size_t(used)), out.begin() + long(at + size_t(used) + bytes));
    frames.push_back(std::move(f));
    at += size_t(used) + bytes;
  }
  return frames;
}

PrivateDisplay::PrivateDisplay() {
  int fds[2];
  if (pipe(fds)) return;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // -displayfd makes Xvfb choose a free display and write its number to the pipe; its stderr
    // goes to /dev/null.
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // Closing the write end here means a read sees end of file if Xvfb exits before writing.
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    return;
  }
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  auto start = std::chrono::steady_clock::now();
  // Reads one byte at a time for up to 20 seconds, stopping at a newline or at end of file.
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  // Without a number the server is stopped and reaped, and pid stays 0, so open() is false.
  if (number.empty()) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return;
  }
  // pid is set only on success, and the destructor relies on it.
  pid = int(child);
  const char* now = getenv("DISPLAY");
  had_display = now != nullptr;
  if (now) old_display = now;
  setenv("DISPLAY", (":" + number).c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
  // Nothing to undo when construction failed.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // Puts back the earlier DISPLAY, or unsets it if there was none.
  if (had_display)
    setenv("DISPLAY", old_display.c_str(), 1);
  else
    unsetenv("DISPLAY");
}
