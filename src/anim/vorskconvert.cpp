// The skinned-mesh converter: one object of a loaded scene becomes a VorskLib mesh with its
// skeleton in rest pose, the bone weights of its points and welded, indexed surfaces.

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "anim/vorskmath.h"
#include "shell/log.h"

namespace {

// Largest difference per component at which two corners still weld: 0.5 and 0.5000005 count as
// equal, 0.5 and 0.500002 do not.
constexpr float kWeldTolerance = 1e-6f;
// Weights from -1e-6 to 1e-6 are dropped silently; a lower one is dropped too, but also marks its
// map as bad for the log.
constexpr float kWeightThreshold = 1e-6f;
// A morph target moves a corner when it lies further than this from the base position, in the
// model's own units.
constexpr float kMorphMoveDistance = 0.001f;

// Counts up to the first null entry. The bound matters for a completely full list, which has no
// null to stop at. The scene must not be null.
int ObjectCount(const LwsScene* scene) {
  int n = 0;
  while (n < kLwsMaxObjects && scene->objects[n]) ++n;
  return n;
}

// The name as strcasecmp compares it: every ASCII letter in lower case.
std::string LowerCase(const char* name) {
  std::string lower(name);
  // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
  // behaviour is undefined.
  for (char& c : lower) c = (char)tolower((unsigned char)c);
  return lower;
}

// An integer whose order is a total order of the float's values (NaN included).
int32_t OrderKey(float f) {
  // Positive floats already sort by their bits as signed integers; negative ones sort backwards,
  // so all bits but the sign are flipped. For example -1.0 (0xBF800000) becomes 0xC07FFFFF and
  // -2.0 (0xC0000000) becomes 0xBFFFFFFF, which is the smaller integer. -0.0 gives -1, just below
  // the 0 of +0.0.
  int32_t i = std::bit_cast<int32_t>(f);
  return i < 0 ? i ^ 0x7fffffff : i;
}

// A strict weak ordering that keeps vertices vertex_cmp calls equal next to each other
// (exact values in vertex_cmp's order, the source index last).
bool WeldOrder(const Vertex& a, const Vertex& b) {
  // The comparison is exact because std::sort needs a transitive order, which a tolerance does not
  // give: 0 equals 0.8e-6 and 0.8e-6 equals 1.6e-6, yet 0 and 1.6e-6 differ. The tolerance is
  // applied later, in the sweep of optimize_surface.
  const float* fa[8] = {&a.position[0], &a.position[1], &a.position[2], &a.normal[0],
                        &a.normal[1],   &a.normal[2],   &a.uv[0],       &a.uv[1]};
  const float* fb[8] = {&b.position[0], &b.position[1], &b.position[2], &b.normal[0],
                        &b.normal[1],   &b.normal[2],   &b.uv[0],       &b.uv[1]};
  for (int i = 0; i < 8; ++i) {
    int32_t ka = OrderKey(*fa[i]), kb = OrderKey(*fb[i]);
    if (ka != kb) return ka < kb;
  }
  if (a.weightCount != b.weightCount) return a.weightCount < b.weightCount;
  for (int i = 0; i < a.weightCount; ++i) {
    if (a.weights[i].bone != b.weights[i].bone) return a.weights[i].bone < b.weights[i].bone;
    int32_t ka = OrderKey(a.weights[i].weight), kb = OrderKey(b.weights[i].weight);
    if (ka != kb) return ka < kb;
  }
  // Makes the order total, so the result does not depend on how std::sort treats equal elements,
  // and of identical corners the one with the lowest index comes first and is kept.
  return a.sourceIndex < b.sourceIndex;
}

// A difference that is NaN passes neither test and so answers 0.
int CompareTolerant(float a, float b) {
  const float d = a - b;
  if (d > kWeldTolerance) return 1;
  if (d < -kWeldTolerance) return -1;
  return 0;
}

void Copy3(float* dst, const float* src) { dst[0] = src[0], dst[1] = src[1], dst[2] = src[2]; }

}  // namespace

