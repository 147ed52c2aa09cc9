// The effect manager (three draw stages), the effects' texture rule and the quad pass that
// the refracting effects share.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "fx/fx.h"
#include "fx/watereffects.h"
#include "platform/files/files.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "player/player.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/textures.h"
#include "render/texturemanager.h"
#include "shell/filestamp.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "world/geometry.h"

namespace {


cFxManager* s_FxManager = nullptr;

// Deletes the manager with the effects still listed at exit, once every particle system is
// gone (their destructors remove their own effects through the manager).
struct FxManagerExit {
  ~FxManagerExit() {
    DeleteAllParticleSystems(&g_WeaponParticleSystems);
    DeleteAllParticleSystems(&g_ParticleSystems);
    delete s_FxManager;
    s_FxManager = nullptr;
  }
};

}  // namespace

cFxManager* GetFxManager() {
  static FxManagerExit exitRoutine;
  if (!s_FxManager) s_FxManager = new cFxManager();
  return s_FxManager;
}

cFxManager::~cFxManager() { DeleteAll(); }

bool cFxManager::AddEffect(cFx_class* effect) {
  if (!effect) return false;
  if (effect->m_Stage < 0 || effect->m_Stage > 2) {
    // Nobody would own it: the creators hand it over and forget it.
    LogDebug("Unknown FX-Stage!");
    delete effect;
    return false;
  }
  m_Stages[effect->m_Stage].push_back(effect);
  return true;
}

void cFxManager::RemoveEffect(cFx_class* effect) {
  if (!effect) return;
  g_ParticleSystems.ForgetEffect(effect);
  // First-person systems' children come with effects too.
  g_WeaponParticleSystems.ForgetEffect(effect);
  for (std::vector<cFx_class*>& list : m_Stages) {
    auto it = std::find(list.begin(), list.end(), effect);
    if (it == list.end()) continue;
    list.erase(it);
    delete effect;
    return;
  }
}

void cFxManager::RemoveExpired() {
  for (std::vector<cFx_class*>& list : m_Stages) {
    for (size_t i = 0; i < list.size();) {
      cFx_class* e = list[i];
      if (e->m_DurationMs >= 0.0f && e->m_ElapsedMs > e->m_DurationMs)
        RemoveEffect(e);  // the next one moves up to i
      else
        ++i;
    }
  }
}

void cFxManager::DeleteAll() {
  for (std::vector<cFx_class*>& list : m_Stages) {
    // Taken out first: a destructor that reaches the manager finds no stale entry.
    std::vector<cFx_class*> effects;
    effects.swap(list);
    for (cFx_class* e : effects) delete e;
  }
}

void cFxManager::UpdateStage(int stage) {
  std::vector<cFx_class*>& list = m_Stages[stage];
  // By index, with the length read again each time: an update may add effects to this list.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]->m_Active) list[i]->Update();
}
void cFxManager::UpdateStage0() { UpdateStage(0); }
void cFxManager::UpdateStage1() { UpdateStage(1); }
void cFxManager::UpdateStage2() { UpdateStage(2); }

TextureSlot* LoadEffectTexture(const char* name) {
  if (!name) return nullptr;
  TextureSlot* slot = GetTextureManager()->GetTexture(name, kEffectTextureFolder, false);
  if (!slot) return nullptr;
  if (slot->used == 0) {
    std::string path;
    if (!JoinDataPath(WorkDir + "/data/effects/Textures", name, &path)) return nullptr;
    StampEffectTexture(slot, path);
    slot->used = Load_TGA(&slot->texture, path.c_str(), &slot->width, &slot->height, false);
    if (slot->used == 0) return nullptr;  // logged by Load_TGA; the slot stays free
    snprintf(slot->name, sizeof slot->name, "%s", name);
  }
  return slot;
}

namespace {

// The DDS Load_TGA reads first: the last four characters (".tga") become ".dds".
std::string DdsTwin(const std::string& path) {
  return (path.size() >= 4 ? path.substr(0, path.size() - 4) : path) + ".dds";
}

// The stamp of the file, or when it is not there of its folder (a file appearing in it changes
// that; checking a folder needs no fresh listing, as a missing name's would).
FileStamp FileOrFolderStamp(const std::string& path) {
  const FileStamp stamp = StampOf(path.c_str());
  const size_t cut = path.find_last_of("/\\");
  if (stamp.exists || cut == std::string::npos || cut == 0) return stamp;
  return StampOf(path.substr(0, cut).c_str());
}

}  // namespace

