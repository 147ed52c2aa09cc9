// The shadow map: the two shadow targets, the light's camera around the viewer and the walk
// over the placed objects that draws the nearby props into the light's depth image.
#include <algorithm>
#include <cmath>

#include "items/items.h"
#include "player/player.h"
#include "render/instancelists.h"
#include "render/render.h"
#include "render/shadows.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "ui/ui.h"
#include "world/geometry.h"
#include "world/objmanager.h"
#include "world/objrender.h"

// Keeps one fixed light and renders the depth image of the props near the viewer as that light
// sees them. InitShadowMaps has to run first: it settles the size setting and creates the targets
// that RenderShadowMap draws into. Each frame RenderShadowMap resets the light, derives the
// matrices and the direction from it, then walks the object manager with g_RenderPassMode at 2.
// ShadowCastKind sorts the objects, and RenderObjectsShadowMap draws the queued instances before
// the target is closed. The small geometry helpers touch no shared state except
// BuildShadowMatrices, which reads the light globals.
float g_ShadowLightPos[3] = {150.0f, 1350.0f, 115.0f};
float g_ShadowLightTarget[3] = {0.0f, 0.0f, 0.0f};
float g_ShadowLightAngles[3] = {};
float g_ShadowFade = 0.5f;
float g_ShadowRange[2] = {0.07f, 1800.0f};

namespace {

// With the scale of 9 the window spans 1024 / 9, about 114 world units across the light's view.
constexpr float kShadowWindow = 1024.0f;  // the light's orthographic window
constexpr float kShadowScale = 9.0f;      // world units shrink by this into the window
constexpr float kPropCastDistance = 65.0f;
constexpr float kExtrasCastDistance = 50.0f;
constexpr float kDegToRad = 0.017453292f;

}  // namespace

// ---- Pure helpers ----

int ClampShadowSetting(int value, int maxTextureWidth) {
  int v = value < 0 ? 0 : value;
  // The comparisons are strict: a width of exactly 4096 gives 8, which InitShadowMaps turns into a
  // map of 2048 texels.
  const int limit = maxTextureWidth > 4096 ? 16 : maxTextureWidth > 2048 ? 8 : 4;
  v = std::min(v, limit);
  int p = 0;
  // Halving from 16 finds the largest power of two not above v. A setting of 6 at width 4096 stays
  // 6 after the limit and becomes 4; for 0 nothing matches and p stays 0, which means shadows off.
  for (int k = 16; k >= 1; k /= 2)
    if (v >= k) {
      p = k;
      break;
    }
  return p;
}

void BuildShadowMatrices(float viewerX, float viewerZ, float zNear, float zFar, D3DXMATRIX* view,
                         D3DXMATRIX* projection, D3DXMATRIX* shadow) {
  const D3DXVECTOR3 eye = {g_ShadowLightPos[0], g_ShadowLightPos[1], g_ShadowLightPos[2]};
  const D3DXVECTOR3 at = {g_ShadowLightTarget[0], g_ShadowLightTarget[1], g_ShadowLightTarget[2]};
  const D3DXVECTOR3 up = {0.0f, 1.0f, 0.0f};
  D3DXMatrixLookAtLH(view, &eye, &at, &up);
  D3DXMatrixOrthoLH(projection, kShadowWindow, kShadowWindow, zNear, zFar);
  D3DXMATRIX t, s, m;
  D3DXMatrixTranslation(&t, viewerX, 0.0f, viewerZ);
  D3DXMatrixScaling(&s, kShadowScale, kShadowScale, kShadowScale);
  // Matrices act on row vectors, so the leftmost applies first: shift, then scale. With viewerX 2,
  // x = 10 becomes (10 + 2) * 9 = 108; the other order would give 92.
  D3DXMatrixMultiply(&m, &t, &s);
  D3DXMatrixMultiply(shadow, &m, view);
  D3DXMatrixMultiply(&m, shadow, projection);
  *shadow = m;
}

void BuildViewAndPerspective(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up,
                             float fovDegrees, float aspect, float zNear, float zFar, D3DXMATRIX* view,
                             D3DXMATRIX* projection) {
  D3DXMatrixLookAtLH(view, &eye, &target, &up);
  D3DXMatrixPerspectiveFovLH(projection, fovDegrees * kDegToRad, aspect, zNear, zFar);
}

void PointSetExtents(const D3DXVECTOR3* points, int count, D3DXVECTOR3* lo, D3DXVECTOR3* hi) {
  *lo = {0.0f, 0.0f, 0.0f};
  *hi = {0.0f, 0.0f, 0.0f};
  // The zero box is written before this test, so both outputs are defined for a null or empty set.
  if (!points || count <= 0) return;
  *lo = *hi = points[0];
  // The box is seeded from the first point, not from zero, so a set far from the origin does not
  // stretch to include it.
  for (int i = 1; i < count; ++i) {
    lo->x = std::min(lo->x, points[i].x), hi->x = std::max(hi->x, points[i].x);
    lo->y = std::min(lo->y, points[i].y), hi->y = std::max(hi->y, points[i].y);
    lo->z = std::min(lo->z, points[i].z), hi->z = std::max(hi->z, points[i].z);
  }
}

