// The wall and object collision of one actor against the faces of nearby placed objects.
#include "world/wallcollision.h"

#include <cmath>
#include <cstring>

#include "anim/anim.h"
#include "anim/lws.h"
#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "items/items.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "world/geometry.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/roomsurfaces.h"

// Each contact keeps a raw pointer to its face, so the list is valid only while the face buffer it
// was collected from neither grows nor is cleared.
std::vector<WallContact> g_WallContacts;
ActorRecord* g_CollisionActor = nullptr;
// CheckCollision_Wall stores the radius and height offset of its latest call here, and
// ResolveWallContacts works with those values.
float g_CollisionRadius = 0.0f;
float g_CollisionHeightOffset = 0.0f;
int32_t g_WallGroundFlag = 0;
// Written only for floors steeper than a world normal y of 0.8; on other surfaces the previous
// value stays.
float g_WallSlopeFactor = 0.0f;
CollisionGeometry g_CollisionGeometry;

namespace {

// Upper bound on the pushes of one ResolveWallContacts call. Contacts that push the centre back
// and forth between them would otherwise keep the loop running.
constexpr int kResolveRounds = 90;

// The edge planes a selector uses: indices into the face's six edge planes.
int EdgesOf(const FaceRecord* face, int selector, int edges[4]) {
  // A triangle uses edge planes 0 to 2 whatever the selector says, because planes 3 to 5 belong to
  // the second triangle of a quad.
  if (face->p[3] == -1 || selector == 0) {
    edges[0] = 0, edges[1] = 1, edges[2] = 2;
    return 3;
  }
  if (selector == 1) {
    edges[0] = 3, edges[1] = 4, edges[2] = 5;
    return 3;
  }
  // Planes 2 and 3 both lie on the diagonal p0-p2. They are left out here, so the inside of a flat
  // quad is not split by a border.
  edges[0] = 0, edges[1] = 1, edges[2] = 4, edges[3] = 5;  // p0-p1, p1-p2, p2-p3, p3-p0
  return 4;
}

// The corner indices (into the face's p) of edge plane k.
void EdgeCorners(int k, int* a, int* b) {
  static const int kCorners[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 2}, {2, 3}, {3, 0}};
  *a = kCorners[k][0];
  *b = kCorners[k][1];
}

// The plane of the selector: triangle 2's for selector 1, triangle 1's otherwise.
void PlaneOf(const FaceRecord* face, int selector, Point3* normal, float* distance) {
  if (selector == 1 && face->p[3] != -1) {
    *normal = {face->Normal2[0], face->Normal2[1], face->Normal2[2]};
    *distance = face->PlaneDistance2;
  } else {
    *normal = {face->Normal1[0], face->Normal1[1], face->Normal1[2]};
    *distance = face->PlaneDistance1;
  }
}

Point3 Negated(const float v[3]) { return {-v[0], -v[1], -v[2]}; }

// The subject's sphere centre in the geometry's frame.
Point3 SubjectPoint() {
  // The geometry holds negated world coordinates, so the centre is negated as a whole, after the
  // height offset has been added. An actor at height 2 with offset 0.5 gives y = -2.5.
  const ActorRecord* a = g_CollisionActor;
  return {-a->m_Position[0], -(a->m_Position[1] + g_CollisionHeightOffset), -a->m_Position[2]};
}

// Appends a contact, or overwrites the last one when replaceSameFace is set and it belongs to
// the same face. False when the list is full (logged once per call through *logged).
bool RecordContact(const WallContact& contact, bool replaceSameFace, bool* logged) {
  // This comes before the check for a full list, so a crossing contact can still replace the
  // touching contact of its own face when no slot is left.
  if (replaceSameFace && !g_WallContacts.empty() && g_WallContacts.back().face == contact.face) {
    g_WallContacts.back() = contact;
    return true;
  }
  if ((int)g_WallContacts.size() >= kMaxWallContacts) {
    if (!*logged) {
      *logged = true;
      LogDebug("CheckCollision_Wall : more than %d contacts; the rest are left out", kMaxWallContacts);
    }
    return false;
  }
  g_WallContacts.push_back(contact);
  return true;
}

