// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "render/render.h"

void RenderClass::RenderShadowMap() {}
void RenderClass::AddShadowPass() {}
void RenderClass::AmbientOcclusionPass() {}
void RenderClass::PostProcessPass() {}

void InitShadowSettings() {}
void ReleaseDeviceVertexBuffer(DeviceVertexBuffer*) {}
void RenderClass::InitShadowMaps(int, int) {}

// The model passes after a batch's first light pass: the glow, depth, normal-map and
// full-screen shadow passes of the props draw nothing yet.
#include "render/instancelists.h"
void GlowRender(const PassRequest&) {}
void ZBufferRender(const PassRequest&) {}
void NormalMapRender(const PassRequest&, const float*) {}
void RenderShadowFS(const PassRequest&, int) {}

#include "render/propshadow.h"
// The props' shadow-map drawing; no frame reaches them while RenderShadowMap does nothing.
void RenderPropsShadowMap(MeshSurface* const*, float, float, float, float, float, float, float, float, float) {}
void BuildPropVisibleList(ObjectRecord*, MeshSurface* const*, float, float, float, float, float, float, float, float,
                          float, GfxVertexBuffer**) {}
