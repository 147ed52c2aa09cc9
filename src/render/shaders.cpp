// The shader registry and shader loading.
#include "render/shaders.h"

#include <strings.h>

#include <cstring>
#include <set>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "platform/window/window.h"
#include "render/render.h"
#include "render/shaderdefer.h"
#include "shell/fatal.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"

ShaderEffects g_ShaderEffects = {};
bool g_ShaderLoadDeferred = false;
HlslShader* g_BrightPassShader = nullptr;
const ShaderConstantTable* g_BrightPassConstants = nullptr;
HlslShader* g_HorizontalBlurShader = nullptr;
const ShaderConstantTable* g_HorizontalBlurConstants = nullptr;
HlslShader* g_VerticalBlurShader = nullptr;
const ShaderConstantTable* g_VerticalBlurConstants = nullptr;
HlslShader* g_ReflectionShader = nullptr;
const ShaderConstantTable* g_ReflectionConstants = nullptr;

namespace {

std::vector<ShaderEntry*> g_Registry;
std::set<std::string> g_ReportedMissing;  // names FindShader has reported since the last load

// At process end the entries are freed; device objects only while no device is left to
// own them (the device layer may already be gone).
struct RegistryCleanup {
  ~RegistryCleanup() {
    if (!GfxHasDevice()) ShaderRegistry::ReleaseAll();
  }
} g_RegistryCleanup;

// The compile table of the registry, in its order.
struct RegistryRow {
  const char* file;
  const char* pixelEntry;
  const char* vertexEntry;  // null: the pair has none
};
const RegistryRow kRegistryTable[] = {
    {"PostProcess.hlsl", "FinalPass_PS", nullptr},
    {"PostProcess.hlsl", "MovieFilter_PS", nullptr},
    {"PostProcess.hlsl", "FinalPassNoBlurrBloom_PS", nullptr},
    {"PostProcess.hlsl", "DownSample_PS", nullptr},
    {"zShader.hlsl", "GenZBuf_PS", "GenZBuf_VS"},
    {"heatshimmer.hlsl", "heatshimmer_PS", "heatshimmer_VS"},
    {"blastwave.hlsl", "blastwave_PS", "blastwave_VS"},
    {"energywave.hlsl", "energywave_PS", "energywave_VS"},
    {"waterstream.hlsl", "waterstream_PS", "waterstream_VS"},
    {"waterstreamsplash.hlsl", "waterstreamsplash_PS", "waterstreamsplash_VS"},
    {"forcefield.hlsl", "force_PS", "force_VS"},
    {"laser.hlsl", "laser_PS", "laser_VS"},
    {"turretenergy.hlsl", "turretenergy_PS", "turretenergy_VS"},
    {"aim_energy.hlsl", "aim_energy_PS", "aim_energy_VS"},
    {"progressbar.hlsl", "progressbar_PS", "progressbar_VS"},
    {"glas.hlsl", "glas_PS", "glas_VS"},
    {"WaterToxic.hlsl", "watertoxic_PS", "watertoxic_VS"},
    {"underwater.hlsl", "underwater_PS", "underwater_VS"},
    {"shadowShader.hlsl", "RenderShadowMap_PS", "RenderShadowMap_VS"},
    {"shadowShader.hlsl", "Shadowed_PS", "Shadowed_VS"},
    {"shadowShader.hlsl", "JustWhite_PS", "JustWhite_VS"},
    {"shadowShader.hlsl", "Glow_PS", "Glow_VS"},
    {"PostProcess.hlsl", "AddShadow_PS", nullptr},
    {"GenNormalmaps.hlsl", "GenNormalMap_PS", "GenNormalMap_VS"},
    {"AmbientOcclusion.hlsl", "AOPass_PS", "AOPass_VS"},
    {"particle.hlsl", "particle_PS", "particle_VS"},
    {"particleSoft.hlsl", "particleSoft_PS", "particleSoft_VS"},
    {"LightingProps.hlsl", "LightingProps_PS", "LightingProps_VS"},
    {"LightingProps.hlsl", "LightingPropsJustColor_PS", "LightingPropsJustColor_VS"},
    {"shadowShader.hlsl", "GlowNone_PS", "Glow_VS"},
    {"particle.hlsl", "particle2D_PS", "particle_VS"},
    {"particleSoft.hlsl", "particleSoft2D_PS", "particleSoft_VS"},
};

// A post-processing shader compiled into a global, with its log texts.
struct PostShader {
  const char* entry;
  HlslShader** shader;
  const ShaderConstantTable** constants;
  const char* failText;  // "Failed to compile %s!" names
  const char* cspText;
  bool bloom;            // a failure switches bloom off
};
const PostShader kPostShaders[] = {
    {"BrightPass", &g_BrightPassShader, &g_BrightPassConstants, "Failed to compile Brightpass!",
     "Failed to compile Brightpass! csp", true},
    {"HorizontalBlur", &g_HorizontalBlurShader, &g_HorizontalBlurConstants, "Failed to compile HorizBloom!",
     "Failed to compile HorizBloom! csp", true},
    {"VerticalBlur", &g_VerticalBlurShader, &g_VerticalBlurConstants, "Failed to compile VertBloom!",
     "Failed to compile VertBloom! csp", true},
};
const PostShader kReflectionShader = {"Reflection", &g_ReflectionShader, &g_ReflectionConstants,
                                      "Failed to compile Reflection pass!", "Failed to compile Reflection! csp",
                                      false};

const char* PixelProfile(int profile) { return profile == 3 ? "ps_3_0" : "ps_2_0"; }
const char* VertexProfile(int profile) { return profile == 3 ? "vs_3_0" : "vs_2_0"; }

void CopyName(char* dst, const char* src) {
  snprintf(dst, 128, "%s", src ? src : "");
}

// The entry of that index, or a new zero-filled one (its index set when it is appended).
ShaderEntry* ChooseEntry(int index, bool* isNew) {
  if (index >= 0 && index < (int)g_Registry.size() && g_Registry[(size_t)index]->index == index) {
    *isNew = false;
    return g_Registry[(size_t)index];
  }
  *isNew = true;
  auto* e = new ShaderEntry;
  memset(e, 0, sizeof(*e));
  e->index = -1;
  return e;
}

// Without a device every pair is taken: its program is made on first use.
bool AskTheDevice(HlslShader* vs, HlslShader* ps) {
  if (!GfxHasDevice()) return true;
  std::string log;
  return ShaderLinkProgram(vs, ps, &log);
}

bool DeviceAccepts(HlslShader* vs, HlslShader* ps) { return g_ShaderProgramCheck(vs, ps); }

// The device links pairs only. A vertex shader is sound when it links with a trivial pixel
// shader; false when that is refused too (or the trivial shader cannot be made).
bool VertexShaderAccepted(HlslShader* vs) {
  static const char kPlain[] = "float4 Plain_PS() : COLOR0 { return float4(1, 1, 1, 1); }\n";
  HlslShader* plain = nullptr;
  std::string errors;
  if (!ShaderCompileSource(kPlain, "plain pixel shader", nullptr, "Plain_PS", "ps_2_0", &plain, &errors)) return false;
  const bool accepted = DeviceAccepts(vs, plain);
  ShaderRelease(plain);
  return accepted;
}

// Takes an entry out of the registry (nobody holds indices during loading); the entries
// behind it move up one place.
void DropEntry(ShaderEntry* e) {
  for (size_t i = 0; i < g_Registry.size(); i++) {
    if (g_Registry[i] != e) continue;
    g_Registry.erase(g_Registry.begin() + (ptrdiff_t)i);
    break;
  }
  for (size_t i = 0; i < g_Registry.size(); i++) g_Registry[i]->index = (int)i;
  e->pixelConstants = nullptr;
  ShaderRelease(e->pixelShader);
  e->vertexConstants = nullptr;
  ShaderRelease(e->vertexShader);
  delete e;
}

void CompilePostShader(const PostShader& p) {
  std::string path = ShaderFolder() + "/PostProcess.hlsl";
  std::string errors;
  HlslShader* s = nullptr;
  if (!ShaderCompileFile(path.c_str(), p.entry, "ps_2_0", &s, &errors)) {
    LogDebug("%s", p.failText);
    LogDebug("Error : %s", errors.c_str());
    LogDebug("%s", p.cspText);
    if (p.bloom) g_UseBloom = 0;
    return;
  }
  if (!DeviceAccepts(nullptr, s)) {
    LogDebug("%s", p.cspText);
    ShaderRelease(s);
    if (p.bloom) g_UseBloom = 0;
    return;
  }
  *p.shader = s;
  *p.constants = ShaderGetConstants(s);
}

void ReleasePostShader(const PostShader& p) {
  ShaderRelease(*p.shader);
  *p.shader = nullptr;
  *p.constants = nullptr;
}

// The effect of one slot; a failure ends the program with the compiler's text.
ShaderEffect* LoadEffect(const char* file) {
  std::string path = ShaderFolder() + "/" + file;
  ShaderEffect* fx = nullptr;
  std::string errors;
  if (!ShaderCreateEffectFromFile(path.c_str(), &fx, &errors)) {
    LogDebug("%s", errors.c_str());
    PlatMessageBox("Fx Compile Error", errors.c_str(), PlatBoxButtons::Ok, PlatBoxIcon::Warning);
    PlatMessageBox("Info", "Shaders not available - Exiting!", PlatBoxButtons::Ok, PlatBoxIcon::None);
    FatalExit("Info", "Shaders not available - Exiting!");
  }
  std::string log;
  if (GfxHasDevice() && !fx->LinkPrograms(&log)) {
    LogDebug("%s", log.c_str());
    PlatMessageBox("Fx Compile Error", log.c_str(), PlatBoxButtons::Ok, PlatBoxIcon::Warning);
    PlatMessageBox("Info", "Shaders not available - Exiting!", PlatBoxButtons::Ok, PlatBoxIcon::None);
    FatalExit("Info", "Shaders not available - Exiting!");
  }
  return fx;
}

// Pixel-only entries draw behind the fixed-function vertex program: make those programs now
// and drop the entries the device refuses (nobody holds indices during loading).
void CheckPixelOnlyEntries() {
  std::vector<ShaderEntry*> kept;
  for (ShaderEntry* e : g_Registry) {
    if (e->pixelShader && !e->vertexShader && !DeviceAccepts(nullptr, e->pixelShader)) {
      LogDebug("Failed to compile %s! csp", e->pixelName);
      ShaderRelease(e->pixelShader);
      delete e;
      continue;
    }
    e->index = (int)kept.size();
    kept.push_back(e);
  }
  g_Registry = std::move(kept);
}

}  // namespace

