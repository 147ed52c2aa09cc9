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
// whose walls lie in one plane, a brush standing in a room, a light, a marker. Room boxes must
// not overlap; each exit's door must fit inside both walls.
//
// Behind room 4 lies the walking course (rooms 5 to 7), built from brushes: in room 5 metal
// stairs up to a landing, a 30-degree ramp on to a wooden ledge whose edge stands 20 above the
// stone floor; in room 6 a 75-degree slope and a duct 5.5 high; in room 7 a pool basin 10 deep
// with steps, a shelf and a deep end (the tests' water height is kPoolWaterHeight). Beyond the
// pool, room 8 is the first puzzle: a sliding door, a lift up to a ledge, a hatch and a blast
// door, worked by buttons; room 9 behind the blast door is the way on: a corridor (room 10)
// closed by a sliding door that a trigger opens, and the exit room (11), whose trigger loads the
// next mission. Off the corridor's first stretch lie the control room (12), with a key card on
// its desk and an alcove closed by a sliding door that its fuse box powers, and the store room
// (13), whose inner part a sliding door closes until the key card is shown at its button.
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
// The same rooms, lights and spawn points again as the front end's test level (no script,
// props, sounds or particles).
inline constexpr const char* kTestLevelFolder = "LevelData/TestLevel";
inline constexpr const char* kTestLevelDataRelativeFolder = "Data\\LevelData\\TestLevel\\";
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
  kFloorPlates, kWallPanels, kCeilingGrid, kLampGlow, kGrateBars, kWindowPane, kGlassPane, kToxicSlime, kWaterRipples,
  kForceStripes, kPanelNormals, kPanelSpecular, kTreadPlate, kStoneBlocks, kWoodPlanks, kHazardStripes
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
// The pool's water surface lets the basin show through.
inline constexpr float kWaterAlpha = 0.55f;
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
    {"Blackouts_Water.tga", 64, kWaterRipples, {0.30f, 0.55f, 0.75f}},
    {"Blackouts_Force.tga", 64, kForceStripes, {0.30f, 0.55f, 1.00f}},
    {"Blackouts_WallBlue_N.tga", 128, kPanelNormals, {0.5f, 0.5f, 1.0f}},
    {"Blackouts_WallBlue_S.tga", 128, kPanelSpecular, {0.6f, 0.6f, 0.6f}},
    // The course's floors that sound or break differently: each its own texture, so that its
    // faces make a room surface of their own, which takes the tag of its name.
    {"Blackouts_Metal.tga", 64, kTreadPlate, {0.60f, 0.62f, 0.66f}},
    {"Blackouts_Stone.tga", 128, kStoneBlocks, {0.58f, 0.55f, 0.50f}},
    {"Blackouts_Wood.tga", 64, kWoodPlanks, {0.62f, 0.42f, 0.24f}},
    // Room 2's disposal corner: diagonal stripes, the tint on black.
    {"Blackouts_Disposal.tga", 64, kHazardStripes, {0.95f, 0.75f, 0.10f}},
    // The exit sign over the door from room 1 to room 2; it is its own glow image too.
    {"Blackouts_ExitSign.tga", 64, kLampGlow, {0.20f, 1.00f, 0.35f}},
};
// World units covered by one repeat of a texture on the room surfaces.
inline constexpr float kTextureRepeat = 8.0f;

// ---- Rooms ----

// Lightmaps: one square image per room, its faces in a grid of tiles; kLightmapSize pixels per
// side unless the room asks for more.
inline constexpr int kLightmapSize = 256;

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
  // The floor's surface name (a material tag in it gives the floor its impact material).
  const char* floorSurface = "floor";
  // Pixels per side of the room's lightmap (rooms with many faces need more).
  int lightmapSize = kLightmapSize;
};
inline constexpr Room kRooms[] = {
    {1, {-24, 24, 0, 24, -48, 0}, "Blackouts_Floor.tga", "Blackouts_Wall.tga", "Blackouts_Ceiling.tga"},
    {2, {-24, 24, 0, 24, -96, -48}, "Blackouts_Floor.tga", "Blackouts_WallBlue.tga", "Blackouts_Ceiling.tga",
     "Blackouts_WallBlue_N.tga", "Blackouts_WallBlue_S.tga"},
    {3, {24, 72, 0, 20, -96, -48}, "Blackouts_Floor.tga", "Blackouts_Wall.tga", "Blackouts_Ceiling.tga"},
    {4, {72, 136, 0, 32, -96, -48}, "Blackouts_Floor.tga", "Blackouts_WallBlue.tga", "Blackouts_Ceiling.tga"},
    // The walking course. 5: stairs, ramp and ledge over a stone floor; 6: the steep slope and
    // the duct; 7: the pool, whose box reaches down to the basin's bottom.
    {5, {136, 216, 0, 40, -136, -48}, "Blackouts_Stone.tga", "Blackouts_Wall.tga", "Blackouts_Ceiling.tga", "", "",
     "Floor[stone]", 512},
    {6, {216, 300, 0, 24, -136, -96}, "Blackouts_Floor.tga", "Blackouts_Wall.tga", "Blackouts_Ceiling.tga", "", "",
     "floor", 512},
    {7, {300, 380, -10, 24, -136, -96}, "Blackouts_Floor.tga", "Blackouts_WallBlue.tga", "Blackouts_Ceiling.tga", "",
     "", "floor", 512},
    // The puzzle room, its box down to the bottom of the lift's pit and high enough for the
    // doors to rise over their doorways; the way on at the ledge's height.
    {8, {380, 480, -1, 48, -160, -80}, "Blackouts_Floor.tga", "Blackouts_Wall.tga", "Blackouts_Ceiling.tga", "", "",
     "floor", 512},
    {9, {480, 500, 20, 40, -160, -140}, "Blackouts_Floor.tga", "Blackouts_WallBlue.tga", "Blackouts_Ceiling.tga"},
    // The exit corridor, high enough for its door to rise, and the exit room.
    {10, {500, 560, 20, 44, -156, -144}, "Blackouts_Floor.tga", "Blackouts_Wall.tga", "Blackouts_Ceiling.tga", "", "",
     "floor", 512},
    {11, {560, 600, 20, 40, -170, -130}, "Blackouts_Floor.tga", "Blackouts_WallBlue.tga", "Blackouts_Ceiling.tga"},
    // Off the exit corridor: the control room (+z) and the store room (-z), high enough for
    // their sliding doors to rise.
    {12, {500, 530, 20, 44, -144, -114}, "Blackouts_Floor.tga", "Blackouts_WallBlue.tga", "Blackouts_Ceiling.tga", "",
     "", "floor", 512},
    {13, {500, 530, 20, 44, -180, -156}, "Blackouts_Floor.tga", "Blackouts_Wall.tga", "Blackouts_Ceiling.tga", "", "",
     "floor", 512},
    // ---- The anti-gravity hall (room 14), off room 4's +z wall: a glowing plate whose field
    // a button beside the doorway switches, and a jump pad before a gallery along the far wall.
    {14, {80, 128, 0, 40, -48, -8}, "Blackouts_Floor.tga", "Blackouts_WallBlue.tga", "Blackouts_Ceiling.tga", "", "",
     "floor", 512},
    // ---- end of the anti-gravity hall
    // ---- The hazard hall (room 15), behind room 4's -z wall: a laser sweeping across the way
    // in, two blast orbs and a drone. West of it the turret gallery (room 16): a turret behind
    // a glass screen, breakable crates and a wall timer.
    {15, {72, 132, 0, 24, -176, -96}, "Blackouts_Floor.tga", "Blackouts_Wall.tga", "Blackouts_Ceiling.tga", "", "",
     "floor", 512},
    {16, {24, 72, 0, 24, -176, -120}, "Blackouts_Floor.tga", "Blackouts_WallBlue.tga", "Blackouts_Ceiling.tga", "", "",
     "floor", 512},
    // ---- end of the hazard hall and the turret gallery
};
inline constexpr int kRoomCount = sizeof kRooms / sizeof kRooms[0];

