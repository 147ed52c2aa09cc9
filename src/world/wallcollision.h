// The sphere-against-faces collision of one actor (the collision subject): it gathers the
// faces of nearby placed objects (a character's box or its prop model's collision meshes) into
// a geometry buffer, records where the subject's sphere touches or crosses them, and pushes
// the subject out, standing it on floor-like faces. The game's movement uses the physics'
// character controller; of this module the portal walk calls only BeginActorCollision.
//
// The gathered geometry lives in the negated frame of the room geometry: a world point
// (x, y, z) is tested as (-x, -y, -z). Faces carry their planes and edge planes as
// ComputeFacePlanes leaves them. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "world/records.h"

struct ActorRecord;
struct ObjectRecord;

constexpr int kMaxWallContacts = 100000;     // records of the contact list
constexpr int kMaxCollisionFaces = 100000;   // faces of the geometry buffer

// Where the subject's sphere meets one face.
struct WallContact {
  const FaceRecord* face = nullptr;  // in the geometry it was found in
  Point3 corners[4] = {};            // the face's corners (the fourth unused for a triangle)
  int32_t cornerCount = 0;           // 3 or 4
  int32_t active = 0;
  int32_t selector = 0;              // 0 triangle 1, 1 triangle 2, 2 the quad's outline
  int32_t touch = 0;                 // 0 the centre beside the face (an edge contact), 1 inside
  int32_t crossing = 0;              // the way from the previous position crossed the plane
  int32_t value = 0;                 // handed in by the caller
};

// The contact list (its size is the contact count) and the collision subject's state.
extern std::vector<WallContact> g_WallContacts;
extern ActorRecord* g_CollisionActor;
extern float g_CollisionRadius;        // of the last CheckCollision_Wall
extern float g_CollisionHeightOffset;  // the centre's height above the subject's position
extern int32_t g_WallGroundFlag;       // ResolveWallContacts stood the subject on a floor
extern float g_WallSlopeFactor;        // (y - 0.5) / 1.6 + 0.5 of the last sloped floor

// Points (ended by the end point) and faces (ended by a face whose p[0] is -1) of the objects
// gathered this frame. CheckCollision_Wall examines the faces from firstFace up to faceEnd (0:
// the end mark). Contacts point into the face list: it must not change while they are used.
struct CollisionGeometry {
  std::vector<Point3> points{kEndPoint};
  std::vector<FaceRecord> faces;
  size_t firstFace = 0;
  size_t faceEnd = 0;
  CollisionGeometry();
  // Empties both lists (their end marks stay).
  void Clear();
  // The number of points / faces before the end marks.
  size_t PointCount() const { return points.size() - 1; }
  size_t FaceCount() const { return faces.size() - 1; }
  // Appends a point or a face before the end mark. A point at exactly (-1, -1, -1) is moved by
  // one float step so that it does not end the list. A face past kMaxCollisionFaces is
  // refused (false).
  void AddPoint(const Point3& p);
  bool AddFace(int p0, int p1, int p2, int p3);
};
extern CollisionGeometry g_CollisionGeometry;

// Makes actor the collision subject and empties the contact list.
void BeginActorCollision(ActorRecord* actor);

// Gathers the placed objects near the subject (same room, within reach, present) into
// g_CollisionGeometry, places each with CalcDistAndNormal and collects its contacts with
// CheckCollision_Wall (value: the object's slot). Objects with a body are handed to the
// physics' pick-up routine. Answers the total number of contacts. Needs a subject.
int CheckObjectsCollision(float radius, float heightOffset);
// 1 when a corner of the object's box, turned with its actor's angles, lies farther than
// distance from the origin, else 0 (also for an object without an actor).
int IsObjectInReach(const ObjectRecord* object, float distance);
// Turns the object's points of the geometry (from firstPoint to the end mark) with its actor's
// angles and moves them by the negated position of the actor, then computes the planes of the
// faces (without sorting).
void CalcDistAndNormal(FaceRecord* faces, Point3* points, const ObjectRecord* object, int firstPoint);
// Records the contacts of the subject's sphere (radius, centre heightOffset above its
// position) with the geometry's faces from firstFace on; answers their number, or 0 when all
// of them are on ladder faces (LFlag) and heightOffset is below 0.03 (the subject then
// climbs). The list refuses records past kMaxWallContacts (logged once per call).
int CheckCollision_Wall(const CollisionGeometry& geometry, float radius, float heightOffset, int value);
// Pushes the subject out of the faces it still touches, at most 90 rounds.
void ResolveWallContacts();
void ClearWallGroundFlag();
// The edge test of a face against a world point (the negated point of the face's frame, as
// PointInFace takes it): 0, 1 or 2. Edge values vk = ek . point - dk over the face's edge planes: triangle 1's three edges
// (a triangle always; a quad with selector 0), triangle 2's (selector 1) or the quad's four
// outer edges (selector 2); k the number of edges with |vk| < radius. k >= earlyCount: 2; k = 1
// with a radius above 0.001: 2 when the other values all have the same strict sign, else 0,
// and with points given, edgeA and edgeB receive the near edge's corners; otherwise 1 when no
// value has the strict opposite sign of the first, else 0. The wall collision counts 3 for the
// early answer, the lightmap light reach 2.
int SphereTouchesFace(const FaceRecord* face, const Point3& point, float radius, int selector, int earlyCount = 3,
                      const Point3* points = nullptr, Point3* edgeA = nullptr, Point3* edgeB = nullptr);
