// The demo level as the game reads it: the generated folder data/LevelData/Mission001_Blackouts/
// goes through the LightWave import, the level file and the scene loaders, and what comes out
// must match the one description the generator wrote it from (tools/demolevel/demolevel.h).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "demolevel/demolevel.h"
#include "lwo_testkit.h"
#include "platform/files/files.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/settings.h"
#include "shell/soundtable.h"
#include "shell/utils.h"
#include "world/levelfile.h"
#include "world/levelimport.h"
#include "world/objmanager.h"
#include "world/scenefiles.h"
#include "world/world.h"

namespace {

namespace dl = demolevel;

// The room-table index of each room number: the import takes the numbers in order.
int RoomIndex(int number) {
  int index = 0;
  for (const dl::Room& r : dl::kRooms)
    if (r.number < number) ++index;
  return index;
}
// The room number at a room-table index (the inverse of RoomIndex).
int RoomNumber(int index) {
  for (const dl::Room& r : dl::kRooms)
    if (RoomIndex(r.number) == index) return r.number;
  return -1;
}
const dl::Room& RoomNumbered(int number) {
  for (const dl::Room& r : dl::kRooms)
    if (r.number == number) return r;
  ADD_FAILURE() << "no room " << number;
  return dl::kRooms[0];
}

// A world point inside a room of the table, tested as rooms are: (-x, -y, -z) against the
// stored box (max x, min x, max y, min y, max z, min z).
bool InRoomBox(int room, float x, float y, float z) {
  const float* b = g_Rooms[room].Box;
  return -x <= b[0] && -x >= b[1] && -y <= b[2] && -y >= b[3] && -z <= b[4] && -z >= b[5];
}
// The room whose box holds the world point; -1 when none, -2 when more than one.
int RoomOf(float x, float y, float z) {
  int found = -1;
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r)
    if (InRoomBox(r, x, y, z)) found = found == -1 ? r : -2;
  return found;
}

int CornerCount(const FaceRecord& f) { return f.p[3] >= 0 ? 4 : 3; }

class DemoLevelTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_Old[0] = WorkDir;
    m_Old[1] = UserDir;
    m_Old[2] = TempDir;
    m_Old[3] = TexturesDir;
    WorkDir = vmtest::SourceDir();
    UserDir = m_Home.path();
    TempDir = m_Home / "temp";
    TexturesDir = WorkDir + "/Data/Textures/";
    mkdir(TempDir.c_str(), 0755);
    LogCloseFile();
    AllocImportBuffers();
    ClearImportWorkArea();
    lwotest::ReleaseLevel();
    EditMode = 1;
    g_EditObjectType = 0;
    m_Folder = WorkDir + "/Data/LevelData/Mission001_Blackouts/";
    snprintf(g_LevelPath, sizeof g_LevelPath, "%s", m_Folder.c_str());
    ASSERT_TRUE(vmtest::FileExists(ResolvePath(m_Folder + "Geom/01Room1.lwo"))) << "the build generates " << m_Folder;
    g_EditRoom = 77;
    ImportLevelFromLightWave(&g_EditRoom, m_Folder.c_str());
  }
  void TearDown() override {
    lwotest::ReleaseLevel();
    ClearImportWorkArea();
    LogCloseFile();
    WorkDir = m_Old[0];
    UserDir = m_Old[1];
    TempDir = m_Old[2];
    TexturesDir = m_Old[3];
  }

  // Releases what the import built and reads the level file it wrote, as the level load does.
  void ReadBackLevelFile() {
    lwotest::ReleaseLevel();
    FILE* file = fopen((TempDir + "/level").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    LevelChunkStats stats;
    EXPECT_EQ(ReadLevelChunks(file, &stats), 1);
    fclose(file);
  }

  vmtest::TempDir m_Home;
  std::string m_Old[4];
  std::string m_Folder;
};

