// The stock-data generator: writes the game-data tree into the folder given
// on the command line, and with a second argument the program's icon (a PNG)
// there. Everything it writes is made here, from code.
//
// Each kind of data is one function in its own file; it adds members to the
// base archive or writes files of its own under the data folder.
#include <cstdio>
#include <string>

#include "archive_writer.h"
#include "sample_series.h"
#include "start_gate.h"
#include "icon_picture.h"
#include "stock_shapes.h"
#include "view_pictures.h"
#include "track_rabbithill.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: zq_datagen <game-data folder> [<icon file>]\n");
    return 2;
  }
  std::string folder = argv[1];
  if (folder.empty() || folder.back() != '/') folder += "/";

  ArchiveBuilder base;
  add_stock_shapes(base);
  add_start_gate(base);
  add_sample_series(base);
  if (!add_view_pictures(base)) return 1;

  if (!write_file_atomically(folder + "zzzz.saf", archive_bytes(base))) {
    fprintf(stderr, "zq_datagen: can't write %szzzz.saf\n", folder.c_str());
    return 1;
  }
  if (!write_rabbithill(folder)) return 1;
  if (argc == 3 && !write_icon(argv[2])) return 1;
  return 0;
}
