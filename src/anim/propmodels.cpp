// The prop animation manager: the table of loaded prop models, handed out by prop name and
// shared by every placed object of a prop, and the table of sequence characters.
#include "anim/propmodels.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "platform/files/files.h"
#include "platform/gfx/gfx.h"
#include "render/texturemanager.h"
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

bool LoadedFor(int s, const char* name);

// ---- The index of the loaded prop names ----

// Changes of the slots made here without a character load or release (a slot named, a model
// moved); with VorskCharacterChanges() they tell whether the index still holds.
uint32_t s_OwnChanges = 0;

// The keys the loaded slots answer to, each with the lowest slot that answers to it: a name
// cut to a slot's room (the slot's name), a name longer than that (the whole name its load
// kept), and the file-name stem of a slot filled without a prop name. Keys are in lower case,
// as the names compare in any letter case. The index is built by one walk of the table and
// stands until a character is loaded or released or a slot here is named or moved, so that
// placing the props of a level or a savegame asks it without walking the 500 slots for each.
struct PropNameIndex {
  std::unordered_map<std::string, int> named, longNamed, unnamed;
  uint32_t characterChanges = 0, ownChanges = 0;
  bool built = false;
};
PropNameIndex& s_NameIndex = *new PropNameIndex();

std::string LowerCase(const char* text, size_t length) {
  std::string lower(text, length);
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = (char)(ch - 'A' + 'a');
  return lower;
}

void IndexKey(std::unordered_map<std::string, int>& keys, std::string key, int slot) {
  auto [it, added] = keys.emplace(std::move(key), slot);
  if (!added && slot < it->second) it->second = slot;  // the lowest slot answers
}

// Adds the keys loaded slot s answers to.
void IndexSlot(PropNameIndex& index, int s) {
  const PropModel& c = g_PropModels[s];
  if (!c.name[0]) {
    const char* file = FileNameOf(c.meshes[0]);
    const char* dot = strrchr(file, '.');
    IndexKey(index.unnamed, LowerCase(file, dot ? (size_t)(dot - file) : strlen(file)), s);
    return;
  }
  if (s < kFirstLoadedPropSlot) return;  // a named slot below the loaded ones is no prop's
  IndexKey(index.named, LowerCase(c.name, strlen(c.name)), s);
  if (c.loadedFor.size() > (size_t)kPropNameLength)
    IndexKey(index.longNamed, LowerCase(c.loadedFor.data(), c.loadedFor.size()), s);
}

bool IndexStands(uint32_t characterChanges, uint32_t ownChanges) {
  const PropNameIndex& index = s_NameIndex;
  return index.built && index.characterChanges == characterChanges && index.ownChanges == ownChanges;
}

const PropNameIndex& NameIndex() {
  PropNameIndex& index = s_NameIndex;
  const uint32_t characterChanges = VorskCharacterChanges();
  if (IndexStands(characterChanges, s_OwnChanges)) return index;
  index.named.clear();
  index.longNamed.clear();
  index.unnamed.clear();
  for (int s = 0; s <= kLastLoadedPropSlot; ++s)
    if (g_PropModels[s].meshes[0]) IndexSlot(index, s);
  index.characterChanges = characterChanges;
  index.ownChanges = s_OwnChanges;
  index.built = true;
  return index;
}

// The lowest loaded slot loaded for that very name (see LoadedFor), -1 none.
int LoadedSlotOf(const char* name) {
  const PropNameIndex& index = NameIndex();
  const size_t length = strlen(name);
  const std::string key = LowerCase(name, length);
  int slot = -1;
  auto take = [&](const std::unordered_map<std::string, int>& keys) {
    auto it = keys.find(key);
    if (it != keys.end() && (slot < 0 || it->second < slot)) slot = it->second;
  };
  take(index.unnamed);
  take(length <= (size_t)kPropNameLength ? index.named : index.longNamed);
  return slot;
}

