// Contacts of boxes with triangle meshes.
//
// Bullet meets a convex body with a mesh one triangle at a time, and each triangle yields the
// single closest point its distance algorithm finds, anywhere in the area where a flat face
// overlaps the triangle (often on the triangle's edge). A box landing flat on a floor of
// triangles therefore first stands on one or two arbitrary points, mostly on the seams, and
// the landing impulse through them turns and shifts it; on a box floor, where Bullet clips face
// against face, it rests where it fell. Here every vertex of the body that lies over a triangle
// and touches or sinks below its plane adds its own contact along the triangle's normal, after
// Bullet's own points: the manifold then spans the face the body rests on from the first
// touch, as against a box floor. While the pair is in contact already (the manifold holds
// points), vertices within the manifold's contact threshold above the plane add theirs too, so
// that a body rebounding a little from its landing comes down on its corners again. (Before
// the first touch they add none: the first contact keeps the speed the body strikes with.)
// Bullet's points that lie on such a face inside the polygon of the vertices resting on it add
// nothing to that support, yet take places of the manifold's four (where a seam crosses under
// the body, one of a corner's): they are dropped. So are Bullet's second points at one vertex,
// and, where the vertices' contacts and the points left would overflow the four, the
// shallowest of those points: the manifold would otherwise drop a corner of the landing body
// for a point near its edge, and the landing impulse through three corners and that point
// would turn and shift the body on a floor of triangles smaller than it. Edges and
// vertices of the mesh that meet the body's faces, and a face's points outside what the
// vertices span (a body over a ledge), keep Bullet's points. The algorithm works for any
// polyhedral body with few vertices, but is registered for boxes only: on hulls of many
// vertices it doubles the cost of a step.
#include "platform/physkit/physkit_local.h"

#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btPolyhedralConvexShape.h>

#include <algorithm>

namespace physkit {

namespace {

constexpr int kMaxVertices = 64;  // larger bodies keep Bullet's points alone
constexpr int kMaxFound = 64;     // vertex contacts of one pass held back; more are added at once
constexpr int kMaxSpan = 12;      // vertex contacts of one face that span it, at most
constexpr btScalar kSameNormal = 0.9995f;  // cosine within which two normals are the same face's
constexpr btScalar kOnFace = 0.01f;        // how far from a face's plane a point still lies on it

// One vertex contact: where on the mesh, along which normal, how deep, and on which triangle.
struct VertexContact {
  btVector3 onFace, normal;
  btScalar depth;
  int partId, triangleIndex;
  int vertex;  // of the body
};

class VertexContacts : public btTriangleCallback {
 public:
  btVector3 vertices[kMaxVertices];  // the body's vertices in the mesh's frame
  int count = 0;
  btVector3 centre;
  btScalar deepest = 0;    // how far below a face a vertex may lie and still touch it
  btScalar above = 0;      // how far above a face a vertex may lie and still count
  btScalar margin = 0;     // the body's rounding beyond its vertices
  btManifoldResult* out = nullptr;
  btTransform meshToWorld;
  bool meshIsA = false;  // the pair came with the mesh first
  VertexContact found[kMaxFound];  // world frame
  int foundCount = 0;

  void processTriangle(btVector3* t, int partId, int triangleIndex) override {
    // The winding's normal: the edges below go round it counter-clockwise, whichever side of
    // the face the body is on.
    btVector3 face = (t[1] - t[0]).cross(t[2] - t[0]);
    btScalar area2 = face.length2();
    if (!(area2 > SIMD_EPSILON)) return;
    face /= btSqrt(area2);
    // Meshes are two-sided: the contact normal points to the body's side.
    const btVector3 n = (centre - t[0]).dot(face) < 0 ? -face : face;
    const btVector3 e0 = t[1] - t[0], e1 = t[2] - t[1], e2 = t[0] - t[2];
    for (int i = 0; i < count; ++i) {
      btScalar d = (vertices[i] - t[0]).dot(n) - margin;
      if (d > above || d < -deepest) continue;
      const btVector3& v = vertices[i];
      // Over the triangle: on the inner side of all three edges.
      if (e0.cross(v - t[0]).dot(face) < 0 || e1.cross(v - t[1]).dot(face) < 0 || e2.cross(v - t[2]).dot(face) < 0)
        continue;
      const VertexContact c{meshToWorld * (v - n * (d + margin)), meshToWorld.getBasis() * n, d, partId, triangleIndex,
                            i};
      if (foundCount < kMaxFound) {
        found[foundCount++] = c;
      } else {
        Add(c);
      }
    }
  }

