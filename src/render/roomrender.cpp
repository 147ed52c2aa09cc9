// The room render: one visible room's lights, the viewer's pose and one draw request of the
// model renderer over the room's surface table.
#include <cmath>

#include "anim/anim.h"
#include "editor/editorstate.h"
#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/render.h"
#include "render/roomrender.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "world/geometry.h"
#include "world/records.h"
#include "world/roomsurfaces.h"
#include "world/world.h"

namespace {

constexpr int kRoomDynamicLights = 2;
constexpr int kRoomLights = 8;

// Offers the switched-on lights of a table (ended by radius -1) to the room until the count
// reaches limit.
void OfferLights(RoomRecord* room, LightRecord* table, int tableSize, int limit, int* count) {
  for (int i = 0; i < tableSize && *count < limit; ++i) {
    if (IsEndLight(table[i])) break;
    if (table[i].state == 0) continue;
    if (AddLightToRoom(room, &table[i], g_CurrentRoomLights) != 0) ++*count;
  }
}

}  // namespace

void SelectRoomLights(RoomRecord* room) {
  g_CurrentRoomLights[0].radius = -1.0f;
  int count = 0;
  OfferLights(room, g_DynamicLights, kMaxDynamicLights, kRoomDynamicLights, &count);
  OfferLights(room, g_StaticLights, kMaxStaticLights, kRoomLights, &count);
}

void ComputeViewerPose(const ActorRecord& v, float eye[3], float angles[3]) {
  eye[0] = v.m_Position[0];
  eye[2] = v.m_Position[2];
  eye[1] = v.m_Position[1];
  if (!v.m_CutsceneMode) eye[1] += (v.m_ViewHeight + v.m_BobOffset - std::sin(v.m_LandPhase) * v.m_LandDepth) * v.m_LifeFactor;
  const float shake = 15.0f * v.m_ShakeIntensity * v.m_ShakeIntensity;
  angles[0] = v.m_ViewAngles[0] + v.m_BreathOffset + shake * v.m_ShakeOffset[0];
  angles[1] = v.m_ViewAngles[1] + shake * v.m_ShakeOffset[1];
  angles[2] = ViewRoll(v);
}

void RenderClass::RoomRender(RoomRecord* room, int, TextureRecord*, int passFlag) {
  if (!room || !room->points) return;
  static ProfileTimer* timer = CreateProfileTimer("g_TimeRoomRender");
  timer->Start();
  BuildRoomSurfaces(room);
  SelectRoomLights(room);

  RenderPropsRequest request{};
  ComputeViewerPose(g_Viewer, request.eye, request.angles);

  SetRenderState(kGfxRsZFunc, kGfxCmpLessEqual);
  SetDefaultSamplerStates();
  // With shaders off the fixed-function hook would run here; it draws nothing.
  if (!(g_UseShader <= 0 && g_OnlyLightmaps)) {
    request.surfaces = room->Surfaces;
    request.scale[0] = request.scale[1] = request.scale[2] = 1.0f;
    request.mode = 0;
    request.bump = 1;  // fallback blend
    request.room = room;
    request.ids[0] = request.ids[1] = request.ids[2] = -1;
    request.passFlag = passFlag;  // the bump flag
    RenderAnimatedProps(request);
    room->Rebuild = 0;
  }
  GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressClamp);
  GfxSetSamplerState(0, kGfxSampAddressV, kGfxTaddressClamp);
  timer->Stop();
  // The level editor draws its room again as a wire frame and projects its points.
  EditorRoomOverlay(room, request.eye, request.angles);
}