// Turns p with the angles of the object's actor in the object's rotation order.
Point3 TurnLikeObject(Point3 p, const ObjectRecord* object) {
  const ActorRecord* a = object->view;
  // The shake grows with the square of its intensity: intensity 0.5 gives 0.25 * 15 = 3.75, so an
  // offset of 0.2 adds 0.75 to the angle. Pitch and heading take the shake, bank does not.
  const float s2 = a->m_ShakeIntensity * a->m_ShakeIntensity * 15.0f;
  const float pitch = a->m_BodyAngles[0] + a->m_BreathOffset + s2 * a->m_ShakeOffset[0];
  const float heading = a->m_BodyAngles[1] + s2 * a->m_ShakeOffset[1];
  const float bank = a->m_BodyAngles[2];
  // The three branches differ in the order of the axes, and the last one also negates pitch.
  // Rotations do not commute, so swapping two calls turns the object another way.
  if (object->HasBody) {
    RotateVectorX(p, pitch, &p);
    RotateVectorY(p, heading, &p);
    RotateVectorZ(p, bank, &p);
  } else if (object->type >= 97) {
    RotateVectorZ(p, bank, &p);
    RotateVectorX(p, pitch, &p);
    RotateVectorY(p, heading, &p);
  } else {
    RotateVectorY(p, heading, &p);
    RotateVectorX(p, -pitch, &p);
    RotateVectorZ(p, bank, &p);
  }
  return p;
}

// Adds the object's faces to the geometry: a character's box, else its prop model's collision
// meshes. False when the face buffer is full.
bool GatherObject(CollisionGeometry& g, const ObjectRecord* o, bool* logged) {
  auto refuse = [logged] {
    if (!*logged) {
      *logged = true;
      LogDebug("CheckObjectsCollision : more than %d faces; the rest are left out", kMaxCollisionFaces);
    }
    return false;
  };
  // Face corners are indices into the whole shared point buffer, so everything this object adds is
  // offset by the number of points already there.
  const int base = (int)g.PointCount();
  if (o->IsCharacter) {
    const float hx = o->size[0] / 2, hy = o->size[1] / 2, hz = o->size[2] / 2;
    for (int i = 0; i < 8; ++i) {
      // Corners 0 to 3 go round the rectangle at -hz and 4 to 7 repeat it at +hz; kQuads relies on
      // this numbering.
      const bool x = i == 1 || i == 2 || i == 5 || i == 6, y = (i & 3) >= 2, z = i >= 4;
      g.AddPoint({x ? hx : -hx, y ? hy : -hy, z ? hz : -hz});
    }
    static const int kQuads[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 4, 5, 1}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}};
    for (const auto& q : kQuads)
      if (!g.AddFace(base + q[0], base + q[1], base + q[2], base + q[3])) return refuse();
    return true;
  }
  // An object without a model slot adds no faces but still returns true, because false would end
  // the gathering for all later objects.
  if (o->type < 0 || o->type >= kPropModelSlots) return true;
  const PropModel& model = g_PropModels[o->type];
  const int lod = PropCollisionLod(model.lodCount);
  const float scale = model.worldScaled ? 1.0f : g_WorldScale;
  for (int m = 0; m < kVorskMaxMeshes && model.meshes[m]; ++m) {
    const VorskLib* mesh = model.meshes[m];
    const char* name = mesh->object ? mesh->object->fileName : "";
    if (!PropMeshAtLod(name, lod)) continue;
    for (const MeshSurface* s : mesh->surfaces) {
      if (!s) break;
      if (!s->vertices || !s->indices) continue;
      const int first = (int)g.PointCount();
      for (int v = 0; v < s->vertexCount; ++v) {
        const float* p = s->vertices[v].position;
        // The vertex is mirrored in y, which reverses the winding of its triangles. The faces
        // below therefore take their corners in the order 2, 1, 0, which turns the normals back.
        g.AddPoint({p[0] * scale, -p[1] * scale, p[2] * scale});
      }
      for (int t = 0; t < s->triangleCount; ++t) {
        const uint32_t* i = s->indices + 3 * (size_t)t;
        // A triangle with an index beyond the vertex list is skipped; with the offset added it
        // could otherwise reach another object's points or run past the buffer.
        if (i[0] >= (uint32_t)s->vertexCount || i[1] >= (uint32_t)s->vertexCount || i[2] >= (uint32_t)s->vertexCount)
          continue;
        if (!g.AddFace(first + (int)i[2], first + (int)i[1], first + (int)i[0], -1)) return refuse();
        if (s->material) g.faces[g.FaceCount() - 1].ImpactMaterial = (int16_t)s->material->ImpactMaterial;
      }
    }
  }
  return true;
}

}  // namespace