// The rooms whose floors walked at height 0 get AI path fields (Paths.lwo); each floor is cut
// at the ends of its exits' doorways, so fields on either side of a doorway share an edge.
inline constexpr int kPathFloorRooms[] = {1, 2, 3, 4, 5, 6, 7, 8, 14, 15, 16};
// The largest side of a path field.
inline constexpr float kPathFieldSize = 12.0f;

// The wall of a room box an exit lies in.
enum Side { kMinX, kMaxX, kMinZ, kMaxZ };

// ---- The hazard hall's doorway (x, in room 4's -z wall) and the turret gallery's (z, in the
// hall's west wall).
inline constexpr float kHazardDoorX = 84.0f;
inline constexpr float kGalleryDoorZ = -150.0f;
// ---- end of the hazard hall's doorways
// A door between two rooms: an opening in room `from`'s wall `side` and in the facing wall of
// room `to`, closed by an exit face in each room. `centre` is the middle of the opening along
// the wall (z for the x walls, x for the z walls); the opening starts at the higher of the two
// rooms' floors (the lower room's wall closes the rest).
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
    // On into the course: room 4's far wall, then along its rooms.
    {4, 5, kMaxX, -56.0f, 12.0f, 16.0f},
    {5, 6, kMaxX, -120.0f, 12.0f, 16.0f},
    {6, 7, kMaxX, -120.0f, 12.0f, 16.0f},
    // Into the puzzle room from the pool's rim, and on from its ledge: both 8 high above the
    // floor walked on (room 8's opening starts at its pit floor, 1 below the rim).
    {7, 8, kMaxX, -120.0f, 10.0f, 9.0f},
    {8, 9, kMaxX, -152.0f, 8.0f, 8.0f},
    // Along the corridor to the exit room, at the ledge's height.
    {9, 10, kMaxX, -150.0f, 8.0f, 8.0f},
    {10, 11, kMaxX, -150.0f, 8.0f, 8.0f},
    // From the corridor's first stretch into the control room and the store room.
    {10, 12, kMaxZ, 505.0f, 8.0f, 8.0f},
    {10, 13, kMinZ, 505.0f, 8.0f, 8.0f},
    // ---- The anti-gravity hall: its doorway in room 4's +z wall.
    {4, 14, kMaxZ, 104.0f, 12.0f, 16.0f},
    // ---- end of the anti-gravity hall
    // ---- The hazard hall: its doorway in room 4's -z wall, clear of room 4's crate and
    // generator; the turret gallery's in the hall's west wall.
    {4, 15, kMinZ, kHazardDoorX, 12.0f, 16.0f},
    {15, 16, kMinX, kGalleryDoorZ, 10.0f, 14.0f},
    // ---- end of the hazard hall and the turret gallery
};

// ---- The editor's visible-room token file (kVisibleListFile in the level folder): for each
// room a "target 01Room<N>.lwo" line, then one line per room its exits reach (every second
// name led by a tab), then the extra rooms below, which it sees without an exit of its own.
inline constexpr const char* kVisibleListFile = "visrooms.txt";
struct VisibleExtra {
  int room, sees;  // room numbers
};
// Room 1 sees room 3 through the door to room 2.
inline constexpr VisibleExtra kVisibleExtras[] = {{1, 3}};
// The room numbers of room `number`'s list in the token file, in its order (at most `max`).
inline int VisibleListNumbers(int number, int* out, int max) {
  int n = 0;
  auto add = [&](int r) {
    for (int i = 0; i < n; ++i)
      if (out[i] == r) return;
    if (n < max) out[n++] = r;
  };
  for (const Exit& e : kExits) {
    if (e.from == number) add(e.to);
    if (e.to == number) add(e.from);
  }
  for (const VisibleExtra& x : kVisibleExtras)
    if (x.room == number) add(x.sees);
  return n;
}
// ---- end of the visible-room token file

// ---- Brushes: solids standing in a room, written into the room's object as extra faces ----

