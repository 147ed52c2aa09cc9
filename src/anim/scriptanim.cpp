// Script and ambience animations: LightWave scenes with a clock of their own. A script
// animation tells level sequences where a named scene item is and how it is turned; an
// ambience animation loops a model posed by its scene, with a sound that follows it.
//
// The scenes are outside input: an item without a motion stands at the origin unturned, a
// parent number naming no item is no parent, and a scene without a frame rate or preview range
// (logged at load) ends a script animation at once and holds an ambience at its first frame.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "anim/anim.h"
#include "anim/lws.h"
#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "platform/files/files.h"
#include "player/player.h"
#include "script/scripttables.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "world/lwoimport.h"
#include "world/scenefiles.h"

int g_SkipSequenceRequest = 0;
int32_t g_CutsceneSoundInstance = -1;
ScriptAnimRecord g_ScriptAnims[kScriptAnimSlots];
int32_t g_ScriptAnimNext = 0;
ScriptAnimRecord g_AmbienceAnims[kAmbienceAnimSlots];
int32_t ScriptAnimsFirstFree = 1;

namespace {

constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr int kTextFadeMs = 300;

// Faults of the scene data, each logged once per run.
enum OnceWarning { kSlotOutOfRange, kNoMotion, kParentOutOfRange, kParentLoop, kOnceWarnings };
bool g_Warned[kOnceWarnings] = {};

bool FirstWarning(OnceWarning kind) {
  if (g_Warned[kind]) return false;
  g_Warned[kind] = true;
  return true;
}

// The item's position (scene units) and angles (pitch, heading, bank in degrees) at time.
void EvalChannels(const LwsObject* item, float time, float position[3], float angles[3]) {
  const LwsMotion* m = item->motion.get();
  if (!m) {
    if (FirstWarning(kNoMotion))
      LogDebug("GetDatFrom Scriptanim: %s has no motion; it stands at the origin\n", item->itemName);
    for (int i = 0; i < 3; ++i) position[i] = angles[i] = 0.0f;
    return;
  }
  for (int i = 0; i < 3; ++i) position[i] = EvalEnvelope(time, &m->channels[i]);
  angles[0] = EvalEnvelope(time, &m->channels[4]) * kDegreesPerRadian;  // pitch
  angles[1] = EvalEnvelope(time, &m->channels[3]) * kDegreesPerRadian;  // heading
  angles[2] = EvalEnvelope(time, &m->channels[5]) * kDegreesPerRadian;  // bank
}

void SetRotationYMatrix4(float m[16], float degrees) {
  const float a = degrees * kRadiansPerDegree;
  SetIdentityMatrix4(m);
  m[0] = m[10] = std::cos(a);
  m[8] = std::sin(a);
  m[2] = -std::sin(a);
}

void SetRotationZMatrix4(float m[16], float degrees) {
  const float a = degrees * kRadiansPerDegree;
  SetIdentityMatrix4(m);
  m[0] = m[5] = std::cos(a);
  m[1] = std::sin(a);
  m[4] = -std::sin(a);
}

// Ry(heading) x Rx(pitch) x Rz(bank) of angles (pitch, heading, bank in degrees).
void RotationMatrix(const float angles[3], float out[16]) {
  float y[16], x[16], z[16], yx[16];
  SetRotationYMatrix4(y, angles[1]);
  SetRotationXMatrix4(x, angles[0]);
  SetRotationZMatrix4(z, angles[2]);
  MultiplyMatrix4(y, yx, x);
  MultiplyMatrix4(yx, out, z);
}

// The scene item the parent number of item names, null when it names none.
const LwsObject* ParentOf(const LwsScene* scene, const LwsObject* item) {
  if (item->parentBone == -1) return nullptr;
  const int n = item->parentObject;
  const LwsObject* parent = n >= 0 && n < kLwsMaxObjects ? scene->objects[n] : nullptr;
  if (!parent && FirstWarning(kParentOutOfRange))
    LogDebug("GetDatFrom Scriptanim: the parent %d of %s is no scene item; taken as no parent\n", n, item->itemName);
  return parent;
}

bool HasMesh(const VorskCharacter& c) { return c.meshes[0] != nullptr; }

// Seconds from the scene's first to its last preview frame; 0 without a usable rate.
float SceneLength(const LwsScene* scene) {
  if (!scene || scene->framesPerSecond <= 0) return 0.0f;
  return (float)(scene->previewLastFrame - scene->previewFirstFrame) / (float)scene->framesPerSecond;
}

bool SceneHasLength(const LwsScene* scene) {
  return scene && scene->framesPerSecond > 0 && scene->previewLastFrame > scene->previewFirstFrame;
}

void LogNoLength(const char* who, const char* path, const LwsScene* scene) {
  if (!scene || SceneHasLength(scene)) return;
  LogDebug("%s : %s has no length (%d frames per second, preview frames %d to %d)\n", who, path,
           scene->framesPerSecond, scene->previewFirstFrame, scene->previewLastFrame);
}

// Game time in ms as the records keep it.
int32_t NowMs() { return (int32_t)GameTimeMs(); }

// Step 1 of an advance: the elapsed game ms since the record's last advance (0 on its first).
float Elapsed(ScriptAnimRecord& r) {
  const int32_t now = NowMs();
  float e = 0.0f;
  if (r.lastUpdateMs >= 0)
    e = (float)((int64_t)now - r.lastUpdateMs);
  else
    r.lastUpdateMs = now;
  if (e != 0.0f) r.lastUpdateMs = now;
  return e;
}

// Releases what a record holds and sets every field to zero.
void ClearRecord(ScriptAnimRecord& r, bool release) {
  if (release) {
    r.character.Release();
    r.setupCharacter.Release();
  }
  r.character = VorskCharacter();
  r.setupCharacter = VorskCharacter();
  r.soundHandle = 0;
  r.time = r.setupTime = 0.0f;
  static_assert(std::is_trivially_copyable_v<ProfileTimer>, "the record's timer is cleared bytewise");
  std::memset(static_cast<void*>(&r.timer), 0, sizeof r.timer);
  r.lastPoseMs = 0;
  r.finished = 0;
  std::memset(r.texts, 0, sizeof r.texts);
  r.lastUpdateMs = 0;
  r.length = 0.0f;
  r.timeCopy = 0.0f;
}

}  // namespace

