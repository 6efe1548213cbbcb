// Seeds of the engine sound readers: the generator's own ".braap" files and
// sound tables (each table behind one byte giving 32 bytes of sample data,
// as the table harness splits its input).
#include <string>

#include "archive_writer.h"
#include "engine_sounds.h"
#include "seed_writers.h"

void add_sound_seeds() {
  ArchiveBuilder stock;
  add_engine_sounds(stock);
  std::string sample(1, char(8));
  for (int i = 0; i < 32; ++i) sample += char(i * 37);
  for (const ArchiveMember& m : stock.members) {
    std::string name = m.name;
    for (char& c : name)
      if (c == '/') c = '_';
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".braap") == 0) add_seed("braap", name.c_str(), m.bytes);
    if (name.size() > 11 && name.compare(name.size() - 11, 11, ".soundtable") == 0)
      add_seed("sound_table", name.c_str(), sample + m.bytes);
  }
}
