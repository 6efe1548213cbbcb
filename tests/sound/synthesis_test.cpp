// Engine synthesis and placing sources around the listener; a scripted ride
// and a passing rider recorded through the read-back mixer and measured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/files.h"
#include "platform/audio.h"
#include "sim/bike_types.h"
#include "sound/engine_sound.h"
#include "stock_sounds.h"
#include "test_support.h"

namespace {

EngineSoundDef builtin(const char* engine_class) {
  EngineSoundDef d;
  builtin_engine_sound(d, engine_class);
  return d;
}

// Firings counted over one second of synthesis at a steady rpm.
int firings_in_a_second(EngineSound& e, float rpm) {
  e.previous_rpm = rpm;
  synthesise_engine(e, rpm, 1, 44100);  // settle onto the rpm
  uint32_t before = e.firing_counter;
  for (int i = 0; i < 10; ++i) synthesise_engine(e, rpm, 1, 4410);
  return int(e.firing_counter - before);
}

Listener listener_at_origin() {
  Listener l = {};
  l.orientation[0] = l.orientation[4] = l.orientation[8] = 1;  // right +x, up +y, back +z
  return l;
}

}  // namespace

TEST(EngineSynthesis, FiringRateFollowsRpm) {
  EngineSound e = {};
  init_engine_sound(e, builtin("450f"));
  EXPECT_EQ(firings_in_a_second(e, 1200), 10);  // 0.5 firings a revolution
  EXPECT_NEAR(e.frequency, 10, 1e-4);
  // 3000 rpm: 25 firings a second by the formula.
  EXPECT_EQ(firings_in_a_second(e, 3000), 25);
  free_engine_sound(e);
  init_engine_sound(e, builtin("125"));
  EXPECT_EQ(firings_in_a_second(e, 6000), 100);
  // Below minrpm the engine fires at minrpm.
  EXPECT_EQ(firings_in_a_second(e, 300), 17);
  // Capped at half the sample rate whatever the rpm.
  firings_in_a_second(e, 1e9f);
  EXPECT_EQ(e.frequency, 22050);
  free_engine_sound(e);
}

TEST(EngineSynthesis, BiasAndScaleJitterSuccessiveFirings) {
  EngineSound e = {};
  EngineSoundDef d = builtin("125");
  d.bias[0] = 10;
  d.bias[1] = -10;
  d.bias_count = 2;
  d.min_rpm = 0;
  init_engine_sound(e, d);
  e.previous_rpm = 6000;
  std::vector<float> rates;
  for (int i = 0; i < 50000 && rates.size() < 6; ++i) {
    uint32_t before = e.firing_counter;
    synthesise_engine(e, 6000, 1, 1);
    if (e.firing_counter != before) rates.push_back(e.frequency * 60);
  }
  ASSERT_EQ(rates.size(), 6u);
  for (size_t i = 1; i < rates.size(); ++i) EXPECT_NEAR(std::fabs(rates[i] - rates[i - 1]), 20, 0.01) << i;
  free_engine_sound(e);
}

TEST(EngineSynthesis, LoadWeightsTheColumnVoices) {
  EngineSoundDef d = builtin("250f");
  EXPECT_EQ(engine_load(d, 0), 0.5f);
  EXPECT_EQ(engine_load(d, -9), 0);
  EXPECT_EQ(engine_load(d, 9), 1);
  EXPECT_EQ(engine_load(d, NAN), 0);
  // Equal torques would divide by zero: full weight.
  d.low_torque = d.high_torque = 1;
  EXPECT_EQ(engine_load(d, 0), 1);

  EngineSound e = {};
  init_engine_sound(e, builtin("250f"));
  firings_in_a_second(e, 3000);
  synthesise_engine(e, 3000, 0.5f, 44100 / 5);
  // One row: both row voices repeat the column voices, each column at 0.5.
  EXPECT_EQ(e.pulses[0].gain, 0);
  EXPECT_EQ(e.pulses[1].gain, 0.5f);
  EXPECT_EQ(e.pulses[2].gain, 0);
  EXPECT_EQ(e.pulses[3].gain, 0.5f);
  EXPECT_EQ(e.pulses[1].sample, table_cell(*e.def.table, 0, 0).sample);
  EXPECT_EQ(e.pulses[3].sample, table_cell(*e.def.table, 0, 1).sample);
  free_engine_sound(e);
}