// The prop's name in the slot, cut to its room.
void SetSlotName(VorskCharacter& c, const char* name) {
  ++s_OwnChanges;
  const size_t length = strlen(name);
  if (length > (size_t)kPropNameLength)
    LogDebug("LoadProp : prop name of %zu characters cut to %d: %.60s...\n", length, kPropNameLength, name);
  snprintf(c.name, sizeof c.name, "%.*s", kPropNameLength, name);
}

// Whether slot s holds the prop's model (any letter case): by the slot's name (for a name
// longer than that field, the whole name its load kept), which only LoadProp's slots carry as
// a prop name; a model put in a slot without a name, by its first mesh's file name less the
// extension.
bool LoadedFor(int s, const char* name) {
  const PropModel& c = g_PropModels[s];
  if (s < kFirstLoadedPropSlot && c.name[0]) return false;
  if (!c.name[0]) {
    const char* file = FileNameOf(c.meshes[0]);
    const char* dot = strrchr(file, '.');
    const size_t stem = dot ? (size_t)(dot - file) : strlen(file);
    return stem == strlen(name) && strncasecmp(file, name, stem) == 0;
  }
  if (strlen(name) <= (size_t)kPropNameLength) return strcasecmp(c.name, name) == 0;
  return strcasecmp(c.loadedFor.c_str(), name) == 0;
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

// ---- Models kept over a level load ----

// The models KeepPropModelsOverLevelLoad took out of their slots, not asked for since. A cache
// for the life of the process, never destroyed itself: models still kept when the program ends
// without the game's shutdown (which frees them) are not torn down after the device is gone.
std::vector<std::unique_ptr<PropModel>>& s_Kept = *new std::vector<std::unique_ptr<PropModel>>();
// The name each kept model was loaded for, in the order of s_Kept: the search for a name reads
// these side by side instead of a page of each kept record.
std::vector<std::string>& s_KeptNames = *new std::vector<std::string>();

void ForgetKeptModels() {
  s_Kept.clear();
  s_KeptNames.clear();
}

// Calls f with every distinct surface of the model's meshes (a surface two meshes share once),
// in mesh and surface order.
template <class F>
void ForEachDistinctSurface(VorskCharacter& c, F f) {
  std::vector<const VorskSurface*> done;
  for (int m = 0; m < kVorskMaxMeshes && c.meshes[m]; ++m)
    for (VorskSurface* surface : c.meshes[m]->surfaces) {
      if (!surface) break;
      if (std::find(done.begin(), done.end(), surface) != done.end()) continue;
      done.push_back(surface);
      f(surface);
    }
}

constexpr size_t kKeptFloats = 9;  // posed, base and initial position

void KeepLoadedPositions(PropModel& c) {
  c.loadedPositions.clear();
  ForEachDistinctSurface(c, [&](VorskSurface* surface) {
    for (int v = 0; surface->vertices && v < surface->vertexCount; ++v) {
      const Vertex& vertex = surface->vertices[v];
      c.loadedPositions.insert(c.loadedPositions.end(), vertex.position, vertex.position + 3);
      c.loadedPositions.insert(c.loadedPositions.end(), vertex.basePosition, vertex.basePosition + 3);
      c.loadedPositions.insert(c.loadedPositions.end(), vertex.initialPosition, vertex.initialPosition + 3);
    }
  });
}

// Puts back the positions the load left (undoing the physics' scaling); false when the
// surfaces no longer hold as many vertices as the load made.
bool RestoreLoadedPositions(PropModel& c) {
  size_t needed = 0;
  ForEachDistinctSurface(c, [&](VorskSurface* surface) {
    if (surface->vertices && surface->vertexCount > 0) needed += (size_t)surface->vertexCount * kKeptFloats;
  });
  if (needed != c.loadedPositions.size()) return false;
  const float* from = c.loadedPositions.data();
  ForEachDistinctSurface(c, [&](VorskSurface* surface) {
    for (int v = 0; surface->vertices && v < surface->vertexCount; ++v) {
      Vertex& vertex = surface->vertices[v];
      memcpy(vertex.position, from, 3 * sizeof(float));
      memcpy(vertex.basePosition, from + 3, 3 * sizeof(float));
      memcpy(vertex.initialPosition, from + 6, 3 * sizeof(float));
      from += kKeptFloats;
    }
  });
  return true;
}

// Moves the model's record into to, leaving from an empty record; nothing is released. to is
// an empty record as Release or the constructor leaves one (no scene, no mesh). Of the mesh
// list only the used part, up to its null end, is carried (nothing reads past it), and of the
// buffer table only the entries that are not null in either: copying the two pointer tables
// whole (12 KB) and clearing them again made most of the move's cost.
void MoveModel(PropModel& to, PropModel& from) {
  ++s_OwnChanges;
  int used = 0;
  while (used < kVorskMaxMeshes && from.meshes[used]) ++used;
  std::copy(from.meshes, from.meshes + used, to.meshes);
  std::fill(from.meshes, from.meshes + used, nullptr);
  for (int m = used; m < kVorskMaxMeshes && to.meshes[m]; ++m) to.meshes[m] = nullptr;
  for (int m = 0; m < kVorskBufferMeshes; ++m)
    for (int s = 0; s < kVorskBufferSurfaces; ++s) {
      GfxVertexBuffer*& held = from.vertexBuffers[m][s];
      if (held || to.vertexBuffers[m][s]) {
        to.vertexBuffers[m][s] = held;
        held = nullptr;
      }
    }
  to.scene = std::exchange(from.scene, nullptr);
  to.meshCount = std::exchange(from.meshCount, 0);
  for (int a = 0; a < 3; ++a) {
    to.boundsMax[a] = std::exchange(from.boundsMax[a], 0.0f);
    to.boundsMin[a] = std::exchange(from.boundsMin[a], 0.0f);
    to.loadedRoot[a] = std::exchange(from.loadedRoot[a], 0.0f);
  }
  // The extents are one of two names of a union: copied as bytes, whichever name wrote them.
  memcpy(to.extents, from.extents, sizeof to.extents);
  memset(from.extents, 0, sizeof from.extents);
  to.lodCount = std::exchange(from.lodCount, 0);
  to.vertexBuffersBuilt = std::exchange(from.vertexBuffersBuilt, 0);
  memcpy(to.name, from.name, sizeof to.name);
  memset(from.name, 0, sizeof from.name);
  to.failed = std::exchange(from.failed, 0);
  to.worldScaled = std::exchange(from.worldScaled, 0);
  to.sources = std::exchange(from.sources, {});
  to.loadNumber = std::exchange(from.loadNumber, 0u);
  to.scale = std::exchange(from.scale, 0.0f);
  to.noScale = std::exchange(from.noScale, 0);
  to.effectOnly = std::exchange(from.effectOnly, 0);
  to.loadedFor = std::exchange(from.loadedFor, {});
  to.loadedScene = std::exchange(from.loadedScene, {});
  to.keptLoad = std::exchange(from.keptLoad, 0u);
  to.loadedPositions = std::exchange(from.loadedPositions, {});
}

// The kept model loaded for exactly this name, handed into the free slot as the load left it.
// False when none is kept (or its vertices no longer fit: then it is released).
bool TakeKeptModel(const char* name, const std::string& scene, int slot, float* rootTranslation) {
  size_t kept = 0;
  while (kept < s_KeptNames.size() && !(s_KeptNames[kept] == name && s_Kept[kept]->loadedScene == scene)) ++kept;
  if (kept == s_KeptNames.size()) return false;
  const auto it = s_Kept.begin() + (std::ptrdiff_t)kept;
  PropModel& c = g_PropModels[slot];
  c.Release();
  MoveModel(c, **it);
  s_Kept.erase(it);
  s_KeptNames.erase(s_KeptNames.begin() + (std::ptrdiff_t)kept);
  if (!RestoreLoadedPositions(c)) {
    LogDebug("LoadProp : the kept model of %s no longer matches its load; it is loaded again\n", c.name);
    c.Release();
    return false;
  }
  c.worldScaled = 0;
  c.vertexBuffersBuilt = 0;
  c.failed = 0;
  if (rootTranslation) memcpy(rootTranslation, c.loadedRoot, sizeof c.loadedRoot);
  RenderObj(&c, nullptr);
  return true;
}

}  // namespace