// ---- The geometry buffer ----

CollisionGeometry::CollisionGeometry() { Clear(); }

// Both lists keep an end mark as their last element, even when empty. Additions go in front of it,
// and the point loop in CalcDistAndNormal stops at it. A faceEnd of 0 stands for the whole buffer.
void CollisionGeometry::Clear() {
  points.assign(1, kEndPoint);
  FaceRecord end{};
  end.p[0] = -1;
  faces.assign(1, end);
  firstFace = 0;
  faceEnd = 0;
}

// AvoidEndMark is applied because a real point equal to the end mark would cut short the loops
// that run up to it.
void CollisionGeometry::AddPoint(const Point3& p) { points.insert(points.end() - 1, AvoidEndMark(p)); }

// The insertion may move the whole list, so no face pointer may be held across this call. All
// attributes not set here are zero, which leaves Inactive, PassThrough and LFlag off.
bool CollisionGeometry::AddFace(int p0, int p1, int p2, int p3) {
  if ((int)FaceCount() >= kMaxCollisionFaces) return false;
  FaceRecord face{};
  face.p[0] = p0, face.p[1] = p1, face.p[2] = p2, face.p[3] = p3;
  face.ColourTexture = -1;
  faces.insert(faces.end() - 1, face);
  return true;
}

// ---- The subject ----

void BeginActorCollision(ActorRecord* actor) {
  // Has to run before a round of checks: CheckCollision_Wall only appends to the list, so contacts
  // of the previous actor would otherwise be resolved for this one.
  g_CollisionActor = actor;
  g_WallContacts.clear();
}

// ResolveWallContacts only ever sets the flag to 1, so it stays set until this is called.
void ClearWallGroundFlag() { g_WallGroundFlag = 0; }

// ---- Edge test ----

int SphereTouchesFace(const FaceRecord* face, const Point3& point, float radius, int selector, int earlyCount,
                      const Point3* points, Point3* edgeA, Point3* edgeB) {
  // Looks only at the edge planes, never at the distance to the face's own plane, which callers
  // test themselves. The result is 0 outside, 1 within all edges, and 2 when the sphere overlaps
  // the outline.
  int edges[4];
  const int n = EdgesOf(face, selector, edges);
  float v[4];
  int near = 0, nearEdge = -1;
  for (int i = 0; i < n; ++i) {
    const int k = edges[i];
    const Point3 e = {face->EdgePlanes[3 * k], face->EdgePlanes[3 * k + 1], face->EdgePlanes[3 * k + 2]};
    v[i] = DotProduct(e, point) - face->EdgePlanes[18 + k];
    // With radius 0 no edge counts as near, which callers use to ask whether the centre itself
    // lies over the face.
    if (std::fabs(v[i]) < radius) ++near, nearEdge = i;
  }
  if (near >= earlyCount) return 2;
  if (near == 1 && radius > 0.001f) {
    // The centre may lie on either side of the one near edge, so only the other edges must agree
    // in sign. With radius 0.3 and values 0.2, -2 and -1.5, the centre is just past the first edge
    // and the result is 2.
    bool below = true, above = true;
    for (int i = 0; i < n; ++i) {
      if (i == nearEdge) continue;
      below = below && v[i] < 0;
      above = above && v[i] > 0;
    }
    // The edge is handed out even when the result is 0, but not when the early return above was
    // taken.
    if (points && edgeA && edgeB) {
      int a, b;
      EdgeCorners(edges[nearEdge], &a, &b);
      *edgeA = points[face->p[a]];
      *edgeB = points[face->p[b]];
    }
    return below || above ? 2 : 0;
  }
  // Only agreement in sign counts, not which sign, so the winding of the face does not matter. A
  // value of exactly 0 never counts as opposite.
  for (int i = 1; i < n; ++i)
    if ((v[0] > 0 && v[i] < 0) || (v[0] < 0 && v[i] > 0)) return 0;
  return 1;
}

// ---- Object gathering ----

