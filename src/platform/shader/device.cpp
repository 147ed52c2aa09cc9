// Shader objects, their binding on the device and the OpenGL programs of the pairs bound.
#include <chrono>
#include <map>
#include <set>

#include "platform/files/files.h"
#include "platform/shader/shader_local.h"
#include "platform/system/log.h"

namespace shader {
namespace {

// A refused pair is kept as a record too, so it is not linked again on each bind and its log can
// still be handed out later.
struct ProgramRecord {
  GfxProgram* program = nullptr;
  bool refused = false;
  std::string log;
};
// Key: (vertex code id or 0 for the fixed function, pixel code id).
std::map<std::pair<uint64_t, uint64_t>, ProgramRecord> g_Programs;

// Borrowed pointers. ShaderRelease clears them before the shader they point to is deleted.
HlslShader* g_BoundVertex = nullptr;
HlslShader* g_BoundPixel = nullptr;

// The id may sit in either half of the key, so one piece of shader code can take several programs
// with it.
void ReleaseProgramsOf(uint64_t id) {
  for (auto it = g_Programs.begin(); it != g_Programs.end();) {
    if (it->first.first == id || it->first.second == id) {
      if (it->second.program) GfxReleaseProgram(it->second.program);
      it = g_Programs.erase(it);
    } else {
      ++it;
    }
  }
}

// Expects a pixel shader; a null vs stands for the fixed function. The result points into a
// std::map, whose entries do not move when others are added, so it holds until that record is
// erased. Null comes back only when there is no device.
ProgramRecord* FindOrLink(HlslShader* vs, HlslShader* ps, bool* madeNow) {
  *madeNow = false;
  auto key = std::make_pair(vs ? vs->code->id : 0, ps->code->id);
  auto it = g_Programs.find(key);
  if (it != g_Programs.end()) return &it->second;
  // No record is made in this case, so the pair can still be linked once a device exists.
  if (!GfxHasDevice()) return nullptr;
  ProgramRecord rec;
  std::vector<GfxProgramSampler> samplers;
  std::vector<GfxProgramAttribute> attributes;
  for (HlslShader* s : {vs, ps}) {
    if (!s) continue;
    // The name must stay a reference: the array keeps its c_str pointer, and a copy would be gone
    // before GfxCreateProgram reads it.
    for (const auto& [name, reg] : s->code->samplers) samplers.push_back({name.c_str(), reg});
    for (const auto& [name, sem] : s->code->attributes) attributes.push_back({name.c_str(), sem.c_str()});
  }
  std::string name = (vs ? vs->code->entry : std::string("fixed function")) + " + " + ps->code->entry;
  GfxProgramDesc desc;
  desc.vertexSource = vs ? vs->code->glsl.c_str() : nullptr;
  desc.pixelSource = ps->code->glsl.c_str();
  desc.samplers = samplers.data();
  desc.samplerCount = (uint32_t)samplers.size();
  desc.attributes = attributes.data();
  desc.attributeCount = (uint32_t)attributes.size();
  desc.fixedFunctionFog = ps->code->fixedFunctionFog;
  desc.name = name.c_str();
  auto start = std::chrono::steady_clock::now();
  GfxResult r = GfxCreateProgram(desc, &rec.program, &rec.log);
  g_Stats.linkMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (r != kGfxOk || !rec.program) {
    rec.program = nullptr;
    rec.refused = true;
    g_Stats.linkFailures++;
    LogDebug("shader: the program %s could not be made: %s", name.c_str(), rec.log.c_str());
  } else {
    g_Stats.programsLinked++;
  }
  *madeNow = true;
  return &g_Programs.emplace(key, std::move(rec)).first->second;
}

// Has to run after each change of the bound pair. Without a pixel shader, a bound vertex shader is
// set aside and the device gets no program; a refused pair, or one that finds no device to link
// on, ends with a null program too.
void Apply() {
  if (!g_BoundPixel) {
    if (g_BoundVertex) {
      static bool told = false;
      if (!told) LogDebug("shader: a vertex shader without a pixel shader draws with the fixed function");
      told = true;
    }
    GfxSetProgram(nullptr);
    return;
  }
  bool madeNow = false;
  ProgramRecord* rec = FindOrLink(g_BoundVertex, g_BoundPixel, &madeNow);
  GfxSetProgram(rec ? rec->program : nullptr);
}

}  // namespace

// liveShaders counts the HlslShader objects that share one ShaderCode, and ShaderRelease counts it
// down. The constants are copied first so that moving them into the table does not empty the list
// in the shared code.
HlslShader* MakeShader(std::shared_ptr<ShaderCode> code) {
  auto* s = new HlslShader;
  s->code = std::move(code);
  s->code->liveShaders++;
  std::vector<ShaderConstantDesc> constants = s->code->constants;
  s->table = ShaderConstantTable(s->code->stage, std::move(constants));
  return s;
}

}  // namespace shader