// A block is a box. A wedge is a box whose top slopes: it rises from height `low` at the side
// opposite `rise` to box.y1 at side `rise` (low = box.y0 gives triangles for its ends). A
// flight of stairs climbs toward side `rise` in `steps` treads of equal depth, from a first
// tread at height `low` to a last one at box.y1; its risers and sides reach down to box.y0.
// Faces lying on the room's own floor, walls or ceiling are left out, and so are the faces
// named in `hidden` (kHide... bits), which other brushes cover.
enum BrushKind { kBlock, kWedge, kStairs };
enum HideBits : unsigned {
  kHideMinX = 1u << kMinX, kHideMaxX = 1u << kMaxX, kHideMinZ = 1u << kMinZ, kHideMaxZ = 1u << kMaxZ
};
struct Brush {
  int room;
  BrushKind kind;
  Box box;
  Side rise;      // wedges and stairs: the side they climb toward
  float low;      // wedges: the slope's low end; stairs: the first tread
  int steps;      // stairs: the treads
  const char* top;         // the surface name of the faces walked on (top, slope, treads)
  const char* topTexture;
  const char* side;        // the surface name of the other faces
  const char* sideTexture;
  unsigned hidden;
};
// The course's features (world units; heading 0 looks along -z).
inline constexpr float kStairRise = 0.5f, kStairTread = 1.5f;
inline constexpr float kLandingHeight = 8.0f;
inline constexpr float kLedgeHeight = 20.0f;
inline constexpr float kLedgeEdgeZ = -100.0f;  // the ledge's open edge, over the stone floor
inline constexpr float kRampRun = 20.78461f;  // (20 - 8) / tan 30 degrees
inline constexpr float kSlopeHeight = 14.0f;
inline constexpr float kSlopeRun = 3.751289f;  // 14 / tan 75 degrees
inline constexpr float kDuctHeight = 5.5f;
inline constexpr float kDuctX0 = 250.0f, kDuctX1 = 262.0f, kDuctZ0 = -124.0f, kDuctZ1 = -116.0f;
inline constexpr float kPoolRim = 0.0f, kPoolShelf = -7.0f, kPoolBottom = -10.0f;
// The one water height the tests give the level: 1 below the pool's rim. Every floor outside
// the basin lies above it; the shelf is wading depth, the deep end under water.
inline constexpr float kPoolWaterHeight = kPoolRim - 1.0f;
// Room 2's alcove in the back wall: the opening a sliding door (a prop, kProps) closes, 10
// wide and 14 high, its mouth at z kAlcoveMouth, 6 deep.
inline constexpr float kAlcoveX0 = -19.0f, kAlcoveX1 = -9.0f, kAlcoveHeight = 14.0f, kAlcoveMouth = -90.0f;
// Room 8, the puzzle room (x 380..480, z -160..-80). Its floor walked on (kPuzzleFloor) lies on
// floor blocks over the room's own floor 1 lower, which shows only in the lift's pit. A
// partition across the room (x kPartitionX0..X1) has a doorway kPuzzleDoorwayHeight high that
// the sliding door closes; entering from the pool the player walks 28 on level floor up to it.
// Beyond it the hall: along its back wall (-z) a ledge kPuzzleLedgeHeight up, the lift in its
// pit before the ledge's face (its top flush with the floor at rest, with the ledge after its
// travel), and at the ledge's far end a cross wall whose doorway the blast door closes; behind
// it the ledge goes on to the exit into room 9. Every doorway is 8 high, with room above it
// for its door to rise 8.
inline constexpr float kPuzzleFloor = 0.0f, kPuzzlePit = -1.0f;
inline constexpr float kPuzzleDoorwayHeight = 8.0f;
inline constexpr float kDoorRise = 8.0f;  // how far a door rises when open
inline constexpr float kPartitionX0 = 410.0f, kPartitionX1 = 412.0f;
inline constexpr float kPuzzleDoorwayZ0 = -124.0f, kPuzzleDoorwayZ1 = -116.0f;
inline constexpr float kPuzzleLedgeHeight = kPuzzleFloor + 20.0f;  // the lift's travel above the floor
inline constexpr float kPuzzleLedgeEdgeZ = -144.0f;  // the ledge's face, over the lift
inline constexpr float kLiftX0 = 420.0f, kLiftX1 = 430.0f, kLiftZ0 = -144.0f, kLiftZ1 = -134.0f;  // the pit
inline constexpr float kCrossWallX0 = 462.0f, kCrossWallX1 = 464.0f, kCrossWallZ1 = -140.0f;
inline constexpr float kBlastDoorwayZ0 = -156.0f, kBlastDoorwayZ1 = -148.0f;
inline constexpr float kBarrelLedgeX = 455.5f, kBarrelLedgeZ = -147.2f;  // the ledge's barrel
// The exit corridor (room 10, along +x at the ledge's height): a partition across it at
// kExitPartitionX0..X1 with a doorway kPuzzleDoorwayHeight high that a sliding door closes,
// opened by the trigger before it.
inline constexpr float kExitFloor = kPuzzleLedgeHeight;
inline constexpr float kExitCorridorZ = -150.0f;  // the corridor's middle line
inline constexpr float kExitPartitionX0 = 534.0f, kExitPartitionX1 = 536.0f;
inline constexpr float kExitDoorwayZ0 = -154.0f, kExitDoorwayZ1 = -146.0f;
// The control room (12): a desk left of the way in, and in its back wall (+z) an alcove
// kPowerAlcoveX0..X1 wide and kAlcoveHeight high, its mouth at z kPowerAlcoveMouth, closed by
// a sliding door; the fuse box hangs on the pier right of it. The store room (13): a partition
// across it at z kStorePartitionZ0..Z1 with a doorway kPuzzleDoorwayHeight high at
// kStoreDoorwayX0..X1 that a sliding door closes, its button on the partition right of it,
// and behind it a shelf.
inline constexpr float kControlFloor = kExitFloor;
inline constexpr float kDeskX0 = 503.0f, kDeskX1 = 511.0f, kDeskZ0 = -130.0f, kDeskZ1 = -126.0f, kDeskHeight = 3.0f;
inline constexpr float kPowerAlcoveX0 = 514.0f, kPowerAlcoveX1 = 524.0f, kPowerAlcoveMouth = -120.0f;
inline constexpr float kStorePartitionZ0 = -166.0f, kStorePartitionZ1 = -164.0f;
inline constexpr float kStoreDoorwayX0 = 514.0f, kStoreDoorwayX1 = 522.0f;
inline constexpr float kShelfX0 = 515.0f, kShelfX1 = 521.0f, kShelfZ0 = -180.0f, kShelfZ1 = -176.0f, kShelfHeight = 3.0f;
// The buttons' middles above the floor they are worked from: at a standing player's eye (6.56
// above the feet), so that a level view meets them.
inline constexpr float kButtonHeight = 6.5f;
// ---- The anti-gravity hall (room 14, x 80..128, z -48..-8): the gallery along its far wall
// (+z), kGalleryHeight high and 6 deep; the field's plate on the floor, its box (offsets from
// the plate, SetAntiGravExtents) and force; the jump pad kJumpPadBefore before the gallery's
// face, clear of the field's box in x; the button right of the doorway on the hall's side.
inline constexpr float kGalleryHeight = 10.0f, kGalleryZ0 = -14.0f, kGalleryZ1 = -8.0f;
inline constexpr float kAntiGravPlateX = 96.0f, kAntiGravPlateY = 0.1f, kAntiGravPlateZ = -28.0f;
inline constexpr float kAntiGravExtentMin[3] = {-10, 0, -10}, kAntiGravExtentMax[3] = {10, 24, 10};
inline constexpr float kAntiGravForce[3] = {0, 10.5f, 0};
inline constexpr float kJumpPadX = 118.0f, kJumpPadY = 0.1f, kJumpPadBefore = 6.0f;
inline constexpr float kJumpPadZ = kGalleryZ0 - kJumpPadBefore;
inline constexpr float kJumpPadRadius = 4.5f, kJumpPadLength = 5.0f, kJumpPadStrength = 15.0f;
inline constexpr float kAntiGravButtonX = 118.0f, kAntiGravButtonZ = -47.6f;
// ---- end of the anti-gravity hall's measures
inline constexpr Brush kBrushes[] = {
    // Room 2. The alcove between two piers and under a lintel.
    {2, kBlock, {-24, kAlcoveX0, 0, 24, -96, kAlcoveMouth}, kMaxX, 0, 0, "wall", "Blackouts_WallBlue.tga", "wall",
     "Blackouts_WallBlue.tga", 0},
    {2, kBlock, {kAlcoveX1, kAlcoveX1 + 4, 0, 24, -96, kAlcoveMouth}, kMaxX, 0, 0, "wall", "Blackouts_WallBlue.tga",
     "wall", "Blackouts_WallBlue.tga", 0},
    {2, kBlock, {kAlcoveX0, kAlcoveX1, kAlcoveHeight, 24, -96, kAlcoveMouth}, kMaxX, 0, 0, "wall",
     "Blackouts_WallBlue.tga", "wall", "Blackouts_WallBlue.tga", kHideMinX | kHideMaxX},
    // Room 5. Stairs along +x from the door of room 4 up to the landing (metal), the ramp along
    // -z from the landing up to the ledge (both wood), whose edge at z -100 drops 20 to the
    // stone floor.
    {5, kStairs, {140, 162.5f, 0, 7.5f, -62, -50}, kMaxX, 0.5f, 15, "Stairs[metal]", "Blackouts_Metal.tga",
     "Stairs[metal]", "Blackouts_Metal.tga", kHideMaxX},
    {5, kBlock, {162.5f, 176, 0, kLandingHeight, -62, -50}, kMaxX, 0, 0, "Stairs[metal]", "Blackouts_Metal.tga",
     "Stairs[metal]", "Blackouts_Metal.tga", kHideMinZ},
    {5, kWedge, {162.5f, 176, 0, kLedgeHeight, -62 - kRampRun, -62}, kMinZ, kLandingHeight, 0, "Ledge[wood]",
     "Blackouts_Wood.tga", "wall", "Blackouts_Wall.tga", kHideMinZ | kHideMaxZ},
    {5, kBlock, {156, 184, 0, kLedgeHeight, kLedgeEdgeZ, -62 - kRampRun}, kMaxX, 0, 0, "Ledge[wood]",
     "Blackouts_Wood.tga", "wall", "Blackouts_Wall.tga", 0},
    // Room 6. A 75-degree slope against the far wall (walked into along -z), and a wall 12 thick
    // across the room with a duct 5.5 high and 8 wide through it (walked along +x).
    {6, kWedge, {226, 238, 0, kSlopeHeight, -136, -136 + kSlopeRun}, kMinZ, 0, 0, "Slope", "Blackouts_Wall.tga", "wall",
     "Blackouts_Wall.tga", 0},
    {6, kBlock, {kDuctX0, kDuctX1, 0, 24, -136, kDuctZ0}, kMaxX, 0, 0, "wall", "Blackouts_Wall.tga", "wall",
     "Blackouts_Wall.tga", 0},
    {6, kBlock, {kDuctX0, kDuctX1, 0, 24, kDuctZ1, -96}, kMaxX, 0, 0, "wall", "Blackouts_Wall.tga", "wall",
     "Blackouts_Wall.tga", 0},
    {6, kBlock, {kDuctX0, kDuctX1, kDuctHeight, 24, kDuctZ0, kDuctZ1}, kMaxX, 0, 0, "wall", "Blackouts_Wall.tga", "wall",
     "Blackouts_Wall.tga", kHideMinZ | kHideMaxZ},
    // Room 7. The floor at the rim (0) around the basin x 312..368, z -132..-104; in the basin
    // steps down along +x to the shelf (-7), the shelf, steps down to the deep end (-10).
    {7, kBlock, {300, 312, kPoolBottom, kPoolRim, -136, -96}, kMaxX, 0, 0, "floor", "Blackouts_Floor.tga", "Basin",
     "Blackouts_WallBlue.tga", 0},
    {7, kBlock, {312, 380, kPoolBottom, kPoolRim, -136, -132}, kMaxX, 0, 0, "floor", "Blackouts_Floor.tga", "Basin",
     "Blackouts_WallBlue.tga", 0},
    {7, kBlock, {312, 380, kPoolBottom, kPoolRim, -104, -96}, kMaxX, 0, 0, "floor", "Blackouts_Floor.tga", "Basin",
     "Blackouts_WallBlue.tga", 0},
    {7, kBlock, {368, 380, kPoolBottom, kPoolRim, -132, -104}, kMaxX, 0, 0, "floor", "Blackouts_Floor.tga", "Basin",
     "Blackouts_WallBlue.tga", 0},
    {7, kStairs, {312, 331.5f, kPoolBottom, -0.5f, -132, -104}, kMinX, kPoolShelf + 0.5f, 13, "Basin",
     "Blackouts_WallBlue.tga", "Basin", "Blackouts_WallBlue.tga", kHideMinX | kHideMinZ | kHideMaxZ},
    {7, kBlock, {331.5f, 343, kPoolBottom, kPoolShelf, -132, -104}, kMaxX, 0, 0, "Basin", "Blackouts_WallBlue.tga",
     "Basin", "Blackouts_WallBlue.tga", kHideMinX | kHideMinZ | kHideMaxZ},
    {7, kStairs, {343, 350.5f, kPoolBottom, kPoolShelf - 0.5f, -132, -104}, kMinX, kPoolBottom + 0.5f, 5, "Basin",
     "Blackouts_WallBlue.tga", "Basin", "Blackouts_WallBlue.tga", kHideMinX | kHideMinZ | kHideMaxZ},
    // Room 8. The floor blocks: the entrance up to the partition's far side, then the hall
    // around the lift's pit (left of it, right of it, in front of it).
    {8, kBlock, {380, kPartitionX1, kPuzzlePit, kPuzzleFloor, -160, -80}, kMaxX, 0, 0, "floor", "Blackouts_Floor.tga",
     "wall", "Blackouts_Wall.tga", kHideMaxX},
    {8, kBlock, {kPartitionX1, kLiftX0, kPuzzlePit, kPuzzleFloor, kPuzzleLedgeEdgeZ, -80}, kMaxX, 0, 0, "floor",
     "Blackouts_Floor.tga", "wall", "Blackouts_Wall.tga", kHideMinX | kHideMinZ},
    {8, kBlock, {kLiftX1, 480, kPuzzlePit, kPuzzleFloor, kPuzzleLedgeEdgeZ, -80}, kMaxX, 0, 0, "floor",
     "Blackouts_Floor.tga", "wall", "Blackouts_Wall.tga", kHideMinZ},
    {8, kBlock, {kLiftX0, kLiftX1, kPuzzlePit, kPuzzleFloor, kLiftZ1, -80}, kMaxX, 0, 0, "floor", "Blackouts_Floor.tga",
     "wall", "Blackouts_Wall.tga", kHideMinX | kHideMaxX},
    // The partition: two piers and the lintel over the doorway.
    {8, kBlock, {kPartitionX0, kPartitionX1, kPuzzleFloor, 48, -160, kPuzzleDoorwayZ0}, kMaxX, 0, 0, "wall",
     "Blackouts_Wall.tga", "wall", "Blackouts_Wall.tga", 0},
    {8, kBlock, {kPartitionX0, kPartitionX1, kPuzzleFloor, 48, kPuzzleDoorwayZ1, -80}, kMaxX, 0, 0, "wall",
     "Blackouts_Wall.tga", "wall", "Blackouts_Wall.tga", 0},
    {8, kBlock, {kPartitionX0, kPartitionX1, kPuzzleFloor + kPuzzleDoorwayHeight, 48, kPuzzleDoorwayZ0, kPuzzleDoorwayZ1},
     kMaxX, 0, 0, "wall", "Blackouts_Wall.tga", "wall", "Blackouts_Wall.tga", kHideMinZ | kHideMaxZ},
    // The ledge along the back wall, its face over the lift.
    {8, kBlock, {kPartitionX1, kCrossWallX0, kPuzzlePit, kPuzzleLedgeHeight, -160, kPuzzleLedgeEdgeZ}, kMaxX, 0, 0,
     "floor", "Blackouts_Floor.tga", "wall", "Blackouts_Wall.tga", kHideMinX | kHideMaxX},
    // The cross wall at the ledge's far end, reaching a little past its edge: two piers, the
    // lintel and the sill of the blast door's doorway; behind it the ledge goes on.
    {8, kBlock, {kCrossWallX0, kCrossWallX1, kPuzzlePit, 48, -160, kBlastDoorwayZ0}, kMaxX, 0, 0, "wall",
     "Blackouts_Wall.tga", "wall", "Blackouts_Wall.tga", 0},
    {8, kBlock, {kCrossWallX0, kCrossWallX1, kPuzzlePit, 48, kBlastDoorwayZ1, kCrossWallZ1}, kMaxX, 0, 0, "wall",
     "Blackouts_Wall.tga", "wall", "Blackouts_Wall.tga", 0},
    {8, kBlock,
     {kCrossWallX0, kCrossWallX1, kPuzzleLedgeHeight + kPuzzleDoorwayHeight, 48, kBlastDoorwayZ0, kBlastDoorwayZ1},
     kMaxX, 0, 0, "wall", "Blackouts_Wall.tga", "wall", "Blackouts_Wall.tga", kHideMinZ | kHideMaxZ},
    {8, kBlock, {kCrossWallX0, kCrossWallX1, kPuzzlePit, kPuzzleLedgeHeight, kBlastDoorwayZ0, kBlastDoorwayZ1}, kMaxX, 0,
     0, "floor", "Blackouts_Floor.tga", "wall", "Blackouts_Wall.tga", kHideMinX | kHideMaxX | kHideMinZ | kHideMaxZ},
    {8, kBlock, {kCrossWallX1, 480, kPuzzlePit, kPuzzleLedgeHeight, -160, kPuzzleLedgeEdgeZ}, kMaxX, 0, 0, "floor",
     "Blackouts_Floor.tga", "wall", "Blackouts_Wall.tga", kHideMinX},
    // Room 10: the exit corridor's partition, two piers and the lintel over the doorway.
    {10, kBlock, {kExitPartitionX0, kExitPartitionX1, kExitFloor, 44, -156, kExitDoorwayZ0}, kMaxX, 0, 0, "wall",
     "Blackouts_Wall.tga", "wall", "Blackouts_Wall.tga", 0},
    {10, kBlock, {kExitPartitionX0, kExitPartitionX1, kExitFloor, 44, kExitDoorwayZ1, -144}, kMaxX, 0, 0, "wall",
     "Blackouts_Wall.tga", "wall", "Blackouts_Wall.tga", 0},
    {10, kBlock, {kExitPartitionX0, kExitPartitionX1, kExitFloor + kPuzzleDoorwayHeight, 44, kExitDoorwayZ0, kExitDoorwayZ1},
     kMaxX, 0, 0, "wall", "Blackouts_Wall.tga", "wall", "Blackouts_Wall.tga", kHideMinZ | kHideMaxZ},
    // Room 12: the desk, and the power alcove between two piers and under a lintel.
    {12, kBlock, {kDeskX0, kDeskX1, kControlFloor, kControlFloor + kDeskHeight, kDeskZ0, kDeskZ1}, kMaxX, 0, 0, "floor",
     "Blackouts_Floor.tga", "wall", "Blackouts_WallBlue.tga", 0},
    {12, kBlock, {500, kPowerAlcoveX0, kControlFloor, 44, kPowerAlcoveMouth, -114}, kMaxX, 0, 0, "wall",
     "Blackouts_WallBlue.tga", "wall", "Blackouts_WallBlue.tga", 0},
    {12, kBlock, {kPowerAlcoveX1, 530, kControlFloor, 44, kPowerAlcoveMouth, -114}, kMaxX, 0, 0, "wall",
     "Blackouts_WallBlue.tga", "wall", "Blackouts_WallBlue.tga", 0},
    {12, kBlock, {kPowerAlcoveX0, kPowerAlcoveX1, kControlFloor + kAlcoveHeight, 44, kPowerAlcoveMouth, -114}, kMaxX, 0,
     0, "wall", "Blackouts_WallBlue.tga", "wall", "Blackouts_WallBlue.tga", kHideMinX | kHideMaxX},
    // Room 13: the partition's two piers and the lintel over its doorway, and the shelf.
    {13, kBlock, {500, kStoreDoorwayX0, kControlFloor, 44, kStorePartitionZ0, kStorePartitionZ1}, kMaxX, 0, 0, "wall",
     "Blackouts_Wall.tga", "wall", "Blackouts_Wall.tga", 0},
    {13, kBlock, {kStoreDoorwayX1, 530, kControlFloor, 44, kStorePartitionZ0, kStorePartitionZ1}, kMaxX, 0, 0, "wall",
     "Blackouts_Wall.tga", "wall", "Blackouts_Wall.tga", 0},
    {13, kBlock,
     {kStoreDoorwayX0, kStoreDoorwayX1, kControlFloor + kPuzzleDoorwayHeight, 44, kStorePartitionZ0, kStorePartitionZ1},
     kMaxX, 0, 0, "wall", "Blackouts_Wall.tga", "wall", "Blackouts_Wall.tga", kHideMinX | kHideMaxX},
    {13, kBlock, {kShelfX0, kShelfX1, kControlFloor, kControlFloor + kShelfHeight, kShelfZ0, kShelfZ1}, kMaxX, 0, 0,
     "floor", "Blackouts_Floor.tga", "wall", "Blackouts_Wall.tga", 0},
    // ---- The anti-gravity hall's gallery.
    {14, kBlock, {80, 128, 0, kGalleryHeight, kGalleryZ0, kGalleryZ1}, kMaxX, 0, 0, "floor", "Blackouts_Floor.tga", "wall",
     "Blackouts_WallBlue.tga", 0},
    // ---- end of the anti-gravity hall
};