void FitLightFrustum(const D3DXVECTOR3& light, const D3DXVECTOR3& target, const D3DXVECTOR3* points, int count,
                     D3DXMATRIX* view, D3DXMATRIX* projection, D3DXVECTOR3* lo, D3DXVECTOR3* hi) {
  const D3DXVECTOR3 up = {0.0f, 1.0f, 0.0f};
  D3DXMatrixLookAtLH(view, &light, &target, &up);
  D3DXMatrixPerspectiveFovLH(projection, 3.14159265f / 2.0f, 1.0f, 10.0f, 400.0f);
  D3DXMATRIX m;
  D3DXMatrixMultiply(&m, view, projection);
  std::vector<D3DXVECTOR3> projected;
  projected.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  // Null points or a count of 0 or less leave the list empty, and PointSetExtents then answers the
  // zero box.
  for (int i = 0; i < count && points; ++i) {
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &points[i], &m);
    projected.push_back(p);
  }
  PointSetExtents(projected.data(), static_cast<int>(projected.size()), lo, hi);
}

float BoxDepthExtent(const float boxMin[3], const float boxMax[3], const D3DXVECTOR3& eye,
                     const D3DXVECTOR3& direction) {
  // A zero vector has no direction to normalise, so it is answered before the division by its
  // length.
  if (D3DXVec3LengthSq(&direction) == 0.0f) return 0.0f;
  D3DXVECTOR3 d;
  D3DXVec3Normalize(&d, &direction);
  // Starts far below real depths because the result can be negative, as for a box wholly behind
  // the eye.
  float far = -1e30f;
  for (int i = 0; i < 8; ++i) {
    // The three low bits of i pick the maximum on x, y and z: i = 5 (binary 101) is max x, min y,
    // max z.
    const D3DXVECTOR3 c = {(i & 1) ? boxMax[0] : boxMin[0], (i & 2) ? boxMax[1] : boxMin[1],
                           (i & 4) ? boxMax[2] : boxMin[2]};
    D3DXVECTOR3 rel;
    D3DXVec3Subtract(&rel, &c, &eye);
    far = std::max(far, D3DXVec3Dot(&rel, &d));
  }
  return far;
}

// The centre is complete before the first write and each output reads its own input component, so
// in and out may be the same array. With centre 2 and factor 1.5, a corner at 4 moves to 5.
void PushCornersOutward(const D3DXVECTOR3 in[8], float factor, D3DXVECTOR3 out[8]) {
  D3DXVECTOR3 centre = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 8; ++i) centre.x += in[i].x, centre.y += in[i].y, centre.z += in[i].z;
  centre.x /= 8.0f, centre.y /= 8.0f, centre.z /= 8.0f;
  for (int i = 0; i < 8; ++i) {
    out[i].x = centre.x + (in[i].x - centre.x) * factor;
    out[i].y = centre.y + (in[i].y - centre.y) * factor;
    out[i].z = centre.z + (in[i].z - centre.z) * factor;
  }
}

// ---- The targets ----

void InitShadowSettings() {
  // The fade keeps its value if it lies in range, while the range table is always put back to its
  // defaults.
  g_ShadowFade = std::clamp(g_ShadowFade, 0.0f, 1.0f);
  g_ShadowRange[0] = 0.07f;
  g_ShadowRange[1] = 1800.0f;
}

// Both targets are released first, so a repeated call replaces them and a setting of 0 leaves
// none. A failed creation is just logged; RenderShadowMap checks the surface before drawing.
void RenderClass::InitShadowMaps(int width, int height) {
  ShadowMap.Release();
  ShadowMapFS.Release();
  // The lowered value is what the preferences file stores next.
  g_RenderShadow = ClampShadowSetting(g_RenderShadow, static_cast<int>(g_DeviceCaps.maxTextureWidth));
  if (g_RenderShadow == 0) {
    m_ShadowMapSize = 0;
    LogDebug("Shadows disabled by prefs");
    return;
  }
  // A setting of 4 gives 1024 texels a side, and the highest, 16, gives 4096.
  m_ShadowMapSize = g_RenderShadow * 256;
  const GfxFormat depth = g_PresentParams.autoDepthStencilFormat;
  const RenderTargetDesc map = {m_ShadowMapSize, m_ShadowMapSize, 0, kGfxFmtR32F, depth, 0, 0};
  m_ShadowMapCasters = true;  // a new map's content is unknown until it is drawn
  if (ShadowMap.Create(map, false))
    LogDebug("ShadowMap succesfully initialized");
  else
    LogDebug("Error initializing ShadowMap!");
  const RenderTargetDesc screen = {width, height, 0, kGfxFmtX8R8G8B8, depth, 0, 0};
  if (ShadowMapFS.Create(screen, false))
    LogDebug("ShadowMapFS succesfully initialized");
  else
    LogDebug("Error initializing ShadowMapFS!");
}

// ---- The frame's shadow map ----

