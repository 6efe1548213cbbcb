// Seeds of the erosion packet harness: packets of our own encoder.
#include <cmath>
#include <string>

#include "seed_writers.h"
#include "sim/deformation.h"

namespace {

void add_packet(const char* name, const WheelErosion& s) {
  uint8_t packet[erosion_packet_max];
  size_t length = encode_erosion_packet(s, 128, packet);
  add_seed("erosion_packets", name, std::string(reinterpret_cast<char*>(packet), length));
}

// n events along a wavy line, the delta range as the sampler keeps it.
WheelErosion wheel_events(int n, float step) {
  WheelErosion s{};
  for (int k = 0; k < n; ++k) {
    float t = float(k);
    s.events[k] = {20 + step * t, 60 + 3 * sinf(t * 0.3f), cosf(t * 0.2f) * 0.8f, sinf(t * 0.2f) * 0.8f, 1 + k % 16};
    if (k > 0)
      for (int a = 0; a < 2; ++a) {
        float d = a ? s.events[k].z - s.events[k - 1].z : s.events[k].x - s.events[k - 1].x;
        if (k == 1 || d < s.delta_low[a]) s.delta_low[a] = d;
        if (k == 1 || d > s.delta_high[a]) s.delta_high[a] = d;
      }
  }
  s.event_count = n;
  return s;
}

}  // namespace

void add_erosion_seeds() {
  add_packet("one", wheel_events(1, 0));
  add_packet("two", wheel_events(2, 0.8f));
  add_packet("full", wheel_events(64, 0.9f));
  add_packet("wide", wheel_events(30, 2));
}