ShaderProgramCheck g_ShaderProgramCheck = AskTheDevice;

std::string ShaderFolder() { return WorkDir + "/Data/Shader"; }

EffectFileChoice ChooseEffectFiles(int useShader, int pixelShaderVersion) {
  if (pixelShaderVersion < 0x300 || useShader < 2)
    return {{"Shader20.fx", "Shader20NoLM.fx", "Shader20FPVIEW.fx"},
            "Using Shader20.fx file(if 3.0 shaders are available and you want use 3.0 use g_UseShader 2.0)"};
  return {{"Shader.fx", "ShaderNoLM.fx", "ShaderFPVIEW.fx"}, "Using Shader.fx file"};
}

int ShaderRegistry::CompilePixelShader(const char* file, const char* entry, int index, int profile) {
  bool isNew = false;
  ShaderEntry* e = ChooseEntry(index, &isNew);
  CopyName(e->pixelName, entry);
  std::string path = ShaderFolder() + "/" + (file ? file : "");
  std::string errors;
  HlslShader* s = nullptr;
  if (!ShaderCompileFile(path.c_str(), e->pixelName, PixelProfile(profile), &s, &errors)) {
    LogDebug("Failed to compile %s!", e->pixelName);
    LogDebug("Error : %s", errors.c_str());
    if (isNew) delete e;
    return -1;
  }
  ShaderRelease(e->pixelShader);
  e->pixelShader = s;
  e->pixelConstants = ShaderGetConstants(s);
  if (isNew) {
    e->index = (int)g_Registry.size();
    g_Registry.push_back(e);
  }
  return e->index;
}

