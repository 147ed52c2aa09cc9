// Shapes: boxes, spheres, cylinders, capsules, convex hulls with their own centroid and
// inertia, and triangle meshes over copied arrays with internal-edge information.
#include "platform/physkit/physkit_local.h"

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace physkit {

namespace {

// Takes ownership of s. The record starts with one reference, which belongs to the caller of the
// Make function and is given back through Release.
Shape* Wrap(btCollisionShape* s) {
  auto* shape = new Shape;
  shape->shape.reset(s);
  return shape;
}

// A shape of radius r along the segment a..b: plain when the segment lies on the main axis
// (axis 1 = y for capsules, 2 = z for cylinders) symmetric about the origin, else a compound
// holding it turned and moved into place.
Shape* Segment(Vec3 a, Vec3 b, int axis, float radius) {
  btVector3 pa = ToBt(a), pb = ToBt(b);
  btVector3 d = pb - pa;
  float length = d.length();
  btVector3 mid = (pa + pb) * 0.5f;
  btVector3 main(0, 0, 0);
  main[axis] = 1.0f;
  // Plain needs a midpoint within 1e-6 of the origin and a direction along the main axis. The
  // outer fabs lets the ends come in either order. On axis 1, (0,-1,0) to (0,1,0) is plain, while
  // (0,0,0) to (0,2,0) has its midpoint at (0,1,0) and becomes a compound.
  bool onAxis = mid.length2() < 1e-12f && length > 0 && std::fabs(std::fabs(d.dot(main)) - length) < 1e-6f * length;
  // The cylinder takes half its length, the capsule the full distance between its cap centres.
  // With length 2 and radius 0.5 the cylinder is 2 long and the capsule 3.
  btConvexShape* core = axis == 2 ? static_cast<btConvexShape*>(new btCylinderShapeZ(btVector3(radius, radius, length * 0.5f)))
                                  : new btCapsuleShape(radius, length);
  if (onAxis) return Wrap(core);
  auto* shape = new Shape;
  // A Bullet compound does not delete its children, so the record has to own the core.
  shape->child.reset(core);
  auto* compound = new btCompoundShape();
  btQuaternion turn = btQuaternion::getIdentity();
  // When both ends coincide there is no direction to divide out, and the core stays unturned at
  // the midpoint.
  if (length > 0) {
    btVector3 dir = d / length;
    btVector3 axisOfTurn = main.cross(dir);
    if (axisOfTurn.length2() > 1e-12f) {
      // Turns the main axis onto the segment about their common perpendicular. A capsule from
      // (0,0,0) to (2,0,0) turns y onto x by 90 degrees about -z and sits at (1,0,0).
      turn = btQuaternion(axisOfTurn.normalized(), btAcos(btClamped(main.dot(dir), btScalar(-1), btScalar(1))));
    } else if (main.dot(dir) < 0) {
      // For opposite directions the cross product vanishes and gives no axis. The x axis is
      // perpendicular to both y and z, so a half turn about it serves either shape.
      turn = btQuaternion(btVector3(1, 0, 0), SIMD_PI);
    }
  }
  compound->addChildShape(btTransform(turn, mid), core);
  shape->shape.reset(compound);
  return shape;
}

// Volume, centroid and inertia diagonal per unit mass of the hull of pts, from tetrahedra
// between its faces and an inner point. False when the hull has no volume.
bool HullMassProperties(const btConvexHullComputer& hull, btVector3* centroid, btVector3* unitInertia) {
  int nv = hull.vertices.size();
  if (nv < 4) return false;
  btVector3 inner(0, 0, 0);
  // The mean of the vertices lies inside a convex hull, so the tetrahedra from it to the faces
  // fill the hull without overlap.
  for (int i = 0; i < nv; ++i) inner += hull.vertices[i];
  inner /= float(nv);
  double volume = 0, c[3] = {0, 0, 0}, cov[3][3] = {};
  for (int f = 0; f < hull.faces.size(); ++f) {
    const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
    btVector3 p0 = hull.vertices[first->getSourceVertex()] - inner;
    const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
    btVector3 p1 = hull.vertices[e->getSourceVertex()] - inner;
    // Splits the face into a fan around p0: a face with corners 0 to 3 gives the triangles 0,1,2
    // and 0,2,3.
    for (e = e->getNextEdgeOfFace(); e != first; e = e->getNextEdgeOfFace()) {
      btVector3 p2 = hull.vertices[e->getSourceVertex()] - inner;
      // Six times the tetrahedron's volume. The absolute value makes the winding of the faces
      // irrelevant.
      double det = std::fabs(double(p0.dot(p1.cross(p2))));
      volume += det / 6.0;
      btVector3 s = p0 + p1 + p2;
      // The fourth corner is the inner point, here the origin, so the tetrahedron's centroid is s
      // / 4, weighted by its volume.
      for (int i = 0; i < 3; ++i) c[i] += det / 6.0 * s[i] / 4.0;
      // Second moments of the tetrahedron (0, p0, p1, p2): det/120 (sum of pi pi^T + s s^T).
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          cov[i][j] += det / 120.0 * (double(p0[i]) * p0[j] + double(p1[i]) * p1[j] + double(p2[i]) * p2[j] + double(s[i]) * s[j]);
      p1 = p2;
    }
  }
  // Written as a negation so that a NaN volume is refused too, before anything is divided by it.
  if (!(volume > 1e-12)) return false;
  for (double& v : c) v /= volume;
  // Shifts the second moments from the inner point to the centroid. The inertia about an axis is
  // then the sum of the other two diagonal moments: a cube of side 2 has 1/3 along each axis, so
  // 2/3 about each.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cov[i][j] = cov[i][j] / volume - c[i] * c[j];
  *centroid = inner + btVector3(float(c[0]), float(c[1]), float(c[2]));
  *unitInertia = btVector3(float(cov[1][1] + cov[2][2]), float(cov[0][0] + cov[2][2]), float(cov[0][0] + cov[1][1]));
  return true;
}

// True when the count points read with strideBytes between them all lie within reach.
bool PointsInRange(const void* points, int count, int strideBytes) {
  for (int i = 0; i < count; ++i) {
    float p[3];
    // Copying the bytes allows any stride and alignment. Callers have already made sure that the
    // stride is at least 12.
    std::memcpy(p, static_cast<const char*>(points) + size_t(i) * strideBytes, sizeof p);
    if (!CoordinateInRange(p[0]) || !CoordinateInRange(p[1]) || !CoordinateInRange(p[2])) return false;
  }
  return true;
}

bool SegmentInRange(Vec3 a, Vec3 b) {
  for (float c : {a.x, a.y, a.z, b.x, b.y, b.z})
    if (!CoordinateInRange(c)) return false;
  return true;
}

}  // namespace

Shape* MakeBox(Vec3 half, float /*convexRadius*/) {
  if (!LengthInRange(half.x) || !LengthInRange(half.y) || !LengthInRange(half.z)) {
    Report("physkit: box with half extents %g %g %g refused", half.x, half.y, half.z);
    return nullptr;
  }
  auto* box = new btBoxShape(ToBt(half));
  // The margin shrinks with thin boxes: a smallest half extent of 0.2 gives 0.02, and from 0.4
  // upwards it stays at 0.04.
  box->setMargin(std::min(0.04f, 0.1f * std::min({half.x, half.y, half.z})));
  return Wrap(box);
}

Shape* MakeSphere(float radius) {
  if (!LengthInRange(radius)) {
    Report("physkit: sphere with radius %g refused", radius);
    return nullptr;
  }
  return Wrap(new btSphereShape(radius));
}

Shape* MakeCylinder(Vec3 a, Vec3 b, float radius) {
  if (!LengthInRange(radius) || !SegmentInRange(a, b)) {
    Report("physkit: cylinder with radius %g from %g %g %g to %g %g %g refused", radius, a.x, a.y, a.z, b.x, b.y, b.z);
    return nullptr;
  }
  return Segment(a, b, 2, radius);
}

Shape* MakeCapsule(Vec3 a, Vec3 b, float radius) {
  if (!LengthInRange(radius) || !SegmentInRange(a, b)) {
    Report("physkit: capsule with radius %g from %g %g %g to %g %g %g refused", radius, a.x, a.y, a.z, b.x, b.y, b.z);
    return nullptr;
  }
  return Segment(a, b, 1, radius);
}

Shape* MakeConvexHull(const void* points, int count, int strideBytes, float shell) {
  if (!points || count < 4 || strideBytes < 12) {
    Report("physkit: convex hull of %d points refused", count);
    return nullptr;
  }
  if (!PointsInRange(points, count, strideBytes) || !(shell >= 0 && shell <= kMaxLength)) {
    Report("physkit: convex hull with a point or shell that is not a number or out of reach refused");
    return nullptr;
  }
  std::vector<float> xyz(size_t(count) * 3);
  for (int i = 0; i < count; ++i) std::memcpy(&xyz[size_t(i) * 3], static_cast<const char*>(points) + size_t(i) * strideBytes, 12);
  btConvexHullComputer hull;
  // The two zeros ask for no shrinking, so the hull keeps the extent of the points and the shell
  // comes on top as margin.
  hull.compute(xyz.data(), 12, count, 0, 0);
  btVector3 centroid, unitInertia;
  if (!HullMassProperties(hull, &centroid, &unitInertia)) {
    Report("physkit: convex hull of %d points has no volume", count);
    return nullptr;
  }
  auto* bt = new btConvexHullShape();
  // Bullet takes a body's local origin as its centre of mass, so the points are moved to put the
  // centroid there. The stored centroid leads back to the caller's frame. The false puts off the
  // bounds until all points are in.
  for (int i = 0; i < hull.vertices.size(); ++i) bt->addPoint(hull.vertices[i] - centroid, false);
  bt->recalcLocalAabb();
  bt->setMargin(shell);
  Shape* shape = Wrap(bt);
  shape->centroid = centroid;
  shape->ownInertia = true;
  shape->unitInertia = unitInertia;
  return shape;
}

Shape* MakeMesh(const void* vertices, int vertexCount, int vertexStrideBytes, const int32_t* indices,
                int triangleCount) {
  if (!vertices || !indices || vertexCount <= 0 || triangleCount <= 0 || vertexStrideBytes < 12) {
    Report("physkit: mesh without triangles (%d vertices, %d triangles)", vertexCount, triangleCount);
    return nullptr;
  }
  if (!PointsInRange(vertices, vertexCount, vertexStrideBytes)) {
    Report("physkit: mesh with a point that is not a number or out of reach refused");
    return nullptr;
  }
  // Checked before anything is allocated: a bad index would make the tree build read outside the
  // copied positions.
  for (int i = 0; i < triangleCount * 3; ++i) {
    if (indices[i] < 0 || indices[i] >= vertexCount) {
      Report("physkit: mesh index %d outside its %d vertices", int(indices[i]), vertexCount);
      return nullptr;
    }
  }
  auto* shape = new Shape;
  shape->mesh = true;
  shape->positions.resize(size_t(vertexCount) * 3);
  for (int i = 0; i < vertexCount; ++i)
    std::memcpy(&shape->positions[size_t(i) * 3], static_cast<const char*>(vertices) + size_t(i) * vertexStrideBytes, 12);
  shape->indices.assign(indices, indices + size_t(triangleCount) * 3);
  // Bullet keeps pointers into these two vectors, so they must not be resized while the shape
  // lives.
  shape->meshArrays = std::make_unique<btTriangleIndexVertexArray>(
      triangleCount, shape->indices.data(), 12, vertexCount, shape->positions.data(), 12);
  auto* bvh = new btBvhTriangleMeshShape(shape->meshArrays.get(), true, true);
  shape->shape.reset(bvh);
  shape->edgeInfo = std::make_unique<btTriangleInfoMap>();
  // Also hooks the edge information into the shape, where the contact callback's edge adjustment
  // finds it.
  btGenerateInternalEdgeInfo(bvh, shape->edgeInfo.get());
  return shape;
}

bool MeshMatches(const Shape* shape, const void* vertices, int vertexCount, int vertexStrideBytes,
                 const int32_t* indices, int triangleCount) {
  if (!shape || !shape->mesh || !vertices || !indices || vertexStrideBytes < 12) return false;
  // Equal counts keep the comparisons below inside the stored arrays.
  if (size_t(vertexCount) * 3 != shape->positions.size() || size_t(triangleCount) * 3 != shape->indices.size())
    return false;
  // Compares bytes, so the same triangles listed in another order do not match, nor does 0.0 match
  // -0.0.
  if (std::memcmp(shape->indices.data(), indices, shape->indices.size() * sizeof(int32_t)) != 0) return false;
  for (int i = 0; i < vertexCount; ++i)
    if (std::memcmp(&shape->positions[size_t(i) * 3], static_cast<const char*>(vertices) + size_t(i) * vertexStrideBytes,
                    12) != 0)
      return false;
  return true;
}

void AddRef(Shape* shape) {
  if (shape) ++shape->refs;
}

void Release(Shape* shape) {
  if (shape && --shape->refs == 0) {
    // The shape goes before the arrays and edge information it points to.
    shape->shape.reset();
    // Left to itself, destruction runs from the last member to the first and would free the
    // arrays, and a compound's child, ahead of the shape.
    delete shape;
  }
}

}  // namespace physkit