TEST(EngineSynthesis, RowWeightsAndEqualNeighbours) {
  float samples[4][64];
  for (auto& s : samples)
    for (float& v : s) v = 0.25f;
  SoundCell cells[4] = {};
  float rpm[2] = {2000, 2000}, load[2] = {0, 1};
  for (int i = 0; i < 4; ++i) cells[i] = {samples[i], 64, 1, nullptr, 0, rpm[i / 2], load[i % 2]};
  SoundTable t = {const_cast<char*>("equal"), 2, 2, cells, rpm, load};
  EngineSoundDef d = builtin("125");
  d.table = &t;
  EngineSound e = {};
  init_engine_sound(e, d);
  synthesise_engine(e, 2000, 0.25f, 44100);
  float total = 0;
  for (PulseVoice& p : e.pulses) {
    EXPECT_TRUE(std::isfinite(p.gain));
    total += p.gain;
  }
  EXPECT_FLOAT_EQ(total, 1);
  for (int i = 0; i < engine_ring_size; ++i) ASSERT_TRUE(std::isfinite(e.ring[i])) << i;
  // Between distinct rows the weight is linear in rpm.
  rpm[1] = 4000;
  e.previous_rpm = 3500;
  synthesise_engine(e, 3500, 0, 44100);
  EXPECT_NEAR(e.pulses[3].gain, 0.75f, 0.02f);  // upper row; one column, weight 1
  free_engine_sound(e);
}

