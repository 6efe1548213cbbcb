// Robot riders' lines: for every line segment of the lap (the stretch between
// two checkpoints that end a segment) up to 45 recorded paths with the
// statistics of the robots that rode them; the per-skill line files, learning
// from human riders, and the choice of a robot's next line.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sim/bike_state.h"

struct Stream;

constexpr int lines_per_segment = 45;
// Times (tics) and fastest times not known yet.
constexpr int line_time_unknown = 1000000;
// A stored line holds this many points; files outside the range are not ours.
constexpr int min_line_points = 4;
constexpr int max_line_points = 16384;
// A point every 0.25 s of the recorded run.
constexpr int line_point_tics = 32;
constexpr int robot_roster_size = 80;
// Pruning brings a segment below this many lines.
constexpr int prune_line_limit = 44;

struct RobotLine {
  LinePoint* points;
  int point_count;  // 0: a free slot
  int own_time;     // the recording rider's tics over its segment
  int own_time2;    // ... over its segment and the next
  int runs;         // robot runs
  int fastest;      // fastest robot time over one segment
  int fastest2;     // ... over two
  int64_t sum;      // of the robots' one-segment times
  int64_t sum2;     // of their two-segment times
  int crashes;
  int last_picked;  // tic; -1000000 after every reset
  int id;           // unique within the run, from 1
};

struct RobotPersonality {
  const char* name;
  int mode_close;    // how expected times are weighed while racing close
  int mode_leading;  // ... once the lead exceeds the threshold
  float lead_threshold;                    // seconds
  float start_delay_min, start_delay_max;  // seconds after the gate drop
};
extern const RobotPersonality robot_personalities[];
extern const int robot_personality_count;
// The personality of that name; an unknown name gives a message and kestrel.
int find_personality(const char* name);
int tester_personality();

// The built-in robot riders; numbers "20" to "99".
struct RosterEntry {
  const char* number;
  const char* personality;
  const char* model;          // a built-in bike type
  const char* gear;           // riding gear texture
  const char* helmet;         // or none
  const char* bike_texture;   // or none
  const char* wheel_texture;  // or none
};
extern const RosterEntry robot_roster[robot_roster_size];

// The line tables of the loaded track: 45 records per segment, first-lap
// segments first.
struct LineTables {
  RobotLine* lines;
  int segments;
  int first_lap_segments;
  int normal_lap_segments;
  int next_id;
};
extern LineTables g_lines;

// Tables for a timed track (the segment split comes from the timing gates);
// every record reset.
void allocate_robot_lines(int segments);
// The same with an explicit split (tests, the fuzz harness, tools).
void allocate_line_tables(int first_lap_segments, int normal_lap_segments);
void free_robot_lines();
// Empties every slot, keeping the tables.
void clear_robot_lines();
// The segment's 45 records (after wrapping), or none without tables.
RobotLine* segment_lines(int segment);
// A segment counted from the start of the race, wrapped into the tables.
int wrap_segment(int segment);
// The segment a rider at that timing position rides: the unmarked lap-list
// entries before it.
int segment_of_position(int position);
// The record with that id in the segment, or none.
RobotLine* find_line(int segment, int id);
// Puts a copy of the points into a free slot of the segment with the times
// given; the record, or none when the segment is full or the points are not
// 4 ... 16384.
RobotLine* add_line(int segment, const LinePoint* points, int count, int own_time, int own_time2);
void remove_line(RobotLine& line);

// The skill's file in the loaded track's directory: "lines_novice",
// "lines_amateur" or "lines_expert" (by the skill's first letter; Expert
// when unknown).
const char* lines_file_name(const char* skill);
// "Analyzing lines": reads the skill's file (if any) into emptied tables and prunes.
bool load_lines(const char* skill);
// "Remembering lines": writes the tables through a replacing stream. False
// (with a message) when the file could not be written.
bool save_lines(const char* skill);
// Reads a lines file into emptied tables; false (with a message naming the
// file) when its segment count is not the tables'. The tables are never
// larger or worse for anything the file holds.
bool read_lines(Stream* stream, const char* name);
// The same over bytes in memory (the fuzz harness).
bool read_lines_from_bytes(const void* bytes, size_t count);
bool write_lines(Stream* stream);
// Brings every segment below prune_line_limit lines.
void prune_lines();
// How long a robot is expected to take over the line and the next segment, tics.
double line_expected_time(const RobotLine& line);

// Learning from riders (humans; robots too when the flag is set, for the
// tool that refines lines by riding them).
extern bool g_learn_from_robots;
// Forgets every rider's recordings (a race reset).
void reset_line_learning();
// The lines' view of one tic of a rider, after its checkpoint step: a new fall
// is seen (a failed recording, a crash in the robot's lines) and every 32 tics
// a point is recorded.
void lines_tic(int slot);
// Appends a point to the rider's recording of its current segment.
void record_line_point(int slot);
// The rider passed index, a gate that ends a segment.
void segment_passed(int slot, int index);
// The rider took gate index while fallen: its recording of the segment fails.
void note_crashed_lap(int slot, int index);
// What became of a finished recording offered to its segment.
enum LineOffer { line_canceled, line_duplicate, line_added, line_evicting, line_too_slow };
// A finished recording meets the segment's lines: a failed or short one is
// canceled, a duplicate rejected; otherwise it takes a free slot or, with all
// 45 used, the worst line's place when that line's expected time is at least
// 5/4 of the recording's two-segment time.
LineOffer offer_line(int segment, const LinePoint* points, int count, int own_time, int own_time2, bool failed);

// The line a robot rides next over the segment (counted from the race start),
// or none when the segment has no line. Remembers the pick and the line's id.
const RobotLine* choose_line(int slot, int segment);
// How well a line's start suits a rider at position p (3) moving at speed v
// (ft/s, unsigned) along the horizontal direction dir: 1 on the line's start
// at its speed, 0 when about 100 ft away.
float line_match(const float p[3], float v, const float dir[2], const RobotLine& line);

// Where a fallen rider turns to face: for a human the best line ahead of it
// (then the checkpoint it rides to), for a robot its path's target point.
bool line_realign_target(const BikeState& rider, float target[3]);
// Realigning is allowed: a timed track, past the first checkpoint, not finished.
bool line_realign_allowed(const BikeState& rider);

// The chassis lean as line points store it: positive leaning left.
float chassis_lean(const BikeState& bike);
// The point a rider's chassis makes now.
LinePoint rider_line_point(const BikeState& bike);
