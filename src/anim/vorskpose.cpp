// Posing of a skinned mesh: the pending morph, the bones' channels (optionally blended with
// a stored pose), the bone hierarchy, parent attachment and the skinning of every vertex.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "anim/vorskmath.h"
#include "anim/lwo.h"
#include "shell/log.h"

namespace {

constexpr float kDegreesPerRadian = 57.29578f;

// Position and rotation channels of a bone; a bone without a motion stays at rest.
void BoneChannels(const LwsBone* bone, float time, float out[6]) {
  if (bone && bone->motion) {
    for (int c = 0; c < 6; ++c) out[c] = EvalEnvelope(time, &bone->motion->channels[c]);
  } else if (bone) {
    for (int a = 0; a < 3; ++a) {
      out[a] = bone->restPosition[a];
      out[3 + a] = bone->restDirection[a] / kDegreesPerRadian;
    }
  } else {
    for (int c = 0; c < 6; ++c) out[c] = 0.0f;
  }
}

// The first count channels of an item; an item without a motion stays at the origin,
// unturned, at scale 1.
void ObjectChannels(const LwsObject* object, float time, float out[9], int count = 9) {
  if (object && object->motion) {
    for (int c = 0; c < count; ++c) out[c] = EvalEnvelope(time, &object->motion->channels[c]);
  } else {
    for (int c = 0; c < count; ++c) out[c] = c < 6 ? 0.0f : 1.0f;
  }
  for (int c = count; c < 9; ++c) out[c] = 1.0f;
}

void Blend(float* value, const float stored[3], float weight) {
  for (int a = 0; a < 3; ++a) value[a] = (1.0f - weight) * value[a] + weight * stored[a];
}

// Entry index of a null-ended mesh list, null when the list ends before it.
VorskLib* MeshAt(VorskLib** list, int index) {
  if (!list || index < 0) return nullptr;
  for (int i = 0; i < index; ++i)
    if (!list[i]) return nullptr;
  return list[index];
}

const LwsBone* SceneBone(const LwsScene* scene, int object, int bone) {
  if (!scene || object < 0 || object >= kLwsMaxObjects || !scene->objects[object]) return nullptr;
  const auto& bones = scene->objects[object]->bones;
  return bone >= 0 && bone < (int)bones.size() ? bones[bone].get() : nullptr;
}

// matrix := T(channels 0-2) x R(channels 3-5 + offset).
void LocalBone(VorskBone& bone, const float ch[6], const float offset[3]) {
  const float angles[3] = {ch[3] + offset[0], ch[4] + offset[1], ch[5] + offset[2]};
  float t[16], r[16];
  Translation(t, ch);
  RotationHPB(r, angles);
  MultiplyMatrix4(t, bone.matrix, r);
}

void RootTransform(const float position[3], const float angles[3], float out[16]) {
  float t[16], r[16];
  Translation(t, position);
  RotationHPB(r, angles);
  MultiplyMatrix4(t, out, r);
}

// Poses mesh as the skeleton of another mesh (a skeleton source or a parent): its bones from
// object's bone motions and object's motion, blended with the skeleton-source buffers.
void PoseSkeleton(VorskLib* mesh, const LwsObject* object, float time, float weight, const VorskLib* blend,
                  bool objectLocked, float rootOut[16] = nullptr) {
  for (int i = 0; i < mesh->boneCount; ++i) {
    VorskBone& b = mesh->bones[i];
    const LwsBone* lb = i < (int)object->bones.size() ? object->bones[i].get() : nullptr;
    float ch[6];
    BoneChannels(lb, time, ch);
    if (!b.locked && weight >= 0.0f && i < kVorskBlendEntries) {
      Blend(ch, blend->interpolation[kBlendSourceBonePositions][i], weight);
      Blend(ch + 3, blend->interpolation[kBlendSourceBoneRotations][i], weight);
    }
    LocalBone(b, ch, b.rotationOffset);
  }
  float ch[9];
  ObjectChannels(object, time, ch, 6);
  if (!objectLocked && weight >= 0.0f) {
    Blend(ch, blend->interpolation[kBlendSourceObjectPosition][0], weight);
    Blend(ch + 3, blend->interpolation[kBlendSourceObjectRotation][0], weight);
  }
  float root[16];
  RootTransform(ch, ch + 3, root);
  for (int i = 0; i < mesh->boneCount; ++i)
    if (mesh->bones[i].parent == -1) mesh->set_bone_transform(i, root);
  if (rootOut) memcpy(rootOut, root, sizeof root);
}

// The scale channels S about the origin and axes of a model whose root transform (a turn and
// a move) is root: root x diag(S) x inverse(root). False, with nothing written, for S = 1.
bool ScaleAboutRoot(const float root[16], const float S[3], float out[16]) {
  if (S[0] == 1.0f && S[1] == 1.0f && S[2] == 1.0f) return false;
  float inverse[16], diag[16], m[16];
  SetIdentityMatrix4(inverse);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) inverse[4 * c + r] = root[4 * r + c];
  for (int r = 0; r < 3; ++r)
    inverse[12 + r] = -(inverse[r] * root[12] + inverse[4 + r] * root[13] + inverse[8 + r] * root[14]);
  SetIdentityMatrix4(diag);
  diag[0] = S[0], diag[5] = S[1], diag[10] = S[2];
  MultiplyMatrix4(diag, m, inverse);
  MultiplyMatrix4(root, out, m);
  return true;
}

