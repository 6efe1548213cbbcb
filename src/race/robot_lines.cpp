/*
 * Learns robot riding lines for each track segment, keeps their statistics, and picks which line
 * each robot follows. Learners are humans, plus robots when g_learn_from_robots is set. For a
 * learner, lines_tic samples the chassis into one of two recordings, chosen by segment parity.
 * When the following segment ends, segment_passed offers the earlier recording to offer_line with
 * its one- and two-segment times. Robots pick lines through choose_line, and their runs and
 * crashes are credited back by line id. The tables in g_lines are sized by allocate_line_tables,
 * kept in per-skill "ct03" text files, and pruned after loading.
 */
#include "race/robot_lines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/memory.h"
#include "base/messages.h"
#include "base/start_options.h"
#include "base/tic.h"
#include "data/files.h"
#include "data/scan.h"
#include "data/stream.h"
#include "platform/log.h"
#include "race/session.h"
#include "sim/world.h"
#include "track/timing_gates.h"
#include "track/track.h"

// Holds segments * lines_per_segment line slots; a slot with point_count 0 is free, and next_id
// survives reallocation.
LineTables g_lines;
// When set, is_learner also counts robots, so their rides are recorded and offered as new lines.
bool g_learn_from_robots;

// find_personality falls back to index 1 for an unknown name, and tester_personality returns the
// last index, so the tester entry must stay last. choose_line reads each entry's two modes and its
// lead threshold.
const RobotPersonality robot_personalities[] = {
    {"", 0, 0, 0, 0, 0},
    {"kestrel", 0, 0, 1.0f, 0.2f, 0.4f},
    {"sorrel", 2, 1, 10.0f, 0.2f, 0.4f},
    {"bramble", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};
// Derived from the array's size, so adding an entry needs no other change.
const int robot_personality_count = int(sizeof robot_personalities / sizeof robot_personalities[0]);

// Each row gives a rider number, a personality name that appears in robot_personalities, a bike
// name and image strings; the unused fields are null.
const RosterEntry robot_roster[robot_roster_size] = {
    {"20", "kestrel", "cr125", "@rider_body.png", nullptr, nullptr, nullptr},
    {"21", "bramble", "crf250(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"22", "sorrel", "kx250f(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"23", "sorrel", "kx125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"24", "kestrel", "rmz250(2018)", "@rider_body.png", nullptr, nullptr, nullptr},
    {"25", "bramble", "yz250f(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"26", "bramble", "rm125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"27", "sorrel", "250sxf(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"28", "kestrel", "fc250(2018)", "@rider_body.png", nullptr, nullptr, nullptr},
    {"29", "kestrel", "yz125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"30", "bramble", "cr250(2007)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"31", "sorrel", "kx250(2006)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"32", "sorrel", "125sx", "@rider_body.png", nullptr, nullptr, nullptr},
    {"33", "kestrel", "rm250(2008)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"34", "bramble", "yz250(2012)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"35", "bramble", "cr125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"36", "sorrel", "250sx(2012)", "@rider_body.png", nullptr, nullptr, nullptr},
    {"37", "kestrel", "kx250f(2016)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"38", "kestrel", "kx125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"39", "bramble", "crf250(2016)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"40", "sorrel", "yz250f(2016)", "@rider_body.png", nullptr, nullptr, nullptr},
    {"41", "sorrel", "rm125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"42", "kestrel", "rmz250(2016)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"43", "bramble", "250sxf(2016)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"44", "bramble", "yz125", "@rider_body.png", nullptr, nullptr, nullptr},
    {"45", "sorrel", "crf250(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"46", "kestrel", "kx250f(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"47", "kestrel", "125sx", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"48", "bramble", "rmz250(2018)", "@rider_body.png", nullptr, nullptr, nullptr},
    {"49", "sorrel", "yz250f(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"50", "sorrel", "cr125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"51", "kestrel", "250sxf(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"52", "bramble", "fc250(2018)", "@rider_body.png", nullptr, nullptr, nullptr},
    {"53", "bramble", "kx125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"54", "sorrel", "cr250(2007)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"55", "kestrel", "kx250(2006)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"56", "kestrel", "rm125", "@rider_body.png", nullptr, nullptr, nullptr},
    {"57", "bramble", "rm250(2008)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"58", "sorrel", "yz250(2012)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"59", "sorrel", "yz125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"60", "kestrel", "250sx(2012)", "@rider_body.png", nullptr, nullptr, nullptr},
    {"61", "bramble", "kx250f(2016)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"62", "bramble", "125sx", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"63", "sorrel", "crf250(2016)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"64", "kestrel", "yz250f(2016)", "@rider_body.png", nullptr, nullptr, nullptr},
    {"65", "kestrel", "cr125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"66", "bramble", "rmz250(2016)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"67", "sorrel", "250sxf(2016)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"68", "sorrel", "kx125", "@rider_body.png", nullptr, nullptr, nullptr},
    {"69", "kestrel", "crf250(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"70", "bramble", "kx250f(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"71", "bramble", "rm125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"72", "sorrel", "rmz250(2018)", "@rider_body.png", nullptr, nullptr, nullptr},
    {"73", "kestrel", "yz250f(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"74", "kestrel", "yz125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"75", "bramble", "250sxf(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"76", "sorrel", "fc250(2018)", "@rider_body.png", nullptr, nullptr, nullptr},
    {"77", "sorrel", "125sx", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"78", "kestrel", "cr250(2007)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"79", "bramble", "kx250(2006)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"80", "bramble", "cr125", "@rider_body.png", nullptr, nullptr, nullptr},
    {"81", "sorrel", "rm250(2008)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"82", "kestrel", "yz250(2012)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"83", "kestrel", "kx125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"84", "bramble", "250sx(2012)", "@rider_body.png", nullptr, nullptr, nullptr},
    {"85", "sorrel", "kx250f(2016)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"86", "sorrel", "rm125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"87", "kestrel", "crf250(2016)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"88", "bramble", "yz250f(2016)", "@rider_body.png", nullptr, nullptr, nullptr},
    {"89", "bramble", "yz125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"90", "sorrel", "rmz250(2016)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"91", "kestrel", "250sxf(2016)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"92", "kestrel", "125sx", "@rider_body.png", nullptr, nullptr, nullptr},
    {"93", "bramble", "crf250(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"94", "sorrel", "kx250f(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"95", "sorrel", "cr125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"96", "kestrel", "rmz250(2018)", "@rider_body.png", nullptr, nullptr, nullptr},
    {"97", "bramble", "yz250f(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"98", "bramble", "kx125", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
    {"99", "sorrel", "250sxf(2018)", "@rider_body.png", "@rider_head.png", nullptr, nullptr},
};

namespace {

// Charged in line_cost and line_expected_time in proportion to a line's crash rate, so risky lines
// rank as slow.
constexpr int crash_penalty_tics = 640;  // 5 s
// Cap on sum and sum2. bound_statistics starts halving a line's statistics once sum2 exceeds it.
constexpr int64_t statistics_sum_limit = 100000000;
constexpr int statistics_count_limit = 65535;
// Far enough in the past that choose_line's since / 3 clamps to 1, so a line never picked gets its
// full score weight at once.
constexpr int never_picked = -1000000;
// good_point rejects points whose coordinates exceed this or whose speed exceeds speed_limit.
constexpr float coordinate_limit = 1e6f;
constexpr float speed_limit = 1000;

// Written with !(v >= lo) so that a NaN input returns lo instead of passing through.
float clampf(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }
int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One rider's recordings (two, alternating by segment parity) and the tics at
// which it ended its last segments.
struct Recording {
  // Chassis samples taken every line_point_tics, at most max_line_points of them.
  Vector<LinePoint> points;
  int segment;  // -1: none
  int time;     // tics over the segment once it ended, else -1
  // Set by a crash, by overflow past max_line_points, by a bad sample or by a failed append.
  // offer_line then cancels the recording.
  bool failed;
};

// Line-learning state for one slot.
struct RiderLines {
  // Indexed by segment & 1. The recording of segment s - 1 survives while s is being recorded,
  // because it is offered only once s ends and its two-segment time is known.
  Recording recordings[2];
  int end_tic[4];      // by segment mod 4
  int end_segment[4];  // which segment end_tic belongs to
};

// One entry per slot, cleared by reset_line_learning.
RiderLines g_riders[max_slots];

// Humans always learn; robots learn only when g_learn_from_robots is set.
bool is_learner(int slot) {
  int kind = g_race.kind[slot];
  return kind == rider_human || (kind == rider_robot && g_learn_from_robots);
}

// Empties the points and marks the recording as unused. The vector is cleared here, whereas
// reset_line_learning frees it.
void reset_recording(Recording& r) {
  vector_clear(r.points);
  r.segment = -1;
  r.time = -1;
  r.failed = false;
}

// When the rider started segment s: the end of s - 1, or the gate drop for
// the first; false when it skipped that boundary.
bool segment_start_tic(const RiderLines& r, int s, int& tic) {
  // The gate drop serves segment 0. A negative segment also gets that tic but reports false.
  if (s <= 0) {
    tic = g_race.gate_drop_tic;
    return s == 0;
  }
  // end_tic holds four boundaries. Checking end_segment rejects a stale entry from four segments
  // earlier, or a boundary the rider skipped.
  int k = (s - 1) & 3;
  if (r.end_segment[k] != s - 1) return false;
  tic = r.end_tic[k];
  return true;
}

// Squared distance in the ground plane, with height ignored.
float horizontal_distance2(const LinePoint& a, const LinePoint& b) {
  float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

// Whether segments p0-p1 and q0-q1 cross in the horizontal plane.
bool segments_cross(const LinePoint& p0, const LinePoint& p1, const LinePoint& q0, const LinePoint& q1) {
  // Sign of the cross product: which side of line a-b the point c lies on.
  auto side = [](const LinePoint& a, const LinePoint& b, const LinePoint& c) {
    return (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
  };
  float d1 = side(q0, q1, p0), d2 = side(q0, q1, p1), d3 = side(p0, p1, q0), d4 = side(p0, p1, q1);
  // Counts only proper crossings. If any of the four side values is exactly 0 (touching ends,
  // collinear pieces), the segments are not counted as crossing.
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0;
}

// Horizontal bounding box of a line, used to skip the pairwise segment test.
struct Box {
  float x0, z0, x1, z1;
};

// Needs point_count >= 1, since it starts from the first point.
Box line_box(const RobotLine& l) {
  Box b = {l.points[0].x, l.points[0].z, l.points[0].x, l.points[0].z};
  for (int k = 1; k < l.point_count; ++k) {
    b.x0 = fminf(b.x0, l.points[k].x), b.x1 = fmaxf(b.x1, l.points[k].x);
    b.z0 = fminf(b.z0, l.points[k].z), b.z1 = fmaxf(b.z1, l.points[k].z);
  }
  return b;
}

bool lines_cross(const RobotLine& a, const Box& ab, const RobotLine& b, const Box& bb) {
  // Boxes that do not overlap cannot cross. Otherwise every segment pair is tested, which costs
  // point_count of a times point_count of b.
  if (ab.x1 < bb.x0 || bb.x1 < ab.x0 || ab.z1 < bb.z0 || bb.z1 < ab.z0) return false;
  for (int i = 0; i + 1 < a.point_count; ++i)
    for (int j = 0; j + 1 < b.point_count; ++j)
      if (segments_cross(a.points[i], a.points[i + 1], b.points[j], b.points[j + 1])) return true;
  return false;
}

// Tie-break of the crossing rule: the larger average two-segment time, or
// without runs the larger own two-segment time.
double crossing_tie_time(const RobotLine& l) { return l.runs > 0 ? double(l.sum2) / l.runs : double(l.own_time2); }

// Counts occupied slots in one segment's block of lines_per_segment.
int used_lines(const RobotLine* lines) {
  int n = 0;
  for (int k = 0; k < lines_per_segment; ++k) n += lines[k].point_count > 0;
  return n;
}

void remove_most_crossing(RobotLine* lines) {
  // Boxes are filled only for used slots, and only read when both lines of a pair are used.
  Box boxes[lines_per_segment];
  for (int k = 0; k < lines_per_segment; ++k)
    if (lines[k].point_count > 0) boxes[k] = line_box(lines[k]);
  int crossings[lines_per_segment] = {};
  // Each crossing pair counts once for both lines. If A crosses B and C, but B and C do not cross,
  // A has 2 while B and C have 1, so A is removed.
  for (int i = 0; i < lines_per_segment; ++i)
    for (int j = i + 1; j < lines_per_segment; ++j)
      if (lines[i].point_count > 0 && lines[j].point_count > 0 && lines_cross(lines[i], boxes[i], lines[j], boxes[j]))
        ++crossings[i], ++crossings[j];
  // A line is removed even when no line crosses another; then the tie-break alone picks the one
  // with the largest tie time.
  int worst = -1;
  for (int k = 0; k < lines_per_segment; ++k) {
    if (lines[k].point_count == 0) continue;
    if (worst < 0 || crossings[k] > crossings[worst] ||
        (crossings[k] == crossings[worst] && crossing_tie_time(lines[k]) > crossing_tie_time(lines[worst])))
      worst = k;
  }
  if (worst >= 0) remove_line(lines[worst]);
}

// The worst line: the largest expected time, a line starting alone (2 ft from
// every other start) counted at three quarters; among all lines when more than
// 22 have more runs than crashes, else among those with at least as many
// crashes as runs (all lines when there is none).
int worst_line(const RobotLine* lines) {
  int proven = 0;
  // proven counts lines with more runs than crashes.
  for (int k = 0; k < lines_per_segment; ++k) proven += lines[k].point_count > 0 && lines[k].runs > lines[k].crashes;
  int worst = -1;
  double worst_time = 0;
  // Pass 1 runs only when pass 0 found nothing, which happens when every line is proven and there
  // are at most 22 of them.
  for (int pass = 0; pass < 2 && worst < 0; ++pass)
    for (int k = 0; k < lines_per_segment; ++k) {
      const RobotLine& l = lines[k];
      if (l.point_count == 0) continue;
      // While at most 22 lines are proven, pass 0 considers only lines whose crashes are at least
      // their runs.
      if (pass == 0 && proven <= 22 && l.crashes < l.runs) continue;
      bool alone = true;
      for (int j = 0; j < lines_per_segment && alone; ++j)
        if (j != k && lines[j].point_count > 0 && horizontal_distance2(l.points[0], lines[j].points[0]) < 4) alone = false;
      // A lone start is scaled down, which makes it less likely to be chosen. For example, an
      // expected time of 1000 counts as 750.
      double t = line_expected_time(l) * (alone ? 0.75 : 1);
      if (worst < 0 || t > worst_time) worst = k, worst_time = t;
    }
  return worst;
}

// Number of significant bits: 0 gives 0, 5 gives 3, 8 gives 4.
int bit_length(unsigned v) {
  int n = 0;
  for (; v; v >>= 1) ++n;
  return n;
}

// A line's own cost over its segment in the personality's mode.
double line_cost(const RobotLine& l, int mode) {
  int r = l.runs, c = l.crashes;
  // Mode 3 explores and favours the least-tried lines. Tries are weighted as runs + 4 * crashes. A
  // fresh line costs 0; 3 runs and 1 crash give x = 7, so the cost is 1000 * (3 + 4) = 7000.
  if (mode == 3) {
    // A line tried more than 5 times whose crashes exceed four times its runs is held off at
    // 100000.
    if (r + c > 5 && r * 4 < c) return 100000;
    unsigned x = unsigned(r) + 4u * unsigned(c);
    return 1000.0 * (bit_length(x) + (x ? 4 : 0));
  }
  // Modes 0 to 2 rank by time. A line with fewer than the needed runs (1 in mode 2, 5 otherwise)
  // costs 1000000 and is chosen only when all others cost as much.
  int needed = mode == 2 ? 1 : 5;
  if (r < needed) return 1000000;
  // The crash-risk weight grows with the mode. For example, with 10 runs, sum 5000 and 2 crashes,
  // mode 0 gives 500 + 2/12 * 640 ≈ 606.7, and mode 2 gives 500 + 0.667 * 640 ≈ 926.7.
  double k = mode == 0 ? 1 : mode == 1 ? 8.0 / 7 : 4;
  double risk = k * c / double(r + c);
  risk = risk < 0 ? 0 : risk > 1 ? 1 : risk;
  return double(l.sum) / r + risk * crash_penalty_tics;
}

// Where a line (or a path) leads on: one point beyond its last three.
LinePoint extrapolated_end(const LinePoint* p, int n) {
  // Needs n >= 1; a single point is returned unchanged.
  LinePoint e = p[n - 1];
  if (n >= 3) {
    // Half of the displacement over the last two steps, which is the average step.
    e.x += (p[n - 1].x - p[n - 3].x) / 2;
    e.y += (p[n - 1].y - p[n - 3].y) / 2;
    e.z += (p[n - 1].z - p[n - 3].z) / 2;
  } else if (n == 2) {
    e.x += p[1].x - p[0].x, e.y += p[1].y - p[0].y, e.z += p[1].z - p[0].z;
  }
  return e;
}

float distance3(const LinePoint& a, const LinePoint& b) {
  float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return sqrtf(dx * dx + dy * dy + dz * dz);
}

// Charges the crash to the line the robot picked for the segment, as held in line_ids by segment &
// 3. If that line was since removed, its id is no longer found and nothing is counted.
void add_crash(int slot, int segment) {
  if (segment < 0) return;
  RobotLine* l = find_line(segment, g_bikes[slot].robot.line_ids[segment & 3]);
  if (l && l->crashes < INT_MAX) ++l->crashes;
}

void bound_statistics(RobotLine& l) {
  // Nothing negative: a run count of 0 with sums, or negative counts, would
  // make the halving below divide by zero or loop.
  l.runs = std::max(l.runs, 0);
  l.crashes = std::max(l.crashes, 0);
  l.sum = std::max<int64_t>(l.sum, 0);
  l.sum2 = std::max<int64_t>(l.sum2, 0);
  l.own_time = clampi(l.own_time, 0, line_time_unknown);
  l.own_time2 = clampi(l.own_time2, 0, line_time_unknown);
  l.fastest = clampi(l.fastest, 0, line_time_unknown);
  l.fastest2 = clampi(l.fastest2, 0, line_time_unknown);
  // Each halving keeps the average per run. For example, runs 70000 with sum2 = 70000 * 600
  // becomes runs 35000 with sum2 = 35000 * 600. The integer division rounds that average down, and
  // crashes halve with the runs. There are at most 16 rounds; the caps below catch anything left.
  for (int k = 0; k < 16 && (l.sum2 > statistics_sum_limit || l.runs >= 65536 || l.crashes > statistics_count_limit);
       ++k) {
    int half = l.runs / 2;
    if (l.runs > 0) {
      l.sum = l.sum / l.runs * half;
      l.sum2 = l.sum2 / l.runs * half;
    }
    l.runs = half;
    l.crashes /= 2;
  }
  l.sum = std::min(l.sum, statistics_sum_limit);
  l.sum2 = std::min(l.sum2, statistics_sum_limit);
  l.runs = std::min(l.runs, statistics_count_limit);
  l.crashes = std::min(l.crashes, statistics_count_limit);
}

// Rejects any non-finite value, coordinates beyond coordinate_limit, speeds beyond speed_limit and
// leans beyond 4. One such point drops a whole line or recording.
bool good_point(const LinePoint& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.speed) &&
         std::isfinite(p.lean) && fabsf(p.x) <= coordinate_limit && fabsf(p.y) <= coordinate_limit &&
         fabsf(p.z) <= coordinate_limit && fabsf(p.speed) <= speed_limit && fabsf(p.lean) <= 4;
}

// Fits the 64-bit sums into the file's %d fields.
int clamp_int64(int64_t v) { return v > INT_MAX ? INT_MAX : v < 0 ? 0 : int(v); }

}  // namespace

// Returns the index of the named personality. For a null or unknown name it shows a message and
// returns 1.
int find_personality(const char* name) {
  for (int k = 0; k < robot_personality_count; ++k)
    if (name && strcmp(name, robot_personalities[k].name) == 0) return k;
  show_messagef("auto pilot personality '%s' not found\n", name ? name : "");
  return 1;
}

int tester_personality() { return robot_personality_count - 1; }

// Frees any earlier tables and allocates all segments' line slots zeroed. With no segments the
// tables stay null, and every function here that checks g_lines.lines does nothing.
void allocate_line_tables(int first_lap_segments, int normal_lap_segments) {
  free_robot_lines();
  first_lap_segments = std::max(first_lap_segments, 0);
  normal_lap_segments = std::max(normal_lap_segments, 0);
  int segments = first_lap_segments + normal_lap_segments;
  if (segments <= 0) return;
  g_lines.lines = static_cast<RobotLine*>(allocate_or_die(sizeof(RobotLine) * size_t(segments) * lines_per_segment));
  memset(static_cast<void*>(g_lines.lines), 0, sizeof(RobotLine) * size_t(segments) * lines_per_segment);
  g_lines.segments = segments;
  g_lines.first_lap_segments = first_lap_segments;
  g_lines.normal_lap_segments = normal_lap_segments;
  // Ids start at 1, because find_line treats an id of 0 or less as none.
  if (g_lines.next_id < 1) g_lines.next_id = 1;
  // The zeroing leaves last_picked at 0, which reads as picked at clock 0. clear_robot_lines
  // replaces it with never_picked.
  clear_robot_lines();
}

void allocate_robot_lines(int segments) {
  int first = g_timing.first_lap_segments, normal = g_timing.normal_lap_segments;
  // If the timing's lap split does not add up to the count asked for, all segments are treated as
  // first-lap segments, and wrap_segment maps later ones to the last segment.
  if (first + normal != segments) first = segments, normal = 0;
  allocate_line_tables(first, normal);
}

void free_robot_lines() {
  if (g_lines.lines) {
    for (int k = 0; k < g_lines.segments * lines_per_segment; ++k) release(g_lines.lines[k].points);
    release(g_lines.lines);
  }
  // next_id is kept so ids are not reused. A line_ids value a robot still holds cannot then match
  // a new line.
  int id = g_lines.next_id;
  g_lines = {};
  g_lines.next_id = id;
}

// Empties every slot but keeps the allocation, and marks every line as never picked.
void clear_robot_lines() {
  for (int k = 0; k < g_lines.segments * lines_per_segment; ++k) {
    remove_line(g_lines.lines[k]);
    g_lines.lines[k].last_picked = never_picked;
  }
}

// Maps a running segment number onto the tables; later laps reuse the normal-lap block. For
// example, with 10 first-lap and 6 normal-lap segments, 12 maps to 12 and 17 maps to 10 + 7 % 6 =
// 11.
int wrap_segment(int s) {
  const LineTables& t = g_lines;
  if (s < 0 || t.segments <= 0) return 0;
  if (s < t.first_lap_segments) return s;
  if (t.normal_lap_segments <= 0) return t.segments - 1;
  return t.first_lap_segments + (s - t.first_lap_segments) % t.normal_lap_segments;
}

// The lines_per_segment slots of the wrapped segment, or null before any allocation.
RobotLine* segment_lines(int segment) {
  if (!g_lines.lines) return nullptr;
  return g_lines.lines + size_t(wrap_segment(segment)) * lines_per_segment;
}

// Turns a count of gates passed into a segment number. Gates below pass_through_mark mark segment
// boundaries. For example, with first_lap_length 10 and normal_lap_length 8, position 25 leaves 15
// beyond the first lap: one whole lap adds normal_lap_segments, and the marks among the next 7
// gates are counted.
int segment_of_position(int position) {
  const TimingGates& g = g_timing;
  if (position <= 0 || g.checkpoint_count == 0) return 0;
  auto unmarked = [&](int from, int count) {
    int n = 0;
    for (int k = from; k < from + count; ++k) n += g.laps[k] < pass_through_mark;
    return n;
  };
  if (position <= g.first_lap_length || g.normal_lap_length <= 0)
    return unmarked(0, std::min(position, g.first_lap_length));
  int beyond = position - g.first_lap_length;
  return g.first_lap_segments + beyond / g.normal_lap_length * g.normal_lap_segments +
         unmarked(g.first_lap_length, beyond % g.normal_lap_length);
}

// Looks up by id rather than by slot, so a slot that was emptied and refilled does not match an
// old id.
RobotLine* find_line(int segment, int id) {
  RobotLine* lines = segment_lines(segment);
  if (!lines || id <= 0) return nullptr;
  for (int k = 0; k < lines_per_segment; ++k)
    if (lines[k].point_count > 0 && lines[k].id == id) return &lines[k];
  return nullptr;
}

// Copies the points into its own allocation, so the caller keeps its buffer. It fills the first
// free slot with zeroed statistics and a fresh id. It returns null if the segment is full or the
// count is out of range.
RobotLine* add_line(int segment, const LinePoint* points, int count, int own_time, int own_time2) {
  RobotLine* lines = segment_lines(segment);
  if (!lines || count < min_line_points || count > max_line_points) return nullptr;
  for (int k = 0; k < lines_per_segment; ++k) {
    RobotLine& l = lines[k];
    if (l.point_count > 0) continue;
    l.points = static_cast<LinePoint*>(allocate_or_die(sizeof(LinePoint) * size_t(count)));
    memcpy(l.points, points, sizeof(LinePoint) * size_t(count));
    l.point_count = count;
    l.own_time = own_time;
    l.own_time2 = own_time2;
    l.runs = 0;
    l.fastest = l.fastest2 = line_time_unknown;
    l.sum = l.sum2 = 0;
    l.crashes = 0;
    l.last_picked = never_picked;
    l.id = g_lines.next_id++;
    return &l;
  }
  return nullptr;
}

// Frees the points and zeroes the slot, which marks it free, but keeps last_picked.
void remove_line(RobotLine& line) {
  release(line.points);
  int picked = line.last_picked;
  line = {};
  line.last_picked = picked;
}

// Chooses the file by the skill's first letter. A null skill or any other letter gives the expert
// file.
const char* lines_file_name(const char* skill) {
  char c = skill ? skill[0] : 0;
  if (c == 'N' || c == 'n') return "lines_novice";
  if (c == 'A' || c == 'a') return "lines_amateur";
  return "lines_expert";
}

double line_expected_time(const RobotLine& l) {
  // The average two-segment time plus the crash rate times the penalty. For example, 4 runs with
  // sum2 4800 and 1 crash give 1200 + 1/5 * 640 = 1328.
  if (l.runs >= 1) return double(l.sum2) / l.runs + double(l.crashes) / (l.runs + l.crashes) * crash_penalty_tics;
  // Without runs, the line's own time is marked up by a quarter; own_time2 1000 gives 1250, plus
  // 640 if it has crashed. offer_line uses the same 1.25 factor.
  return double(l.own_time2) * 5 / 4 + (l.crashes > 0 ? crash_penalty_tics : 0);
}

// The format is "ct03" and a segment count. Each segment then has a line count, and each line has
// nine integers (points, own_time, own_time2, runs, fastest, fastest2, sum, sum2, crashes)
// followed by its points as "[x y z] speed lean". A bad header or a segment count that does not
// match returns false. A damaged body stops reading but still returns true, keeping the lines read
// so far.
bool read_lines(Stream* in, const char* name) {
  clear_robot_lines();
  int segments = 0;
  if (scan(in, " ct03 %d", &segments) != 1) {
    show_messagef("%.200s is not a lines file", name);
    return false;
  }
  if (segments != g_lines.segments) {
    show_messagef("Ignoring %.200s: it has %d line segments, the track %d", name, segments, g_lines.segments);
    return false;
  }
  bool verbose = g_options.verbose > 0;
  for (int s = 0; s < segments; ++s) {
    int count = 0;
    // A missing count ends the read; the remaining segments stay empty.
    if (scan(in, " %d", &count) != 1) break;
    RobotLine* lines = segment_lines(s);
    bool broken = false;
    for (int k = 0; k < count && !broken; ++k) {
      int v[9];
      if (scan(in, " %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]) != 9 ||
          v[0] < min_line_points || v[0] > max_line_points) {
        broken = true;  // where the next line starts is lost
        break;
      }
      LinePoint* points = static_cast<LinePoint*>(allocate_or_die(sizeof(LinePoint) * size_t(v[0])));
      bool good = true;
      for (int i = 0; i < v[0]; ++i) {
        LinePoint& p = points[i];
        if (scan(in, " [%f %f %f] %f %f", &p.x, &p.y, &p.z, &p.speed, &p.lean) != 5) {
          broken = true, good = false;
          break;
        }
        // A point that scanned but failed good_point drops only this line. The stream is still in
        // step, so reading goes on.
        good = good && good_point(p);
      }
      if (good) {
        RobotLine* l = add_line(s, points, v[0], v[1], v[2]);  // none past 45: read and dropped
        if (l) {
          // File values are trusted only after bound_statistics forces them into range.
          l->runs = v[3], l->fastest = v[4], l->fastest2 = v[5], l->sum = v[6], l->sum2 = v[7], l->crashes = v[8];
          bound_statistics(*l);
        }
      }
      // add_line copied the points, so the temporary buffer is freed whether or not the line was
      // kept.
      release(points);
    }
    if (verbose) log_printf("%d: %d\n", s, used_lines(lines));
    if (broken) break;
  }
  return true;
}

bool read_lines_from_bytes(const void* bytes, size_t count) {
  // Reads a lines file from memory through the same parser, reporting errors under the name
  // "lines".
  return read_from_bytes(bytes, count, [](Stream* s) { return read_lines(s, "lines"); });
}

// Writes the format read_lines expects. Sums are clamped to int, and the result is false if any
// write failed.
bool write_lines(Stream* out) {
  print(out, "ct03 %d\n", g_lines.segments);
  for (int s = 0; s < g_lines.segments; ++s) {
    const RobotLine* lines = segment_lines(s);
    print(out, "%d\n", used_lines(lines));
    for (int k = 0; k < lines_per_segment; ++k) {
      const RobotLine& l = lines[k];
      if (l.point_count == 0) continue;
      print(out, "%d %d %d %d %d %d %d %d %d\n", l.point_count, l.own_time, l.own_time2, l.runs, l.fastest,
            l.fastest2, clamp_int64(l.sum), clamp_int64(l.sum2), l.crashes);
      for (int i = 0; i < l.point_count; ++i) {
        const LinePoint& p = l.points[i];
        print(out, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean);
      }
    }
  }
  return !out->write_failed;
}

bool load_lines(const char* skill) {
  // Learning state is reset and the tables are cleared even when no file is found. A missing file
  // then leaves robots with no lines.
  reset_line_learning();
  if (!g_lines.lines) return false;
  clear_robot_lines();
  char name[600];
  snprintf(name, sizeof name, "@%s/%s", g_track.dir, lines_file_name(skill));
  Stream* s = open_data(name, "rb");
  if (!s) return false;
  bool read = read_lines(s, name);
  close_data(s);
  // Runs even after a failed or partial read, so whatever was loaded is thinned to below
  // prune_line_limit.
  prune_lines();
  return read;
}

bool save_lines(const char* skill) {
  if (!g_lines.lines || !g_track.dir[0]) return false;
  char name[600];
  snprintf(name, sizeof name, "@%s/%s", g_track.dir, lines_file_name(skill));
  // The file is written through open_replacing; a write error abandons the stream, and a failed
  // close is reported as well.
  Stream* s = open_replacing(name);
  if (!s) {
    show_messagef("Can't write %.500s", name);
    return false;
  }
  if (!write_lines(s)) {
    abandon_data(s);
    show_messagef("Can't write %.500s", name);
    return false;
  }
  if (!close_data(s)) {
    show_messagef("Can't write %.500s", name);
    return false;
  }
  return true;
}

// For each segment with at least prune_line_limit lines, it alternately drops the line crossing
// the most others and then the worst line, stopping as soon as the count is below the limit.
void prune_lines() {
  for (int s = 0; s < g_lines.segments; ++s) {
    RobotLine* lines = segment_lines(s);
    while (used_lines(lines) >= prune_line_limit) {
      remove_most_crossing(lines);
      if (used_lines(lines) < prune_line_limit) break;
      int worst = worst_line(lines);
      if (worst >= 0) remove_line(lines[worst]);
    }
  }
}

// Frees every recording and forgets every boundary. Until a rider passes a new boundary, only
// segment 0 has a known start, from the gate drop.
void reset_line_learning() {
  for (RiderLines& r : g_riders) {
    for (Recording& rec : r.recordings) {
      vector_free(rec.points);
      rec.segment = -1;
      rec.time = -1;
      rec.failed = false;
    }
    for (int k = 0; k < 4; ++k) r.end_segment[k] = -1, r.end_tic[k] = 0;
  }
}

LinePoint rider_line_point(const BikeState& bike) {
  dBodyID frame = bike.bodies[body_frame];
  const dReal* p = dBodyGetPosition(frame);
  const dReal* v = dBodyGetLinearVel(frame);
  LinePoint point;
  point.x = float(p[0]), point.y = float(p[1]), point.z = float(p[2]);
  // Speed is the full 3D speed of the chassis. It is stored negative when neither wheel touches
  // the ground, marking airborne points; users of the value take fabsf.
  point.speed = float(sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  if (!(bike.front_contact.depth > 0) && !(bike.rear_contact.depth > 0)) point.speed = -point.speed;
  point.lean = chassis_lean(bike);
  return point;
}

float chassis_lean(const BikeState& bike) {
  // ODE's rotation is 3x4 row-major. Column 2 (r[2], r[10]) is the chassis z axis, and column 1
  // (r[1], r[9]) is its up axis.
  const dReal* r = dBodyGetRotation(bike.bodies[body_frame]);
  // Forward is the chassis's -z; its horizontal right hand is (-fz, 0, fx).
  float fx = -float(r[2]), fz = -float(r[10]);
  float l = sqrtf(fx * fx + fz * fz);
  // When the forward direction is near vertical, no horizontal right exists and the lean is taken
  // as 0.
  if (!(l > 1e-6f)) return 0;
  float rx = -fz / l, rz = fx / l;
  // d is how far the chassis up axis tips toward the horizontal right: 0 when upright, and ±1 when
  // lying on a side.
  float d = float(r[1]) * rx + float(r[9]) * rz;
  return -asinf(clampf(d, -1, 1));
}

// Samples go into the recording for the current segment's parity. Reaching a new segment restarts
// it. Once the segment has ended or failed, sampling stops until the next reuse.
void record_line_point(int slot) {
  if (slot < 0 || slot >= max_slots || !g_bikes[slot].occupied) return;
  int s = segment_of_position(g_race.timing[slot].position);
  Recording& r = g_riders[slot].recordings[s & 1];
  if (r.segment != s) {
    reset_recording(r);
    r.segment = s;
  }
  if (r.time >= 0 || r.failed) return;
  if (r.points.count >= max_line_points) {
    r.failed = true;
    return;
  }
  LinePoint p = rider_line_point(g_bikes[slot]);
  if (!good_point(p) || !vector_append(r.points, p)) r.failed = true;
}

void lines_tic(int slot) {
  if (slot < 0 || slot >= max_slots || !g_bikes[slot].occupied || !g_lines.lines) return;
  RiderTiming& t = g_race.timing[slot];
  bool learner = is_learner(slot);
  // Moving crash_state from 1 to 2 makes each crash count once.
  if (t.crash_state == 1) {
    t.crash_state = 2;
    int s = segment_of_position(t.position);
    Recording& r = g_riders[slot].recordings[s & 1];
    if (r.segment == s) r.failed = true;
    if (g_race.kind[slot] == rider_robot) {
      add_crash(slot, s);
      int start;
      // A crash within 128 tics of entering a segment is also charged to the line of the previous
      // segment.
      if (segment_start_tic(g_riders[slot], s, start) && g_race.clock - start < 128) add_crash(slot, s - 1);
    }
  }
  int since = g_race.clock - g_race.gate_drop_tic;
  // Samples every line_point_tics from the gate drop, and stops once the rider has finished.
  if (learner && since >= 0 && since % line_point_tics == 0 && !t.finished) record_line_point(slot);
}

// Fails the recording of the segment holding gate index, if that recording is still for the same
// segment.
void note_crashed_lap(int slot, int index) {
  if (slot < 0 || slot >= max_slots) return;
  int s = segment_of_position(index);
  Recording& r = g_riders[slot].recordings[s & 1];
  if (r.segment == s) r.failed = true;
}

// index is the gate just passed, and s is the segment it ends. time is s's duration, or -1 when
// its start is unknown.
void segment_passed(int slot, int index) {
  if (slot < 0 || slot >= max_slots || !g_lines.lines) return;
  RiderLines& rl = g_riders[slot];
  int s = segment_of_position(index);
  int start = 0;
  bool known = segment_start_tic(rl, s, start);
  int time = known ? g_race.clock - start : -1;
  if (is_learner(slot)) {
    Recording& earlier = rl.recordings[(s + 1) & 1];  // segment s - 1's
    // The recording of s - 1 goes to offer_line only now, with its own time and its time plus s's
    // time, because both ends of the pair are known.
    if (earlier.segment == s - 1 && earlier.time >= 0 && known)
      offer_line(earlier.segment, earlier.points.data, earlier.points.count, earlier.time, earlier.time + time,
                 earlier.failed);
    // Its parity slot becomes the one segment s + 1 records into.
    reset_recording(earlier);
    Recording& current = rl.recordings[s & 1];
    // A recording whose start is unknown has no usable time, so it is discarded.
    if (current.segment == s && known)
      current.time = time;
    else
      reset_recording(current);
  }
  if (g_race.kind[slot] == rider_robot && s >= 1 && known) {
    int earlier_start;
    if (segment_start_tic(rl, s - 1, earlier_start)) {
      // one is the duration of s - 1, and two covers s - 1 and s. For example, s - 1 starting at
      // 1000, s at 1600 and now 2300 give 600 and 1300.
      int one = start - earlier_start, two = g_race.clock - earlier_start;
      RobotLine* l = find_line(s - 1, g_bikes[slot].robot.line_ids[(s - 1) & 3]);
      if (l && l->runs < INT_MAX) {
        ++l->runs;
        l->sum += one;
        l->sum2 += two;
        l->fastest = std::min(l->fastest, one);
        l->fastest2 = std::min(l->fastest2, two);
      }
    }
  }
  // Stored after the crediting above, so segment_start_tic still saw the previous boundaries.
  rl.end_segment[s & 3] = s;
  rl.end_tic[s & 3] = g_race.clock;
}

float line_match(const float p[3], float v, const float dir[2], const RobotLine& line) {
  if (line.point_count <= 0) return 0;
  const LinePoint& s = line.points[0];
  float dx = s.x - p[0], dy = s.y - p[1], dz = s.z - p[2];
  // Height differences count half as much, since dy is squared and weighted by 0.25.
  float d = sqrtf(dx * dx + 0.25f * dy * dy + dz * dz);
  // Falls off with distance and reaches 0 at 100 ft. At d = 10 it is 0.5. At d = 75 it is 1 /
  // 57.25 * 0.5 ≈ 0.009.
  float near = 1 / (1 + (d / 10) * (d / 10)) * clampf((100 - d) / 50, 0, 1);
  float dv = fabsf(fabsf(s.speed) - fabsf(v));
  // A speed difference of 10 ft/s halves the match.
  float same_speed = 1 / (1 + (dv / 10) * (dv / 10));
  float m = near * same_speed;
  // A line leaving the other way suits a rider badly.
  if (line.point_count >= 2 && (dir[0] != 0 || dir[1] != 0)) {
    const LinePoint& n = line.points[1];
    if ((n.x - s.x) * dir[0] + (n.z - s.z) * dir[1] < 0) m *= 0.25f;
  }
  // NaN or infinite inputs give 0 instead of a poisoned value.
  return std::isfinite(m) ? m : 0;
}

// Picks the line for segment, records when it was picked, and stores its id in line_ids for
// crediting. It returns null if there are no lines.
const RobotLine* choose_line(int slot, int segment) {
  if (slot < 0 || slot >= max_slots || !g_bikes[slot].occupied || !g_lines.lines) return nullptr;
  BikeState& bike = g_bikes[slot];
  RobotLine* first = segment_lines(segment);
  if (used_lines(first) == 0) return nullptr;

  // The personality's mode: "when leading" once the lead over the second
  // rider, at that rider's last gate, exceeds the threshold.
  const RobotPersonality& who = robot_personalities[clampi(bike.robot.personality, 0, robot_personality_count - 1)];
  int mode = who.mode_close;
  if (g_race.running_count >= 2 && g_race.order[0].slot == slot) {
    const RunningEntry& second = g_race.order[1];
    int gate = second.position - 1;
    int mine = timing_tic(g_race.timing[slot], gate);
    if (gate >= 0 && mine >= 0 && (second.tic - mine) * seconds_per_tic > who.lead_threshold) mode = who.mode_leading;
  }

  // Best total over the next 8 connected segments, from the last backwards.
  constexpr int depth = 8;
  constexpr double dead_end = 1000000;
  // Shared across calls. Each entry read in a call was written earlier in that call, because d
  // runs from the last segment backwards and only used slots are read.
  static double best[depth][lines_per_segment];
  for (int d = depth - 1; d >= 0; --d) {
    RobotLine* lines = segment_lines(segment + d);
    RobotLine* next = d + 1 < depth ? segment_lines(segment + d + 1) : nullptr;
    bool next_used = next && used_lines(next) > 0;
    for (int i = 0; i < lines_per_segment; ++i) {
      const RobotLine& l = lines[i];
      if (l.point_count == 0) continue;
      double cost = line_cost(l, mode);
      // At the horizon, or when the next segment has no lines, a line's value is its own cost.
      if (!next_used) {
        best[d][i] = cost;
        continue;
      }
      // Connected: the next line starts within 2.5 ft of the nearest start
      // to this line's extrapolated end, at most 15 ft/s slower.
      LinePoint end = extrapolated_end(l.points, l.point_count);
      float distances[lines_per_segment], nearest = INFINITY;
      for (int j = 0; j < lines_per_segment; ++j) {
        distances[j] = next[j].point_count > 0 ? distance3(end, next[j].points[0]) : INFINITY;
        nearest = fminf(nearest, distances[j]);
      }
      double onward = dead_end;
      for (int j = 0; j < lines_per_segment; ++j) {
        // Any start within 2.5 ft of the nearest one qualifies. For example, starts 3, 4.5 and 6
        // ft from the end give a cutoff of 5.5, so only the first two qualify.
        if (next[j].point_count == 0 || !(distances[j] <= nearest + 2.5f)) continue;
        // The next line must not start more than 15 ft/s slower than this one ends.
        if (fabsf(next[j].points[0].speed) < fabsf(l.points[l.point_count - 1].speed) - 15) continue;
        onward = std::min(onward, best[d + 1][j]);
      }
      // With no connection, dead_end is added, pushing lines that lead nowhere behind the rest.
      best[d][i] = cost + onward;
    }
  }
  double overall = INFINITY;
  for (int i = 0; i < lines_per_segment; ++i)
    if (first[i].point_count > 0) overall = std::min(overall, best[0][i]);

  // Where the robot will be when the line starts: its path's extrapolated end,
  // or the chassis itself.
  float p[3], v, dir[2];
  const RobotState& rs = bike.robot;
  if (rs.path.count > 0) {
    LinePoint e = extrapolated_end(rs.path.data, rs.path.count);
    const LinePoint& last = rs.path.data[rs.path.count - 1];
    const LinePoint& before = rs.path.data[rs.path.count > 1 ? rs.path.count - 2 : 0];
    // Using the path's end, not the chassis, means the next line joins where the current one
    // leaves off.
    p[0] = e.x, p[1] = e.y, p[2] = e.z, v = fabsf(last.speed);
    dir[0] = last.x - before.x, dir[1] = last.z - before.z;
  } else {
    const dReal* q = dBodyGetPosition(bike.bodies[body_frame]);
    const dReal* u = dBodyGetLinearVel(bike.bodies[body_frame]);
    const dReal* r = dBodyGetRotation(bike.bodies[body_frame]);
    p[0] = float(q[0]), p[1] = float(q[1]), p[2] = float(q[2]);
    v = float(sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]));
    // Below 1 ft/s the velocity direction is unreliable, so the chassis forward (-z axis) is used
    // instead.
    dir[0] = v > 1 ? float(u[0]) : -float(r[2]);
    dir[1] = v > 1 ? float(u[2]) : -float(r[10]);
  }

  int chosen = -1;
  float chosen_value = 0, chosen_score = 0, chosen_match = 0;
  for (int i = 0; i < lines_per_segment; ++i) {
    RobotLine& l = first[i];
    if (l.point_count == 0) continue;
    // A fresh line costs 0 in exploration: the +1 keeps 0 / 0 away.
    float score = float((overall + 1) / (best[0][i] + 1));
    float match = line_match(p, v, dir, l);
    float since = float(g_race.clock - l.last_picked) * float(seconds_per_tic);
    // The score counts fully once 3 seconds have passed since the line was last picked, so a line
    // picked just now competes on match alone. For example, match 0.5, score 0.5 and 1.5 s since
    // the pick give 0.75.
    float value = match + clampf(since / 3, 0, 1) * score;
    if (chosen < 0 || value > chosen_value) chosen = i, chosen_value = value, chosen_score = score, chosen_match = match;
  }
  // chosen is set, because used_lines(first) > 0 was checked above.
  RobotLine& l = first[chosen];
  if (g_options.verbose > 0)
    log_printf("auto pilot: picking %d score = %f match = %f last_picked = %f\n", chosen, chosen_score, chosen_match,
               double(l.last_picked) * seconds_per_tic);
  l.last_picked = g_race.clock;
  // Slot segment & 3 is the one add_crash and segment_passed read back for this segment.
  bike.robot.line_ids[segment & 3] = l.id;
  return &l;
}

// The result is line_canceled for a failed or badly sized recording, line_duplicate,
// line_too_slow, line_added, or line_evicting when a worse line made room.
LineOffer offer_line(int s, const LinePoint* points, int n, int own_time, int own_time2, bool failed) {
  int segment = wrap_segment(s);
  RobotLine* lines = segment_lines(s);
  if (!lines) return line_canceled;
  if (failed || n < min_line_points || n > max_line_points) {
    log_printf("auto pilot: %d canceled\n", segment);
    return line_canceled;
  }
  for (int k = 0; k < lines_per_segment; ++k) {
    const RobotLine& l = lines[k];
    if (l.point_count != n) continue;
    bool same = true;
    for (int i = 0; i < n && same; ++i) {
      const LinePoint &a = l.points[i], &b = points[i];
      // Duplicates need the same point count, and every point within 1/16 ft and 1/16 ft/s of the
      // stored line.
      same = fabsf(a.speed - b.speed) <= 1.0f / 16 && distance3(a, b) <= 1.0f / 16;
    }
    if (same) {
      log_printf("auto pilot: %d rejected (duplicate)\n", segment);
      return line_duplicate;
    }
  }
  own_time = clampi(own_time, 0, line_time_unknown);
  own_time2 = clampi(own_time2, 0, line_time_unknown);
  LineOffer result = line_added;
  if (used_lines(lines) == lines_per_segment) {
    int worst = 0;
    for (int k = 1; k < lines_per_segment; ++k)
      if (line_expected_time(lines[k]) > line_expected_time(lines[worst])) worst = k;
    RobotLine& w = lines[worst];
    // A full segment admits the line only if the worst expected time is at least 1.25 times the
    // offered two-segment time. For example, a worst of 1300 accepts own_time2 1000 (1250) but
    // rejects 1100 (1375). A NaN expected time also counts as too slow.
    if (!(line_expected_time(w) >= 1.25 * own_time2)) {
      log_printf("auto pilot: %d rejected (too slow)\n", segment);
      return line_too_slow;
    }
    double runs = w.runs > 0 ? w.runs : 1;
    log_printf("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", worst,
               w.own_time * seconds_per_tic, w.own_time2 * seconds_per_tic, w.runs, w.crashes,
               double(w.sum) / runs * seconds_per_tic, double(w.sum2) / runs * seconds_per_tic,
               own_time * seconds_per_tic, own_time2 * seconds_per_tic);
    remove_line(w);
    result = line_evicting;
  }
  // Either way a slot is free and the count is in range, so add_line succeeds here.
  add_line(s, points, n, own_time, own_time2);
  return result;
}

// Realigning needs timing gates, a started race and a rider who has not finished.
bool line_realign_allowed(const BikeState& bike) {
  int slot = bike.slot;
  if (slot < 0 || slot >= max_slots || g_timing.checkpoint_count == 0) return false;
  const RiderTiming& t = g_race.timing[slot];
  if (t.position <= 0 || t.finished) return false;
  return !is_finished(slot);
}

bool line_realign_target(const BikeState& bike, float target[3]) {
  int slot = bike.slot;
  if (slot < 0 || slot >= max_slots) return false;
  const RiderTiming& t = g_race.timing[slot];
  // A robot aims at its current path target, when that index lies within the path.
  if (g_race.kind[slot] == rider_robot) {
    const RobotState& r = bike.robot;
    if (r.target < r.path.count && r.path.count > 0) {
      const LinePoint& p = r.path.data[clampi(r.target, 0, r.path.count - 1)];
      target[0] = p.x, target[1] = p.y, target[2] = p.z;
      return true;
    }
  } else if (g_lines.lines) {
    const dReal* f = dBodyGetPosition(bike.bodies[body_frame]);
    LinePoint here = {float(f[0]), float(f[1]), float(f[2]), 0, 0};
    // Picks the line with the smallest own time, not its run statistics.
    auto best_line = [](int segment) -> const RobotLine* {
      const RobotLine* lines = segment_lines(segment);
      const RobotLine* b = nullptr;
      for (int k = 0; k < lines_per_segment; ++k)
        if (lines[k].point_count > 0 && (!b || lines[k].own_time < b->own_time)) b = &lines[k];
      return b;
    };
    int g = segment_of_position(t.position);
    for (int k = 0; k < 2; ++k) {
      const RobotLine* l = best_line(g + k);
      if (!l || l->point_count < 2) break;
      int nearest = 0;
      for (int i = 1; i < l->point_count; ++i)
        if (distance3(l->points[i], here) < distance3(l->points[nearest], here)) nearest = i;
      // Being nearest the last point means the rider is past this line, so the next segment's line
      // is tried.
      if (nearest == l->point_count - 1) continue;
      const LinePoint* p = &l->points[nearest];
      if (nearest + 4 < l->point_count) {
        p = &l->points[nearest + 4];
      } else if (const RobotLine* n = best_line(g + k + 1)) {
        // The target spills into the next segment's best line. For example, a 20-point line with
        // nearest point 18 aims at index 2 of the next line, capped at its end.
        p = &n->points[std::min(nearest + 4 - l->point_count, n->point_count - 1)];
      }
      target[0] = p->x, target[1] = p->y, target[2] = p->z;
      return true;
    }
  }
  // The fallback is the centre of the checkpoint at the rider's position.
  if (g_timing.checkpoint_count == 0) return false;
  const Checkpoint& c = g_timing.checkpoints[checkpoint_at(g_timing, t.position)];
  target[0] = c.cx, target[1] = c.cy, target[2] = c.cz;
  return true;
}
