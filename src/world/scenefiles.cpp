// The shared scene-text reading and the five scene loaders.
#include "world/scenefiles.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>
#include <string>
#include <vector>

#include "anim/lws.h"
#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "fx/fx.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/scripttables.h"
#include "shell/fatal.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "world/dynamiclights.h"
#include "world/geometry.h"
#include "world/objmanager.h"
#include "world/world.h"

char g_SceneText[kSceneTextSize];
int g_SceneLength = 0;
int g_SceneCursor = 0;
float g_SpawnPoints[kRespawnListPoints][3];
// The active fog and the level's own fog, which the scene's fog record fills (the picture's
// post-processing puts the water's fog in g_Fog while the player is under water).
FogRecord g_Fog = {1000.0f, 1000.0f, 1.0f, 0, 0, 0, 0};
FogRecord g_LevelFog = {1000.0f, 1000.0f, 1.0f, 0, 0, 0, 0};

namespace {

// The file being read, for log lines, and whether a cut copy was logged for it yet.
char s_ScenePath[256] = "";
bool s_CutLogged = false;
// Set while LoadPropScene places its props: only then is a prop's cut text part of a scene
// read. A prop placed on its own (a script, a spawn, a turret's bullet) logs every cut.
bool s_PlacingSceneProps = false;

void LogCut(const char* what) {
  if (s_CutLogged) return;
  s_CutLogged = true;
  LogDebug("Scene %s: a %s is longer than its buffer and was cut\n", s_ScenePath, what);
}

// A cut text of the prop called prop: once per file in a scene read, else each time.
void LogPropCut(const char* prop, const char* what) {
  if (s_PlacingSceneProps) {
    LogCut(what);
    return;
  }
  LogDebug("Prop %.64s: a %s is longer than its buffer and was cut\n", prop, what);
}

// Copies the prop's text into out[size] (zero-terminated), cutting and logging when it does
// not fit.
void CopyBounded(char* out, size_t size, const char* text, const char* prop, const char* what) {
  if (size == 0) return;
  size_t n = strlen(text);
  if (n >= size) {
    n = size - 1;
    LogPropCut(prop, what);
  }
  memcpy(out, text, n);
  out[n] = 0;
}

inline unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; }

// How often a character appears in scene text, smaller for rarer ones: the search anchors
// on the keyword's rarest character and finds its candidates with memchr.
struct CommonnessTable {
  uint8_t rank[256] = {};  // other characters are rare: 0
  CommonnessTable() {
    static const char kOrder[] = "etaoinshrdlcumwfgypbvkjxqz";
    for (int i = 0; kOrder[i]; ++i) {
      rank[(unsigned char)kOrder[i]] = (uint8_t)(i + 1);
      rank[(unsigned char)kOrder[i] - 32] = (uint8_t)(i + 1);
    }
    for (int c = '0'; c <= '9'; ++c) rank[c] = 40;  // digits fill every key line
    rank[(unsigned char)' '] = rank[(unsigned char)'\n'] = rank[(unsigned char)'\r'] = 50;
  }
};
const CommonnessTable kCommonness;
inline int Commonness(unsigned char c) { return kCommonness.rank[c]; }

// Offset of the next occurrence of keyword (case ignored) at or after from, or -1.
long FindFrom(const char* keyword, long from) {
  const long len = (long)strlen(keyword);
  const long end = g_SceneLength;
  if (len == 0) return from <= end ? from : -1;
  if (from < 0 || len > end - from) return -1;
  long anchor = 0;
  for (long k = 1; k < len; ++k)
    if (Commonness((unsigned char)keyword[k]) < Commonness((unsigned char)keyword[anchor])) anchor = k;
  const unsigned char lower = Fold((unsigned char)keyword[anchor]);
  const unsigned char upper = (lower >= 'a' && lower <= 'z') ? (unsigned char)(lower - 32) : lower;
  const char* text = g_SceneText;
  // Candidates for the anchor lie in [from + anchor, end - len + anchor]. They are looked for
  // in windows that grow from 64 bytes, so that a case of the anchor that the text lacks
  // costs about the distance to the match, not the rest of the text.
  long window = 64;
  const long last = end - len + anchor;
  long pos = from + anchor;
  while (pos <= last) {
    const long windowEnd = pos + window - 1 < last ? pos + window - 1 : last;
    const size_t span = (size_t)(windowEnd - pos + 1);
    const char* a = (const char*)memchr(text + pos, lower, span);
    const char* b = lower == upper ? nullptr : (const char*)memchr(text + pos, upper, a ? (size_t)(a - text - pos) : span);
    const char* hit = b ? b : a;
    if (!hit) {
      pos = windowEnd + 1;
      if (window < 65536) window *= 2;
      continue;
    }
    const long candidate = hit - text;
    const long start = candidate - anchor;
    long k = 0;
    while (k < len && Fold((unsigned char)text[start + k]) == Fold((unsigned char)keyword[k])) ++k;
    if (k == len) return start;
    pos = candidate + 1;
  }
  return -1;
}

