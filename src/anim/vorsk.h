// The skinned-mesh records: a mesh built from one object of a LightWave scene (lws.h), its
// bones, and the bone weights of its points (Vertex and MeshSurface are in anim.h). Matrices
// are 16 floats in column-major order (element (r, c) at 4c + r, translation at 12..14);
// quaternions are x, y, z, w.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "anim/anim.h"

// The most bone weights one mesh holds, at its points and at its surfaces' corners together
// (68 bytes each): a model whose bones would give more (thousands of bones all naming one large
// weight map) takes none and moves with its object.
constexpr size_t kVorskMaxWeights = size_t(1) << 22;

// One bone influence on a vertex.
struct VertexWeight {
  int32_t bone = 0;
  float weight = 0.0f;  // a vertex's weights sum to 1
  float restPosition[3] = {};
  float restNormal[3] = {};
  float restTangent[3] = {};
  char mapName[24] = "";  // the weight map's name, cut to 23 characters
  // Copies name into mapName, cut to fit.
  void SetMapName(const char* name);
};

struct VorskBone {
  char name[128] = "";       // cut to 127 characters
  float matrix[16] = {};     // local, then world transform while posing
  float rotation[16] = {};   // matrix without its translation
  float restMatrix[16] = {};
  float restRotation[16] = {};
  int32_t parent = -1;
  std::vector<int32_t> children;  // child bone indices in bone order (grows as needed)
  int32_t locked = 0;
  float head[3] = {};
  float tip[3] = {};
  float rotationOffset[3] = {};
  float ragdollRotation[16] = {};
  float ragdollTranslation[3] = {};
  float hLimits[2] = {}, pLimits[2] = {}, bLimits[2] = {};  // degrees: minimum, maximum
  // Copies text into name, cut to fit.
  void SetName(const char* text);
};

struct LwsScene;
struct LwsObject;
struct LwsBone;

constexpr int kVorskBlendEntries = 50;  // bones a blend covers
// The eight blend buffers of a mesh, in this order.
enum VorskBlendBuffer {
  kBlendOwnBonePositions,
  kBlendOwnObjectPosition,
  kBlendSourceBonePositions,
  kBlendSourceObjectPosition,
  kBlendOwnBoneRotations,
  kBlendOwnObjectRotation,
  kBlendSourceBoneRotations,
  kBlendSourceObjectRotation,
  kVorskBlendBuffers
};

// One skinned mesh: one object of a scene with its skeleton, its points with their weights
// and its surfaces (welded vertices and a triangle list each). The destructor frees the
// bones; unless shared, also the points and their weights, and, when the object has a file
// name, every surface up to the list's null end through DeleteMeshSurface (its material,
// vertices, indices, the record). The scene, the object and meshList belong to others.
struct VorskLib {
  LwsScene* scene = nullptr;     // not owned
  int32_t objectIndex = 0;       // index of object in the scene's objects
  LwsObject* object = nullptr;   // not owned
  int32_t boneCount = 0;
  VorskBone* bones = nullptr;    // boneCount bones, new[]
  int32_t pointCount = 0;        // points of the object's first layer
  Vertex* points = nullptr;      // pointCount points, new[]; their weights are in pointWeightPool
  // Surfaces made with new, ended by a null entry (grows as needed; AddSurface keeps the end).
  std::vector<VorskSurface*> surfaces{nullptr};
  int32_t shared = 0;            // points and surfaces are borrowed from another mesh
  VorskLib** meshList = nullptr; // the character's null-ended mesh list; not owned
  char morphName[128] = "";
  float morphWeight = -1.0f;     // -1: no morph pending
  int32_t objectLocked = 0;
  float interpolation[kVorskBlendBuffers][kVorskBlendEntries][3] = {};

  // Links checked by the converter (a link that names nothing that exists is dropped there):
  // the object whose bones the mesh uses (objectIndex for its own), the parent attachment
  // (object indices, -1 none) and one past the largest bone index of any point's weights.
  int32_t bonesFrom = 0;
  int32_t parentFirst = -1;     // the first parent object
  int32_t parentTop = -1;       // the top of the parent chain
  int32_t parentBone = -1;      // the parent bone (of the top object's skeleton), -1 none
  int32_t parentFirstLink = 0;  // the own layer names an object and the chain goes beyond it
  int32_t parentViaItem = 0;    // a null item's parent: it applies while meshes are linked to it
  int32_t weightBones = 0;
  // A borrowing mesh whose scene orders the bones otherwise: the own bone (-1 none) of each
  // bone index the borrowed weights name. Empty when the indices are the own ones.
  std::vector<int32_t> boneMap;
  // The weight arrays of the surface vertices, one block per surface (each corner has its own
  // weights, so that the rest normals they hold are the corner's).
  std::vector<std::unique_ptr<VertexWeight[]>> cornerWeightPools;
  // The weight arrays of the points, one after the other, each as long as the point's weights.
  std::unique_ptr<VertexWeight[]> pointWeightPool;

  VorskLib() = default;
  ~VorskLib();
  VorskLib(const VorskLib&) = delete;
  VorskLib& operator=(const VorskLib&) = delete;

  // Appends surface before the null end of the list.
  void AddSurface(VorskSurface* surface);
  // The number of surfaces before the null end.
  int SurfaceCount() const;