// The height of a brush's top at (x, z) inside its box in plan; -1e30 outside.
inline float BrushTop(const Brush& b, float x, float z) {
  const Box& k = b.box;
  if (x < k.x0 || x > k.x1 || z < k.z0 || z > k.z1) return -1e30f;
  if (b.kind == kBlock) return k.y1;
  // The part of the way from the low side to the high side, 0..1.
  float f = b.rise == kMaxX ? (x - k.x0) / (k.x1 - k.x0)
            : b.rise == kMinX ? (k.x1 - x) / (k.x1 - k.x0)
            : b.rise == kMaxZ ? (z - k.z0) / (k.z1 - k.z0)
                              : (k.z1 - z) / (k.z1 - k.z0);
  if (b.kind == kWedge) return b.low + (k.y1 - b.low) * f;
  int step = (int)(f * (float)b.steps);
  if (step >= b.steps) step = b.steps - 1;
  return b.steps > 1 ? b.low + (k.y1 - b.low) * (float)step / (float)(b.steps - 1) : k.y1;
}
// The floor under a point of a room: the highest brush top at or below the point (with a
// little slack), else the room's floor; -1e30 for an unknown room. FloorBelowIn reads the
// tables of any level description.
template <class Rooms, class Brushes>
inline float FloorBelowIn(const Rooms& rooms, const Brushes& brushes, int room, Vec p) {
  float best = -1e30f;
  for (const Room& r : rooms)
    if (r.number == room) best = r.box.y0;
  for (const Brush& b : brushes) {
    if (b.room != room) continue;
    float top = BrushTop(b, p.x, p.z);
    if (top <= p.y + 0.01f && top > best) best = top;
  }
  return best;
}
inline float FloorBelow(int room, Vec p) { return FloorBelowIn(kRooms, kBrushes, room, p); }