  void Add(const VertexContact& c) {
    // The manifold holds the body first and the mesh second, whichever way the pair came.
    if (meshIsA) {
      out->setShapeIdentifiersA(c.partId, c.triangleIndex);
    } else {
      out->setShapeIdentifiersB(c.partId, c.triangleIndex);
    }
    out->addContactPoint(c.normal, c.onFace, c.depth);
  }

  // Whether p (world) along `normal` lies on the face of found contact f: the same normal and
  // plane.
  bool OnFace(const btVector3& p, const btVector3& normal, int f) const {
    return normal.dot(found[f].normal) >= kSameNormal && btFabs((p - found[f].onFace).dot(found[f].normal)) <= kOnFace;
  }
  // Whether an earlier found contact lies on the face of found contact f.
  bool FaceSeenBefore(int f) const {
    for (int g = 0; g < f; ++g)
      if (OnFace(found[g].onFace, found[g].normal, f)) return true;
    return false;
  }
  // Whether p (world) lies on the face of found contact `first` and within the polygon that
  // the contacts on that face from `first` on span (three of them at least, not on one line).
  bool SpannedByFace(const btVector3& p, const btVector3& normal, int first) const {
    if (!OnFace(p, normal, first)) return false;
    const btScalar tolerance = kOnFace;
    const VertexContact& f = found[first];
    const btVector3* on[kMaxSpan];
    int k = 0;
    for (int i = first; i < foundCount && k < kMaxSpan; ++i)
      if (OnFace(found[i].onFace, found[i].normal, first)) on[k++] = &found[i].onFace;
    // Inside the polygon: inside a triangle of three of its corners.
    const btVector3& n = f.normal;
    for (int a = 0; a < k; ++a)
      for (int b = a + 1; b < k; ++b)
        for (int c = b + 1; c < k; ++c) {
          const btScalar area = (*on[b] - *on[a]).cross(*on[c] - *on[a]).dot(n);
          if (btFabs(area) < tolerance * tolerance) continue;
          const btScalar s = area > 0 ? 1 : -1;
          const btScalar slack = -tolerance * btSqrt(btFabs(area));
          if (s * (*on[b] - *on[a]).cross(p - *on[a]).dot(n) >= slack &&
              s * (*on[c] - *on[b]).cross(p - *on[b]).dot(n) >= slack &&
              s * (*on[a] - *on[c]).cross(p - *on[c]).dot(n) >= slack)
            return true;
        }
    return false;
  }
};

class PolyhedronMeshAlgorithm : public btConvexConcaveCollisionAlgorithm {
 public:
  PolyhedronMeshAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                          const btCollisionObjectWrapper* w1, bool swapped)
      : btConvexConcaveCollisionAlgorithm(ci, w0, w1, swapped), m_Swapped(swapped) {}

