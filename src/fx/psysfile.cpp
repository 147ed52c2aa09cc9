// The particle-system description files (".psys"): reading, writing and the texture binding.
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fx/fx.h"
#include "fx/inifile.h"
#include "platform/files/files.h"
#include "render/textures.h"
#include "render/texturemanager.h"
#include "shell/log.h"
#include "shell/startup.h"

namespace {


using Desc = ParticleSystemDescriptor;

enum class Kind { Float, Int, Byte, Flag, String, Child, Batch };

// One key of the file: how its value is read and written, where it is stored, its default.
struct Key {
  const char* name;
  Kind kind;
  float* (*f)(Desc&);
  int32_t* (*i)(Desc&);
  uint8_t* (*b)(Desc&);
  bool* (*flag)(Desc&);
  std::string* (*s)(Desc&);
  double fallback;
  const char* text;  // default of a string
};

#define VM_F(key, expr, d) {key, Kind::Float, [](Desc& x) { return &x.expr; }, nullptr, nullptr, nullptr, nullptr, d, nullptr}
#define VM_I(key, expr, d) {key, Kind::Int, nullptr, [](Desc& x) { return &x.expr; }, nullptr, nullptr, nullptr, d, nullptr}
#define VM_B(key, expr, d) {key, Kind::Byte, nullptr, nullptr, [](Desc& x) { return &x.expr; }, nullptr, nullptr, d, nullptr}
#define VM_FLAG(key, expr) {key, Kind::Flag, nullptr, nullptr, nullptr, [](Desc& x) { return &x.expr; }, nullptr, 0, nullptr}
#define VM_S(key, expr, d) {key, Kind::String, nullptr, nullptr, nullptr, nullptr, [](Desc& x) { return &x.expr; }, 0, d}

// In the record's order.
const Key kKeys[] = {
    {"Batch Size", Kind::Batch, nullptr, [](Desc& x) { return &x.m_BatchSize; }, nullptr, nullptr, nullptr, 512, nullptr},
    VM_I("Max Particles", m_MaxParticles, 16000),
    VM_F("Emit Rate", m_EmitRate, 0.001),
    VM_F("Min Pos X", m_MinPos[0], 0), VM_F("Min Pos Y", m_MinPos[1], 0), VM_F("Min Pos Z", m_MinPos[2], 0),
    VM_F("Max Pos X", m_MaxPos[0], 0), VM_F("Max Pos Y", m_MaxPos[1], 0), VM_F("Max Pos Z", m_MaxPos[2], 0),
    VM_I("Source Blend", m_SourceBlend, 1),
    VM_FLAG("ObjSpace", m_ObjSpace),
    VM_FLAG("SoftParticles", m_SoftParticles),
    VM_FLAG("bDamageRangeOnPsysExtents", m_DamageRangeOnPsysExtents),
    VM_B("SpawnType", m_SpawnType, 0),
    VM_F("Min Life", m_MinLife, 2.0), VM_F("Max Life", m_MaxLife, 3.0),
    VM_F("fDuration", m_Duration, 0),
    VM_F("fRepeatMin", m_RepeatMin, 0), VM_F("fRepeatMax", m_RepeatMax, 0),
    VM_F("Min Speed X", m_MinSpeed[0], -2), VM_F("Min Speed Y", m_MinSpeed[1], 0), VM_F("Min Speed Z", m_MinSpeed[2], -2),
    VM_F("Max Speed X", m_MaxSpeed[0], 2), VM_F("Max Speed Y", m_MaxSpeed[1], 10), VM_F("Max Speed Z", m_MaxSpeed[2], 2),
    VM_B("byMinA", m_MinA, 255), VM_B("byMaxA", m_MaxA, 255), VM_B("byMinR", m_MinR, 255), VM_B("byMaxR", m_MaxR, 255),
    VM_B("byMinG", m_MinG, 255), VM_B("byMaxG", m_MaxG, 255), VM_B("byMinB", m_MinB, 255), VM_B("byMaxB", m_MaxB, 255),
    VM_F("Gravity", m_Gravity, 0),
    VM_F("StartSizeMin", m_StartSizeMin, 1), VM_F("StartSizeMax", m_StartSizeMax, 1),
    VM_F("StopSizeMin", m_StopSizeMin, 2), VM_F("StopSizeMax", m_StopSizeMax, 2),
    VM_F("fSoundRange", m_SoundRange, 0),
    VM_F("fDamage", m_Damage, 0), VM_F("fDamageRange", m_DamageRange, 0),
    VM_F("fDamagePsys", m_DamagePsys, 0), VM_F("fDamageRangePsys", m_DamageRangePsys, 0),
    VM_F("fHealth", m_Health, 0), VM_F("fReviveAfterSecs", m_ReviveAfterSecs, 0),
    VM_S("sTextureName", m_TextureName, "default.tga"),
    VM_S("sFXname", m_FxName, ""),
    VM_S("sSoundname", m_SoundName, ""),
    {"sChildPsys", Kind::Child, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr},
    VM_F("fFadeinStop", m_FadeInStop, 0.001), VM_F("fFadeOutStart", m_FadeOutStart, 1.0),
    VM_F("fRandomRotationMin", m_RandomRotationMin, 0), VM_F("fRandomRotationMax", m_RandomRotationMax, 0),
    VM_F("fAddRotationMin", m_AddRotationMin, 0), VM_F("fAddRotationMax", m_AddRotationMax, 0),
    VM_F("fShakeRange", m_ShakeRange, 0),
    VM_S("sSpawnName", m_SpawnName, ""),
    VM_I("lSpawnNum", m_SpawnNum, 0),
};

#undef VM_F
#undef VM_I
#undef VM_B
#undef VM_FLAG
#undef VM_S

// The writer's order.
const char* const kWriteOrder[] = {
    "Batch Size", "Max Particles", "Emit Rate", "Min Pos X", "Min Pos Y", "Min Pos Z", "Max Pos X", "Max Pos Y",
    "Max Pos Z", "Source Blend", "SpawnType", "ObjSpace", "SoftParticles", "bDamageRangeOnPsysExtents", "Min Life",
    "Max Life", "Min Speed X", "Min Speed Y", "Min Speed Z", "Max Speed X", "Max Speed Y", "Max Speed Z",
    "StartSizeMin", "StartSizeMax", "StopSizeMin", "StopSizeMax", "fRandomRotationMax", "fRandomRotationMin",
    "fAddRotationMax", "fAddRotationMin", "sTextureName", "sFXname", "sSoundname", "fSoundRange", "fDamage",
    "fDamageRange", "fHealth", "fDamagePsys", "fDamageRangePsys", "fReviveAfterSecs", "fFadeinStop",
    "fFadeOutStart", "byMinA", "byMinR", "byMinG", "byMinB", "byMaxA", "byMaxR", "byMaxG", "byMaxB", "Gravity",
    "sSpawnName", "lSpawnNum", "fShakeRange", "fDuration", "fRepeatMin", "fRepeatMax",
};

const Key* FindKey(const std::string& name) {
  for (const Key& key : kKeys)
    if (IniEqual(name, key.name)) return &key;
  return nullptr;
}

// The range each float key's value is held to where the file is read: what the game's
// descriptions use with room to spare, and no more than the world holds. Positions, speeds,
// gravity and sizes stay within the world (+-3000); ranges within its diagonal (6000); times
// within an hour; damage within 25 times the strongest blast of the game; angles within ten
// turns. A value outside is clamped to the nearer end, with a log line.
struct FloatRange {
  const char* name;
  float lo, hi;
};
constexpr float kWorld = 3000.0f, kAcross = 6000.0f, kHour = 3600.0f, kTurns = 3600.0f;
constexpr float kMostDamage = 10000.0f, kMostHealth = 100000.0f;
const FloatRange kFloatRanges[] = {
    {"Emit Rate", -FLT_MAX, kHour},  // at or below 0: see below
    {"Min Pos X", -kWorld, kWorld}, {"Min Pos Y", -kWorld, kWorld}, {"Min Pos Z", -kWorld, kWorld},
    {"Max Pos X", -kWorld, kWorld}, {"Max Pos Y", -kWorld, kWorld}, {"Max Pos Z", -kWorld, kWorld},
    {"Min Life", 0.0f, kHour}, {"Max Life", 0.0f, kHour}, {"fDuration", 0.0f, kHour},
    {"fRepeatMin", 0.0f, kHour}, {"fRepeatMax", 0.0f, kHour}, {"fReviveAfterSecs", 0.0f, kHour},
    {"Min Speed X", -kWorld, kWorld}, {"Min Speed Y", -kWorld, kWorld}, {"Min Speed Z", -kWorld, kWorld},
    {"Max Speed X", -kWorld, kWorld}, {"Max Speed Y", -kWorld, kWorld}, {"Max Speed Z", -kWorld, kWorld},
    {"Gravity", -kWorld, kWorld},
    {"StartSizeMin", -kWorld, kWorld}, {"StartSizeMax", -kWorld, kWorld},
    {"StopSizeMin", -kWorld, kWorld}, {"StopSizeMax", -kWorld, kWorld},
    {"fSoundRange", 0.0f, kAcross}, {"fDamageRange", 0.0f, kAcross}, {"fDamageRangePsys", 0.0f, kAcross},
    {"fShakeRange", 0.0f, kAcross},
    {"fDamage", 0.0f, kMostDamage}, {"fDamagePsys", 0.0f, kMostDamage}, {"fHealth", 0.0f, kMostHealth},
    {"fFadeinStop", -kHour, kHour}, {"fFadeOutStart", -kHour, kHour},
    {"fRandomRotationMin", -kTurns, kTurns}, {"fRandomRotationMax", -kTurns, kTurns},
    {"fAddRotationMin", -kTurns, kTurns}, {"fAddRotationMax", -kTurns, kTurns},
};

const FloatRange* RangeOf(const Key& key) {
  for (const FloatRange& r : kFloatRanges)
    if (std::strcmp(r.name, key.name) == 0) return &r;
  return nullptr;
}

// The text as a signed 32-bit decimal number, as the C conversion reads it: the low 32 bits of
// the number, so that the writer's unsigned form of a negative value reads back as that value
// ("4294967295" is -1).
int32_t TextToInt(const std::string& text) {
  const long long v = strtoll(text.c_str(), nullptr, 10);
  return (int32_t)(uint32_t)(unsigned long long)v;
}

// The file's base name and extension (drive and folders removed).
std::string BaseName(const std::string& name) {
  const size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

}  // namespace

void ParticleSystemDescriptor::Reset() {
  for (const Key& key : kKeys) {
    switch (key.kind) {
      case Kind::Float: *key.f(*this) = (float)key.fallback; break;
      case Kind::Int:
      case Kind::Batch: *key.i(*this) = (int32_t)key.fallback; break;
      case Kind::Byte: *key.b(*this) = (uint8_t)key.fallback; break;
      case Kind::Flag: *key.flag(*this) = false; break;
      case Kind::String: *key.s(*this) = key.text; break;
      case Kind::Child: break;
    }
  }
  m_Texture = nullptr;
}

std::string FloatToText(float value) {
  char buffer[400];
  snprintf(buffer, sizeof buffer, "%f", (double)value);
  return buffer;
}

std::string UIntToText(uint32_t value) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, "%lu", (unsigned long)value);
  return buffer;
}

