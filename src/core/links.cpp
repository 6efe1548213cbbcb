/*
 * Connects the lower layers to the program's graphics, editor, script and robot code by storing
 * function pointers and small lambdas in their hook records, and empties those records again.
 * Loading, tracks and races reach these parts only through what is filled in when they call.
 * unlink_layers resets all seven records to their empty value. link_batch_layers calls link_layers
 * and then clears its drawing records, so what is filled here also decides what a batch race
 * keeps.
 */
#include "core/links.h"

#include "base/loading.h"
#include "editor/editor.h"
#include "graphics/bike_graphics.h"
#include "graphics/hud.h"
#include "graphics/loading_screen.h"
#include "graphics/models.h"
#include "graphics/roost.h"
#include "graphics/gl_caps.h"
#include "graphics/statues.h"
#include "race/session.h"
#include "graphics/terrain_render.h"
#include "graphics/textures.h"
#include "race/robot_lines.h"
#include "script/script_host.h"
#include "sim/deformation.h"
#include "sim/bike.h"
#include "sim/dabbing.h"
#include "track/track.h"
#include "track/track_media.h"

void link_layers() {
  g_loading_display.draw_screen = draw_loading_progress;
  g_loading_display.draw_busy = draw_busy_indicator;

  g_track_media.load_texture = load_texture;
  g_track_media.load_image = load_image;
  // This lambda and those below read their globals when called, not when linked, so they always
  // report the current state.
  g_track_media.begin_generation = [] {
    begin_texture_generation();
    begin_model_generation();
  };
  g_track_media.purge = [] {
    purge_textures(false);
    purge_models(false);
  };
  g_track_media.texture_bytes = [] { return g_textures.texture_bytes; };
  g_track_media.choose_terrain_method = choose_terrain_texture_method;
  g_track_media.terrain_uses_shaders = terrain_uses_shaders;
  g_track_media.build_terrain_lod = build_terrain_lod;
  g_track_media.create_terrain_textures = create_terrain_textures;
  g_track_media.release_terrain_render = release_terrain_render;
  // radius must point at a float: the model's radius is written through it and the model itself
  // returned.
  g_track_media.load_model = [](const char* name, float* radius) {
    Model* model = get_model(name);
    *radius = model_radius(model);
    return model;
  };
  g_track_media.shaders_active = [] { return g_gl_caps.shaders_active; };
  g_track_media.add_decal = add_terrain_decal;
  g_track_media.start_animation = start_animation;
  g_track_media.stop_animation = stop_animation;

  // editor_enabled is checked on every call, so linking is the same whether or not the editor is
  // on.
  g_track_hooks.take_track = [] {
    if (editor_enabled()) editor_take_track();
  };
  g_track_hooks.release_track = [] {
    if (editor_enabled()) editor_release_track();
  };
  g_track_hooks.free_lines = free_robot_lines;
  g_track_hooks.run_script = run_track_script;
  g_track_hooks.allocate_lines = allocate_robot_lines;
  g_realign_hooks.allowed = line_realign_allowed;
  g_realign_hooks.target = line_realign_target;

  // Ruts reach the ground textures through the renderer's dirty marks; the
  // network client will take erosion packets (send_packet) once it exists.
  g_erosion_hooks.mark_dirty = mark_terrain_dirty;
  // Bike graphics fill their own hook record; unlink_layers empties g_bike_graphics_hooks
  // directly.
  install_bike_graphics();
  // select_rider_lines is not set here; the batch race installs and removes it itself.
  g_race_tic_hooks.emit_roost = emit_roost;
  g_race_tic_hooks.update_roost = update_roost;
  g_race_tic_hooks.clear_roost = clear_roost;
  g_race_tic_hooks.sample_graph = sample_suspension_graph;
}

void unlink_layers() {
  g_loading_display = {};
  g_track_media = {};
  g_track_hooks = {};
  g_erosion_hooks = {};
  g_bike_graphics_hooks = {};
  g_race_tic_hooks = {};
  g_realign_hooks = {};
}