// What the vertex step needs: the skinning skeleton, the one transform of unweighted
// vertices, and the parent step of weighted ones.
struct Skin {
  const VorskBone* bones = nullptr;
  int boneCount = 0;
  // The skinning skeleton's bone of each bone index the weights name (a borrowed mesh whose
  // scene orders its bones otherwise), null when they are the same.
  const int32_t* boneMap = nullptr;
  int boneMapSize = 0;
  float unweighted[16];
  float unweightedNormal[16];
  // The scale channels about the model's origin, for weighted vertices.
  bool scaled = false;
  float scaleMatrix[16];
  // The parent step of weighted vertices: the top object's St T(Pt) Rt T(-pivot) and Rt
  // (kObject) or the parent bone's world matrix (kSkeleton), for positions and for normals.
  enum { kNone, kObject, kSkeleton } post = kNone;
  float postMatrix[16];
  float postNormal[16];
  bool viaSource = false;
};

inline void Accumulate(const VertexWeight& w, const float* m, float f, float p[3], float n[3], float t[3]) {
  const float* r = w.restPosition;
  const float* rn = w.restNormal;
  const float* rt = w.restTangent;
  for (int a = 0; a < 3; ++a) {
    p[a] += f * (m[a] * r[0] + m[4 + a] * r[1] + m[8 + a] * r[2] + m[12 + a]);
    n[a] += f * (m[a] * rn[0] + m[4 + a] * rn[1] + m[8 + a] * rn[2]);
    t[a] += f * (m[a] * rt[0] + m[4 + a] * rt[1] + m[8 + a] * rt[2]);
  }
}

// The weighted sums of one vertex; Checked leaves out weights past the skeleton.
template <bool Checked>
inline void WeightedSum(const Skin& k, const Vertex& v, float p[3], float n[3], float t[3]) {
  p[0] = p[1] = p[2] = n[0] = n[1] = n[2] = t[0] = t[1] = t[2] = 0.0f;
  const VertexWeight* w = v.weights;
  if (!Checked && v.weightCount == 1) {
    Accumulate(w[0], k.bones[w[0].bone].matrix, 1.0f, p, n, t);
    return;
  }
  for (int i = 0; i < v.weightCount; ++i) {
    int bone = w[i].bone;
    if (Checked && k.boneMap) bone = bone >= 0 && bone < k.boneMapSize ? k.boneMap[bone] : -1;
    if (Checked && (bone < 0 || bone >= k.boneCount)) continue;
    Accumulate(w[i], k.bones[bone].matrix, w[i].weight, p, n, t);
  }
}

