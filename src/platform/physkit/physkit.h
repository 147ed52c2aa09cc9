// The rigid-body kit the physics manager is written against, over Bullet (float build).
//
// Model: one world at a time holds bodies; a body has one shape (reference-counted), a motion
// kind, a one-letter name, an opaque user value and a 32-bit filter info. Everything here works
// in physics axes (game x and z negated); converting game coordinates, the body table, sounds
// and items are the manager's. Time is simulated seconds; the manager calls Step once per
// sub-step of exactly 0.008 s, and contact events reach their listeners before Step returns.
// Angles are radians, quaternions (x, y, z, w) with the real part last, and rotation rows are
// R[i][j] = row i, column j with world = R x local. The layer never transposes.
//
// Every setter of a pose or a velocity wakes the body. Key-framed bodies move by the velocity
// recorded with them (the layer moves them before each step, so what rests on them rides);
// dynamic bodies that leave the world's cube are frozen in place and still block and get hit.
// Whatever the layer refuses (a mesh without triangles, a dynamic mesh, a mass outside 0.001 to
// 1000000, a size, radius or point that is not a number or lies beyond 100000) gives null and
// one text line through the error report of StartKit. A negative friction acts as 0.
//
// The world lock is re-entrant and separate from the manager's: the layer takes it around
// contact delivery, the manager around its ray casts. No Bullet type appears here.
#pragma once
#include <cstdint>

