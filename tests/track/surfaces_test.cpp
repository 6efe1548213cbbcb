/*
 * Checks the surface parsers and the painting code through their outputs. Tileinfo text goes
 * through parse_tileinfo with a sink that collects every warning, and texture lists go through
 * parse_texturelist; the resulting SurfaceType entries are then read field by field. Transition
 * codes are built from texture file names. A small Terrain fixture is then painted with
 * paint_tile, and its tilemap is read back to see how one dirt cell reshapes the codes of its
 * neighbours. surface_at and clamp_tilemap are checked for clamping out-of-range positions and
 * bytes.
 */
#include "track/surfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "track/terrain.h"

namespace {

// One parse result. The table has max_surface_types entries, so the parser can fill as many as it
// accepts; warnings keep the order they were emitted in.
struct Parsed {
  std::vector<SurfaceType> table = std::vector<SurfaceType>(max_surface_types);
  std::vector<std::string> warnings;
  int count = 0;
};

// Warning callback. The context is the address of a vector of strings, and each message is
// appended whole, including its trailing newline, so tests can compare exact text.
void collect(const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); }

// Hands parse_tileinfo the bytes with an explicit length, so no terminating zero is relied on. The
// sink points at this result's own warnings vector and is used only during the call.
Parsed parse(const std::string& text) {
  Parsed p;
  SurfaceWarnings sink{collect, &p.warnings};
  p.count = parse_tileinfo(text.data(), text.size(), p.table.data(), &sink);
  return p;
}

}  // namespace