// Room 2's disposal corner: the floor x kDisposalX0..24, z -54..kDisposalZ1, the corner right
// of the door from room 1.
inline constexpr float kDisposalX0 = 18.0f, kDisposalZ1 = -48.0f;
// A crate of the props (3 on a side) stands with its middle this high above its floor.
inline constexpr float kCrateWidth = 3.0f, kCrateMiddle = 1.55f;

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
  float above = 0.1f;   // kOnFloor: the height above the room's floor
  const char* glow = "";  // the glow image (the reflection channel, the fourth texture); "" none
};
inline constexpr float kFittingGap = 0.25f;
inline constexpr Fitting kFittings[] = {
    // Room 1: an alpha-tested grate on the left wall, a blended window on the right one (both
    // solid: the X digit 1), and a flat orange panel beside the window.
    {1, "a11_Grate", "Blackouts_Grate.tga", kOnWall, kMinX, -40, -28, 2, 14, {1, 1, 1}, true},
    {1, "pa11_Window", "Blackouts_Window.tga", kOnWall, kMaxX, -40, -28, 2, 14, {1, 1, 1}, true},
    {1, "f_Panel", "Blackouts_Panel.tga", kOnWall, kMaxX, -20, -12, 4, 12, {0.90f, 0.45f, 0.10f}, false},
    // Over the door to room 2 (x -2..18, 14 high): the exit sign, glowing.
    {1, "ExitSign", "Blackouts_ExitSign.tga", kOnWall, kMinZ, 5, 11, 15.5f, 17.5f, {1, 1, 1}, true, 0.1f,
     "Blackouts_ExitSign.tga"},
    // Room 2: a glass pane on the left wall, a toxic pool on the floor, and the striped disposal
    // corner beside the door from room 1 (a crate pushed onto it sets off kDisposalTrigger).
    {2, "Glass[glass]", "Blackouts_Glass.tga", kOnWall, kMinX, -84, -60, 2, 16, {1, 1, 1}, true},
    {2, "Pool[watertoxic]", "Blackouts_Toxic.tga", kOnFloor, kMinZ, 6, 18, -92, -82, {1, 1, 1}, true},
    {2, "Disposal", "Blackouts_Disposal.tga", kOnFloor, kMinZ, kDisposalX0, 24, -54, kDisposalZ1, {1, 1, 1}, true},
    // Room 3: a force field before the back wall.
    {3, "Field[force]", "Blackouts_Force.tga", kOnWall, kMinZ, 30, 50, 0, 14, {1, 1, 1}, true},
    // Room 7: the pool's water surface at the script's water height, blended and without
    // collision (the digits 00), across the basin inside its rim.
    {7, "pa00_Water[water]", "Blackouts_Water.tga", kOnFloor, kMinZ, 312, 368, -132, -104, {1, 1, 1}, true,
     kPoolWaterHeight - kPoolBottom},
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
    // The course: one static light per room, off its middle.
    {6, kStatic, 5, {160, 36, -112}, {1.00f, 0.92f, 0.80f}, 100},
    {7, kStatic, 6, {240, 22, -110}, {0.90f, 0.95f, 1.00f}, 70},
    {8, kStatic, 7, {330, 20, -112}, {0.75f, 0.90f, 1.00f}, 80},
    // The puzzle room and the way on.
    {9, kStatic, 8, {446, 44, -120}, {1.00f, 0.95f, 0.85f}, 110},
    {10, kStatic, 9, {486, 36, -146}, {0.90f, 0.95f, 1.00f}, 40},
    {11, kStatic, 10, {520, 40, -150}, {1.00f, 0.92f, 0.80f}, 50},
    {12, kStatic, 11, {572, 36, -160}, {0.80f, 0.95f, 1.00f}, 60},
    // The control room, off its middle near the way in. (The store room stays dim: its
    // partition would shade a light's floor.)
    {13, kStatic, 12, {506, 40, -138}, {0.90f, 0.95f, 1.00f}, 50},
    // ---- The anti-gravity hall: a cool light over the plate.
    {14, kStatic, 14, {100, 36, -40}, {0.80f, 0.90f, 1.00f}, 70},
    // ---- end of the anti-gravity hall
    // ---- The hazard hall: a warm light off its middle toward the doorway; the turret gallery:
    // one over the way from the doorway to the glass screen.
    {15, kStatic, 15, {96, 22, -126}, {1.00f, 0.88f, 0.75f}, 90},
    {16, kStatic, 16, {58, 22, -142}, {0.95f, 0.85f, 0.80f}, 64},
    // ---- end of the hazard hall and the turret gallery
};
inline constexpr Colour kAmbient = {0.25f, 0.25f, 0.28f};

// Distance fog (world units; the scene stores whole LightWave units, so multiples of 6).
inline constexpr int kFogType = 1;
inline constexpr float kFogStart = 120.0f;
inline constexpr float kFogEnd = 420.0f;
inline constexpr Colour kFogColour = {0.08f, 0.08f, 0.10f};

