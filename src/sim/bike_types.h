// The built-in table of bike models: geometry, masses, suspension, gearing,
// torque curves, rider pose points and the model, texture and shape files.
#pragma once

constexpr int bike_type_count = 80;
constexpr int torque_curve_points = 50;  // at 0, 500, ... 24500 rpm
constexpr int bike_file_name_length = 64;

enum BikeFile {
  file_frame_model,
  file_frame_shape,
  file_bike_texture,
  file_fork_upper_model,
  file_fork_upper_shape,
  file_fork_lower_model,
  file_fork_lower_shape,
  file_swingarm_model,
  file_swingarm_shape,
  file_front_wheel_model,
  file_front_wheel_shape,
  file_rear_wheel_model,
  file_rear_wheel_shape,
  file_wheel_texture,
  file_head_model,
  file_head_texture,
  file_rider_model,
  file_rider_fp_model,
  file_rider_shape,
  file_rider_texture,
  file_side_plates_model,
  file_front_plate_model,
  file_rider_plate_model,
  bike_file_count
};

// Points of the rider's pose the physics uses (the rider drawing adds its own).
struct RiderPose {
  float hands[2][3];  // left, right, on the rider body
  float hips[2][3];   // on the rider body
  float grips[2][3];  // bar grips on fork_upper
  float pegs[2][3];   // foot pegs on the frame
  float arm_lengths[2];
  float leg_lengths[2];
};

struct BikeType {
  char name[16];
  char bike_class[16];  // "125", "250f", "250", "450f" or "50"
  float front_wheel_pos[3];
  float front_rim_radius;
  float front_tire_radius;
  float front_ring_mass;
  float front_hub_radius;
  float front_hub_mass;
  float rear_wheel_pos[3];
  float rear_rim_radius;
  float rear_tire_radius;
  float rear_ring_mass;
  float rear_hub_radius;
  float rear_hub_mass;
  float frame_pos[3];
  float frame_mass;
  float frame_box[3];
  float fork_upper_pos[3];
  float swingarm_pos[3];
  float swingarm_pivot[3];
  float fork_lower_pos[3];
  float fork_leg_spacing;
  float fork_leg_length;
  float fork_mass;
  float fork_spring_min, fork_spring_max;
  float fork_preload_min, fork_preload_max;
  float fork_air_gap_min_oil, fork_air_gap_max_oil;
  float fork_compression_high, fork_compression_low;
  float fork_rebound_high, fork_rebound_low;
  float fork_travel;
  float swingarm_mass;
  float shock_spring_min, shock_spring_max;
  float shock_preload_min, shock_preload_max;
  float shock_compression_high, shock_compression_low;
  float shock_rebound_high, shock_rebound_low;
  float linkage_knee_stroke, linkage_full_stroke;
  float swingarm_travel;
  float linkage_knee;
  float linkage_slope_start, linkage_slope_knee, linkage_slope_end;
  float primary_ratio;
  float countershaft_teeth, rear_sprocket_teeth;
  float gear_ratios[6];  // a ratio <= 0: the gear does not exist
  float engine_inertia;
  float clutch_stiffness, clutch_damping;
  float closed_throttle_torque[torque_curve_points];
  float full_throttle_torque[torque_curve_points];
  float downshift_rpm, upshift_rpm;
  float limit_rpm;
  float rider_slide_axis[3];
  float rider_pos[3];
  float rider_slide_min, rider_slide_max;
  float rider_mass;
  char files[bike_file_count][bike_file_name_length];
  RiderPose pose;
};

extern const BikeType* const bike_types;  // bike_type_count records

// The index of the model named exactly so, or -1.
int find_bike_type(const char* name);
// The model for a name, falling back as bike construction does: the first
// model whose name or class contains "125" for a name containing "125", else
// the first containing "250f"; a fallback shows
// "bike info for '%.20s' not found using '%.20s' instead".
int choose_bike_type(const char* name);