// Each block is one surface; the warnings it gives and what stays of it.
TEST(Tileinfo, WarningsAndWhatTheBlockKeeps) {
  // Each block is checked in three ways: its warnings must match exactly and in order, and check
  // then inspects the one surface the block produced.
  struct Case {
    const char* block;
    std::vector<std::string> warnings;
    void (*check)(const SurfaceType&);
  } cases[] = {
      {"friction 0.9 1\nfriction x\n", {"tileinfo warning: bad friction parameters\n"},
       [](const SurfaceType& s) { EXPECT_EQ(s.friction_count, 1); }},
      {"friction 1 1\nfriction 2 2\nfriction 3 3\nfriction 4 4\nfriction 5 5\nfriction 6 6\nfriction 7 7\n"
       "friction 8 8\nfriction 9 9\n",
       {"tileinfo warning: too many friction points\n"},
       [](const SurfaceType& s) {
         // Nine friction lines meet a limit of eight. The ninth line is dropped with a single
         // warning, and the eighth kept point is the "friction 8 8" line.
         EXPECT_EQ(s.friction_count, 8);
         EXPECT_EQ(s.friction[7].coefficient, 8);
       }},
      {"slip_function 3\n", {"tileinfo warning: bad slip_function\n"},
       [](const SurfaceType& s) { EXPECT_EQ(s.slip_function, 3); }},
      {"slip_function two\n", {"tileinfo warning: bad slip_function\n"},
       [](const SurfaceType& s) { EXPECT_EQ(s.slip_function, 0); }},
      {"roll_resist 1 2\n", {"tileinfo warning: bad roll_resist parameters\n"},
       [](const SurfaceType& s) { EXPECT_EQ(s.roll_resist[0].a, 5); }},
      {"roll_resist -1 -2 0\n", {},
       [](const SurfaceType& s) {
         // Negative a and b come out as zero, and a zero c is raised to the small positive value
         // 1/1048576, all without a warning.
         EXPECT_EQ(s.roll_resist[0].a, 0);
         EXPECT_EQ(s.roll_resist[0].b, 0);
         EXPECT_EQ(s.roll_resist[0].c, 1.0f / 1048576);
       }},
      {"erode_limit 0 1 1\nerode_limit 2 0.5 0.5\nerode_limit 1 0 0\n",
       {"tileinfo warning: erode_limit depth <= prev depth\n"},
       [](const SurfaceType& s) {
         // The third line's depth of 1 follows a depth of 2, so that line is dropped. The two
         // earlier limits stay, and the second of them keeps depth 2.
         EXPECT_EQ(s.erosion.erode_limit_count, 2);
         EXPECT_EQ(s.erosion.erode_limit_depth[1], 2);
       }},
      {"erode_limit 0 1\n", {"tileinfo warning: bad erode_limit\n"},
       [](const SurfaceType& s) {  // the defaults stand in
         // A line with two values instead of three is rejected as a whole. The count of 2 and the
         // outer limit of 1 that remain are not taken from that line.
         EXPECT_EQ(s.erosion.erode_limit_count, 2);
         EXPECT_EQ(s.erosion.erode_limit_outer[0], 1);
       }},
      {"erode_radius 6\nerode_lower soft\n", {"tileinfo warning: bad erode_lower\n"},
       [](const SurfaceType& s) {
         // A bad erode_lower leaves its value at 50, while the valid erode_radius line before it
         // still takes effect.
         EXPECT_EQ(s.erosion.erode_radius, 6);
         EXPECT_EQ(s.erosion.erode_lower, 50);
       }},
      {"roost texture=\"@my roost.png\" count=20 size=x\n", {"tileinfo warning: bad size\n"},
       [](const SurfaceType& s) {
         // The quoted value keeps its space and its leading @. The bad size falls back to 0.25
         // while count and texture still apply. A single roost line fills only the first slot.
         EXPECT_EQ(s.roost[0].kind, roost_dirt);
         EXPECT_STREQ(s.roost[0].texture_name, "@my roost.png");
         EXPECT_EQ(s.roost[0].count, 20);
         EXPECT_EQ(s.roost[0].size, 0.25f);
         EXPECT_EQ(s.roost[1].kind, roost_disabled);
       }},
      {"roost fade_a=-256 r=12.9 splash=1 g=x wobble=3\n",
       {"tileinfo warning: bad g\n", "tileinfo warning: unknown roost parameter 'wobble=3'\n"},
       [](const SurfaceType& s) {
         // Parsing goes on past a bad value: the warning for g=x does not stop the key after it,
         // and each bad or unknown key warns in order of appearance. r=12.9 is truncated to 12,
         // and splash=1 selects the splash kind.
         EXPECT_EQ(s.roost[0].fade_a, -2);
         EXPECT_EQ(s.roost[0].r, 12);
         EXPECT_EQ(s.roost[0].kind, roost_splash);
       }},
      {"roost\nroost\nroost\nroost\nroost\n", {"tileinfo warning: too many roost types\n"},
       [](const SurfaceType& s) { EXPECT_EQ(s.roost[3].kind, roost_dirt); }},
      {"colour red\n", {"tileinfo warning: Unknown identifier 'colour red'\n"}, [](const SurfaceType&) {}},
  };
  // Each block is wrapped in a texture line and addtile, so it yields exactly one surface;
  // SCOPED_TRACE names the block when a case fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    Parsed p = parse(std::string("texture @tex/dirt.png\n") + c.block + "addtile\n");
    // ASSERT ends this case before table[0] is read if no surface was added.
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.warnings, c.warnings);
    c.check(p.table[0]);
  }
}

