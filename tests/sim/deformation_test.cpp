// Terrain deformation: packets, wheel sampling, craters and the queue.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/messages.h"
#include "sim/deformation.h"
#include "sim/world.h"
#include "sim_fixture.h"
#include "track/surfaces.h"
#include "track/terrain.h"

namespace {

// Packets a test catches instead of applying them.
std::vector<std::vector<uint8_t>> g_sent;

bool catch_packet(const uint8_t* packet, size_t length) {
  g_sent.emplace_back(packet, packet + length);
  return true;
}

struct Catching {
  bool (*linked)(const uint8_t*, size_t) = g_erosion_hooks.send_packet;
  Catching() {
    g_sent.clear();
    g_erosion_hooks.send_packet = catch_packet;
  }
  ~Catching() { g_erosion_hooks.send_packet = linked; }
};

void collect(const ErosionEvent& e, void* context) { static_cast<std::vector<ErosionEvent>*>(context)->push_back(e); }

std::vector<ErosionEvent> decode_all(const std::vector<uint8_t>& packet, float extent) {
  std::vector<ErosionEvent> events;
  decode_erosion_packet(packet.data(), packet.size(), extent, collect, &events);
  return events;
}

// An accumulated sample of `amount` samples at one point, flushed into an event.
void add_event(Terrain& t, WheelErosion& s, float x, float z, float dx, float dz, int amount, int clock) {
  s.sum_position[0] = x * float(amount), s.sum_position[1] = z * float(amount);
  s.sum_direction[0] = dx * float(amount), s.sum_direction[1] = dz * float(amount);
  s.sample_count = amount;
  s.distance = 0;
  flush_erosion_sample(t, s, clock);
}

float flat(float, float) { return 0; }
float hump(float x, float z) { return 3 * expf(-((x - 64) * (x - 64) + (z - 64) * (z - 64)) / 400); }

double height_sum(const Terrain& t) {
  double sum = 0;
  for (int k = 0; k < t.grid_size * t.grid_size; ++k) sum += t.heights[k];
  return sum;
}

bool heights_finite(const Terrain& t) {
  for (int k = 0; k < t.grid_size * t.grid_size; ++k)
    if (!std::isfinite(t.heights[k])) return false;
  return true;
}

}  // namespace

// Terrain of the sim fixture with a one-surface table whose erosion a test sets.
struct Deformation : SimFixture {
  SurfaceType surface{};

  void SetUp() override {
    SimFixture::SetUp();
    reset_erosion_queue();
    surface_defaults(surface);
  }
  void TearDown() override {
    reset_erosion_queue();
    terrain.surfaces = nullptr;
    terrain.surface_count = 0;
    SimFixture::TearDown();
  }
  void use_surface() {
    terrain.surfaces = &surface;
    terrain.surface_count = 1;
  }
  // Queues one event directly.
  void queue(float x, float z, float dx, float dz, int amount) {
    ASSERT_TRUE(queue_erosion_event(g_erosion_queue, {x, z, dx, dz, amount}));
  }
};

