// The renderer: the one graphics driver object g_Render, the texture manager and the
// drawing passes of a frame.
//
// RenderClass drives the graphics device of platform/gfx: it creates it on the game window,
// keeps a cache of render-state values, brackets each frame, owns the render targets and the
// vertex pools every screen-space draw streams through, and rebuilds all of it after a lost
// device. Main thread only. Colours are D3DCOLOR words (0xAARRGGBB: bytes blue, green, red,
// alpha in memory); screen positions are pixels.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gfx/gfx.h"
#include "render/d3dxmath.h"
#include "render/texturemanager.h"

struct RoomRecord;
struct LightRecord;

struct WindowDescriptor;
struct TextureRecord;
struct RoomRecord;

// The game's one vertex layout, 60 bytes, stream 0, bound through the renderer's declaration.
struct SVertexT {
  float x, y, z;     // position (rooms in room coordinates; screen quads in pixels, z 0)
  float nx, ny, nz;  // normal (particles keep size, rotation, life fraction here)
  uint32_t color;    // D3DCOLOR
  float u, v, w;     // texture coordinate; instanced buffers keep the copy number in w
  float tx, ty, tz;  // tangent
  float bu, bv;      // binormal (rooms keep the lightmap coordinate here)
};
// Its declaration: seven elements in stream 0, ended by kGfxDeclEnd.
extern const GfxVertexElement kSVertexTElements[];

static_assert(sizeof(SVertexT) == 60, "SVertexT is a 60-byte record");


// The description of a render target: {width, height, (not used), format, depth-stencil
// format, multisample type, multisample quality}.
struct RenderTargetDesc {
  int width;
  int height;
  int unused;
  GfxFormat format;
  GfxFormat depthFormat;
  int multiSampleType;
  int multiSampleQuality;
};

// One off-screen target: a texture, its level-0 surface and its own depth-stencil surface.
// Begin binds it and remembers what was bound; End puts that back. A target must be ended
// before another main target is begun (the saved surfaces are single slots).
class RenderTarget {
public:
  static constexpr int kNotBound = 100;

  RenderTarget() = default;
  ~RenderTarget() { Release(); }
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // plain: a managed texture of one level and nothing else (a picture the game writes);
  // otherwise a render-target texture with its surface and a depth-stencil surface of the
  // same size. False after a message box naming the step that failed; what was made before
  // the failure stays until Release.
  bool Create(const RenderTargetDesc& desc, bool plain);
  // Releases what the record holds, then creates it again from its own description as a
  // render target.
  bool Recreate();
  // index 0: bind as the main target with its depth surface and viewport, saving the
  // viewport and the surfaces bound before. index 1..3: bind as additional target `index`.
  // A record without a surface (never created, or failed) binds nothing.
  void Begin(int index);
  // Undoes Begin; nothing for a record that is not bound.
  void End();
  // The texture, for a pass that samples the target; a clear requested for the frame runs
  // first. (Reading `texture` directly skips the clear.)
  GfxTexture* GetTexture() {
    if (clearPending) ClearNow();
    return texture;
  }
  // The frame's clear of the target, put off until a pass first uses the target: Begin (a
  // pass draws into it) and GetTexture (a pass samples it) run it, so a target that no pass
  // of the frame uses costs nothing. flags and colour as for GfxClear.
  void RequestClear(uint32_t flags, uint32_t colour);
  // Runs a requested clear now, putting back the targets, depth surface and viewport bound.
  void ClearNow();
  // Releases and clears every handle the record holds.
  void Release();

  RenderTargetDesc desc = {};
  int boundIndex = kNotBound;  // 0 main target, 1..99 additional target, 100 not bound
  GfxTexture* texture = nullptr;
  GfxSurface* surface = nullptr;
  GfxSurface* depthSurface = nullptr;
  GfxViewport viewport = {};
  GfxSurface* savedDepthSurface = nullptr;
  GfxSurface* savedColorSurface = nullptr;
  GfxViewport savedViewport = {};
  bool clearPending = false;  // RequestClear's clear has not run yet
  uint32_t clearFlags = 0;
  uint32_t clearColour = 0;
};