// The lightmap value where no static light reaches.
inline constexpr float kLightmapFloor = 0.18f;

// ---- Markers (SpawnPoints.lws) ----

// kStart is the single-play start (the first null object); triggers and covers are lights,
// spawns ("Spawn..." names) and team respawn points null objects. SpawnPoints.lws holds the
// start, then the spawns, then the team points.
enum MarkerKind { kStart, kTrigger, kCover, kTeamA, kTeamB, kSpawn };
struct Marker {
  MarkerKind kind;
  const char* name;
  int room;  // the room number it lies in
  Vec position;
  float heading;  // degrees
  float range;    // triggers and covers: world units
  float pitch = 0;  // degrees, positive looks down
  // A trigger that props set off, at a prop's middle height; the other triggers stand 4.5
  // above their floor, where the console's go puts the player.
  bool byProps = false;
};
// The markers the level script names (demoscript.h).
inline constexpr const char* kCrateSpawn = "SpawnCrate";
inline constexpr const char* kDisposalTrigger = "Trigger_Disposal";
inline constexpr const char* kPoolDrainTrigger = "Trigger_PoolDrain";
inline constexpr const char* kCheckpointTrigger = "Trigger_Puzzle";
inline constexpr const char* kExitDoorTrigger = "Trigger_ExitDoor";
inline constexpr const char* kExitTrigger = "Trigger_Exit";
// The exit door's item name (a Props.lws null, kProps).
inline constexpr const char* kExitDoor = "ExitDoor";
// The walk up to the exit door: kExitWalkMarker lies kExitWalkDistance before the middle of
// kExitDoorTrigger along the corridor (-x), outside its range; heading 90 looks along +x at the
// door.
inline constexpr const char* kExitWalkMarker = "Trigger_ExitWalk";
inline constexpr float kExitDoorTriggerX = 522.0f, kExitDoorTriggerRange = 8.0f;
inline constexpr float kExitWalkDistance = 10.0f;
// The control room's entrance, whose trigger runs the control room's sequence once, and the
// markers facing the key card, the store room's button, the fuse and the fuse box (7 to 8
// away in plan, within the use key's reach).
inline constexpr const char* kControlTrigger = "Trigger_Control";
inline constexpr const char* kKeyCardMarker = "Trigger_KeyCard";
inline constexpr const char* kKeyButtonMarker = "Trigger_KeyButton";
inline constexpr const char* kFuseMarker = "Trigger_Fuse";
inline constexpr const char* kFuseBoxMarker = "Trigger_FuseBox";
// ---- Room 7's waterfall: where it falls (the band lies across x, facing along z), and the
// marker facing it.
inline constexpr float kWaterfallX = 322.0f, kWaterfallZ = -128.0f;
inline constexpr const char* kWaterfallMarker = "Trigger_Waterfall";
// ---- end of room 7's waterfall
// ---- The generator's burst (room 4): the trigger, the spawn and its particle system (without
// ".psys").
inline constexpr const char* kGeneratorTrigger = "Trigger_Generator";
inline constexpr const char* kGeneratorSpawn = "Spawn_Blast";
inline constexpr const char* kGeneratorPsys = "generator_blast";
// ---- end of the generator's burst
// ---- The hazard hall: just inside its doorway, and the trigger that wakes the orbs and the
// drone (its middle and far end, not the laser's stretch); the turret gallery's doorway.
inline constexpr const char* kHazardDoorMarker = "Trigger_HazardDoor";
inline constexpr const char* kHazardHallTrigger = "Trigger_HazardHall";
inline constexpr float kHazardHallTriggerRange = 24.0f;
inline constexpr const char* kTurretGalleryMarker = "Trigger_TurretGallery";
// The laser on the hall's west wall, kLaserHeight above the floor at z kLaserZ; its beam leaves
// along the emitter's up axis, across the hall (+x), and at mid-sweep ends on the panel
// (a ButtonRest) on the east wall.
inline constexpr float kLaserX = 72.8f, kLaserHeight = 3.0f, kLaserZ = -112.0f;
inline constexpr float kLaserButtonX = 131.6f;
inline constexpr float kLaserBank = -90.0f;
// ---- end of the hazard hall's markers
inline constexpr Marker kMarkers[] = {
    {kStart, "PlayerStart", 1, {0, 0, -8}, 0, 0},
    {kTrigger, "Trigger_Room1", 1, {0, 4.5f, -24}, 0, 12},
    {kTrigger, "Trigger_Room2", 2, {0, 4.5f, -72}, 0, 12},
    {kTrigger, "Trigger_Room3", 3, {48, 4.5f, -72}, 0, 12},
    {kTrigger, "Trigger_Room4", 4, {104, 4.5f, -72}, 0, 12},
    // The glove's test stand, pitched down at the front crate of the two on the floor, 10 to
    // its -x side; the view meets the crate's face about 10 away. (Moved to a trigger, the
    // player looks along -z at heading 180 and along -x at heading 270.)
    {kTrigger, "Trigger_Glove", 1, {2, 4.5f, -30}, 270, 6, 30},
    // The course: a trigger per room 4.5 above the floor (the console's "go" goes there), and
    // one on the ledge, 10 short of its edge straight ahead at heading 0 (along -z).
    {kTrigger, "Trigger_Room5", 5, {150, 4.5f, -80}, 0, 12},
    {kTrigger, "Trigger_CourseLedge", 5, {170, kLedgeHeight + 4.5f, kLedgeEdgeZ + 10}, 0, 6},
    {kTrigger, "Trigger_Room6", 6, {232, 4.5f, -112}, 0, 12},
    {kTrigger, "Trigger_Room7", 7, {306, 4.5f, -120}, 0, 12},
    // The puzzle room: at its entrance looking at the sliding door (+x), and on the ledge looking
    // at the blast door's button (-z), with the hatch's button in reach to the left. The player
    // a marker puts down looks along (sin heading, cos heading) in x and z.
    {kTrigger, kCheckpointTrigger, 8, {390, kPuzzleFloor + 4.5f, -120}, 90, 12},
    {kTrigger, "Trigger_Ledge", 8, {452, kPuzzleLedgeHeight + 4.5f, -153}, 180, 6},
    {kTrigger, "Trigger_Room9", 9, {490, kPuzzleLedgeHeight + 4.5f, -150}, 90, 12},
    // Room 2: the crate's spawn on the floor left of the walk from door to door, and the
    // disposal corner's trigger, about a crate wide, at a crate's middle over the corner.
    {kSpawn, kCrateSpawn, 2, {4, kCrateMiddle, -58}, 0, 0},
    {kTrigger, kDisposalTrigger, 2, {(kDisposalX0 + 24) / 2, kCrateMiddle, kDisposalZ1 - 3}, 0, kCrateWidth, 0, true},
    // Room 7: on the pool's back rim over the deep end, far from its steps, looking over it.
    {kTrigger, kPoolDrainTrigger, 7, {358, 4.5f, -134}, 180, 6},
    // Room 7: in the deep end, on its bottom, where the console's go leaves the eye under the
    // water (the under-water picture and fog); no Trigger block names it.
    {kTrigger, "Trigger_Dive", 7, {359, kPoolBottom + 4.5f, -118}, 180, 2},
    // ---- Room 7: on the pool's near rim facing the waterfall across the water (heading 180
    // looks along -z); no Trigger block names it.
    {kTrigger, kWaterfallMarker, 7, {kWaterfallX, 4.5f, -100}, 180, 2},
    // ---- end of room 7's waterfall marker
    // The exit corridor and the exit room, everything looking along +x.
    {kTrigger, kExitWalkMarker, 10, {kExitDoorTriggerX - kExitWalkDistance, kExitFloor + 4.5f, kExitCorridorZ}, 90, 2},
    {kTrigger, kExitDoorTrigger, 10, {kExitDoorTriggerX, kExitFloor + 4.5f, kExitCorridorZ}, 90, kExitDoorTriggerRange},
    {kTrigger, kExitTrigger, 11, {580, kExitFloor + 4.5f, kExitCorridorZ}, 90, 8},
    // The control room and the store room (heading 0 looks along +z, 180 along -z).
    {kTrigger, kControlTrigger, 12, {505, kControlFloor + 4.5f, -140}, 0, 3},
    {kTrigger, kKeyCardMarker, 12, {507, kControlFloor + 4.5f, -134.5f}, 0, 2, 28},
    {kTrigger, kFuseBoxMarker, 12, {527, kControlFloor + 4.5f, -127.5f}, 0, 2, 12},
    {kTrigger, kKeyButtonMarker, 13, {526, kControlFloor + 4.5f, -157}, 180, 2},
    {kTrigger, kFuseMarker, 13, {518, kControlFloor + 4.5f, -170.5f}, 180, 2, 22},
    // ---- The anti-gravity hall: before the button looking at it (-z), 10 before the jump pad
    // looking at the gallery (+z), and on the gallery.
    {kTrigger, "Trigger_AntiGrav", 14, {kAntiGravButtonX, 4.5f, kAntiGravButtonZ + 6.5f}, 180, 2},
    {kTrigger, "Trigger_JumpWalk", 14, {kJumpPadX, 4.5f, kJumpPadZ - 10.0f}, 0, 2},
    {kTrigger, "Trigger_Gallery", 14, {kJumpPadX, kGalleryHeight + 4.5f, (kGalleryZ0 + kGalleryZ1) / 2}, 0, 3},
    // ---- end of the anti-gravity hall
    // ---- The room 4 cut-scene: just inside the door from room 3 looking along +x, the
    // figure's spawn on the floor (at the figure's middle height) and the cover it walks to.
    {kTrigger, "Trigger_Overlook", 4, {76, 4.5f, -72}, 90, 4},
    {kSpawn, "SpawnFigure", 4, {90, 3, -62}, 90, 0},
    {kCover, "Cover_Room4", 4, {120, 3, -62}, 0, 4},
    // ---- end of the room 4 cut-scene
    // ---- The generator's burst (room 4): the spawn in the generator's corner where its hum
    // plays, and the trigger beside it, off the walk from door to door, looking at it (+x).
    {kSpawn, kGeneratorSpawn, 4, {128, 3, -88}, 0, 0},
    {kTrigger, kGeneratorTrigger, 4, {120, 4.5f, -84}, 90, 5},
    // ---- end of the generator's burst
    // ---- The hazard hall (heading 180 looks along -z) and the turret gallery (270 along -x).
    {kTrigger, kHazardDoorMarker, 15, {kHazardDoorX, 4.5f, -100}, 180, 2},
    {kTrigger, kHazardHallTrigger, 15, {102, 4.5f, -140}, 180, kHazardHallTriggerRange},
    {kTrigger, kTurretGalleryMarker, 16, {68, 4.5f, kGalleryDoorZ}, 270, 2},
    // ---- end of the hazard hall and the turret gallery
    {kCover, "Cover_Room2", 2, {-16, 3, -88}, 0, 6},
    {kTeamA, "TeamA_TDM_1", 3, {40, 0, -80}, 90, 0},
    {kTeamB, "TeamB_TDM_1", 4, {124, 0, -64}, 270, 0},
    // Second points of the teams, so that players joining one team stand apart.
    {kTeamA, "TeamA_TDM_2", 3, {60, 0, -80}, 90, 0},
    {kTeamB, "TeamB_TDM_2", 4, {108, 0, -52}, 270, 0},
};

