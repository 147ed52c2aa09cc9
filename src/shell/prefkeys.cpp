// The preferences keys: one table, in the order the keys are stored, drives both LoadPrefs
// and StorePrefs.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "shell/input.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/prefs.h"
#include "shell/settings.h"

namespace {

enum class PrefType : uint8_t { Text, Uint, Int, Short, Float, Key };

// How a key is used, and the special rules of a few keys.
enum : unsigned {
  kRead = 1u << 0,         // LoadPrefs reads it
  kWrite = 1u << 1,        // StorePrefs writes it
  kLanguage = 1u << 2,     // becomes part of a file name in the data folder
  kScreenSize = 1u << 3,   // divides: must stay in 1..kMaxScreenSize
  kBumpMapsOff = 1u << 4,  // always 0 after loading
  kShaderSign = 1u << 5,   // negative reads as -1; stored raised to 0
  kWindowPos = 1u << 6,    // read only in windowed mode; 0 in full screen
  kFirstRun = 1u << 7,     // set to 0 and stored as 0
  kFromUseAo = 1u << 8,    // stores the console variable g_useao
  kMouseSteps = 1u << 9,   // a negative value reads as the slowest mouse step
};

struct PrefKey {
  const char* name;
  PrefType type;
  void* variable;           // null for Key
  int binding;              // Key: index into g_KeyBindings
  unsigned flags;
  const char* textDefault;  // Text: what a missing key gives; null = the current text
  // Uint, Int and Float: when lo < hi, the range a value read is clamped into (in place of the
  // type's own range).
  double lo = 0, hi = 0;
};

constexpr unsigned RW = kRead | kWrite;
constexpr uint32_t kMaxScreenSize = 16384;
constexpr size_t kTextSize = 256;  // every text setting is a char[256]
// The input page's slowest mouse step, which a negative speed (all bits set as unsigned) comes to.
constexpr uint32_t kSlowestMouseStep = 20;
// A window corner further out than this lies on no desktop; the cursor centring adds the
// window's size to it.
constexpr double kMaxWindowPos = 65535;
// The largest anisotropy and multisampling level any device offers.
constexpr double kMaxSamples = 16;
// Reflections are drawn at the screen size divided by 1..4 (0 is read as 1).
constexpr double kMaxReflectionDivisor = 4;
// The shadow map's size in steps of 256: 16 is the largest a device takes.
constexpr double kMaxShadowSteps = 16;
// The physics steps per frame the physics world takes (it holds the setting to 1..20).
constexpr double kMaxPhysicsQuality = 20;
// A refresh rate to ask for: -1 none, else a rate no display exceeds.
constexpr double kMaxRefreshRate = 1000;
// The animation quality is the least time between two poses of a script animation, in ms: a
// pose at least once a second.
constexpr double kMaxPoseMs = 1000;

const PrefKey kPrefKeys[] = {
    {"g_ServerName", PrefType::Text, g_ServerName, 0, RW, "Zelkran9 Server"},
    {"g_PlayerName", PrefType::Text, g_PlayerName, 0, RW, "Zelkran9 Player"},
    {"g_voicesLanguage", PrefType::Text, g_voicesLanguage, 0, RW | kLanguage, nullptr},
    {"g_subtitleLanguage", PrefType::Text, g_subtitleLanguage, 0, RW | kLanguage, nullptr},
    {"Screen_Width", PrefType::Uint, &Screen_Width, 0, RW | kScreenSize, nullptr},
    {"Screen_Height", PrefType::Uint, &Screen_Height, 0, RW | kScreenSize, nullptr},
    {"g_MakeLogFile", PrefType::Uint, &g_MakeLogFile, 0, RW, nullptr},
    {"g_ShowLauncher", PrefType::Uint, &g_ShowLauncher, 0, RW, nullptr},
    {"g_ShowLights", PrefType::Uint, &g_ShowLights, 0, RW, nullptr},
    {"print_loadtext", PrefType::Short, &print_loadtext, 0, RW, nullptr},
    {"g_MouseSense", PrefType::Uint, &g_MouseSense, 0, RW | kMouseSteps, nullptr, 0, kSlowestMouseStep},
    {"g_mastervolume", PrefType::Float, &g_mastervolume, 0, RW, nullptr, 0, 1},
    {"g_NetDebug", PrefType::Uint, &g_NetDebug, 0, RW, nullptr},
    {"Net_Port", PrefType::Uint, &Net_Port, 0, RW, nullptr, 0, UINT16_MAX},
    {"g_showfps", PrefType::Uint, &g_showfps, 0, kWrite, nullptr},
    {"g_GammaValue", PrefType::Float, &g_GammaValue, 0, RW, nullptr, 0, 1},
    {"g_ShowWeapon", PrefType::Uint, &g_ShowWeapon, 0, kWrite, nullptr},
    {"g_WindowMode", PrefType::Uint, &g_WindowMode, 0, RW, nullptr},
    {"g_GameMode", PrefType::Uint, &g_GameMode, 0, RW, nullptr},
    {"g_AnisotropicFilter", PrefType::Uint, &g_AnisotropicFilter, 0, RW, nullptr, 0, kMaxSamples},
    {"g_FSAA", PrefType::Uint, &g_FSAA, 0, RW, nullptr, 0, kMaxSamples},
    {"g_ShowCorona", PrefType::Uint, &g_ShowCorona, 0, RW, nullptr},
    {"g_UseMipMaps", PrefType::Uint, &g_UseMipMaps, 0, RW, nullptr},
    {"g_UseTextureCompr", PrefType::Uint, &g_UseTextureCompr, 0, RW, nullptr},
    {"g_UseBumpMaps", PrefType::Uint, &g_UseBumpMaps, 0, RW | kBumpMapsOff, nullptr},
    {"g_UseShader", PrefType::Int, &g_UseShader, 0, RW | kShaderSign, nullptr},
    {"g_UseTulk", PrefType::Uint, &g_UseTulk, 0, RW, nullptr},
    {"g_EnableVSync", PrefType::Uint, &g_EnableVSync, 0, RW, nullptr},
    {"g_TextureQuality", PrefType::Uint, &g_TextureQuality, 0, RW, nullptr},
    {"g_LightMapQuality", PrefType::Uint, &g_LightMapQuality, 0, RW, nullptr},
    {"g_UseBloom", PrefType::Int, &g_UseBloom, 0, RW, nullptr},
    {"g_ReflectionQuality", PrefType::Int, &g_ReflectionQuality, 0, RW, nullptr, 0, kMaxReflectionDivisor},
    {"g_AnimQuality", PrefType::Float, &g_AnimQuality, 0, RW, nullptr, 0, kMaxPoseMs},
    {"g_RenderShadow", PrefType::Int, &g_RenderShadow, 0, RW, nullptr, 0, kMaxShadowSteps},
    {"g_RagdollDynCollsion", PrefType::Int, &g_RagdollDynCollsion, 0, RW, nullptr},
    {"g_PhysicsQuality", PrefType::Int, &g_PhysicsQuality, 0, RW, nullptr, 1, kMaxPhysicsQuality},
    {"g_UseDepthBlur", PrefType::Uint, &g_UseDepthBlur, 0, RW, nullptr},
    {"g_renderAmbientOcclusion", PrefType::Int, &g_renderAmbientOcclusion, 0, kWrite | kFromUseAo, nullptr},
    {"g_softp", PrefType::Int, &g_softp, 0, RW, nullptr},
    {"g_subtitle", PrefType::Uint, &g_subtitle, 0, RW, nullptr},
    {"g_MultiThread", PrefType::Uint, &g_MultiThread, 0, RW, nullptr},
    // The mission to continue with may be one past the list (the last mission played out).
    {"g_internal", PrefType::Int, &g_continueLevel, 0, RW, nullptr, 0, kMissionCount},
    {"g_FirstRun", PrefType::Int, &g_FirstRun, 0, RW | kFirstRun, nullptr},
    {"g_forceFrequency", PrefType::Int, &g_forceFrequency, 0, RW, nullptr, -1, kMaxRefreshRate},
    {"g_forceWin7", PrefType::Uint, &g_forceWin7, 0, RW, nullptr},
    {"g_WindowPosX", PrefType::Int, &g_WindowPosX, 0, RW | kWindowPos, nullptr, -kMaxWindowPos, kMaxWindowPos},
    {"g_WindowPosY", PrefType::Int, &g_WindowPosY, 0, RW | kWindowPos, nullptr, -kMaxWindowPos, kMaxWindowPos},
    {"g_internal2", PrefType::Int, &g_internal2, 0, RW, nullptr, 0, kMissionCount},
    {"g_MouseInvert", PrefType::Uint, &g_MouseInvert, 0, RW, nullptr},
    {"g_MouseButtonInvert", PrefType::Uint, &g_MouseButtonInvert, 0, RW, nullptr},
    {"Key_Forward", PrefType::Key, nullptr, 1, RW, nullptr},
    {"Key_Backward", PrefType::Key, nullptr, 2, RW, nullptr},
    {"Key_Left", PrefType::Key, nullptr, 3, RW, nullptr},
    {"Key_Right", PrefType::Key, nullptr, 4, RW, nullptr},
    {"Key_Crouch", PrefType::Key, nullptr, 9, RW, nullptr},
    {"Key_Walk", PrefType::Key, nullptr, 8, RW, nullptr},
    {"Key_Jump", PrefType::Key, nullptr, 10, RW, nullptr},
    // Read but never written: a file that holds them keeps its lines anyway.
    {"g_DebugLevel", PrefType::Uint, &g_DebugLevel, 0, kRead, nullptr},
    {"g_BitDepth", PrefType::Uint, &g_BitDepth, 0, kRead, nullptr},
};

// The float truncated toward zero and clamped into [lo, hi], computed in double so that no
// out-of-range value ever reaches an integer conversion. False for NaN.
bool ToInteger(const char* name, float value, double lo, double hi, int64_t* out) {
  if (std::isnan(value)) {
    LogDebug("Prefs: %s is not a number; kept", name);
    return false;
  }
  double d = std::trunc((double)value);
  if (d < lo || d > hi) {
    d = d < lo ? lo : hi;
    LogDebug("Prefs: %s %.3f out of range; set to %.0f", name, (double)value, d);
  }
  *out = (int64_t)d;
  return true;
}

bool IsPlainFileName(const char* name) { return !strpbrk(name, "/\\:") && !strstr(name, ".."); }

void ReadText(const PrefKey& k) {
  char* variable = static_cast<char*>(k.variable);
  const char* text = g_Prefs.GetString(k.name, k.textDefault ? k.textDefault : variable);
  if (text == variable) return;
  if ((k.flags & kLanguage) && !IsPlainFileName(text)) {
    LogDebug("Prefs: %s \"%s\" is not a plain name; kept \"%s\"", k.name, text, variable);
    return;
  }
  size_t n = strlen(text);
  if (n >= kTextSize) {
    LogDebug("Prefs: %s longer than %zu characters; cut", k.name, kTextSize - 1);
    n = kTextSize - 1;
  }
  memcpy(variable, text, n);
  variable[n] = 0;
}

// A missing key leaves the variable as it is.
void ReadNumber(const PrefKey& k) {
  if (!g_Prefs.FindEntry(k.name)) return;
  float f = g_Prefs.GetFloat(k.name, 0.0f);
  int64_t v = 0;
  switch (k.type) {
    case PrefType::Uint: {
      uint32_t* variable = static_cast<uint32_t*>(k.variable);
      if ((k.flags & kMouseSteps) && std::trunc(f) < 0) {
        LogDebug("Prefs: %s %.3f is negative; read as %u (the slowest)", k.name, (double)f, kSlowestMouseStep);
        *variable = kSlowestMouseStep;
        return;
      }
      const bool ranged = k.lo < k.hi;
      if (!ToInteger(k.name, f, ranged ? k.lo : 0, ranged ? k.hi : UINT32_MAX, &v)) return;
      if ((k.flags & kScreenSize) && (v < 1 || v > kMaxScreenSize)) {
        LogDebug("Prefs: %s %lld is no screen size; kept %u", k.name, (long long)v, *variable);
        return;
      }
      *variable = (uint32_t)v;
      break;
    }
    case PrefType::Int: {
      int32_t* variable = static_cast<int32_t*>(k.variable);
      const bool ranged = k.lo < k.hi;
      if (ToInteger(k.name, f, ranged ? k.lo : INT32_MIN, ranged ? k.hi : INT32_MAX, &v))
        *variable = (int32_t)v;
      break;
    }
    case PrefType::Short: {
      int16_t* variable = static_cast<int16_t*>(k.variable);
      if (ToInteger(k.name, f, INT16_MIN, INT16_MAX, &v))
        *variable = (int16_t)v;
      break;
    }
    case PrefType::Float: {
      float* variable = static_cast<float*>(k.variable);
      if (std::isnan(f)) {
        LogDebug("Prefs: %s is not a number; kept", k.name);
        return;
      }
      if (k.lo < k.hi && (f < k.lo || f > k.hi)) {
        f = (float)(f < k.lo ? k.lo : k.hi);
        LogDebug("Prefs: %s out of range; set to %g", k.name, (double)f);
      } else if (std::isinf(f)) {
        f = std::copysign(FLT_MAX, f);
        LogDebug("Prefs: %s is infinite; set to %g", k.name, (double)f);
      }
      *variable = f;
      break;
    }
    case PrefType::Key: {
      if (!g_KeyBindings) return;
      int32_t& key = g_KeyBindings->entry[k.binding].key;
      double d = std::trunc((double)f);
      if (!(d >= 0 && d <= 255)) {  // NaN fails too
        LogDebug("Prefs: %s %.3f is no key code; kept %d", k.name, (double)f, key);
        return;
      }
      key = (int32_t)d;
      break;
    }
    case PrefType::Text: break;
  }
}

// A number as the file stores it (a float) that its reader takes back without calling it out
// of range: held within lo..hi, and a float that rounded past an end (2^31 for INT32_MAX)
// stepped back inside.
float Storable(double value, double lo, double hi) {
  value = std::fmin(std::fmax(value, lo), hi);
  float f = (float)value;
  if ((double)f > hi) f = std::nextafter(f, -FLT_MAX);
  if ((double)f < lo) f = std::nextafter(f, FLT_MAX);
  return f;
}

void StoreKey(const PrefKey& k) {
  const bool ranged = k.lo < k.hi;
  switch (k.type) {
    case PrefType::Text: g_Prefs.SetString(k.name, static_cast<const char*>(k.variable)); break;
    case PrefType::Uint: g_Prefs.SetFloat(k.name, Storable(*static_cast<uint32_t*>(k.variable), 0, UINT32_MAX)); break;
    case PrefType::Int:
      g_Prefs.SetFloat(k.name, Storable(*static_cast<int32_t*>(k.variable), ranged ? k.lo : INT32_MIN,
                                        ranged ? k.hi : INT32_MAX));
      break;
    case PrefType::Short: g_Prefs.SetFloat(k.name, (float)*static_cast<int16_t*>(k.variable)); break;
    case PrefType::Float: {
      // A number is held within its range (any finite float without one); not a number stays
      // as it is, which the reader logs and skips.
      const float f = *static_cast<float*>(k.variable);
      g_Prefs.SetFloat(k.name, std::isnan(f) ? f : Storable(f, ranged ? k.lo : -FLT_MAX, ranged ? k.hi : FLT_MAX));
      break;
    }
    case PrefType::Key:
      // Without a binding record there is nothing to store; lines read from a file stay.
      if (g_KeyBindings) g_Prefs.SetFloat(k.name, (float)g_KeyBindings->entry[k.binding].key);
      break;
  }
}

}  // namespace