// The vertex pools: rings of fixed buffers that every per-frame draw from memory streams
// through (no buffer is created while drawing).
enum VertexPoolId { kPoolBig = 0, kPoolMed = 1, kPoolSma = 2, kPoolMin = 3, kVertexPoolCount = 4 };
struct VertexPoolInfo {
  const char* name;    // "BIG", "MED", "SMA", "MIN"
  int bufferCount;     // 5, 5, 55, 500
  int minRequest;      // smallest request served: 2500, 1000, 300, 0
  int vertexCapacity;  // SVertexT vertices per buffer: 45000, 7500, 3000, 900
};
extern const VertexPoolInfo kVertexPoolInfo[kVertexPoolCount];
// Requests of this many vertices or more are refused.
constexpr int kMaxVertexRequest = 15000;
struct VertexPoolTable {
  GfxVertexBuffer* big[5] = {};
  GfxVertexBuffer* med[5] = {};
  GfxVertexBuffer* sma[55] = {};
  GfxVertexBuffer* min[500] = {};
  int position[kVertexPoolCount] = {};  // ring positions: buffers taken this frame
  // The buffers of one pool (kVertexPoolInfo[pool].bufferCount of them).
  GfxVertexBuffer** Buffers(int pool);
};
extern VertexPoolTable g_VertexPools;
// The largest request seen (starts at 2000); a larger one is logged once.
extern int g_MaxVertexRequest;

// The eleven fixed effect textures, in the order of RenderClass::m_StaticTextures.
enum StaticTextureId {
  kStaticCausticsNrm,
  kStaticCaustics,
  kStaticWhite,
  kStaticBlack,
  kStaticNoise,
  kStaticDefault,
  kStaticTestMip,
  kStaticTest512,
  kStaticTest256,
  kStaticForceGradient,
  kStaticForceGradientRed,
  kStaticTextureCount
};

// A resolution offered by the graphics menu.
struct DisplayModeF {
  float width;
  float height;
};

constexpr int kRenderStateCacheSize = 1000;
constexpr int kDeviceObjectSlots = 60;

class RenderClass {
public:
  RenderClass();
  ~RenderClass();
  RenderClass(const RenderClass&) = delete;
  RenderClass& operator=(const RenderClass&) = delete;

  // ---- Device and lifetime ----

  // Creates the device on the game window with a back buffer of width x height, then the
  // render targets, the vertex declaration, the pools, the matrix stacks and the default
  // states, loads the shaders and sets the gamma ramp. 0 success; -2 no device could be made
  // (everything released again); 1 a pool buffer could not be made (after its message box).
  int InitDirect3D(WindowDescriptor* window, int width, int height);
  // Releases everything InitDirect3D made, the device last (reset first when resetFirst).
  // Returns 0.
  int ExitD3D(bool resetFirst);
  // The full rebuild after a lost device: releases every device resource of the game,
  // re-creates window and device and reloads through Reinitialize. Unless force, it waits
  // (returns at once) while the window is inactive or the device cannot be reset yet.
  void LostDeviceReinit(bool force);
  // Rebuilds m_DisplayModes: the display's modes of at least 1024 x 720, each size once, in
  // the system's order; {1024, 768} when there is none.
  void EnumDisplayModes();
  // Sets the device's gamma ramp from g_GammaValue (clamped to 0..1).
  void updateGammaRamp();
  // Writes the last presented frame as a JPEG file; false when it could not be read or written.
  bool SaveFrontBufferToFile(const char* path);
  // True while the device can draw (the cooperative-level test reports success).
  bool TestCooperativeLevel();

  // ---- Render states ----

  // Sets a render state (D3D number) unless the cache holds that value already. Returns 1.
  int SetRenderState(int state, int value);
  // Copies the cache; RestoreRenderStates sets again every state whose saved value differs.
  void SaveRenderStates();
  void RestoreRenderStates();
  // Samplers 0..7: address, filters, anisotropy (from g_AnisotropicFilter and the device);
  // texture stage 0 modulates texture and vertex colour.
  void SetDefaultSamplerStates();

  // ---- Frame ----

  // Begins the scene and clears the back buffer (black, depth 1, stencil 0) and the per-frame
  // targets; nothing when the device cannot draw or a scene is already begun.
  void BeginFrame();
  // Ends the scene and presents; a lost device starts LostDeviceReinit. Resets the pools.
  void EndFrame();
  // flags 0: depth only; otherwise target, depth and stencil (black, 1.0, 0).
  void Clear(int flags);
  // Clears target, depth and stencil (black, 1.0, 0).
  void ClearAll();

  // ---- Projections and screen drawing ----

