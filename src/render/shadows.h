// Dynamic shadows: one fixed light high above the level, its depth image around the viewer
// (ShadowMap), the screen-space shadow term (ShadowMapFS) the model passes draw and the
// full-screen pass that multiplies it into the picture. Also the plain surface draw.
#pragma once
#include "render/d3dxmath.h"

struct MeshSurface;

// The light: position (150, 1350, 115), written each frame, and the point it looks at.
extern float g_ShadowLightPos[3];
extern float g_ShadowLightTarget[3];
// The light's heading and pitch (degrees) from its direction, each frame.
extern float g_ShadowLightAngles[3];
// The shadow fade (0..1) and the two-value range table {near, far} of the shadow settings.
extern float g_ShadowFade;
extern float g_ShadowRange[2];

// The shadow-map size setting after the device's limit: negative taken as 0, at most 16 above
// a maximum texture width of 4096, 8 above 2048, else 4, rounded down to a power of two.
int ClampShadowSetting(int value, int maxTextureWidth);
// The light's matrices around a viewer at (viewerX, viewerZ): view (look-at from the light to
// its target), projection (orthographic 1024 x 1024, near..far) and their product
// T(viewerX, 0, viewerZ) x Scale(9) x view x projection.
void BuildShadowMatrices(float viewerX, float viewerZ, float zNear, float zFar, D3DXMATRIX* view,
                         D3DXMATRIX* projection, D3DXMATRIX* shadow);

// ---- Helpers of the module that no pass uses ----
// Look-at from eye to target with up, and a left-handed perspective of fovDegrees vertical
// field (degrees x 0.017453292), aspect, near and far.
void BuildViewAndPerspective(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up,
                             float fovDegrees, float aspect, float zNear, float zFar, D3DXMATRIX* view,
                             D3DXMATRIX* projection);
// The smallest box holding count points (a zero box for none).
void PointSetExtents(const D3DXVECTOR3* points, int count, D3DXVECTOR3* lo, D3DXVECTOR3* hi);
// A light frustum fitted on a point set: the look-at from light to target (up y), the
// perspective of field pi/2, aspect 1, planes 10 and 400, and the extents of the points in
// that clip space (after the divide by w).
void FitLightFrustum(const D3DXVECTOR3& light, const D3DXVECTOR3& target, const D3DXVECTOR3* points, int count,
                     D3DXMATRIX* view, D3DXMATRIX* projection, D3DXVECTOR3* lo, D3DXVECTOR3* hi);
// The depth of the farthest of a box's eight corners along a direction (normalised here) from
// eye; 0 for a zero direction.
float BoxDepthExtent(const float boxMin[3], const float boxMax[3], const D3DXVECTOR3& eye,
                     const D3DXVECTOR3& direction);
// The eight corners moved away from their centre by factor (1: unchanged).
void PushCornersOutward(const D3DXVECTOR3 in[8], float factor, D3DXVECTOR3 out[8]);

struct ObjectRecord;
// What the shadow map's walk does with one object seen (visible) or not from the viewer at
// (viewerX, viewerZ): 1 its prop is drawn into the map (a prop model within 65 units
// horizontally), 2 it goes to the object extras (an object type within 50), 0 nothing. The
// distance is taken from the object's actor, or without one from the object's own position;
// hidden objects and items that are not there (and have no body) give 0.
int ShadowCastKind(ObjectRecord* object, bool visible, float viewerX, float viewerZ);

// ---- Passes ----
// Draws every instance queued for the shadow map (lists 4 to 6 of every model slot) in
// batches of up to 20, then empties all lists.
void RenderObjectsShadowMap();
// Draws a null-ended surface list without shaders, lighting or depth: mode 0 with the base
// textures, any other mode plain; see the source for the three world matrices.
void RenderSurfacesPlain(MeshSurface* const* surfaces, float x, float y, float z, float pitch, float heading,
                         float bank, float scaleX, float scaleY, float scaleZ, float offsetX, float offsetY,
                         float offsetZ, float viewPitch, float viewHeading, float viewBank, int mode);
// The glow shaders, textures and constants of one mesh: the material shaders for kinds 7 to
// 10, else "Glow_PS" with the colour and glow maps. False when no shader could be set.
struct GfxTexture;
struct RoomRecord;
bool SetGlowShader(const int* kind, GfxTexture* t1, GfxTexture* t2, GfxTexture* t3, GfxTexture* t5,
                   MeshSurface* mesh, RoomRecord* room, const float* matrices, int count);
// The bias matrix from light clip space to shadow-map texture space for a map of size texels.
D3DXMATRIX ShadowBiasMatrix(int size);

// Depth test and write on; blending, alpha test, fog, stencil and lighting off.
void OpaqueDepthStates();
