// The frame's room visibility: the portal walk, the box pass, the room lookups by point and
// the light selection for rooms and objects.
#include "world/portals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/editorstate.h"
#include "fx/fx.h"
#include "player/player.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/window.h"
#include "world/geometry.h"
#include "world/objmanager.h"
#include "world/world.h"
#include "platform/gfx/gfx.h"
#include "render/render.h"
#include "ui/text.h"
#include "ui/ui.h"
#include <cstdio>

// Works out which rooms the viewer can see, draws them and picks the lights for rooms and objects.
// BuildVisibleRoomAndDoCollision settles the viewer's room first and then fills g_VisibleRooms,
// either by walking through the exits with an ever narrower screen window or by testing the rooms'
// projected boxes. RenderLevel and FindRoomBoundsAt read that list up to its null entry, so it
// must be built before they run. The walk keeps its depth, start room and previous room in
// globals, which PortalTraverse restores as it returns.
RoomRecord* g_VisibleRooms[kMaxRooms + 1] = {};
int32_t g_VisibleRoomCount = 0;
// -10 means that no walk has begun. A finished walk leaves 0 here, so -10 must be set again before
// the next one, or PortalTraverse would skip its setup.
int32_t g_PortalDepth = -10;
int32_t g_PortalStartRoom = 0;
int32_t g_PortalVisits = 0;
int32_t g_PortalFromRoom = -1;
int32_t g_EditPortalFlag = 0;
int32_t g_EditVisibleListMode = 0;
int32_t g_EditSecondRoom = -1;
// Nonzero selects the portal walk and the box lookup of the viewer's room; zero selects the box
// pass.
int g_VisibleRoomsGameMode = 0;

void BeginActorCollision(ActorRecord* actor);

