/*
 * Synthesises each stock engine class's sound from its EngineVoice and stores it in the archive.
 * add_engine_sounds walks the voices; for each of six rpm rows and three loads it asks
 * engine_pulses for four firing pulses, stores them as raw 16-bit little-endian samples, and adds
 * one table line naming that file. After the 18 cells it writes the class's .soundtable, then the
 * .braap text that points at it. engine_pulses picks two_stroke_sample or four_stroke_sample for
 * every sample and draws all randomness from one Noise seeded per cell, so the output is
 * repeatable.
 */
#include "engine_sounds.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double rate = 44100;
constexpr int pulses_per_cell = 4;
// Rpm of the six table rows; they are written into the table's second line and used as the rpm of
// that row's recordings.
const float two_stroke_rows[] = {1500, 3500, 6000, 8500, 11000, 13500};
const float four_stroke_rows[] = {1500, 3000, 5000, 7000, 9500, 12000};
// Loads of the three columns, matching the fixed "0 0.5 1" table line.
const float loads[] = {0, 0.5f, 1};

struct Noise {
  unsigned state;
  double low = 0;
  double white() {
    state = state * 1664525u + 1013904223u;
    // Takes the top 24 bits of the state and maps them to [-1, 1).
    return double(state >> 8) / double(1 << 24) * 2 - 1;
  }
  // White noise through a one-pole low-pass: a = 0 passes everything.
  double coloured(double a) {
    // A larger a smooths more: the two-stroke rasp uses 0.35 and the four-stroke bark a duller
    // 0.8.
    low = a * low + (1 - a) * white();
    return low;
  }
};

double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A two-stroke firing: the sharp crack of the port opening, then the
// expansion chamber ringing on through most of the stroke.
double two_stroke_sample(const EngineVoice& v, double t, double period, double rev_hz, double load, double ring_phase,
                         double variation, Noise& noise) {
  double ring_hz = v.ring_base + v.ring_per_rev_hz * rev_hz;
  // Decays follow the period but are clamped: at 13500 rpm the period is about 0.0044 s, so 0.12 x
  // period is 0.00053 s, which rises to the 0.0006 floor.
  double crack_decay = clampd(0.12 * period, 0.0006, 0.006);
  double ring_decay = clampd(0.45 * period, 0.002, 0.04);
  double crack = (1 - exp(-t / 0.0002)) * exp(-t / crack_decay);
  double ring = sin(2 * M_PI * ring_hz * t + ring_phase) * exp(-t / ring_decay);
  double overtone = sin(2 * M_PI * ring_hz * 2.01 * t + 2 * ring_phase) * exp(-t / (0.5 * ring_decay));
  double rasp = noise.coloured(0.35) * exp(-t / clampd(0.1 * period, 0.0005, 0.005));
  // One sine cycle over the period under a raised-cosine window, so it is zero at both ends.
  double body = sin(2 * M_PI * t / period) * 0.5 * (1 - cos(2 * M_PI * t / period));
  // Each gain grows linearly from its load-0 value.
  double crack_gain = 0.3 + 0.5 * load, ring_gain = 0.3 + 0.3 * load, rasp_gain = 0.05 + 0.25 * load;
  return variation * (crack_gain * crack + ring_gain * (ring + 0.3 * overtone) + rasp_gain * rasp + 0.12 * body);
}

// A four-stroke firing: a deep pressure thump through the silencer, its
// low note, a bark of noise on load and a faint valve tick.
double four_stroke_sample(const EngineVoice& v, double t, double period, double rev_hz, double load, double ring_phase,
                          double variation, Noise& noise) {
  double thump_hz = v.thump_base + v.thump_per_rev_hz * rev_hz;
  double bump_decay = clampd(0.18 * period, 0.003, 0.02);
  double note_decay = clampd(0.3 * period, 0.004, 0.03);
  double bump = (1 - exp(-t / 0.0012)) * exp(-t / bump_decay);
  double note = sin(2 * M_PI * thump_hz * t + ring_phase) * (1 - exp(-t / 0.0008)) * exp(-t / note_decay);
  double second = sin(2 * M_PI * thump_hz * 2.03 * t) * exp(-t / (0.4 * note_decay));
  double bark = noise.coloured(0.8) * exp(-t / clampd(0.12 * period, 0.001, 0.006));
  double tick_t = t - 0.55 * period;
  // The tick starts 0.55 of the way through the period and is silent before that.
  double tick = tick_t > 0 ? sin(2 * M_PI * 3100 * tick_t) * exp(-tick_t / 0.0006) : 0;
  double bump_gain = 0.35 + 0.45 * load, note_gain = 0.35 + 0.3 * load, bark_gain = 0.05 + 0.6 * load;
  return variation * (bump_gain * bump + note_gain * (note + 0.35 * second) + bark_gain * bark + 0.04 * tick);
}