template <bool Checked>
void SkinSurface(const Skin& k, VorskSurface* s) {
  Vertex* v = s->vertices;
  const int count = s->vertexCount;
  if (!v) return;
  if (k.viaSource) {
    for (int j = 0; j < count; ++j) {
      Vertex& x = v[j];
      if (x.weightCount <= 0) continue;
      float p[3], n[3], t[3];
      WeightedSum<Checked>(k, x, p, n, t);
      if (k.scaled) {
        float q[3];
        memcpy(q, p, sizeof q);
        TransformPoint(k.scaleMatrix, q, p);
      }
      if (k.post == Skin::kObject) {
        TransformPoint(k.postMatrix, p, x.position);
        TransformVector(k.postNormal, n, x.normal);
        TransformVector(k.postNormal, t, x.tangent);
      } else {
        memcpy(x.position, p, sizeof p);
        memcpy(x.normal, n, sizeof n);
        memcpy(x.tangent, t, sizeof t);
      }
    }
    return;
  }
  for (int j = 0; j < count; ++j) {
    Vertex& x = v[j];
    if (x.weightCount <= 0) {
      TransformPoint(k.unweighted, x.basePosition, x.position);
      TransformVector(k.unweightedNormal, x.baseNormal, x.normal);
      TransformVector(k.unweightedNormal, x.baseTangent, x.tangent);
      continue;
    }
    WeightedSum<Checked>(k, x, x.position, x.normal, x.tangent);
    NormaliseOrZero(x.normal);
    NormaliseOrZero(x.tangent);
  }
  if (k.post == Skin::kNone && !k.scaled) return;
  for (int j = 0; j < count; ++j) {
    Vertex& x = v[j];
    if (x.weightCount <= 0) continue;
    float p[3];
    if (k.scaled) {
      memcpy(p, x.position, sizeof p);
      TransformPoint(k.scaleMatrix, p, x.position);
    }
    if (k.post == Skin::kNone) continue;
    float n[3], t[3];
    memcpy(n, x.normal, sizeof n);
    memcpy(t, x.tangent, sizeof t);
    memcpy(p, x.position, sizeof p);
    TransformPoint(k.postMatrix, p, x.position);
    TransformVector(k.postNormal, n, x.normal);
    TransformVector(k.postNormal, t, x.tangent);
  }
}

void SkinMesh(const Skin& k, const VorskLib* mesh) {
  const bool checked = mesh->weightBones > k.boneCount || k.boneMap;
  for (VorskSurface* s : mesh->surfaces) {
    if (!s) break;
    if (checked)
      SkinSurface<true>(k, s);
    else
      SkinSurface<false>(k, s);
  }
}

// The vertex step for this mesh's surfaces (through its bone map), or those of the meshes
// linked to its item.
void SkinAll(Skin& k, const VorskLib* mesh) {
  const LwsObject* object = mesh->object;
  if (object && object->attachedMeshes) {
    // count meshes, or up to the list's null end.
    for (int i = 0; i < object->attachedMeshCount && object->attachedMeshes[i]; ++i)
      SkinMesh(k, object->attachedMeshes[i]);
    return;
  }
  if (!mesh->boneMap.empty()) {
    k.boneMap = mesh->boneMap.data();
    k.boneMapSize = (int)mesh->boneMap.size();
  }
  SkinMesh(k, mesh);
}