int SearchKeyword(const char* keyword, long past) {
  const long at = FindFrom(keyword, g_SceneCursor);
  if (at < 0) {
    g_SceneCursor = g_SceneLength;
    return 0;
  }
  long cursor = at + (long)strlen(keyword) + past;
  g_SceneCursor = (int)(cursor < g_SceneLength ? cursor : g_SceneLength);
  return 1;
}

inline bool IsBreak(char c) { return c == '\n' || c == '\r'; }
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads text as a decimal number (leading blanks skipped, trailing text ignored). ok is false
// when the text holds no number at all; a value that is not finite comes back as 0 (logged).
float ParseNumber(const char* text, bool* ok) {
  char* end = nullptr;
  errno = 0;
  float value = strtof(text, &end);
  *ok = end != text;
  if (!*ok) return 0.0f;
  if (!std::isfinite(value)) {
    LogDebug("Scene %s: the value \"%.40s\" is not a finite number and counts as 0\n", s_ScenePath, text);
    return 0.0f;
  }
  return value;
}

// A float truncated toward zero into lo..hi.
int TruncateInto(float value, int lo, int hi) {
  if (!(value > (float)lo)) return lo;
  if (value >= (float)hi) return hi;
  return (int)value;
}

// The rest of the current line as an integer, as atoi reads it (0 without digits).
int ReadLineInt() {
  char line[128];
  ReadSceneLine(line, sizeof line);
  char* end = nullptr;
  long value = strtol(line, &end, 10);
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return (int)value;
}

// The next token as a number (0 when there is none).
float ReadValueToken() {
  char token[128];
  if (ReadSceneToken(token, sizeof token) < 0) return 0.0f;
  return SceneTokenValue(token);
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// Scaled scene values are kept within what play gives them and the savegame blocks they go on
// to hold: a spawn, a trigger, a cover and a respawn point (where the player stands) inside the
// world; a prop, an emitter, a sound and a light to a world past its edge (the reach of an
// object's and a particle system's savegame block); a range across the world; an angle to ten
// turns either way. Beyond (1e38 becomes infinite once scaled) the entry is skipped.
constexpr float kSceneInsideWorld = kWorldHalfExtent;
constexpr float kScenePastEdge = 2.0f * kWorldHalfExtent;
constexpr float kSceneMostRange = 2.0f * kWorldHalfExtent;
constexpr float kSceneMostAngle = 3600.0f;

struct SceneValue {
  const char* key;  // for the log line
  float value;
  float bound;      // the value lies in -bound..bound
};

// True when every scaled value lies within its bound; otherwise logs the entry as skipped,
// naming the first value beyond.
bool SceneValuesFit(const char* entry, std::initializer_list<SceneValue> values) {
  for (const SceneValue& v : values) {
    if (!(std::fabs(v.value) <= v.bound)) {
      LogDebug("Scene %s: %.200s has a position, angle or range beyond its bound (%s %g, -%g to %g); it is skipped\n",
               s_ScenePath, entry, v.key, (double)v.value, (double)v.bound, (double)v.bound);
      return false;
    }
  }
  return true;
}

// Reads a scene file for a loader; paths shorter than three characters read nothing.
bool ReadSceneFor(const char* path) {
  if (!path || strlen(path) < 3) return false;
  return ReadSceneFile(path);
}

}  // namespace

// ---- Shared reading ----