// ---- Props (Props.lws) ----

// A prop is placed by its definition's name: Props.lws loads Objects/Props/<name>_LOD1.lwo
// at the position, turned by heading and pitch. Every prop model is built around the middle
// of its box (tools/demoprops), so the position is the prop's middle: a "DYN_" prop's body
// sits on it. A prop with an item name gets a null object of that name at its position, which
// names its item (the level script finds items by these names).
struct Prop {
  const char* name;  // the prop definition (data/Props.txt)
  int room;
  Vec position;
  float heading;      // degrees
  float pitch = 0;    // degrees
  const char* itemName = "";
  bool floats = false;  // a prop set on the pool's water (the one prop on the walking course)
  float bank = 0;       // degrees, about the model's z axis before the pitch and heading
};
// Props keep off the walking course (rooms kCourseFirstRoom to kCourseLastRoom, with the pool;
// only a floating crate lies in the pool's deep end, beside the walk through the water), the
// exits and the start: no prop stands within kPropClearance of the walk from the start to the
// first exit, of an exit's middle (beyond half its width) or of a trigger the console's "go"
// sends the player to. The puzzle room's doors close doorways of its own brushes, away from
// the exits.
inline constexpr int kCourseFirstRoom = 5, kCourseLastRoom = 7;
inline constexpr float kPropClearance = 6.0f;
// A prop whose underside is above kHeadHeight stands in no one's way: the walk checks let it
// through. Room 1's beam hangs there.
inline constexpr float kHeadHeight = 6.92f;
inline constexpr float kBeamHeight = 14.0f, kBeamZ = -26.0f;
inline constexpr Prop kProps[] = {
    // Room 1, left of the walk from the start and in view from it: two crates (3 on a side)
    // side by side and a third 3 above them, which drops onto them at the start; right of the
    // walk the pick-ups. The row across the room's middle (z -24) stays free for the physics
    // tests' props.
    {"DYN_Crate", 1, {-8, 1.55f, -30.0f}, 0},
    {"DYN_Crate", 1, {-8, 1.55f, -33.2f}, 0},
    {"DYN_Crate", 1, {-8, 7.6f, -31.6f}, 0},
    {"DYN_Medkit", 1, {12, 0.35f, -14}, 0},
    {"DYN_AmmoBox", 1, {14, 0.45f, -18}, 0},
    {"DYN_Vest", 1, {16, 0.25f, -31}, 0},
    // Room 1: a beam across the room, kBeamHeight above the floor between the start and the
    // crates, in view from the start; the fixed shadow light lays its shadow on the floor a
    // little nearer the start.
    {"STAT_Beam", 1, {0, kBeamHeight, kBeamZ}, 0},
    // Room 2: the barrel lying along z, the pipe along the back wall behind the toxic pool, the
    // glass screen before the left wall under the room's light, the sliding door in the
    // alcove's mouth and its button on the back wall (facing into the room).
    {"DYN_Barrel", 2, {-12, 1.65f, -66}, 0},
    {"STAT_Pipe", 2, {12, 1.1f, -94.5f}, 0},
    {"GlassScreen", 2, {-22, 3.0f, -54}, 90},
    {"DoorSlide", 2, {(kAlcoveX0 + kAlcoveX1) / 2, kAlcoveHeight / 2, kAlcoveMouth - 0.3f}, 0, 0, "Door1"},
    {"ButtonRest", 2, {0, 5, -95.6f}, 0, 0, "Button1"},
    // Room 3: the ball under the blinking light, beside the walk from door to door, and the fan
    // (its blades turn about its hub's axis) pitched into the wall it shares with no room.
    {"DYN_Ball", 3, {38, 1.05f, -58}, 0},
    {"FanBlades", 3, {56, 10, -48.4f}, 0, 90, "Fan01"},
    // Room 4, behind the bend: out of sight from the start, off the walk to the course.
    {"DYN_Crate", 4, {96, 1.55f, -90}, 0},
    // Room 7: a crate floating in the pool's deep end, beside the walk through the water.
    {"DYN_FloatCrate", 7, {356, kPoolWaterHeight, -107.5f}, 0, 0, "", true},
    // Room 8, the puzzle. The sliding door lies along z 0.3 before the partition's doorway, its
    // middle 7 above the floor (it is 14 high). The lift fills its pit; its button hangs on the
    // ledge's face beside it, facing the hall (a prop's front, its model's -z, faces +z at
    // heading 0), in reach of the lift. On the ledge: the two buttons on the back wall (facing
    // into the room), the hatch on the floor with room to slide 6
    // either way along x, a crate beside it, and the blast door before the cross wall's doorway
    // (its middle 8 above the ledge, it is 16 high).
    {"DoorSlide", 8, {kPartitionX0 - 0.3f, kPuzzleFloor + 7.0f, (kPuzzleDoorwayZ0 + kPuzzleDoorwayZ1) / 2}, 90, 0,
     "SlideDoor01"},
    {"DYN_ElevatorLift", 8, {(kLiftX0 + kLiftX1) / 2, kPuzzleFloor - 0.5f, (kLiftZ0 + kLiftZ1) / 2}, 0, 0, "Lift01"},
    {"ButtonRest", 8, {kLiftX1 + 2.0f, kPuzzleFloor + kButtonHeight, kPuzzleLedgeEdgeZ + 0.4f}, 0, 0, "LiftButton"},
    {"ButtonRest", 8, {448, kPuzzleLedgeHeight + kButtonHeight, -159.6f}, 0, 0, "HatchButton"},
    {"ButtonRest", 8, {452, kPuzzleLedgeHeight + kButtonHeight, -159.6f}, 0, 0, "Button01"},
    {"HatchFloor", 8, {436, kPuzzleLedgeHeight + 0.25f, -152}, 0, 0, "Hatch01"},
    {"DYN_Crate", 8, {436, kPuzzleLedgeHeight + 1.55f, -157.5f}, 0},
    {"BlastDoor", 8, {kCrossWallX0 - 0.8f, kPuzzleLedgeHeight + 8.0f, (kBlastDoorwayZ0 + kBlastDoorwayZ1) / 2}, 90, 0,
     "BlastDoor01"},
    // Room 8: a barrel on the ledge 5 before the blast door, lying along z (it rolls along x),
    // clear of the walk along the doorway's middle; a full push from behind it drives it into
    // the door fast enough to burst it.
    {"DYN_Barrel", 8, {kBarrelLedgeX, kPuzzleLedgeHeight + 1.65f, kBarrelLedgeZ}, 0},
    // Room 10: the exit door before the corridor's partition (it is 14 high, its middle 7 above
    // the floor), named for the level script's UseTrigger.
    {"DoorSlide", 10, {kExitPartitionX0 - 0.3f, kExitFloor + 7.0f, kExitCorridorZ}, 90, 0, kExitDoor},
    // Room 12: the key card on the desk, the power alcove's door in the alcove's mouth and the
    // fuse box beside it on the pier (heading 180 faces -z, into the room). Room 13: the store's
    // door before the partition's doorway, its button on the partition (heading 0: facing the
    // way in, +z),
    // and the fuse on the shelf.
    {"KeyCard", 12, {(kDeskX0 + kDeskX1) / 2, kControlFloor + kDeskHeight + 0.05f, (kDeskZ0 + kDeskZ1) / 2}, 0, 0,
     "KeyCard01"},
    {"DoorSlide", 12, {(kPowerAlcoveX0 + kPowerAlcoveX1) / 2, kControlFloor + 7.0f, kPowerAlcoveMouth + 0.3f}, 0, 0,
     "PowerDoor01"},
    {"FuseBoxDark", 12, {527, kControlFloor + 5.0f, kPowerAlcoveMouth - 0.45f}, 180, 0, "FuseBox01"},
    {"DoorSlide", 13, {(kStoreDoorwayX0 + kStoreDoorwayX1) / 2, kControlFloor + 7.0f, kStorePartitionZ1 + 0.3f}, 0, 0,
     "KeyDoor01"},
    {"ButtonRest", 13, {526, kControlFloor + kButtonHeight, kStorePartitionZ1 + 0.4f}, 0, 0, "KeyButton"},
    {"PowerFuse", 13, {(kShelfX0 + kShelfX1) / 2, kControlFloor + kShelfHeight + 0.5f, (kShelfZ0 + kShelfZ1) / 2}, 0, 0,
     "Fuse01"},
    // ---- The anti-gravity hall: the field's plate with two crates and a ball on it, the jump
    // pad, and the field's button right of the doorway on the south wall (heading 0 faces +z,
    // into the hall).
    {"AntiGravPlate", 14, {kAntiGravPlateX, kAntiGravPlateY, kAntiGravPlateZ}, 0, 0, "AntiGrav01"},
    {"DYN_Crate", 14, {kAntiGravPlateX - 3.5f, kAntiGravPlateY + 0.1f + kCrateMiddle, kAntiGravPlateZ}, 0},
    {"DYN_Crate", 14, {kAntiGravPlateX + 3.5f, kAntiGravPlateY + 0.1f + kCrateMiddle, kAntiGravPlateZ}, 0},
    {"DYN_Ball", 14, {kAntiGravPlateX, kAntiGravPlateY + 0.1f + 1.05f, kAntiGravPlateZ + 4.0f}, 0},
    {"JumpPad", 14, {kJumpPadX, kJumpPadY, kJumpPadZ}, 0, 0, "JumpPad01"},
    {"ButtonRest", 14, {kAntiGravButtonX, kButtonHeight, kAntiGravButtonZ}, 0, 0, "AntiGravButton"},
    // ---- end of the anti-gravity hall
    // ---- The hazard hall. The laser on the west wall, banked so that its up axis points across
    // the hall (+x): the body turns about y first, then x, then z, so an up axis laid over by
    // the bank sweeps level when the first (x) angle swings. The panel its beam holds at
    // mid-sweep on the east wall (heading 270 faces -x); the two orbs on the floor near the far wall; the drone hovering
    // before it; the steel crate by the west wall, to be pushed into the drone.
    {"LaserEmitter", 15, {kLaserX, kLaserHeight, kLaserZ}, 0, 0, "Laser01", false, kLaserBank},
    {"ButtonRest", 15, {kLaserButtonX, kLaserHeight, kLaserZ}, 270, 0, "LaserButton"},
    {"DYN_OrbCalm", 15, {88, 1.25f, -168}, 0, 0, "Orb01"},
    {"DYN_OrbCalm", 15, {116, 1.25f, -168}, 0, 0, "Orb02"},
    {"DYN_HoverDrone", 15, {102, 14, -170}, 0, 0, "Drone01"},
    {"DYN_SteelCrate", 15, {74.5f, 1.65f, -130}, 0},
    // ---- end of the hazard hall
    // ---- The turret gallery. The turret at the far end, its gun facing the doorway (+x); the
    // glass screen across the room before it (heading 90 lays a pane along z): a glass pane in
    // the line from the turret to the doorway, another beside it and the armoured pane on the
    // other side; a row of target and breakable crates between the doorway and the screen; the
    // timer and its button on the east wall beside the doorway. In the hazard hall, a shielded
    // crate beside the laser's stretch, to push into the beam.
    {"DYN_TurretBase", 16, {34, 2, -148}, 90, 0, "Turret01"},
    {"GlassPane", 16, {46, 4, -148}, 90, 0, "Glass01"},
    {"GlassPane", 16, {46, 4, -138}, 90, 0, "Glass02"},
    {"ArmouredPane", 16, {46, 4, -158}, 90},
    {"DYN_BoxTarget", 16, {58, kCrateMiddle, -143}, 0},
    {"DYN_BoxBreakable", 16, {58, kCrateMiddle, -139}, 0},
    {"DYN_BoxTarget", 16, {58, kCrateMiddle, -157}, 0},
    {"DYN_BoxBreakable", 16, {58, kCrateMiddle, -161}, 0},
    {"WallTimer", 16, {71.6f, 7.5f, -138}, 270, 0, "Timer01"},
    {"ButtonRest", 16, {71.6f, kButtonHeight, -134}, 270, 0, "TimerButton"},
    {"DYN_BoxShielded", 15, {92, kCrateMiddle, -124}, 0},
    // ---- end of the turret gallery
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
    // ---- Room 7's waterfall: from just under the ceiling into the pool's shallow end, over its
    // steps near the back wall (8 from the walk through the water along z -120, far from the
    // floating crate in the deep end); its splash at the water height the level starts with.
    {"waterfall", 7, {kWaterfallX, 22.5f, kWaterfallZ}},
    {"waterfall_splash", 7, {kWaterfallX, kPoolWaterHeight, kWaterfallZ}},
    // ---- end of room 7's waterfall
    // ---- Room 3's fire before the force field, clear of the walk from door to door (z -72).
    {"fire", 3, {40, 0.5f, -88}},
    // ---- end of room 3's fire
};

}  // namespace demolevel