TEST_F(DemoLevelTest, RoomsAndExitsAreImportedAsDescribed) {
  ASSERT_EQ(g_EditRoom, dl::kRoomCount - 1);
  EXPECT_EQ(g_Rooms[dl::kRoomCount].points, nullptr);
  for (const dl::Room& room : dl::kRooms) {
    int r = RoomIndex(room.number);
    SCOPED_TRACE("room " + std::to_string(room.number));
    EXPECT_EQ(std::string(g_Rooms[r].name), "01Room" + std::to_string(room.number) + ".lwo");
    EXPECT_GT(CountFaces(g_Rooms[r].faces, 10000), 0);
    ASSERT_NE(g_Rooms[r].Surfaces[0], nullptr);
    // The box: world axes scaled back from LightWave units and stored negated.
    const float* b = g_Rooms[r].Box;
    const dl::Box& w = room.box;
    const float tolerance = 0.01f;
    EXPECT_NEAR(b[0], -w.x0, tolerance);
    EXPECT_NEAR(b[1], -w.x1, tolerance);
    EXPECT_NEAR(b[2], -w.y0, tolerance);
    EXPECT_NEAR(b[3], -w.y1, tolerance);
    EXPECT_NEAR(b[4], -w.z0, tolerance);
    EXPECT_NEAR(b[5], -w.z1, tolerance);
    // Room high enough for a standing body (6.92) with head room.
    EXPECT_GT(w.y1 - w.y0, 2 * 6.92f);
  }

  // Exits: each room reaches exactly the rooms its doors lead to.
  for (const dl::Room& room : dl::kRooms) {
    std::multiset<int> expected, found;
    for (const dl::Exit& e : dl::kExits) {
      if (e.from == room.number) expected.insert(RoomIndex(e.to));
      if (e.to == room.number) expected.insert(RoomIndex(e.from));
    }
    int r = RoomIndex(room.number);
    for (int k = 0; k < kMaxVisibleRooms && g_Rooms[r].visibleRooms[k] != -1; ++k) found.insert(g_Rooms[r].visibleRooms[k]);
    EXPECT_EQ(found, expected) << "room " << room.number;
  }
  // The rooms form a chain in the order of their numbers: 1-2-3-4 and on through the course to
  // the exit room (11); the rooms after it open off the exit corridor (10) alone, but for the
  // anti-gravity hall (14) and the hazard hall (15), which open off room 4, and the turret
  // gallery (16), which opens off the hazard hall.
  const int last = RoomIndex(11);
  for (int r = last + 1; r < dl::kRoomCount; ++r) {
    std::set<int> links;
    for (int k = 0; g_Rooms[r].visibleRooms[k] != -1; ++k) links.insert(g_Rooms[r].visibleRooms[k]);
    const std::set<int> expected = r == RoomIndex(14)   ? std::set<int>{RoomIndex(4)}
                                   : r == RoomIndex(15) ? std::set<int>{RoomIndex(4), RoomIndex(16)}
                                   : r == RoomIndex(16) ? std::set<int>{RoomIndex(15)}
                                                        : std::set<int>{RoomIndex(10)};
    EXPECT_EQ(links, expected) << r;
  }
  EXPECT_EQ(g_Rooms[0].visibleRooms[0], 1);
  EXPECT_EQ(g_Rooms[0].visibleRooms[1], -1);
  EXPECT_EQ(g_Rooms[last].visibleRooms[0], last - 1);
  EXPECT_EQ(g_Rooms[last].visibleRooms[1], -1);
  for (int r = 1; r < last; ++r) {
    if (r == RoomIndex(4)) {
      std::set<int> links;
      for (int k = 0; g_Rooms[r].visibleRooms[k] != -1; ++k) links.insert(g_Rooms[r].visibleRooms[k]);
      EXPECT_EQ(links, (std::set<int>{r - 1, r + 1, RoomIndex(14), RoomIndex(15)}));
      continue;
    }
    std::set<int> links = {g_Rooms[r].visibleRooms[0], g_Rooms[r].visibleRooms[1]};
    EXPECT_EQ(links, (std::set<int>{r - 1, r + 1})) << r;
    if (r != RoomIndex(10)) {
      EXPECT_EQ(g_Rooms[r].visibleRooms[2], -1) << r;
    }
  }

  // Every exit's corners lie on the wall both rooms share: inside both boxes, taken as world
  // points.
  for (int r = 0; r < dl::kRoomCount; ++r)
    for (int k = 0; g_Rooms[r].visibleRooms[k] != -1; ++k)
      for (int c = 0; c < 4; ++c) {
        const float* p = &g_Rooms[r].ExitCorners[k * 12 + c * 3];
        EXPECT_TRUE(InRoomBox(r, -p[0], -p[1], -p[2])) << r << " " << k;
        EXPECT_TRUE(InRoomBox(g_Rooms[r].visibleRooms[k], -p[0], -p[1], -p[2])) << r << " " << k;
      }
}

