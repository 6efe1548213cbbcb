// Cost of engine audio per second of sound: synthesising 40 (and 160)
// engines in main-loop passes of 1/60 s, and mixing their voices in the
// audio thread's fragments, each as a share of one core's real time.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "data/files.h"
#include "platform/audio.h"
#include "sim/bike_types.h"
#include "sound/engine_sound.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One second of audio for n engines: passes of 1/60 s at rising and falling
// rpm, the mixer at its output rate taking each pass's fragments.
void run(int engines, int output_rate, double* synthesis, double* mixing) {
  Mixer* mixer = create_mixer(output_rate, true, 16);
  std::vector<EngineSound> e(static_cast<size_t>(engines));
  const char* bikes[] = {"cr125", "crf250(2018)", "crf450(2011)", "rs50cr"};
  for (int k = 0; k < engines; ++k) {
    EngineSoundDef def;
    load_engine_sound(def, find_bike_type(bikes[k % 4]), nullptr);
    e[size_t(k)] = {};
    init_engine_sound(e[size_t(k)], def);
    open_engine_voice(e[size_t(k)], mixer);
    e[size_t(k)].write_position = 0;
    set_volume(e[size_t(k)].voice, 4000 + 300 * k);
    set_pan(e[size_t(k)].voice, (k * 7919) % 65535 - 32768);
    set_frequency(e[size_t(k)].voice, 44100);
  }
  int fragment = output_rate / 64;
  std::vector<uint8_t> out(size_t(fragment) * 2);
  *synthesis = *mixing = 0;
  int mixed_frames = 0;
  for (int pass = 0; pass < 60; ++pass) {
    auto start = Clock::now();
    for (int k = 0; k < engines; ++k) {
      float rpm = 3000 + 4000 * (1 + sinf(0.2f * pass + k));
      feed_engine_voice(e[size_t(k)], rpm, float(pass % 2));
    }
    *synthesis += seconds_since(start);
    start = Clock::now();
    int target = (pass + 1) * output_rate / 60;
    while (mixed_frames < target) {
      mix_fragment(mixer, out.data(), fragment);
      mixed_frames += fragment;
    }
    *mixing += seconds_since(start);
  }
  for (EngineSound& s : e) free_engine_sound(s);
  destroy_mixer(mixer);
}

}  // namespace

int main() {
  setenv("ZQ_HOME", ZQ_BENCH_GAME_DIR, 1);
  reset_data_directories();
  double s1, m1;
  run(1, 22050, &s1, &m1);  // warms the caches and loads the tables
  printf("Engine audio, per second of sound, as a share of one core (least of 3 runs):\n");
  for (int engines : {40, 160}) {
    for (int rate : {22050, 88320}) {
      // The least of three runs: the machine is shared.
      double synthesis = 1e9, mixing = 1e9;
      for (int k = 0; k < 3; ++k) {
        double s, m;
        run(engines, rate, &s, &m);
        if (s < synthesis) synthesis = s;
        if (m < mixing) mixing = m;
      }
      printf("  %3d engines, output %5d Hz: synthesis %.4f (%.2f ms a 1/60 s frame), mixing %.4f, total %.4f\n",
             engines, rate, synthesis, synthesis * 1000 / 60, mixing, synthesis + mixing);
    }
  }
  free_sound_cache();
  return 0;
}