TEST_F(Deformation, PacketsDecodeToTheEncodersOwnPositionsBitForBit) {
  make_terrain(flat);
  Catching catching;
  struct Case {
    const char* name;
    int events;
    float step_x, step_z;  // between consecutive events
  };
  const Case cases[] = {
      {"one event", 1, 0, 0},
      {"two events", 2, 0.7f, -0.3f},
      {"a full packet", 64, 0.9f, 0.45f},
      {"steps that wander", 40, -1.3f, 0.2f},
  };
  for (const Case& c : cases) {
    WheelErosion s{};
    for (int k = 0; k < c.events; ++k) {
      float wobble = float(k % 5) * 0.11f;
      add_event(terrain, s, 20 + c.step_x * float(k) + wobble, 90 + c.step_z * float(k) - wobble, 0.3f - 0.01f * float(k),
                -0.5f, 1 + k % 15, k);
    }
    ASSERT_EQ(s.event_count, c.events) << c.name;
    uint8_t buffer[erosion_packet_max];
    ErosionEvent own[erosion_events_per_wheel];
    size_t length = encode_erosion_packet(s, terrain.extent, buffer, own);
    EXPECT_EQ(length, 17u + 4u * unsigned(c.events - 1)) << c.name;
    std::vector<ErosionEvent> decoded = decode_all(std::vector<uint8_t>(buffer, buffer + length), terrain.extent);
    ASSERT_EQ(decoded.size(), size_t(c.events)) << c.name;
    for (int k = 0; k < c.events; ++k) {
      EXPECT_EQ(memcmp(&decoded[size_t(k)], &own[k], sizeof own[k]), 0) << c.name << " event " << k;
      // Positions stay close to the events: errors do not add up along the packet.
      EXPECT_NEAR(decoded[size_t(k)].x, s.events[k].x, 0.01f) << c.name << " event " << k;
      EXPECT_NEAR(decoded[size_t(k)].z, s.events[k].z, 0.01f) << c.name << " event " << k;
      EXPECT_NEAR(decoded[size_t(k)].dx, s.events[k].dx, 1.0f / 32) << c.name;
      EXPECT_EQ(decoded[size_t(k)].amount, s.events[k].amount) << c.name;
    }
  }
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(Deformation, PacketsSplitWhenFullOrWhenAStepLeavesTheRange) {
  make_terrain(flat);
  Catching catching;
  WheelErosion s{};
  // 65 events: the 65th sends the first 64.
  for (int k = 0; k < 65; ++k) add_event(terrain, s, 10 + 0.5f * float(k), 10, 0.5f, 0, 4, k);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].size(), 17u + 4 * 63);
  EXPECT_EQ(s.event_count, 1);
  // Steps 0.5 ft and then 70 ft: the range would be wider than 64 ft.
  add_event(terrain, s, 43, 10, 0.5f, 0, 4, 70);
  add_event(terrain, s, 113, 10, 0.5f, 0, 4, 71);
  ASSERT_EQ(g_sent.size(), 2u);
  std::vector<ErosionEvent> sent = decode_all(g_sent[1], terrain.extent);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NEAR(sent[1].x, 43, 0.01f);  // coded with the narrow range it was sent with
  EXPECT_EQ(s.event_count, 1);
  EXPECT_EQ(s.events[0].x, 113);
  EXPECT_EQ(s.last_event_tic, 71);
}

TEST_F(Deformation, BadPacketsAreIgnoredAndEventsWithoutDirectionDropped) {
  make_terrain(flat);
  WheelErosion s{};
  {
    Catching catching;
    add_event(terrain, s, 30, 40, 0.6f, 0.2f, 16, 0);  // 16 samples: the amount says 15
    add_event(terrain, s, 31, 40, 0.6f, 0.2f, 3, 1);
  }
  uint8_t packet[erosion_packet_max];
  size_t length = encode_erosion_packet(s, terrain.extent, packet);
  ASSERT_EQ(length, 21u);
  std::vector<ErosionEvent> events = decode_all(std::vector<uint8_t>(packet, packet + length), terrain.extent);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].amount, 15);
  EXPECT_EQ(events[1].amount, 3);

  EXPECT_EQ(apply_erosion_packet(terrain, packet, 16), 0);  // too short
  uint8_t other[erosion_packet_max];
  memcpy(other, packet, length);
  other[0] = 2;
  EXPECT_EQ(apply_erosion_packet(terrain, other, length), 0);  // another kind
  EXPECT_EQ(g_erosion_queue.count, 0);
  // A length that is not 17 + 4k decodes the whole events it holds.
  EXPECT_EQ(apply_erosion_packet(terrain, packet, length + 3), 2);
  // Direction bytes that decode to (0, 0) say nowhere to throw: dropped.
  other[0] = 1;
  other[15] = 128 | (other[15] & 3), other[16] = 128 | (other[16] & 3);
  EXPECT_EQ(apply_erosion_packet(terrain, other, length), 1);
  EXPECT_EQ(g_erosion_queue.count, 3);
  // No terrain, nothing queued.
  Terrain none{};
  EXPECT_EQ(apply_erosion_packet(none, packet, length), 0);
  EXPECT_EQ(g_erosion_queue.count, 3);
}