int LoadScriptAnim(const char* path) {
  if (!path) path = "";
  // Every record is taken until the level is released: a record its sequence may still read
  // is never loaded over.
  if (g_ScriptAnimNext > kScriptAnimSlots - 1 || g_ScriptAnimNext < 0) {
    LogDebug("Loadscriptanim : all %d script animations are in use; %s is not loaded\n", kScriptAnimSlots, path);
    return -1;
  }
  const int n = g_ScriptAnimNext;
  ScriptAnimRecord& r = g_ScriptAnims[n];
  r.time = r.setupTime = 0.0f;
  // Only a regular file is a scene: opening a FIFO would wait for a writer, and a device or
  // folder has no scene to give. The slot is used all the same, empty.
  struct stat status;
  if (stat(ResolvePath(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    r.character.Release();
    r.character = VorskCharacter();
    LogDebug("Loadscriptanim : Error loading %s\n", path);
    ++g_ScriptAnimNext;
    return n;
  }
  // LoadCharacter releases what the record's character held, so a record reused by the
  // rotation or by a second read of the level script loses nothing.
  VorskManager::LoadCharacter(&r.character, path, nullptr);
  if (!HasMesh(r.character))
    LogDebug("Loadscriptanim : Error loading %s\n", path);
  else
    LogNoLength("Loadscriptanim", path, r.character.scene);
  ++g_ScriptAnimNext;
  return n;
}

KeptScriptAnims TakeScriptAnims() {
  KeptScriptAnims kept;
  kept.records.reset(new ScriptAnimRecord[kScriptAnimSlots]);
  for (int i = 0; i < kScriptAnimSlots; ++i) {
    kept.records[i] = g_ScriptAnims[i];  // the characters' pointers pass over
    ClearRecord(g_ScriptAnims[i], false);
  }
  kept.next = g_ScriptAnimNext;
  return kept;
}

void PutBackScriptAnims(KeptScriptAnims& kept) {
  if (!kept.records) return;
  for (int i = 0; i < kScriptAnimSlots; ++i) {
    ClearRecord(g_ScriptAnims[i], true);
    g_ScriptAnims[i] = kept.records[i];
    ClearRecord(kept.records[i], false);
  }
  g_ScriptAnimNext = kept.next;
  kept.records.reset();
}

// The scene's item called name (any letter case); null when there is none.
static const LwsObject* FindSceneItem(const LwsScene* scene, const char* name) {
  for (int i = 0; scene && i < kLwsMaxObjects && scene->objects[i]; ++i)
    if (!strcasecmp(scene->objects[i]->itemName, name)) return scene->objects[i];
  return nullptr;
}

void EvalScriptAnimObject(VorskCharacter* character, const char* name, float time, float* position, float* angles,
                          float* matrix) {
  if (!name) name = "";
  const LwsScene* scene = character ? character->scene : nullptr;
  const LwsObject* item = FindSceneItem(scene, name);
  if (!item) {
    LogDebug("GetDatFrom Scriptanim: NULL %s not found\n", name);
    return;
  }

  float p[3], a[3], r[16];
  EvalChannels(item, time, p, a);
  RotationMatrix(a, r);
  float out[16];
  std::memcpy(out, r, sizeof out);

  // Under parents: the whole chain of their matrices, T(position) x R(angles) each, from the
  // item up to the top; a chain that returns to an item it passed ends there.
  const LwsObject* parent = ParentOf(scene, item);
  if (parent) {
    float world[16];
    std::memcpy(world, r, sizeof world);
    world[12] = p[0], world[13] = p[1], world[14] = p[2];
    const LwsObject* passed[kLwsMaxObjects + 1] = {item};
    int passedCount = 1;
    for (; parent; parent = ParentOf(scene, parent)) {
      if (std::find(passed, passed + passedCount, parent) != passed + passedCount ||
          passedCount > kLwsMaxObjects) {
        if (FirstWarning(kParentLoop))
          LogDebug("GetDatFrom Scriptanim: the parents of %s return to %s; the chain ends there\n", item->itemName,
                   parent->itemName);
        break;
      }
      passed[passedCount++] = parent;
      float pp[3], pa[3], pm[16], next[16];
      EvalChannels(parent, time, pp, pa);
      RotationMatrix(pa, pm);
      pm[12] = pp[0], pm[13] = pp[1], pm[14] = pp[2];
      MultiplyMatrix4(pm, next, world);
      std::memcpy(world, next, sizeof world);
    }
    for (int i = 0; i < 3; ++i) p[i] = world[12 + i];
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) out[4 * col + row] = col < 3 && row < 3 ? world[4 * col + row] : 0.0f;
    out[15] = 1.0f;
    // The angles of the item's own convention, Ry(heading) x Rx(pitch) x Rz(bank).
    auto at = [&out](int row, int col) { return out[4 * col + row]; };
    const float sinPitch = std::clamp(-at(1, 2), -1.0f, 1.0f);  // rounding can carry it past 1
    a[0] = std::asin(sinPitch) * kDegreesPerRadian;
    if (std::sqrt(at(1, 0) * at(1, 0) + at(1, 1) * at(1, 1)) > 1e-6f) {
      a[1] = std::atan2(at(0, 2), at(2, 2)) * kDegreesPerRadian;
      a[2] = std::atan2(at(1, 0), at(1, 1)) * kDegreesPerRadian;
    } else {  // pitched straight up or down: the bank folds into the heading
      a[1] = std::atan2(-at(2, 0), at(0, 0)) * kDegreesPerRadian;
      a[2] = 0.0f;
    }
  }

  if (angles) std::memcpy(angles, a, sizeof a);
  if (matrix) std::memcpy(matrix, out, sizeof out);
  if (position) {
    position[0] = -p[0] * g_WorldScale;
    position[1] = p[1] * g_WorldScale;
    position[2] = -p[2] * g_WorldScale;
  }
}

int GetScriptAnimData(int slot, const char* name, float* position, float* angles, float* matrix) {
  if (slot < 0 || slot >= kScriptAnimSlots) {
    if (FirstWarning(kSlotOutOfRange))
      LogDebug("GetDatFrom Scriptanim: script animation %d does not exist; taken as finished\n", slot);
    return 1;
  }
  ScriptAnimRecord& r = g_ScriptAnims[slot];
  EvalScriptAnimObject(&r.character, name, r.time, position, angles, matrix);
  return r.finished;
}

int QueryScriptAnimData(int slot, const char* name, float* position, float* angles, float* matrix, bool* found) {
  *found = false;
  if (slot < 0 || slot >= kScriptAnimSlots) return 1;
  ScriptAnimRecord& r = g_ScriptAnims[slot];
  if (!FindSceneItem(r.character.scene, name ? name : "")) return r.finished;
  *found = true;
  EvalScriptAnimObject(&r.character, name, r.time, position, angles, matrix);
  return r.finished;
}

void FreeScriptAnims(int flag) {
  if (ScriptAnimsFirstFree) {
    ScriptAnimsFirstFree = 0;
    for (ScriptAnimRecord& r : g_ScriptAnims) ClearRecord(r, false);
    for (ScriptAnimRecord& r : g_AmbienceAnims) ClearRecord(r, false);
    return;
  }
  if (flag != 0) return;
  for (ScriptAnimRecord& r : g_ScriptAnims) ClearRecord(r, true);
  for (ScriptAnimRecord& r : g_AmbienceAnims) ClearRecord(r, true);
  g_ScriptAnimNext = 0;
}

void DrawScriptAnimTexts(ScriptAnimRecord* record) {
  if (!record) return;
  const int t = (int)(record->time * 1000.0f);
  int printed = 0;
  for (const ScriptAnimText& line : record->texts) {
    if (line.duration == 0) break;
    const int64_t d = (int64_t)t - line.start;
    if (!(line.start < t && d < line.duration)) continue;
    float alpha = 255.0f;
    if (d < kTextFadeMs)
      alpha = (float)d / kTextFadeMs * 255.0f;
    else if (d > (int64_t)line.duration - kTextFadeMs)
      alpha = 255.0f - (float)(d - line.duration + kTextFadeMs) / kTextFadeMs * 255.0f;
    const unsigned char colour[4] = {255, 255, 255, (unsigned char)std::clamp(alpha, 0.0f, 255.0f)};
    char text[sizeof line.text];
    snprintf(text, sizeof text, "%.*s", (int)sizeof line.text - 1, line.text);
    const float x = 512.0f - MeasureText(text, kFontNormal) / 2.0f;
    const float y = 65.0f - 18.0f * (float)printed;
    ScreenTexts.Print(text, x, y, colour, kFontNormal, g_UiScaleX, g_UiScaleY);
    ++printed;
  }
}

void UpdateScriptAnims() {
  for (ScriptAnimRecord& r : g_ScriptAnims) {
    if (!HasMesh(r.character) || r.finished != 0) continue;
    const float e = Elapsed(r);
    r.time += e / 1000.0f;
    r.setupTime += e / 1000.0f;
    r.timeCopy = r.time;
    const LwsScene* scene = r.character.scene;
    r.length = SceneLength(scene);
    if (g_SkipSequenceRequest || !SceneHasLength(scene) ||
        r.time > (float)scene->previewLastFrame / (float)scene->framesPerSecond) {
      r.finished = 1;
      // Held at its last preview frame (the scene's own time); a scene without a length at 0.
      r.time = SceneHasLength(scene) ? (float)scene->previewLastFrame / (float)scene->framesPerSecond : r.length;
    }
    DrawScriptAnimTexts(&r);
  }
  if (g_SkipSequenceRequest && g_Viewer.m_ScriptFlag == 0) {
    if (g_CutsceneSoundInstance != -1) {
      if (g_SoundManager) g_SoundManager->StopSound(g_CutsceneSoundInstance);
      g_CutsceneSoundInstance = -1;
    }
    g_Viewer.m_ScriptControl = 0;
    g_Viewer.m_LookMode = 0;
    ResetAllAnimScripts();
    g_SkipSequenceRequest = 0;
  }
}

void LoadAmbienceAnims(const char* folder) {
  if (!folder) folder = "";
  for (int n = 1; n <= kAmbienceAnimSlots - 1; ++n) {
    ScriptAnimRecord& r = g_AmbienceAnims[n - 1];
    r.time = r.setupTime = 0.0f;
    char base[1200];
    // Slashes: the scene's own folder (where its objects are looked for) is taken from the
    // last "/" of the path when it has one, so a backslash after a "/" would lose it.
    snprintf(base, sizeof base, "%sAmbience/Anim%d/", folder, n);
    const std::string anim = std::string(base) + "Anim.lws";
    const std::string setup = std::string(base) + "Setup.lws";
    VorskManager::LoadCharacter(&r.character, anim.c_str(), nullptr);
    LogNoLength("LoadAmbienceAnims", anim.c_str(), HasMesh(r.character) ? r.character.scene : nullptr);
    // A scene without sound lights leaves the handle alone: -1 then, so that no other sound is moved.
    r.soundHandle = -1;
    LoadSoundScene(anim.c_str(), &r.soundHandle);
    VorskManager::LoadCharacter(&r.setupCharacter, setup.c_str(), nullptr);
    const int setupError = g_LwError;
    RenderObj(&r.setupCharacter, nullptr);
    LogNoLength("LoadAmbienceAnims", setup.c_str(), HasMesh(r.setupCharacter) ? r.setupCharacter.scene : nullptr);
    const LwsScene* scene = r.character.scene;
    for (int i = 0; scene && i < kLwsMaxObjects && scene->objects[i]; ++i) {
      const char* itemName = scene->objects[i]->itemName;
      const size_t length = std::strlen(itemName);
      // An item without a name (an object layer) names no Setup mesh.
      if (length == 0) continue;
      for (int m = 0; m < r.setupCharacter.meshCount && r.setupCharacter.meshes[m]; ++m) {
        const LwsObject* object = r.setupCharacter.meshes[m]->object;
        if (object && !strncasecmp(object->fileName, itemName, length)) {
          r.character.LinkSceneObject(itemName, r.setupCharacter.meshes, r.setupCharacter.meshCount);
          break;
        }
      }
    }
    if (setupError == 1) break;
  }
}

void UpdateAmbienceAnims() {
  const int savedPassMode = g_RenderPassMode;
  g_RenderPassMode = 2;
  const int red = std::clamp((int)g_RedAmbient, 0, 255), green = std::clamp((int)g_GreenAmbient, 0, 255),
            blue = std::clamp((int)g_BlueAmbient, 0, 255);
  for (ScriptAnimRecord& r : g_AmbienceAnims) {
    if (!HasMesh(r.character)) break;
    const float e = Elapsed(r);
    const int32_t now = NowMs();
    const bool poseDue = (float)((int64_t)now - r.lastPoseMs) > g_AnimQuality;
    if (poseDue) r.lastPoseMs = now;
    r.time = WrapPropAnimationTime(r.time + e / 1000.0f, r.character.scene);
    r.setupTime = WrapPropAnimationTime(r.setupTime + e / 1000.0f, r.setupCharacter.scene);
    VorskCharacter& setup = r.setupCharacter;
    if (poseDue) {
      RenderObj(&setup, nullptr);
      for (int m = 0; m < kVorskMaxMeshes && setup.meshes[m]; ++m)
        setup.meshes[m]->set_time(r.setupTime, setup.meshes, -1.0f, 0);
      for (int m = 0; m < kVorskMaxMeshes && r.character.meshes[m]; ++m)
        r.character.meshes[m]->set_time(r.time, r.character.meshes, -1.0f, 0);
    }
    for (int m = 0; m < kVorskMaxMeshes && setup.meshes[m]; ++m) {
      RenderPropsRequest request{};
      request.surfaces = setup.meshes[m]->surfaces.data();
      for (int i = 0; i < 3; ++i) request.scale[i] = 1.0f;
      request.ids[0] = red, request.ids[1] = green, request.ids[2] = blue;
      request.passFlag = 1;  // normal maps allowed
      RenderAnimatedProps(request);
    }
    if (HasMesh(setup) && g_SoundManager) {
      const VorskLib* first = setup.meshes[0];
      const VorskSurface* surface = first->surfaces.empty() ? nullptr : first->surfaces[0];
      if (surface && surface->vertexCount > 0 && surface->vertices) {
        const float* v = surface->vertices[0].position;
        g_SoundManager->SetPosition(r.soundHandle, v[0] * g_WorldScale, v[1] * g_WorldScale, v[2] * g_WorldScale);
      }
    }
  }
  g_RenderPassMode = savedPassMode;
}