bool ReadSceneFile(const char* path) {
  g_SceneLength = 0;
  g_SceneCursor = 0;
  s_CutLogged = false;
  const char* shown = path ? path : "";
  snprintf(s_ScenePath, sizeof s_ScenePath, "%s", shown);
  FILE* file = (path && *path) ? OpenFile(path, "rb") : nullptr;
  if (!file) {
    LogDebug("Can not load %s\n", shown);
    return false;
  }
  size_t n = fread(g_SceneText, 1, kSceneTextSize, file);
  if (n == kSceneTextSize && fgetc(file) != EOF)
    LogDebug("Scene %s is longer than %zu bytes; the rest is not read\n", shown, kSceneTextSize);
  fclose(file);
  g_SceneLength = (int)n;
  return true;
}

int FindSceneKeyword(const char* keyword) { return SearchKeyword(keyword, 2); }

int SeekSceneKeyword(const char* keyword) { return SearchKeyword(keyword, 1); }

int ReadSceneToken(char* buffer, size_t size) {
  if (size > 0) buffer[0] = 0;
  if (g_SceneCursor >= g_SceneLength) return -1;
  int at = g_SceneCursor;
  while (at < g_SceneLength && (IsBreak(g_SceneText[at]) || IsBlank(g_SceneText[at]))) ++at;
  const int start = at;
  while (at < g_SceneLength && !IsBreak(g_SceneText[at]) && !IsBlank(g_SceneText[at])) ++at;
  g_SceneCursor = at;
  if (size == 0) return 0;
  size_t n = (size_t)(at - start);
  if (n >= size) {
    n = size - 1;
    LogCut("value");
  }
  memcpy(buffer, g_SceneText + start, n);
  buffer[n] = 0;
  return 0;
}

void ReadSceneLine(char* buffer, size_t size) {
  int at = g_SceneCursor;
  const int start = at < g_SceneLength ? at : g_SceneLength;
  at = start;
  while (at < g_SceneLength && !IsBreak(g_SceneText[at])) ++at;
  g_SceneCursor = at;
  if (size == 0) return;
  size_t n = (size_t)(at - start);
  if (n >= size) {
    n = size - 1;
    LogCut("line");
  }
  memcpy(buffer, g_SceneText + start, n);
  buffer[n] = 0;
}

float SceneTokenValue(const char* token) {
  bool ok = false;
  float value = ParseNumber(token, &ok);
  if (!ok) LogDebug("Scene %s: the value \"%.40s\" is not a number and counts as 0\n", s_ScenePath, token);
  return value;
}

bool ReadSceneChannels(int count, float* values) {
  if (count > 6) count = 6;
  for (int c = 0; c < count; ++c) {
    if (!FindSceneKeyword("Envelope")) return false;
    if (!SeekSceneKeyword("Key")) return false;
    char token[128];
    if (ReadSceneToken(token, sizeof token) < 0) return false;
    values[c] = SceneTokenValue(token);
  }
  return true;
}

// ---- Props ----

namespace {

// The prop name of an object path: the part after its last '\' (else '/'), less its last
// eight characters and then a trailing '_', cut at the first '(' after its first character.
// False (logged) when nothing would be left.
bool PropNameFromPath(const char* path, char* name, size_t size) {
  while (IsBlank(*path)) ++path;
  const char* part = strrchr(path, '\\');
  if (!part) part = strrchr(path, '/');
  part = part ? part + 1 : path;
  size_t n = strlen(part);
  if (n <= 8) {
    LogDebug("Props: the object %s has no prop name before its last eight characters; nothing placed\n", path);
    return false;
  }
  n -= 8;
  if (part[n - 1] == '_') --n;
  const char* bracket = n > 1 ? (const char*)memchr(part + 1, '(', n - 1) : nullptr;
  if (bracket) n = (size_t)(bracket - part);
  if (n == 0) {
    LogDebug("Props: the object %s has no prop name before its last eight characters; nothing placed\n", path);
    return false;
  }
  if (n >= size) {
    n = size - 1;
    LogCut("prop name");
  }
  memcpy(name, part, n);
  name[n] = 0;
  return true;
}

}  // namespace