namespace {

struct Wheel {
  dBodyID body;
  WheelContact contact;
};

Wheel make_wheel(float x, float z, float vx, float vy, float vz, float force_x, float force_z) {
  Wheel w{};
  w.body = dBodyCreate(g_physics.world);
  dBodySetPosition(w.body, x, 1, z);
  dBodySetLinearVel(w.body, vx, vy, vz);
  w.contact.body = w.body;
  w.contact.position[0] = x, w.contact.position[2] = z;
  w.contact.depth = 0.05f;
  w.contact.feedback.f1[0] = force_x;
  w.contact.feedback.f1[1] = 180;  // the load, which the projection removes
  w.contact.feedback.f1[2] = force_z;
  return w;
}

}  // namespace

TEST_F(Deformation, SamplingFollowsSpeedForceAndSlip) {
  make_terrain(flat);
  use_surface();
  struct Case {
    const char* name;
    float speed;    // along +x
    float force;    // along +x
    float slip;     // contact slip speed
    bool sampled;
    float pfz;      // -(force along the travel direction) after scaling
    float length;   // direction length of the sample
  };
  const Case cases[] = {
      {"below the off speed", 9.9f, 100, 0, false, 0, 0},
      {"half force at 12.5 ft/s", 12.5f, 100, 0, false, -50, 0},
      {"100 lbf at full speed", 20, 100, 0, true, -100, 0.5625f},
      {"full slip scales by 1.5", 20, 100, 5, true, -150, 0.125f + 0.875f},
      {"below erode_lower", 20, 49, 0, false, -49, 0},
  };
  for (const Case& c : cases) {
    WheelErosion s{};
    Wheel w = make_wheel(50, 50, c.speed, 0, 0, c.force, 0);
    w.contact.velocity[0] = c.slip;
    ErosionDebug d;
    erosion_sample(terrain, s, w.contact, false, 5, &d);
    EXPECT_EQ(s.sample_count, c.sampled ? 1 : 0) << c.name;
    EXPECT_NEAR(d.pfz, c.pfz, 1e-3f) << c.name;
    EXPECT_NEAR(d.fz, -c.force, 1e-3f) << c.name;
    EXPECT_NEAR(d.speed, c.speed, 1e-4f) << c.name;
    if (c.sampled) {
      EXPECT_NEAR(hypotf(s.sum_direction[0], s.sum_direction[1]), c.length, 1e-5f) << c.name;
      EXPECT_GT(s.sum_direction[0], 0) << c.name;  // along the force on the wheel
    }
    dBodyDestroy(w.body);
  }
  // The tire log's text of two wheels.
  ErosionDebug both[2] = {{20, 0, 1, -100, 0, -100}, {12.5f, 5, 0, -50.25f, 0, -75}};
  char text[1024];
  erosion_debug_text(both, text, sizeof text);
  EXPECT_STREQ(text,
               "front:\nspeed=20.00\nslip=0.00\nfx=1.00\nfz=-100.00\npfx=0.00\npfz=-100.00\n"
               "rear:\nspeed=12.50\nslip=5.00\nfx=0.00\nfz=-50.25\npfx=0.00\npfz=-75.00\n");
  // The throw of a 0.5625 direction: a = 0.5, 1 ft with the defaults, against the force.
  float distance, tx, tz;
  ASSERT_TRUE(erosion_throw({50, 50, 0.5625f, 0, 4}, surface.erosion, &distance, &tx, &tz));
  EXPECT_NEAR(distance, 1, 1e-6f);
  EXPECT_NEAR(tx, 49, 1e-5f);
  EXPECT_EQ(tz, 50);
}