int vertex_cmp(const Vertex* a, const Vertex* b) {
  const float va[8] = {a->position[0], a->position[1], a->position[2], a->normal[0],
                       a->normal[1],   a->normal[2],   a->uv[0],       a->uv[1]};
  const float vb[8] = {b->position[0], b->position[1], b->position[2], b->normal[0],
                       b->normal[1],   b->normal[2],   b->uv[0],       b->uv[1]};
  for (int i = 0; i < 8; ++i)
    if (int c = CompareTolerant(va[i], vb[i])) return c;
  // The counts must agree before the weights are compared, since the loop below reads both arrays
  // up to a's count.
  if (a->weightCount != b->weightCount) return a->weightCount > b->weightCount ? 1 : -1;
  for (int i = 0; i < a->weightCount; ++i) {
    if (a->weights[i].bone != b->weights[i].bone) return a->weights[i].bone > b->weights[i].bone ? 1 : -1;
    if (int c = CompareTolerant(a->weights[i].weight, b->weights[i].weight)) return c;
  }
  return 0;
}

void tangent_basis(const float p0[3], const float p1[3], const float p2[3], const float uv0[2], const float uv1[2],
                   const float uv2[2], float out[3]) {
  const float du1 = uv1[0] - uv0[0], dv1 = uv1[1] - uv0[1];
  const float du2 = uv2[0] - uv0[0], dv2 = uv2[1] - uv0[1];
  // Determinant of the 2x2 system that expresses the two triangle edges through tangent and
  // bitangent; it is zero when the texture coordinates are collinear or coincide. With uvs (0,0),
  // (1,0), (0,1) it is 1 and the tangent comes out as p1 - p0.
  const float denominator = du1 * dv2 - dv1 * du2;
  out[0] = out[1] = out[2] = 0.0f;
  if (denominator == 0.0f) return;
  const float f = 1.0f / denominator;
  for (int a = 0; a < 3; ++a) out[a] = f * ((p1[a] - p0[a]) * dv2 - (p2[a] - p0[a]) * dv1);
}

// Sorts the corners so that equal ones are neighbours, keeps the first of each run and redirects
// the indices to it. The vertex array is replaced, so pointers into the old one are invalid
// afterwards. The index array keeps its length; a square of two triangles with matching corners
// goes from 6 vertices to 4 and still has 6 indices.
void optimize_surface(VorskSurface* surface) {
  const int n = surface->vertexCount;
  if (n <= 0 || !surface->vertices) return;
  Vertex* v = surface->vertices;
  for (int i = 0; i < n; ++i) v[i].sourceIndex = i;
  std::vector<int32_t> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  // Sorts indices rather than vertices, because newIndex has to be filled by the original corner
  // number.
  std::sort(order.begin(), order.end(), [v](int32_t a, int32_t b) { return WeldOrder(v[a], v[b]); });
  std::vector<uint32_t> newIndex(n);
  std::vector<int32_t> kept;
  kept.reserve(n);
  for (int32_t i : order) {
    // Compares with the last kept vertex, not with the previous one, so small differences cannot
    // add up along a run: of 0, 0.8e-6 and 1.6e-6 the second joins the first and the third is kept
    // as a new vertex.
    if (kept.empty() || vertex_cmp(&v[i], &v[kept.back()]) != 0) kept.push_back(i);
    newIndex[i] = (uint32_t)(kept.size() - 1);
  }
  Vertex* welded = new Vertex[kept.size()];
  for (size_t k = 0; k < kept.size(); ++k) welded[k] = std::move(v[kept[k]]);
  delete[] v;
  surface->vertices = welded;
  surface->vertexCount = (int32_t)kept.size();
  // An index outside the old vertices goes to vertex 0, which exists because at least one vertex
  // was kept.
  for (int i = 0; i < surface->triangleCount * 3; ++i)
    surface->indices[i] = surface->indices[i] < (uint32_t)n ? newIndex[surface->indices[i]] : 0;
}

// Expects the bone's local transform in matrix and replaces it with the rest world transform, so
// it may run just once per bone. The recursion ends because Convert has already cut loops out of
// the parent chains.
void VorskLib::set_bone_transformBase(int bone, const float parent[16]) {
  VorskBone& b = bones[bone];
  // The product goes through a temporary because MultiplyMatrix4 must not write to one of its
  // inputs, and b.matrix is one.
  float m[16];
  MultiplyMatrix4(parent, m, b.matrix);
  memcpy(b.restMatrix, m, sizeof m);
  memcpy(b.matrix, m, sizeof m);
  RotationOnly(b.matrix, b.restRotation);
  RotationOnly(b.matrix, b.rotation);
  // The children come last: they multiply by this bone's matrix, which has to be the world
  // transform by then.
  for (int32_t child : b.children) set_bone_transformBase(child, b.matrix);
}