  // The scene's left-handed perspective (vertical field 0.9250245 rad, back-buffer aspect).
  // zNear >= 0 remembers zNear and zFar; zNear < 0 uses the remembered pair. Nothing when the
  // perspective is already set, unless force.
  void SetPerspectiveProjection(float zNear, float zFar, bool force);
  // The screen layer: PROJECTION orthographic W x H (right-handed, -1..1) and WORLD the
  // translation (-W/2 - 0.5, -H/2 - 0.5, 0), so (x, y) is pixel x from the left, y from the
  // bottom.
  void SetOrthoProjection2D();
  // A toggle: the first call (kind 0 additive, 1 alpha) turns blending on and depth writes
  // off; the next only turns depth writes back on. Other kinds do nothing.
  void SetBlendState(int kind, int ignored);
  // Textured quads: cornerCount corners (4 per quad) indexing positions (4 floats, x y z
  // used), uvs (2 floats) and colours (4 floats 0..1: blue, red, green, alpha; null white);
  // each quad takes the colour of its first corner. mode 0 additive, 1 alpha blended, 2
  // opaque without depth test, 3 additive without depth test (each in the perspective); any
  // other mode draws with the states as they are.
  void DrawQuads(int ignored, int cornerCount, const TextureSlot* slot, const float* positions,
                 const int* corners, const float* uvs, const float* colours, int mode);
  // A screen rectangle w x h pixels whose lower edge is y pixels from the top, left edge x.
  // colour null: opaque white, no blending; else alpha blended with that colour. Without a
  // colour and w 0 the slot's width is used for both sides; h -1 takes the slot's size.
  // angle < 999 turns it by angle degrees about the screen centre. restore3D sets the
  // perspective afterwards.
  void Draw2DQuad(const TextureSlot* slot, float x, float y, int w, int h, bool restore3D,
                  const uint32_t* colour, float angle);
  // The same rectangle centred on (x, y from the top); angle < 999 turns it about its centre
  // and then moves it by offset (two floats, may be null).
  void Draw2DQuadCentered(const TextureSlot* slot, int x, int y, int w, int h, bool restore3D,
                          const uint32_t* colour, float angle, const float* offset);
  // The mouse pointer (menu texture slot 30) with its upper-left corner at (x, y) from the
  // top-left, scaled by the UI scale.
  void SetMouse(int x, int y);

  // ---- Vertex pools ----

  // Room for vertexCount vertices from the pool that fits, locked, bound as stream 0 with
  // the SVertexT declaration. Null (logged) for a request of kMaxVertexRequest or more, a
  // negative count or a failed lock: the caller then skips its draw.
  SVertexT* D3D_GetVertexBuffer(int vertexCount);
  // Unlocks the buffer handed out last; draws then start at vertex 0 of stream 0.
  void UnlockVertexBuffer();

  // ---- Render targets and textures ----

  void CopyBackBufferToScene();
  // Copies level 0 of a onto level 0 of b, scaled.
  void CopyRenderTarget(RenderTarget* a, RenderTarget* b);
  // Uploads width x height pixels of bytesPerPixel (4: red, green, blue, alpha; otherwise 3:
  // red, green, blue) into a new texture with a full mip chain (*out, owned by the caller).
  // 0 success; -1 the texture could not be made (message box); -3 the lock failed.
  int SetTexturD3D(const uint8_t* pixels, int width, int height, int bytesPerPixel, GfxTexture** out);
  // Re-creates the slot's device texture from its own 32-bit pixels (width x height); the
  // slot's texture stays null when that fails. Returns SetTexturD3D's result (-1 no pixels).
  int UploadTextureSlot(TextureSlot* slot);
  // The same for a level texture record; its deviceTexture stays null when that fails.
  void UploadTextureSlot(TextureRecord* slot);
  // Releases the texture if there is one and clears the pointer.
  void ReleaseTexture(GfxTexture** texture);

  // ---- Passes of later parts ----
  void RenderShadowMap();
  void AddShadowPass();
  void AmbientOcclusionPass();
  void PostProcessPass();
  // (Re)creates ShadowMap and ShadowMapFS for a back buffer of width x height.
  void InitShadowMaps(int width, int height);
  // One quad over the whole of render target 0 with the shaders and textures bound now; the
  // corner form covers its lower-left quarter (w/4 x h/4) with blending off as well.
  void DrawFullScreenQuad();
  void DrawFullScreenQuadCorner();

  // ---- Rooms ----
  // Draws one visible room: its lights into g_CurrentRoomLights, the viewer's pose, and its
  // surface table through the model renderer (render/roomrender.h). passFlag is the request's
  // bump flag. A room without points is skipped.
  void RoomRender(RoomRecord* room, int ignored, TextureRecord* textures, int passFlag);