TEST_F(Deformation, DegenerateWheelsAndRangesGiveNoNaN) {
  make_terrain(flat);
  use_surface();
  // A wheel with no horizontal velocity has no travel direction.
  {
    WheelErosion s{};
    Wheel w = make_wheel(50, 50, 0, -20, 0, 300, 0);
    ErosionDebug d;
    erosion_sample(terrain, s, w.contact, true, 0, &d);
    EXPECT_EQ(s.sample_count, 0);
    EXPECT_FLOAT_EQ(d.speed, 20);
    EXPECT_EQ(d.pfz, 0);
    dBodyDestroy(w.body);
  }
  // Empty ranges read from a file are steps.
  ErosionParams& e = surface.erosion;
  e.erode_on_speed = e.erode_off_speed = 10;
  e.erode_slip_lower = e.erode_slip_upper = 2;
  e.erode_lower = e.erode_upper = 60;
  struct Case {
    float speed, slip, force;
    bool sampled;
    float length;
  };
  const Case cases[] = {{9, 0, 100, false, 0}, {11, 0, 100, true, 1}, {11, 3, 50, true, 1}, {11, 1, 50, false, 0}};
  for (const Case& c : cases) {
    WheelErosion s{};
    Wheel w = make_wheel(50, 50, c.speed, 0, 0, c.force, 0);
    w.contact.velocity[2] = c.slip;
    ErosionDebug d;
    erosion_sample(terrain, s, w.contact, false, 0, &d);
    EXPECT_EQ(s.sample_count, c.sampled ? 1 : 0) << c.speed << " " << c.slip;
    EXPECT_TRUE(std::isfinite(d.pfz) && std::isfinite(d.pfx));
    if (c.sampled) {
      EXPECT_NEAR(hypotf(s.sum_direction[0], s.sum_direction[1]), c.length, 1e-6f);
    }
    dBodyDestroy(w.body);
  }
}

TEST_F(Deformation, SamplesMakeEventsBySixteenOrByTheFoot) {
  make_terrain(flat);
  use_surface();
  Catching catching;
  WheelErosion s{};
  // Sixteen samples within a foot make one event of amount 16 when the 17th comes.
  Wheel w = make_wheel(50, 50, 20, 0, 0, 100, 0);
  for (int k = 0; k < 17; ++k) {
    w.contact.position[0] = 50 + 0.05f * float(k);
    erosion_sample(terrain, s, w.contact, false, k, nullptr);
  }
  ASSERT_EQ(s.event_count, 1);
  EXPECT_EQ(s.events[0].amount, 16);
  EXPECT_NEAR(s.events[0].x, 50 + 0.05f * 7.5f, 1e-4f);
  EXPECT_EQ(s.sample_count, 1);
  // A wheel that travels a foot between two samples flushes at once.
  w.contact.position[0] += 1;
  erosion_sample(terrain, s, w.contact, false, 17, nullptr);
  EXPECT_EQ(s.event_count, 2);
  EXPECT_EQ(s.events[1].amount, 1);
  // Half a second without samples sends the pending events.
  w.contact.depth = 0;
  for (int clock = 18; clock <= 17 + 65; ++clock) erosion_sample(terrain, s, w.contact, false, clock, nullptr);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].size(), 17u + 4 * 2);  // the two events and the flushed sample
  EXPECT_EQ(s.event_count, 0);
  EXPECT_EQ(s.sample_count, 0);
  dBodyDestroy(w.body);
}

TEST_F(Deformation, QuotaGrowsWithTheQueue) {
  const int table[][2] = {{0, 4}, {511, 4}, {512, 5}, {8192, 20}, {8255, 20}, {8256, 21}, {131072, 2180}};
  for (const auto& row : table) EXPECT_EQ(erosion_quota(row[0]), row[1]) << row[0];
}

TEST_F(Deformation, DepthLimitsFromTheDefaults) {
  ErosionParams e;
  erosion_defaults(e);
  const float table[][2] = {{-1, 1}, {0, 1}, {0.25f, 0.75f}, {0.5f, 0.5f}, {1, 0}, {3, 0}, {NAN, 1}};
  for (const auto& row : table) {
    float outer, inner;
    erosion_depth_factors(e, row[0], &outer, &inner);
    EXPECT_FLOAT_EQ(outer, row[1]) << row[0];
    EXPECT_FLOAT_EQ(inner, row[1]) << row[0];
  }
}