TEST(Tileinfo, BlocksDefaultsSortingAndTheLostLastBlock) {
  // The text holds a grass block with a CRLF texture line and unsorted friction and roll_resist
  // lines, then a blank line, then a dirt block with an overlong name, and finally a texture line
  // with no addtile.
  Parsed p = parse(
      "texture @tracks/x/grass.png\r\n"
      "friction 0.8 30\nfriction 1.2 2\n"
      "roll_resist 1 2 9\nroll_resist 3 4 0.5\n"
      "addtile\n"
      "\n"
      "name A very long surface name that goes beyond forty-seven characters\n"
      "texture dirt.png\n"
      "addtile\n"
      "texture @lost.png\n");
  // A count of 2 shows the final block without addtile is dropped. Truncating the overlong name
  // gives no warning.
  ASSERT_EQ(p.count, 2);
  EXPECT_TRUE(p.warnings.empty());
  const SurfaceType& grass = p.table[0];
  // With no name line, the name is the texture path. texture_file is the part after the last
  // slash, and the CR of the CRLF line ending is not kept.
  EXPECT_STREQ(grass.name, "@tracks/x/grass.png");
  EXPECT_STREQ(grass.texture_file, "grass.png");
  EXPECT_EQ(grass.friction_count, 2);
  // Friction points are sorted by ascending speed, so (1.2, 2) comes before (0.8, 30). Slots past
  // friction_count hold unused_friction_speed.
  EXPECT_EQ(grass.friction[0].speed, 2);
  EXPECT_EQ(grass.friction[1].speed, 30);
  EXPECT_EQ(grass.friction[2].speed, unused_friction_speed);
  // roll_resist entries are sorted by ascending c, so the 0.5 line comes before the 9 line.
  EXPECT_EQ(grass.roll_resist[0].c, 0.5f);
  EXPECT_EQ(grass.roll_resist[1].c, 9);
  EXPECT_EQ(grass.roost[0].kind, roost_disabled);
  const SurfaceType& dirt = p.table[1];
  // The name is cut to exactly surface_name_length characters.
  EXPECT_EQ(strlen(dirt.name), size_t(surface_name_length));
  // A block that gives only a texture gets these defaults: one friction point of coefficient 1 at
  // speed 1, roll_resist 5, 15, 1, two erode limits, erode depth 1 and slip scale 1.5.
  EXPECT_EQ(dirt.friction_count, 1);
  EXPECT_EQ(dirt.friction[0].coefficient, 1);
  EXPECT_EQ(dirt.friction[0].speed, 1);
  EXPECT_EQ(dirt.roll_resist[0].a, 5);
  EXPECT_EQ(dirt.roll_resist[0].b, 15);
  EXPECT_EQ(dirt.roll_resist[0].c, 1);
  EXPECT_EQ(dirt.erosion.erode_limit_count, 2);
  EXPECT_EQ(dirt.erosion.erode_depth, 1);
  EXPECT_EQ(dirt.erosion.erode_slip_scale, 1.5f);
}

TEST(Tileinfo, ALoneCrEndsTheValue) {
  // A lone CR ends the value. Whatever follows it up to the newline ("junk", "junk.png", "9 9") is
  // ignored without a warning.
  Parsed p = parse("name dirt\rjunk\ntexture @t/dirt.png\rjunk.png\nfriction 0.5 3\r9 9\naddtile\r\n");
  ASSERT_EQ(p.count, 1);
  EXPECT_STREQ(p.table[0].name, "dirt");
  EXPECT_STREQ(p.table[0].texture_path, "@t/dirt.png");
  EXPECT_STREQ(p.table[0].texture_file, "dirt.png");
  EXPECT_EQ(p.table[0].friction_count, 1);
  EXPECT_EQ(p.table[0].friction[0].speed, 3);
  EXPECT_TRUE(p.warnings.empty());
}

// Of 300 blocks only max_surface_types are counted. table[255] holds the 256th block, so the
// earliest blocks are the ones kept.
TEST(Tileinfo, StopsAt256Surfaces) {
  std::string text;
  for (int k = 0; k < 300; ++k) text += "texture @t" + std::to_string(k) + ".png\naddtile\n";
  Parsed p = parse(text);
  EXPECT_EQ(p.count, max_surface_types);
  EXPECT_STREQ(p.table[255].texture_path, "@t255.png");
}

TEST(Texturelist, NumbersOrTheWholeLineAsTexture) {
  std::vector<SurfaceType> table(max_surface_types);
  std::string text = "  0.8 4 12 ground/dirt.png\n\n\ngrass 2.png\r\n1 2 snow.png\n";
  int count = parse_texturelist(text.data(), text.size(), table.data());
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(table[0].texture_path, "ground/dirt.png");
  // The numbers before the path set the friction coefficient and roll_resist a and b. The speed
  // and c keep their defaults of 1.
  EXPECT_EQ(table[0].friction[0].coefficient, 0.8f);
  EXPECT_EQ(table[0].friction[0].speed, 1);
  EXPECT_EQ(table[0].roll_resist[0].a, 4);
  EXPECT_EQ(table[0].roll_resist[0].b, 12);
  EXPECT_EQ(table[0].roll_resist[0].c, 1);
  // Entries from a texture list start with dirt roost enabled, unlike a bare tileinfo block, where
  // roost[0] stays disabled.
  EXPECT_EQ(table[0].roost[0].kind, roost_dirt);
  EXPECT_STREQ(table[1].texture_path, "grass 2.png");
  // A line taken whole as a path gets the default coefficient 1 and the default b of 15.
  EXPECT_EQ(table[1].friction[0].coefficient, 1);
  EXPECT_EQ(table[1].roll_resist[0].b, 15);
  EXPECT_STREQ(table[2].texture_path, "1 2 snow.png");
}

