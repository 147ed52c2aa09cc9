// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "render/render.h"

RenderClass* g_Render = nullptr;
int g_PolygonCount = 0;

RenderClass* GetRender() {
  static RenderClass instance;
  if (!g_Render) g_Render = &instance;
  return g_Render;
}

int RenderClass::InitDirect3D(WindowDescriptor*, int, int) { return 0; }
void RenderClass::ExitD3D(int) {}
bool RenderClass::TestCooperativeLevel() { return true; }
void RenderClass::BeginFrame() {}
void RenderClass::EndFrame() {}
void RenderClass::Clear(int) {}
void RenderClass::ClearAll() {}
void RenderClass::RenderShadowMap() {}
void RenderClass::AddShadowPass() {}
void RenderClass::CopyBackBufferToScene() {}
void RenderClass::AmbientOcclusionPass() {}
void RenderClass::PostProcessPass() {}
void RenderClass::SetMouse(int, int) {}
void RenderClass::SetOrthoProjection2D() {}
void RenderClass::updateGammaRamp() {}

cTextureManager* GetTextureManager() {
  static cTextureManager instance;
  return &instance;
}
void cTextureManager::LoadStaticTextures() {}
void cTextureManager::ReleaseAll(int) {}
void cTextureManager::ReloadAll() {}

void InitShadowSettings() {}
void LoadShaders() {}