int LoadProp(const char* name, float* rootTranslation) {
  if (!name) name = "";
  // 2. A loaded model that was loaded for this very name: a name that only begins another
  // prop's name ("Barrel" of "BarrelBig") is another prop. (An empty name is never a prop's.)
  // Looked for before the paths are made: the answer does not depend on them, and a prop
  // placed again asks here every time.
  const bool named = name[0] != 0;
  if (named) {
    int loaded = LoadedSlotOf(name);
    if (loaded >= 0 && !(g_PropModels[loaded].meshes[0] && LoadedFor(loaded, name))) {
      // The slot was changed by a hand that does not go through a load, a release or this
      // file: the table itself answers.
      loaded = -1;
      for (int s = 0; s <= kLastLoadedPropSlot && loaded < 0; ++s)
        if (g_PropModels[s].meshes[0] && LoadedFor(s, name)) loaded = s;
    }
    if (loaded >= 0) return loaded;
  }

  // 1. The scene's paths, only inside the props folder.
  const std::string root = WorkDir + "/Data/Objects/Props";
  // The second name is joined only when the first scene gives no mesh: a name that does not
  // exist makes the path resolver list the folder again. (Both joins refuse the same names.)
  std::string path, fallback;
  const bool joined = named && JoinDataPath(root, std::string(name) + "Setup.lws", &path);

  // 3. The first free slot; a model kept over the level load for this name goes into it.
  int slot = -1;
  for (int s = kFirstLoadedPropSlot; s <= kLastLoadedPropSlot && slot < 0; ++s)
    if (!g_PropModels[s].meshes[0]) slot = s;
  if (slot < 0) return -1;
  const uint32_t charactersBefore = VorskCharacterChanges(), ownBefore = s_OwnChanges;
  if (joined && TakeKeptModel(name, path, slot, rootTranslation)) {
    // The index stood before the take, and the take's own changes are the only ones since (two
    // character releases: the slot's and the kept record's; one move): the slot joins it.
    if (IndexStands(charactersBefore, ownBefore) && VorskCharacterChanges() == charactersBefore + 2 &&
        s_OwnChanges == ownBefore + 1) {
      IndexSlot(s_NameIndex, slot);
      s_NameIndex.characterChanges = charactersBefore + 2;
      s_NameIndex.ownChanges = ownBefore + 1;
    }
    return slot;
  }
  PropModel& c = g_PropModels[slot];
  c.loadedFor.clear();
  c.loadedScene.clear();
  c.keptLoad = 0;
  c.loadedPositions.clear();

  if (!joined) {
    LogDebug("LoadProp : no scene can be named after the prop '%.200s'\n", name);
    return FailedSlot(slot, name);
  }

  // 4-6. The scene, else the one with the underscore (tried without a look first).
  c.lodCount = 1;
  const FileStamp firstStamp = StampOf(path.c_str());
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

  // 9. The root translation: the first position keys of the first object, taken off every
  // key of their channels, so that the first key stands at 0 and the motion keeps its shape.
  LwsMotion* motion = c.meshes[0]->object ? c.meshes[0]->object->motion.get() : nullptr;
  for (int a = 0; a < 3; ++a) {
    LwsKey* key = FirstKey(motion, a);
    c.loadedRoot[a] = key ? key->value : 0.0f;
    if (rootTranslation) rootTranslation[a] = c.loadedRoot[a];
    if (!key) continue;
    LwsEnvelope& channel = motion->channels[a];
    for (int k = 0; k < channel.keyCount; ++k) channel.keys[k].value -= c.loadedRoot[a];
  }

  // 10.
  RenderObj(&c, nullptr);
  c.failed = 0;
  // The first scene counts among the files also when the one with the underscore was read:
  // its appearing or changing changes the model.
  c.AddSource(path, firstStamp);
  c.loadedFor = name;
  c.loadedScene = path;
  c.keptLoad = c.loadNumber;
  KeepLoadedPositions(c);
  return slot;
}

