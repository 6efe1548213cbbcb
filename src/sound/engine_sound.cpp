/*
 * Synthesises each bike's engine into a ring of float samples: every firing starts four pulse
 * voices from the bike's sound table cells at the neighbouring rpm rows and load columns, weighted
 * bilinearly, and the ring feeds back into itself through pipe taps at fixed delays.
 * feed_engine_voice converts the samples just written to unsigned 8-bit and writes them into a
 * looping mixer voice, keeping a lead ahead of its play position. update_sounds runs per frame: it
 * sets up or frees each slot's sound to match the bike slots, spatialises every engine against the
 * listener that place_listener sets, and synthesises only the loudest.
 */
#include "sound/engine_sound.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "base/sort.h"
#include "data/settings.h"
#include "platform/audio.h"
#include "sim/bike_state.h"
#include "sim/drivetrain.h"
#include "sim/world.h"

Listener g_listener = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, false};
EngineSound g_engine_sounds[bike_slot_count];

namespace {

// 60 / (2 pi), converting rad/s to rpm.
constexpr float rpm_per_rad_s = 9.549296f;
// Indexes wrap by masking, which equals the modulus only while engine_ring_size is a power of two.
constexpr int ring_mask = engine_ring_size - 1;
constexpr float max_firing_frequency = synthesis_rate / 2.0f;

// firing_phase_one is one whole firing in fixed point; this is the phase gained per synthesis
// sample.
uint32_t phase_increment(float frequency) {
  return uint32_t(lrint(double(frequency) / synthesis_rate * double(firing_phase_one)));
}

// The first entry not below v, as lower and upper neighbours, and the weight of the upper one.
void neighbours(const float* values, int count, float v, int* lower, int* upper, float* weight) {
  int i = 0;
  while (i < count && values[i] < v) ++i;
  *lower = i - 1 < 0 ? 0 : (i - 1 > count - 1 ? count - 1 : i - 1);
  *upper = i > count - 1 ? count - 1 : i;
  float span = values[*upper] - values[*lower];
  // Equal neighbours would divide by zero.
  if (*lower == *upper || !(span > 0)) {
    *weight = 1;
    return;
  }
  float w = (v - values[*lower]) / span;
  *weight = w < 0 ? 0 : (w > 1 ? 1 : w);
}

// A cell's sample holds its pulses back to back; the firing counter, through the remap table when
// there is one, picks which pulse plays. Positions carry 10 fraction bits. The step stretches the
// pulse to last one firing period: with 441 samples per pulse and f / rate of 0.01, step is
// trunc(4.41 * 1024) = 4515.
void start_pulse(PulseVoice& voice, const SoundCell& cell, float gain, uint32_t counter, float frequency) {
  uint32_t p = counter;
  if (cell.remap_count > 0) p = uint32_t(cell.remap[p % uint32_t(cell.remap_count)]);
  double per_pulse = double(cell.count) / cell.pulses;
  voice.sample = cell.sample;
  voice.count = cell.count;
  voice.gain = gain;
  voice.position = int64_t(trunc(double(p % uint32_t(cell.pulses)) * per_pulse)) * 1024;
  voice.step = int64_t(trunc(per_pulse * frequency / synthesis_rate * 1024));
}

void fire(EngineSound& e, float rpm, float load, int j, int need) {
  const EngineSoundDef& d = e.def;
  // The rpm at this firing is interpolated between the last pass's rpm and this one's by its place
  // j in the pass, then varied per firing by the cycled bias and scale tables.
  float r = e.previous_rpm + float(j) / float(need) * (rpm - e.previous_rpm);
  uint32_t n = e.firing_counter;
  r = (r + d.bias[n % uint32_t(d.bias_count)]) * d.scale[n % uint32_t(d.scale_count)];
  if (!(r >= d.min_rpm)) r = d.min_rpm;  // NaN too

  const SoundTable& t = *d.table;
  int row0, row1, col0, col1;
  float wr, wc;
  neighbours(t.row_rpm, t.rows, r, &row0, &row1, &wr);
  neighbours(t.column_load, t.columns, load, &col0, &col1, &wc);

  // Subtracting one firing keeps the phase's overshoot for the next period.
  e.phase -= firing_phase_one;
  ++e.firing_counter;

  // Capped at half the sample rate: a pulse can't be shorter than two samples' worth.
  float f = r * d.firings_per_revolution / 60;
  if (!(f >= 5)) f = 5;
  if (f > max_firing_frequency) f = max_firing_frequency;
  e.frequency = f;
  e.increment = phase_increment(f);

  // The four weights always sum to 1.
  start_pulse(e.pulses[0], table_cell(t, row0, col0), (1 - wr) * (1 - wc), e.firing_counter, f);
  start_pulse(e.pulses[1], table_cell(t, row1, col0), wr * (1 - wc), e.firing_counter, f);
  start_pulse(e.pulses[2], table_cell(t, row0, col1), (1 - wr) * wc, e.firing_counter, f);
  start_pulse(e.pulses[3], table_cell(t, row1, col1), wr * wc, e.firing_counter, f);
}

}  // namespace

