// The prop definition file ("\Data\Props.txt"): read once per process into g_PropTypes.
//
// The file is outside input. Every token is read into a 1024-byte buffer (a longer one is cut
// and its rest skipped) and every name is cut to its field, with one log line for the
// definition; numbers that are not finite, or integers beyond the int32 range, never reach a
// conversion that could misbehave. Sound names become paths only inside data/sound. At most
// 599 definitions fit the table: a further definition is read to its end into scratch, so the
// file stays in step, and dropped with a log line.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "anim/lws.h"
#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "platform/files/files.h"
#include "platform/window/window.h"
#include "render/materialtags.h"
#include "script/proptypes.h"
#include "script/scriptfile.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "world/lwoimport.h"

PropType g_PropTypes[kMaxPropTypes];

namespace {

constexpr int kTokenSize = 1024;  // holds the longest field with room to spare
// A prop's health either way: the actor block of a savegame holds an object's health to this,
// far above any prop's (the demo's reach 300; an orb's 99999).
constexpr int32_t kMostPropHealth = 1000000;
// How far from a prop's origin its centre and its effect points lie, either way, in world
// units: inside the world (a prop model is a few units across).
constexpr float kMostPropOffset = 3000.0f;

bool OffsetFits(const float offset[3]) {
  for (int a = 0; a < 3; ++a)
    if (!(std::fabs(offset[a]) <= kMostPropOffset)) return false;
  return true;
}

bool s_PropScriptRead = false;
int s_PropTypesWritten = 1;  // entries of g_PropTypes a read may have written (static storage starts zeroed)

// One definition being read.
struct PropReader {
  ScriptFile* file;
  PropType* type;
  bool loadSounds;      // false for a definition read into scratch
  bool namesCut = false;
};

// The next token, cut to kTokenSize - 1 characters. 0 at the end of the file.
int ReadWord(PropReader& r, char (&token)[kTokenSize]) { return r.file->ReadToken(token, kTokenSize); }

// Copies text into a name field, cut to fit; a cut is remembered for the definition's log line.
void CopyName(PropReader& r, char* field, size_t size, const char* text) {
  size_t length = strlen(text);
  if (length >= size) {
    r.namesCut = true;
    length = size - 1;
  }
  memcpy(field, text, length);
  field[length] = 0;
}

template <size_t N>
void ReadName(PropReader& r, char (&field)[N]) {
  char token[kTokenSize];
  ReadWord(r, token);
  CopyName(r, field, N, token);
}

// A float key: atof of the next token, narrowed to a float. A value that is not finite keeps
// what the field held.
void ReadFloatKey(PropReader& r, const char* key, float* field) {
  const float value = r.file->ReadFloat();
  if (!std::isfinite(value)) {
    LogDebug("Props script: %s of %s is not a finite number; it stays %g", key, r.type->Name, (double)*field);
    return;
  }
  *field = value;
}

// An integer key: atof of the next token truncated toward zero, clamped into the int32 range
// first. NaN keeps what the field held.
void ReadIntKey(PropReader& r, const char* key, int32_t* field) {
  char token[kTokenSize];
  ReadWord(r, token);
  const double value = strtod(token, nullptr);
  if (std::isnan(value)) {
    LogDebug("Props script: %s of %s is not a number; it stays %d", key, r.type->Name, (int)*field);
    return;
  }
  if (value >= (double)INT32_MAX)
    *field = INT32_MAX;
  else if (value <= (double)INT32_MIN)
    *field = INT32_MIN;
  else
    *field = (int32_t)value;
}

// Loads "<WorkDir>/data/sound/<name>.wav" as the sample called name.
void LoadPropSound(PropReader& r, const char* name) {
  if (!r.loadSounds || !g_SoundManager || !name[0]) return;
  std::string path;
  if (!JoinDataPath(WorkDir + "/data/sound", std::string(name) + ".wav", &path)) {
    LogDebug("Props script: sound '%s' of %s refused, it stays silent", name, r.type->Name);
    return;
  }
  g_SoundManager->LoadWav(path.c_str(), name);
}

// ---- Item types, shapes ----

struct ItemTypeWord {
  const char* word;
  int32_t number;
  bool simulated;  // forces ItemStatic to 0
};

const ItemTypeWord kItemTypes[] = {
    {"DOOR_SLIDEUP", 1, false},
    {"DOOR_SLIDELEFT", 2, false},
    {"BLASTDOOR_SLIDEUP", 3, false},
    {"BLASTDOOR_SLIDELEFT", 4, false},
    {"BREAKABLE", 5, false},
    {"BREAKABLE_NOLASERDAMAGE", 6, false},
    {"BREAKABLE_NOLASERDAMAGE_BUT_BULLETDAMAGE", 7, false},
    {"BULLETDAMGE_BREAKABLE", 8, false},
    {"DRONE", 9, false},
    {"BLASTORB", 10, false},
    {"BUTTON", 11, false},
    {"HOLDBUTTON", 12, false},
    {"GOBUTTON", 13, false},
    {"BUTTON_BROKEN", 14, false},
    {"FUSEBOX", 15, false},
    {"FUSE", 16, false},
    {"KEYCARD", 17, false},
    {"WINDOWGLASS", 18, false},
    {"WINDOWGLASS_NODAMAGE", 19, false},
    {"MOVEITEM", 20, false},
    {"JUMPFIELD", 21, false},
    {"ANTIGRAV", 22, false},
    {"TIMER", 23, false},
    {"TURRET_STATIC", 24, true},
    {"BULLET", 25, true},
    {"ROTATE", 26, false},
    {"LASER", 27, false},
    {"FINALDOOR", 30, false},
};

void ReadItemType(PropReader& r, uint8_t itemStatic) {
  r.type->ItemStatic = itemStatic;
  char word[kTokenSize];
  ReadWord(r, word);
  for (const ItemTypeWord& t : kItemTypes) {
    if (strcasecmp(word, t.word) != 0) continue;
    r.type->ItemType = t.number;
    if (t.simulated) r.type->ItemStatic = 0;
    return;
  }
  LogDebug("Props script: Unknown Item '%s'", word);
}

struct ShapeWord {
  const char* word;
  int32_t shape;
};
const ShapeWord kShapes[] = {{"Cylinder", 2}, {"Sphere", 4}, {"Mesh", 3}, {"BOX_EXTENT", 1}};

void ReadHealthDest(PropReader& r, const char* key, int names) {
  ReadIntKey(r, key, &r.type->Health);
  const int32_t health = std::clamp(r.type->Health, -kMostPropHealth, kMostPropHealth);
  if (health != r.type->Health) {
    LogDebug("Props script: %s of %s is %d, outside %d to %d; %d is used", key, r.type->Name, (int)r.type->Health,
             (int)-kMostPropHealth, (int)kMostPropHealth, (int)health);
    r.type->Health = health;
  }
  for (int i = 0; i < names; ++i) ReadName(r, r.type->DestroyedProps[i]);
}

// ---- Keys, in the order they are tested ----

struct PropKey {
  const char* key;
  void (*apply)(PropReader& r);
};

const PropKey kPropKeys[] = {
    {"Lod1", [](PropReader& r) { ReadFloatKey(r, "Lod1", &r.type->LodValues[0]); }},
    {"Lod2", [](PropReader& r) { ReadFloatKey(r, "Lod2", &r.type->LodValues[1]); }},
    {"Lod3", [](PropReader& r) { ReadFloatKey(r, "Lod3", &r.type->LodValues[2]); }},
    {"Lod4", [](PropReader& r) { ReadFloatKey(r, "Lod4", &r.type->LodValues[3]); }},
    {"Lod5", [](PropReader& r) { ReadFloatKey(r, "Lod5", &r.type->LodValues[4]); }},
    {"Mass", [](PropReader& r) { ReadFloatKey(r, "Mass", &r.type->Mass); }},
    {"AddAmmo", [](PropReader& r) { ReadIntKey(r, "AddAmmo", &r.type->AddAmmo); }},
    {"AddGrenades", [](PropReader& r) { ReadIntKey(r, "AddGrenades", &r.type->AddGrenades); }},
    {"SetVest", [](PropReader& r) { ReadIntKey(r, "SetVest", &r.type->SetVest); }},
    {"FullHealth", [](PropReader& r) { r.type->FullHealth = -1; }},
    // The rest of the line, cut to the field; what does not fit stays to be read as keys.
    {"Name", [](PropReader& r) { r.file->ReadLine(r.type->DisplayName, sizeof r.type->DisplayName); }},
    {"Friction", [](PropReader& r) { ReadFloatKey(r, "Friction", &r.type->Friction); }},
    {"Bounce", [](PropReader& r) { ReadFloatKey(r, "Bounce", &r.type->Bounce); }},
    {"NoCollision", [](PropReader& r) { r.type->NoCollision = 1; }},
    {"NoPhysicsInit", [](PropReader& r) { r.type->NoPhysicsInit = 1; }},
    {"Animated", [](PropReader& r) { r.type->Animated = 1; }},
    {"NoOffCenter", [](PropReader& r) { r.type->NoOffCenter = 1; }},
    {"SetOnWaterlevel", [](PropReader& r) { r.type->SetOnWaterlevel = 1; }},
    {"RenderStageAlpha", [](PropReader& r) { r.type->RenderStageAlpha = 1; }},
    {"NoDOTDamage", [](PropReader& r) { r.type->NoDOTDamage = 1; }},
    {"DamageVelocityThreshold",
     [](PropReader& r) { ReadFloatKey(r, "DamageVelocityThreshold", &r.type->DamageVelocityThreshold); }},
    {"DamageMassThreshold",
     [](PropReader& r) { ReadFloatKey(r, "DamageMassThreshold", &r.type->DamageMassThreshold); }},
    {"NoCollisionDamage", [](PropReader& r) { r.type->NoCollisionDamage = 1; }},
    {"Item", [](PropReader& r) { ReadItemType(r, 1); }},
    {"ItemUsePhysics", [](PropReader& r) { ReadItemType(r, 0); }},
    {"Shape",
     [](PropReader& r) {
       char word[kTokenSize];
       ReadWord(r, word);
       r.type->Shape = 0;
       for (const ShapeWord& s : kShapes)
         if (strcasecmp(word, s.word) == 0) r.type->Shape = s.shape;
     }},
    {"CollisionSound",
     [](PropReader& r) {
       char word[kTokenSize];
       ReadWord(r, word);
       int material = 0;
       GetMaterialShaders()->ParseMaterialTag(word, &material);
       r.type->ImpactMaterial = material;
     }},
    {"SetSoundSample",
     [](PropReader& r) {
       char name[kTokenSize];
       ReadWord(r, name);
       LoadPropSound(r, name);
       CopyName(r, r.type->SoundSample, sizeof r.type->SoundSample, name);
       ReadFloatKey(r, "SetSoundSample", &r.type->SoundSampleRange);
     }},
    {"AttachSound",
     [](PropReader& r) {
       char name[kTokenSize];
       ReadWord(r, name);
       LoadPropSound(r, name);
       CopyName(r, r.type->AttachSound, sizeof r.type->AttachSound, name);
     }},
    {"AttachSoundRadius", [](PropReader& r) { ReadFloatKey(r, "AttachSoundRadius", &r.type->AttachSoundRadius); }},
    {"ShowPropOnActivate", [](PropReader& r) { ReadName(r, r.type->ShowPropOnActivate); }},
    {"ShowPropOnDeActivate", [](PropReader& r) { ReadName(r, r.type->ShowPropOnDeActivate); }},
    {"NoUse", [](PropReader& r) { r.type->NoUse = 1; }},
    {"HealthDest", [](PropReader& r) { ReadHealthDest(r, "HealthDest", 1); }},
    {"HealthDest2", [](PropReader& r) { ReadHealthDest(r, "HealthDest2", 2); }},
    {"HealthDest3", [](PropReader& r) { ReadHealthDest(r, "HealthDest3", 3); }},
    {"HealthDest4", [](PropReader& r) { ReadHealthDest(r, "HealthDest4", 4); }},
};

bool IsComment(const char* token) { return token[0] == '/' && token[1] == '/'; }

// The keys of one definition up to its "}" or the end of the file.
void ReadKeys(PropReader& r) {
  char token[kTokenSize];
  while (ReadWord(r, token)) {
    if (strcmp(token, "}") == 0) break;
    if (strcmp(token, "{") == 0) continue;
    if (IsComment(token)) {
      r.file->ReadLine(nullptr, 0);
      continue;
    }
    const PropKey* key = nullptr;
    for (const PropKey& k : kPropKeys)
      if (strcasecmp(token, k.key) == 0) {
        key = &k;
        break;
      }
    if (key) {
      key->apply(r);
      continue;
    }
    PlatMessageBox("ERROR in props.txt", "FATAL ERROR in props.txt! Check log.", PlatBoxButtons::Ok,
                   PlatBoxIcon::None);
    LogDebug("Unknown Propcommand %s", token);
  }
}

// What a definition takes from its model: effect points and the centre offset.
void TakeFromModel(PropReader& r, int slot, const float root[3]) {
  if (slot < 0 || slot >= kPropModelSlots) return;
  PropModel& model = g_PropModels[slot];
  if (SetPropEffectPoints(r.type, model)) r.namesCut = true;
  if (model.failed == 0 && model.meshes[0]) {
    const float offset[3] = {-root[0] * g_WorldScale, root[1] * g_WorldScale, -root[2] * g_WorldScale};
    if (OffsetFits(offset)) {
      for (int a = 0; a < 3; ++a) r.type->CenterOffset[a] = offset[a];
    } else {
      LogDebug("Props script: the centre of %s lies at (%g, %g, %g), beyond %g of its origin; it stays at the origin",
               r.type->Name, (double)offset[0], (double)offset[1], (double)offset[2], (double)kMostPropOffset);
    }
  }
  model.Release();
}

}  // namespace

