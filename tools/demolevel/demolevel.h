// The demo level "Mission001_Blackouts" in one place: its rooms, the exits between them, its
// lights, markers, sounds and emitters, and the textures its surfaces use. gendemolevel
// writes the whole level folder from these tables (room and lightmap objects, path fields,
// scene files, textures, splash), gensounds writes the samples the sound lights name, and the
// level test checks the imported level against them.
//
// Everything here is in game (world) units and axes: y up, a standing body 6.92 tall, the
// player looking along -z at heading 0. The files get LightWave units and axes from
// ToLightWave; the engine turns them back on import.
//
// To extend the level, add rows: a room (numbers 1..98, any order), an exit between two rooms
// whose walls lie in one plane, a light, a marker. Room boxes must not overlap; each exit's
// door must fit inside both walls.
#pragma once

namespace demolevel {

struct Vec {
  float x, y, z;
};
struct Colour {
  float r, g, b;  // 0..1
};

// The level folder below the Data folder, and the folder its files are named from in the
// LightWave objects (the import reads images from the working folder, Windows style).
inline constexpr const char* kFolder = "LevelData/Mission001_Blackouts";
inline constexpr const char* kDataRelativeFolder = "Data\\LevelData\\Mission001_Blackouts\\";
// LightWave units per world unit: the engine scales scene and object positions by 6.0.
inline constexpr float kWorldScale = 6.0f;

// A world point in the LightWave frame: the engine makes (-6X, 6Y, -6Z) of a scene or object
// point a world point (room geometry is stored as its negation, (6X, -6Y, 6Z)).
// (Adding 0 keeps a zero from turning into -0 in the text files.)
inline Vec ToLightWave(Vec w) { return {-w.x / kWorldScale + 0.0f, w.y / kWorldScale + 0.0f, -w.z / kWorldScale + 0.0f}; }

// ---- Textures (drawn by code; square, so their widths are ones the TGA loader accepts) ----

// The grate and the window carry alpha: the grate's holes 0, the window pane kWindowAlpha.
// The normal map holds a normal per texel (0.5 + n / 2), the specular map a grey strength.
enum TextureStyle {
  kFloorPlates, kWallPanels, kCeilingGrid, kLampGlow, kGrateBars, kWindowPane, kGlassPane, kToxicSlime,
  kForceStripes, kPanelNormals, kPanelSpecular
};
struct Texture {
  const char* file;  // in the level folder
  int size;          // pixels per side
  TextureStyle style;
  Colour tint;
};
// The window pane's alpha; a grate texel is a bar (alpha 1) when its x or y modulo
// kGrateCell is below kGrateBar, else a hole (alpha 0).
inline constexpr float kWindowAlpha = 0.5f;
inline constexpr int kGrateCell = 16;
inline constexpr int kGrateBar = 4;
inline constexpr Texture kTextures[] = {
    {"Blackouts_Floor.tga", 128, kFloorPlates, {0.55f, 0.56f, 0.58f}},
    {"Blackouts_Wall.tga", 128, kWallPanels, {0.62f, 0.60f, 0.55f}},
    {"Blackouts_WallBlue.tga", 128, kWallPanels, {0.45f, 0.52f, 0.62f}},
    {"Blackouts_Ceiling.tga", 128, kCeilingGrid, {0.50f, 0.50f, 0.50f}},
    {"Blackouts_Lamp.tga", 64, kLampGlow, {1.00f, 0.95f, 0.85f}},
    {"Blackouts_Panel.tga", 64, kWallPanels, {0.90f, 0.45f, 0.10f}},
    {"Blackouts_Grate.tga", 64, kGrateBars, {0.70f, 0.62f, 0.40f}},
    {"Blackouts_Window.tga", 64, kWindowPane, {0.30f, 0.85f, 0.35f}},
    {"Blackouts_Glass.tga", 64, kGlassPane, {0.70f, 0.80f, 0.85f}},
    {"Blackouts_Toxic.tga", 64, kToxicSlime, {0.35f, 0.80f, 0.20f}},
    {"Blackouts_Force.tga", 64, kForceStripes, {0.30f, 0.55f, 1.00f}},
    {"Blackouts_WallBlue_N.tga", 128, kPanelNormals, {0.5f, 0.5f, 1.0f}},
    {"Blackouts_WallBlue_S.tga", 128, kPanelSpecular, {0.6f, 0.6f, 0.6f}},
};
// World units covered by one repeat of a texture on the room surfaces.
inline constexpr float kTextureRepeat = 8.0f;

// ---- Rooms ----

struct Box {
  float x0, x1, y0, y1, z0, z1;  // minimum and maximum per axis; y0 is the floor
};
struct Room {
  int number;  // the N of Geom/01Room<N>.lwo
  Box box;
  const char* floor;    // texture files of kTextures
  const char* wall;
  const char* ceiling;
  // The walls' normal and specular maps ("" none); a room with them names its walls
  // "wall_bumped".
  const char* wallNormal = "";
  const char* wallSpecular = "";
};
inline constexpr Room kRooms[] = {
    {1, {-24, 24, 0, 24, -48, 0}, "Blackouts_Floor.tga", "Blackouts_Wall.tga", "Blackouts_Ceiling.tga"},
    {2, {-24, 24, 0, 24, -96, -48}, "Blackouts_Floor.tga", "Blackouts_WallBlue.tga", "Blackouts_Ceiling.tga",
     "Blackouts_WallBlue_N.tga", "Blackouts_WallBlue_S.tga"},
    {3, {24, 72, 0, 20, -96, -48}, "Blackouts_Floor.tga", "Blackouts_Wall.tga", "Blackouts_Ceiling.tga"},
    {4, {72, 136, 0, 32, -96, -48}, "Blackouts_Floor.tga", "Blackouts_WallBlue.tga", "Blackouts_Ceiling.tga"},
};
inline constexpr int kRoomCount = sizeof kRooms / sizeof kRooms[0];

// The wall of a room box an exit lies in.
enum Side { kMinX, kMaxX, kMinZ, kMaxZ };

// A door between two rooms: an opening in room `from`'s wall `side` and in the facing wall of
// room `to`, closed by an exit face in each room. `centre` is the middle of the opening along
// the wall (z for the x walls, x for the z walls); the opening starts at the floor.
struct Exit {
  int from, to;  // room numbers
  Side side;     // the wall of room `from`
  float centre;
  float width, height;
};
inline constexpr Exit kExits[] = {
    // Wide and off the middle, so that the start (x 0, looking along -z) sees through it and
    // the door to room 3 into room 3; room 4 lies behind the bend, out of sight.
    {1, 2, kMinZ, 8.0f, 20.0f, 14.0f},
    {2, 3, kMaxX, -72.0f, 10.0f, 14.0f},
    {3, 4, kMaxX, -72.0f, 12.0f, 16.0f},
};

// ---- Fittings: panels whose surface names change how they are drawn ----

// A rectangle standing kFittingGap in front of a wall (or lying on the floor), seen from the
// room. `a0..a1` runs along the wall (z for the x walls, x for the z walls and the floor
// rectangle's x), `b0..b1` up the wall (the floor rectangle's z). Lightmapped fittings get a
// tile of the room's lightmap; the flat-colour one (an "f_" name) does not, like the lamps.
enum Mount { kOnWall, kOnFloor };
struct Fitting {
  int room;
  const char* surface;  // the LightWave surface name
  const char* texture;
  Mount mount;
  Side side;            // the wall (kOnWall)
  float a0, a1, b0, b1;
  Colour colour;        // the surface colour (the flat-colour panel's colour)
  bool lightmapped;
};
inline constexpr float kFittingGap = 0.25f;
inline constexpr Fitting kFittings[] = {
    // Room 1: an alpha-tested grate on the left wall, a blended window on the right one (both
    // solid: the X digit 1), and a flat orange panel beside the window.
    {1, "a11_Grate", "Blackouts_Grate.tga", kOnWall, kMinX, -40, -28, 2, 14, {1, 1, 1}, true},
    {1, "pa11_Window", "Blackouts_Window.tga", kOnWall, kMaxX, -40, -28, 2, 14, {1, 1, 1}, true},
    {1, "f_Panel", "Blackouts_Panel.tga", kOnWall, kMaxX, -20, -12, 4, 12, {0.90f, 0.45f, 0.10f}, false},
    // Room 2: a glass pane on the left wall and a toxic pool on the floor.
    {2, "Glass[glass]", "Blackouts_Glass.tga", kOnWall, kMinX, -84, -60, 2, 16, {1, 1, 1}, true},
    {2, "Pool[watertoxic]", "Blackouts_Toxic.tga", kOnFloor, kMinZ, 6, 18, -92, -82, {1, 1, 1}, true},
    // Room 3: a force field before the back wall.
    {3, "Field[force]", "Blackouts_Force.tga", kOnWall, kMinZ, 30, 50, 0, 14, {1, 1, 1}, true},
};

// ---- Lights (lights.lws) ----

// Light types coded in a light's name "<group>_<type>": 0 static (baked into the lightmaps),
// 3 blinking, 5 flickering.
enum LightType { kStatic = 0, kBlinking = 3, kFlickering = 5 };
struct Light {
  int group;
  LightType type;
  int room;  // the room number it stands in (static lights light only that room's lightmap)
  Vec position;
  Colour colour;
  float range;  // world units
};
inline constexpr Light kLights[] = {
    {1, kStatic, 1, {6, 21, -18}, {1.00f, 0.90f, 0.75f}, 54},
    {2, kStatic, 2, {-6, 21, -78}, {0.75f, 0.85f, 1.00f}, 54},
    {3, kStatic, 4, {96, 28, -64}, {1.00f, 0.95f, 0.85f}, 72},
    {4, kBlinking, 3, {48, 17, -72}, {1.00f, 0.25f, 0.15f}, 36},
    {5, kFlickering, 4, {128, 20, -56}, {0.70f, 0.90f, 1.00f}, 30},
};
inline constexpr Colour kAmbient = {0.25f, 0.25f, 0.28f};

// Distance fog (world units; the scene stores whole LightWave units, so multiples of 6).
inline constexpr int kFogType = 1;
inline constexpr float kFogStart = 120.0f;
inline constexpr float kFogEnd = 420.0f;
inline constexpr Colour kFogColour = {0.08f, 0.08f, 0.10f};

// Lightmaps: one square image per room, its faces in a grid of tiles.
inline constexpr int kLightmapSize = 256;
// The lightmap value where no static light reaches.
inline constexpr float kLightmapFloor = 0.18f;

// ---- Markers (SpawnPoints.lws) ----

// kStart is the single-play start (the first null object); triggers and covers are lights,
// team respawn points null objects.
enum MarkerKind { kStart, kTrigger, kCover, kTeamA, kTeamB };
struct Marker {
  MarkerKind kind;
  const char* name;
  int room;  // the room number it lies in
  Vec position;
  float heading;  // degrees
  float range;    // triggers and covers: world units
};
inline constexpr Marker kMarkers[] = {
    {kStart, "PlayerStart", 1, {0, 0, -8}, 0, 0},
    {kTrigger, "Trigger_Room1", 1, {0, 4.5f, -24}, 0, 12},
    {kTrigger, "Trigger_Room2", 2, {0, 4.5f, -72}, 0, 12},
    {kTrigger, "Trigger_Room3", 3, {48, 4.5f, -72}, 0, 12},
    {kTrigger, "Trigger_Room4", 4, {104, 4.5f, -72}, 0, 12},
    {kCover, "Cover_Room2", 2, {-16, 3, -88}, 0, 6},
    {kTeamA, "TeamA_TDM_1", 3, {40, 0, -80}, 90, 0},
    {kTeamB, "TeamB_TDM_1", 4, {124, 0, -64}, 270, 0},
};

// ---- Positioned sounds (sounds.lws) and particle emitters (Particles.lws) ----

// A looping sample; its name is not one of the fixed sound table, so the sound manager loads
// it from data/sound/<name>.wav on demand.
struct Sound {
  const char* name;
  int room;
  Vec position;
  float range;  // world units
};
inline constexpr Sound kSounds[] = {
    {"Amb_GeneratorHum", 4, {128, 4, -88}, 60},
};

struct Emitter {
  const char* name;  // the particle-system description <name>.psys
  int room;
  Vec position;
};
inline constexpr Emitter kEmitters[] = {
    {"Blackouts_Steam", 3, {64, 1, -90}},
};

}  // namespace demolevel