void init_engine_sound(EngineSound& e, const EngineSoundDef& def) {
  // The ring and the voice are kept across the wipe, so a re-initialised sound reuses them.
  float* ring = e.ring;
  Voice* voice = e.voice;
  memset(static_cast<void*>(&e), 0, sizeof e);
  e.voice = voice;
  e.def = def;
  e.ring = ring ? ring : static_cast<float*>(allocate_or_die(sizeof(float) * engine_ring_size));
  memset(e.ring, 0, sizeof(float) * engine_ring_size);
  e.write_position = 11025;
  e.frequency = 10;
  e.increment = phase_increment(10);
  e.previous_rpm = 1000;
  e.gain = 1;
  const SoundCell& first = def.table->cells[0];
  // Every pulse points at the first cell's sample before the first firing.
  for (PulseVoice& p : e.pulses) p = {first.sample, first.count, 0, 0, 0};
  e.active = true;
}

void free_engine_sound(EngineSound& e) {
  // The wipe clears active, so the next init allocates a fresh ring.
  close_engine_voice(e);
  release(e.ring);
  memset(static_cast<void*>(&e), 0, sizeof e);
}

bool open_engine_voice(EngineSound& e, Mixer* mixer) {
  if (!mixer) return false;
  // 128 is the silent midpoint of unsigned 8-bit audio; the voice starts looping at volume 0.
  uint8_t silence[engine_ring_size];
  memset(silence, 128, sizeof silence);
  e.voice = create_voice(mixer, engine_ring_size, silence, 0);
  if (!e.voice) return false;
  set_looping(e.voice, true);
  set_volume(e.voice, 0);
  start_voice(e.voice);
  return true;
}

void close_engine_voice(EngineSound& e) {
  destroy_voice(e.voice);
  e.voice = nullptr;
}

float engine_load(const EngineSoundDef& d, float torque) {
  float span = d.high_torque - d.low_torque;
  // Beyond that, NaN falls to 0 and the result is clamped to 0 ... 1.
  if (span == 0) return 1;  // no range: full weight
  float load = (torque - d.low_torque) / span;
  if (!(load >= 0)) return 0;
  return load > 1 ? 1 : load;
}

// Worked in blocks that end at a firing, at the ring's end, or before the
// shortest pipe delay: within a block no tap reads a sample the block writes,
// so each tap and each pulse is one plain loop over the block.
void synthesise_engine(EngineSound& e, float rpm, float load, int need) {
  constexpr int max_block = 64;
  float gain[pipe_tap_count];
  int back[pipe_tap_count];
  int shortest = max_block;
  for (int i = 0; i < pipe_tap_count; ++i) {
    gain[i] = e.def.pipe_gain[i];
    // back[i] is how many samples before the write position tap i reads; blocks are kept no longer
    // than the shortest of these and 64.
    back[i] = engine_ring_size - e.def.pipe_delay[i];
    if (back[i] < shortest) shortest = back[i];
  }
  float* ring = e.ring;
  float block[max_block];
  int j = 0;
  while (j < need) {
    int w = e.write_position;
    int n = shortest < need - j ? shortest : need - j;
    // Writes then never wrap within a block.
    if (n > engine_ring_size - w) n = engine_ring_size - w;
    bool fires = false;
    if (e.increment > 0) {
      // The phase stays below one between firings.
      uint32_t until = (firing_phase_one - e.phase + e.increment - 1) / e.increment;
      // A phase already at or past one fires after a single sample.
      if (until < 1) until = 1;
      if (until <= uint32_t(n)) {
        n = int(until);
        fires = true;
      }
    }
    for (int k = 0; k < n; ++k) block[k] = 0;
    for (int i = 0; i < pipe_tap_count; ++i) {
      int r = (w - back[i]) & ring_mask;
      float g = gain[i];
      // The tap's span is contiguous unless it runs past the ring's end, where each index is
      // masked.
      if (r + n <= engine_ring_size) {
        const float* from = ring + r;
        for (int k = 0; k < n; ++k) block[k] += g * from[k];
      } else {
        for (int k = 0; k < n; ++k) block[k] += g * ring[(r + k) & ring_mask];
      }
    }
    for (PulseVoice& v : e.pulses) {
      // A silent pulse skips the mixing but still advances, staying in time.
      if (v.gain == 0) {
        v.position += v.step * n;
        continue;
      }
      int64_t position = v.position;
      const int64_t step = v.step, count = v.count;
      const float* sample = v.sample;
      const float g = v.gain;
      for (int k = 0; k < n; ++k) {
        // Past the end of its sample a pulse is silent.
        int64_t at = position >> 10;
        if (at < count) block[k] += g * sample[at];
        position += step;
      }
      v.position = position;
    }
    for (int k = 0; k < n; ++k) {
      float s = block[k];
      // Samples are held within -16 ... 16, and NaN becomes 0.
      if (!(s >= -16)) s = s != s ? 0 : -16;
      if (s > 16) s = 16;
      ring[w + k] = s;
    }
    e.phase += uint32_t(n) * e.increment;
    e.write_position = (w + n) & ring_mask;
    j += n;
    // j - 1 is the pass index of the block's last sample, where the firing falls.
    if (fires) fire(e, rpm, load, j - 1, need);
  }
}