  // Builds the mesh from object objectIndex of scene: skeleton and rest pose, point weights,
  // welded surfaces; with shareFrom (a mesh of the same object file) borrows its points and
  // surfaces. log (may be null) receives progress lines. Returns this.
  VorskLib* Convert(LwsScene* scene, int objectIndex, VorskLib** meshList, VorskLib* shareFrom, FILE* log);
  // Fills boneMap for a mesh borrowing owner's points and surfaces, whose skeleton own is its
  // scene's: each owner bone maps to the own bone of the same weight map, else of the same name.
  void MapBorrowedBones(const VorskLib* owner, const std::vector<std::unique_ptr<LwsBone>>& own);
  // Rest pose of bone and its children: restMatrix and matrix := parent x matrix.
  void set_bone_transformBase(int bone, const float parent[16]);

  // Poses the mesh at time (seconds). weight >= 0 blends the channels with the stored pose
  // of the list's first mesh; attachedOnly skips the vertices of a mesh on no parent skeleton.
  void set_time(float time, VorskLib** meshList, float weight, int attachedOnly);
  // The pending morph step; 1 when the object has no file or the morph name is unknown.
  int CalcMorph();
  // matrix := parent x matrix for bone and, with its new matrix, each of its children.
  void set_bone_transform(int bone, const float parent[16]);
  // Poses from the bones' ragdoll rotations and translations (world transforms).
  void SetRagdollMesh(VorskLib** meshList);

  // -- Blending --
  // Zeroes the eight blend buffers of this mesh.
  void ResetInterpolation();
  // Evaluates this mesh's animation at time (its own list meshList) and folds the raw channel
  // values of its bones, its object and the parent skeleton at the top of its parent chain
  // into the buffers of blendList's first mesh: entry := weight x value + (1 - weight) x
  // entry. Sets the bones' local matrices from the unblended values; no vertex is touched.
  // Bones from index kVorskBlendEntries on are not captured.
  void set_time_Interpolation(float time, VorskLib** meshList, VorskLib** blendList, float weight);

  // -- Bone queries and overrides: a bone is found by its name without regard to case, the
  // first in bone order; 0 when found and done, 1 (nothing written) when no bone has the
  // name, the name is null or the mesh has no bones. --
  int GetBoneTranslation(const char* name, float out[3]);     // head after the last pose
  int GetBoneTranslationMid(const char* name, float out[3]);  // (head + tip) / 2
  int GetBoneLen(const char* name, float* out);               // |tip - head|
  int GetBoneRotation(const char* name, float out[16]);       // the inverse of the 3x3 rotation
  int GetHLimits(const char* name, float out[2]);             // limits in radians
  int GetPLimits(const char* name, float out[2]);
  int GetBLimits(const char* name, float out[2]);
  int SetBoneRotation(const char* name, float heading, float pitch, float bank);  // rotationOffset
  int LockBone(const char* name, int flag);                   // keeps the bone out of blending
  int LockObject(int flag);                                   // stores and answers the flag
  int SetRagdollTranslation(const char* name, const float translation[3]);
  int SetRagdollRotation(const char* name, const float rotation[16]);
  // The morph target of the next pose: 0 for "Base" (any case), for a mesh without an LWO2
  // file and for a morph map of the first layer; otherwise 1 with nothing pending, as for a
  // weight that is not a finite number (logged). A name of 128 characters or more is cut to
  // 127 (logged).
  int SetMorph(const char* name, float weight);
};

// Compares position, normal, texture u and v (1e-6 tolerance), then the weights: 1, -1 or 0.
int vertex_cmp(const Vertex* a, const Vertex* b);
// The unnormalised triangle tangent from three positions and texture coordinates; zero when
// the texture coordinates give no tangent.
void tangent_basis(const float p0[3], const float p1[3], const float p2[3], const float uv0[2], const float uv1[2],
                   const float uv2[2], float out[3]);
// Welds the surface's per-corner vertices and rewrites its indices to the kept ones.
void optimize_surface(VorskSurface* surface);

// out = left x right (out must not be an input).
void MultiplyMatrix4(const float left[16], float out[16], const float right[16]);
void SetIdentityMatrix4(float matrix[16]);
// Rotation about x by angle degrees.
void SetRotationXMatrix4(float matrix[16], float degrees);
// The unit quaternion of Ry(heading) x Rx(pitch) x Rz(bank), angles in radians.
void euler2quat(float out[4], const float angles[3]);
// The rotation matrix of a unit quaternion.
void to_matrix(const float q[4], float out[16]);

// -- Segment and triangle tests --
// The segment from (sx, sy, sz) to (ex, ey, ez) against the triangle p0 p1 p2: 1 on a hit, else
// 0. The plane normal n = (p1 - p0) x (p2 - p0), normalised (a length below 0.00001 counts as
// 1e13, so a degenerate triangle has a near-zero normal and never hits). No hit when the
// segment runs parallel (|n . (e - s)| < 1e-6) or crosses the plane at a fraction t outside
// 0.00001..0.999998 (or at none: a segment that is not a number never hits). Otherwise hitPoint receives the plane point; when that point lies within
// the corners' box on every axis, normal receives n and the answer is the inside test.
int LineFacet(float sx, float sy, float sz, float ex, float ey, float ez, const float p0[3], const float p1[3],
              const float p2[3], float hitPoint[3], float normal[3]);
// Whether the point -negatedPoint, on the plane of triangle p0 p1 p2 with the unit normal,
// lies inside the triangle: 1 inside (points on an edge count as inside; a point on the line
// of an edge but beyond the triangle does not), else 0. A point that is not a number is not
// inside.
int CheckSphereInPolyNoRadius(const float p0[3], const float p1[3], const float p2[3], const float normal[3],
                              const float negatedPoint[3]);