namespace {

// The exit polygon (four corners and up to four crossing points), its projection, and the
// eight box corners, each with its end point.
Point3 s_ExitPoints[9];
Point3 s_ExitScreen[9];
Point3 s_BoxPoints[9];
Point3 s_BoxScreen[9];

// The table ends at the first room without points, so rooms behind a gap are not counted.
int RoomTableCount() {
  int n = 0;
  while (n < kMaxRooms && g_Rooms[n].points) ++n;
  return n;
}

// Keeps the null entry behind the last room; the array is one longer than the table to hold it. A
// room that no longer fits is dropped.
void AppendVisible(RoomRecord* room) {
  if (g_VisibleRoomCount >= kMaxRooms) return;
  g_VisibleRooms[g_VisibleRoomCount++] = room;
  g_VisibleRooms[g_VisibleRoomCount] = nullptr;
}

// The shake grows with the square of its intensity: 0.5 gives 3.75 times the offset, 1.0 gives 15
// times.
float ShakeTerm(const ActorRecord& a, int axis) {
  return a.m_ShakeIntensity * a.m_ShakeIntensity * a.m_ShakeOffset[axis] * 15.0f;
}
float ViewYaw(const ActorRecord& a) { return a.m_ViewAngles[1] + ShakeTerm(a, 1); }
float ViewPitch(const ActorRecord& a) { return a.m_ViewAngles[0] + a.m_BreathOffset + ShakeTerm(a, 0); }

// The widest window each room's exits were walked with in this frame's walk, and the depth of
// that walk. A chain that reaches the room with a window inside it, at no greater depth, can
// show nothing that walk did not: it ends at the room. A chain that widens it walks the room's
// exits again with the widened window (the bounding rectangle of both), so each room is walked
// a few times at most instead of once per chain of rooms that leads to it. Entries count only
// when their stamp is the walk's.
struct WalkedWindow {
  uint32_t stamp = 0;
  int32_t depth = 0;
  float left = 0, right = 0, top = 0, bottom = 0;
};
WalkedWindow s_Walked[kMaxRooms];
// A new stamp for each walk makes the entries of earlier walks void without clearing the table. 0
// marks an entry as unused and is never a walk's stamp.
uint32_t s_WalkStamp = 0;

// Whether a walk of the room's exits with (left..right, top..bottom) at depth can show more
// than the walks before it; when so, window becomes the window to walk with (the union's
// bounding rectangle) and is kept.
bool WidensWalkedWindow(int room, int depth, float& left, float& right, float& top, float& bottom) {
  WalkedWindow& w = s_Walked[room];
  if (w.stamp == s_WalkStamp) {
    const bool inside = left >= w.left && right <= w.right && top >= w.top && bottom <= w.bottom;
    // A window inside the old one still counts when the depth is smaller, because the chain can
    // then go on through more rooms before it meets the depth limit.
    if (inside && depth >= w.depth) return false;
    // A room walked with 100..200 and reached again with 150..300 is walked with 100..300. The
    // parameters are references, so the caller goes on with the widened window.
    left = std::min(left, w.left), right = std::max(right, w.right);
    top = std::min(top, w.top), bottom = std::max(bottom, w.bottom);
  }
  w = WalkedWindow{s_WalkStamp, depth, left, right, top, bottom};
  return true;
}

// Adds the rectangle to the room's list; beyond the tenth the tenth grows to hold it.
void StoreRect(RoomRecord& room, float left, float right, float top, float bottom) {
  int count = room.PortalRectCount;
  if (count < 0) count = 0;
  if (count < kMaxPortalRects) {
    float* mn = &room.PortalRectMin[count * 3];
    float* mx = &room.PortalRectMax[count * 3];
    mn[0] = left, mn[1] = top, mn[2] = 0.0f;
    mx[0] = right, mx[1] = bottom, mx[2] = 0.0f;
    room.PortalRectCount = (int16_t)(count + 1);
    return;
  }
  float* mn = &room.PortalRectMin[(kMaxPortalRects - 1) * 3];
  float* mx = &room.PortalRectMax[(kMaxPortalRects - 1) * 3];
  // The grown rectangle also covers the gap between the two: 0..50 joined with 80..90 becomes
  // 0..90.
  mn[0] = std::min(mn[0], left), mn[1] = std::min(mn[1], top);
  mx[0] = std::max(mx[0], right), mx[1] = std::max(mx[1], bottom);
}

// Box holds the maximum before the minimum on each axis. The margins widen the box on both sides,
// and the shared test box is overwritten by each call.
bool PointInRoomBox(const RoomRecord& room, float x, float y, float z, float wx, float wy, float wz) {
  g_TestBoxMin[0] = room.Box[1] - wx, g_TestBoxMax[0] = room.Box[0] + wx;
  g_TestBoxMin[1] = room.Box[3] - wy, g_TestBoxMax[1] = room.Box[2] + wy;
  g_TestBoxMin[2] = room.Box[5] - wz, g_TestBoxMax[2] = room.Box[4] + wz;
  return PointInTestBoxXYZ(x, y, z) != 0;
}

// The end of a light list among its first 50 records, or -1 when it has none there.
int LightListEnd(const LightRecord* list) {
  for (int i = 0; i < kLightListEntries; ++i)
    if (IsEndLight(list[i])) return i;
  return -1;
}

// Moves the first ten records up by one, with memmove because the ranges overlap. Returns 2 for a
// light put in front, where AppendLight returns 1 for one put at the end.
int PutSunFirst(const LightRecord* light, LightRecord* list) {
  std::memmove(&list[1], &list[0], sizeof(LightRecord) * 10);
  list[0] = *light;
  return 2;
}

// The new light takes the place of the end mark, so a new mark has to be written behind it.
int AppendLight(const LightRecord* light, LightRecord* list, int end) {
  list[end] = *light;
  list[end + 1].radius = -1.0f;
  return 1;
}

}  // namespace

// What is added to the actor's height to get the eye. A landing dips it by m_LandDepth at most,
// when the phase is a quarter turn, and m_LifeFactor scales the whole sum: at 0 the eye sits at
// the actor's position.
float EyeHeightTerm(const ActorRecord& a) {
  if (a.m_CutsceneMode) return 0.0f;
  return (a.m_ViewHeight + a.m_BobOffset - std::sin(a.m_LandPhase) * a.m_LandDepth) * a.m_LifeFactor;
}

