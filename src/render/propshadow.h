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