void LoadPropScene(const char* path) {
  if (!ReadSceneFor(path)) return;
  struct PlacingSceneProps {
    PlacingSceneProps() { s_PlacingSceneProps = true; }
    ~PlacingSceneProps() { s_PlacingSceneProps = false; }
  } placing;
  for (;;) {
    if (!SeekSceneKeyword("LoadObjectLayer")) break;
    char layer[64];
    ReadSceneToken(layer, sizeof layer);
    char objectPath[1024];
    ReadSceneLine(objectPath, sizeof objectPath);
    char name[256];
    const bool named = PropNameFromPath(objectPath, name, sizeof name);
    float v[6];
    if (!ReadSceneChannels(6, v)) break;
    if (!named) continue;
    const float position[3] = {-g_WorldScale * v[0], g_WorldScale * v[1], -g_WorldScale * v[2]};
    const float heading = v[3] * kSceneDegrees, pitch = v[4] * kSceneDegrees, bank = v[5] * kSceneDegrees;
    if (!SceneValuesFit(name, {{"x", position[0], kScenePastEdge},
                                {"y", position[1], kScenePastEdge},
                                {"z", position[2], kScenePastEdge},
                                {"heading", heading, kSceneMostAngle},
                                {"pitch", pitch, kSceneMostAngle},
                                {"bank", bank, kSceneMostAngle}})) continue;
    ProcessInput();
    SpawnProp(name, position, pitch, heading, bank);
  }
  NameSceneItems(path);
}

// The first definition whose name begins the object's name; without one, the first empty
// entry (0 when the table has none).
int PropDefinitionOf(const char* name, bool* found) {
  int index = 1;
  *found = false;
  while (index < kMaxPropTypes && g_PropTypes[index].Name[0]) {
    const PropType& type = g_PropTypes[index];
    if (strncasecmp(name, type.Name, strnlen(type.Name, sizeof type.Name)) == 0) {
      *found = true;
      break;
    }
    ++index;
  }
  return index >= kMaxPropTypes ? 0 : index;
}

const char* PropPlacementFault(const char* name) {
  const int slot = LoadProp(name, nullptr);
  if (slot < 0 || slot >= kPropModelSlots) return "has no model";
  // The same tests as CreatePropObject's, on the name the object takes.
  char objectName[sizeof ObjectRecord::name];
  snprintf(objectName, sizeof objectName, "%s", name);
  bool found = false;
  const int index = PropDefinitionOf(objectName, &found);
  if (StartsWithNoCase(objectName, "DYN_") && !(found && g_PropTypes[index].ItemStatic))
    return found ? nullptr : "has no definition";
  return g_PropModels[slot].meshes[0] ? nullptr : "has no model";
}

int SpawnProp(const char* name, const float position[3], float angle1, float angle2, float angle3) {
  // A model loaded for this very name is taken again (LoadProp looks for it first): a name that
  // only begins another prop's file name ("Barrel" of "BarrelBig.lwo") is another prop.
  const int slot = LoadProp(name, nullptr);
  if (slot < 0 || slot >= kPropModelSlots) {
    LogDebug("Fatal Error Props %s not found\n", name);
    FatalExit("ERROR", "FatalError Prop not found. Watch logfile");
  }
  return CreatePropObject(slot, position[0], position[1], position[2], angle1, angle2, angle3, name);
}