TEST_F(DemoLevelTest, TexturesAndSquareLightmapsAreFoundWhereTheLoadLooks) {
  std::map<int, int> slots;  // lightmap slot -> its room's lightmap size
  for (const dl::Room& room : dl::kRooms) {
    int r = RoomIndex(room.number);
    SCOPED_TRACE("room " + std::to_string(room.number));
    int slot = 0, exits = 0, lamps = 0, lit = 0;
    for (int f = 0; g_Rooms[r].faces[f].p[0] != -1; ++f) {
      const FaceRecord& face = g_Rooms[r].faces[f];
      if (face.EffectName[0] || face.FFlag) {
        // Exit faces and lamps carry no lightmap.
        EXPECT_EQ(face.LightmapSlot, 0);
        exits += face.EffectName[0] ? 1 : 0;
        // The lamps, not the flat-colour panels ("f_" too).
        lamps += face.FFlag && face.ColourTexture >= 0 &&
                 strcasecmp(g_Textures[face.ColourTexture].name, "Blackouts_Lamp.tga") == 0;
        if (face.EffectName[0]) continue;
      } else {
        // Every drawn face takes the room's one lightmap.
        EXPECT_NE(face.LightmapSlot, 0);
        if (!slot) slot = face.LightmapSlot;
        EXPECT_EQ(face.LightmapSlot, slot);
        ++lit;
      }
      // Its texture is one of the level's, loaded at its full size.
      ASSERT_GE(face.ColourTexture, 0);
      const TextureRecord& texture = g_Textures[face.ColourTexture];
      const dl::Texture* described = nullptr;
      for (const dl::Texture& t : dl::kTextures)
        if (strcasecmp(t.file, texture.name) == 0) described = &t;
      ASSERT_NE(described, nullptr) << texture.name;
      EXPECT_EQ(texture.width, described->size) << texture.name;
    }
    EXPECT_GT(exits, 0);
    EXPECT_GT(lit, 5);  // floor, ceiling and at least four walls
    int staticLights = 0;
    for (const dl::Light& l : dl::kLights) staticLights += l.room == room.number && l.type == dl::kStatic;
    EXPECT_EQ(lamps, staticLights);
    ASSERT_NE(slot, 0);
    EXPECT_TRUE(slots.emplace(slot, room.lightmapSize).second) << "rooms share lightmap slot " << slot;
    EXPECT_EQ(std::string(g_Lightmaps[slot].name), "01Room" + std::to_string(room.number) + "LM.tga");
    EXPECT_EQ(g_Lightmaps[slot].size, room.lightmapSize);
  }

  // As the level load reads them: the textures by LoadLevelTexture, the lightmaps from the
  // level folder, square.
  ReadBackLevelFile();
  for (int t = 0; t < kMaxTextures && g_Textures[t].data != kSlotEnd; ++t) {
    if (!g_Textures[t].name[0]) continue;  // merged away
    EXPECT_NE(g_Textures[t].data, kSlotEmpty) << g_Textures[t].name;
    EXPECT_GT(g_Textures[t].width, 4) << g_Textures[t].name;
  }
  for (const auto& [slot, size] : slots) {
    ASSERT_EQ(g_Lightmaps[slot].data, kSlotOnDevice);
    LoadLightmapImage(g_LevelPath, slot);
    ASSERT_NE(SlotPixels(g_Lightmaps[slot].data), nullptr) << g_Lightmaps[slot].name;
    EXPECT_EQ(g_Lightmaps[slot].size, size);
  }

  // The bake and the coordinates agree: on the floor under a static light, the corner nearer
  // the light is the brighter one in the image (the reader has turned v into 1 - v).
  for (const dl::Light& light : dl::kLights) {
    if (light.type != dl::kStatic) continue;
    int r = RoomIndex(light.room);
    const dl::Room& room = RoomNumbered(light.room);
    const Point3* points = g_Rooms[r].points;
    bool seen = false;
    for (int f = 0; g_Rooms[r].faces[f].p[0] != -1; ++f) {
      const FaceRecord& face = g_Rooms[r].faces[f];
      bool floor = face.LightmapSlot != 0 && !face.FFlag;
      for (int c = 0; c < CornerCount(face) && floor; ++c) floor = fabsf(points[face.p[c]].y + room.box.y0) < 0.01f;
      if (!floor) continue;
      seen = true;
      const LightmapRecord& lightmap = g_Lightmaps[face.LightmapSlot];
      const uint8_t* pixels = SlotPixels(lightmap.data);
      ASSERT_NE(pixels, nullptr);
      int nearest = 0, farthest = 0;
      float best = 1e30f, worst = -1.0f;
      for (int c = 0; c < 4; ++c) {
        const Point3& p = points[face.p[c]];  // stored negated
        float dx = -p.x - light.position.x, dz = -p.z - light.position.z;
        float d = dx * dx + dz * dz;
        if (d < best) best = d, nearest = c;
        if (d > worst) worst = d, farthest = c;
      }
      // The texel of a point of the face: its (s, t) along the edges from corner 0 to 1 and
      // 0 to 3 carried over to the lightmap coordinates.
      auto texel = [&](float x, float z) {
        Point3 c0 = points[face.p[0]], c1 = points[face.p[1]], c3 = points[face.p[3]];
        float e1x = -(c1.x - c0.x), e1z = -(c1.z - c0.z), e2x = -(c3.x - c0.x), e2z = -(c3.z - c0.z);
        float px = x + c0.x, pz = z + c0.z;
        float s = (px * e1x + pz * e1z) / (e1x * e1x + e1z * e1z), t = (px * e2x + pz * e2z) / (e2x * e2x + e2z * e2z);
        const float* uv = face.LightmapUV;
        float u = uv[0] + s * (uv[2] - uv[0]) + t * (uv[6] - uv[0]);
        float v = uv[1] + s * (uv[3] - uv[1]) + t * (uv[7] - uv[1]);
        int ix = std::clamp((int)(u * lightmap.size), 0, lightmap.size - 1);
        int iy = std::clamp((int)(v * lightmap.size), 0, lightmap.size - 1);
        return (int)pixels[((size_t)iy * lightmap.size + ix) * 4];
      };
      auto corner = [&](int c) { return texel(-points[face.p[c]].x, -points[face.p[c]].z); };
      int below = texel(light.position.x, light.position.z);
      for (int c = 0; c < 4; ++c) EXPECT_GT(below, corner(c) + 10) << "light " << light.group << " corner " << c;
      EXPECT_GT(corner(nearest), corner(farthest) + 10) << "light " << light.group << " in room " << light.room;
      // Over a grid of floor points, a point clearly nearer the light is clearly brighter.
      const dl::Box& b = room.box;
      struct Sample {
        float distance;
        int value;
      };
      std::vector<Sample> samples;
      for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
          float x = b.x0 + 2 + (b.x1 - b.x0 - 4) * (float)i / 5, z = b.z0 + 2 + (b.z1 - b.z0 - 4) * (float)j / 5;
          float dx = x - light.position.x, dy = b.y0 - light.position.y, dz = z - light.position.z;
          samples.push_back({std::sqrt(dx * dx + dy * dy + dz * dz), texel(x, z)});
        }
      int wrong = 0;
      for (const Sample& a : samples)
        for (const Sample& c : samples)
          if (a.distance + 6.0f < c.distance && a.distance < light.range && a.value <= c.value) ++wrong;
      EXPECT_EQ(wrong, 0) << "light " << light.group << " in room " << light.room;
    }
    EXPECT_TRUE(seen) << "no lit floor in room " << light.room;
  }
  // The images read here go back as the level release gives them back.
  FreeLightmaps(0);
  for (const auto& slot : slots) EXPECT_EQ(SlotPixels(g_Lightmaps[slot.first].data), nullptr) << slot.first;
}

