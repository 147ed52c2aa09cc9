// The skinned-mesh records: the bones of a mesh built from one object of a LightWave scene
// (lws.h), the bone weights of its points (Vertex and MeshSurface are in anim.h). Matrices
// are 16 floats in column-major order (element (r, c) at 4c + r, translation at 12..14);
// quaternions are x, y, z, w.
#pragma once
#include <cstdint>
#include <vector>

#include "anim/anim.h"

// One bone influence on a vertex.
struct VertexWeight {
  int32_t bone = 0;
  float weight = 0.0f;  // a vertex's weights sum to 1
  float restPosition[3] = {};
  float restNormal[3] = {};
  float restTangent[3] = {};
  char mapName[24] = "";  // the weight map's name, cut to 23 characters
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
};

// out = left x right (out must not be an input).
void MultiplyMatrix4(const float left[16], float out[16], const float right[16]);
void SetIdentityMatrix4(float matrix[16]);
// Rotation about x by angle degrees.
void SetRotationXMatrix4(float matrix[16], float degrees);
// The unit quaternion of Ry(heading) x Rx(pitch) x Rz(bank), angles in radians.
void euler2quat(float out[4], const float angles[3]);
// The rotation matrix of a unit quaternion.
void to_matrix(const float q[4], float out[16]);