bool HoldPrefNumber(const char* name, double* value) {
  for (const PrefKey& k : kPrefKeys) {
    if (strcmp(k.name, name) != 0) continue;
    const double v = *value;
    if ((k.flags & kMouseSteps) && std::trunc(v) < 0)
      *value = kSlowestMouseStep;
    else if (k.lo < k.hi && !(v >= k.lo && v <= k.hi))  // NaN too: the nearer end of 0
      *value = v > k.hi ? k.hi : (v < k.lo || k.lo > 0 || k.hi < 0) ? k.lo : 0;
    return *value != v;
  }
  return false;
}

void LoadPrefs() {
  strcpy(g_NFN, "file1");
  for (const PrefKey& k : kPrefKeys) {
    if (!(k.flags & kRead)) continue;
    if ((k.flags & kWindowPos) && !g_WindowMode) {  // g_WindowMode is read before
      *static_cast<int32_t*>(k.variable) = 0;
      continue;
    }
    if (k.type == PrefType::Text)
      ReadText(k);
    else
      ReadNumber(k);
    if (k.flags & kBumpMapsOff) *static_cast<uint32_t*>(k.variable) = 0;
    if ((k.flags & kShaderSign) && g_UseShader < 0) g_UseShader = -1;
  }
}

void StorePrefs() {
  for (const PrefKey& k : kPrefKeys) {
    if (!(k.flags & kWrite)) continue;
    if ((k.flags & kShaderSign) && g_UseShader < 0) g_UseShader = 0;
    if (k.flags & kFirstRun) g_FirstRun = 0;
    if (k.flags & kFromUseAo)
      g_Prefs.SetFloat(k.name, (float)g_useao);
    else
      StoreKey(k);
  }
}
