// Roost: dirt and water thrown by the wheels, a fixed pool of particles each
// drawn as one of the runtime billboards. Emitted and moved once per tic.
#pragma once
#include <random>

struct BikeState;
struct Billboard;
struct RoostType;
struct Terrain;

constexpr int roost_pool_size = 2000;

// The billboard slots the particles use: the track's runtime slots when the
// frame's billboard list has them, else the pool's own.
Billboard* roost_billboards();
bool roost_billboards_are_own();

// Empties the pool (every particle gone, every billboard hidden).
void clear_roost();
int active_roost_count();

// Takes a free particle (none when all are alive) and shows it.
void spawn_roost(const float position[3], const float velocity[3], const RoostType& type);

// One tic of emission from a bike's wheels; density is the "Roost Density"
// setting (0 ... 1000); the generator is the race's.
void emit_roost(BikeState& bike, const Terrain& terrain, int clock, int density, std::mt19937& random);

// One tic of motion; falling particles below the ground are removed.
void update_roost(const Terrain& terrain);

// Pieces of the emission, exposed for tests.
// Particles thrown per type and tic before the count of the type: floor(D / 100),
// plus 1 with probability (D mod 100) / 100.
int roost_cap(int density, std::mt19937& random);
// floor(count), plus 1 with probability of its fraction; negative counts give 0.
int roost_count(float count, int cap, std::mt19937& random);
// The spread of a dirt type: the speed-dependent angle for a spinning wheel.
float roost_spread(const RoostType& type, float spin_squared, bool spinning, float limit);