TEST(EngineSynthesis, PulsesPastTheEndOfTheirSampleAreSilent) {
  // A pulse is stretched over a firing period; when the rpm drops between
  // firings it runs past its sample's end and must read nothing beyond it.
  float sample[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  SoundCell cell = {sample, 8, 1, nullptr, 0, 0, 0};
  float rpm = 0, load = 0;
  SoundTable t = {const_cast<char*>("short"), 1, 1, &cell, &rpm, &load};
  EngineSoundDef d = builtin("125");
  d.table = &t;
  memset(d.pipe_gain, 0, sizeof d.pipe_gain);
  EngineSound e = {};
  init_engine_sound(e, d);
  e.increment = 0;  // no firing meanwhile
  for (PulseVoice& p : e.pulses) p = {sample, 8, 0, 0, 0};
  e.pulses[0] = {sample, 8, 1, 6 * 1024, 1024};
  synthesise_engine(e, 1000, 0, 4);
  auto ring_back = [&](int k) { return e.ring[(e.write_position - k) & (engine_ring_size - 1)]; };
  EXPECT_EQ(ring_back(4), 1);
  EXPECT_EQ(ring_back(3), 1);
  EXPECT_EQ(ring_back(2), 0);
  EXPECT_EQ(ring_back(1), 0);
  // NaN rpm and load don't reach the output.
  synthesise_engine(e, NAN, NAN, 4410);
  for (int i = 0; i < engine_ring_size; ++i) ASSERT_TRUE(std::isfinite(e.ring[i])) << i;
  free_engine_sound(e);
}

TEST(EngineSynthesis, WritesStayOneTenthOfASecondAhead) {
  Mixer* m = create_mixer(44100, true, 16);
  EngineSound e = {};
  init_engine_sound(e, builtin("250f"));
  ASSERT_TRUE(open_engine_voice(e, m));
  // Starts 0.25 s ahead of the play position: nothing needed yet.
  EXPECT_EQ(engine_samples_needed(e, 0), 0);
  e.write_position = 1000;
  EXPECT_EQ(engine_samples_needed(e, 0), 3410);
  EXPECT_EQ(engine_samples_needed(e, 30000), (30000 + 4410 - 1000) % 32768);
  // Fallen far behind: start again at the play position.
  e.write_position = 1000;
  EXPECT_EQ(engine_samples_needed(e, 12000), 4410);
  EXPECT_EQ(e.write_position, 12000);
  // The bytes go into the voice at the ring's positions.
  std::vector<uint8_t> out(2 * 4410);
  mix_fragment(m, out.data(), 4410);
  e.write_position = 4410;
  feed_engine_voice(e, 5000, 1);
  EXPECT_EQ(e.write_position, (4410 + 4410) % 32768);
  free_engine_sound(e);
  destroy_mixer(m);
}

TEST(Spatialise, DistanceDopplerAndPan) {
  Listener l = listener_at_origin();
  float still[3] = {0, 0, 0};
  float near[3] = {0, 0, -1};
  float far[3] = {0, 0, -49};
  Spatial a = spatialise(l, near, still, 44100, 1);
  Spatial b = spatialise(l, far, still, 44100, 1);
  EXPECT_EQ(a.volume, 32767);
  EXPECT_NEAR(b.volume, 32767 / 2, 1);
  EXPECT_EQ(b.frequency, 44100);
  EXPECT_EQ(b.pan, 0);
  // Closing at a quarter of the speed of sound: 4/3 higher; going away lower.
  float closing[3] = {0, 0, float(speed_of_sound / 4)};
  EXPECT_NEAR(spatialise(l, far, closing, 44100, 1).frequency, 44100 * 4 / 3.0, 2);
  float leaving[3] = {0, 0, -float(speed_of_sound / 4)};
  EXPECT_NEAR(spatialise(l, far, leaving, 44100, 1).frequency, 44100 / 1.25, 2);
  // Faster than sound toward the listener: held at three octaves up, not flipped down.
  float supersonic[3] = {0, 0, float(speed_of_sound * 2)};
  EXPECT_EQ(spatialise(l, far, supersonic, 44100, 1).frequency, 44100 * 8);
  // Left and right of the listener.
  float left[3] = {-10, 0, 0}, right[3] = {10, 0, 0};
  EXPECT_EQ(spatialise(l, left, still, 44100, 1).pan, -32767);
  EXPECT_EQ(spatialise(l, right, still, 44100, 1).pan, 32767);
  // At the listener: no pan, no Doppler.
  EXPECT_EQ(spatialise(l, still, closing, 44100, 1).pan, 0);
  EXPECT_EQ(spatialise(l, still, closing, 44100, 1).frequency, 44100);
  EXPECT_EQ(spatialise(l, near, still, 44100, 0).volume, 0);
  EXPECT_EQ(spatialise(l, near, still, 44100, 5).volume, 32767);
}

TEST(Spatialise, ListenerVelocityFromTheCamerasMovement) {
  Listener l = listener_at_origin();
  float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float eye[3] = {0, 0, 0};
  place_listener(l, eye, rotation, 0);
  eye[0] = 2;
  place_listener(l, eye, rotation, 0.5);
  EXPECT_FLOAT_EQ(l.velocity[0], 4);
  eye[0] = 1000;  // a camera cut
  place_listener(l, eye, rotation, 0.5);
  EXPECT_EQ(l.velocity[0], 0);
}

// Recording through the read-back mixer: tics of 690 frames at 88320 Hz, the
// engine fed every fourth tic as the main loop does at 32 frames a second.
namespace {

struct Recording {
  Mixer* mixer = create_mixer(88320, true, 16);
  EngineSound engine = {};
  std::vector<uint8_t> bytes;

  explicit Recording(const EngineSoundDef& def) {
    init_engine_sound(engine, def);
    open_engine_voice(engine, mixer);
  }
  ~Recording() {
    free_engine_sound(engine);
    destroy_mixer(mixer);
  }
  void tic(int n, float rpm, float load, const Spatial& s) {
    if (n % 4 == 0) {
      feed_engine_voice(engine, rpm, load);
      set_frequency(engine.voice, s.frequency);
      set_volume(engine.voice, s.volume);
      set_pan(engine.voice, s.pan);
    }
    size_t at = bytes.size();
    bytes.resize(at + 1380);
    mix_fragment(mixer, bytes.data() + at, 690);
  }
  void dump(const char* name) {
    // ZQ_SOUND_DUMP=folder keeps the recordings for listening and measuring.
    const char* folder = getenv("ZQ_SOUND_DUMP");
    if (!folder) return;
    FILE* f = fopen((std::string(folder) + "/" + name).c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
};

// The strongest frequency (Hz) of the left channel in the engine note's band, 20 to 700 Hz,
// over seconds [from, from + 0.25), in 2 Hz steps, at a quarter of the rate.
double dominant_frequency(const std::vector<uint8_t>& bytes, double from) {
  const int rate = 88320 / 4;
  size_t first = size_t(from * 88320);
  int n = rate / 4;
  std::vector<double> x(static_cast<size_t>(n));
  double mean = 0;
  for (int i = 0; i < n; ++i) {
    double s = 0;
    for (int k = 0; k < 4; ++k) s += bytes[2 * (first + size_t(4 * i + k))];
    x[size_t(i)] = s / 4;
    mean += x[size_t(i)] / n;
  }
  double best = 0, best_hz = 0;
  for (double hz = 20; hz <= 700; hz += 2) {
    double re = 0, im = 0, w = 2 * M_PI * hz / rate;
    for (int i = 0; i < n; ++i) {
      double window = 0.5 - 0.5 * cos(2 * M_PI * i / n);
      re += (x[size_t(i)] - mean) * window * cos(w * i);
      im += (x[size_t(i)] - mean) * window * sin(w * i);
    }
    double power = re * re + im * im;
    if (power > best) {
      best = power;
      best_hz = hz;
    }
  }
  return best_hz;
}

double side_energy(const std::vector<uint8_t>& bytes, size_t side, double from, double to) {
  double e = 0;
  for (size_t f = size_t(from * 88320); f < size_t(to * 88320); ++f) {
    double v = double(bytes[2 * f + side]) - 128;
    e += v * v;
  }
  return e;
}

struct StockRide : StockSounds {
  EngineSoundDef stock(const char* bike) {
    EngineSoundDef d;
    load_engine_sound(d, find_bike_type(bike), nullptr);
    return d;
  }
};

// rpm through a ride: up through three gears on full throttle, then closed.
struct RidePoint {
  float rpm, load;
};
RidePoint ride(double t) {
  if (t < 6) {
    double in_gear = fmod(t, 2.0) / 2.0;  // two seconds a gear
    double top = 10500, bottom = t < 2 ? 3000 : 7000;
    return {float(bottom + (top - bottom) * in_gear), 1};
  }
  double closed = std::min(1.0, (t - 6) / 2.0);  // falls to idle over two seconds
  return {float(10500 - (10500 - 2000) * closed), 0};
}

}  // namespace

TEST_F(StockRide, ScriptedRideRisesWithRpmAndFallsWhenTheThrottleCloses) {
  for (const char* bike : {"cr125", "crf450(2011)"}) {
    SCOPED_TRACE(bike);
    Recording r(stock(bike));
    Listener l = listener_at_origin();
    float at[3] = {0, 0, -5}, still[3] = {0, 0, 0};
    Spatial s = spatialise(l, at, still, 44100, 1);
    for (int n = 0; n < 128 * 9; ++n) {
      RidePoint p = ride(n / 128.0);
      r.tic(n, p.rpm, p.load, s);
    }
    r.dump(bike[2] == '1' ? "ride_two_stroke.raw" : "ride_four_stroke.raw");
    // Within each gear the sound climbs with the rpm; closing the throttle brings it down.
    for (double gear_start : {0.0, 2.0, 4.0}) {
      double low = dominant_frequency(r.bytes, gear_start + 0.3);
      double high = dominant_frequency(r.bytes, gear_start + 1.7);
      EXPECT_GT(high, low * 1.25) << "gear from " << gear_start << " s: " << low << " -> " << high;
    }
    double top = dominant_frequency(r.bytes, 5.7);
    double idle = dominant_frequency(r.bytes, 8.6);
    EXPECT_LT(idle, top / 2) << top << " -> " << idle;
    // Loud enough to hear, and not clipping all the time.
    double level = side_energy(r.bytes, 0, 1, 6) / (5 * 88320);
    EXPECT_GT(sqrt(level), 8);
    int clipped = 0;
    for (size_t i = 0; i < r.bytes.size(); ++i) clipped += r.bytes[i] == 0 || r.bytes[i] == 255;
    EXPECT_LT(clipped, int(r.bytes.size() / 200));
  }
}

TEST_F(StockRide, PassingRiderIsHeardLeftThenRight) {
  Recording r(stock("crf250(2018)"));
  Listener l = listener_at_origin();
  // From 60 ft on the left to 60 ft on the right, 10 ft in front, at 40 ft/s.
  for (int n = 0; n < 128 * 3; ++n) {
    double t = n / 128.0;
    float at[3] = {float(-60 + 40 * t), 0, -10}, moving[3] = {40, 0, 0};
    r.tic(n, 6000, 1, spatialise(l, at, moving, 44100, 1));
  }
  r.dump("passing.raw");
  double left_first = side_energy(r.bytes, 0, 0.3, 1.3), right_first = side_energy(r.bytes, 1, 0.3, 1.3);
  double left_last = side_energy(r.bytes, 0, 1.7, 2.7), right_last = side_energy(r.bytes, 1, 1.7, 2.7);
  EXPECT_GT(left_first, 2 * right_first);
  EXPECT_GT(right_last, 2 * left_last);
  // Higher while approaching than while leaving.
  EXPECT_GT(dominant_frequency(r.bytes, 0.4), dominant_frequency(r.bytes, 2.4));
}
