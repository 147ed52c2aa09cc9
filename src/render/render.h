// The renderer: the one graphics driver object g_Render, the texture manager and the
// drawing passes of a frame.
#pragma once
#include <cstdint>

struct WindowDescriptor;

class RenderClass {
public:
  // Creates the device on the game window; 0 on success, negative on failure.
  int InitDirect3D(WindowDescriptor* window, int width, int height);
  void ExitD3D(int keepWindow);
  // True while the device can draw (the cooperative-level test).
  bool TestCooperativeLevel();
  void BeginFrame();
  void EndFrame();
  // flags 0: depth only.
  void Clear(int flags);
  // Clears target, depth and stencil (black, 1.0, 0).
  void ClearAll();
  void RenderShadowMap();
  void AddShadowPass();
  void CopyBackBufferToScene();
  void AmbientOcclusionPass();
  void PostProcessPass();
  void SetMouse(int x, int y);
  void SetOrthoProjection2D();
  void updateGammaRamp();
};

// The renderer, created on first use.
RenderClass* GetRender();
extern RenderClass* g_Render;

// The texture slot table (slot numbers from 1; 0 is no texture).
class cTextureManager {
public:
  void LoadStaticTextures();
  // keepSlots 0 frees every used slot; 1 releases only the device textures.
  void ReleaseAll(int keepSlots);
  void ReloadAll();
};
cTextureManager* GetTextureManager();

void InitShadowSettings();
// Loads every effect and shader again (console "reloadshader").
void LoadShaders();

// Triangles drawn in the current frame.
extern int g_PolygonCount;