// k.unweighted := C x T(P) x B x T(-pivot) x diag(S); k.unweightedNormal := B x C.
void UnweightedTransform(Skin& k, const float P[3], const float angles[3], const float S[3], const LwsObject* object) {
  float B[16], C[16], t[16], m1[16], m2[16];
  RotationHPB(B, angles);
  RotationHPB(C, object->pivotRotation);
  float diag[16];
  SetIdentityMatrix4(diag);
  diag[0] = S[0], diag[5] = S[1], diag[10] = S[2];
  const float negPivot[3] = {-object->pivotPosition[0], -object->pivotPosition[1], -object->pivotPosition[2]};
  Translation(t, negPivot);
  MultiplyMatrix4(t, m1, diag);   // T(-pivot) S
  MultiplyMatrix4(B, m2, m1);     // B T(-pivot) S
  Translation(t, P);
  MultiplyMatrix4(t, m1, m2);     // T(P) B T(-pivot) S
  MultiplyMatrix4(C, k.unweighted, m1);
  MultiplyMatrix4(B, k.unweightedNormal, C);
}

// m := left x m.
void PreMultiply(const float left[16], float m[16]) {
  float out[16];
  MultiplyMatrix4(left, out, m);
  memcpy(m, out, sizeof out);
}

}  // namespace

void VorskLib::set_bone_transform(int bone, const float parent[16]) {
  VorskBone& b = bones[bone];
  float m[16];
  MultiplyMatrix4(parent, m, b.matrix);
  memcpy(b.matrix, m, sizeof m);
  RotationOnly(b.matrix, b.rotation);
  for (int32_t child : b.children) set_bone_transform(child, b.matrix);
}

int VorskLib::CalcMorph() {
  if (!(morphWeight >= 0.0f) || !std::isfinite(morphWeight)) return 0;
  if (!object || !object->fileName[0] || !object->lwo || object->lwo->layerCount <= 0 || !object->lwo->layers[0])
    return 1;
  const float w = morphWeight;
  const bool base = !strcasecmp(morphName, "Base");
  int index = -1;
  if (!base) {
    const auto& maps = object->lwo->layers[0]->morphMaps;
    for (int i = 0; i < (int)maps.size() && index < 0; ++i)
      if (!strcasecmp(maps[i]->name, morphName)) index = i;
    if (index < 0) return 1;
  }
  // Normalising here divides by 1e13 for a length below 0.00001.
  auto normalise = [](float v[3]) {
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len < 0.00001f) len = 1e13f;
    for (int a = 0; a < 3; ++a) v[a] /= len;
  };
  for (VorskSurface* s : surfaces) {
    if (!s) break;
    for (int j = 0; j < s->vertexCount; ++j) {
      Vertex& v = s->vertices[j];
      if (base) {
        for (int a = 0; a < 3; ++a) {
          v.position[a] = (1 - w) * v.basePosition[a] + w * v.initialPosition[a];
          v.normal[a] = (1 - w) * v.baseNormal[a] + w * v.initialNormal[a];
          v.tangent[a] = (1 - w) * v.baseTangent[a] + w * v.initialTangent[a];
        }
      } else {
        if (index >= (int)v.morphMoves.size() || !v.morphMoves[index]) continue;
        for (int a = 0; a < 3; ++a) {
          v.position[a] = (1 - w) * v.initialPosition[a] + w * v.morphPositions[index][a];
          v.normal[a] = (1 - w) * v.initialNormal[a] + w * v.morphNormals[index][a];
          v.tangent[a] = (1 - w) * v.initialTangent[a] + w * v.morphTangents[index][a];
        }
      }
      normalise(v.normal);
      normalise(v.tangent);
      memcpy(v.basePosition, v.position, sizeof v.position);
      memcpy(v.baseNormal, v.normal, sizeof v.normal);
      memcpy(v.baseTangent, v.tangent, sizeof v.tangent);
      for (int i = 0; i < v.weightCount; ++i) {
        VertexWeight& vw = v.weights[i];
        int bone = vw.bone;
        if (!boneMap.empty()) bone = bone >= 0 && bone < (int)boneMap.size() ? boneMap[bone] : -1;
        if (bone >= 0 && bone < boneCount) RestSpacePoint(bones[bone].restMatrix, v.position, vw.restPosition);
      }
    }
  }
  if (w > 0.99998f) morphWeight = -1.0f;
  return 0;
}

