// Props in the shadow map: the prop animation hands each posed prop to one of these while the
// shadow-map pass runs.
#pragma once

struct GfxVertexBuffer;
struct MeshSurface;
struct ObjectRecord;

// Draws one posed prop (its null-ended surface list) into the shadow map at position x, y, z,
// angles ax, ay, az (degrees) and scale sx, sy, sz.
void RenderPropsShadowMap(MeshSurface* const* surfaces, float x, float y, float z, float ax, float ay, float az,
                          float sx, float sy, float sz);
// Records one posed prop for the instanced shadow drawing: its light-space matrix in the
// instance lists of the object's model, and with the model's first instance its surfaces and
// their buffers (one per surface).
void BuildPropVisibleList(ObjectRecord* object, MeshSurface* const* surfaces, float x, float y, float z, float ax,
                          float ay, float az, float sx, float sy, float sz, GfxVertexBuffer** buffers);
// Draws every mesh (texture of its colour slot, alpha tested at 63 and blended) once per
// instance: instances holds instanceCount records x, y, z and a fourth value not read. The
// meshes stand at the instances' points, turned with the viewer's camera.
void RenderAlphaBoostInstances(MeshSurface* const* surfaces, const float* instances, float sx, float sy, float sz,
                               int instanceCount);
// Triangles drawn by the last RenderPropsShadowMap or RenderAlphaBoostInstances.
extern int g_PropTrianglesDrawn;

struct D3DXMATRIX;
// A posed prop's matrix into the light's clip space: scale (s x g_WorldScale), the rotations
// in the order the object manager's current object asks for, the move to (-x, y, -z) and the
// renderer's shadow matrix.
void PropShadowWorldMatrix(float x, float y, float z, float ax, float ay, float az, float sx, float sy, float sz,
                           D3DXMATRIX* out);