  // ---- Members ----
  float m_RotationAxis[3];  // (0, 0, 1): screen quads turn about it
  float m_PerspectiveNear = 0.3f, m_PerspectiveFar = 500.0f;
  float m_ShadowNear = 20.0f, m_ShadowFar = 3000.0f;
  ID3DXMatrixStack* m_MatrixStack = nullptr;   // the WORLD of screen and post-processing quads
  ID3DXMatrixStack* m_MatrixStack2 = nullptr;  // made and released with the first
  GfxCaps g_DeviceCaps = {};
  GfxVertexDecl* m_VertexDecl = nullptr;       // the SVertexT declaration
  GfxTexture* m_DeviceObjects[kDeviceObjectSlots] = {};
  // Borrowed from the texture manager (StaticTextureId order).
  TextureSlot* m_StaticTextures[kStaticTextureCount] = {};
  RenderTarget g_pTexScene;  // "Texscene1"
  RenderTarget g_pLoadingLastScreenTexture;
  RenderTarget pBlurrTexture;
  RenderTarget pBlurrCopyTexture;
  RenderTarget g_pTexScene2;
  RenderTarget g_pTexScene3;
  RenderTarget g_pVideoTexture;
  RenderTarget g_pTexBloomScreen;
  RenderTarget pNormalMapBuffer;
  RenderTarget zbuffertex;
  RenderTarget pAOBuffer;
  RenderTarget ShadowMap;
  RenderTarget ShadowMapFS;
  GfxTexture* m_ReflectionTexture = nullptr;
  GfxSurface* m_ReflectionSurface = nullptr;
  GfxSurface* m_ReflectionDepthSurface = nullptr;
  int m_ShadowMapSize = 0;
  D3DXMATRIX m_ShadowMatrix, m_ShadowMatrixCopy;
  D3DXMATRIX m_LightView, m_LightProjection;
  float m_LightDirection[4] = {};
  // The prop shadow shader's light colour and ambient ("g_vLightColor", "g_vAmbient"): zero,
  // set every frame by RenderShadowMap.
  float m_ShadowLightColor[4] = {};
  float m_ShadowAmbient[4] = {};
  GfxVertexBuffer* m_CurrentVertexBuffer = nullptr;
  float m_AspectRatio = 4.0f / 3.0f;
  std::vector<DisplayModeF> m_DisplayModes;
  int m_RenderStates[kRenderStateCacheSize];       // -1: unknown
  int m_SavedRenderStates[kRenderStateCacheSize];
  int m_InScene = 0;
  int m_PerspectiveSet = 0;  // the device's PROJECTION is SetPerspectiveProjection's
  int m_BlendToggle = 0;     // between the first and second SetBlendState
  // A reflective surface has written its stencil mark (1) since the frame's clear: the other
  // surfaces write their 0 only then (onto the cleared stencil their 0 changes nothing).
  bool m_StencilMarked = true;
  // The frames begun so far (BeginFrame counts them).
  uint32_t m_FrameNumber = 0;
  // The light's depth image may hold casters: false only after RenderShadowMap drew nothing
  // into it but its clear (then every point before the light's far plane is lit).
  bool m_ShadowMapCasters = true;
  // The rooms' passes leave out the screen-space shadow term where it is white throughout (no
  // casters, every visible room before the light's far plane); off: the term is always drawn.
  bool m_SkipUnlitShadowTerm = true;
  // A pass drew into the shadow term in this frame (else it holds its white clear, and
  // AddShadowPass has nothing to multiply in).
  bool m_ShadowTermDrawn = true;
  // The rooms' glow passes, but the last visible room's, wait until that room's: the glow
  // target is then bound once for all rooms instead of once per room (each switch of target
  // makes the software rasteriser finish and store the back buffer's tiles). Between
  // RenderLevel's BeginRoomGlowBatch and EndRoomGlowBatch; off: each room's glow at once.
  bool m_BatchRoomGlow = true;
  bool m_RoomGlowBatchOpen = false;
  void BeginRoomGlowBatch();
  void EndRoomGlowBatch();
  // The frame whose visible rooms were found lit throughout, and the finding.
  uint32_t m_RoomsLitCheckedFrame = 0;
  bool m_RoomsLitChecked = false;
  bool m_RoomsLit = false;

  // ---- The first-person arms' buffers ----
  // Ten vertex-buffer slots for each of up to ten arm meshes (one slot per surface), filled on
  // the arms' refresh ticks and drawn from in every frame. Released with the device's other
  // model buffers; an empty slot is made and filled again at its next draw.
  static constexpr int kFirstPersonMeshes = 10;
  static constexpr int kFirstPersonSurfaces = 10;
  GfxVertexBuffer* m_FirstPersonBuffers[kFirstPersonMeshes][kFirstPersonSurfaces] = {};
  void ReleaseFirstPersonBuffers();
};