void VorskLib::set_time(float time, VorskLib** list, float weight, int attachedOnly) {
  meshList = list;
  if (!object) return;
  CalcMorph();
  const VorskLib* blend = list && list[0] ? list[0] : this;
  const bool blending = weight >= 0.0f;

  // 2. Bones: local transforms.
  VorskLib* source = bonesFrom != objectIndex ? MeshAt(list, bonesFrom) : nullptr;
  if (source && source->boneCount < boneCount) source = nullptr;
  const LwsObject* sourceObject = bonesFrom != objectIndex ? scene->objects[bonesFrom] : nullptr;
  for (int i = 0; i < boneCount; ++i) {
    VorskBone& b = bones[i];
    const VorskBone& lockAndOffset = source ? source->bones[i] : b;
    float ch[9];
    if (sourceObject)
      ObjectChannels(sourceObject, time, ch, 6);
    else
      BoneChannels(SceneBone(scene, objectIndex, i), time, ch);
    if (!lockAndOffset.locked && blending && i < kVorskBlendEntries) {
      Blend(ch, blend->interpolation[kBlendOwnBonePositions][i], weight);
      Blend(ch + 3, blend->interpolation[kBlendOwnBoneRotations][i], weight);
    }
    LocalBone(b, ch, lockAndOffset.rotationOffset);
  }

  // 3. The object's motion.
  float ch[9];
  ObjectChannels(object, time, ch);
  if (!objectLocked && blending) {
    Blend(ch, blend->interpolation[kBlendOwnObjectPosition][0], weight);
    Blend(ch + 3, blend->interpolation[kBlendOwnObjectRotation][0], weight);
  }

  // 4. Root bones.
  float root[16];
  RootTransform(ch, ch + 3, root);
  for (int i = 0; i < boneCount; ++i)
    if (bones[i].parent == -1) set_bone_transform(i, root);

  // 5. Skeleton source.
  float sourceRoot[16];
  if (source) PoseSkeleton(source, sourceObject, time, weight, blend, objectLocked, sourceRoot);

  // 6. Parent attachment. Weighted vertices take the scale channels about the origin and axes
  // of the model they are skinned to: the source's with a skeleton source, else their own.
  Skin k;
  UnweightedTransform(k, ch, ch + 3, ch + 6, object);
  k.scaled = ScaleAboutRoot(source ? sourceRoot : root, ch + 6, k.scaleMatrix);
  bool parentSkeleton = false;
  if (parentTop >= 0 && (!parentViaItem || object->attachedMeshes)) {
    const LwsObject* topObject = scene->objects[parentTop];
    if (parentFirstLink) {
      const LwsObject* first = scene->objects[parentFirst];
      float fc[9];
      ObjectChannels(first, time, fc, 6);
      const VorskLib* firstMesh = MeshAt(list, parentFirst);
      if (!objectLocked && blending && firstMesh && parentFirst < kVorskBlendEntries) {
        Blend(fc, firstMesh->interpolation[kBlendOwnObjectPosition][parentFirst], weight);
        Blend(fc + 3, firstMesh->interpolation[kBlendOwnObjectRotation][parentFirst], weight);
      }
      float r1[16], t1[16], m[16];
      RotationHPB(r1, fc + 3);
      const float moved[3] = {fc[0] - first->pivotPosition[0], fc[1] - first->pivotPosition[1],
                              fc[2] - first->pivotPosition[2]};
      Translation(t1, moved);
      MultiplyMatrix4(t1, m, r1);
      PreMultiply(m, k.unweighted);
      PreMultiply(r1, k.unweightedNormal);
    }
    if (!topObject->bones.empty()) {
      VorskLib* top = MeshAt(list, parentTop);
      if (top && parentBone >= 0 && parentBone < top->boneCount) {
        PoseSkeleton(top, topObject, time, weight, blend, objectLocked);
        parentSkeleton = true;
        const VorskBone& pb = top->bones[parentBone];
        PreMultiply(pb.matrix, k.unweighted);
        PreMultiply(pb.rotation, k.unweightedNormal);
        if (!source) {
          k.post = Skin::kSkeleton;
          memcpy(k.postMatrix, pb.matrix, sizeof k.postMatrix);
          memcpy(k.postNormal, pb.matrix, sizeof k.postNormal);
        }
      }
    } else if (object->fileName[0]) {
      float tc[9];
      ObjectChannels(topObject, time, tc);
      float rt[16], t[16], m1[16], m2[16];
      RotationHPB(rt, tc + 3);
      const float negPivot[3] = {-topObject->pivotPosition[0], -topObject->pivotPosition[1],
                                 -topObject->pivotPosition[2]};
      Translation(t, negPivot);
      MultiplyMatrix4(rt, m1, t);  // Rt T(-pivot)
      Translation(t, tc);
      MultiplyMatrix4(t, m2, m1);  // T(Pt) Rt T(-pivot)
      SetIdentityMatrix4(t);
      t[0] = tc[6], t[5] = tc[7], t[10] = tc[8];
      MultiplyMatrix4(t, m1, m2);  // St T(Pt) Rt T(-pivot)
      PreMultiply(m1, k.unweighted);
      PreMultiply(rt, k.unweightedNormal);
      // Weighted vertices take the same step as the unweighted ones, turn included.
      k.post = Skin::kObject;
      memcpy(k.postMatrix, m1, sizeof k.postMatrix);
      memcpy(k.postNormal, rt, sizeof k.postNormal);
    }
  }

  // 7. Bone ends of the skinning skeleton (the source's bones with a skeleton source), with
  // the parent step the weighted vertices get.
  for (int i = 0; i < boneCount; ++i) {
    VorskBone& b = bones[i];
    const VorskBone& skinning = source ? source->bones[i] : b;
    const LwsBone* lb = SceneBone(scene, bonesFrom, i);
    const float length = lb ? lb->restLength : 0.0f;
    float head[3] = {skinning.matrix[12], skinning.matrix[13], skinning.matrix[14]};
    float tip[3];
    for (int a = 0; a < 3; ++a) tip[a] = head[a] + length * skinning.rotation[8 + a];
    if (k.post != Skin::kNone) {
      TransformPoint(k.postMatrix, head, b.head);
      TransformPoint(k.postMatrix, tip, b.tip);
    } else {
      memcpy(b.head, head, sizeof head);
      memcpy(b.tip, tip, sizeof tip);
    }
  }

  // 8-9. Vertices.
  if (attachedOnly && !parentSkeleton) return;
  if (source) {
    k.viaSource = true;
    k.bones = source->bones;
    k.boneCount = source->boneCount;
  } else {
    k.bones = bones;
    k.boneCount = boneCount;
  }
  SkinAll(k, this);
}