TEST_F(DemoLevelTest, MarkersLieInTheirRooms) {
  LoadSpawnScene((m_Folder + "SpawnPoints.lws").c_str());

  // The single-play start: the first point of list 0, the only one; placed as the spawn
  // placement does, at (x, 0.5 - y, z).
  const dl::Marker* start = nullptr;
  for (const dl::Marker& m : dl::kMarkers)
    if (m.kind == dl::kStart) start = &m;
  ASSERT_NE(start, nullptr);
  const Point3& p = g_RespawnPoints[0][0];
  float sx = p.x, sy = 0.5f - p.y, sz = p.z;
  EXPECT_NEAR(sx, start->position.x, 0.01f);
  EXPECT_NEAR(sz, start->position.z, 0.01f);
  EXPECT_EQ(RoomOf(sx, sy, sz), RoomIndex(start->room));
  EXPECT_EQ(RoomIndex(start->room), 0);
  // The player's body starts with its origin 4.6 above the spawn point and its feet 3.46 below
  // that: less than 2 above the floor, so the first landing is a short drop.
  const float feet = sy + 4.6f - 3.46f - dl::FloorBelow(start->room, start->position);
  EXPECT_GE(feet, 0.0f);
  EXPECT_LT(feet, 2.0f);
  // The spawns' null objects follow it in list 0, in their order; then the list's end.
  int entry = 1;
  for (const dl::Marker& m : dl::kMarkers) {
    if (m.kind != dl::kSpawn) continue;
    const Point3& q = g_RespawnPoints[0][entry++];
    EXPECT_NEAR(q.x, m.position.x, 0.01f) << m.name;
    EXPECT_NEAR(-q.y, m.position.y, 0.01f) << m.name;
    EXPECT_NEAR(q.z, m.position.z, 0.01f) << m.name;
  }
  EXPECT_EQ(g_RespawnPoints[0][entry].x, 0.0f);
  EXPECT_EQ(g_RespawnPoints[0][entry].y, 0.0f);
  EXPECT_EQ(g_RespawnPoints[0][entry].z, 0.0f);
  int teamA = 0, teamB = 0;

  // Heading 0 looks along -z: straight through an exit of the start room, whose opening takes
  // a standing body.
  bool through = false;
  const RoomRecord& first = g_Rooms[0];
  for (int k = 0; first.visibleRooms[k] != -1; ++k) {
    float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
    for (int c = 0; c < 4; ++c) {
      const float* q = &first.ExitCorners[k * 12 + c * 3];
      x0 = std::min(x0, -q[0]), x1 = std::max(x1, -q[0]);
      y0 = std::min(y0, -q[1]), y1 = std::max(y1, -q[1]);
      z0 = std::min(z0, -q[2]), z1 = std::max(z1, -q[2]);
    }
    float floor = RoomNumbered(start->room).box.y0;
    if (z1 - z0 < 0.01f && z0 < sz && x0 < sx && sx < x1 && y0 <= floor + 0.01f && y1 >= floor + 6.92f) through = true;
  }
  EXPECT_TRUE(through);

  // Triggers and covers: script entries at the marker, 4 to 5 above the floor under them for
  // triggers (a brush's top where one stands under the marker), at a crate's middle for those
  // that props set off.
  int triggers = 0, covers = 0;
  std::set<int> roomsWithTrigger;
  for (const dl::Marker& m : dl::kMarkers) {
    if (m.kind == dl::kTrigger || m.kind == dl::kCover) {
      const float* at = nullptr;
      for (int i = 0; i < g_TriggerCount; ++i)
        if (strcmp(g_Triggers[i].name, m.name) == 0) at = g_Triggers[i].centre;
      for (int i = 0; i < g_CoverCount; ++i)
        if (strcmp(g_Covers[i].name, m.name) == 0) at = g_Covers[i].position;
      ASSERT_NE(at, nullptr) << m.name;
      EXPECT_EQ(RoomOf(at[0], at[1], at[2]), RoomIndex(m.room)) << m.name;
      if (m.kind == dl::kTrigger) {
        float above = at[1] - dl::FloorBelow(m.room, {at[0], at[1], at[2]});
        if (m.byProps) {
          EXPECT_NEAR(above, dl::kCrateMiddle, 0.01f) << m.name;
        } else {
          EXPECT_GE(above, 4.0f) << m.name;
          EXPECT_LE(above, 5.0f) << m.name;
        }
        roomsWithTrigger.insert(m.room);
        ++triggers;
      } else {
        ++covers;
      }
    }
    // Team points: team A's from entry 0 and team B's from 128 in their order, stored as
    // (x, -y, z).
    if (m.kind == dl::kTeamA || m.kind == dl::kTeamB) {
      int entry = m.kind == dl::kTeamA ? teamA++ : 128 + teamB++;
      const Point3& t = g_RespawnPoints[1][entry];
      EXPECT_EQ(RoomOf(t.x, 0.5f - t.y, t.z), RoomIndex(m.room)) << m.name;
      EXPECT_NEAR(g_SpawnPoints[entry][1], m.heading, 0.01f) << m.name;
    }
  }
  EXPECT_EQ(g_TriggerCount, triggers);
  EXPECT_EQ(g_CoverCount, covers);
  // A trigger in every room (the console's "go" goes to a trigger's centre).
  EXPECT_EQ(roomsWithTrigger.size(), (size_t)dl::kRoomCount);
}