// Entry j of boneMap becomes the own bone that stands for the owner's bone j. If the owner has
// bones A, B and this mesh has B, A, the map is {1, 0}; if this mesh has just A, it is {0, -1}.
// Needs bones to be filled already.
void VorskLib::MapBorrowedBones(const VorskLib* owner, const std::vector<std::unique_ptr<LwsBone>>& own) {
  boneMap.clear();
  const LwsScene* ownerScene = owner->scene;
  // Weight map names are held by the scene's bones, not by VorskBone, so they are read from the
  // object whose skeleton the owner uses. Without that object the mapping works by bone name
  // alone.
  const LwsObject* ownerSource = ownerScene && owner->bonesFrom >= 0 && owner->bonesFrom < kLwsMaxObjects
                                     ? ownerScene->objects[owner->bonesFrom]
                                     : nullptr;
  // The first own bone of each weight map name, and of each bone name without regard to case.
  std::unordered_map<std::string_view, int> byMap;
  // emplace leaves an existing key alone, so the first bone wins among duplicates. The keys view
  // the names inside own, which must stay unchanged while the map is in use.
  for (int i = 0; i < (int)own.size(); ++i) byMap.emplace(own[i]->weightMapName, i);
  std::unordered_map<std::string, int> byName;
  for (int i = 0; i < boneCount; ++i) byName.emplace(LowerCase(bones[i].name), i);
  bool identity = true, lost = false;
  for (int j = 0; j < owner->boneCount; ++j) {
    // The owner's bone j moves the points of its weight map: here that is the bone with the
    // same weight map, else the bone of the same name.
    const LwsBone* ownerBone =
        ownerSource && j < (int)ownerSource->bones.size() ? ownerSource->bones[j].get() : nullptr;
    int found = -1;
    if (ownerBone && ownerBone->weightMapName[0]) {
      const auto same = byMap.find(ownerBone->weightMapName);
      if (same != byMap.end()) found = same->second;
    }
    if (found < 0) {
      const auto same = byName.find(LowerCase(owner->bones[j].name));
      if (same != byName.end()) found = same->second;
    }
    if (found < 0) lost = true;
    identity = identity && found == j;
    boneMap.push_back(found);
  }
  if (lost)
    LogDebug("Vorsk : \"%s\" shares its points with a model whose bones it does not all have; their weights are "
             "left out\n",
             object ? object->fileName : "");
  // When each owner bone maps to its own index the borrowed weights can be used directly, which an
  // empty map stands for.
  if (identity && owner->boneCount <= boneCount) boneMap.clear();
}