// Leaves the 2D projection and the changed render states in place; later drawing has to set its
// own.
void DrawDebugOutline(const Point3* corners, uint32_t colour) {
  RenderClass* render = GetRender();
  if (!render || !corners) return;
  render->SetOrthoProjection2D();
  GfxSetTexture(0, nullptr);
  render->SetRenderState(kGfxRsLighting, 0);
  render->SetRenderState(kGfxRsZWriteEnable, 1);
  render->SetRenderState(kGfxRsZEnable, 0);
  render->SetRenderState(kGfxRsAlphaBlendEnable, 0);
  render->SetRenderState(kGfxRsAlphaTestEnable, 0);
  render->SetRenderState(kGfxRsCullMode, kGfxCullNone);
  render->SetRenderState(kGfxRsStencilEnable, 0);
  SVertexT* v = render->D3D_GetVertexBuffer(5);
  if (!v) return;
  for (int i = 0; i < 5; ++i) {
    // The fifth vertex takes corner 0 again, which closes the outline with four lines.
    const Point3& p = corners[i & 3];
    v[i] = SVertexT{};
    v[i].x = p.x;
    v[i].y = p.y;
    v[i].z = 0.0f;
    v[i].color = colour;
  }
  render->UnlockVertexBuffer();
  GfxDrawPrimitive(kGfxPtLineStrip, 0, 4);
}

void BuildVisibleRoomAndDoCollision(ActorRecord* eye) {
  if (!eye) return;
  eye->m_VisibilityWords[0] = eye->m_VisibilityWords[1] = 0;
  // The portal walk starts from the room found here, and the box pass treats that room apart, so
  // this comes before both.
  FindViewerRoom(eye, g_VisibleRoomsGameMode != 0);
  static ProfileTimer* timer = CreateProfileTimer("g_TimePortals");
  timer->Start();
  if (g_VisibleRoomsGameMode)
    BuildVisibleRoomsByPortals();
  else
    BuildVisibleRoomsByBoxes();
  timer->Stop();
}

void FindViewerRoom(ActorRecord* actor, int useBoxes) {
  if (!actor) return;
  for (int pass = 0; pass < 2; ++pass) {
    // Set before the call so that the collision code can tell the two passes apart.
    actor->m_RoomSearchPass = pass;
    BeginActorCollision(actor);
    if (!useBoxes) continue;
    const int count = RoomTableCount();
    // There is no early exit: if the boxes of rooms 3 and 5 both hold the actor, room 5 wins. If
    // none does, the room index stays as the collision step left it.
    for (int r = 0; r < count; ++r)
      if (PointInRoomBox(g_Rooms[r], -actor->m_Position[0], -actor->m_Position[1], -actor->m_Position[2], 0.0f, 0.0024f, 0.0f))
        actor->m_RoomIndex = r;
  }
}

void BuildVisibleRoomsByPortals() {
  const int count = RoomTableCount();
  for (int r = 0; r < count; ++r) {
    // An exit's state is 0 while it has not been judged, 1 once it was walked through and 2 when
    // it was rejected as out of view.
    std::memset(g_Rooms[r].PortalState, 0, sizeof(g_Rooms[r].PortalState));
    g_Rooms[r].VisibleThisFrame = 0;
  }
  g_PortalDepth = -10;
  g_VisibleRoomCount = 0;
  g_VisibleRooms[0] = nullptr;
  const int start = g_Viewer.m_RoomIndex;
  // Without a valid room the list stays empty and RenderLevel draws no rooms.
  if (start < 0 || start >= count) return;
  PortalTraverse(start, g_ScreenGeometry.viewLeft, g_ScreenGeometry.viewRight, 0.0f,
                 g_ScreenGeometry.screenHeightF);
}

