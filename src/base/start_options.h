// The start-up options every layer reads: the record the command line fills
// (core/options.h) and its defaults.
#pragma once

extern const char* const program_version;  // "2019-04-21-1494 snapshot"

struct StartOptions {
  int width, height;       // requested window size (settings xres, yres)
  int colour_depth;        // colour request in bits
  int depth_bits;          // depth-buffer request
  float chase_center[3];   // orbit-view centre

  bool fugly, no_sound, no_vertex_arrays, learn, practice, warp, record_video, editor;
  bool glfinish, show_paused, show_hud, accurate_skip, print_orientation;
  bool mmx;
  int verbose;  // 1 --debug, 2 --super-debug

  // Derived render values; the settings give them, options override.
  double ground_detail_factor;
  int ground_texture_detail_level;
  int ground_texture_size;
  double lod_scale, lod_bias;
  int model_texture_detail_level;
  int roost_frequency;
  int texture_compression;
  bool reflections;
  double max_detail_distance, max_detail_limit;
  bool max_detail_set;

  int erode;  // floor(rate * 1024)
  bool erode_set;
  double lock_fps;
  double fake_lag;  // seconds
  int fake_loss;    // percent
  const char* record_audio;
  int rotate_lineup;
  int threads;  // "--threads": the tic's worker threads; 0 from the settings
  int draw_render_stats;

  // "--batch": a whole race without window, audio or input. Its lineup, laps
  // and skill come from the settings unless these say otherwise (-1 / null).
  bool batch;
  int batch_robots;
  int batch_laps;
  const char* batch_skill;  // a skill name or "mixed"
  unsigned batch_seed;
  int batch_max_tics;  // 0: from the race length

  const char* track;
  const char* connect;
  const char* password;
  const char* file;
};

extern StartOptions g_options;

void default_start_options(StartOptions& options);
