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
// touch, as against a box floor. Edges and vertices of the mesh that meet the body's faces keep
// Bullet's points. The algorithm works for any polyhedral body with few vertices, but is
// registered for boxes only: on hulls of many vertices it doubles the cost of a step.
#include "platform/physkit/physkit_local.h"

#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btPolyhedralConvexShape.h>

#include <algorithm>

namespace physkit {

namespace {

constexpr int kMaxVertices = 64;  // larger bodies keep Bullet's points alone

class VertexContacts : public btTriangleCallback {
 public:
  btVector3 vertices[kMaxVertices];  // the body's vertices in the mesh's frame
  int count = 0;
  btVector3 centre;
  btScalar deepest = 0;    // how far below a face a vertex may lie and still touch it
  btScalar margin = 0;     // the body's rounding beyond its vertices
  btManifoldResult* out = nullptr;
  btTransform meshToWorld;
  bool meshIsA = false;  // the pair came with the mesh first

  void processTriangle(btVector3* t, int partId, int triangleIndex) override {
    btVector3 n = (t[1] - t[0]).cross(t[2] - t[0]);
    btScalar area2 = n.length2();
    if (!(area2 > SIMD_EPSILON)) return;
    n /= btSqrt(area2);
    // Meshes are two-sided: the face's normal points to the body's side.
    if ((centre - t[0]).dot(n) < 0) n = -n;
    const btVector3 e0 = t[1] - t[0], e1 = t[2] - t[1], e2 = t[0] - t[2];
    for (int i = 0; i < count; ++i) {
      btScalar d = (vertices[i] - t[0]).dot(n) - margin;
      if (d > 0 || d < -deepest) continue;
      const btVector3& v = vertices[i];
      // Over the triangle: on the inner side of all three edges.
      if (e0.cross(v - t[0]).dot(n) < 0 || e1.cross(v - t[1]).dot(n) < 0 || e2.cross(v - t[2]).dot(n) < 0) continue;
      const btVector3 onFace = meshToWorld * (v - n * (d + margin));
      const btVector3 normal = meshToWorld.getBasis() * n;
      // The manifold holds the body first and the mesh second, whichever way the pair came.
      if (meshIsA) {
        out->setShapeIdentifiersA(partId, triangleIndex);
      } else {
        out->setShapeIdentifiersB(partId, triangleIndex);
      }
      out->addContactPoint(normal, onFace, d);
    }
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
    contacts.out = out;
    contacts.meshIsA = m_Swapped;
    btVector3 reach(threshold + contacts.margin, threshold + contacts.margin, threshold + contacts.margin);
    static_cast<const btConcaveShape*>(meshWrap->getCollisionShape())->processAllTriangles(&contacts, lo - reach, hi + reach);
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
