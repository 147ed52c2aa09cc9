// The prop animation manager: the table of loaded prop models, handed out by prop name and
// shared by every placed object of a prop, and the table of sequence characters.
#include "anim/propmodels.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "platform/files/files.h"
#include "platform/gfx/gfx.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/startup.h"

PropModel g_PropModels[kPropModelSlots];
VorskCharacter g_Characters[kCharacterSlots];

namespace {

constexpr int kLastReservedPropSlot = 68;  // FreeReservedProps releases 0 to 68

const char* FileNameOf(const VorskLib* mesh) { return mesh && mesh->object ? mesh->object->fileName : ""; }

bool HasNamedMesh(const VorskCharacter& c) {
  for (int m = 0; m < kVorskMaxMeshes && c.meshes[m]; ++m)
    if (FileNameOf(c.meshes[m])[0]) return true;
  return false;
}

// The prop's name in the slot, cut to its room.
void SetSlotName(VorskCharacter& c, const char* name) {
  const size_t length = strlen(name);
  if (length > (size_t)kPropNameLength)
    LogDebug("LoadProp : prop name of %zu characters cut to %d: %.60s...\n", length, kPropNameLength, name);
  snprintf(c.name, sizeof c.name, "%.*s", kPropNameLength, name);
}

// A slot that holds no model: handed back with `failed` set, free for the next load.
int FailedSlot(int slot, const char* name) {
  PropModel& c = g_PropModels[slot];
  c.Release();
  c.lodCount = 1;
  SetSlotName(c, name);
  c.failed = 1;
  return slot;
}

// The first key of channel c of the motion, null when the channel has none.
LwsKey* FirstKey(LwsMotion* motion, int c) {
  if (!motion || motion->channels[c].keyCount <= 0) return nullptr;
  return motion->channels[c].keys;
}

}  // namespace

int LoadProp(const char* name, float* rootTranslation) {
  if (!name) name = "";
  // 1. The scene's paths, only inside the props folder.
  const std::string root = WorkDir + "/Data/Objects/Props";
  // The second name is joined only when the first scene gives no mesh: a name that does not
  // exist makes the path resolver list the folder again. (Both joins refuse the same names.)
  std::string path, fallback;
  const bool named = name[0] != 0;
  const bool joined = named && JoinDataPath(root, std::string(name) + "Setup.lws", &path);

  // 2. A loaded model whose first object's file name begins with the prop name. (An empty
  // name would match every model: it never does.)
  const size_t length = strlen(name);
  if (named)
    for (int s = 0; s <= kLastLoadedPropSlot; ++s) {
      const VorskLib* first = g_PropModels[s].meshes[0];
      if (first && strncasecmp(FileNameOf(first), name, length) == 0) return s;
    }

  // 3. The first free slot.
  int slot = -1;
  for (int s = kFirstLoadedPropSlot; s <= kLastLoadedPropSlot && slot < 0; ++s)
    if (!g_PropModels[s].meshes[0]) slot = s;
  if (slot < 0) return -1;
  PropModel& c = g_PropModels[slot];

  if (!joined) {
    LogDebug("LoadProp : no scene can be named after the prop '%.200s'\n", name);
    return FailedSlot(slot, name);
  }

  // 4-6. The scene, else the one with the underscore (tried without a look first).
  c.lodCount = 1;
  if (FILE* f = OpenFile(path, "rb")) {
    fclose(f);
    VorskManager::LoadCharacter(&c, path.c_str(), nullptr);
  }
  if (!c.meshes[0] && JoinDataPath(root, std::string(name) + "_Setup.lws", &fallback))
    VorskManager::LoadCharacter(&c, fallback.c_str(), nullptr);

  // 7-8.
  SetSlotName(c, name);
  CountPropLods(slot);
  if (!HasNamedMesh(c)) {
    if (c.meshes[0]) LogDebug("LoadProp : the scene of %s has no object with a file\n", c.name);
    return FailedSlot(slot, name);
  }

  // 9. The root translation: the first position keys of the first object, then zero.
  LwsMotion* motion = c.meshes[0]->object ? c.meshes[0]->object->motion.get() : nullptr;
  for (int a = 0; a < 3; ++a) {
    LwsKey* key = FirstKey(motion, a);
    if (rootTranslation) rootTranslation[a] = key ? key->value : 0.0f;
    if (key) key->value = 0.0f;
  }

  // 10.
  RenderObj(&c, nullptr);
  c.failed = 0;
  return slot;
}

int CountPropLods(int slot) {
  if (slot < 0 || slot >= kPropModelSlots) return 0;
  VorskCharacter& c = g_PropModels[slot];
  c.lodCount = 1;
  for (int n = 10; n >= 2; --n) {
    char tag[16];
    snprintf(tag, sizeof tag, "%s%d", "LOD", n);
    for (int m = 0; m < kVorskMaxMeshes && c.meshes[m]; ++m) {
      const char* file = FileNameOf(c.meshes[m]);
      if (file[0] && strstr(file, tag)) {
        c.lodCount = n;
        return slot;
      }
    }
  }
  return 0;
}

void RenderObj(VorskCharacter* character, const char* lodTag) {
  static ProfileTimer* timer = CreateProfileTimer("g_TimeRenderObj");
  if (!character) return;
  timer->Start();
  const size_t tagLength = lodTag ? strlen(lodTag) : 0;
  for (int m = 0; m < kVorskMaxMeshes && character->meshes[m]; ++m) {
    VorskLib* mesh = character->meshes[m];
    const char* mark = strstr(FileNameOf(mesh), "LOD");
    if (lodTag && mark && strncmp(mark, lodTag, tagLength) != 0) continue;
    mesh->set_time(0.0f, character->meshes, 0.0f, 0);
  }
  timer->Stop();
}

void ReleasePropVertexBuffers() {
  for (int s = 0; s <= kLastLoadedPropSlot; ++s) {
    VorskCharacter& c = g_PropModels[s];
    if (!c.meshes[0]) continue;
    for (auto& row : c.vertexBuffers)
      for (GfxVertexBuffer*& buffer : row)
        if (buffer) {
          GfxReleaseVertexBuffer(buffer);
          buffer = nullptr;
        }
  }
}

void FreeAllProps(int flag) {
  if (flag != 0) return;
  for (PropModel& c : g_PropModels) c.Release();
}

void FreeReservedProps(int flag) {
  if (flag != 0) return;
  for (int s = 0; s <= kLastReservedPropSlot; ++s) g_PropModels[s].Release();
}

void InitAnimManager() {}