bool SetPropEffectPoints(PropType* type, const VorskCharacter& model) {
  bool cut = false;
  int used = 0;
  while (used < kPropEffectSlots && type->Effects[used].Name[0]) ++used;
  bool overflowLogged = false;
  for (int m = 0; m < kVorskMaxMeshes && model.meshes[m]; ++m) {
    const LwsObject* object = model.meshes[m]->object;
    if (!object || object->fileName[0] || !object->itemName[0]) continue;
    if (used == kPropEffectSlots) {
      if (!overflowLogged)
        LogDebug("Props script: %s has more than %d effect points; the others are ignored", type->Name,
                 kPropEffectSlots);
      overflowLogged = true;
      continue;
    }
    const char* name = object->itemName;
    const size_t length = strnlen(name, sizeof object->itemName);
    // A suffix of up to three characters after an underscore is the start time in seconds.
    size_t cutAt = length;
    for (size_t back = 4; back >= 2; --back)
      if (length >= back && name[length - back] == '_') {
        cutAt = length - back;
        break;
      }
    PropEffectSlot& slot = type->Effects[used];
    if (cutAt < length) {
      int seconds = 0;
      for (size_t i = cutAt + 1; i < length && name[i] >= '0' && name[i] <= '9'; ++i)
        seconds = seconds * 10 + (name[i] - '0');
      slot.TimeMs = seconds * 1000;
    } else {
      slot.TimeMs = -1;
    }
    if (cutAt == 0) {
      // An empty name would end the list for every later point.
      LogDebug("Props script: effect point '%s' of %s has no name before its time; ignored", name, type->Name);
      slot = PropEffectSlot{};
      continue;
    }
    if (cutAt >= sizeof slot.Name) cut = true;
    const size_t keep = std::min(cutAt, sizeof slot.Name - 1);
    memcpy(slot.Name, name, keep);
    slot.Name[keep] = 0;
    float first[3] = {0.0f, 0.0f, 0.0f};
    if (object->motion)
      for (int a = 0; a < 3; ++a) {
        const LwsEnvelope& channel = object->motion->channels[a];
        if (channel.keys && channel.keyCount > 0) first[a] = channel.keys[0].value;
      }
    const float position[3] = {first[0] * g_WorldScale, -first[1] * g_WorldScale, first[2] * g_WorldScale};
    if (!OffsetFits(position)) {
      LogDebug("Props script: effect point '%s' of %s lies at (%g, %g, %g), beyond %g of the origin; ignored", name,
               type->Name, (double)position[0], (double)position[1], (double)position[2], (double)kMostPropOffset);
      slot = PropEffectSlot{};
      continue;
    }
    for (int a = 0; a < 3; ++a) slot.Position[a] = position[a];
    ++used;
  }
  return cut;
}