int CreatePropObject(int slot, float x, float y, float z, float angle1, float angle2, float angle3,
                     const char* name) {
  if (slot < 0 || slot >= kPropModelSlots) {
    LogDebug("Prop %s: no prop-model slot %d; nothing placed\n", name, slot);
    return 0;
  }
  if (g_ObjManager.AddObject(0, slot, x, y, z, -1, 0) < 0) {
    LogDebug("Prop %s: the object table is full; nothing placed\n", name);
    return 0;
  }
  g_ObjManager.SetCurrentViewAngles(angle1, angle2, angle3);
  ObjectRecord* object = g_ObjManager.GetCurrent();
  ActorRecord* actor = g_ObjManager.GetCurrentView();
  const PropModel& model = g_PropModels[slot];

  CopyBounded(object->name, sizeof object->name, name, name, "object name");
  for (int a = 0; a < 3; ++a) {
    object->size[a] = 2.0f * g_WorldScale * model.extent[a];
    object->boxMin[a] = g_WorldScale * model.boundsMin[a];
    object->boxMax[a] = g_WorldScale * model.boundsMax[a];
  }
  if (actor) actor->m_Team = 0;
  object->IsCharacter = 0;

  bool found = false;
  const int index = PropDefinitionOf(object->name, &found);
  if (found) {
    const PropType& type = g_PropTypes[index];
    char display[sizeof type.DisplayName + 1];
    memcpy(display, type.DisplayName, sizeof type.DisplayName);
    display[sizeof type.DisplayName] = 0;
    CopyBounded(object->displayName, sizeof object->displayName, display, name, "display name");
    object->propIndex = index;
    if (actor) actor->m_Health = (float)type.Health;
  }

  const PropType& definition = g_PropTypes[index];
  if (StartsWithNoCase(object->name, "DYN_") && !(found && definition.ItemStatic)) {
    if (found) {
      GetPhysics()->CreatePropBody(object, -1, 0);
    } else {
      object->propIndex = 0;
      char message[400];
      snprintf(message, sizeof message, "Propdefinition : %s not found!", object->name);
      LogDebug("%s\n", message);
      FatalExit("Error!", message);
    }
  } else if (!model.meshes[0]) {
    char message[400];
    snprintf(message, sizeof message, "Prop : %s not found!", object->name);
    LogDebug("%s\n", message);
    FatalExit("Error!", message);
  } else if (!definition.NoCollision) {
    GetPhysics()->AddStaticMesh(object);
  }

  GetItemManager()->CreateItemOfType(object);
  for (auto& psys : object->AttachedPsys) psys = nullptr;
  AttachPropEffects(object, index, x, y, z, angle1, angle2, angle3);
  object->IsCharacter = 0;
  object->path[0] = -1;
  return index;
}

void AttachPropEffects(ObjectRecord* object, int index, float x, float y, float z, float, float, float) {
  if (!object || index < 0 || index >= kMaxPropTypes) return;
  const PropType& type = g_PropTypes[index];
  if (!type.Name[0]) return;
  const ActorRecord* actor = object->view;
  for (int k = 0; k < kPropEffectSlots; ++k) {
    const PropEffectSlot& effect = type.Effects[k];
    if (!effect.Name[0]) break;
    char file[sizeof effect.Name + 8];
    snprintf(file, sizeof file, "%.*s.psys", (int)sizeof effect.Name, effect.Name);
    ParticleSystemInstance* instance = g_ParticleSystems.SpawnParticleSystem(
        file, effect.Position[0] - x, effect.Position[1] - y, effect.Position[2] - z);
    object->AttachedPsys[k] = instance;
    if (!instance) continue;
    if (effect.TimeMs > 0)
      instance->m_EmitTimer = (float)effect.TimeMs / 1000.0f;
    else if (effect.TimeMs == 0)
      instance->SetActive(1);
    for (int a = 0; a < 3; ++a) object->attachOffsets[3 * k + a] = effect.Position[a];
    if (!actor) continue;
    const float shake = 15.0f * actor->m_ShakeIntensity * actor->m_ShakeIntensity;
    Point3 p = {effect.Position[0], effect.Position[1], effect.Position[2]};
    RotateVectorX(p, -(actor->m_BodyAngles[0] + actor->m_BreathOffset + shake * actor->m_ShakeOffset[0]), &p);
    RotateVectorY(p, actor->m_BodyAngles[1] + shake * actor->m_ShakeOffset[1], &p);
    RotateVectorZ(p, -actor->m_BodyAngles[2], &p);
    const float placed[3] = {p.x - actor->m_Position[0], p.y - actor->m_Position[1], p.z - actor->m_Position[2]};
    instance->SetPositionV(placed);
  }
}

void NameSceneItems(const char* path) {
  if (!ReadSceneFor(path)) return;
  LogDebug("Set unique itemnames on items\n");
  while (SeekSceneKeyword("AddNullObject")) {
    char name[256];
    ReadSceneLine(name, sizeof name);
    float v[6];
    if (!ReadSceneChannels(6, v)) break;
    const float position[3] = {-g_WorldScale * v[0], g_WorldScale * v[1], -g_WorldScale * v[2]};
    if (!SceneValuesFit(name, {{"x", position[0], kScenePastEdge},
                                {"y", position[1], kScenePastEdge},
                                {"z", position[2], kScenePastEdge}})) continue;
    GetItemManager()->NameNearestItem(position, name);
  }
}