TEST_F(Deformation, SoilIsConservedInsideTheGridAndEdges) {
  make_terrain(hump);
  use_surface();
  // Events in the middle, on the hump's flank and half over the edge of the grid.
  const float spots[][4] = {{64, 64, 0.7f, 0.1f}, {50, 70, -0.4f, 0.6f}, {1, 30, 0.8f, 0}, {127, 127, -0.3f, -0.3f},
                            {0.5f, 0.5f, 0.5f, 0.5f}};
  for (const auto& spot : spots) {
    double before = height_sum(terrain);
    queue(spot[0], spot[1], spot[2], spot[3], 12);
    erosion_step(terrain, nullptr, 100 * 1024, 0);
    double after = height_sum(terrain);
    double moved = 0;
    for (int k = 0; k < terrain.grid_size * terrain.grid_size; ++k)
      moved += fabs(double(terrain.heights[k]) - double(terrain.loaded_heights[k]));
    EXPECT_GT(moved, 0.01) << spot[0] << "," << spot[1];
    EXPECT_NEAR(after, before, 1e-3) << spot[0] << "," << spot[1];
    remember_loaded_heights(terrain);
  }
}

TEST_F(Deformation, DiggingStopsOneFootBelowTheLoadedGround) {
  make_terrain(flat);
  use_surface();
  // Throw far so the soil lands away from the hole.
  surface.erosion.erode_displacement = 12;
  for (int k = 0; k < 400; ++k) queue(60, 60, 0, 1, 15);
  for (int clock = 0; g_erosion_queue.count > 0; ++clock) erosion_step(terrain, nullptr, 100 * 1024, clock);
  float dug = terrain_height(terrain, 60, 60);
  EXPECT_LT(dug, -0.9f);
  EXPECT_GT(dug, -1.01f);
  for (int k = 0; k < terrain.grid_size * terrain.grid_size; ++k) ASSERT_GT(terrain.heights[k], -1.01f);
  // More events dig no further, but soil still lands on ground dug to the limit.
  queue(60, 60, 0, 1, 15);
  erosion_step(terrain, nullptr, 100 * 1024, 1000);
  EXPECT_GT(terrain_height(terrain, 60, 60), -1.01f);
  deposit_soil(terrain, 60, 60, 4, 5);
  EXPECT_GT(terrain_height(terrain, 60, 60), dug + 0.1f);
}

TEST_F(Deformation, ThrowsBeyondTheSlopeLimitsDoNothing) {
  // Rising 1 ft per foot along x: steeper than the default 0.5 either way.
  make_terrain([](float x, float) { return x - 64; });
  use_surface();
  queue(64, 64, -1, 0, 8);  // thrown toward +x: uphill, too steep
  queue(64, 64, 1, 0, 8);   // thrown toward -x: downhill, too steep
  erosion_step(terrain, nullptr, 100 * 1024, 0);
  EXPECT_EQ(g_erosion_queue.count, 0);
  for (int k = 0; k < terrain.grid_size * terrain.grid_size; ++k) ASSERT_EQ(terrain.heights[k], terrain.loaded_heights[k]);
  queue(64, 64, 0, 1, 8);  // along the contour: level
  erosion_step(terrain, nullptr, 100 * 1024, 1);
  EXPECT_LT(terrain_height(terrain, 64, 64), 0);
}