void PortalTraverse(int roomIndex, float left, float right, float top, float bottom) {
  if (roomIndex < 0 || roomIndex >= kMaxRooms || !g_Rooms[roomIndex].points) return;
  if (g_PortalDepth == -10) {
    if (g_ShowPortals) LogLevel(1, "Start Portals >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>><");
    g_PortalStartRoom = roomIndex;
    g_PortalDepth = 0;
    g_PortalFromRoom = -1;
    g_VisibleRoomCount = 0;
    g_VisibleRooms[0] = nullptr;
    g_PortalVisits = 0;
    // When the counter wraps to 0, old entries could match a coming stamp, so they are all cleared
    // and counting starts again at 1.
    if (++s_WalkStamp == 0) {
      for (WalkedWindow& w : s_Walked) w.stamp = 0;
      s_WalkStamp = 1;
    }
  } else if (g_PortalDepth > 7) {
    // The start room runs at depth 1 and a call made at depth 8 ends here, so a chain holds eight
    // rooms at most.
    return;
  }
  ++g_PortalVisits;
  ++g_PortalDepth;
  RoomRecord& room = g_Rooms[roomIndex];
  // Only the first visit of a frame lists the room and drops its old rectangles; later visits just
  // add theirs.
  if (!room.VisibleThisFrame) {
    if (g_ShowPortals) LogLevel(1, "Rendered Room %d  Name: %s", roomIndex, room.name);
    AppendVisible(&room);
    room.PortalRectCount = 0;
  }
  // Stored before the window test, so a chain that ends at this room still leaves its rectangle,
  // and with its own window, not the widened one.
  StoreRect(room, left, right, top, bottom);
  room.VisibleThisFrame = 1;
  if (!WidensWalkedWindow(roomIndex, g_PortalDepth, left, right, top, bottom)) {
    --g_PortalDepth;
    return;
  }

  const ActorRecord& eye = g_Viewer;
  const float eyeY = eye.m_Position[1] + EyeHeightTerm(eye);
  for (int k = 0; k < kMaxVisibleRooms && room.visibleRooms[k] != -1; ++k) {
    const int n = room.visibleRooms[k];
    if (n < 0 || n >= kMaxRooms) continue;  // names no room of the table
    // The walk does not go back to the start room or straight back to the room it came from.
    // Longer loops end through the window test or the depth limit.
    if (n == g_PortalStartRoom || n == g_PortalFromRoom) continue;
    const float* c = &room.ExitCorners[k * 12];
    // Counted lists: a corner may lie on (-1, -1, -1), before or after a step.
    for (int i = 0; i < 4; ++i) s_ExitPoints[i] = {c[i * 3], -c[i * 3 + 1], c[i * 3 + 2]};
    TranslatePointList(s_ExitPoints, 4, eye.m_Position[0], -eyeY, eye.m_Position[2], s_ExitPoints);
    RotatePointListY(s_ExitPoints, 4, ViewYaw(eye), s_ExitPoints);
    RotatePointListX(s_ExitPoints, 4, -ViewPitch(eye), s_ExitPoints);
    int npts = 4;
    // Each edge that passes through the eye plane adds its crossing point, so an exit partly
    // behind the viewer is also judged where it meets that plane. A corner exactly on the plane
    // adds none.
    for (int e = 0; e < 4; ++e) {
      const Point3& p0 = s_ExitPoints[e];
      const Point3& p1 = s_ExitPoints[(e + 1) & 3];
      if ((p0.z < 0.0f && p1.z > 0.0f) || (p0.z > 0.0f && p1.z < 0.0f)) {
        Point3 hit;
        if (ClipSegmentAtEyePlane(p0, p1, &hit)) s_ExitPoints[npts++] = hit;
      }
    }
    TransformViewPointList(s_ExitPoints, npts, s_ExitScreen);

    // An exit is rejected only when all its points miss on the same side. One whose points miss on
    // different sides is kept, since it may still span the window.
    bool allRight = true, allLeft = true, allBelow = true, allAbove = true, allBehind = true;
    float minX = s_ExitScreen[0].x, maxX = minX, minY = s_ExitScreen[0].y, maxY = minY;
    for (int i = 0; i < npts; ++i) {
      const Point3& s = s_ExitScreen[i];
      allRight = allRight && s.x > right;
      allLeft = allLeft && s.x < left;
      allBelow = allBelow && s.y > bottom;
      allAbove = allAbove && s.y < top;
      allBehind = allBehind && s_ExitPoints[i].z < 0.0f;
      minX = std::min(minX, s.x), maxX = std::max(maxX, s.x);
      minY = std::min(minY, s.y), maxY = std::max(maxY, s.y);
    }
    if (allRight || allLeft || allBelow || allAbove || allBehind) {
      room.PortalState[k] = 2;
      continue;
    }
    // The next window is the part of the exit's rectangle inside this one: 120..900 seen through
    // 200..640 gives 200..640.
    maxX = std::min(maxX, right), minX = std::max(minX, left);
    maxY = std::min(maxY, bottom), minY = std::max(minY, top);
    // The walk below reuses the projection lists: the outline keeps its own copy.
    const Point3 outline[4] = {s_ExitScreen[0], s_ExitScreen[1], s_ExitScreen[2], s_ExitScreen[3]};
    const int from = g_PortalFromRoom;
    g_PortalFromRoom = roomIndex;
    PortalTraverse(n, minX, maxX, minY, maxY);
    // The remaining exits of this room are compared with the room it was entered from, so that
    // value must be back before the loop goes on.
    g_PortalFromRoom = from;
    room.PortalState[k] = 1;
    if (g_ShowPortals) {
      // The passed exit's outline: white from the start room, else transparent white.
      if (RenderClass* render = GetRender()) render->SetPerspectiveProjection(0.3f, 500.0f, false);
      // The depth is back at this room's own value here, and 1 is the start room.
      DrawDebugOutline(outline, g_PortalDepth == 1 ? 0xFFFFFFFFu : 0x00FFFFFFu);
    }
  }
  --g_PortalDepth;
}