// ---- Particle emitters ----

void LoadParticleScene(const char* path) {
  if (!ReadSceneFile(path)) return;
  while (SeekSceneKeyword("AddNullObject")) {
    char name[256];
    ReadSceneLine(name, sizeof name);
    float v[3];
    if (!ReadSceneChannels(3, v)) break;
    // The name becomes a file of the effects folder; one that would leave it is refused.
    std::string file = std::string(name) + ".psys", resolved;
    if (!JoinDataPath(WorkDir + "/data/effects", file, &resolved)) continue;
    const float x = g_WorldScale * v[0], y = -g_WorldScale * v[1], z = g_WorldScale * v[2];
    if (!SceneValuesFit(name, {{"x", x, kScenePastEdge}, {"y", y, kScenePastEdge}, {"z", z, kScenePastEdge}})) continue;
    g_ParticleSystems.SpawnParticleSystem(file.c_str(), x, y, z);
  }
}

// ---- Spawns, triggers, covers, respawn points ----

namespace {

// Respawn runs keep their (0, 0, 0) end entry inside their range: team A 0..127, team B
// 128..254, single play 0..254 (entry 255 is the list's end point).
constexpr int kTeamAEnd = 127;   // last entry of team A's range
constexpr int kListEnd = 254;    // last entry before the end point

}  // namespace

void LoadSpawnScene(const char* path) {
  ClearScriptTables();
  if (!ReadSceneFile(path)) return;

  // Lights: triggers, covers, waypoints.
  float angles[3] = {0.0f, 0.0f, 0.0f};  // heading, pitch, bank (degrees)
  float range = 0.0f;
  while (SeekSceneKeyword("LightName")) {
    char name[256];
    ReadSceneLine(name, sizeof name);
    float v[6];
    if (!ReadSceneChannels(6, v)) break;
    for (int a = 0; a < 3; ++a) angles[a] = v[3 + a] * kSceneDegrees;
    if (SeekSceneKeyword("LightRange")) range = ReadValueToken() * 6.0f;
    const float x = -g_WorldScale * v[0], y = g_WorldScale * v[1], z = -g_WorldScale * v[2];
    if (!SceneValuesFit(name, {{"x", x, kSceneInsideWorld},
                                {"y", y, kSceneInsideWorld},
                                {"z", z, kSceneInsideWorld},
                                {"heading", angles[0], kSceneMostAngle},
                                {"pitch", angles[1], kSceneMostAngle},
                                {"bank", angles[2], kSceneMostAngle},
                                {"range", range, kSceneMostRange}})) continue;
    if (StartsWithNoCase(name, "Trigger"))
      AddTrigger(name, x, y, z, range, angles[1], -angles[0], angles[2]);
    else if (StartsWithNoCase(name, "Cover") || StartsWithNoCase(name, "WayPoint"))
      AddCover(name, x, y, z);
  }

  // Null objects: spawns and respawn points.
  g_SceneCursor = 0;
  int a = 0, c = 128, b = 0;
  while (SeekSceneKeyword("AddNullObject")) {
    char name[256];
    ReadSceneLine(name, sizeof name);
    float v[6];
    if (!ReadSceneChannels(6, v)) break;
    const float heading = v[3] * kSceneDegrees, pitch = v[4] * kSceneDegrees, bank = v[5] * kSceneDegrees;
    if (!SceneValuesFit(name, {{"x", g_WorldScale * v[0], kSceneInsideWorld},
                                {"y", g_WorldScale * v[1], kSceneInsideWorld},
                                {"z", g_WorldScale * v[2], kSceneInsideWorld},
                                {"heading", heading, kSceneMostAngle},
                                {"pitch", pitch, kSceneMostAngle},
                                {"bank", bank, kSceneMostAngle}}))
      continue;
    if (StartsWithNoCase(name, "Spawn"))
      AddSpawn(name, -g_WorldScale * v[0], g_WorldScale * v[1], -g_WorldScale * v[2], pitch, -heading, bank);
    // A point exactly on the end mark would end the run it stands in: it is kept just off it.
    const Point3 point = AvoidEndMark({-g_WorldScale * v[0], -g_WorldScale * v[1], -g_WorldScale * v[2]});
    int* run;
    int last;
    Point3* list;
    bool team = true;
    if (strncasecmp(name, "TeamA_TDM_1", 9) == 0) {
      run = &a, last = kTeamAEnd, list = g_RespawnPoints[1];
    } else if (strncasecmp(name, "TeamB_TDM_1", 9) == 0) {
      run = &c, last = kListEnd, list = g_RespawnPoints[1];
    } else {
      run = &b, last = kListEnd, list = g_RespawnPoints[0], team = false;
    }
    if (*run < last) {
      list[*run] = point;
      if (team) {
        g_SpawnPoints[*run][0] = pitch;
        g_SpawnPoints[*run][1] = heading;
        g_SpawnPoints[*run][2] = bank;
      }
      ++*run;
    } else {
      LogDebug("Respawn point %s dropped: its list is full\n", name);
    }
    g_RespawnPoints[0][b] = Point3{0.0f, 0.0f, 0.0f};
    g_RespawnPoints[1][a] = Point3{0.0f, 0.0f, 0.0f};
    g_RespawnPoints[1][c] = Point3{0.0f, 0.0f, 0.0f};
  }
}

