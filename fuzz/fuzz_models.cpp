// The ".jm" model reader on arbitrary bytes: no crash, no hang, no huge
// allocation, no undefined behaviour; a model that comes back is whole.
// Seeds: small ".jm" files of the generated game data.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graphics/models.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Model* model = parse_model(reinterpret_cast<const char*>(data), size, "fuzz.jm");
  for (Mesh* m = model ? model->meshes : nullptr; m; m = m->next) {
    for (int t = 0; t < m->triangle_count * 3; ++t)
      if (m->triangles[t] >= uint32_t(m->vertex_count)) abort();
    for (int v = 0; v < m->vertex_count * 3; ++v)
      if (!std::isfinite(m->tangents[v])) abort();
    for (int v = 0; v < m->vertex_count * 4 && m->bone_count > 0; ++v)
      if (m->bone_indices[v] < 0 || m->bone_indices[v] >= m->bone_count) abort();
  }
  free_model(model);
  return 0;
}