int IsObjectInReach(const ObjectRecord* object, float distance) {
  // Returns 1 when a corner of the turned box lies farther from the object's origin than distance,
  // so a larger distance makes the test harder to pass.
  if (!object || !object->view) return 0;
  const float* lo = object->boxMin;
  const float* hi = object->boxMax;
  const Point3 corners[8] = {{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {lo[0], hi[1], lo[2]},
                             {lo[0], lo[1], hi[2]}, {hi[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]}};
  for (const Point3& c : corners)
    if (VectorLength(TurnLikeObject(c, object)) > distance) return 1;
  return 0;
}

// Turns the points from firstPoint to the end mark in place, so it must run exactly once per
// object, right after its points were appended. The planes come last because they are computed
// from the moved points.
void CalcDistAndNormal(FaceRecord* faces, Point3* points, const ObjectRecord* object, int firstPoint) {
  static ProfileTimer* timer = CreateProfileTimer("g_TimeCalcDistAndNormal");
  timer->Start();
  if (object && object->view && points && firstPoint >= 0) {
    const float* at = object->view->m_Position;
    for (Point3* p = points + firstPoint; !IsEndPoint(*p); ++p) {
      const Point3 turned = TurnLikeObject(*p, object);
      *p = AvoidEndMark({turned.x - at[0], turned.y - at[1], turned.z - at[2]});
    }
  }
  if (faces && points) ComputeFacePlanes(faces, points, 0);
  timer->Stop();
}

// Works in two phases: first the faces of all nearby objects in the subject's room are gathered
// and placed, then each object's range of faces is checked. Returns the sum of the counts from
// CheckCollision_Wall.
int CheckObjectsCollision(float radius, float heightOffset) {
  static ProfileTimer* timer = CreateProfileTimer("g_TimeCheckObjectsCollision");
  timer->Start();
  int total = 0;
  CollisionGeometry& g = g_CollisionGeometry;
  g.Clear();
  ActorRecord* subject = g_CollisionActor;
  bool logged = false;
  struct Part {
    size_t first, end;
    int slot;
  };
  std::vector<Part> parts;
  for (int slot = 0; subject && slot < kMaxObjects && (int)g.FaceCount() < kMaxCollisionFaces; ++slot) {
    ObjectRecord* o = g_ObjManager.Record(slot);
    if (!o || o->type == -1 || !o->view) continue;
    // Entry 0 of the prop definitions holds no definition.
    const PropType* type = o->propIndex > 0 && o->propIndex < kMaxPropTypes ? &g_PropTypes[o->propIndex] : nullptr;
    if (!o->item && type && type->LodValues[0] != 0.0f) continue;
    if (o->item && !o->item->IsPresent()) continue;
    if (o == subject->m_HeldObject) continue;
    if (o->view->m_RoomIndex != subject->m_RoomIndex) continue;
    const float* a = subject->m_Position;
    const float* b = o->view->m_Position;
    const float d = VectorLength({a[0] - b[0], a[1] - b[1], a[2] - b[2]});
    // An object is kept while its farthest box corner, times 2.7, exceeds the distance between the
    // two positions. A corner 2 units out passes at distance 5 (limit 1.85) but not at 6 (limit
    // 2.22).
    if (IsObjectInReach(o, d / 2.7f) != 1) continue;
    if (o->HasBody)
      if (PhysicsThreadClass* physics = GetPhysics()) physics->PickUpObject(subject, o);
    const int firstPoint = (int)g.PointCount();
    const size_t firstFace = g.FaceCount();
    const bool room = GatherObject(g, o, &logged);
    // If the object added no faces, firstFace indexes the end mark, so the element still exists.
    CalcDistAndNormal(&g.faces[firstFace], g.points.data(), o, firstPoint);
    parts.push_back({firstFace, g.FaceCount(), slot});
    // The part is stored before leaving, so the faces that did fit are still checked.
    if (!room) break;
  }
  // The contacts keep pointers to the faces: collected once the buffer no longer grows.
  for (const Part& part : parts) {
    g.firstFace = part.first;
    g.faceEnd = part.end;
    total += CheckCollision_Wall(g, radius, heightOffset, part.slot);
  }
  g.firstFace = 0;
  g.faceEnd = 0;
  timer->Stop();
  return total;
}

// ---- Contacts ----

int CheckCollision_Wall(const CollisionGeometry& geometry, float radius, float heightOffset, int value) {
  static ProfileTimer* timer = CreateProfileTimer("g_TimeCheckCollision_Wall");
  if (!g_CollisionActor) return 0;
  timer->Start();
  // Both must be stored before SubjectPoint is called, since it reads the height offset from the
  // global.
  g_CollisionRadius = radius;
  g_CollisionHeightOffset = heightOffset;
  const Point3 c = SubjectPoint();  // in the geometry's frame
  const Point3 world = {-c.x, -c.y, -c.z};
  const Point3 prev = Negated(g_CollisionActor->m_PrevPosition);
  const Point3* points = geometry.points.data();
  const int pointCount = (int)geometry.PointCount();
  int contacts = 0, ladderContacts = 0;
  bool logged = false;

  const size_t end = geometry.faceEnd && geometry.faceEnd < geometry.FaceCount() ? geometry.faceEnd : geometry.FaceCount();
  for (size_t f = geometry.firstFace; f < end; ++f) {
    const FaceRecord* face = &geometry.faces[f];
    if (face->Inactive || face->PassThrough) continue;
    const int corners = face->p[3] == -1 ? 3 : 4;
    bool valid = true;
    // Corner indices are checked before any point is read through them.
    for (int i = 0; i < corners; ++i) valid = valid && face->p[i] >= 0 && face->p[i] < pointCount;
    if (!valid) continue;
    // The corner box against the cube around the centre.
    bool overlaps = true;
    for (int axis = 0; axis < 3 && overlaps; ++axis) {
      float lo = 1e30f, hi = -1e30f;
      for (int i = 0; i < corners; ++i) {
        const Point3& p = points[face->p[i]];
        const float v = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
      }
      const float centre = axis == 0 ? c.x : axis == 1 ? c.y : c.z;
      overlaps = hi >= centre - radius && lo <= centre + radius;
    }
    if (!overlaps) continue;

    int selectors[2], examinations;
    if (corners == 3) {
      selectors[0] = 0, examinations = 1;
    } else {
      bool flat = true;
      // A quad whose two normals agree is examined once as a whole. A folded one is examined as
      // two triangles, each against its own plane.
      for (int k = 0; k < 3; ++k) flat = flat && std::fabs(face->Normal1[k] - face->Normal2[k]) <= 5e-7f;
      if (flat)
        selectors[0] = 2, examinations = 1;
      else
        selectors[0] = 0, selectors[1] = 1, examinations = 2;
    }
    for (int e = 0; e < examinations; ++e) {
      const int selector = selectors[e];
      // A triangle whose normal could not be made (equal or collinear corners) is no wall.
      if (!FaceHasPlane(*face, selector == 1)) continue;
      Point3 n;
      float planeDistance;
      PlaneOf(face, selector, &n, &planeDistance);
      const float dc = DotProduct(n, c) + planeDistance;
      const float dp = DotProduct(n, prev) + planeDistance;
      WallContact contact;
      contact.face = face;
      contact.cornerCount = corners;
      for (int i = 0; i < corners; ++i) contact.corners[i] = points[face->p[i]];
      contact.active = 1;
      contact.selector = selector;
      contact.value = value;
      const bool reaches = SphereTouchesFace(face, world, radius, selector) != 0;
      // Near contact: the centre is closer to the plane than the radius and the sphere reaches the
      // outline. The second call, with radius 0, records whether the centre itself is over the
      // face.
      if (std::fabs(dc) < radius && reaches) {
        contact.touch = SphereTouchesFace(face, world, 0.0f, selector);
        if (RecordContact(contact, false, &logged)) ++contacts, ladderContacts += face->LFlag ? 1 : 0;
      }
      // Catches a step that jumped through the face. Going from 0.5 to -0.4 with radius 0.3 fails
      // the near test, but the signs differ. The centre must now lie over the face itself, not
      // merely near its outline.
      if (((dc < 0 && dp > 0) || (dc > 0 && dp < 0)) && reaches) {
        const int inside = SphereTouchesFace(face, world, 0.0f, selector);
        if (inside) {
          contact.touch = inside;
          contact.crossing = 1;
          // Has to be worked out before RecordContact, which leaves this face last in the list
          // either way. A replaced contact was already counted.
          const bool replaces = !g_WallContacts.empty() && g_WallContacts.back().face == face;
          if (RecordContact(contact, true, &logged) && !replaces) ++contacts, ladderContacts += face->LFlag ? 1 : 0;
        }
      }
    }
  }
  timer->Stop();
  // When every contact of this call is on an LFlag face, the actor is put on the ladder and 0 is
  // returned, although the contacts stay in the list. A single other face among them gives the
  // normal count.
  if (contacts > 0 && ladderContacts == contacts && heightOffset < 0.03f) {
    if (!g_CollisionActor->m_OnLadder) g_CollisionActor->m_OnLadder = 1;
    return 0;
  }
  return contacts;
}

// Each round picks one contact and moves the actor out of it, then starts again from the new
// position, because a push can end or deepen other contacts. It finishes when no active contact is
// left or the rounds run out.
void ResolveWallContacts() {
  ActorRecord* a = g_CollisionActor;
  if (!a) return;
  const float radius = g_CollisionRadius;
  for (int round = 0; round < kResolveRounds; ++round) {
    const Point3 x = SubjectPoint();  // in the geometry's frame
    const Point3 world = {-x.x, -x.y, -x.z};
    // An active contact that still touches, a crossing one first.
    WallContact* pick = nullptr;
    Point3 push{};
    float distance = 0.0f;
    for (int pass = 0; pass < 2 && !pick; ++pass)
      for (WallContact& c : g_WallContacts) {
        if (!c.active || (pass == 0 && !c.crossing)) continue;
        if (SphereTouchesFace(c.face, world, radius, c.selector) == 0) {
          c.active = 0;
          continue;
        }
        Point3 n;
        float planeDistance;
        PlaneOf(c.face, c.selector, &n, &planeDistance);
        const float along = DotProduct(n, x) + planeDistance;
        if (SphereTouchesFace(c.face, world, 0.0f, c.selector)) {
          // Over the face: along its normal, towards the centre's side (back across the
          // plane for a crossing contact).
          float side = along >= 0 ? 1.0f : -1.0f;
          // A crossing contact is pushed back through the plane. With radius 0.3 and the centre
          // 0.1 past it, distance is -0.1 and the move is 0.4, which ends 0.3 in front.
          if (c.crossing) side = -side;
          distance = c.crossing ? -std::fabs(along) : std::fabs(along);
          if (distance >= radius) {
            c.active = 0;
            continue;
          }
          push = {n.x * side, n.y * side, n.z * side};
        } else {
          // Beside it: away from the nearest point of the outline's edges.
          int edges[4];
          const int count = EdgesOf(c.face, c.selector, edges);
          float best = 1e30f;
          Point3 nearest{};
          for (int i = 0; i < count; ++i) {
            int ia, ib;
            EdgeCorners(edges[i], &ia, &ib);
            Point3 q;
            ClosestPointOnSegment(c.corners[ia], c.corners[ib], x, &q);
            const float d = VectorLength({x.x - q.x, x.y - q.y, x.z - q.z});
            if (d < best) best = d, nearest = q;
          }
          // A centre exactly on an edge gives no direction to push in, and the division below
          // would be by zero.
          if (best > radius || best <= 0.0f) {
            c.active = 0;
            continue;
          }
          push = {(x.x - nearest.x) / best, (x.y - nearest.y) / best, (x.z - nearest.z) / best};
          distance = best;
        }
        // After the push the centre is back on its original side, so later rounds must treat this
        // as an ordinary contact; another reversal would send it through again.
        c.crossing = 0;
        pick = &c;
        break;
      }
    if (!pick) return;

    // The push in world axes (the geometry's frame is negated).
    Point3 w = {-push.x, -push.y, -push.z};
    if (w.y > 0.5f) {
      if (g_CollisionHeightOffset < 0.08f) {
        a->m_Velocity[1] = 0.0f;
        a->m_GroundSurface = pick->face->ImpactMaterial;
        // Maps a normal y of 0.5 to 0.8 onto a factor of 0.5 to 0.6875; 0.66 gives 0.16 / 1.6 +
        // 0.5 = 0.6.
        if (w.y < 0.8f) g_WallSlopeFactor = (w.y - 0.5f) / 1.6f + 0.5f;
        // Straight up, far enough to leave the floor's plane.
        distance = radius - (radius - distance) / w.y;
        w = {0.0f, 1.0f, 0.0f};
        g_WallGroundFlag = 1;
      } else if (g_CollisionHeightOffset > 0.1f) {
        a->m_OnGround = 0;
      }
    }
    // The small surplus puts the sphere just outside the radius, so the contact drops out next
    // round. On an LFlag face it stays just inside and keeps touching.
    const float move = radius - distance + (pick->face->LFlag ? -0.00001f : 0.00001f);
    a->SetPosition(a->m_Position[0] + w.x * move, a->m_Position[1] + w.y * move, a->m_Position[2] + w.z * move, 1);
  }
}
