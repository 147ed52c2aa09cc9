// The prop animation: one placed prop object's clock, the pose of its prop model and the hand-
// over of the model's meshes to the renderer, in the shadow-map pass and in the object pass.
#include <strings.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>

#include "anim/anim.h"
#include "anim/lws.h"
#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "player/player.h"
#include "render/instancelists.h"
#include "render/propshadow.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "ui/ui.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/objrender.h"

namespace {

const char* MeshName(const VorskLib* mesh) { return mesh && mesh->object ? mesh->object->fileName : ""; }

// True for a mesh of the finest level of detail, or of every level.
bool LevelOne(const char* name) {
  const int level = PropLodLevel(name);
  return level == 0 || level == 1;
}

int ColourByte(int value) { return std::clamp(value, 0, 255); }

// Warnings about one model, each logged once per slot.
enum ModelWarning { kTooManyMeshes, kTooManySurfaces, kSeveralMeshes, kModelWarnings };
std::bitset<kPropModelSlots> g_Warned[kModelWarnings];

bool FirstWarning(ModelWarning kind, int slot) {
  if (g_Warned[kind][slot]) return false;
  g_Warned[kind][slot] = true;
  return true;
}

// The character a sequence's PlayBotAnim plays on the object (90 to 99, loaded), else null.
VorskCharacter* PlayedCharacter(const ObjectRecord* object) {
  if (!object->m_CharAnimPlaying || object->m_CharAnim < 90 || object->m_CharAnim >= kCharacterSlots) return nullptr;
  VorskCharacter* character = &g_Characters[object->m_CharAnim];
  return character->meshes[0] ? character : nullptr;
}

}  // namespace

float WrapPropAnimationTime(float t, const LwsScene* scene) {
  if (!scene) return t;
  const double fps = scene->framesPerSecond;
  const double first = scene->previewFirstFrame, last = scene->previewLastFrame;
  // Without a usable rate or range there is nothing to wrap by: the model stands at the
  // range's first frame.
  if (fps <= 0.0) return 0.0f;
  if (last <= first) return static_cast<float>(first / fps);
  const double end = last / fps, length = (last - first) / fps;
  if (!(t > end)) return t;
  // Where subtracting the range length until t is no longer past the end would stop.
  const double over = std::fmod(static_cast<double>(t) - end, length);
  return static_cast<float>(over == 0.0 ? end : end - length + over);
}