// The renderer's current light list: the room render fills it for the room being drawn and
// the model renderer for the instance being drawn (one array, two names). Up to 50 lights
// ended by a radius of -1, and one record more for the write behind the last.
constexpr int kLightListRecords = 51;
extern LightRecord g_ModelLights[kLightListRecords];
extern LightRecord (&g_CurrentRoomLights)[kLightListRecords];

// The renderer, created on first use (deleted at exit).
RenderClass* GetRender();
extern RenderClass* g_Render;
// Deletes the renderer; g_Render becomes null.
void DeleteRender();

// The presentation parameters of the device, kept for resets.
extern GfxPresentParams g_PresentParams;
// The last accepted multisampling: type and number of quality levels ({0, 1} at start).
struct MultisampleChoice {
  int type;
  int qualityLevels;
};
extern MultisampleChoice g_MultisampleChoice;
// The device's pixel-shader version, major and minor (0x200 for 2.0), for LoadShaders.
extern int g_PixelShaderVersion;

// The multisampling type asked for, from the system version: none on Windows 7 and the
// versions that read like it (major >= 6 and minor >= 1) or with forceWin7; otherwise
// fsaa 2, 4, 8 give 2, 4, 6 and anything else none. Logs the branch taken.
int ChooseMultisampleType(int major, int minor, int build, bool forceWin7, uint32_t fsaa);

// The effect code's post-processing states through the cache: no lighting, no depth write or
// test, no blending, no alpha test, no culling, no stencil.
void SetPostEffectStates();
// The texture of a slot's texture field (null for a null field).
GfxTexture* GetTextureHandle(GfxTexture* const* field);


void InitShadowSettings();
// Loads every effect and shader again (console "reloadshader"); render/shaders.h has the
// details. 1 when loaded, 0 when g_UseShader is below 0.
int LoadShaders();

// Triangles drawn in the current frame.
extern int g_PolygonCount;

// The texture loader for DDS files: a 2D texture of the file's full size, the mip levels it
// stores, its own format (render/textures.h has the volume form). 1 when *texture holds the
// file's texture, 0 when the file is missing (not logged) or unreadable (logged).
int CreateTextureFromDdsFile(const char* path, GfxTexture** texture);
// Reads a 24- or 32-bit TGA (as ReadTgaImage does: the picture's top row first, whatever the
// file's origin) into a new buffer of 4-byte pixels red, green, blue, alpha (alpha 255 for
// 24-bit files). The buffer
// comes from AllocMem and belongs to the caller (SafeFree); a 32-bit image's buffer has two
// spare rows after the picture (zeroed). *accepted (when given) becomes true only when a
// buffer is returned. *width and *height are 0 when the file cannot be read, else the
// image's size, also when the width is refused. The width must be 2, 4, 8, 16, 32, 64, 128,
// 256, 512, 800, 1024, 2048 or 4096; the height may be anything. Null (logged at level 3)
// for other widths and for images of fewer than 3 bytes per pixel.
uint8_t* LoadTgaFile(const char* path, int* width, int* height, bool* accepted);

// ---- The character hit test ----

struct MeshSurface;
struct Vertex;
// The size of the material-name buffer CheckHitCharacters fills (the end included).
constexpr int kHitMaterialNameSize = 64;
// Traces the segment (sx, sy, sz)-(ex, ey, ez) against the triangles of a null-ended surface
// list and answers whether any triangle was hit. poseVertices (may be null) holds per surface
// a vertex array that replaces the surface's own vertices (a posed character), or null for the
// surface's own. Corners are scaled by g_WorldScale unless worldUnits is set, then their y is
// negated. Surfaces named "a00_", "a10_", "pa00_" or "pa10_" (any letter case) let shots
// through. On a hit the outputs hold the nearest one: the point, its fraction along the
// segment (0 the start, 1 the end), the triangle's unit plane normal, the surface and, when
// materialName (kHitMaterialNameSize characters) is given, the surface's material word: the
// file name of its colour texture without folder and extension ("" without a texture).
// Triangles whose indices lie outside their surface's vertices are skipped.
bool CheckHitCharacters(MeshSurface* const* surfaces, const Vertex* const* poseVertices, float sx, float sy, float sz,
                        float ex, float ey, float ez, float hitPoint[3], float* fraction, float normal[3],
                        MeshSurface** surface, char* materialName, bool worldUnits);
// The material word of a surface as CheckHitCharacters reports it (out: kHitMaterialNameSize).
void SurfaceMaterialWord(const MeshSurface* surface, char* out);