namespace physkit {

struct Vec3 { float x, y, z; };
struct Quat { float x, y, z, w; };  // w real, last (savegame order)
struct Rows { float m[3][3]; };     // m[i][j] row i, column j; world = R * local

class World;
class Body;
class Shape;
class CharacterBody;

// ---- Kit ----

using ErrorReport = void (*)(const char* text);
// Keeps the report (null: refusals are dropped silently); there is nothing else to start.
void StartKit(ErrorReport report);
void StopKit();

// ---- World ----

struct WorldSettings {
  Vec3 gravity{0.0f, -9.81f, 0.0f};
  float extent = 6000.0f;           // side of the cube centred on the origin; leaving it freezes
  float maxExpectedSpeed = 500.0f;  // kept; Bullet has no counterpart
  float tolerance = 0.01f;          // a contact starts when its points are this close
  int solverIterations = 8;
  // Contacts (Bullet's persistent manifolds) and pair algorithms made ahead in one block each;
  // more are taken from the heap one at a time. The block is written whole when the world is
  // made, so a world of few moving bodies wants it small. Bullet's own default is 4096.
  int contactPoolSize = 4096;
};
World* CreateWorld(const WorldSettings& settings);
// Removes every body, telling their listeners, then frees the world. Null does nothing.
void DestroyWorld(World* world);

// The game's collision rule, asked for every new pair with a dynamic body in it and for every
// body a ray meets (the ray's info first). Implemented by the manager.
class CollisionFilter {
 public:
  virtual ~CollisionFilter() = default;
  virtual bool IsCollisionEnabled(uint32_t infoA, uint32_t infoB) const = 0;
};
// Not owned; must live as long as the world. Null lets every pair touch.
void SetCollisionFilter(World* world, const CollisionFilter* filter);
// Rebuilds every pair, so changed filter infos take effect on the next step.
void RefilterWorld(World* world);
// One step of exactly dt seconds; contact events are delivered before it returns.
void Step(World* world, float dt);
// Simulated seconds since CreateWorld, kept in whole nanoseconds so it never drifts.
double CurrentTime(const World* world);
// Wakes every movable body whose box meets [min, max].
void WakeBodiesInBox(World* world, Vec3 min, Vec3 max);
void LockWorld(World* world);  // re-entrant
void UnlockWorld(World* world);
int BodyCount(const World* world);

// ---- Shapes ----
// Made with one reference, which the caller releases once its bodies hold their own.

// The surface lies at the half extents; Bullet keeps its rounding margin inside, which stands
// for a convex radius of 0 (the argument is kept for the callers' sake).
Shape* MakeBox(Vec3 halfExtents, float convexRadius);
Shape* MakeSphere(float radius);
// Between the end points a and b; along z and symmetric about the origin is the plain case.
Shape* MakeCylinder(Vec3 a, Vec3 b, float radius);
Shape* MakeCapsule(Vec3 a, Vec3 b, float radius);
// The hull of count points read with strideBytes between them (three floats first), with a
// shell of the given radius outside. Its centre of mass is the hull's own centroid; positions
// handed in and out for its bodies remain those of the points' origin.
Shape* MakeConvexHull(const void* points, int count, int strideBytes, float shell);
// A triangle mesh with a bounding-volume tree, for key-framed and fixed bodies only. The
// positions (first 12 bytes of each vertex) and indices are copied. Null, with a report, for
// no triangles or an index outside 0..vertexCount-1.
Shape* MakeMesh(const void* vertices, int vertexCount, int vertexStrideBytes,
                const int32_t* indices, int triangleCount);
// Whether the shape is a mesh made from exactly these positions and indices (as MakeMesh
// reads them), so that a body may take it in place of a new one.
bool MeshMatches(const Shape* shape, const void* vertices, int vertexCount, int vertexStrideBytes,
                 const int32_t* indices, int triangleCount);
void AddRef(Shape* shape);
void Release(Shape* shape);  // frees it with the last reference; null does nothing

// ---- Bodies ----

enum class Motion { Dynamic, Keyframed, Fixed };
struct BodySettings {
  Shape* shape = nullptr;
  Motion motion = Motion::Dynamic;
  float mass = 1.0f;  // dynamic only; 0.001 to 1000000
  float friction = 0.5f;
  bool continuous = false;  // continuous collision for fast bodies (props, the character)
  Vec3 position{0, 0, 0};
  Quat rotation{0, 0, 0, 1};
};
// Mass properties come from the shape and mass. Null, with a report, when refused. The body
// starts with name 0, user value null, filter info 0 and gravity factor 1.
Body* AddBody(World* world, const BodySettings& settings);
// Deletes the body; its listener gets OnBodyDeleted first. Null does nothing.
void RemoveBody(Body* body);
void SetUserValue(Body* body, void* value);
void* UserValue(const Body* body);
void SetName(Body* body, char name);
char Name(const Body* body);
World* WorldOf(const Body* body);
Motion MotionOf(const Body* body);
Shape* ShapeOf(const Body* body);
// Stores only: a changed info takes effect when the body or the world is re-filtered.
void SetFilterInfo(Body* body, uint32_t info);
uint32_t FilterInfo(const Body* body);
void RefilterBody(Body* body);

Vec3 Position(const Body* body);
Quat Rotation(const Body* body);
Rows RotationRows(const Body* body);
// A teleport: the body's velocity stays as it was; a key-framed body gains no velocity from it.
void SetPosition(Body* body, Vec3 position);
void SetRotation(Body* body, Quat rotation);  // turns about the body's origin
void SetRotationRows(Body* body, const Rows& rows);
void SetTransform(Body* body, Vec3 position, const Rows& rotation);

// Dynamic bodies: the Bullet velocities. Key-framed bodies: the recorded velocity that moves
// them in each step. Fixed and frozen bodies answer 0 and ignore sets.
Vec3 LinearVelocity(const Body* body);
Vec3 AngularVelocity(const Body* body);
// The velocity the body struck with: while a step's contact events are handed out, a
// listened body's linear velocity as that step began (before the solver took the impact out
// of it); at any other time, or for a body without a listener, LinearVelocity.
Vec3 StrikeVelocity(const Body* body);
void SetLinearVelocity(Body* body, Vec3 velocity);
void SetAngularVelocity(Body* body, Vec3 velocity);
void Wake(Body* body);
bool Awake(const Body* body);
bool Frozen(const Body* body);  // left the world's cube

// The factor of the world's gravity a dynamic body feels. It is stored with 8 mantissa bits
// (0.02 reads back as 0.01995849609375); a change wakes the body.
void SetGravityFactor(Body* body, float factor);
float GravityFactor(const Body* body);
// Speed limits applied after every step's solver; both default to 200.
void SetMaxLinearVelocity(Body* body, float limit);
void SetMaxAngularVelocity(Body* body, float limit);
// The limits as set; 0 without a body.
float MaxLinearVelocity(const Body* body);
float MaxAngularVelocity(const Body* body);
void SetContactCallbackDelay(Body* body, int delay);  // kept, no effect
// Sets the velocities that carry the body's origin to position and rotation in 1/invTime s.
void KeyFrameStep(Body* body, Vec3 position, Quat rotation, float invTime);

// ---- Contacts ----

// A new contact of two bodies, given once to each listened body of the pair (the manifold's
// first body first). point is between the deepest points of both, in physics axes. A pair's
// contact lasts while they touch and for 8 steps after, so resting or sliding on one body
// gives no further events. Events come after the step, when the solver has already taken the
// impact out of the bodies' velocities: velocity is the listened body's linear velocity as
// the step began, the speed it struck with.
struct ContactEvent {
  Body* listened;
  Body* other;
  Vec3 point;
  Vec3 velocity;
};
class ContactListener {
 public:
  virtual ~ContactListener() = default;
  // Inside Step, under the world lock; may set velocities and add or remove bodies.
  virtual void OnContactAdded(const ContactEvent& event) = 0;
  // The body is about to be deleted; the listener detaches (and may delete itself).
  virtual void OnBodyDeleted(Body* body) = 0;
};
// Not owned. One listener per body; null detaches.
void AttachListener(Body* body, ContactListener* listener);

// ---- Ray cast ----

struct RayHit {
  Body* body;
  float fraction;  // of the way from `from` to `to`
  Vec3 normal;     // unit, toward the start (a back face of a mesh is hit too)
};
// Closest hit on a body the filter lets the ray info see. False, and hit untouched, on a miss.
// Allocates nothing.
bool CastRayClosest(World* world, Vec3 from, Vec3 to, uint32_t rayInfo, RayHit* hit);

// ---- Character ----
// The player's body: a dynamic body that never turns, never sleeps and feels no world gravity
// (its gravity comes from the character context), with friction 0. Its velocity is set in every
// step. It pushes another dynamic body with at most `strength` impulse per second (heavier loads
// stop it; the character itself is stopped in full); while it stands on a dynamic body, that
// body carries its weight. Surfaces too steep to stand on never lift it.

// A support check. state: 0 no contact, 1 only contacts too steep to stand on, 2 supported.
// Supported: normal is the mean of the walkable contact normals (unit, out of the support),
// velocity the mean velocity of the supports at the contact points, gap the smallest distance
// to them (0 when touching). Past a ledge's rim (nothing straight below the body's origin within
// reach of a foot on the steepest walkable slope) the normal is up and the gap 0, so the body
// leaves level instead of following the rim down. Otherwise all three are zero. extra is 0.
struct SupportInfo {
  int state = 0;
  Vec3 normal{0, 0, 0};
  Vec3 velocity{0, 0, 0};
  int extra = 0;
  float gap = 0;
};
struct CharacterSettings {
  Shape* shape = nullptr;
  float mass = 50.0f;
  Vec3 up{0, 1, 0};
  float maxSlope = 1.2217305f;  // radians between up and the steepest walkable normal (70 degrees)
  float strength = 1500.0f;
  Vec3 position{0, 0, 0};
};
// Null, with a report, without a world or shape or with a mass outside 0.001 to 1000000. The body
// (continuous, maximum speed as any body) is removed with RemoveBody(RigidBodyOf(...)), which
// also frees the character; so does destroying the world.
CharacterBody* AddCharacter(World* world, const CharacterSettings& settings);
Body* RigidBodyOf(CharacterBody* character);
// The character's contacts as they stand now (re-measured, so a teleport since the last step
// leaves no stale floor): walkable within 0.05 of the body, when the normal is within the
// maximum slope of up.
SupportInfo CheckSupport(CharacterBody* character, float dt);
// The velocity for the next step of dt seconds; the spin becomes 0.
void SetCharacterVelocity(CharacterBody* character, Vec3 velocity, float dt);
// Swaps the shape (shapes with the same lowest point keep the feet in place); pairs are rebuilt
// and bring no new contact events. Standing up under a ceiling is not refused.
void SetCharacterShape(CharacterBody* character, Shape* shape);
// A character body that left the world's cube is frozen like any body and could never move
// again; this makes it a moving body once more (place it back inside the cube first).
void ThawCharacter(CharacterBody* character);

}  // namespace physkit