void BuildVisibleRoomsByBoxes() {
  const float farValue = g_EditPortalFlag ? 30.0f : 400.0f;
  g_ScreenGeometry.roomDepthConstant = farValue;
  g_VisibleRoomCount = 0;
  g_VisibleRooms[0] = nullptr;
  const ActorRecord& eye = g_Viewer;
  const float eyeY = eye.m_Position[1] + EyeHeightTerm(eye);
  const int count = RoomTableCount();
  const float W = g_ScreenGeometry.viewRight, L = g_ScreenGeometry.viewLeft, H = g_ScreenGeometry.screenHeightF;
  for (int r = 0; r < count; ++r) {
    // In this mode only the second room is tested; the viewer's room is still added at the end.
    if (g_EditVisibleListMode && r != g_EditSecondRoom) continue;
    RoomRecord& room = g_Rooms[r];
    // The bits of i pick the side on x, y and z: corner 5 takes Box[1], Box[2] and Box[5].
    for (int i = 0; i < 8; ++i)
      s_BoxPoints[i] = {room.Box[(i & 1) ? 1 : 0], room.Box[(i & 2) ? 3 : 2], room.Box[(i & 4) ? 5 : 4]};
    TranslatePointList(s_BoxPoints, 8, eye.m_Position[0], eyeY, eye.m_Position[2], s_BoxPoints);
    RotatePointListY(s_BoxPoints, 8, ViewYaw(eye), s_BoxPoints);
    RotatePointListX(s_BoxPoints, 8, ViewPitch(eye), s_BoxPoints);
    float nearest = farValue;
    for (int i = 0; i < 8; ++i) nearest = std::min(nearest, s_BoxPoints[i].z);
    // A nearest corner at depth 35 gives 15. Anything below 20.5, such as a box reaching behind
    // the eye, gives 0.5, and anything above 40 gives 20.
    room.NearDistance = std::clamp(nearest - 20.0f, 0.5f, 20.0f);
    TransformPointList(s_BoxPoints, 8, s_BoxScreen);
    // The viewer's room needs no test and is appended after the loop; skipping it here keeps it
    // from being listed twice. Its near distance is already set.
    if (r == eye.m_RoomIndex) continue;
    // Each flag asks whether at least one corner is within that limit, so a room is dropped only
    // when all eight lie beyond the same one.
    bool xRight = false, xLeft = false, yBottom = false, yTop = false, zNear = false, zFar = false;
    for (int i = 0; i < 8; ++i) {
      const Point3& s = s_BoxScreen[i];
      xRight |= s.x <= W, xLeft |= s.x >= L, yBottom |= s.y <= H, yTop |= s.y >= 0.0f;
      zNear |= s_BoxPoints[i].z >= 1.0f, zFar |= s_BoxPoints[i].z <= farValue;
    }
    if (xRight && xLeft && yBottom && yTop && zNear && zFar) AppendVisible(&room);
  }
  if (eye.m_RoomIndex >= 0 && eye.m_RoomIndex < count) AppendVisible(&g_Rooms[eye.m_RoomIndex]);
}

