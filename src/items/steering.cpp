// The steering of the hunting items (blast orbs and drones) along the route of AI path fields
// that the path finder wrote into their object.
#include "items/itemclasses.h"
#include "player/player.h"
#include "shell/gameclock.h"
#include "world/geometry.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

constexpr float kDroneAimHeight = 4.0f;
constexpr int kRouteEntries = 199;  // entries with a successor in the 200 of a route

enum class Found { Steered, NotOnRoute, ShortRoute };

// The point of the path object, null for an index naming none.
const Point3* RoutePoint(int index) {
  if (!g_PathObject.points || index < 0 || index >= g_PathObject.pointCount) return nullptr;
  return &g_PathObject.points[index];
}

bool IsField(int field) { return field >= 0 && field < g_Pathfinder.m_FieldCount; }

// The common step; aimHeight raises the aim point above the edge. *onField tells whether the
// object's actor was found on a field.
Found Steer(ObjectRecord* object, float aimHeight, float moveDir[3], bool* onField) {
  *onField = false;
  if (!object) return Found::ShortRoute;
  object->m_PathMove[0] = object->m_PathMove[1] = object->m_PathMove[2] = 0;
  if (!object->view || !g_PathObject.points || g_PathObject.pointCount <= 0) return Found::ShortRoute;
  const int cur = FindAISquare(object->view, 0);
  if (cur == -1) return Found::ShortRoute;
  *onField = true;
  object->m_PathField = (int16_t)cur;
  int i = 0;
  for (; i < kRouteEntries; ++i) {
    const int a = object->path[i], n = object->path[i + 1];
    // An entry naming no field ends the search as the end mark does.
    if (!IsField(a) || !IsField(n)) break;
    if (a != cur) continue;
    const FaceRecord& fa = g_PathObject.faces[a];
    const FaceRecord& fn = g_PathObject.faces[n];
    int shared[8];
    int count = 0;
    for (int k = 0; k < 4; ++k)
      for (int m = 0; m < 4; ++m) {
        const int other = (m == 3 && fa.p[3] == -1) ? -2 : fa.p[m];
        if (fn.p[k] == other) shared[count++] = fn.p[k];
      }
    // Fewer than two shared points: the missing entry reads as point 0.
    const Point3* s0 = RoutePoint(count > 0 ? shared[0] : 0);
    const Point3* s1 = RoutePoint(count > 1 ? shared[1] : 0);
    if (!s0 || !s1) break;
    object->m_PathStep = (int16_t)i;
    const float* pos = object->view->m_Position;
    const Point3 p = {-pos[0], -pos[1], -pos[2]};
    Point3 c;
    ClosestPointOnSegment(*s0, *s1, p, &c);
    c.y -= aimHeight;
    Point3 dir = {-c.x - pos[0], -c.y - pos[1], -c.z - pos[2]};
    NormalizeVector(dir, &dir);
    moveDir[0] = dir.x, moveDir[1] = dir.y, moveDir[2] = dir.z;
    return Found::Steered;
  }
  return i == 0 ? Found::ShortRoute : Found::NotOnRoute;
}

}  // namespace

bool cItemBlastorb::FollowPath() {
  static ProfileTimer* timer = CreateProfileTimer("  g_TimeHandleDronesMove");
  timer->Start();
  bool onField = false;
  const Found found = Steer(m_Object, 0.0f, m_MoveDir, &onField);
  timer->Stop();
  return found == Found::Steered;
}

bool cItemDrone::FollowPath() {
  static ProfileTimer* timer = CreateProfileTimer("  g_TimeHandleDronesMove");
  timer->Start();
  bool onField = false;
  const Found found = Steer(m_Object, kDroneAimHeight, m_MoveDir, &onField);
  timer->Stop();
  return found == Found::Steered || (onField && found == Found::NotOnRoute);
}