// ---- Positioned sounds ----

void LoadSoundScene(const char* path, int* lastInstance) {
  if (!ReadSceneFile(path)) return;
  for (;;) {
    if (!SeekSceneKeyword("LightName")) break;
    char name[256];
    ReadSceneLine(name, sizeof name);
    float v[3];
    if (!ReadSceneChannels(3, v)) break;
    const float range = SeekSceneKeyword("LightRange") ? ReadValueToken() * 6.0f : 0.0f;
    const float x = g_WorldScale * v[0], y = -g_WorldScale * v[1], z = g_WorldScale * v[2];
    if (!SceneValuesFit(name, {{"x", x, kScenePastEdge},
                                {"y", y, kScenePastEdge},
                                {"z", z, kScenePastEdge},
                                {"range", range * 2.5f, kSceneMostRange}})) continue;
    // A sample not loaded yet comes from data/sound first: not being loaded is no miss.
    int instance = -1;
    if (g_SoundManager)
      instance = g_SoundManager->PlaySampleByName(name, 1, 1.0f, x, y, z, range * 2.5f, 0, nullptr, nullptr);
    if (lastInstance) *lastInstance = instance;
  }
}

// ---- Lights and fog ----

namespace {

// A light's name read as numbers: G, type (-1 absent) and value (-1.0 absent; the last part
// from the third on).
struct LightName {
  int group = 0;
  int type = -1;
  float value = -1.0f;
};

LightName ParseLightName(const char* name) {
  LightName out;
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = name;; ++p) {
    if (*p == '_' || *p == 0) {
      parts.push_back(part);
      part.clear();
      if (*p == 0) break;
    } else {
      part += *p;
    }
  }
  bool ok;
  out.group = TruncateInto(ParseNumber(parts[0].c_str(), &ok), INT_MIN, INT_MAX);
  if (parts.size() > 1) out.type = TruncateInto(ParseNumber(parts[1].c_str(), &ok), INT_MIN, INT_MAX);
  if (parts.size() > 2) out.value = ParseNumber(parts.back().c_str(), &ok);
  return out;
}

void MarkLightEnds(int staticCount, int dynamicCount) {
  if (staticCount < kMaxStaticLights) g_StaticLights[staticCount].radius = -1.0f;
  if (dynamicCount < kMaxDynamicLights) g_DynamicLights[dynamicCount].radius = -1.0f;
}

}  // namespace