void StampEffectTexture(TextureSlot* slot, const std::string& path) {
  if (!slot) return;
  slot->loadedFrom[0] = FileOrFolderStamp(DdsTwin(path));
  slot->loadedFrom[1] = StampOf(path.c_str());
}

bool EffectTextureUnchanged(const TextureSlot& slot, int number) {
  if (slot.used == 0 || number <= kStaticTextureCount || !(slot.loadedFrom[0].exists || slot.loadedFrom[1].exists))
    return false;
  if (std::strcmp(GetTextureManager()->Folder(number), kEffectTextureFolder) != 0) return false;
  std::string path;
  if (!JoinDataPath(WorkDir + "/data/effects/Textures", slot.name, &path)) return false;
  return FileOrFolderStamp(DdsTwin(path)) == slot.loadedFrom[0] && StampOf(path.c_str()) == slot.loadedFrom[1];
}

bool EffectQuadProjectTest(Point3* points, int count, void*) { return ProjectPointList(points, count); }

bool DrawEffectQuad(cFx_class* effect, const EffectQuad& q) {
  const float* c = q.centre;
  // 1. The cull box's eight corners and the centre, counted: a corner may lie on (-1, -1, -1).
  Point3 cull[9];
  static const int kSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  for (int k = 0; k < 8; ++k)
    cull[k] = {c[0] + kSigns[k][0] * q.halfX, c[1] + kSigns[k][1] * q.halfY, c[2] + kSigns[k][2] * q.halfZ};
  cull[8] = {c[0], c[1], c[2]};
  const bool visible = q.visible ? q.visible(cull, 9, q.context) : true;
  // 6. (looked up first: an unknown shader touches no state) FindShader logs a missing name.
  ShaderEntry* entry = visible && q.shader ? ShaderRegistry::FindEntry(q.shader) : nullptr;
  RenderClass* r = g_Render;
  if (visible && entry && r) {
    // 2.
    SetPostEffectStates();
    r->SetRenderState(kGfxRsZEnable, 1);
    // 3.
    static const float kColours[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    static const float kUvs[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    static const int kCorners[4] = {0, 1, 2, 3};
    // 4. The centre in the rolled eye space.
    Point3 eye = {c[0], c[1], c[2]};
    EyeTransform(&eye, 1);
    Point3 e;
    RotateVectorZ(eye, ViewRoll(g_Viewer), &e);
    // 5.
    const float corners[4][4] = {{e.x + q.halfX, e.y + q.halfY, e.z, 0.0f},
                                 {e.x - q.halfX, e.y + q.halfY, e.z, 0.0f},
                                 {e.x - q.halfX, e.y - q.halfY, e.z, 0.0f},
                                 {e.x + q.halfX, e.y - q.halfY, e.z, 0.0f}};
    ShaderRegistry::Bind(entry);
    // 7. The corners are already in eye space: the matrix is the projection.
    float projection[16];
    GfxGetTransform(kGfxTsProjection, projection);
    if (entry->vertexConstants) entry->vertexConstants->SetMatrixTranspose("worldViewProjMatrix", projection);
    const float w = g_ScreenWidthF > 0.0f ? g_ScreenWidthF : 1.0f;
    const float h = g_ScreenHeightF > 0.0f ? g_ScreenHeightF : 1.0f;
    const float screen[4] = {1.0f + 1.0f / (2.0f * w), 1.0f + 1.0f / (2.0f * h), 1.0f / w, 1.0f / h};
    if (entry->vertexConstants) entry->vertexConstants->SetVector("screendata", screen);
    if (entry->pixelConstants) entry->pixelConstants->SetVector("screendata", screen);
    // 8.
    GfxSetTexture(1, r->g_pTexScene.GetTexture());
    if (q.constants) q.constants(entry, q.context);
    GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressWrap);
    GfxSetSamplerState(0, kGfxSampAddressV, kGfxTaddressWrap);
    GfxSetSamplerState(1, kGfxSampAddressU, kGfxTaddressClamp);
    GfxSetSamplerState(1, kGfxSampAddressV, kGfxTaddressClamp);
    r->SetRenderState(kGfxRsAlphaBlendEnable, 0);
    // 9.
    RecordFxDraw(effect, 4, &corners[0][0], &kColours[0][0], false);
    r->DrawQuads(0, 4, q.texture, &corners[0][0], kCorners, &kUvs[0][0], &kColours[0][0], 99);
    ShaderRegistry::Bind(nullptr);
  }
  // 10.
  effect->cFx_class::Update();
  return visible && entry && r;
}