int ShaderRegistry::CompileVertexShader(const char* file, const char* entry, int index, int profile) {
  bool isNew = false;
  ShaderEntry* e = ChooseEntry(index, &isNew);
  CopyName(e->vertexName, entry);
  std::string path = ShaderFolder() + "/" + (file ? file : "");
  std::string errors;
  HlslShader* s = nullptr;
  if (!ShaderCompileFile(path.c_str(), e->vertexName, VertexProfile(profile), &s, &errors)) {
    LogDebug("Failed to compile %s!", e->vertexName);
    LogDebug("Error : %s", errors.c_str());
    PlatMessageBox("ERROR", "Shadercompilationerror!", PlatBoxButtons::Ok, PlatBoxIcon::Error);
    FatalExit("ERROR", "Shadercompilationerror!");
  }
  // The device makes the pair's program now. A refusal is charged to the shader at fault: a
  // refused pixel shader leaves no entry and loading goes on; a refused vertex shader ends
  // the program like a failure.
  if (e->pixelShader && !DeviceAccepts(s, e->pixelShader)) {
    if (VertexShaderAccepted(s)) {
      LogDebug("Failed to compile %s! csp", e->pixelName);
      ShaderRelease(s);
      if (isNew)
        delete e;
      else
        DropEntry(e);
      return -1;
    }
    LogDebug("Failed to compile %s! csp", e->vertexName);
    PlatMessageBox("ERROR", "Shadercompilationerror!", PlatBoxButtons::Ok, PlatBoxIcon::Error);
    FatalExit("ERROR", "Shadercompilationerror!");
  }
  ShaderRelease(e->vertexShader);
  e->vertexShader = s;
  e->vertexConstants = ShaderGetConstants(s);
  if (isNew) {
    e->index = (int)g_Registry.size();
    g_Registry.push_back(e);
  }
  return e->index;
}

