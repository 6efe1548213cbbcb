#include "start_gate.h"

#include <cstdio>
#include <string>

#include "picture_bytes.h"
#include "trackside_models.h"

namespace {

// The bar in the piece's own axes (feet): hinge along x at the origin, the
// plate reaching toward the riders (+z).
constexpr float bar_half_width = 1.3f;
constexpr float bar_length = 1.8f;
constexpr float bar_thickness = 0.2f;

// Spheres along the plate, two rows deep enough that a wheel cannot slip
// between them.
std::string gate_shape() {
  const int across = 9, along = 6;
  const float r = 0.16f;
  std::string out = std::to_string(across * along) + "\n";
  char line[160];
  for (int j = 0; j < along; ++j)
    for (int i = 0; i < across; ++i) {
      float x = -bar_half_width + r + (2 * (bar_half_width - r)) * float(i) / float(across - 1);
      float z = r + (bar_length - 2 * r) * float(j) / float(along - 1);
      snprintf(line, sizeof line, "%.6f %.6f %.6f  %.6f %.6f %.6f %.6f\n", double(x), double(bar_thickness / 2),
               double(z), double(r), 0.5, 10000.0, 500.0);
      out += line;
    }
  return out;
}

// Two rows the model's parts take: the yellow and black warning stripes on
// top, galvanised steel below.
Pixels gate_picture() {
  Pixels p = make_pixels(64, 64, 3);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* c = pixel_at(p, x, y);
      int grain = ((x * 7 + y * 13) % 11) - 5;
      uint8_t grey = uint8_t(150 + grain);
      c[0] = c[1] = grey, c[2] = uint8_t(grey + 8);
      if (y < 32) {
        bool yellow = ((x + y) / 8) % 2 == 0;
        c[0] = yellow ? 235 : 25, c[1] = yellow ? 195 : 25, c[2] = yellow ? 20 : 25;
      }
      if (y == 63 || x == 0 || x == 63) c[0] = c[1] = c[2] = 100;
    }
  return p;
}

}  // namespace

void add_start_gate(ArchiveBuilder& archive) {
  add_member(archive, "startgate.ppm", ppm_bytes(gate_picture()));
  add_member(archive, "startgate.shp", gate_shape());
  add_member(archive, "startgate.jm", start_gate_bar_model());
}