void VorskLib::SetRagdollMesh(VorskLib** list) {
  meshList = list;
  if (!object) return;
  for (int i = 0; i < boneCount; ++i) {
    VorskBone& b = bones[i];
    float t[16];
    memcpy(b.rotation, b.ragdollRotation, sizeof b.rotation);
    Translation(t, b.ragdollTranslation);
    MultiplyMatrix4(t, b.matrix, b.ragdollRotation);
  }
  float ch[9];
  ObjectChannels(object, 0.3f, ch, 6);
  Skin k;
  UnweightedTransform(k, ch, ch + 3, ch + 6, object);
  k.bones = bones;
  k.boneCount = boneCount;
  SkinAll(k, this);
}

// ---- Blending: capturing the outgoing pose ----

namespace {

// entry := weight x value + (1 - weight) x entry, for three values.
void Fold(float entry[3], const float value[3], float weight) {
  for (int a = 0; a < 3; ++a) entry[a] = weight * value[a] + (1.0f - weight) * entry[a];
}

}  // namespace

void VorskLib::ResetInterpolation() { memset(interpolation, 0, sizeof interpolation); }

// Bones from index kVorskBlendEntries on are posed but neither captured nor blended.
void VorskLib::set_time_Interpolation(float time, VorskLib** list, VorskLib** blendList, float weight) {
  meshList = list;
  if (!object || !scene) return;
  VorskLib* target = blendList && blendList[0] ? blendList[0] : this;
  static const float kNoOffset[3] = {};

  // 2. The own bones (from the skeleton source's motion, as posing reads them).
  const LwsObject* sourceObject = bonesFrom != objectIndex && bonesFrom >= 0 && bonesFrom < kLwsMaxObjects
                                      ? scene->objects[bonesFrom]
                                      : nullptr;
  for (int i = 0; i < boneCount; ++i) {
    float ch[9];
    if (sourceObject)
      ObjectChannels(sourceObject, time, ch, 6);
    else
      BoneChannels(SceneBone(scene, objectIndex, i), time, ch);
    if (i < kVorskBlendEntries) {
      Fold(target->interpolation[kBlendOwnBonePositions][i], ch, weight);
      Fold(target->interpolation[kBlendOwnBoneRotations][i], ch + 3, weight);
    }
    LocalBone(bones[i], ch, kNoOffset);
  }

  // 3. The object's motion.
  float ch[9];
  ObjectChannels(object, time, ch, 6);
  Fold(target->interpolation[kBlendOwnObjectPosition][0], ch, weight);
  Fold(target->interpolation[kBlendOwnObjectRotation][0], ch + 3, weight);
  float root[16];
  RootTransform(ch, ch + 3, root);
  for (int i = 0; i < boneCount; ++i)
    if (bones[i].parent == -1) set_bone_transform(i, root);

  // 4. The parent skeleton at the top of the parent chain; one missing from the list is
  // skipped.
  if (parentTop < 0 || parentTop >= kLwsMaxObjects || !scene->objects[parentTop]) return;
  const LwsObject* topObject = scene->objects[parentTop];
  VorskLib* top = MeshAt(list, parentTop);
  if (!top) return;
  for (int i = 0; i < top->boneCount; ++i) {
    const LwsBone* lb = i < (int)topObject->bones.size() ? topObject->bones[i].get() : nullptr;
    float bc[6];
    BoneChannels(lb, time, bc);
    if (i < kVorskBlendEntries) {
      Fold(target->interpolation[kBlendSourceBonePositions][i], bc, weight);
      Fold(target->interpolation[kBlendSourceBoneRotations][i], bc + 3, weight);
    }
    LocalBone(top->bones[i], bc, kNoOffset);
  }
  float tc[9];
  ObjectChannels(topObject, time, tc, 6);
  Fold(target->interpolation[kBlendSourceObjectPosition][0], tc, weight);
  Fold(target->interpolation[kBlendSourceObjectRotation][0], tc + 3, weight);
  RootTransform(tc, tc + 3, root);
  for (int i = 0; i < top->boneCount; ++i)
    if (top->bones[i].parent == -1) top->set_bone_transform(i, root);
}

