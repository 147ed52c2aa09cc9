// The model instance lists: props that share one animated model are queued during the frame's
// object stage (QueueModelInstance) and drawn afterwards in batches of up to 20 instances per
// draw call by the props pass driver (RenderAnimatedPropPasses), which empties the lists.
//
// Each mesh surface of a queued model gets one instanced vertex buffer: 20 copies of its
// triangles, three SVertexT vertices per triangle, copy c carrying c in its third texture
// coordinate. The shaders pick copy c's matrix, lights, eye and highlight from constant arrays.
#pragma once
#include <cstdint>
#include <vector>

#include "render/d3dxmath.h"

struct ActorRecord;
struct GfxVertexBuffer;
struct LightRecord;
struct MeshSurface;
struct ObjectRecord;

constexpr int kModelRenderSlots = 500;  // one per prop-model slot (the object's type)
constexpr int kInstanceLights = 8;      // light entries per instance
constexpr int kInstanceCopies = 20;     // copies in an instanced buffer: instances per draw

// The ten lists of one prop-model slot. Instance i is entry i of position, angles, matrices,
// viewers, rotations and highlights and entries 8i to 8i + 7 of the two light lists;
// surfaces and buffers hold one entry per surface of the model.
struct ModelRenderList {
  std::vector<float> position;         // list 0: x, y, z (game coordinates)
  std::vector<float> angles;           // list 1: pitch, heading, bank (degrees)
  std::vector<float> lightSpheres;     // list 2: x, y, z in the instance's frame, radius (-1 none)
  std::vector<float> lightColours;     // list 3: r, g, b (0..255)
  std::vector<MeshSurface*> surfaces;  // list 4: the model's surfaces (first instance of the frame)
  std::vector<GfxVertexBuffer*> buffers;  // list 5: their instanced buffers (null: none kept)
  std::vector<float> matrices;         // list 6: 16 floats, world-view-projection
  std::vector<float> viewers;          // list 7: the eye in the instance's frame
  std::vector<float> rotations;        // list 8: 16 floats, the rotation matrix
  std::vector<float> highlights;       // list 9: the object's highlight level
  // Not one of the ten lists: the model's units per world unit at the first queue of the
  // frame (its scale x g_WorldScale: 1 for a model scaled to world units, else 6). The
  // lighting shader moves vertices into world units with it.
  float modelFactor = 1.0f;

  int InstanceCount() const { return static_cast<int>(matrices.size() / 16); }
};
extern ModelRenderList g_ModelRenderLists[kModelRenderSlots];

// Queues one instance of the object's model (its type; a type outside 0..499 queues nothing).
// surfaces: the model's null-ended surface list; colour: the vertex colour of the instanced
// buffers (0..255, clamped); bufferSlots: one slot per surface, owned by the caller, or null
// (then no buffer is made and list 5 gets null entries). A slot's buffer is made and filled
// once, when the model's first instance of a frame finds the slot empty. Also clears the
// object's highlight request. A buffer that cannot be made ends the program.
void QueueModelInstance(ObjectRecord* object, MeshSurface* const* surfaces, float x, float y, float z, float pitch,
                        float heading, float bank, float scaleX, float scaleY, float scaleZ, int red, int green,
                        int blue, GfxVertexBuffer** bufferSlots);
// The bytes of a vertex buffer holding `copies` copies of a surface's triangles, three
// SVertexT vertices each, computed in 64 bits. False, with a log line naming the surface, when
// the buffer would be larger than a device buffer can be (2 GiB - 1) or the count is negative;
// the caller then leaves the surface out instead of making a buffer that is too small.
bool SurfaceBufferBytes(const MeshSurface* surface, int copies, uint32_t* bytes);
// Empties all ten lists of every slot (their storage is kept).
void ClearModelRenderLists();

// Rotations by degrees about one axis, and top = top x m as the matrix stack multiplies: the
// instance and shadow transforms build their world matrices from these.
D3DXMATRIX RotX(float degrees);
D3DXMATRIX RotY(float degrees);
D3DXMATRIX RotZ(float degrees);
void Mul(D3DXMATRIX* top, const D3DXMATRIX& m);
// Lights (into g_ModelLights) and matrices of one instance of the object manager's current
// object; sets the device's WORLD transform. scale: 3 floats. world: that transform (model to
// view); rotation: the model's rotation alone.
void SetupInstanceTransform(float x, float y, float z, float bank, float heading, float pitch, const float* scale,
                            D3DXMATRIX* world, D3DXMATRIX* rotation);
// The first-person lights of the arms, into g_ModelLights: the viewer's switched-on dynamic
// lights until two were taken, then its static ones until eight, moved into the viewer's
// frame and sorted with CompareModelLights.
void ChooseFirstPersonLights();
// The order of g_ModelLights: higher light type first, equal types nearer first.
bool CompareModelLights(const LightRecord& a, const LightRecord& b);
// The actor's eye height in y: its y, plus the eye-height terms unless its cut-scene flag is set.
float ActorEyeY(const ActorRecord& actor);

// Draws every queued instance and empties the lists (the object pass calls it at its end).
void RenderAnimatedPropPasses();
// Instances per draw call of the driver: 20; the benchmark sets 1 for its baseline (values
// are clamped to 1..20).
extern int g_PropBatchSize;

// Render states of a model surface by the prefix of its name; answers the flat-colour flag
// (1 for "f_" surfaces, else flatColour) and sets *blended for the "pa" prefixes.
int SetSurfacePrefixStates(const char* name, int flatColour, bool* blended);

struct RoomRecord;
// The argument block of the model passes after a batch's first light pass (depth, normal map,
// full-screen shadow, glow): a mesh list (walked up to a null entry or meshCount), the room
// whose surface settings apply (null for models), one vertex buffer per mesh, the instance
// matrices (null: the device's transform) and the instance count (1..20).
struct PassRequest {
  MeshSurface* const* meshes;
  RoomRecord* room;
  GfxVertexBuffer* const* buffers;
  const float* matrices;
  int count;
  int meshCount;
};
void GlowRender(const PassRequest& request);
void ZBufferRender(const PassRequest& request);
void NormalMapRender(const PassRequest& request, const float* rotations);
void RenderShadowFS(const PassRequest& request, int white);