TEST_F(Deformation, GroundNearTheLocalRiderWaitsForItsDeadline) {
  make_terrain(flat);
  use_surface();
  const float rider[2] = {40, 40};
  queue(45, 45, 0.5f, 0, 8);  // 7.1 ft from the rider
  queue(90, 90, 0.5f, 0, 8);
  for (int clock = 100; clock <= 100 + 256; ++clock) {
    erosion_step(terrain, rider, 10 * 1024, clock);
    ASSERT_EQ(g_erosion_queue.count, 2) << clock;
  }
  EXPECT_EQ(g_erosion_queue.deadline, 100 + 256);
  EXPECT_EQ(terrain_height(terrain, 45, 45), 0);
  // Past the deadline the zone is ignored for one step.
  erosion_step(terrain, rider, 10 * 1024, 100 + 257);
  EXPECT_EQ(g_erosion_queue.count, 0);
  EXPECT_LT(terrain_height(terrain, 45, 45), 0);
  EXPECT_EQ(g_erosion_queue.deadline, INT_MAX);
  // A rider who has left no longer holds anything up.
  queue(45, 45, 0.5f, 0, 8);
  const float gone[2] = {80, 20};
  erosion_step(terrain, gone, 10 * 1024, 400);
  EXPECT_EQ(g_erosion_queue.count, 0);
}

TEST_F(Deformation, HostileSurfaceValuesStayBoundedAndFinite) {
  make_terrain(flat);
  use_surface();
  ErosionParams& e = surface.erosion;
  e.erode_radius = 3.4e38f;  // what a file's "1e300" saturates to
  e.erode_inner_radius = 3.4e38f;
  e.erode_depth = 3.4e38f;
  e.erode_limit_count = 0;
  queue(64, 64, 0, 0.7f, 15);
  queue(64, 64, 0, 0.7f, 15);
  erosion_step(terrain, nullptr, 100 * 1024, 0);
  EXPECT_TRUE(heights_finite(terrain));
  EXPECT_FALSE(std::isinf(terrain.min_height));
  // Nothing farther than 64 ft from the event changed.
  for (int j = 0; j < terrain.grid_size; ++j)
    for (int i = 0; i < terrain.grid_size; ++i) {
      float d = hypotf(float(i) * terrain.spacing - 64, float(j) * terrain.spacing - 64);
      if (d > 64 + 2) {
        ASSERT_EQ(terrain.heights[i + j * terrain.grid_size], 0) << i << "," << j;
      }
    }
  // The height write itself refuses what is not finite.
  set_height(terrain, 3, 3, NAN);
  set_height(terrain, 4, 4, INFINITY);
  EXPECT_TRUE(heights_finite(terrain));
}

TEST_F(Deformation, NothingRunsWithoutTerrain) {
  Terrain none{};
  queue(10, 10, 0.5f, 0, 3);
  erosion_step(none, nullptr, 1024, 0);
  EXPECT_EQ(g_erosion_queue.count, 1);
  terrain_erosion_tic(none, 0, 1024, nullptr);
  EXPECT_EQ(dig_crater(none, 10, 10, 4, -1), 0);
  deposit_soil(none, 10, 10, 4, 1);
  WheelErosion s{};
  WheelContact wheel{};
  wheel.depth = 1;
  erosion_sample(none, s, wheel, true, 0, nullptr);
  EXPECT_EQ(s.sample_count, 0);
}

TEST_F(Deformation, AFullQueueDropsEventsAndSaysSoOnce) {
  make_terrain(flat);
  int before = g_messages.write_position;
  bool reported = g_erosion_queue.full_reported;
  g_erosion_queue.full_reported = false;
  g_erosion_queue.count = erosion_queue_size - 1;
  EXPECT_TRUE(queue_erosion_event(g_erosion_queue, {1, 1, 0.5f, 0, 1}));
  EXPECT_FALSE(queue_erosion_event(g_erosion_queue, {1, 1, 0.5f, 0, 1}));
  EXPECT_FALSE(queue_erosion_event(g_erosion_queue, {1, 1, 0.5f, 0, 1}));
  EXPECT_EQ(g_erosion_queue.count, erosion_queue_size);
  EXPECT_EQ(g_messages.write_position, (before + 1) % message_ring_lines);
  EXPECT_STREQ(g_messages.lines[before], "Erode queue full!");
  g_erosion_queue.full_reported = reported;
  // The race reset empties it.
  reset_erosion_queue();
  EXPECT_EQ(g_erosion_queue.count, 0);
  EXPECT_EQ(g_erosion_queue.deadline, INT_MAX);
}
