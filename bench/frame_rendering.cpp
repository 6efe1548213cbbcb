// Prints frames per second of the orbit view over the stock track at 640x480
// and 1280x720 (run it under a display; Xvfb gives Mesa's llvmpipe), and the
// share of each frame the ground takes: the same frames drawn once more
// without the ground give the rest. Then 40 bikes along the start straight,
// all in view at 1280x720: frames per second and the bikes' share (the same
// frames with the bikes hidden give the rest). A picture folder, when given,
// gets close views of the bikes as PPM files.
//
// Usage: bench_frame_rendering [track] [frames] [terrain method choice 0-4] [picture folder]
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cmath>
#include <string>
#include <vector>

#include "core/links.h"
#include "core/main_loop.h"
#include "core/options.h"
#include "data/files.h"
#include "data/settings.h"
#include "graphics/bike_graphics.h"
#include "graphics/frame.h"
#include "graphics/gl_caps.h"
#include "graphics/terrain_render.h"
#include "graphics/text.h"
#include "graphics/textures.h"
#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/physics_tic.h"
#include "sim/world.h"
#include "data/stream.h"
#include "platform/window.h"
#include "track/layout.h"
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

const LayoutPoint& point_at(const LayoutFile& centre, float s) { return *layout_point_from(centre, s); }

// 40 bikes of the table's models in rows of four behind the start, settled on their wheels.
int place_field(const LayoutFile& centre) {
  const char* models[] = {"cr125",        "crf250(2018)", "crf450(2018)", "kx125",        "kx250f(2018)",
                          "kx450f(2018)", "rm125",        "rmz250(2018)", "rmz450(2018)", "yz125",
                          "yz250f(2018)", "yz450f(2018)", "125sx",        "250sxf(2018)", "450sxf(2018)",
                          "fc250(2018)",  "fc450(2018)",  "yz250(2012)",  "cr250(2007)",  "rs50yz"};
  int placed = 0;
  for (int k = 0; k < 40; ++k) {
    const LayoutPoint& p = point_at(centre, 20 + float(k / 4) * 9);
    float across = (float(k % 4) - 1.5f) * 5;
    float x = p.x - p.dz * across, z = p.z + p.dx * across;
    char number[8];
    snprintf(number, sizeof number, "%d", (k * 37) % 99 + 1);
    BikeState* bike = create_bike(models[k % 20], k, true, number);
    if (!bike) continue;
    rotate_bike(*bike, 0, 1, 0, atan2f(-p.dx, -p.dz));
    offset_bike(*bike, x, terrain_height(g_terrain, x, z), z);
    lift_bike_clear_of_terrain(g_terrain, *bike);
    ++placed;
  }
  for (int clock = 0; clock < 128; ++clock) {
    bike_contacts_tic(g_terrain, clock);
    world_step();
    bike_steps_tic(g_terrain, clock, 0);
  }
  return placed;
}

void write_picture(const char* folder, const char* name, int width, int height) {
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  read_frame_rgb(width, height, rgb.data());
  std::string path = std::string(folder) + "/" + name + ".ppm";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  fwrite(rgb.data(), 1, rgb.size(), f);
  fclose(f);
}

// Seconds per frame of the TV view looking down the start straight at the field.
double time_field(Window* window, MainLoop& loop, int frames) {
  double start = now();
  for (int k = 0; k < frames; ++k) {
    Rect area;
    if (!begin_frame(window, &area)) continue;
    draw_view(frame_view(loop), area.width, area.height);
    finish_frame();
    present(window);
  }
  return (now() - start) / frames;
}

void set_all_hidden(bool hidden) {
  for (BikeGraphics& g : g_bike_graphics) g.hidden = hidden;
}

void bench_field(Window* window, MainLoop& loop, const char* track, int frames, const char* pictures) {
  LayoutFile centre;
  if (!load_layout(track, centre)) {
    fprintf(stderr, "no centre line for %s\n", track);
    return;
  }
  if (!create_world()) {
    free_layout(centre);
    return;
  }
  install_bike_graphics();
  int placed = place_field(centre);
  // Ahead of the field, looking back along the straight over all 40.
  const LayoutPoint front = point_at(centre, 140);
  const LayoutPoint back = point_at(centre, 50);
  free_layout(centre);
  float eye[3] = {front.x - front.dz * 12, terrain_height(g_terrain, front.x, front.z) + 12, front.z + front.dx * 12};
  float target[3] = {back.x, terrain_height(g_terrain, back.x, back.z) + 2, back.z};
  g_free_camera.placed = true;
  memcpy(g_free_camera.position, eye, sizeof eye);
  loop.view = ViewMode::tv_camera;
  time_field(window, loop, 1);  // the free camera is placed for the ground on first use
  g_free_camera.placed = true;
  memcpy(g_free_camera.position, eye, sizeof eye);
  float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
  g_free_camera.yaw = atan2f(d[0], d[2]);
  g_free_camera.pitch = atan2f(d[1], sqrtf(d[0] * d[0] + d[2] * d[2]));
  time_field(window, loop, 8);
  if (pictures) write_picture(pictures, "field-tv", 1280, 720);
  double with = time_field(window, loop, frames);
  int vertices = g_frame.stats.model_vertices;
  set_all_hidden(true);
  double without = time_field(window, loop, frames);
  set_all_hidden(false);
  double share = with > 0 ? (with - without) / with : 0;
  if (share < 0) share = 0;
  printf("%s 1280x720 with %d bikes in view: %.1f frames/s (%.2f ms), bikes %.0f%% of the frame, %d model vertices\n",
         track, placed, 1.0 / with, with * 1000, share * 100, vertices);
  if (pictures) {
    const char* names[] = {"close-front", "close-side", "close-rear", "close-top"};
    const float angles[] = {0.35f, 1.57f, 3.0f, 2.2f};
    const float heights[] = {2, 1, 3, 9};
    for (int k = 0; k < 4; ++k) {
      loop.view = ViewMode::orbit;
      loop.viewed_slot = k == 3 ? 5 : 1;
      loop.orbit_angle = angles[k];
      loop.orbit_distance = k == 3 ? 16 : 9;
      loop.orbit_height = heights[k];
      time_field(window, loop, 2);
      write_picture(pictures, names[k], 1280, 720);
    }
    loop.view = ViewMode::rider;
    loop.viewed_slot = 2;
    time_field(window, loop, 2);
    write_picture(pictures, "rider-view", 1280, 720);
  }
  destroy_world();
}

}  // namespace

int main(int argc, char** argv) {
  link_layers();
  const char* track = argc > 1 ? argv[1] : "rabbithill";
  int frames = argc > 2 ? atoi(argv[2]) : 120;
  int method = argc > 3 ? atoi(argv[3]) : -1;
  const char* pictures = argc > 4 ? argv[4] : nullptr;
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
    if (size[0] == 1280) {
      load_fonts();
      bench_field(window, loop, track, frames, pictures);
      free_fonts();
    }
    free_track();
    purge_textures(true);
    destroy_gl_window(window);
  }
  free_track_list();
  free_file_index();
  return 0;
}
