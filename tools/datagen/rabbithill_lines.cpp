#include "rabbithill_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "sim/bike_types.h"
#include "track/timing_gates.h"

const LineSkill line_skills[3] = {
    {"lines_novice", 0.55f, 9, 10, 48, 12, 0.7f},
    {"lines_amateur", 0.66f, 12, 13, 58, 15, 0.9f},
    {"lines_expert", 0.78f, 15, 16, 68, 18, 1.1f},
};

// Toward the rider's right, as fractions of the half width.
const float line_lanes[line_lane_count] = {-0.5f, -0.25f, 0, 0.25f, 0.5f};

namespace {

constexpr float gravity = 32;
constexpr float step = 0.5f;           // feet between samples of a planned path
constexpr float point_time = 0.25f;    // seconds between line points (32 tics)
constexpr float tics_per_second = 128;
constexpr int unknown_time = 1000000;
constexpr float min_flight = 0.2f;     // shorter hops (whoops) the suspension soaks up
constexpr float curvature_window = 10; // feet each side: the lean builds up over a bike length or two
constexpr float plan_ahead = 600;      // feet planned beyond a line's end, so it brakes for what follows
constexpr int grid_places = 40;        // the New Race table's gates
constexpr float max_lean = 0.9f;

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

float smooth01(float t) {
  t = clampf(t, 0, 1);
  return t * t * (3 - 2 * t);
}

// A planned ride: a sample every `step` feet of centre line, with the
// chassis's horizontal position, the ground under it, speeds and times.
struct Ride {
  std::vector<float> s, x, z, ground;
  std::vector<float> curvature;  // toward the rider's left, per foot, smoothed
  std::vector<float> bank;       // rise of the ground away from the turn's centre, per foot
  std::vector<float> ds;         // horizontal length to the next sample
  std::vector<float> cap, v;     // planned horizontal speed
  std::vector<float> body, vy;   // chassis-free height of the point mass and its vertical speed
  std::vector<char> air;
  std::vector<float> t;          // seconds from the first sample
  size_t size() const { return s.size(); }
};

struct Planner {
  const TrackLayout& layout;
  const std::function<float(float, float)>& height;
  const LineSkill& skill;
};

// Samples along the centre line from s0 to s1 (unrolled arc length) at the
// lateral offset(s), feet toward the rider's right.
Ride lay_out(const Planner& p, float s0, float s1, const std::function<float(float)>& offset) {
  Ride r;
  int n = std::max(3, int(ceilf((s1 - s0) / step)) + 1);
  for (int k = 0; k < n; ++k) {
    float s = s0 + float(k) * step;
    CentrePoint c = centre_point(p.layout, s);
    float o = offset(s);
    // The rider's right, facing along (dx, dz), is (-dz, dx) with y up.
    float x = c.x - c.dz * o, z = c.z + c.dx * o;
    r.s.push_back(s);
    r.x.push_back(x);
    r.z.push_back(z);
    r.ground.push_back(p.height(x, z));
  }
  size_t m = r.size();
  r.ds.assign(m, step);
  for (size_t k = 0; k + 1 < m; ++k) r.ds[k] = fmaxf(1e-3f, hypotf(r.x[k + 1] - r.x[k], r.z[k + 1] - r.z[k]));
  r.ds[m - 1] = r.ds[m - 2];
  // Turning: the heading's change per foot, positive toward the left
  // (-z when facing +x).
  std::vector<float> raw(m, 0);
  for (size_t k = 1; k + 1 < m; ++k) {
    float ax = r.x[k] - r.x[k - 1], az = r.z[k] - r.z[k - 1];
    float bx = r.x[k + 1] - r.x[k], bz = r.z[k + 1] - r.z[k];
    float cross = bx * az - bz * ax, dot = ax * bx + az * bz;
    raw[k] = atan2f(cross, dot) / (0.5f * (r.ds[k - 1] + r.ds[k]));
  }
  raw[0] = raw[1], raw[m - 1] = raw[m - 2];
  int w = int(curvature_window / step);
  std::vector<double> prefix(m + 1, 0);
  for (size_t k = 0; k < m; ++k) prefix[k + 1] = prefix[k] + raw[k];
  r.curvature.resize(m);
  r.bank.resize(m);
  for (size_t k = 0; k < m; ++k) {
    size_t a = k > size_t(w) ? k - size_t(w) : 0, b = std::min(m, k + size_t(w) + 1);
    r.curvature[k] = float((prefix[b] - prefix[a]) / double(b - a));
    // Unit vector toward the turn's centre; the ground rising away from it banks the turn.
    size_t i0 = k > 0 ? k - 1 : k, i1 = k + 1 < m ? k + 1 : k;
    float fx = r.x[i1] - r.x[i0], fz = r.z[i1] - r.z[i0], fl = hypotf(fx, fz);
    if (fl <= 0) continue;
    fx /= fl, fz /= fl;
    float side = r.curvature[k] >= 0 ? 1.0f : -1.0f;  // left is (fz, -fx)
    float cx = fz * side, cz = -fx * side;
    r.bank[k] = (p.height(r.x[k] - cx, r.z[k] - cz) - p.height(r.x[k] + cx, r.z[k] + cz)) / 2;
  }
  return r;
}

// The speed a turn allows: the skill's share of the grip, helped by the bank.
float corner_speed(const LineSkill& skill, float curvature, float bank) {
  float k = fabsf(curvature);
  if (k < 1e-5f) return skill.top_speed;
  float mu = skill.grip, tb = clampf(bank, -0.3f, 0.7f);
  float v2 = gravity / k * (mu + tb) / fmaxf(0.2f, 1 - mu * tb);
  return sqrtf(fmaxf(v2, 4));
}

float drive(const LineSkill& skill, float v) {
  float f = v / skill.top_speed;
  return skill.accel * fmaxf(0.05f, 1 - f * f);
}

// Forward (throttle) and backward (brakes) passes under the caps.
void pass_speeds(const Planner& p, Ride& r, float v_start) {
  size_t n = r.size();
  r.v = r.cap;
  r.v[0] = fminf(r.v[0], v_start);
  for (size_t k = 0; k + 1 < n; ++k) {
    float up = sqrtf(r.v[k] * r.v[k] + 2 * drive(p.skill, r.v[k]) * r.ds[k]);
    r.v[k + 1] = fminf(r.v[k + 1], up);
  }
  for (size_t k = n - 1; k-- > 0;) {
    float down = sqrtf(r.v[k + 1] * r.v[k + 1] + 2 * p.skill.brake * r.ds[k]);
    r.v[k] = fminf(r.v[k], down);
  }
}

struct Landing {
  size_t takeoff;
  bool bad;
};

// A point mass over the ground at the planned speeds: it leaves the ground
// where the ground falls away faster than a thrown body would, and flies
// until it meets the ground again. Returns the first flight whose landing the
// skill would not survive (on a rising face, too hard, too long), if any.
Landing fly(const Planner& p, Ride& r) {
  size_t n = r.size();
  r.body = r.ground;
  r.vy.assign(n, 0);
  r.air.assign(n, 0);
  size_t k = 1;
  while (k + 1 < n) {
    float v = fmaxf(r.v[k], 0.5f);
    float slope = (r.ground[k] - r.ground[k - 1]) / r.ds[k - 1];
    r.vy[k] = v * slope;
    float dt = r.ds[k] / v;
    float thrown = r.ground[k] + r.vy[k] * dt - 0.5f * gravity * dt * dt;
    if (r.ground[k + 1] >= thrown - 0.02f) {
      ++k;
      continue;
    }
    // Airborne from k at the horizontal speed of the take-off.
    size_t start = k;
    float y = r.ground[k], vy = r.vy[k], time = 0;
    size_t j = k;
    while (j + 1 < n) {
      dt = r.ds[j] / v;
      float ny = y + vy * dt - 0.5f * gravity * dt * dt;
      vy -= gravity * dt;
      time += dt;
      ++j;
      if (ny <= r.ground[j]) break;
      y = ny;
      r.body[j] = y;
      r.vy[j] = vy;
      r.air[j] = 1;
      r.v[j] = v;
    }
    if (time < min_flight) {
      for (size_t i = start + 1; i < j; ++i) r.body[i] = r.ground[i], r.air[i] = 0;
    } else if (j + 1 < n) {
      float land_slope = (r.ground[j + 1] - r.ground[j]) / r.ds[j];
      float impact = fabsf(vy - v * land_slope) / sqrtf(1 + land_slope * land_slope);
      if (land_slope > 0.08f || impact > p.skill.max_impact || time > p.skill.max_airtime) return {start, true};
    }
    k = j;
  }
  return {0, false};
}

// Plans the speeds from v_start: the turns' limits, then throttle and brakes,
// then the jumps: where a landing would go wrong, the take-off speed comes
// down until it does not.
// `limit`, when given, caps the speed at an arc length too.
bool plan(const Planner& p, Ride& r, float v_start, const std::function<float(float)>& limit = nullptr) {
  size_t n = r.size();
  r.cap.resize(n);
  for (size_t k = 0; k < n; ++k) {
    r.cap[k] = fminf(p.skill.top_speed, corner_speed(p.skill, r.curvature[k], r.bank[k]));
    if (limit) r.cap[k] = fminf(r.cap[k], limit(r.s[k]));
  }
  for (int tries = 0;; ++tries) {
    pass_speeds(p, r, v_start);
    Landing l = fly(p, r);
    if (!l.bad) break;
    if (tries == 2000) {
      fprintf(stderr, "zq_datagen: no safe speed for the jump at %.0f ft (%s)\n", double(r.s[l.takeoff]),
              p.skill.file);
      return false;
    }
    float v = fmaxf(5, r.v[l.takeoff] - 1);
    size_t from = l.takeoff > 8 ? l.takeoff - 8 : 0;
    for (size_t i = from; i <= l.takeoff; ++i) r.cap[i] = fminf(r.cap[i], v);
  }
  r.t.assign(n, 0);
  for (size_t k = 0; k + 1 < n; ++k) r.t[k + 1] = r.t[k] + r.ds[k] / fmaxf(0.25f, 0.5f * (r.v[k] + r.v[k + 1]));
  return true;
}

// Where the ride crosses a checkpoint's plane near unrolled arc s_c: the
// fractional sample index, or -1.
float crossing(const Ride& r, const Checkpoint& c, float s_c) {
  float nl = hypotf(c.nx, c.nz);
  if (nl <= 0) return -1;
  float nx = c.nx / nl, nz = c.nz / nl;
  float previous = 0;
  bool have = false;
  for (size_t k = 0; k < r.size(); ++k) {
    if (r.s[k] < s_c - 60) continue;
    if (r.s[k] > s_c + 60) break;
    float d = (r.x[k] - c.cx) * nx + (r.z[k] - c.cz) * nz;
    if (have && previous < 0 && d >= 0) return float(k - 1) + previous / (previous - d);
    previous = d;
    have = true;
  }
  return -1;
}

float at(const std::vector<float>& v, float i) {
  size_t k = size_t(i);
  if (k + 1 >= v.size()) return v.back();
  float f = i - float(k);
  return v[k] + (v[k + 1] - v[k]) * f;
}

struct PlannedPoint {
  float x, y, z, speed, lean;
};

struct Line {
  std::vector<PlannedPoint> points;
  float seconds;      // over its segment
  float start_speed;  // horizontal, where it crosses into the segment
  float end_speed;
  int next_lane;      // the lane it ends in (-1: none)
  float phase;        // seconds from the start crossing to the first point
};

// The points of the ride over a segment (between two fractional sample
// indices): the first at first_time, then one every 0.25 s, so timed that the
// point after the last falls at next_time, where the ride reaches the first
// point of the line that follows. The run's clock is stretched by a few per
// cent for that, so a line's end carried on one point lands on the start of
// the next, whichever lanes and laps they come from.
Line cut(const Ride& r, float from, float to, float first_time, float next_time, float chassis_height) {
  Line line;
  float t0 = at(r.t, from), t1 = at(r.t, to);
  line.seconds = t1 - t0;
  line.start_speed = at(r.v, from);
  line.end_speed = at(r.v, to);
  line.phase = first_time - t0;
  line.next_lane = -1;
  float span_time = next_time - first_time;
  int intervals = std::max(1, int(lroundf(span_time / point_time)));
  float stretch = span_time / (float(intervals) * point_time);
  size_t k = size_t(fmaxf(0, from - 1));
  for (int i = 0; i < intervals; ++i) {
    float time = first_time + float(i) * point_time * stretch;
    while (k + 2 < r.size() && r.t[k + 1] <= time) ++k;
    float span = r.t[k + 1] - r.t[k];
    float f = span > 0 ? clampf((time - r.t[k]) / span, 0, 1) : 0;
    auto mix = [&](const std::vector<float>& v) { return v[k] + (v[k + 1] - v[k]) * f; };
    float v = mix(r.v), vy = mix(r.vy);
    bool air = r.air[k] && r.air[k + 1];
    PlannedPoint p;
    p.x = mix(r.x);
    p.z = mix(r.z);
    p.y = mix(r.body) + chassis_height;
    if (!air) {
      // On the ground the chassis moves along it.
      float slope = (r.ground[k + 1] - r.ground[k]) / r.ds[k];
      vy = v * slope;
    }
    p.speed = sqrtf(v * v + vy * vy) * (air ? -1.0f : 1.0f);
    p.lean = air ? 0 : clampf(atanf(v * v * mix(r.curvature) / gravity), -max_lean, max_lean);
    line.points.push_back(p);
  }
  return line;
}

// The first point after a crossing on a ride whose points run on from time 0.
float phase_after(const Ride& r, float crossing_index) {
  float t = at(r.t, crossing_index);
  float next = ceilf(t / point_time - 1e-4f) * point_time;
  return next - t;
}

float project(const TrackLayout& l, float x, float z) {
  float best = 1e30f, s = 0;
  for (const CentrePoint& c : l.points) {
    float d = (c.x - x) * (c.x - x) + (c.z - z) * (c.z - z);
    if (d < best) best = d, s = c.s;
  }
  return s;
}

float offset_of(const TrackLayout& l, float s, float x, float z) {
  CentrePoint c = centre_point(l, s);
  return (x - c.x) * -c.dz + (z - c.z) * c.dx;
}

// The first arc length s_c + n L beyond `after`.
float unroll(float s_c, float after, float length) {
  float s = s_c + length * floorf((after - s_c) / length);
  while (s <= after + 1e-3f) s += length;
  return s;
}

struct Segment {
  int checkpoint;  // where it ends
  float s_end;     // unrolled arc length of that checkpoint
  bool first_lap;
};


void write_line(std::string& out, const Line& line, int one, int two) {
  char head[160];
  snprintf(head, sizeof head, "%d %d %d 0 %d %d 0 0 0\n", int(line.points.size()), one, two, unknown_time,
           unknown_time);
  out += head;
  for (const PlannedPoint& p : line.points) {
    char b[160];
    snprintf(b, sizeof b, "[%f %f %f] %f %f\n", double(p.x), double(p.y), double(p.z), double(p.speed),
             double(p.lean));
    out += b;
  }
}

int tics(float seconds) { return int(lroundf(seconds * tics_per_second)); }

bool lines_for_skill(const TrackLayout& layout, const TimingGates& g, const std::function<float(float, float)>& height,
                     const LineSkill& skill, std::string& out) {
  Planner p = {layout, height, skill};
  const float L = layout.length;
  const BikeType& bike = bike_types[0];
  const float chassis_height = bike.frame_pos[1], chassis_back = bike.frame_pos[2];

  // The grid: each place's chassis, where the bike waits behind its gate piece.
  const int places = grid_places;
  std::vector<float> grid_x(places, 0.0f), grid_z(places, 0.0f), grid_s(places, 0.0f);
  float grid_back = 1e30f, grid_front = -1e30f;
  for (int k = 0; k < places; ++k) {
    float x, z, h;
    start_position(g, k, 1e9f, x, z, h);
    // The rest pose faces -z, the chassis behind the bike's reference point.
    x += sinf(h) * chassis_back, z += cosf(h) * chassis_back;
    grid_x[size_t(k)] = x, grid_z[size_t(k)] = z;
    grid_s[size_t(k)] = project(layout, x, z);
  }
  // Grid places sit a little before the gate; unroll them around it.
  float gate_s = grid_s[0];
  for (int k = 0; k < places; ++k) {
    float s = grid_s[size_t(k)];
    if (s - gate_s > L / 2) s -= L;
    if (gate_s - s > L / 2) s += L;
    grid_s[size_t(k)] = s;
    grid_back = fminf(grid_back, s), grid_front = fmaxf(grid_front, s);
  }

  // Segment ends, unrolled: the first lap from the grid on, then one normal lap.
  std::vector<float> cp_s(size_t(g.checkpoint_count));
  for (int c = 0; c < g.checkpoint_count; ++c)
    cp_s[size_t(c)] = project(layout, g.checkpoints[c].cx, g.checkpoints[c].cz);
  std::vector<Segment> segments;
  float s = grid_front;
  for (int k = 0; k < g.first_lap_length + g.normal_lap_length; ++k) {
    int entry = g.laps[k];
    int c = entry % pass_through_mark;
    s = unroll(cp_s[size_t(c)], s, L);
    if (entry < pass_through_mark) segments.push_back({c, s, k < g.first_lap_length});
  }
  int first_segments = g.first_lap_segments, normal_segments = g.normal_lap_segments;
  if (int(segments.size()) != first_segments + normal_segments || first_segments < 2 || normal_segments < 1) {
    fprintf(stderr, "zq_datagen: rabbithill's timing gates give no line segments\n");
    return false;
  }
  const float half = layout.half_width;

  // Each lane ridden from rest at the back of the grid, through the first lap
  // and a normal lap and on: the first lap's speeds come from the start,
  // the normal lap's are those of a rider already at speed.
  const float ride_from = grid_back - 1, ride_to = segments.back().s_end + L;
  std::vector<Ride> lanes;
  for (float lane : line_lanes) {
    float o = lane * half;
    lanes.push_back(lay_out(p, ride_from, ride_to, [o](float) { return o; }));
    if (!plan(p, lanes.back(), 0)) return false;
  }
  // Where each lane crosses each segment's end.
  std::vector<std::vector<float>> cross(lanes.size(), std::vector<float>(segments.size()));
  for (size_t a = 0; a < lanes.size(); ++a)
    for (size_t k = 0; k < segments.size(); ++k) {
      cross[a][k] = crossing(lanes[a], g.checkpoints[segments[k].checkpoint], segments[k].s_end);
      if (cross[a][k] < 0) {
        fprintf(stderr, "zq_datagen: a lane misses checkpoint %d\n", segments[k].checkpoint);
        return false;
      }
    }

  // The segment after each: the next first-lap one, or the normal lap's in turn.
  auto next_of = [&](size_t k) { return k + 1 < segments.size() ? k + 1 : size_t(first_segments); };
  // Where each lane's first point in each segment lies, as unrolled arc
  // length (the normal lap's first segment starts at the first lap's end).
  std::vector<std::vector<float>> first_arc(lanes.size(), std::vector<float>(segments.size(), 0));
  for (size_t a = 0; a < lanes.size(); ++a)
    for (size_t k = 1; k < segments.size(); ++k) {
      const Ride& r = lanes[a];
      float t = at(r.t, cross[a][k - 1]) + phase_after(r, cross[a][k - 1]);
      size_t i = 0;
      while (i + 2 < r.size() && r.t[i + 1] <= t) ++i;
      float span = r.t[i + 1] - r.t[i];
      first_arc[a][k] = r.s[i] + (span > 0 ? (t - r.t[i]) / span : 0) * (r.s[i + 1] - r.s[i]);
    }
  // When a ride reaches an arc length: near `near`, a lap on or back as needed.
  auto time_at_arc = [&](const Ride& r, float arc, float near) {
    arc += L * roundf((near - arc) / L);
    return at(r.t, clampf((arc - r.s[0]) / step, 0, float(r.size() - 1)));
  };

  std::vector<std::vector<Line>> lines(segments.size());
  std::vector<std::vector<float>> lane_seconds(segments.size(), std::vector<float>(lanes.size(), 0));
  for (size_t k = 1; k < segments.size(); ++k) {
    float s_start = segments[k - 1].s_end, s_end = segments[k].s_end;
    size_t next = next_of(k);
    for (size_t a = 0; a < lanes.size(); ++a) {
      const Ride& r = lanes[a];
      Line line = cut(r, cross[a][k - 1], cross[a][k], time_at_arc(r, first_arc[a][k], s_start),
                      time_at_arc(r, first_arc[a][next], s_end), chassis_height);
      line.next_lane = int(a);
      lane_seconds[k][a] = line.seconds;
      lines[k].push_back(line);
    }
    // Changing lanes: from lane a at the start to its neighbour at the end.
    for (size_t a = 0; a < lanes.size(); ++a)
      for (int d : {-1, 1}) {
        int b = int(a) + d;
        if (b < 0 || b >= int(lanes.size())) continue;
        float oa = line_lanes[a] * half, ob = line_lanes[b] * half;
        auto blend = [=](float at_s) { return smooth01((at_s - s_start) / (s_end - s_start)); };
        Ride r = lay_out(p, s_start - 2, s_end + plan_ahead, [=](float at_s) { return oa + (ob - oa) * blend(at_s); });
        // No faster than the two lanes it joins at the same place, so it
        // meets the lane it ends in at that lane's speed.
        const Ride &ra = lanes[a], &rb = lanes[size_t(b)];
        auto lane_speeds = [&](float at_s) {
          float i = (at_s - ride_from) / step;
          float w = blend(at_s);
          return at(ra.v, i) * (1 - w) + at(rb.v, i) * w + 0.25f;
        };
        float v0 = at(lanes[a].v, cross[a][k - 1]);
        if (!plan(p, r, v0, lane_speeds)) return false;
        float from = crossing(r, g.checkpoints[segments[k - 1].checkpoint], s_start);
        float to = crossing(r, g.checkpoints[segments[k].checkpoint], s_end);
        if (from < 0 || to < 0) return false;
        Line line = cut(r, from, to, time_at_arc(r, first_arc[a][k], s_start),
                        time_at_arc(r, first_arc[size_t(b)][next], s_end), chassis_height);
        line.next_lane = b;
        lines[k].push_back(line);
      }
  }
  // The grid: from each place, at rest, into the nearest lane by the first checkpoint.
  for (int k = 0; k < places; ++k) {
    float s0 = grid_s[size_t(k)], s1 = segments[0].s_end;
    float o0 = offset_of(layout, s0, grid_x[size_t(k)], grid_z[size_t(k)]);
    int lane = 0;
    for (int a = 1; a < line_lane_count; ++a)
      if (fabsf(line_lanes[a] * half - o0) < fabsf(line_lanes[lane] * half - o0)) lane = a;
    float o1 = line_lanes[lane] * half;
    Ride r = lay_out(p, s0, s1 + plan_ahead, [=](float at_s) {
      return o0 + (o1 - o0) * smooth01((at_s - s0) / (0.8f * (s1 - s0)));
    });
    if (!plan(p, r, 0)) return false;
    float to = crossing(r, g.checkpoints[segments[0].checkpoint], s1);
    if (to < 0) return false;
    Line line = cut(r, 0, to, 0, time_at_arc(r, first_arc[size_t(lane)][next_of(0)], s1), chassis_height);
    line.next_lane = lane;
    lines[0].push_back(line);
  }

  // The file: the first lap's segments, then the normal lap's.
  char head[64];
  snprintf(head, sizeof head, "ct03 %d\n", int(segments.size()));
  out = head;
  for (size_t k = 0; k < segments.size(); ++k) {
    size_t next = next_of(k);
    out += std::to_string(lines[k].size()) + "\n";
    for (const Line& line : lines[k]) {
      if (line.points.size() < 4) {
        fprintf(stderr, "zq_datagen: segment %d is too short for a line (%s)\n", int(k), skill.file);
        return false;
      }
      int one = tics(line.seconds);
      int two = line.next_lane >= 0 ? one + tics(lane_seconds[next][size_t(line.next_lane)]) : unknown_time;
      write_line(out, line, one, two);
    }
  }
  return true;
}

}  // namespace

bool rabbithill_lines(const TrackLayout& layout, const std::string& timing_gates,
                      const std::function<float(float, float)>& height, std::string out[3]) {
  auto g = std::make_unique<TimingGates>();
  parse_timing_gates(*g, timing_gates.data(), timing_gates.size(), false);
  if (g->checkpoint_count == 0 || g->piece_count == 0) {
    fprintf(stderr, "zq_datagen: rabbithill's timing gates have no checkpoints or no starting gate\n");
    return false;
  }
  for (int k = 0; k < 3; ++k)
    if (!lines_for_skill(layout, *g, height, line_skills[k], out[k])) return false;
  return true;
}