int engine_samples_needed(EngineSound& e, int play) {
  // Signed distance from where we write to where we should be.
  int d = (play + engine_voice_lead - e.write_position) & ring_mask;
  if (d >= engine_ring_size / 2) return 0;  // already ahead
  // More than one pass behind means the voice has overtaken the writer.
  if (d > max_samples_per_pass) {
    // The voice played past what was written: start again just at its position.
    e.write_position = play & ring_mask;
    return engine_voice_lead;
  }
  return d;
}

void feed_engine_voice(EngineSound& e, float rpm, float load) {
  // A NaN rpm is replaced by the last one.
  if (!(rpm == rpm)) rpm = e.previous_rpm;
  int need = e.voice ? engine_samples_needed(e, play_position(e.voice)) : 0;
  if (need > 0) {
    synthesise_engine(e, rpm, load, need);
    uint8_t bytes[max_samples_per_pass];
    // Start of the samples synthesised just now.
    int start = (e.write_position - need) & ring_mask;
    for (int j = 0; j < need; ++j) {
      // Nearest integer: the value is within -16..16, so the offset keeps it positive.
      int b = int(127 * e.ring[(start + j) & ring_mask] + 127.5f + 4096) - 4096;
      bytes[j] = uint8_t(b < 0 ? 0 : (b > 255 ? 255 : b));
    }
    write_voice(e.voice, need, bytes, start);
  }
  // The next pass interpolates its firings from this rpm.
  e.previous_rpm = rpm;
}

Spatial spatialise(const Listener& l, const float s[3], const float v[3], float frequency, float gain) {
  float to[3] = {l.position[0] - s[0], l.position[1] - s[1], l.position[2] - s[2]};
  float d2 = to[0] * to[0] + to[1] * to[1] + to[2] * to[2];
  float d = sqrtf(d2);
  // Full volume within 1 unit of distance, dropping inversely beyond: at 97 the gain is a third.
  float a = 1 + (d - 1) / 48;
  if (!(a >= 1)) a = 1;
  float factor = 1, pan = 0;
  if (d2 > 1.0f / 1024) {
    float n[3] = {to[0] / d, to[1] / d, to[2] / d};
    const float c = float(speed_of_sound);
    // Doppler terms for listener and source along the direction from source to listener; their
    // ratio shifts the frequency.
    float q = 1 - (n[0] * l.velocity[0] + n[1] * l.velocity[1] + n[2] * l.velocity[2]) / c;
    float u = 1 - (n[0] * v[0] + n[1] * v[1] + n[2] * v[2]) / c;
    // Held within three octaves either way, including sources at or past the speed of sound.
    if (u <= 0 || q > 8 * u) factor = 8;
    else if (q < u / 8) factor = 0.125f;
    else factor = q / u;
    // A pan is taken only beyond 1/32, from the direction against the first column of the
    // listener's orientation.
    if (d >= 1.0f / 32) {
      const float* o = l.orientation;
      pan = -(n[0] * o[0] + n[1] * o[3] + n[2] * o[6]) * 32767;
    }
  }
  Spatial out;
  float volume = gain / a * 32767;
  // Volume is clamped to 0 ... 32767, frequency to 100 ... 1000000, and a NaN pan becomes 0.
  out.volume = !(volume > 0) ? 0 : (volume > 32767 ? 32767 : int(volume));
  float f = factor * frequency;
  out.frequency = !(f >= 100) ? 100 : (f > 1000000 ? 1000000 : int(f));
  out.pan = pan != pan ? 0 : int(pan);
  return out;
}