int ShaderRegistry::FindShader(const char* name) {
  if (!name) return -1;
  for (const ShaderEntry* e : g_Registry)
    if (strcasecmp(e->pixelName, name) == 0) return e->index;
  if (g_ReportedMissing.insert(name).second) LogDebug("Shader %s is not in the shader registry", name);
  return -1;
}

int ShaderRegistry::FindShaderByVertexName(const char* name) {
  if (!name) return -1;
  for (const ShaderEntry* e : g_Registry)
    if (strcasecmp(e->vertexName, name) == 0) return e->index;
  return -1;
}

void ShaderRegistry::ReleaseAll() {
  for (ShaderEntry* e : g_Registry) {
    // The tables belong to their shaders.
    e->pixelConstants = nullptr;
    ShaderRelease(e->pixelShader);
    e->vertexConstants = nullptr;
    ShaderRelease(e->vertexShader);
    delete e;
  }
  g_Registry.clear();
  g_ReportedMissing.clear();
}

int ShaderRegistry::Count() { return (int)g_Registry.size(); }

ShaderEntry* ShaderRegistry::Entry(int index) {
  if (index < 0 || index >= (int)g_Registry.size()) return nullptr;
  return g_Registry[(size_t)index];
}

ShaderEntry* ShaderRegistry::FindEntry(const char* name) { return Entry(FindShader(name)); }

bool ShaderRegistry::Bind(const ShaderEntry* entry) {
  ShaderSetShaders(entry ? entry->vertexShader : nullptr, entry ? entry->pixelShader : nullptr);
  return entry != nullptr;
}

void ReleaseShaders() {
  // Whatever g_UseShader says now: shaders of an earlier load must not outlive the device.
  for (const PostShader& p : kPostShaders) ReleasePostShader(p);
  ReleasePostShader(kReflectionShader);
  for (ShaderEffect** fx : {&g_ShaderEffects.Main, &g_ShaderEffects.NoLightmap, &g_ShaderEffects.FirstPerson}) {
    ShaderReleaseEffect(*fx);
    *fx = nullptr;
  }
  g_ShaderEffects.Begun = 0;
  ShaderRegistry::ReleaseAll();
  ShaderSetShaders(nullptr, nullptr);
  ShaderReleasePrograms();
}

int LoadShaders() {
  ReleaseShaders();
  if (g_UseShader < 0) return 0;
  // A text that ran out of the compiler's time or memory in an earlier load is tried again
  // (mended meanwhile, or met a busy machine), and so is a compiler program given up on; within
  // this load each costs its deadlines once.
  ShaderForgetCompilerFailures();
  EffectFileChoice choice = ChooseEffectFiles(g_UseShader, g_PixelShaderVersion);
  ShaderEffect** slots[3] = {&g_ShaderEffects.Main, &g_ShaderEffects.NoLightmap, &g_ShaderEffects.FirstPerson};
  for (int i = 0; i < 3; i++) {
    LogDebug("%s", choice.logLine);
    *slots[i] = LoadEffect(choice.files[i]);
  }
  for (const PostShader& p : kPostShaders) CompilePostShader(p);
  for (const RegistryRow& row : kRegistryTable) {
    int index = ShaderRegistry::CompilePixelShader(row.file, row.pixelEntry, -1, 2);
    if (row.vertexEntry && index >= 0) ShaderRegistry::CompileVertexShader(row.file, row.vertexEntry, index, 2);
  }
  CompilePostShader(kReflectionShader);
  CheckPixelOnlyEntries();
  return 1;
}