std::string text_file(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string format(const char* f, double a) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, f, a);
  return buffer;
}

}  // namespace

const std::vector<EngineVoice>& stock_engine_voices() {
  // Built once on the first call; the returned reference stays valid for the rest of the program.
  static const std::vector<EngineVoice> voices = {
      {"50", false, 1.2f, 0.3f, -0.45f, 900, 11, 0, 0, 0.6f, -1.5f, 2.5f},
      {"125", false, 1.75f, 0.3f, -0.5f, 560, 9, 0, 0, 0.8f, -4, 14},
      {"250", false, 2.2f, 0.35f, -0.55f, 420, 7, 0, 0, 0.9f, -4, 26},
      {"250f", true, 4.0f, 0.9182072f, -0.6f, 0, 0, 95, 2.0f, 0.85f, -5, 17},
      {"450f", true, 5.0f, 0.9182072f, -0.65f, 0, 0, 70, 1.5f, 0.95f, -6, 30},
  };
  return voices;
}

std::vector<short> engine_pulses(const EngineVoice& voice, float rpm, float load, int pulses, unsigned seed) {
  double rev_hz = rpm / 60.0;
  double firing_hz = voice.four_stroke ? rev_hz / 2 : rev_hz;
  // One pulse spans a whole firing period rounded to samples: a two-stroke at 1500 rpm fires 25
  // times a second, giving 1764 samples, while a four-stroke fires every second revolution, giving
  // 3528.
  int length = int(lround(rate / firing_hz));
  double period = length / rate;
  // One generator serves the per-pulse variation and phase as well as the rasp or bark, so the
  // seed fixes the whole recording.
  Noise noise{seed};
  std::vector<short> out;
  out.reserve(size_t(length) * pulses);
  for (int k = 0; k < pulses; ++k) {
    // No two firings quite alike.
    double variation = 1 + 0.12 * noise.white();
    double phase = 0.4 * noise.white();
    // The fade covers the last sixteenth of the pulse, which is 110 samples of a 1764-sample
    // pulse.
    int fade = length / 16;
    for (int i = 0; i < length; ++i) {
      double t = i / rate;
      double s = voice.four_stroke ? four_stroke_sample(voice, t, period, rev_hz, load, phase, variation, noise)
                                   : two_stroke_sample(voice, t, period, rev_hz, load, phase, variation, noise);
      // Each pulse ends at rest so the next firing starts cleanly.
      if (i >= length - fade) s *= 0.5 * (1 + cos(M_PI * (i - (length - fade)) / fade));
      // Gently saturated, as a loud exhaust note is.
      s = tanh(s * voice.loudness * 1.2) * 0.9;
      out.push_back(short(lround(clampd(s, -1, 1) * 32767)));
    }
  }
  return out;
}

void add_engine_sounds(ArchiveBuilder& archive) {
  for (const EngineVoice& v : stock_engine_voices()) {
    std::string c = v.engine_class;
    const float* rows = v.four_stroke ? four_stroke_rows : two_stroke_rows;
    std::vector<std::string> table = {"SOUNDTABLE 6 3"};
    std::string line;
    // The first value gets no leading space, giving "1500 3500 6000 ..." for two-strokes.
    for (int r = 0; r < 6; ++r) line += format(r ? " %.0f" : "%.0f", rows[r]);
    table.push_back(line);
    table.push_back("0 0.5 1");
    for (int r = 0; r < 6; ++r)
      for (int l = 0; l < 3; ++l) {
        std::string sample = "sounds/" + c + "_" + std::to_string(r) + "_" + std::to_string(l) + ".raw";
        // The seed depends only on row and load, so every class draws the same noise sequence at
        // the same cell.
        std::vector<short> pulses = engine_pulses(v, rows[r], loads[l], pulses_per_cell, 1234567u * (r + 1) + 7919u * l);
        std::string bytes;
        for (short s : pulses) {
          // Low byte first, whatever the host byte order.
          bytes += char(s & 0xff);
          bytes += char((s >> 8) & 0xff);
        }
        add_member(archive, sample, bytes);
        // Firings step through the recorded pulses out of order.
        table.push_back("0 2 1 3 -1 4 @" + sample);
      }
    add_member(archive, "sounds/" + c + ".soundtable", text_file(table));
    std::vector<std::string> braap = {
        "# Stock " + c + " engine",
        "soundtable @sounds/" + c + ".soundtable",
        "pipe " + format("%g", v.pipe_length) + " " + format("%g", v.pipe_spread) + " " + format("%g", v.pipe_gain),
        "minrpm 1000",
        "lowtorque " + format("%g", v.low_torque),
        "hightorque " + format("%g", v.high_torque),
        v.four_stroke ? "bias 0 -25 15 -10 30 -5" : "bias 0 20 -15 35 -25 10 -5",
    };
    add_member(archive, "default" + c + ".braap", text_file(braap));
  }
}