TEST(Transitions, CodesFromTextureFileNames) {
  const char* files[] = {"a/rock.png", "b/mud.png",          "c/grass.png",     "c/grass-dirt-0011.png",
                         "c/grass-alt1.png", "d/dirt.png",   "c/grass-snow-0001.png", "c/plain-dirt.png",
                         "c/dirt-grass-01.png"};
  int n = int(sizeof files / sizeof files[0]);
  std::vector<SurfaceType> table(n);
  for (int k = 0; k < n; ++k) {
    // Each entry gets its defaults first, then its path and the file name after the last slash,
    // since compute_transitions works from those names.
    surface_defaults(table[k]);
    snprintf(table[k].texture_path, sizeof table[k].texture_path, "%s", files[k]);
    snprintf(table[k].texture_file, sizeof table[k].texture_file, "%s", strrchr(files[k], '/') + 1);
  }
  // Going by the expectations, a code is the first surface's index times 65536, plus the second
  // surface's index times 256, plus the corner mask. For grass-dirt-0011 that is grass at 2, dirt
  // at 5 and mask 3. A name naming a single surface, or a suffix such as alt1, repeats that
  // surface's index twice.
  compute_transitions(table.data(), n);
  EXPECT_EQ(table[0].transition, 0 * 65536 + 0 * 256);
  EXPECT_EQ(table[2].transition, 2 * 65536 + 2 * 256);
  EXPECT_EQ(table[3].transition, 2 * 65536 + 5 * 256 + 3);
  EXPECT_EQ(table[4].transition, 2 * 65536 + 2 * 256);
  EXPECT_EQ(table[6].transition, -256);  // no snow surface
  EXPECT_EQ(table[7].transition, 7 * 65536 + 7 * 256);  // no "plain" surface
  EXPECT_EQ(table[8].transition, 5 * 65536 + 2 * 256);  // short mask reads 0
  // Corner types of grass-dirt-0011: low z corners grass, high z corners dirt.
  EXPECT_EQ(corner_type(table[3], 8), 2);
  EXPECT_EQ(corner_type(table[3], 4), 2);
  EXPECT_EQ(corner_type(table[3], 2), 5);
  EXPECT_EQ(corner_type(table[3], 1), 5);
}

namespace {

// Surfaces grass (0), dirt (1) and every grass-dirt corner mix (2 + mask - 1)
// on a level-2 map of 4 x 4 cells, all grass.
struct PaintFixture : testing::Test {
  Terrain t{};
  void SetUp() override {
    // The fixture uses 16 surfaces: grass, dirt, and mixes for masks 1 to 14. Masks 0 and 15 would
    // be pure grass and pure dirt, which already exist as surfaces 0 and 1.
    ASSERT_TRUE(allocate_terrain(t, 2, 1.0f, 0, 1));
    t.surface_count = 2 + 14;
    t.surfaces = static_cast<SurfaceType*>(calloc(size_t(t.surface_count), sizeof(SurfaceType)));
    auto name = [&](int k, const std::string& file) {
      surface_defaults(t.surfaces[k]);
      snprintf(t.surfaces[k].texture_file, surface_path_bytes, "%s", file.c_str());
    };
    name(0, "grass.png");
    name(1, "dirt.png");
    for (int mask = 1; mask < 15; ++mask) {
      std::string bits;
      // Writes the mask most significant bit first, so mask 3 becomes "0011" and matches the file
      // names.
      for (int b = 3; b >= 0; --b) bits += (mask >> b) & 1 ? '1' : '0';
      name(1 + mask, "grass-dirt-" + bits + ".png");
    }
    compute_transitions(t.surfaces, t.surface_count);
    // Sixteen zero bytes make every cell grass, which is surface 0.
    t.tilemap = static_cast<uint8_t*>(calloc(16, 1));
  }
  void TearDown() override {
    // The fixture frees its own surfaces and tilemap and nulls both before calling
    // release_terrain, so that call is not handed pointers that are already freed.
    free(t.surfaces);
    free(t.tilemap);
    t.surfaces = nullptr;
    t.tilemap = nullptr;
    release_terrain(t);
  }
  // Row-major: cell (u, v) is at index u + 4v. mix maps a mask to its surface index, so mask 1 is
  // surface 2.
  int at(int u, int v) { return t.tilemap[u + v * 4]; }
  int mix(int mask) { return 1 + mask; }
};

}  // namespace