bool LoadParticleSystemFile(ParticleSystemDescriptor* d, const std::string& path) {
  d->m_ChildPsys.clear();
  IniFile file;
  if (!file.Load(path, '#')) return false;
  const IniSection* section = file.GetSection(0);
  if (!section) return false;
  d->Reset();
  bool textureNamed = false;
  for (const auto& [name, value] : section->m_Pairs) {
    const Key* key = FindKey(name);
    if (!key) continue;
    switch (key->kind) {
      case Kind::Float: {
        float v = (float)strtod(value.c_str(), nullptr);
        if (std::isfinite(v)) {
          const FloatRange* range = RangeOf(*key);
          if (range && (v < range->lo || v > range->hi)) {
            const float held = v < range->lo ? range->lo : range->hi;
            LogDebug("psys : %s: \"%s\" = %g lies outside %g to %g; %g is used", path.c_str(), key->name, (double)v,
                     (double)range->lo, (double)range->hi, (double)held);
            v = held;
          }
          *key->f(*d) = v;
        } else {
          LogDebug("psys : %s: \"%s\" = \"%.32s\" is not a finite number; the default is kept", path.c_str(),
                   key->name, value.c_str());
          *key->f(*d) = (float)key->fallback;
        }
        break;
      }
      case Kind::Int: *key->i(*d) = TextToInt(value); break;
      case Kind::Byte: *key->b(*d) = (uint8_t)(TextToInt(value) & 0xFF); break;
      case Kind::Flag: *key->flag(*d) = value == "1"; break;
      case Kind::String:
        *key->s(*d) = value;
        if (key->s(*d) == &d->m_TextureName && !value.empty()) textureNamed = true;
        break;
      case Kind::Child: d->m_ChildPsys.push_back(value); break;
      case Kind::Batch: break;
    }
  }
  // The texture is bound once the whole file is read: the last name wins, and a file of many
  // names takes one texture slot, not one per line. The name's place on disk is found here,
  // once for every instance made from the description.
  d->ResolveTexturePath();
  if (textureNamed && !d->m_TextureName.empty()) d->LoadTexture();
  // Values that would let an instance write past its arrays or never end its emission.
  if (d->m_MaxParticles < 0) {
    LogDebug("psys : %s: Max Particles %d below 0; the system has no particle", path.c_str(), d->m_MaxParticles);
    d->m_MaxParticles = 0;
  } else if (d->m_MaxParticles > kMaxParticlesLimit) {
    LogDebug("psys : %s: Max Particles %d above %d; %d are used", path.c_str(), d->m_MaxParticles,
             kMaxParticlesLimit, kMaxParticlesLimit);
    d->m_MaxParticles = kMaxParticlesLimit;
  }
  if (!(d->m_EmitRate > 0.0f)) {
    LogDebug("psys : %s: Emit Rate %f is not above 0; the system emits nothing", path.c_str(), (double)d->m_EmitRate);
    d->m_EmitRate = 2.0f;
  }
  return true;
}