void LoadLightScene(const char* path) {
  g_Fog = FogRecord{1000.0f, 1000.0f, 1.0f, 0, 0, 0, 0};
  g_RedAmbient = g_GreenAmbient = g_BlueAmbient = 50;
  char chosen[kFileDialogPathSize];
  if (!path) {
    snprintf(chosen, sizeof chosen, "%s", FileDialog(nullptr, 0, nullptr));
    path = chosen;
  }
  if (strlen(path) < 3) return;

  int staticCount = 0, dynamicCount = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (!ReadSceneFile(path)) return;
    MarkLightEnds(staticCount, dynamicCount);

    for (;;) {
      const bool type = SeekSceneKeyword("FogType");
      if (type && ReadLineInt() > 0) g_Fog.type = 1;
      const bool start = SeekSceneKeyword("FogMinDistance");
      if (start) g_Fog.start = (float)ReadLineInt() * 6.0f;
      const bool end = SeekSceneKeyword("FogMaxDistance");
      if (end) g_Fog.end = (float)ReadLineInt() * 6.0f;
      if (!SeekSceneKeyword("FogColor")) break;
      g_Fog.red = (uint8_t)TruncateInto(ReadValueToken() * 255.0f, 0, 255);
      g_Fog.green = (uint8_t)TruncateInto(ReadValueToken() * 255.0f, 0, 255);
      g_Fog.blue = (uint8_t)TruncateInto(ReadValueToken() * 255.0f, 0, 255);
      if (!(type && start && end)) break;
    }

    g_SceneCursor = 0;
    for (;;) {
      LightRecord light{};
      if (!SeekSceneKeyword("LightName")) break;
      char name[256];
      ReadSceneLine(name, sizeof name);
      float v[3];
      if (!ReadSceneChannels(3, v)) break;
      light.x = g_WorldScale * v[0];
      light.y = -g_WorldScale * v[1];
      light.z = g_WorldScale * v[2];
      if (SeekSceneKeyword("LightColor"))
        for (int k = 0; k < 3; ++k) light.colour[k] = (int16_t)TruncateInto(ReadValueToken() * 255.0f, -32768, 32767);
      if (SeekSceneKeyword("LightRange")) light.radius = ReadValueToken() * 6.0f;
      const LightName parsed = ParseLightName(name);
      if (strcasecmp(name, "Ambient") == 0) {
        // The ambient components are 0..255 whatever the scene's colour.
        g_RedAmbient = std::clamp<int>(light.colour[0], 0, 255);
        g_GreenAmbient = std::clamp<int>(light.colour[1], 0, 255);
        g_BlueAmbient = std::clamp<int>(light.colour[2], 0, 255);
        continue;
      }
      // Lights without a value (or with one below 0) in pass 0, the others in pass 1: each
      // light once.
      const bool take = pass == 0 ? parsed.value < 0.0f : !(parsed.value < 0.0f);
      if (!take) continue;
      // A sun lights everything: its radius is not the scene's.
      const bool sun = strcasecmp(name, "SUN") == 0 || parsed.group > 900;
      if (!SceneValuesFit(name, {{"x", light.x, kScenePastEdge},
                                {"y", light.y, kScenePastEdge},
                                {"z", light.z, kScenePastEdge},
                                {"range", light.radius, sun ? FLT_MAX : kSceneMostRange}}))
        continue;
      light.type = parsed.type;
      if (sun) {
        light.radius = 100000.0f;
        light.type = 9;
      }
      // A radius of -1 is the end mark of the lists and no radius below 0 lights anything.
      if (!(light.radius >= 0.0f)) {
        LogDebug("Light %s refused: its range %g is below 0\n", name, (double)light.radius);
        continue;
      }
      if (light.type == 0 || light.type == 9) {
        // The list keeps room for its end record.
        if (staticCount < kMaxStaticLights - 1) {
          light.state = 1;
          g_StaticLights[staticCount++] = light;
        } else {
          LogDebug("Static light %s refused: the static light list is full\n", name);
        }
      } else {
        if (AddDynamicLight(-1, light.x, light.y, light.z, light.radius, light.colour, 0, light.type))
          ++dynamicCount;
        else
          LogDebug("Dynamic light %s refused: the dynamic light table is full\n", name);
      }
      MarkLightEnds(staticCount, dynamicCount);
    }
  }

  if (g_Fog.type == 0) g_Fog = FogRecord{1000.0f, 1000.0f, 1.0f, 0, 0, 0, 0};
  if (g_RedAmbient < 50) g_RedAmbient = g_GreenAmbient = g_BlueAmbient = 50;
  g_LevelFog = g_Fog;
  LogLevel(0, "imported %d static lights\n", staticCount);
  LogLevel(0, "imported %d dynamic lights\n", dynamicCount);
}
