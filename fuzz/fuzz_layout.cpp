// The track's "layout" centre line, and the look-ups the start area and the
// tests make along it.
#include <initializer_list>

#include "harness.h"
#include "track/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LayoutFile layout;
  if (parse_layout(reinterpret_cast<const char*>(data), size, layout)) {
    for (float s : {-10.0f, 0.0f, 35.0f, 1e9f, layout.start_gate})
      if (!layout_point_before(layout, s) || !layout_point_from(layout, s) || !layout_point_nearest(layout, s))
        __builtin_trap();
  }
  free_layout(layout);
  return 0;
}
