// Seeds of the model reader: the generator's smallest ".jm" files (far LOD
// parts and small pieces), so the fuzzer starts from the forms it writes.
#include <algorithm>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "bike_models.h"
#include "rider_models.h"
#include "seed_writers.h"

void add_model_seeds() {
  ArchiveBuilder stock;
  add_bike_models(stock);
  add_rider_models(stock);
  std::vector<const ArchiveMember*> models;
  for (const ArchiveMember& m : stock.members)
    if (m.name.size() > 3 && m.name.compare(m.name.size() - 3, 3, ".jm") == 0) models.push_back(&m);
  std::stable_sort(models.begin(), models.end(),
                   [](const ArchiveMember* a, const ArchiveMember* b) { return a->bytes.size() < b->bytes.size(); });
  for (size_t k = 0; k < models.size() && k < 12; ++k) {
    std::string seed = models[k]->name;
    for (char& c : seed)
      if (c == '/') c = '_';
    add_seed("models", seed.c_str(), models[k]->bytes);
  }
}
