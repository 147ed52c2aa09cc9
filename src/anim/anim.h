// Animated characters and props: prop models, script animations, skinned meshes.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "anim/propmodels.h"
#include "anim/vorskcharacter.h"
#include "shell/gameclock.h"

class LwsScene;

// Set by Escape during a scripted sequence; UpdateScriptAnims consumes it.
extern int g_SkipSequenceRequest;
// The sound instance of the running cut-scene, -1 none; a skip stops it.
extern int32_t g_CutsceneSoundInstance;

// The first call only clears the script-animation and ambience records; later calls with 0
// release what they hold and clear them (the level release); a non-zero flag does nothing.
void FreeScriptAnims(int flag);

// One timed text of a script animation: shown from start for duration ms of its time.
struct ScriptAnimText {
  char text[64];
  int32_t start;     // ms of animation time
  int32_t duration;  // ms; 0 ends the list
};
constexpr int kScriptAnimTexts = 100;
constexpr int kScriptAnimSlots = 100;
constexpr int kAmbienceAnimSlots = 100;

// One script animation (a LightWave scene with its own clock) or ambience animation.
struct ScriptAnimRecord {
  VorskCharacter character;       // the scene and its meshes (an ambience's "Anim.lws")
  VorskCharacter setupCharacter;  // an ambience's "Setup.lws" model
  int32_t soundHandle = 0;        // an ambience's sound instance
  float time = 0.0f;              // current time of character, seconds
  float setupTime = 0.0f;         // current time of setupCharacter, seconds
  ProfileTimer timer;
  int32_t lastPoseMs = 0;         // game ms of an ambience's last pose
  int32_t finished = 0;           // at its end or stopped
  ScriptAnimText texts[kScriptAnimTexts] = {};
  int32_t lastUpdateMs = 0;       // game ms of the last advance; negative: not started
  float length = 0.0f;            // seconds from the scene's first to its last preview frame
  float timeCopy = 0.0f;          // time as of the last advance
};
// The script animations in rotation (record numbers 0..99) and the next one to use.
extern ScriptAnimRecord g_ScriptAnims[kScriptAnimSlots];
extern int32_t g_ScriptAnimNext;
extern ScriptAnimRecord g_AmbienceAnims[kAmbienceAnimSlots];
// 1 until the first FreeScriptAnims, which then only clears.
extern int32_t ScriptAnimsFirstFree;
// Loads the scene at path (a game path) into the next record, releasing what the record held,
// and returns its number 0..99 (also when the scene gave no mesh, logged). Only a regular
// file is opened: anything else (a FIFO, a folder) leaves the record empty. When all 100
// records are taken since the level release, nothing is loaded (logged) and the answer is -1.
int LoadScriptAnim(const char* path);
// The script-animation records set aside with their scenes, subtitle lists and clocks, and
// the rotation's next slot. Destroying the holder releases what it still holds.
struct KeptScriptAnims {
  std::unique_ptr<ScriptAnimRecord[]> records;  // kScriptAnimSlots, or null: nothing kept
  int32_t next = 0;
};
// Moves the script-animation records out of g_ScriptAnims, which is left cleared, so that a
// level release frees nothing of them.
KeptScriptAnims TakeScriptAnims();
// Releases what g_ScriptAnims holds and moves the kept records and next slot back into it;
// the holder is then empty. Nothing happens when it holds nothing.
void PutBackScriptAnims(KeptScriptAnims& kept);
// Position (world units, x and z negated) and angles (pitch, heading, bank in degrees) of the
// scene item called name (any letter case) in script animation slot at the record's time,
// and its column-major 4 x 4 rotation matrix Ry(heading) x Rx(pitch) x Rz(bank); an item
// under parents is placed and turned by the whole chain of their matrices. The outputs stay
// as they were when there is no such item. Answers the record's finished word; a slot
// outside 0..99 answers 1 and leaves the outputs alone.
int GetScriptAnimData(int slot, const char* name, float* position, float* angles, float* matrix);
// GetScriptAnimData without its log lines, for callers that say themselves what is missing:
// *found is set only when the slot exists and its scene has the item, and the outputs are
// written only then. Answers the record's finished word (1 for a slot outside 0..99).
int QueryScriptAnimData(int slot, const char* name, float* position, float* angles, float* matrix, bool* found);
// The work behind GetScriptAnimData on one character at time seconds.
void EvalScriptAnimObject(VorskCharacter* character, const char* name, float time, float* position, float* angles,
                          float* matrix);
// Once per main-loop turn: advances the running script animations by the game clock, ends
// those past their scene's last preview frame (holding that frame), shows their texts and
// serves the skip request.
void UpdateScriptAnims();
// Queues the record's texts due at its time on ScreenTexts, fading in and out over 300 ms.
void DrawScriptAnimTexts(ScriptAnimRecord* record);
// Loads folder + "Ambience\AnimN\" (Anim.lws with its sounds, Setup.lws) for N = 1, 2, ...
// into g_AmbienceAnims, until a Setup scene is missing (99 at most).
void LoadAmbienceAnims(const char* folder);
// Advances, poses and draws the loaded ambience animations and moves their sounds.
void UpdateAmbienceAnims();
// The animation time t (seconds) wrapped into the scene's preview range, as props loop; the
// range's first frame when the scene has no rate or an empty range.
float WrapPropAnimationTime(float t, const LwsScene* scene);
// A render-surface batch of the model renderer (the rooms' surface tables hold them).
struct MeshSurface;
// Releases and clears the surface's device vertex buffer.
void ReleaseMeshSurfaceBuffer(MeshSurface* surface);
// Deletes the surface record with what it owns: its vertices, its indices and its material
// (null does nothing). The device vertex buffer is released first with ReleaseMeshSurfaceBuffer.
void DeleteMeshSurface(MeshSurface* surface);

