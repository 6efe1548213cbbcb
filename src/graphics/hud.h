// The in-race HUD: tachometer, gear, pitboard, map, start caption, the
// results board, the running-order ticker of the track cameras.
#pragma once

// The instruments and the map over the view of the viewed rider.
void draw_hud(int viewed_slot);
// The results board once the leader has finished; then the time and speed lines.
void draw_race_status(int viewed_slot);
// The strip across the top listing the running order (track cameras).
void draw_camera_ticker(double seconds);

// Texts the HUD shows, kept apart from drawing so they can be checked.
// "L%d P%d" (or "P%d" in a time trial) for the slot.
void pitboard_place_text(int slot, char* buffer, int size);
// "%+.1f " gap to the rider ahead (the leader: to the second); false when
// there is nobody to compare with.
bool pitboard_gap_text(int slot, char* buffer, int size);
// "%d:%02d.%d" of tics.
void lap_clock_text(int tics, char* buffer, int size);
// The needle's clockwise angle in degrees for an engine speed.
float tachometer_angle(float rpm);