bool SaveParticleSystemFile(const ParticleSystemDescriptor& descriptor, const std::string& path) {
  Desc d = descriptor;  // the table's accessors take a mutable record
  auto section = std::make_unique<IniSection>();
  section->m_Name = "Particle System";
  for (const char* name : kWriteOrder) {
    const Key* key = FindKey(name);
    std::string text;
    switch (key->kind) {
      case Kind::Float: text = FloatToText(*key->f(d)); break;
      case Kind::Int:
      case Kind::Batch: text = UIntToText((uint32_t)*key->i(d)); break;
      case Kind::Byte: text = UIntToText(*key->b(d)); break;
      case Kind::Flag: text = *key->flag(d) ? "1" : "0"; break;
      case Kind::String:
        text = *key->s(d);
        if (text.empty() && key->s(d) != &d.m_TextureName) continue;
        break;
      case Kind::Child: continue;
    }
    section->m_Pairs.emplace_back(name, text);
  }
  for (const std::string& child : d.m_ChildPsys) section->m_Pairs.emplace_back("sChildPsys", BaseName(child));
  IniFile file;
  file.m_Sections.push_back(std::move(section));
  return file.Save(path, nullptr);
}

void ParticleSystemDescriptor::ResolveTexturePath() {
  m_TextureResolved = true;
  m_TextureResolvedName = m_TextureName;
  m_TextureResolvedIn = WorkDir;
  m_TexturePath.clear();
  m_TextureKey.clear();
  // Only a name that stays inside the folder is loaded. The slot is keyed by the joined path
  // below the folder, so every spelling of one file ("p.tga", "./p.tga", "x/../p.tga") shares
  // one slot.
  const std::string root = WorkDir + "/data/effects/Textures";
  std::string path;
  if (!JoinDataPath(root, m_TextureName, &path)) return;
  const std::string base = ResolvePath(root) + "/";
  m_TextureKey = path.compare(0, base.size(), base) == 0 ? path.substr(base.size()) : m_TextureName;
  m_TexturePath = std::move(path);
}

void ParticleSystemDescriptor::LoadTexture() {
  m_Texture = nullptr;
  // Resolving touches the disk: done again only for another name or working folder.
  if (!m_TextureResolved || m_TextureResolvedName != m_TextureName || m_TextureResolvedIn != WorkDir)
    ResolveTexturePath();
  if (m_TexturePath.empty()) return;
  const std::string& path = m_TexturePath;
  const std::string& key = m_TextureKey;
  // Asked as a volume texture, so that a reload after a lost device makes it one again; a
  // slot already loaded as a plain texture keeps its form.
  TextureSlot* slot = GetTextureManager()->GetTexture(key.c_str(), kEffectTextureFolder, true);
  if (!slot) return;
  if (slot->used == 0) {
    StampEffectTexture(slot, path);
    slot->used = Load_TGA(&slot->texture, path.c_str(), &slot->width, &slot->height, true);
    if (slot->used == 0) return;  // Load_TGA logged it; the slot stays free for the next try
    snprintf(slot->name, sizeof slot->name, "%s", key.c_str());
  }
  m_Texture = slot;
}