void AnimateObjectProp(ObjectRecord* object, bool shadow) {
  if (!object) return;
  const int savedPassMode = g_RenderPassMode;
  g_RenderPassMode = 2;

  const float now = GameTimeMsFloat();
  const float elapsed = now - static_cast<float>(object->lastAnimTick);
  if (elapsed != 0.0f) object->lastAnimTick = static_cast<int32_t>(now);

  const int slot = object->type;
  if (slot < 0 || slot > kLastLoadedPropSlot || !g_PropModels[slot].meshes[0]) {
    g_RenderPassMode = savedPassMode;
    return;
  }
  PropModel& model = g_PropModels[slot];
  // An object playing a sequence's character scene shows that character, posed at the
  // object's character clock and drawn every frame; the prop model stays as it is.
  VorskCharacter* const character = PlayedCharacter(object);
  const VorskCharacter& shown = character ? *character : model;
  // A model the physics scaled to world units is drawn at a sixth; but posing a skinned mesh
  // rebuilds its points from its bones in the model's own units, so such a mesh keeps 1.
  const float scaledDown = shown.worldScaled ? 1.0f / g_WorldScale : 1.0f;

  const bool animated = object->propIndex > 0 && object->propIndex < kMaxPropTypes &&
                        g_PropTypes[object->propIndex].Animated != 0;
  const bool dynamic = character || (animated && object->scriptAnimRunning != 0);

  if (character) {
    const float t = WrapPropAnimationTime(elapsed / 1000.0f + object->m_CharAnimTime, character->scene);
    object->m_CharAnimTime = t;
    for (int k = 0; k < kVorskMaxMeshes && character->meshes[k]; ++k)
      character->meshes[k]->set_time(t, character->meshes, -1.0f, 0);
  } else if (dynamic || !model.vertexBuffersBuilt) {
    const float t = WrapPropAnimationTime(elapsed / 1000.0f + object->randomPhase1, model.scene);
    object->randomPhase1 = t;
    RenderObj(&model, "LOD1");
    for (int k = 0; k < kVorskMaxMeshes && model.meshes[k]; ++k) {
      const char* name = MeshName(model.meshes[k]);
      if (strncasecmp(name, "GunFlash", 8) == 0 || !LevelOne(name)) continue;
      model.meshes[k]->set_time(t, model.meshes, -1.0f, 0);
    }
  }

  static ProfileTimer* renderTimer = CreateProfileTimer("g_TimeAnimateObjectPropsRENDER");
  static ProfileTimer* bufferTimer = CreateProfileTimer("g_TimeAnimatePropsVorskRenderVB");
  static ProfileTimer* dynamicTimer = CreateProfileTimer("g_TimeAnimatePropsVorskRender");
  renderTimer->Start();

  float x = object->position[0], y = object->position[1], z = object->position[2];
  float angles[3] = {object->angles[0], object->angles[1], object->angles[2]};
  if (const ActorRecord* a = object->view) {
    const float q = a->m_ShakeIntensity * a->m_ShakeIntensity;
    x = a->m_Position[0];
    y = a->m_Position[1];
    z = a->m_Position[2];
    angles[0] = a->m_BodyAngles[0] + a->m_BreathOffset + a->m_ShakeOffset[0] * q * 15.0f;
    angles[1] = a->m_BodyAngles[1] + a->m_ShakeOffset[1] * q * 15.0f;
    angles[2] = a->m_BodyAngles[2];
  }
  if (shadow) y += 0.065f;
  const int red = ColourByte(g_RedAmbient), green = ColourByte(g_GreenAmbient), blue = ColourByte(g_BlueAmbient);

  int drawnMeshes = 0;
  for (int k = 0; k < kVorskMaxMeshes && shown.meshes[k]; ++k) {
    VorskLib* mesh = shown.meshes[k];
    const char* name = MeshName(mesh);
    if (!name[0] || !LevelOne(name)) continue;
    const float s = mesh->boneCount > 0 ? 1.0f : scaledDown;
    MeshSurface** surfaces = mesh->surfaces.data();
    if (dynamic) {
      dynamicTimer->Start();
      if (shadow) {
        RenderPropsShadowMap(surfaces, x, y, z, angles[0], angles[1], angles[2], s, s, s);
      } else {
        RenderPropsRequest request{};
        request.surfaces = surfaces;
        request.eye[0] = x, request.eye[1] = y, request.eye[2] = z;
        for (int i = 0; i < 3; ++i) request.angles[i] = angles[i], request.scale[i] = s;
        request.mode = 0;
        request.bump = 0;  // no fallback blend
        request.ids[0] = red, request.ids[1] = green, request.ids[2] = blue;
        request.passFlag = 1;  // normal maps allowed
        RenderAnimatedProps(request);
      }
      dynamicTimer->Stop();
      continue;
    }
    // The cached path keeps buffers for the first 50 meshes, ten surfaces each.
    if (k >= kVorskBufferMeshes) {
      if (FirstWarning(kTooManyMeshes, slot))
        LogLevel(1, "AnimateObjectProp : %s has more than %d meshes; the rest are not drawn", model.name,
                 kVorskBufferMeshes);
      continue;
    }
    MeshSurface* firstSurfaces[kVorskBufferSurfaces + 1] = {};
    if (mesh->SurfaceCount() > kVorskBufferSurfaces) {
      if (FirstWarning(kTooManySurfaces, slot))
        LogLevel(1, "AnimateObjectProp : a mesh of %s has more than %d surfaces; the rest are not drawn", model.name,
                 kVorskBufferSurfaces);
      std::copy(surfaces, surfaces + kVorskBufferSurfaces, firstSurfaces);
      surfaces = firstSurfaces;
    }
    if (++drawnMeshes == 2 && FirstWarning(kSeveralMeshes, slot))
      LogLevel(1, "AnimateObjectProp : %s draws several meshes; the batches show its first mesh for each", model.name);
    GfxVertexBuffer** row = model.vertexBuffers[k];
    bufferTimer->Start();
    if (shadow)
      BuildPropVisibleList(object, surfaces, x, y, z, angles[0], angles[1], angles[2], s, s, s, row);
    else
      QueueModelInstance(object, surfaces, x, y, z, angles[0], angles[1], angles[2], s, s, s, red, green, blue, row);
    bufferTimer->Stop();
  }
  if (!dynamic) model.vertexBuffersBuilt = 1;

  renderTimer->Stop();
  g_RenderPassMode = savedPassMode;
}