// ---- Bone queries and overrides ----

namespace {

// The first bone named name without regard to case; null for none (or a null name).
VorskBone* FindBone(VorskLib* mesh, const char* name) {
  if (!name || !mesh->bones) return nullptr;
  for (int i = 0; i < mesh->boneCount; ++i)
    if (strcasecmp(mesh->bones[i].name, name) == 0) return &mesh->bones[i];
  return nullptr;
}

constexpr float kRadiansPerDegree = 0.017453292f;

}  // namespace

int VorskLib::GetBoneTranslation(const char* name, float out[3]) {
  VorskBone* b = FindBone(this, name);
  if (!b || !out) return 1;
  for (int a = 0; a < 3; ++a) out[a] = b->head[a];
  return 0;
}

int VorskLib::GetBoneTranslationMid(const char* name, float out[3]) {
  VorskBone* b = FindBone(this, name);
  if (!b || !out) return 1;
  for (int a = 0; a < 3; ++a) out[a] = (b->head[a] + b->tip[a]) * 0.5f;
  return 0;
}

int VorskLib::GetBoneLen(const char* name, float* out) {
  VorskBone* b = FindBone(this, name);
  if (!b || !out) return 1;
  const float d[3] = {b->tip[0] - b->head[0], b->tip[1] - b->head[1], b->tip[2] - b->head[2]};
  *out = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return 0;
}

