// Prints frames per second of the orbit view over the stock track at 640x480
// and 1280x720 (run it under a display; Xvfb gives Mesa's llvmpipe), and the
// share of each frame the ground takes: the same frames drawn once more
// without the ground give the rest.
//
// Usage: bench_frame_rendering [track] [frames] [terrain method choice 0-4]
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/links.h"
#include "core/main_loop.h"
#include "core/options.h"
#include "data/files.h"
#include "data/settings.h"
#include "graphics/frame.h"
#include "graphics/gl_caps.h"
#include "graphics/terrain_render.h"
#include "graphics/textures.h"
#include "platform/window.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds per frame of `frames` orbit frames, the camera turning all the way round.
double time_frames(Window* window, MainLoop& loop, int frames) {
  double start = now();
  for (int k = 0; k < frames; ++k) {
    loop.orbit_angle = float(k) * 6.2831853f / float(frames) - 3.1415927f;
    Rect area;
    if (!begin_frame(window, &area)) continue;
    draw_view(frame_view(loop), area.width, area.height);
    finish_frame();
    present(window);
  }
  return (now() - start) / frames;
}

}  // namespace

int main(int argc, char** argv) {
  link_layers();
  const char* track = argc > 1 ? argv[1] : "rabbithill";
  int frames = argc > 2 ? atoi(argv[2]) : 120;
  int method = argc > 3 ? atoi(argv[3]) : -1;
  if (frames < 8) frames = 8;
  if (!getenv("ZQ_HOME")) setenv("ZQ_HOME", ZQ_BENCH_GAME_DIR, 1);
  char home[] = "/tmp/zq-bench-XXXXXX";
  if (mkdtemp(home)) setenv("XDG_DATA_HOME", home, 1);
  reset_data_directories();

  settings_defaults(g_settings);
  apply_graphics_preset(g_settings, 0);
  if (method >= 0 && method < g_settings.render_texture.item_count) g_settings.render_texture.chosen = method;
  default_start_options(g_options);
  derive_render_values(g_options, g_settings);
  if (!scan_tracks()) {
    fprintf(stderr, "no tracks in %s\n", getenv("ZQ_HOME"));
    return 1;
  }

  const int sizes[2][2] = {{640, 480}, {1280, 720}};
  for (const auto& size : sizes) {
    Window* window = create_gl_window("bench", size[0], size[1], 32 | window_fixed_size, 0, 24, 0, 0);
    if (!window) {
      fprintf(stderr, "no window (run under a display, for example xvfb-run)\n");
      return 1;
    }
    init_gl_capabilities();
    init_gl_state(false);
    snprintf(g_track.dir, sizeof g_track.dir, "%s", track);
    if (!load_track()) {
      fprintf(stderr, "can't load %s\n", track);
      return 1;
    }
    MainLoop loop;
    init_main_loop(loop, real_frame_clock(), window, nullptr, nullptr);
    loop.view = ViewMode::orbit;
    loop.orbit_distance = 120;
    loop.orbit_height = 45;

    time_frames(window, loop, 16);  // compose the ground textures first
    double full = time_frames(window, loop, frames);
    int vertices = g_terrain.render ? g_terrain.render->stats.vertices : 0;
    TerrainRenderState* ground = g_terrain.render;
    g_terrain.render = nullptr;  // the same frames without the ground
    double rest = time_frames(window, loop, frames);
    g_terrain.render = ground;
    double share = full > 0 ? (full - rest) / full : 0;
    if (share < 0) share = 0;
    printf("%s %dx%d on %s, method \"%s\": %.1f frames/s (%.2f ms), ground %.0f%% of the frame, %d ground vertices\n",
           track, size[0], size[1], g_gl_caps.renderer, choice_text(g_settings.render_texture), 1.0 / full,
           full * 1000, share * 100, vertices);
    free_track();
    purge_textures(true);
    destroy_gl_window(window);
  }
  free_track_list();
  free_file_index();
  return 0;
}