void ResetPropScript() { s_PropScriptRead = false; }

void LoadPropScript(const char* path) {
  if (s_PropScriptRead) return;
  s_PropScriptRead = true;

  // Only the entries an earlier read wrote are cleared: the rest are still zero, and clearing
  // the whole table would fault in its pages on the first level load for the few types a game
  // defines.
  memset(static_cast<void*>(g_PropTypes), 0, sizeof g_PropTypes[0] * (size_t)s_PropTypesWritten);
  g_PropTypes[0].Mass = 150.0f;
  const float lods[4] = {32.0f, 55.0f, 81.0f, 105.0f};
  memcpy(g_PropTypes[0].LodValues, lods, sizeof lods);

  FILE* stream = path ? OpenFile(path, "rb") : nullptr;
  struct stat st;
  if (stream && (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode))) {
    fclose(stream);
    stream = nullptr;
  }
  if (!stream) {
    LogDebug("Can not load Propscript!");
    return;
  }
  ScriptFile file(stream);

  int n = 1;
  char token[kTokenSize];
  while (file.ReadToken(token, kTokenSize)) {
    if (IsComment(token)) {
      file.ReadLine(nullptr, 0);
      continue;
    }
    PropType scratch{};
    const bool refused = n >= kMaxPropTypes;
    PropReader r{&file, refused ? &scratch : &g_PropTypes[n], !refused};
    PropType& type = *r.type;
    CopyName(r, type.Name, sizeof type.Name, token);
    if (refused) {
      LogDebug("Props script: no room for a definition beyond %d; %s is read and dropped", kMaxPropTypes - 1,
               type.Name);
    } else {
      LogDebug("Prop %s  Num %d", type.Name, n);
      float root[3] = {0.0f, 0.0f, 0.0f};
      const int slot = LoadProp(type.Name, root);
      TakeFromModel(r, slot, root);
    }
    type.Health = 1;
    memcpy(type.LodValues, lods, sizeof lods);
    ReadKeys(r);
    if (r.namesCut) LogDebug("Props script: names of %s cut to their fields", type.Name);
    if (!refused) {
      LogDebug("--------------------");
      ++n;
      s_PropTypesWritten = std::max(s_PropTypesWritten, n);
    }
  }
}