TEST_F(DemoLevelTest, LightsSoundsAndEmittersLieInTheirRooms) {
  LoadLightScene((m_Folder + "lights.lws").c_str());
  int statics = 0;
  for (const dl::Light& l : dl::kLights) {
    if (l.type != dl::kStatic) continue;
    ASSERT_FALSE(IsEndLight(g_StaticLights[statics]));
    const LightRecord& s = g_StaticLights[statics++];
    // Lights are stored as room points: the world point negated.
    EXPECT_EQ(RoomOf(-s.x, -s.y, -s.z), RoomIndex(l.room)) << l.group;
    EXPECT_NEAR(s.radius, l.range, 0.01f);
    EXPECT_EQ(s.colour[0], (int)(l.colour.r * 255.0f));
    EXPECT_EQ(s.type, 0);
  }
  EXPECT_TRUE(IsEndLight(g_StaticLights[statics]));
  EXPECT_EQ(g_RedAmbient, std::max(50, (int)(dl::kAmbient.r * 255.0f)));
  EXPECT_EQ(g_Fog.type, dl::kFogType);
  EXPECT_NEAR(g_Fog.start, dl::kFogStart, 0.01f);
  EXPECT_NEAR(g_Fog.end, dl::kFogEnd, 0.01f);

  // Sounds and emitters, read through the scene routines the loaders share: at their room
  // points (6X, -6Y, 6Z).
  auto readItems = [](const std::string& path, const char* keyword) {
    std::vector<std::pair<std::string, Point3>> items;
    EXPECT_TRUE(ReadSceneFile(path.c_str())) << path;
    while (SeekSceneKeyword(keyword)) {
      char name[256];
      ReadSceneLine(name, sizeof name);
      float values[3];
      if (!ReadSceneChannels(3, values)) break;
      items.push_back({name, {6.0f * values[0], -6.0f * values[1], 6.0f * values[2]}});
    }
    return items;
  };
  auto sounds = readItems(m_Folder + "sounds.lws", "LightName");
  ASSERT_EQ(sounds.size(), std::size(dl::kSounds));
  for (size_t i = 0; i < sounds.size(); ++i) {
    EXPECT_EQ(sounds[i].first, dl::kSounds[i].name);
    const Point3& at = sounds[i].second;
    EXPECT_EQ(RoomOf(-at.x, -at.y, -at.z), RoomIndex(dl::kSounds[i].room)) << sounds[i].first;
    // A sample outside the fixed table, so the sound manager loads it on demand, and there.
    for (const SoundTableRow& row : kSoundTable) EXPECT_STRCASENE(row.name, dl::kSounds[i].name);
    EXPECT_TRUE(vmtest::FileExists(vmtest::DataDir() + "/sound/" + sounds[i].first + ".wav")) << sounds[i].first;
  }
  auto emitters = readItems(m_Folder + "Particles.lws", "AddNullObject");
  ASSERT_EQ(emitters.size(), std::size(dl::kEmitters));
  for (size_t i = 0; i < emitters.size(); ++i) {
    EXPECT_EQ(emitters[i].first, dl::kEmitters[i].name);
    const Point3& at = emitters[i].second;
    EXPECT_EQ(RoomOf(-at.x, -at.y, -at.z), RoomIndex(dl::kEmitters[i].room)) << emitters[i].first;
  }

  // The path fields: squares no larger than the field size, each over the floor of a room
  // of the level's path-floor table.
  EXPECT_EQ(LoadAiPathField(m_Folder.c_str()), 1);
  const int fields = CountFaces(g_PathObject.faces, 100000);
  EXPECT_GT(fields, dl::kRoomCount);
  EXPECT_EQ(g_Pathfinder.m_FieldCount, fields);
  for (int f = 0; f < fields; ++f) {
    const FaceRecord& field = g_PathObject.faces[f];
    float cx = 0, cy = 0, cz = 0;
    for (int c = 0; c < 4; ++c) {
      const Point3& q = g_PathObject.points[field.p[c]];  // stored as room points
      cx -= q.x / 4, cy -= q.y / 4, cz -= q.z / 4;
      const Point3& n = g_PathObject.points[field.p[(c + 1) % 4]];
      EXPECT_LE(std::hypot(n.x - q.x, n.z - q.z), dl::kPathFieldSize + 0.01f) << f;
    }
    const int room = RoomOf(cx, cy + 1.0f, cz);
    ASSERT_GE(room, 0) << f;
    EXPECT_NE(std::find(std::begin(dl::kPathFloorRooms), std::end(dl::kPathFloorRooms), RoomNumber(room)),
              std::end(dl::kPathFloorRooms)) << f;
  }
}

