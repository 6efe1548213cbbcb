// Engine audio: each rider's engine synthesised from its sound definition, a
// little ahead of what its looping voice plays, then given volume, pan and
// Doppler pitch from where the listener (the camera) is.
#pragma once
#include <cstdint>

#include "sound/sound_definitions.h"

struct Mixer;
struct Voice;

constexpr int engine_voice_lead = 4410;        // samples written ahead of the play position
constexpr int max_samples_per_pass = 8820;
constexpr int audible_volume = 1024;           // below it no side reaches level 1
constexpr int max_heard_engines = 32;          // twice the mixer's usual channel limit
constexpr uint32_t firing_phase_one = 1u << 24;

// One recorded pulse being played, positions with 10 fraction bits.
struct PulseVoice {
  const float* sample;
  int count;
  float gain;
  int64_t position, step;
};

struct EngineSound {
  bool active;     // set up for the slot's bike
  int bike_type;   // the bike it was set up for
  Voice* voice;    // none when no audio device is open
  EngineSoundDef def;
  float* ring;  // engine_ring_size samples of output history
  int write_position;
  uint32_t phase, increment;
  uint32_t firing_counter;
  float frequency;  // firings per second
  float previous_rpm;
  float gain;
  PulseVoice pulses[4];
  bool audible;  // synthesised last pass
};

struct Listener {
  float position[3];
  float velocity[3];
  float orientation[9];  // row-major; the first column is the listener's right
  bool placed;
};

extern Listener g_listener;
extern EngineSound g_engine_sounds[];  // one per slot

// Starting state for a definition (allocates the ring).
void init_engine_sound(EngineSound& e, const EngineSoundDef& def);
void free_engine_sound(EngineSound& e);  // closes the voice too
// A silent looping voice of engine_ring_size bytes on the mixer.
bool open_engine_voice(EngineSound& e, Mixer* mixer);
void close_engine_voice(EngineSound& e);

// Load 0..1 from engine torque.
float engine_load(const EngineSoundDef& def, float torque);
// Synthesises need samples into the ring from the previous rpm to rpm.
void synthesise_engine(EngineSound& e, float rpm, float load, int need);
// How many samples the voice wants this pass (0..max_samples_per_pass);
// moves the write position to the play position when it fell behind.
int engine_samples_needed(EngineSound& e, int play_position);
// Synthesises what the voice needs and writes it as bytes; previous rpm = rpm.
void feed_engine_voice(EngineSound& e, float rpm, float load);

struct Spatial {
  int volume;     // 0..32767
  int frequency;  // Hz
  int pan;        // -32767 left .. 32767 right
};
Spatial spatialise(const Listener& listener, const float position[3], const float velocity[3], float frequency,
                   float gain);
// Eye and camera rotation of the frame just drawn; the velocity comes from
// the eye's movement over seconds (0 keeps the last one).
void place_listener(Listener& listener, const float eye[3], const float rotation[9], double seconds);

// Once a pass: every rider within hearing synthesised and placed. level is
// the main loop's volume factor (0, 0.25 or 1); the viewed slot is heard at
// "Volume", everyone else also at "Competitor Volume".
void update_sounds(float level, int viewed_slot);
// Releases every slot's engine sound (shutdown, before the bikes go).
void close_engine_sounds();