int VorskLib::GetBoneRotation(const char* name, float out[16]) {
  VorskBone* b = FindBone(this, name);
  if (!b || !out) return 1;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[c * 4 + r] = r < 3 && c < 3 ? b->rotation[r * 4 + c] : 0.0f;
  out[15] = 1.0f;
  return 0;
}

int VorskLib::GetHLimits(const char* name, float out[2]) {
  VorskBone* b = FindBone(this, name);
  if (!b || !out) return 1;
  for (int i = 0; i < 2; ++i) out[i] = b->hLimits[i] * kRadiansPerDegree;
  return 0;
}

int VorskLib::GetPLimits(const char* name, float out[2]) {
  VorskBone* b = FindBone(this, name);
  if (!b || !out) return 1;
  for (int i = 0; i < 2; ++i) out[i] = b->pLimits[i] * kRadiansPerDegree;
  return 0;
}

int VorskLib::GetBLimits(const char* name, float out[2]) {
  VorskBone* b = FindBone(this, name);
  if (!b || !out) return 1;
  for (int i = 0; i < 2; ++i) out[i] = b->bLimits[i] * kRadiansPerDegree;
  return 0;
}

int VorskLib::SetBoneRotation(const char* name, float heading, float pitch, float bank) {
  VorskBone* b = FindBone(this, name);
  if (!b) return 1;
  b->rotationOffset[0] = heading;
  b->rotationOffset[1] = pitch;
  b->rotationOffset[2] = bank;
  return 0;
}

int VorskLib::LockBone(const char* name, int flag) {
  VorskBone* b = FindBone(this, name);
  if (!b) return 1;
  b->locked = flag;
  return 0;
}

int VorskLib::LockObject(int flag) {
  objectLocked = flag;
  return flag;
}

int VorskLib::SetRagdollTranslation(const char* name, const float translation[3]) {
  VorskBone* b = FindBone(this, name);
  if (!b || !translation) return 1;
  memcpy(b->ragdollTranslation, translation, sizeof b->ragdollTranslation);
  return 0;
}

int VorskLib::SetRagdollRotation(const char* name, const float rotation[16]) {
  VorskBone* b = FindBone(this, name);
  if (!b || !rotation) return 1;
  memcpy(b->ragdollRotation, rotation, sizeof b->ragdollRotation);
  return 0;
}

// A name longer than the field is cut to 127 characters (logged once per call); a weight that
// is not a finite number is refused (logged), with nothing pending.
int VorskLib::SetMorph(const char* name, float weight) {
  if (!name) name = "";
  if (strlen(name) >= sizeof morphName)
    LogDebug("SetMorph: the morph name %.40s... is cut to %zu characters", name, sizeof morphName - 1);
  snprintf(morphName, sizeof morphName, "%s", name);
  // A weight that is no finite number would turn every vertex it reaches into one for good.
  if (!std::isfinite(weight)) {
    LogDebug("SetMorph: the weight of morph %s is not a finite number; refused\n", morphName);
    morphWeight = -1.0f;
    return 1;
  }
  morphWeight = weight;
  if (strcasecmp(morphName, "Base") == 0) return 0;
  const Lwo* lwo = object ? object->lwo : nullptr;
  if (!lwo) return 0;
  const LwoLayer* layer = lwo->layers[0];
  if (layer)
    for (const auto& map : layer->morphMaps)
      if (map && strcasecmp(map->name, morphName) == 0) return 0;
  morphWeight = -1.0f;
  return 1;
}