// Works in a fixed order: reset, skeleton, parent attachment, then points, weights and surfaces,
// since the last steps need the bones' rest world transforms. It returns this on failure too: a
// bad object index leaves object null, and an object without a loaded file ends with a skeleton
// and attachment but no geometry.
VorskLib* VorskLib::Convert(LwsScene* scene_, int objectIndex_, VorskLib** meshList_, VorskLib* shareFrom,
                            FILE* log) {
  // 1. A clean record (a mesh is converted once; earlier contents are not kept).
  delete[] bones;
  // Cleared at once, because the early returns below would otherwise leave the destructor a freed
  // pointer.
  bones = nullptr;
  boneCount = 0;
  scene = scene_;
  objectIndex = objectIndex_;
  memset(interpolation, 0, sizeof interpolation);
  morphName[0] = 0;
  morphWeight = -1.0f;
  objectLocked = 0;
  points = nullptr;
  pointWeightPool.reset();
  pointCount = 0;
  // The list must keep its null end even when it is empty.
  surfaces.assign(1, nullptr);
  shared = 0;
  meshList = meshList_;
  bonesFrom = objectIndex_;
  parentFirst = parentTop = parentBone = -1;
  parentFirstLink = 0;
  parentViaItem = 0;
  weightBones = 0;
  boneMap.clear();
  cornerWeightPools.clear();
  g_LwError = 0;

  // 2. The object.
  const int objects = scene ? ObjectCount(scene) : 0;
  // A null scene counts as zero objects, so it is caught here as well.
  if (objectIndex < 0 || objectIndex >= objects) {
    LogDebug("Vorsk : scene has no object %d\n", objectIndex);
    object = nullptr;
    return this;
  }
  object = scene->objects[objectIndex];
  const char* file = object->fileName;
  if (log) fprintf(log, "Converting           \"%s\"\n", file);
  if (object->bones.empty() && log) fprintf(stderr, "warning: \"%s\" haven't bones\n", file);
  if (!object->motion) LogDebug("Vorsk : \"%s\" (object %d) has no motion; it poses at the origin\n", file, objectIndex);

  // 3. Skeleton source: another item of this scene.
  int from = object->useBonesFrom;
  if (from != -1 && from != objectIndex) {
    if (from < 0 || from >= objects) {
      LogDebug("Vorsk : \"%s\" takes its bones from item %d, which does not exist; it keeps its own\n", file, from);
      from = objectIndex;
    }
  } else {
    from = objectIndex;
  }
  bonesFrom = from;
  const auto& sourceBones = scene->objects[from]->bones;
  boneCount = (int32_t)sourceBones.size();

  // 4-7. Bones in rest pose, local transforms first.
  bones = new VorskBone[boneCount];
  for (int i = 0; i < boneCount; ++i) {
    VorskBone& b = bones[i];
    const LwsBone& lb = *sourceBones[i];
    SetIdentityMatrix4(b.matrix);
    SetIdentityMatrix4(b.rotation);
    SetIdentityMatrix4(b.restMatrix);
    SetIdentityMatrix4(b.restRotation);
    SetIdentityMatrix4(b.ragdollRotation);
    b.SetName(lb.name);
    b.parent = lb.parent;
    // Must be settled before the walk and the child lists below, which use the parent as an index
    // into bones without checking it again.
    if (b.parent != -1 && (b.parent < 0 || b.parent >= boneCount || b.parent == i)) {
      LogDebug("Vorsk : bone \"%s\" of \"%s\" names parent %d, which it cannot have; it is a root\n", lb.name, file,
               b.parent);
      b.parent = -1;
    }
    for (int a = 0; a < 2; ++a) {
      b.hLimits[a] = lb.hLimits[a];
      b.pLimits[a] = lb.pLimits[a];
      b.bLimits[a] = lb.bLimits[a];
    }
    if (!lb.motion) LogDebug("Vorsk : bone \"%s\" of \"%s\" has no motion; it poses at rest\n", lb.name, file);
  }
  // A parent chain that loops never reaches a root: its bones become roots.
  for (int i = 0; i < boneCount; ++i) {
    // A chain without a loop ends in fewer than boneCount steps, so one still running after that
    // many has a loop. With bones 0 and 1 naming each other, bone 0 is cut loose first; bone 1
    // then reaches a root through it and keeps its parent.
    int p = bones[i].parent, steps = 0;
    while (p != -1 && steps <= boneCount) p = bones[p].parent, ++steps;
    if (p != -1) {
      LogDebug("Vorsk : bone \"%s\" of \"%s\" is in a loop of parents; it is a root\n", bones[i].name, file);
      bones[i].parent = -1;
    }
  }
  // Built after the cuts, so the lists form a proper tree in ascending bone order.
  for (int j = 0; j < boneCount; ++j)
    if (bones[j].parent != -1) bones[bones[j].parent].children.push_back(j);
  if (boneCount > kVorskBlendEntries)
    LogDebug("Vorsk : \"%s\" has %d bones; bones from %d on are not blended\n", file, boneCount, kVorskBlendEntries);
  for (int i = 0; i < boneCount; ++i) {
    const LwsBone& lb = *sourceBones[i];
    float angles[3], q[4], r[16], t[16];
    // The scene gives degrees, while euler2quat takes radians.
    for (int a = 0; a < 3; ++a) angles[a] = lb.restDirection[a] / 57.29578f;
    euler2quat(q, angles);
    to_matrix(q, r);
    Translation(t, lb.restPosition);
    // Translation times rotation: the bone turns about its own origin and is then moved to its
    // rest position relative to the parent.
    MultiplyMatrix4(t, bones[i].matrix, r);
  }
  float identity[16];
  SetIdentityMatrix4(identity);
  // Starting at the roots is enough: with the loops cut, the recursion reaches each bone exactly
  // once, after its parent.
  for (int i = 0; i < boneCount; ++i)
    if (bones[i].parent == -1) set_bone_transformBase(i, identity);
  if (log) fprintf(log, "Bones:               %d\n", boneCount);

  // The parent attachment, checked link by link.
  {
    int first = -1, bone = -1, kind = 0;
    const LwoLayer* own = object->fileName[0] && object->lwo ? object->lwo->currentLayer : nullptr;
    if (own && own->parent != -1) {
      first = own->parentObject, bone = own->parent, kind = own->parentType;
    } else if (!object->fileName[0] && object->parentType == 4) {
      // A null item hangs on its parent once meshes are linked to it (posing checks).
      first = object->parentObject, bone = object->parentBone, kind = 4;
      parentViaItem = 1;
    }
    // A kind without a valid parent object still enters, so that the broken link is logged rather
    // than ignored.
    if (first != -1 || kind) {
      if (first < 0 || first >= objects || first == objectIndex) {
        LogDebug("Vorsk : \"%s\" hangs on item %d, which does not exist; it has no parent\n", file, first);
      } else {
        // Marks the items already on the chain, so a chain that returns to one of them ends
        // instead of running for ever.
        std::vector<bool> visited(objects, false);
        visited[objectIndex] = visited[first] = true;
        int top = first;
        for (;;) {
          const LwsObject* o = scene->objects[top];
          const LwoLayer* layer = o->fileName[0] && o->lwo ? o->lwo->currentLayer : nullptr;
          // The top is reached when the item has no loaded layer, names no parent or names itself.
          if (!layer || layer->parent == -1 || layer->parentObject == -1 || layer->parentObject == top) break;
          const int next = layer->parentObject;
          if (next < 0 || next >= objects) {
            LogDebug("Vorsk : item %d hangs on item %d, which does not exist; the chain ends there\n", top, next);
            break;
          }
          if (visited[next]) {
            LogDebug("Vorsk : the parent chain of \"%s\" returns to item %d; it ends there\n", file, next);
            break;
          }
          visited[next] = true;
          top = next;
          // The bone belongs to the last link, because it must index the top object's skeleton. If
          // this mesh hangs on bone 5 of item 2 and item 2 on bone 7 of item 1, then first is 2,
          // top is 1 and bone is 7.
          bone = layer->parent;
        }
        const int topBones = (int)scene->objects[top]->bones.size();
        // A top object without bones is a valid parent whatever bone number the link gives;
        // parentBone is then stored as -1.
        if (topBones > 0 && (bone < 0 || bone >= topBones)) {
          parentViaItem = 0;
          LogDebug("Vorsk : \"%s\" hangs on bone %d of item %d, which has %d bones; it has no parent\n", file, bone,
                   top, topBones);
        } else {
          parentFirst = first;
          parentTop = top;
          parentBone = topBones > 0 ? bone : -1;
          parentFirstLink = kind == 1 && top != first;
          if (parentFirstLink && first >= kVorskBlendEntries)
            LogDebug("Vorsk : \"%s\" hangs on item %d; items from %d on are not blended\n", file, first,
                     kVorskBlendEntries);
        }
      }
    }
  }

  // 10-11. The first layer of the object file.
  Lwo* lwo = object->lwo;
  const LwoLayer* layer = lwo && lwo->layerCount > 0 ? lwo->layers[0] : nullptr;
  if (!object->fileName[0] || !layer) {
    if (log) fprintf(log, "warning: \"%s\" file is not loaded\n", file);
    return this;
  }
  if (lwo->layerCount > 1 && log) fprintf(log, "warning: many layers in \"%s\" file\n", file);

  // 12. Borrowing.
  if (shareFrom) {
    pointCount = shareFrom->pointCount;
    points = shareFrom->points;
    // Takes no more surfaces than both this object's layer and the other mesh have.
    const int n = std::min((int)layer->surfaces.size(), shareFrom->SurfaceCount());
    surfaces.assign(shareFrom->surfaces.begin(), shareFrom->surfaces.begin() + n);
    surfaces.push_back(nullptr);
    // Counted in the owner's bone indices, which boneMap translates when it is not empty.
    weightBones = shareFrom->weightBones;
    // Tells the destructor to leave points and surfaces alone; the lending mesh therefore has to
    // outlive this one.
    shared = 1;
    MapBorrowedBones(shareFrom, sourceBones);
    return this;
  }

  // 13. Points.
  shared = 0;
  // Trusts neither count alone: 10 stored floats give at most 3 points, whatever the layer
  // declares.
  pointCount = std::min(layer->pointCount, (int32_t)(layer->points.size() / 3));
  points = new Vertex[pointCount];

  // 14. Weights: the bone's weight map by exact name (the first of that name).
  std::unordered_map<std::string_view, const LwoWeightMap*> mapsByName;
  for (const auto& m : layer->weightMaps) mapsByName.emplace(m->name, m.get());
  std::vector<const LwoWeightMap*> boneMaps((size_t)boneCount, nullptr);
  for (int b = 0; b < boneCount; ++b) {
    const auto found = mapsByName.find(sourceBones[b]->weightMapName);
    if (found != mapsByName.end()) boneMaps[(size_t)b] = found->second;
  }
  // What each map gives the points, worked out once however many bones name it: the points
  // whose weight they keep (a number above the threshold; a bone cannot pull a point the other
  // way, so a negative or undefined weight is left out, and said once).
  struct MapWeights {
    std::vector<int32_t> points;
    bool bad = false;
  };
  std::unordered_map<const LwoWeightMap*, MapWeights> mapWeights;
  size_t total = 0;  // the weights the points keep
  for (int b = 0; b < boneCount; ++b) {
    const LwoWeightMap* map = boneMaps[(size_t)b];
    if (!map) continue;
    // made is true the first time a map is seen; later bones that name the same map reuse its list
    // of points.
    auto [entry, made] = mapWeights.try_emplace(map);
    if (made) {
      const int n = std::min(pointCount, (int)map->weights.size());
      for (int k = 0; k < n; ++k) {
        const float w = map->weights[k];
        if (w < -kWeightThreshold || !std::isfinite(w))
          entry->second.bad = true;
        else if (w > kWeightThreshold)
          entry->second.points.push_back(k);
      }
    }
    // Counted per bone, not per map: three bones naming a map with 1000 kept points give 3000
    // weights.
    total += entry->second.points.size();
    // Leaving early may skip later maps, which is harmless because the total is then over the
    // limit and no weights are handed out.
    if (total > kVorskMaxWeights) break;
  }
  // Each point's weight array holds the weights it keeps, all in one block, and every corner of
  // a surface a copy of its point's: a mesh holds at most kVorskMaxWeights of them in all.
  std::vector<int32_t> counts((size_t)pointCount, 0);
  if (total <= kVorskMaxWeights)
    for (int b = 0; b < boneCount; ++b)
      if (const LwoWeightMap* map = boneMaps[(size_t)b])
        for (int32_t k : mapWeights[map].points) ++counts[(size_t)k];
  // Adds the copies the corners will need: a point with 2 weights used by 6 corners adds 12 to its
  // own 2.
  size_t all = total;
  for (const auto& ls : layer->surfaces) {
    if (all > kVorskMaxWeights) break;
    const int triangles = std::min(ls->triangleCount, (int32_t)ls->triangles.size());
    for (int t = 0; t < triangles; ++t)
      for (int c = 0; c < 3; ++c) {
        const int k = ls->triangles[t].vertices[c];
        if (k >= 0 && k < pointCount) all += (size_t)counts[(size_t)k];
      }
  }
  if (all > kVorskMaxWeights) {
    LogDebug("Vorsk : \"%s\" has more bone weights at its points and corners than the %zu a mesh can hold (%d "
             "bones); its points take none and move with the object\n",
             file, kVorskMaxWeights, boneCount);
    // Clearing the maps turns the filling loop below into a no-op, and the zero total means no
    // pool is allocated.
    std::fill(boneMaps.begin(), boneMaps.end(), nullptr);
    std::fill(counts.begin(), counts.end(), 0);
    total = 0;
  }
  if (total) {
    pointWeightPool.reset(new VertexWeight[total]);
    // Cuts the pool into consecutive slices by count: counts of 2, 0 and 3 give the first point
    // offset 0, the second null and the third offset 2.
    VertexWeight* next = pointWeightPool.get();
    for (int k = 0; k < pointCount; ++k) {
      points[k].weights = counts[(size_t)k] ? next : nullptr;
      next += counts[(size_t)k];
    }
  }
  bool loggedBadWeight = false;
  for (int b = 0; b < boneCount; ++b) {
    const LwoWeightMap* map = boneMaps[(size_t)b];
    if (!map) continue;
    const MapWeights& weights = mapWeights[map];
    if (weights.bad && !loggedBadWeight) {
      LogDebug("Vorsk : \"%s\" has negative or undefined bone weights (map %s); they are left out\n", file,
               map->name);
      loggedBadWeight = true;
    }
    for (int32_t k : weights.points) {
      Vertex& p = points[k];
      // weightCount serves as the write position and ends at the point's entry in counts, exactly
      // the length of its slice. Because bones are the outer loop, a point's weights are in
      // ascending bone order, which lets the vertex comparisons pair them by position.
      VertexWeight& entry = p.weights[p.weightCount++];
      entry.bone = b;
      entry.weight = map->weights[(size_t)k];
      entry.SetMapName(map->name);
      weightBones = std::max(weightBones, b + 1);
    }
  }

  // The weights of a point sum to 1.
  for (int k = 0; k < pointCount; ++k) {
    // Has to happen before the surfaces are built, since the corners copy these values. Weights
    // 0.5 and 1.5 become 0.25 and 0.75; a single weight of 0.3 becomes 1.
    Vertex& p = points[k];
    double sum = 0.0;
    for (int w = 0; w < p.weightCount; ++w) sum += p.weights[w].weight;
    if (p.weightCount > 0 && !(sum > 0.0)) {
      p.weightCount = 0;  // nothing to share out: the point stays where the model puts it
      continue;
    }
    for (int w = 0; w < p.weightCount; ++w) p.weights[w].weight = (float)(p.weights[w].weight / sum);
  }

  // 15-17. Surfaces.
  const int morphs = (int)layer->morphMaps.size();
  bool badCorner = false;
  for (const auto& ls : layer->surfaces) {
    VorskSurface* s = new VorskSurface();
    memset(s, 0, sizeof *s);
    snprintf(s->name, sizeof s->name, "%.127s", ls->name);
    snprintf(s->textureNames[0], sizeof s->textureNames[0], "%s", ls->colorTexture);
    snprintf(s->textureNames[1], sizeof s->textureNames[1], "%s", ls->specularTexture);
    snprintf(s->textureNames[2], sizeof s->textureNames[2], "%s", ls->bumpTexture);
    snprintf(s->textureNames[3], sizeof s->textureNames[3], "%s", ls->reflectionTexture);
    s->doubleSided = ls->sides == 3;
    Copy3(s->colour, ls->color);
    const int triangles = std::min(ls->triangleCount, (int32_t)ls->triangles.size());
    s->triangleCount = triangles;
    // Starts with one vertex per corner, so that normals and texture coordinates can differ
    // between triangles; welding at the end merges those that agree.
    s->vertexCount = 3 * triangles;
    s->indices = new uint32_t[3 * triangles];
    s->vertices = new Vertex[3 * triangles];
    AddSurface(s);
    // Every corner keeps weights of its own: the rest normal a weight holds is the corner's.
    size_t cornerWeightCount = 0;
    for (int t = 0; t < triangles; ++t)
      for (int c = 0; c < 3; ++c) {
        const int k = ls->triangles[t].vertices[c];
        if (k >= 0 && k < pointCount) cornerWeightCount += (size_t)points[k].weightCount;
      }
    VertexWeight* cornerWeights = nullptr;
    if (cornerWeightCount) {
      // Sized by the same corner test as the copy loop below, so the advancing cornerWeights
      // pointer stays within the block. If one test changes, the other must too.
      cornerWeightPools.emplace_back(new VertexWeight[cornerWeightCount]);
      cornerWeights = cornerWeightPools.back().get();
    }
    for (int t = 0; t < triangles; ++t) {
      const LwoTriangle& tri = ls->triangles[t];
      Vertex* v = &s->vertices[3 * t];
      for (int c = 0; c < 3; ++c) {
        const int k = tri.vertices[c];
        if (k >= 0 && k < pointCount) {
          // The copy also takes the point's weights pointer, which is redirected below to this
          // corner's own block. Otherwise corners sharing a point would overwrite one another's
          // rest normals and tangents.
          v[c] = points[k];
          // points received weights above but no coordinates, so the position comes from the
          // layer.
          Copy3(v[c].position, &layer->points[3 * k]);
          if (v[c].weightCount > 0) {
            std::copy(points[k].weights, points[k].weights + v[c].weightCount, cornerWeights);
            v[c].weights = cornerWeights;
            cornerWeights += v[c].weightCount;
          }
        } else {
          badCorner = true;
        }
        Copy3(v[c].basePosition, v[c].position);
        Copy3(v[c].initialPosition, v[c].position);
        Copy3(v[c].normal, tri.normals[c]);
        Copy3(v[c].baseNormal, tri.normals[c]);
        Copy3(v[c].initialNormal, tri.normals[c]);
        v[c].uv[0] = tri.uvs[c][0];
        v[c].uv[1] = tri.uvs[c][1];
      }
      float tangent[3];
      // One tangent serves all three corners of the triangle; it is zero when the texture
      // coordinates define none.
      tangent_basis(v[0].position, v[1].position, v[2].position, v[0].uv, v[1].uv, v[2].uv, tangent);
      NormaliseOrZero(tangent);
      for (int c = 0; c < 3; ++c) {
        Copy3(v[c].tangent, tangent);
        Copy3(v[c].baseTangent, tangent);
        Copy3(v[c].initialTangent, tangent);
      }
      if (morphs) {
        std::array<float, 3> mp[3];
        for (int c = 0; c < 3; ++c) {
          v[c].morphPositions.resize(morphs);
          v[c].morphNormals.resize(morphs);
          v[c].morphTangents.resize(morphs);
          v[c].morphMoves.resize(morphs);
        }
        for (int i = 0; i < morphs; ++i) {
          const LwoMorphMap& map = *layer->morphMaps[i];
          for (int c = 0; c < 3; ++c) {
            const int k = tri.vertices[c];
            // All three coordinates must be present. A corner the morph map does not cover takes
            // its base position and so does not move.
            const bool has = k >= 0 && (size_t)(3 * k + 2) < map.positions.size();
            for (int a = 0; a < 3; ++a) mp[c][a] = has ? map.positions[3 * k + a] : v[c].basePosition[a];
            v[c].morphPositions[i] = mp[c];
            // The triangle's morph normals lie by morph, then corner, then axis: morph 1, corner 2
            // starts at (1 * 3 + 2) * 3 = 15. Where the list is too short, the ordinary normal is
            // used.
            const size_t at = (size_t)(i * 3 + c) * 3;
            for (int a = 0; a < 3; ++a)
              v[c].morphNormals[i][a] = at + 2 < tri.morphNormals.size() ? tri.morphNormals[at + a] : tri.normals[c][a];
            const float dx = v[c].basePosition[0] - mp[c][0], dy = v[c].basePosition[1] - mp[c][1],
                        dz = v[c].basePosition[2] - mp[c][2];
            v[c].morphMoves[i] = std::sqrt(dx * dx + dy * dy + dz * dz) > kMorphMoveDistance ? 1 : 0;
          }
          float mt[3];
          // Uses the morphed positions with the unchanged texture coordinates, as morph maps here
          // give positions alone.
          tangent_basis(mp[0].data(), mp[1].data(), mp[2].data(), v[0].uv, v[1].uv, v[2].uv, mt);
          NormaliseOrZero(mt);
          for (int c = 0; c < 3; ++c) v[c].morphTangents[i] = {mt[0], mt[1], mt[2]};
        }
      }
    }
    // 16. Rest-space weights (the rest world transforms are in matrix now), per corner.
    for (int j = 0; j < s->vertexCount; ++j) {
      Vertex& v = s->vertices[j];
      for (int w = 0; w < v.weightCount; ++w) {
        VertexWeight& vw = v.weights[w];
        // The bone index is in range because the weights were written by a loop over these same
        // bones. The matrices must still hold the rest pose, so this cannot be moved to after a
        // posing call.
        const VorskBone& b = bones[vw.bone];
        RestSpacePoint(b.matrix, v.position, vw.restPosition);
        TransposeRotate(b.rotation, v.normal, vw.restNormal);
        TransposeRotate(b.rotation, v.tangent, vw.restTangent);
      }
    }
    // 17. Welding.
    for (int i = 0; i < 3 * triangles; ++i) s->indices[i] = (uint32_t)i;
    // Comes last because the steps above rely on the corners of triangle t being at 3t to 3t + 2,
    // a layout that welding gives up. The rest values of a kept corner's weights survive in the
    // pool.
    optimize_surface(s);
  }
  if (badCorner) LogDebug("Vorsk : \"%s\" has triangle corners past its points; they are left at the origin\n", file);
  return this;
}