// Takes an actor's position, whose signs are opposite to the room boxes'. Returns the place in
// g_VisibleRooms, where FindRoomAt returns a room number.
int FindRoomBoundsAt(float x, float y, float z, float ex, float ey, float ez) {
  for (int i = 0; i < kMaxRooms && g_VisibleRooms[i]; ++i)
    if (PointInRoomBox(*g_VisibleRooms[i], -x, -y, -z, 0.8f + ex, 0.8f + ey, 0.8f + ez)) return i;
  return -1;
}

// Searches the whole table, visible or not, with coordinates in the boxes' own signs. The first
// room that fits wins, and only the height gets the extra 0.8.
int FindRoomAt(float x, float y, float z, float ex, float ey, float ez) {
  const int count = RoomTableCount();
  for (int r = 0; r < count; ++r)
    if (PointInRoomBox(g_Rooms[r], x, y, z, ex, ey + 0.8f, ez)) return r;
  return -1;
}

int AddLightToRoom(RoomRecord* room, const LightRecord* light, LightRecord* list) {
  if (!room || !light || !list) return 0;
  const bool sun = light->type == kSunLightType;
  if (sun && !room->Sunroom) return 0;
  const int end = LightListEnd(list);
  if (end < 0) return 0;  // full: nothing may go behind the fiftieth record
  if (sun) return PutSunFirst(light, list);
  // A light belongs to a room only when it lies inside the room's box; its radius plays no part
  // here.
  if (PointInRoomBox(*room, light->x, light->y, light->z, 0.0f, 0.0f, 0.0f)) return AppendLight(light, list, end);
  return 0;
}

int AddLightToObject(ActorRecord* actor, const LightRecord* light, LightRecord* list) {
  if (!actor || !light || !list) return 0;
  if (light->type == kSunLightType) {
    const int r = actor->m_RoomIndex;
    if (r < 0 || r >= kMaxRooms || !g_Rooms[r].Sunroom) return 0;
  }
  const int end = LightListEnd(list);
  if (end < 0) return 0;
  if (light->type == kSunLightType) return PutSunFirst(light, list);
  float e = 0.0f;
  if (actor->m_Object) e = std::max({actor->m_Object->size[0], actor->m_Object->size[1], actor->m_Object->size[2]});
  // Actor positions have the opposite sign to light positions, so adding them gives the
  // difference: a light at 5 and an actor stored at -3 are 2 apart.
  const double dx = (double)light->x + actor->m_Position[0], dy = (double)light->y + actor->m_Position[1], dz = (double)light->z + actor->m_Position[2];
  const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The object's largest size extends the light's reach: radius 4 and size 3.6 light it up to a
  // distance of 6.
  if (distance <= (double)light->radius + e / 1.8) return AppendLight(light, list, end);
  return 0;
}

// Draws in list order: the portal walk puts the viewer's room first, the box pass puts it last. In
// a menu nothing is drawn unless a menu level is active.
void RenderLevel() {
  if (g_MenuState != 0 && g_MenuLevelActive == 0) return;
  int drawn = 0;
  g_EditProjectedRoom = nullptr;
  GetRender()->BeginRoomGlowBatch();
  for (int i = 0; i < kMaxRooms && g_VisibleRooms[i]; ++i) {
    GetRender()->RoomRender(g_VisibleRooms[i], 0, g_Textures, 1);
    ++drawn;
  }
  GetRender()->EndRoomGlowBatch();
  EditorRenderLevelStep();
  static const unsigned char white[4] = {255, 255, 255, 255};
  char line[96];
  std::snprintf(line, sizeof line, "Rooms Rendered: %d", drawn);
  ScreenTexts.PrintDebug(line, 350, 10, white, kFontSmall, 0);
  std::snprintf(line, sizeof line, "Particles rendered: %d  Num Psys %d", g_ParticleSystems.m_DrawnParticles,
                (int)g_ParticleSystems.m_Live.size());
  ScreenTexts.PrintDebug(line, 0, 10, white, kFontSmall, 0);
}