// The room number of the path field's middle (-1 outside every room).
int FieldRoom(int f) {
  const FaceRecord& field = g_PathObject.faces[f];
  float cx = 0, cy = 0, cz = 0;
  for (int c = 0; c < 4; ++c) {
    const Point3& q = g_PathObject.points[field.p[c]];
    cx -= q.x / 4, cy -= q.y / 4, cz -= q.z / 4;
  }
  const int room = RoomOf(cx, cy + 1.0f, cz);
  return room < 0 ? -1 : RoomNumber(room);
}

// On the generated path fields: the field under a trigger lies in the trigger's room, and a
// route between two triggers runs through the rooms in doorway order (room 1 to the
// anti-gravity hall; room 4 through the hazard hall into the turret gallery).
TEST_F(DemoLevelTest, PathFieldsFindTheRoomsAndARouteThroughTheirDoorways) {
  ASSERT_EQ(LoadAiPathField(m_Folder.c_str()), 1);
  auto marker = [](const char* name) -> const dl::Marker* {
    for (const dl::Marker& m : dl::kMarkers)
      if (std::strcmp(m.name, name) == 0) return &m;
    return nullptr;
  };
  auto fieldAt = [&](const char* name) {
    const dl::Marker* m = marker(name);
    EXPECT_NE(m, nullptr) << name;
    if (!m) return -1;
    ActorRecord actor{};
    actor.SetPosition(m->position.x, m->position.y, m->position.z, 0);
    return FindAISquare(&actor, 0);
  };
  for (const char* name : {"Trigger_Room1", "Trigger_Room2", "Trigger_Room3", "Trigger_Room4", "Trigger_Room5",
                           "Trigger_Room6", "Trigger_Room7", "Trigger_Puzzle", "Trigger_AntiGrav",
                           dl::kHazardDoorMarker, dl::kHazardHallTrigger, dl::kTurretGalleryMarker}) {
    const int f = fieldAt(name);
    ASSERT_GE(f, 0) << name;
    EXPECT_EQ(FieldRoom(f), marker(name)->room) << name;
  }
  struct Route {
    const char* from;
    const char* to;
    std::vector<int> rooms;
  };
  const Route routes[] = {
      {"Trigger_Room1", "Trigger_AntiGrav", {1, 2, 3, 4, 14}},
      {"Trigger_Room4", dl::kTurretGalleryMarker, {4, 15, 16}},
      {dl::kTurretGalleryMarker, dl::kHazardDoorMarker, {16, 15}},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(std::string(route.from) + " to " + route.to);
    ObjectRecord mover;
    ActorRecord actor{};
    mover.view = &actor;
    const dl::Marker* start = marker(route.from);
    actor.SetPosition(start->position.x, start->position.y, start->position.z, 0);
    const int target = fieldAt(route.to);
    const int copied = FindSetPath(&mover, target);
    mover.view = nullptr;
    ASSERT_GT(copied, 1);
    EXPECT_EQ(mover.path[copied], -1);
    EXPECT_EQ(mover.path[copied - 1], target);
    std::vector<int> rooms;
    for (int i = 0; i < copied; ++i) {
      if (i > 0) EXPECT_TRUE(g_Pathfinder.Adjacent(mover.path[i - 1], mover.path[i])) << i;
      const int room = FieldRoom(mover.path[i]);
      if (rooms.empty() || rooms.back() != room) rooms.push_back(room);
    }
    EXPECT_EQ(rooms, route.rooms);
  }
}

