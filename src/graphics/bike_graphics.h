// What a bike looks like: its textures (with normal and specular maps), part
// models and painted number plate, made when the bike is built; and drawing
// a bike and its rider at the poses of the physics bodies.
#pragma once
#include "sim/bike_state.h"

struct Model;

// Parts drawn for a bike, each with the body it moves with.
enum BikePart {
  drawn_frame,
  drawn_fork_upper,
  drawn_fork_lower,
  drawn_swingarm,
  drawn_front_wheel,
  drawn_rear_wheel,
  drawn_side_plates,
  drawn_front_plate,
  drawn_head,
  drawn_rider,
  drawn_rider_first_person,
  drawn_rider_plate,
  bike_part_count
};

// Texture sets of a bike: the bike's paint, the rider's gear, the helmet, the wheels.
enum BikeTextureSet { set_bike, set_rider, set_head, set_wheels, bike_texture_set_count };

struct BikeTextureMaps {
  unsigned texture, normal, specular;  // 0 when absent
};

struct BikeGraphics {
  bool made;
  int type;
  BikeTextureMaps textures[bike_texture_set_count];
  Model* parts[bike_part_count];
  unsigned plate;  // the painted number, made here (deleted with the bike)
  float plate_background[3], plate_foreground[3];
  bool ghosted;  // the race fades this bike with distance from the viewed one
  bool hidden;   // the race does not show this bike
};

extern BikeGraphics g_bike_graphics[bike_slot_count];

// The body a part moves with.
BikeBody part_body(BikePart part);

// Registers creation and release with bike construction.
void install_bike_graphics();

// Called through the construction hooks; the texture names are the rider's
// choices (none or "default" for the bike type's own).
void create_bike_graphics(BikeState& bike, const char* rider_texture, const char* head_texture,
                          const char* bike_texture, const char* wheel_texture);
void free_bike_graphics(BikeState& bike);

// The model file for a part of a bike type, trying the texture's variant
// first and the class's shared model when the type has none of its own.
Model* load_part_model(const char* model_name, const char* bike_class, const char* texture_name);

// Reads "[numberbackground:r,g,b]" and "[numberforeground:r,g,b]" (each
// clamped to 0 ... 1) from a texture's info text; false when neither is there.
bool plate_colours(const char* info, float background[3], float foreground[3]);
// Paints the number into a 128 x 128 RGB picture with the numbers font.
void paint_number_plate(const char* number, const float background[3], const float foreground[3],
                        unsigned char* rgb);

// Draws one bike and rider. viewed: the rider's own first-person view (the
// rider may be hidden); opacity below 1 draws a ghost.
void draw_bike(int slot, bool viewed, const float eye[3], float opacity);
