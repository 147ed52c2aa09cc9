// Drawing rooms and mesh surfaces: the renderer's current light list, the surface shader
// set-up of the model renderer and the material shader methods it chooses from.
#pragma once
#include <cstdint>

#include "render/render.h"
#include "world/records.h"

class ShaderEffect;
struct GfxTexture;
struct MeshSurface;
struct SurfaceMaterial;

// The renderer's current light list, g_CurrentRoomLights / g_ModelLights, is declared in
// render/render.h.

// Binds what a surface's drawing needs: a material shader for special kinds 4, 5, 7 to 10,
// the props shaders when propsLighting is set, otherwise a technique of the surface effect
// chosen by flatColour, useBump and the maps present. Answers the samplers' clamp state: true
// after a special kind set clamp modes, else samplersClamped. *effectSlot receives the effect
// BeginSurfaceEffect began (null when none).
bool SetupSurfaceShader(const SurfaceMaterial* material, GfxTexture* specular, GfxTexture* normal,
                        GfxTexture* base, GfxTexture* lightmap, GfxTexture* fourth, bool samplersClamped,
                        int flatColour, int useBump, MeshSurface* surface, ShaderEffect** effectSlot,
                        RoomRecord* room, const float* matrices, uint32_t matrixCount, bool propsLighting,
                        const LightRecord* lights, int lightCount, const float* viewer,
                        const float* highlighted);

// Room and model draw requests counted in this frame, for tests and the statistics display.
extern int g_ModelPassTriangles;

struct ActorRecord;
// The room render's light choice: empties g_CurrentRoomLights, then offers the switched-on
// dynamic lights (up to two taken) and static lights (up to eight in all) to AddLightToRoom.
void SelectRoomLights(RoomRecord* room);
// The viewer's eye point and view angles (pitch, heading, roll in degrees) for drawing.
void ComputeViewerPose(const ActorRecord& viewer, float eye[3], float angles[3]);