  void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                        const btDispatcherInfo& info, btManifoldResult* out) override {
    btConvexConcaveCollisionAlgorithm::processCollision(w0, w1, info, out);
    const btCollisionObjectWrapper* bodyWrap = m_Swapped ? w1 : w0;
    const btCollisionObjectWrapper* meshWrap = m_Swapped ? w0 : w1;
    btPersistentManifold* manifold = out->getPersistentManifold();
    if (!manifold || !bodyWrap->getCollisionShape()->isPolyhedral() || !meshWrap->getCollisionShape()->isConcave()) return;
    auto* body = static_cast<const btPolyhedralConvexShape*>(bodyWrap->getCollisionShape());
    VertexContacts contacts;
    contacts.count = body->getNumVertices();
    if (contacts.count <= 0 || contacts.count > kMaxVertices) return;
    // A box's vertices carry its margin; a hull's lie that far inside its surface.
    contacts.margin = body->getShapeType() == BOX_SHAPE_PROXYTYPE ? 0 : body->getMargin();
    contacts.meshToWorld = meshWrap->getWorldTransform();
    const btTransform toMesh = contacts.meshToWorld.inverseTimes(bodyWrap->getWorldTransform());
    btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
    for (int i = 0; i < contacts.count; ++i) {
      btVector3 v;
      body->getVertex(i, v);
      contacts.vertices[i] = toMesh * v;
      lo.setMin(contacts.vertices[i]);
      hi.setMax(contacts.vertices[i]);
    }
    contacts.centre = toMesh.getOrigin();
    const btScalar threshold = manifold->getContactBreakingThreshold();
    // Deeper vertices belong to faces the body passed through (a thin wall's far side).
    btVector3 half = (hi - lo) * 0.5f;
    contacts.deepest = 0.25f * std::min({half.x(), half.y(), half.z()}) + contacts.margin;
    contacts.above = manifold->getNumContacts() > 0 ? threshold : 0;
    contacts.out = out;
    contacts.meshIsA = m_Swapped;
    btVector3 reach(threshold + contacts.margin, threshold + contacts.margin, threshold + contacts.margin);
    static_cast<const btConcaveShape*>(meshWrap->getCollisionShape())->processAllTriangles(&contacts, lo - reach, hi + reach);
    if (contacts.foundCount == 0) return;
    // Bullet's points on a face the vertices rest on, inside what they span, go: every point
    // of the manifold but those at the body's vertices. The normal points from the manifold's
    // second body to its first.
    const bool bodyFirst = manifold->getBody0() == bodyWrap->getCollisionObject();
    const btScalar atVertex = contacts.margin + 0.001f * (1 + half.length());
    // The body's vertex a point of the manifold lies at, else -1.
    auto vertexOf = [&](const btManifoldPoint& p) {
      const btVector3& onBody = bodyFirst ? p.m_localPointA : p.m_localPointB;
      for (int v = 0; v < contacts.count; ++v) {
        btVector3 corner;
        body->getVertex(v, corner);
        if ((onBody - corner).length2() <= atVertex * atVertex) return v;
      }
      return -1;
    };
    bool touching[kMaxVertices] = {};  // vertices that add a contact of their own
    int touchingCount = 0;
    for (int f = 0; f < contacts.foundCount; ++f)
      if (!touching[contacts.found[f].vertex]) {
        touching[contacts.found[f].vertex] = true;
        ++touchingCount;
      }
    bool held[kMaxVertices] = {};  // touching vertices the manifold holds a point at
    for (int i = manifold->getNumContacts() - 1; i >= 0; --i) {
      const btManifoldPoint& p = manifold->getContactPoint(i);
      const int vertex = vertexOf(p);
      if (vertex >= 0) {
        // The vertex's own contact takes the place of one point at it (the manifold matches
        // them by place); a second one there (two triangles meeting under it) would keep
        // another vertex out of the four.
        if (touching[vertex] && held[vertex]) manifold->removeContactPoint(i);
        if (touching[vertex]) held[vertex] = true;
        continue;
      }
      const btVector3 onMesh = contacts.meshToWorld * (bodyFirst ? p.m_localPointB : p.m_localPointA);
      const btVector3 normal = bodyFirst ? p.m_normalWorldOnB : -p.m_normalWorldOnB;
      // Each face once: from its first contact on, which gathers all of that face's.
      for (int f = 0; f < contacts.foundCount; ++f) {
        if (contacts.FaceSeenBefore(f)) continue;
        if (contacts.SpannedByFace(onMesh, normal, f)) {
          manifold->removeContactPoint(i);
          break;
        }
      }
    }
    // The vertex contacts come first: where they and the other points left would overflow the
    // manifold, the shallowest of those go (else the manifold would put a vertex out in their
    // favour, and the body would land on three corners and a seam).
    const int vertexCount = std::min(touchingCount, MANIFOLD_CACHE_SIZE);
    for (;;) {
      int others = 0, shallowest = -1;
      for (int i = 0; i < manifold->getNumContacts(); ++i) {
        const int vertex = vertexOf(manifold->getContactPoint(i));
        if (vertex >= 0 && touching[vertex]) continue;
        ++others;
        if (shallowest < 0 ||
            manifold->getContactPoint(i).getDistance() > manifold->getContactPoint(shallowest).getDistance())
          shallowest = i;
      }
      if (others == 0 || others + vertexCount <= MANIFOLD_CACHE_SIZE) break;
      manifold->removeContactPoint(shallowest);
    }
    for (int f = 0; f < contacts.foundCount; ++f) contacts.Add(contacts.found[f]);
  }

  struct CreateFunc : public btCollisionAlgorithmCreateFunc {
    bool swapped;
    explicit CreateFunc(bool s) : swapped(s) {}
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                                                   const btCollisionObjectWrapper* w1) override {
      void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(PolyhedronMeshAlgorithm));
      return new (mem) PolyhedronMeshAlgorithm(ci, w0, w1, swapped);
    }
  };

 private:
  bool m_Swapped;
};

PolyhedronMeshAlgorithm::CreateFunc g_BodyFirst(false), g_MeshFirst(true);

}  // namespace

void RegisterMeshContacts(btCollisionDispatcher& dispatcher) {
  dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_MESH_SHAPE_PROXYTYPE, &g_BodyFirst);
  dispatcher.registerCollisionCreateFunc(TRIANGLE_MESH_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &g_MeshFirst);
}

}  // namespace physkit