// What the walk does with one object: 1 draw its prop into the map, 2 hand it to the extras,
// 0 nothing. Objects the object pass leaves out (hidden, or an item that is not there and has
// no body) cast nothing either.
int ShadowCastKind(ObjectRecord* o, bool visible, float viewerX, float viewerZ) {
  if (!o || o->type == -1 || o->Hidden) return 0;
  if (o->item && !o->HasBody && !o->item->IsPresent()) return 0;
  const float* p = o->view ? o->view->m_Position : o->position;
  const float dx = p[0] - viewerX, dz = p[2] - viewerZ;
  const float d = std::sqrt(dx * dx + dz * dz);
  if (!visible) return 0;
  // Height is ignored and the limit is strict: an offset of (39, 52) is exactly 65 units and casts
  // nothing. An object whose propIndex and type disagree matches neither test and gives 0.
  if (o->propIndex != 0 && o->type >= kFirstPropModel && d < kPropCastDistance) return 1;
  if (o->propIndex == 0 && o->type < kFirstPropModel && d < kExtrasCastDistance) return 2;
  return 0;
}

void RenderClass::RenderShadowMap() {
  // Both projections are set ahead of the shadow test, so they are in place for the frame with
  // shadows off as well.
  SetOrthoProjection2D();
  SetPerspectiveProjection(0.3f, 500.0f, false);
  if (g_RenderShadow == 0) return;

  m_ShadowNear = 20.0f;
  m_ShadowFar = 3000.0f;
  // BuildShadowMatrices reads these globals, so they must be set before it is called.
  g_ShadowLightPos[0] = 150.0f, g_ShadowLightPos[1] = 1350.0f, g_ShadowLightPos[2] = 115.0f;
  g_ShadowLightTarget[0] = g_ShadowLightTarget[1] = g_ShadowLightTarget[2] = 0.0f;
  const float viewerX = g_Viewer.m_Position[0], viewerZ = g_Viewer.m_Position[2];
  BuildShadowMatrices(viewerX, viewerZ, m_ShadowNear, m_ShadowFar, &m_LightView, &m_LightProjection,
                      &m_ShadowMatrix);
  BuildShadowMatrices(viewerX, viewerZ, m_ShadowNear, m_ShadowFar, &m_LightView, &m_LightProjection,
                      &m_ShadowMatrixCopy);
  // Nothing in the system gives the prop shadow shader a light colour or an ambient: zero.
  for (int i = 0; i < 4; ++i) m_ShadowLightColor[i] = m_ShadowAmbient[i] = 0.0f;

  // With the fixed light this comes to about (-0.110, -0.990, -0.084), almost straight down.
  D3DXVECTOR3 d = {g_ShadowLightTarget[0] - g_ShadowLightPos[0], g_ShadowLightTarget[1] - g_ShadowLightPos[1],
                   g_ShadowLightTarget[2] - g_ShadowLightPos[2]};
  D3DXVec3Normalize(&d, &d);
  m_LightDirection[0] = d.x, m_LightDirection[1] = d.y, m_LightDirection[2] = d.z, m_LightDirection[3] = 0.0f;
  DirectionToAngles(Point3{d.x, d.y, d.z}, g_ShadowLightAngles);

  // Without its target the map's draws would land in the back buffer.
  if (!ShadowMap.surface) return;
  // Begin needs the End at the bottom, so a return added in between would leave the shadow target
  // bound.
  ShadowMap.Begin(0);
  // The depth buffer starts at 0.5, not 1. Between planes 20 and 3000 that is 1510 units from the
  // light; the target point, 1363 units away, has depth (1363 - 20) / 2980, about 0.45, and so
  // lies in front of it.
  GfxClear(kGfxClearTarget | kGfxClearZBuffer, 0xFFFFFFFFu, 0.5f, 0);
  g_RenderPassMode = 2;
  // Whether anything but the clear lands in the map: the draws of the walk below.
  GfxStats before;
  GfxGetStats(&before);
  m_RoomsLitChecked = false;

  // The walk moves the manager's current slot, so it is remembered here and put back afterwards
  // for whoever was using it.
  const int remembered = g_ObjManager.CurrentSlot();
  for (int index = g_ObjManager.First(); index != -1; index = g_ObjManager.Next()) {
    ObjectRecord* o = g_ObjManager.GetCurrent();
    const bool visible = g_ObjManager.UpdateObjectBounds(1, o);
    // Set again for each object, so the draws below see mode 2 whatever the calls for the previous
    // object left behind.
    g_RenderPassMode = 2;
    switch (ShadowCastKind(o, visible, viewerX, viewerZ)) {
      case 1: AnimateObjectProp(o, true); break;
      case 2: RenderObjectExtras(o, visible ? 1 : 0, 1); break;
      default: break;
    }
  }
  if (remembered >= -1 && remembered < kMaxObjects) g_ObjManager.SetCurrent(0, remembered);

  // The queued instances have to be drawn before the second reading of the statistics, or their
  // draw calls would be missing from m_ShadowMapCasters.
  RenderObjectsShadowMap();
  GfxStats after;
  GfxGetStats(&after);
  m_ShadowMapCasters = after.drawCalls != before.drawCalls;
  g_RenderPassMode = 0;
  ShadowMap.End();
}