using namespace shader;

// Messages are appended to errors, which is not cleared first. When out is given, it is set to
// null before the first check, so a failure leaves null there.
bool ShaderCompileSource(const std::string& source, const char* sourceName, const char* includeFolder,
                         const char* entry, const char* profile, HlslShader** out, std::string* errors) {
  std::string ignored;
  if (!errors) errors = &ignored;
  if (out) *out = nullptr;
  ShaderStage stage;
  bool fog;
  if (!out || !entry || !*entry) {
    *errors += "shader: no entry point given\n";
    return false;
  }
  if (!ParseProfile(profile, &stage, &fog)) {
    *errors += std::string(sourceName ? sourceName : "") + ": unknown profile " + (profile ? profile : "(none)") + "\n";
    return false;
  }
  TranslateRequest req;
  req.source = source;
  req.sourceName = sourceName ? sourceName : "source";
  req.includeFolder = includeFolder ? includeFolder : "";
  req.entry = entry;
  req.stage = stage;
  req.fixedFunctionFog = fog;
  std::shared_ptr<ShaderCode> code = Translate(req, errors);
  if (!code) return false;
  *out = MakeShader(std::move(code));
  return true;
}

bool ShaderCompileFile(const char* path, const char* entry, const char* profile, HlslShader** out,
                       std::string* errors) {
  std::string ignored;
  if (!errors) errors = &ignored;
  if (out) *out = nullptr;
  std::string text, resolved, folder;
  if (!ReadShaderSourceFile(path, &text, &resolved, &folder, errors)) return false;
  return ShaderCompileSource(text, resolved.c_str(), folder.c_str(), entry, profile, out, errors);
}

// The order matters: Apply first points the device away from the shader's program, then the last
// shader on the code takes the cached programs with it, and only then is the object deleted.
void ShaderRelease(HlslShader* shader) {
  if (!shader) return;
  if (g_BoundVertex == shader || g_BoundPixel == shader) {
    if (g_BoundVertex == shader) g_BoundVertex = nullptr;
    if (g_BoundPixel == shader) g_BoundPixel = nullptr;
    Apply();
  }
  if (--shader->code->liveShaders <= 0) ReleaseProgramsOf(shader->code->id);
  delete shader;
}

ShaderStage ShaderGetStage(const HlslShader* shader) { return shader->code->stage; }
const ShaderConstantTable* ShaderGetConstants(const HlslShader* shader) { return shader ? &shader->table : nullptr; }
const std::string& ShaderGetGlsl(const HlslShader* shader) { return shader->code->glsl; }
const char* ShaderGetEntry(const HlslShader* shader) { return shader->code->entry.c_str(); }

// A shader of the wrong stage is ignored and the old binding stays, whereas ShaderSetShaders binds
// null in its place.
void ShaderSetVertexShader(HlslShader* s) {
  if (s && s->code->stage != ShaderStage::Vertex) return;
  g_BoundVertex = s;
  Apply();
}
void ShaderSetPixelShader(HlslShader* s) {
  if (s && s->code->stage != ShaderStage::Pixel) return;
  g_BoundPixel = s;
  Apply();
}
// Both slots change before the single Apply, so no program is linked for a half-changed pair.
void ShaderSetShaders(HlslShader* vs, HlslShader* ps) {
  g_BoundVertex = vs && vs->code->stage == ShaderStage::Vertex ? vs : nullptr;
  g_BoundPixel = ps && ps->code->stage == ShaderStage::Pixel ? ps : nullptr;
  Apply();
}
HlslShader* ShaderGetVertexShader() { return g_BoundVertex; }
HlslShader* ShaderGetPixelShader() { return g_BoundPixel; }

// Links ahead of use without touching the binding. A refused pair returns false on each call and
// repeats its stored log.
bool ShaderLinkProgram(HlslShader* vs, HlslShader* ps, std::string* log) {
  if (!ps || ps->code->stage != ShaderStage::Pixel || (vs && vs->code->stage != ShaderStage::Vertex)) {
    if (log) *log += "shader: a program needs a pixel shader (and, if any, a vertex shader)\n";
    return false;
  }
  bool madeNow = false;
  ProgramRecord* rec = FindOrLink(vs, ps, &madeNow);
  if (!rec) {
    if (log) *log += "shader: no device to make programs on\n";
    return false;
  }
  if (rec->refused && log) *log += rec->log;
  return !rec->refused;
}

// The shaders stay bound while the device is left without a program; the next call that reaches
// Apply links the pair again.
void ShaderReleasePrograms() {
  for (auto& [key, rec] : g_Programs)
    if (rec.program) GfxReleaseProgram(rec.program);
  g_Programs.clear();
  if (g_BoundVertex || g_BoundPixel) GfxSetProgram(nullptr);
}

void ShaderGetStats(ShaderStats* stats) {
  if (stats) *stats = g_Stats;
}
void ShaderResetStats() { g_Stats = {}; }