#ifdef VM_GENDEMOLEVEL
// The generator writes only what is missing or older than itself, the same bytes every time.
TEST(DemoLevelGenerator, WritesOnlyWhatIsMissingAndTheSameBytes) {
  vmtest::TempDir dir;
  std::string command = std::string(VM_GENDEMOLEVEL) + " " + dir.path() + " > /dev/null";
  ASSERT_EQ(system(command.c_str()), 0);
  const std::string folder = dir / "LevelData/Mission001_Blackouts/";
  const std::string repo = vmtest::DataDir() + "/LevelData/Mission001_Blackouts/";
  for (const char* file : {"Geom/01Room1.lwo", "Geom/01Room4LM.lwo", "01Room2LM.tga", "Paths.lwo", "lights.lws"})
    EXPECT_EQ(vmtest::ReadFile(folder + file), vmtest::ReadFile(repo + file)) << file;

  std::string lightmap = folder + "01Room3LM.tga", scene = folder + "SpawnPoints.lws";
  std::string bytes = vmtest::ReadFile(lightmap);
  vmtest::WriteFile(scene, "kept");  // newer than the tool: left alone
  ASSERT_EQ(remove(lightmap.c_str()), 0);
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_EQ(vmtest::ReadFile(lightmap), bytes);
  EXPECT_EQ(vmtest::ReadFile(scene), "kept");
}
#endif

}  // namespace