struct RoomRecord;
struct GfxVertexBuffer;
// One draw request of the model renderer: a surface list, its position (or a room's eye
// position), angles (pitch, heading, bank in degrees) and scale. For a room: the room's surface
// table, eye position and angles, scale 1, mode 0 and bump 1, the room, three ids -1, the pass
// flag (the level load passes 1 to fill the room's vertex buffers while its Rebuild flag is
// set), no slots and a byte 0. For a posed model (g_RenderPassMode 2): mode 0, bump 0, no room,
// ids the vertex colour 0..255, pass flag 1 (normal maps allowed), and optional buffer slots.
struct RenderPropsRequest {
  MeshSurface** surfaces;
  float eye[3];
  float angles[3];
  float scale[3];
  int32_t mode;      // view mode: 0 world (1 and 2, first person, are not drawn yet)
  int32_t bump;      // fallback blend: translucent with a constant factor without shaders
  RoomRecord* room;
  int32_t ids[3];    // vertex colour red, green, blue; red below 0 keeps the vertices' own
  int32_t passFlag;  // bump: surfaces may use their normal maps
  // One vertex-buffer slot per surface, owned by the caller (null: the renderer's pooled
  // vertex space, filled every call). An empty slot gets a buffer, filled when made.
  GfxVertexBuffer** bufferSlots;
  uint8_t flagByte;  // refill the slots' existing buffers in this call
};
void RenderAnimatedProps(RenderPropsRequest request);

struct GfxTexture;
struct GfxVertexBuffer;

struct VertexWeight;

// The mesh vertex. It begins with the fields of the renderer's one vertex layout (60 bytes):
// position, normal, colour bytes (red, green, blue, fourth), texture coordinates u, v, w,
// tangent, and two floats that carry a room's lightmap coordinates (0 in a model vertex).
// The skinned-mesh fields follow. Copying copies every value and the four lists, and the
// weight array as a pointer (the mesh owns it); destroying frees the lists only.
struct Vertex {
  float position[3] = {};
  float normal[3] = {};
  uint8_t colour[4] = {};
  float uv[3] = {};
  float tangent[3] = {};
  float lightmapUV[2] = {};
  // The unposed vertex after morphing.
  float basePosition[3] = {};
  float baseNormal[3] = {};
  float baseTangent[3] = {};
  // One entry per morph map of the layer, in map order.
  std::vector<std::array<float, 3>> morphPositions;
  std::vector<std::array<float, 3>> morphNormals;
  std::vector<std::array<float, 3>> morphTangents;
  std::vector<int16_t> morphMoves;  // 1 when the morph moves this vertex by more than 0.001
  // The vertex as converted.
  float initialPosition[3] = {};
  float initialNormal[3] = {};
  float initialTangent[3] = {};
  int32_t weightCount = 0;
  VertexWeight* weights = nullptr;  // not owned (see above)
  int32_t sourceIndex = 0;          // scratch while welding
};

// The material of a surface batch: special shader kind (-1 none) and impact material.
struct SurfaceMaterial {
  int32_t SpecialShader;
  int32_t ImpactMaterial;
};

// The surface record of room, character and prop meshes (a skinned mesh calls it
// VorskSurface). A room's surfaces fill the texture names, device textures, vertices,
// indices, material and lightmap texture (everything else stays zero); a model's fill the
// name, texture names, colour, doubleSided and texture slots. Surfaces are made with new;
// vertices and indices with new[], material with new; DeleteMeshSurface frees them.
struct MeshSurface {
  char textureNames[4][1024];  // colour, specular, bump, reflection texture ("colorImage" to
                               // "reflectionImage" of a model surface); "" none
  GfxTexture* deviceTextures[4];  // the renderer's textures of those, null none
  int32_t vertexCount;         // 3 per triangle; no vertex is shared
  Vertex* vertices;
  int32_t triangleCount;
  uint32_t* indices;
  SurfaceMaterial* material;
  GfxTexture* lightmapTexture;    // in a room's lightmap record: the lightmap's device texture
  char name[128];              // a model surface's name (render states come from its prefix)
  float colour[3];             // a model surface's colour: red, green, blue
  int32_t doubleSided;         // 1: drawn without back-face culling
  int32_t textures[4];         // a model surface's texture-slot numbers, 0 none
  // A room surface's device vertex buffer (three vertices per triangle, the renderer's vertex
  // layout), made by the model renderer on first draw; ReleaseMeshSurfaceBuffer frees it.
  GfxVertexBuffer* deviceBuffer;
};
using VorskSurface = MeshSurface;