TEST_F(PaintFixture, PaintingBlendsTheNeighbours) {
  // From the results, the corner bits are: 1 for high-x high-z, 2 for low-x high-z, 4 for high-x
  // low-z and 8 for low-x low-z. The painted cell itself becomes pure dirt, and cells that do not
  // touch it stay grass.
  paint_tile(t, 1, 1, 1);
  EXPECT_EQ(at(1, 1), 1);
  EXPECT_EQ(at(0, 0), mix(1));      // its high-x high-z corner is dirt
  EXPECT_EQ(at(1, 0), mix(1 | 2));  // both high-z corners
  EXPECT_EQ(at(2, 0), mix(2));
  EXPECT_EQ(at(0, 1), mix(1 | 4));
  EXPECT_EQ(at(2, 1), mix(2 | 8));
  EXPECT_EQ(at(0, 2), mix(4));
  EXPECT_EQ(at(1, 2), mix(4 | 8));
  EXPECT_EQ(at(2, 2), mix(8));
  EXPECT_EQ(at(3, 3), 0);
  // A second dirt cell next to it turns the shared neighbours into fuller mixes.
  paint_tile(t, 2, 1, 1);
  // Cell (2, 0) now has dirt above both of its high-z corners, and cell (3, 1) gets dirt along its
  // low-x side.
  EXPECT_EQ(at(2, 1), 1);
  EXPECT_EQ(at(2, 0), mix(1 | 2));
  EXPECT_EQ(at(3, 1), mix(2 | 8));
  // Painting what is already there changes nothing, neighbours included.
  std::vector<uint8_t> before(t.tilemap, t.tilemap + 16);
  // Repainting the same cell must leave every byte equal to the snapshot taken before it.
  paint_tile(t, 1, 1, 1);
  EXPECT_EQ(std::vector<uint8_t>(t.tilemap, t.tilemap + 16), before);
}

TEST_F(PaintFixture, PaintingAtTheEdgeOnlyWritesInsideTheMap) {
  // The neighbours still receive corner bits as if a dirt cell stood at x = -1. Cell (0, 0) gets
  // both of its low-x corners, and cell (0, 1) only its low-x low-z corner.
  paint_tile(t, -1, 0, 1);  // reads cell (0, 0), writes nothing there
  EXPECT_EQ(at(0, 0), mix(2 | 8));
  EXPECT_EQ(at(0, 1), mix(8));
}

TEST_F(PaintFixture, SurfaceAtClampsToTheMap) {
  t.tilemap[3 + 0 * 4] = 1;
  t.tilemap[0 + 3 * 4] = 7;
  // Coordinates are clamped to the nearest edge cell. (100, -5) lands on column 3, row 0, and (-1,
  // 7.9) lands on column 0, row 3.
  EXPECT_EQ(surface_at(t, 6.5f, 1.0f), 1);  // tile size 2: column 3
  EXPECT_EQ(surface_at(t, 100.0f, -5.0f), 1);
  EXPECT_EQ(surface_at(t, -1.0f, 7.9f), 7);
  // A NaN x lands on column 0 and a huge z on the last row.
  EXPECT_EQ(surface_at(t, NAN, 1e30f), 7);
  // The address comparison shows surface_type_at returns a reference into t.surfaces, not a copy.
  EXPECT_EQ(&surface_type_at(t, 6.5f, 1.0f), &t.surfaces[1]);
}

TEST(Tilemap, BytesBeyondTheTableBecomeTheLastSurface) {
  uint8_t map[4] = {0, 2, 3, 200};
  // With 3 surfaces the valid bytes are 0 to 2. Bytes 3 and 200 become 2, while bytes already in
  // range stay as they were.
  clamp_tilemap(map, 4, 3);
  EXPECT_EQ(map[2], 2);
  EXPECT_EQ(map[3], 2);
  EXPECT_EQ(map[1], 2);
  EXPECT_EQ(map[0], 0);
}