int PropLodLevel(const char* name) {
  const char* mark = name ? strstr(name, "LOD") : nullptr;
  if (!mark) return 0;
  const char* digit = mark + 3;
  if (*digit < '0' || *digit > '9') return -1;
  int level = 0;
  for (; *digit >= '0' && *digit <= '9'; ++digit) level = std::min(level * 10 + (*digit - '0'), 1000000);
  return level;
}

int CountPropLods(int slot) {
  if (slot < 0 || slot >= kPropModelSlots) return 0;
  VorskCharacter& c = g_PropModels[slot];
  c.lodCount = 1;
  int highest = 0;
  for (int m = 0; m < kVorskMaxMeshes && c.meshes[m]; ++m) {
    const int level = PropLodLevel(FileNameOf(c.meshes[m]));
    if (level >= 2 && level <= 10) highest = std::max(highest, level);
  }
  if (!highest) return 0;
  c.lodCount = highest;
  return slot;
}

void RenderObj(VorskCharacter* character, const char* lodTag) {
  static ProfileTimer* timer = CreateProfileTimer("g_TimeRenderObj");
  if (!character) return;
  timer->Start();
  const int tagLevel = lodTag ? PropLodLevel(lodTag) : 0;
  for (int m = 0; m < kVorskMaxMeshes && character->meshes[m]; ++m) {
    VorskLib* mesh = character->meshes[m];
    const int level = PropLodLevel(FileNameOf(mesh));
    if (lodTag && level != 0 && level != tagLevel) continue;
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
  ForgetKeptModels();
}

void KeepPropModelsOverLevelLoad() {
  bool loaded = false;
  for (int s = kFirstLoadedPropSlot; s <= kLastLoadedPropSlot && !loaded; ++s) loaded = g_PropModels[s].meshes[0];
  // What the level now ending did not ask for.
  if (loaded) ForgetKeptModels();
  std::unordered_map<std::string, FileStamp> seen;
  for (int s = 0; s < kPropModelSlots; ++s) {
    PropModel& c = g_PropModels[s];
    const bool keep = s >= kFirstLoadedPropSlot && s <= kLastLoadedPropSlot && c.meshes[0] && c.keptLoad != 0 &&
                      c.keptLoad == c.loadNumber && !c.loadedFor.empty() &&
                      std::find(s_KeptNames.begin(), s_KeptNames.end(), c.loadedFor) == s_KeptNames.end() &&
                      c.SourcesUnchanged(&seen);
    if (!keep) {
      c.Release();
      continue;
    }
    c.ReleaseVertexBuffers();
    s_Kept.push_back(std::make_unique<PropModel>());
    MoveModel(*s_Kept.back(), c);
    s_KeptNames.push_back(s_Kept.back()->loadedFor);
  }
}

int KeptPropModelCount() { return (int)s_Kept.size(); }

std::vector<uint32_t> HeldPropModelLoads() {
  std::vector<uint32_t> loads;
  for (const PropModel& c : g_PropModels)
    if (c.meshes[0] && c.loadNumber != 0) loads.push_back(c.loadNumber);
  for (const auto& k : s_Kept) loads.push_back(k->loadNumber);
  return loads;
}

void MarkTextureSlotsOf(const VorskCharacter& character, bool* keep) {
  for (int m = 0; m < kVorskMaxMeshes && character.meshes[m]; ++m)
    for (const VorskSurface* surface : character.meshes[m]->surfaces) {
      if (!surface) break;
      for (int t : surface->textures)
        if (t > 0 && t < kTextureManagerSlots) keep[t] = true;
    }
}

void MarkKeptPropTextureSlots(bool* keep) {
  for (const auto& k : s_Kept) MarkTextureSlotsOf(*k, keep);
}

void FreeReservedProps(int flag) {
  if (flag != 0) return;
  for (int s = 0; s <= kLastReservedPropSlot; ++s) g_PropModels[s].Release();
}

void InitAnimManager() {}