void place_listener(Listener& l, const float eye[3], const float rotation[9], double seconds) {
  // The first placement, or a zero interval, leaves the velocity unchanged.
  if (l.placed && seconds > 0) {
    float moved[3], speed2 = 0;
    for (int i = 0; i < 3; ++i) {
      moved[i] = float((eye[i] - l.position[i]) / seconds);
      speed2 += moved[i] * moved[i];
    }
    // A camera cut is no movement.
    bool cut = speed2 > 400.0f * 400.0f;
    for (int i = 0; i < 3; ++i) l.velocity[i] = cut ? 0 : moved[i];
  }
  memcpy(l.position, eye, sizeof l.position);
  memcpy(l.orientation, rotation, sizeof l.orientation);
  l.placed = true;
}

// Descending order for the volume sort.
static int louder_first(const int* a, const int* b) { return *b - *a; }

void update_sounds(float level, int viewed_slot) {
  Mixer* mixer = audio_mixer();
  // The viewed bike uses the master volume, others also the competitor volume.
  float volume = float(g_settings.volume.value) * 0.1f;
  float competitors = float(g_settings.comp_volume.value) * 0.1f;
  Spatial placed[bike_slot_count];
  float rpm[bike_slot_count], load[bike_slot_count];
  int volumes[bike_slot_count];
  int heard = 0;
  for (int slot = 0; slot < bike_slot_count; ++slot) {
    EngineSound& e = g_engine_sounds[slot];
    const BikeState& bike = g_bikes[slot];
    if (!bike.occupied) {
      if (e.active) free_engine_sound(e);
      continue;
    }
    if (!mixer) continue;
    // A new bike type rebuilds the sound from that type's definition, keeping any open voice.
    if (!e.active || e.bike_type != bike.bike_type) {
      EngineSoundDef def;
      load_engine_sound(def, bike.bike_type, nullptr);
      init_engine_sound(e, def);
      e.bike_type = bike.bike_type;
      if (!e.voice) open_engine_voice(e, mixer);
    }
    if (!e.voice) continue;

    float gain = level * volume * (slot == viewed_slot ? 1 : competitors);
    rpm[slot] = bike.engine_speed * rpm_per_rad_s;
    load[slot] = engine_load(e.def, engine_torque(bike));
    float position[3] = {}, velocity[3] = {};
    if (dBodyID body = bike_body(bike, body_frame)) {
      const dReal* p = dBodyGetPosition(body);
      const dReal* v = dBodyGetLinearVel(body);
      for (int i = 0; i < 3; ++i) {
        position[i] = float(p[i]);
        velocity[i] = float(v[i]);
      }
    }
    // The voice plays at the synthesis rate shifted by the Doppler factor.
    placed[slot] = spatialise(g_listener, position, velocity, synthesis_rate, gain * e.gain);
    if (placed[slot].volume >= audible_volume) volumes[heard++] = placed[slot].volume;
  }
  // The mixer hears only its loudest voice sides; engines well below those are not made.
  int quietest_heard = audible_volume;
  // With more audible engines than may be heard, the cut-off is the volume of the last one
  // allowed; engines tied with it are heard too.
  if (heard > max_heard_engines) {
    heap_sort(volumes, size_t(heard), louder_first);
    quietest_heard = volumes[max_heard_engines - 1];
  }
  for (int slot = 0; slot < bike_slot_count; ++slot) {
    EngineSound& e = g_engine_sounds[slot];
    if (!g_bikes[slot].occupied || !e.voice) continue;
    Spatial& s = placed[slot];
    // Riders out of hearing cost nothing; they pick up at their play position.
    if (s.volume >= quietest_heard) {
      // On becoming audible, writing restarts at the play position, so the first pass fills just
      // the lead.
      if (!e.audible) e.write_position = play_position(e.voice);
      e.audible = true;
      feed_engine_voice(e, rpm[slot], load[slot]);
    } else {
      e.audible = false;
      // A muted engine keeps its rpm current, so interpolation resumes from the present value when
      // it is heard again.
      e.previous_rpm = rpm[slot];
      s.volume = 0;
    }
    set_frequency(e.voice, s.frequency);
    set_volume(e.voice, s.volume);
    set_pan(e.voice, s.pan);
  }
}

void close_engine_sounds() {
  // Any slot with an active sound or an open voice is freed.
  for (int slot = 0; slot < bike_slot_count; ++slot)
    if (g_engine_sounds[slot].active || g_engine_sounds[slot].voice) free_engine_sound(g_engine_sounds[slot]);
}
