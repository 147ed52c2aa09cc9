// HLSL entry point -> SPIR-V (glslang, HLSL front end in Direct3D 9 compatible mode) ->
// GLSL 330 (SPIRV-Cross), with the fixes that make the result behave like a Direct3D 9
// shader on the gfx device:
//  - constants: the one block of globals becomes the stage's register file (vs_c / ps_c),
//    a vec4 array when every member is a float, else a uniform block; its members' offsets
//    are the registers the constant table writes;
//  - varyings are named after their semantic (v_TEXCOORD0) and passed as vec4 whatever type
//    each stage declares, so the stages link by semantic as Direct3D matched registers;
//  - a vertex output with semantic POSITION becomes gl_Position; vertex inputs are named
//    a_<SEMANTIC> for gfx's attribute locations; pixel outputs COLORn get location n;
//  - samplers keep the register of their source (unannotated ones take the free registers).
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/files.h"
#include "platform/shaderc/protocol.h"
#include "platform/shader/shader_local.h"
#include "platform/system/log.h"
#include "platform/system/system.h"

namespace shader {

ShaderStats g_Stats = {};

namespace {

// Registers the Direct3D 9 device offers per stage.
uint32_t RegisterFileSize(ShaderStage stage) {
  return stage == ShaderStage::Vertex ? kGfxVertexConstantRegisters : kGfxPixelConstantRegisters;
}

std::string Upper(std::string s) {
  for (char& c : s) c = (char)toupper((unsigned char)c);
  return s;
}

// Semantic as Direct3D names the register it means: upper case, "SV_" dropped for the
// names Direct3D 9 has, SV_TARGETn as COLORn, the index 0 written out.
std::string NormalizeSemantic(const std::string& raw) {
  std::string s = Upper(raw);
  if (s.rfind("SV_", 0) == 0) {
    std::string rest = s.substr(3);
    if (rest.rfind("TARGET", 0) == 0)
      s = "COLOR" + rest.substr(6);
    else if (rest.rfind("POSITION", 0) == 0)
      s = rest;
  }
  if (s.empty() || !isdigit((unsigned char)s.back())) s += "0";
  return s;
}

std::string FileFolder(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// What a text is known by in the cache: its length and a hash of its bytes.
struct TextDigest {
  size_t size = 0;
  size_t hash = 0;
  bool operator==(const TextDigest& o) const { return size == o.size && hash == o.hash; }
};
TextDigest DigestOf(std::string_view text) { return {text.size(), std::hash<std::string_view>()(text)}; }

std::string TooLarge(const std::string& name, uint64_t size) {
  return name + ": the file is larger than the shader compiler takes (" + std::to_string(size >> 10) +
         " KB, at most " + std::to_string(shaderc::kMaxPreprocessed >> 10) + " KB)";
}

// A file within the compiler's limit that passes it together with the texts read before it.
std::string TooLargeWithTheOthers(const std::string& name) {
  return name + ": together with the texts read before it, the file is larger than the shader compiler takes (at most " +
         std::to_string(shaderc::kMaxPreprocessed >> 10) + " KB)";
}

// An include read for a request: *answer gets the helper's answer ("1" name text) and *digest
// the text's. False when it is not found, or when it is too large (*errors says so).
bool ReadInclude(const TranslateRequest& req, const char* header, const char* includer, std::string* name,
                 std::string* answer, TextDigest* digest, std::string* errors) {
  *answer = "1";
  if (req.reader) {
    std::string text;
    if (!req.reader(header, includer ? includer : "", name, &text)) return false;
    if (text.size() > shaderc::kMaxPreprocessed) {
      *errors += TooLarge(*name, text.size()) + "\n";
      return false;
    }
    shaderc::Put(answer, *name);
    shaderc::Put(answer, text);
    *digest = DigestOf(text);
    return true;
  }
  if (!ResolveInclude(header, includer ? includer : req.sourceName, req.includeFolder, name)) return false;
  // The text is read straight into the answer, after its length field.
  shaderc::Put(answer, *name);
  const size_t at = answer->size();
  answer->append(sizeof(uint64_t), '\0');
  std::string why;
  const TextRead r = ReadShaderText(*name, answer, &why);
  if (r != TextRead::Ok) {
    if (r == TextRead::TooLarge) *errors += why + "\n";
    return false;
  }
  const uint64_t n = answer->size() - at - sizeof(uint64_t);
  memcpy(answer->data() + at, &n, sizeof n);
  *digest = DigestOf(std::string_view(*answer).substr(at + sizeof n));
  return true;
}

// ---- the translation cache ----

using IncludeDigests = std::vector<std::pair<std::string, TextDigest>>;  // resolved name, text as read

struct CacheEntry {
  std::shared_ptr<ShaderCode> code;
  IncludeDigests includes;
};
std::map<std::string, CacheEntry> g_Cache;
uint64_t g_NextCodeId = 1;

std::string CacheKey(const TranslateRequest& r) {
  std::string key;
  key.reserve(r.source.size() + 256);
  key += r.stage == ShaderStage::Vertex ? "V|" : "P|";
  key += r.fixedFunctionFog ? "F|" : "N|";
  key += r.entry + "|" + r.sourceName + "|" + r.includeFolder + "|" + (r.reader ? "R|" : "D|");
  key += r.source;
  return key;
}

// Whether the includes a translation read still read the same (as the request reads them).
bool IncludesUnchanged(const TranslateRequest& r, const IncludeDigests& includes) {
  for (const auto& [name, digest] : includes) {
    std::string now, why;
    if (r.reader) {
      std::string resolved;
      // The effect reader answers by the resolved name it gave before.
      if (!r.reader(name, r.sourceName, &resolved, &now)) return false;
    } else if (ReadShaderText(name, &now, &why) != TextRead::Ok) {
      return false;
    }
    if (!(DigestOf(now) == digest)) return false;
  }
  return true;
}

// What identifies a text whatever entry point is asked of it (the failures by a limit).
std::string TextKey(const TranslateRequest& r) {
  std::string key;
  key.reserve(r.source.size() + 256);
  key += r.sourceName + "|" + r.includeFolder + "|" + (r.reader ? "R|" : "D|");
  key += r.source;
  return key;
}

// ---- SPIRV-Cross helpers ----

struct Spvc {
  spvc_context context = nullptr;
  std::string error;
  ~Spvc() {
    if (context) spvc_context_destroy(context);
  }
};

void SpvcError(void* user, const char* text) {
  auto* s = static_cast<Spvc*>(user);
  if (!s->error.empty()) s->error += "\n";
  s->error += text;
}

struct Varying {
  std::string semantic;   // normalized
  std::string inner;      // the name SPIRV-Cross writes (ho_/hv_ + semantic)
  uint32_t components;    // float components of the declared type
  bool wrap;              // passed as vec4 v_<semantic>
};

// Rewrites "<qualifiers> in|out <type> <inner>;" into a plain global plus the vec4 interface
// variable v_<semantic>. False when the declaration is not found.
bool WrapDeclaration(std::string* glsl, const Varying& v, bool output) {
  std::string needle = " " + v.inner + ";";
  size_t pos = 0;
  while ((pos = glsl->find(needle, pos)) != std::string::npos) {
    size_t lineStart = glsl->rfind('\n', pos);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    size_t lineEnd = glsl->find('\n', pos);
    if (lineEnd == std::string::npos) lineEnd = glsl->size();
    std::string line = glsl->substr(lineStart, lineEnd - lineStart);
    const char* kw = output ? "out " : "in ";
    size_t k = line.find(kw);
    if (k != std::string::npos && (k == 0 || line[k - 1] == ' ')) {
      std::string qualifiers = line.substr(0, k);
      std::string rest = line.substr(k + strlen(kw));  // "<type> <inner>;"
      std::string replaced = rest + "\n" + qualifiers + kw + "vec4 v_" + v.semantic + ";";
      glsl->replace(lineStart, lineEnd - lineStart, replaced);
      return true;
    }
    pos += needle.size();
  }
  return false;
}

std::string Widen(const Varying& v) {
  const std::string& n = v.inner;
  switch (v.components) {
    case 1: return "vec4(" + n + ", 0.0, 0.0, 1.0)";
    case 2: return "vec4(" + n + ", 0.0, 1.0)";
    case 3: return "vec4(" + n + ", 1.0)";
    default: return n;
  }
}

std::string Narrow(const Varying& v) {
  std::string n = "v_" + v.semantic;
  switch (v.components) {
    case 1: return n + ".x";
    case 2: return n + ".xy";
    case 3: return n + ".xyz";
    default: return n;
  }
}

// The SPIR-V -> GLSL step with reflection. code receives everything but id.
bool CrossCompile(const std::vector<uint32_t>& spirv, const TranslateRequest& req,
                  const std::set<std::string>& annotated, ShaderCode* code, std::string* errors) {
  Spvc s;
  spvc_context_create(&s.context);
  spvc_context_set_error_callback(s.context, SpvcError, &s);
  spvc_parsed_ir ir = nullptr;
  spvc_compiler comp = nullptr;
  if (spvc_context_parse_spirv(s.context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
      spvc_context_create_compiler(s.context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) !=
          SPVC_SUCCESS) {
    *errors += req.sourceName + ": " + req.entry + ": SPIR-V translation failed: " + s.error + "\n";
    return false;
  }
  spvc_resources res = nullptr;
  spvc_compiler_create_shader_resources(comp, &res);
  const spvc_reflected_resource* list = nullptr;
  size_t n = 0;
  const bool vertex = req.stage == ShaderStage::Vertex;
  const char* fileName = vertex ? "vs_c" : "ps_c";
  std::string where = req.sourceName + ": " + req.entry + ": ";

  // Separate textures and samplers (the plain "sampler" type) are paired for GLSL.
  spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, &list, &n);
  if (n > 0) {
    spvc_compiler_build_combined_image_samplers(comp);
    const spvc_combined_image_sampler* combined = nullptr;
    size_t count = 0;
    spvc_compiler_get_combined_image_samplers(comp, &combined, &count);
    for (size_t i = 0; i < count; i++) {
      uint32_t binding = spvc_compiler_get_decoration(comp, combined[i].sampler_id, SpvDecorationBinding);
      std::string name = spvc_compiler_get_name(comp, combined[i].sampler_id);
      spvc_compiler_set_name(comp, combined[i].combined_id, name.c_str());
      spvc_compiler_set_decoration(comp, combined[i].combined_id, SpvDecorationBinding, binding);
    }
  }

  // Constants.
  spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &n);
  if (n > 1) {
    *errors += where + "cbuffer blocks are not supported; declare constants as globals\n";
    return false;
  }
  for (size_t b = 0; b < n; b++) {
    spvc_type_id typeId = list[b].base_type_id;
    spvc_type blockType = spvc_compiler_get_type_handle(comp, typeId);
    unsigned members = spvc_type_get_num_member_types(blockType);
    bool allFloat = true;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // byte offset, size (overlap check)
    std::vector<std::string> rangeNames;
    size_t blockSize = 0;
    spvc_compiler_get_declared_struct_size(comp, blockType, &blockSize);
    for (unsigned k = 0; k < members; k++) {
      ShaderConstantDesc c;
      const char* name = spvc_compiler_get_member_name(comp, typeId, k);
      c.name = name ? name : "";
      spvc_type_id memberTypeId = spvc_type_get_member_type(blockType, k);
      spvc_type mt = spvc_compiler_get_type_handle(comp, memberTypeId);
      spvc_basetype base = spvc_type_get_basetype(mt);
      unsigned offset = 0;
      size_t size = 0;
      spvc_compiler_type_struct_member_offset(comp, blockType, k, &offset);
      spvc_compiler_get_declared_struct_member_size(comp, blockType, k, &size);
      ranges.emplace_back(offset, (uint32_t)size);
      rangeNames.push_back(c.name);
      switch (base) {
        case SPVC_BASETYPE_FP32:
        case SPVC_BASETYPE_FP16:
          c.type = ShaderConstantType::Float;
          break;
        case SPVC_BASETYPE_INT32:
          c.type = ShaderConstantType::Int;
          allFloat = false;
          break;
        case SPVC_BASETYPE_UINT32:
        case SPVC_BASETYPE_BOOLEAN:
          c.type = ShaderConstantType::Bool;  // bools reach a block as uint
          allFloat = false;
          break;
        default:
          *errors += where + "constant " + c.name + " has a type the layer does not support (structures, doubles)\n";
          return false;
      }
      unsigned dims = spvc_type_get_num_array_dimensions(mt);
      if (dims > 1) {
        *errors += where + "constant " + c.name + ": arrays of arrays are not supported\n";
        return false;
      }
      uint32_t vec = spvc_type_get_vector_size(mt);
      uint32_t cols = spvc_type_get_columns(mt);
      c.elements = dims ? (uint32_t)spvc_type_get_array_dimension(mt, 0) : 1;
      c.byteOffset = offset;
      if (dims) {
        unsigned stride = 0;
        spvc_compiler_type_struct_member_array_stride(comp, blockType, k, &stride);
        c.elementStride = stride;
      }
      if (cols > 1) {
        unsigned mstride = 0;
        spvc_compiler_type_struct_member_matrix_stride(comp, blockType, k, &mstride);
        c.matrixStride = mstride;
        // HLSL rows are SPIR-V columns; a column_major HLSL matrix is RowMajor in SPIR-V and
        // keeps one HLSL column per register, as Direct3D does.
        c.rows = cols;
        c.columns = vec;
        c.registerPerColumn = spvc_compiler_has_member_decoration(comp, typeId, k, SpvDecorationRowMajor);
        c.klass = c.registerPerColumn ? ShaderConstantClass::MatrixColumns : ShaderConstantClass::MatrixRows;
      } else {
        c.rows = 1;
        c.columns = vec;
        c.klass = vec > 1 ? ShaderConstantClass::Vector : ShaderConstantClass::Scalar;
      }
      if (!dims) c.elementStride = (uint32_t)((size + 15) / 16 * 16);
      c.registerIndex = offset / 16;
      c.registerCount = (uint32_t)((offset + size + 15) / 16) - c.registerIndex;
      c.annotated = annotated.count(c.name) > 0;
      code->constants.push_back(c);
    }
    // Constants placed by the compiler do not avoid annotated registers: refuse overlaps.
    std::vector<size_t> order(ranges.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t c) { return ranges[a].first < ranges[c].first; });
    for (size_t i = 1; i < order.size(); i++) {
      const auto& prev = ranges[order[i - 1]];
      if (prev.first + prev.second > ranges[order[i]].first) {
        *errors += where + "constants " + rangeNames[order[i - 1]] + " and " + rangeNames[order[i]] +
                   " share registers (annotate the register of every constant, or of none)\n";
        return false;
      }
    }
    uint32_t registers = (uint32_t)((blockSize + 15) / 16);
    if (registers > RegisterFileSize(req.stage)) {
      *errors += where + "the constants need " + std::to_string(registers) + " registers; the stage has " +
                 std::to_string(RegisterFileSize(req.stage)) + "\n";
      return false;
    }
    spvc_compiler_set_name(comp, typeId, fileName);
    spvc_compiler_unset_decoration(comp, list[b].id, SpvDecorationBinding);
    spvc_compiler_unset_decoration(comp, list[b].id, SpvDecorationDescriptorSet);
    if (allFloat) {
      spvc_compiler_set_name(comp, list[b].id, fileName);
      spvc_compiler_flatten_buffer_block(comp, list[b].id);
    } else {
      spvc_compiler_set_name(comp, list[b].id, vertex ? "cb_vs" : "cb_ps");
    }
  }

  // Samplers.
  spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &n);
  for (size_t i = 0; i < n; i++) {
    ShaderConstantDesc c;
    c.name = spvc_compiler_get_name(comp, list[i].id);
    uint32_t binding = spvc_compiler_get_decoration(comp, list[i].id, SpvDecorationBinding);
    if (binding >= kGfxMaxSamplers) {
      *errors += where + "sampler " + c.name + " is in register s" + std::to_string(binding) + "; s0..s15 exist\n";
      return false;
    }
    spvc_type t = spvc_compiler_get_type_handle(comp, list[i].type_id);
    SpvDim dim = spvc_type_get_image_dimension(t);
    c.type = dim == SpvDim3D ? ShaderConstantType::Sampler3D
             : dim == SpvDimCube ? ShaderConstantType::SamplerCube
                                 : ShaderConstantType::Sampler2D;
    c.klass = ShaderConstantClass::Sampler;
    c.registerIndex = binding;
    c.registerCount = 1;
    code->constants.push_back(c);
    code->samplers.emplace_back(c.name, binding);
  }

  // Interface variables, named after their semantics.
  std::vector<Varying> wrapped;
  std::set<std::string> seen;
  bool positionOutput = false;
  auto semanticOf = [&](const spvc_reflected_resource& r, std::string* out) {
    const char* sem = spvc_compiler_get_decoration_string(comp, r.id, SpvDecorationUserSemantic);
    if (!sem || !*sem) {
      *errors += where + "the interface variable " + std::string(r.name) + " has no semantic\n";
      return false;
    }
    *out = NormalizeSemantic(sem);
    return true;
  };
  auto componentsOf = [&](const spvc_reflected_resource& r, uint32_t* components, bool* isFloat) {
    spvc_type t = spvc_compiler_get_type_handle(comp, r.type_id);
    spvc_basetype base = spvc_type_get_basetype(t);
    *isFloat = base == SPVC_BASETYPE_FP32 || base == SPVC_BASETYPE_FP16;
    *components = spvc_type_get_vector_size(t);
    return spvc_type_get_num_array_dimensions(t) == 0 && spvc_type_get_columns(t) == 1;
  };

  spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &n);
  for (size_t i = 0; i < n; i++) {
    std::string sem;
    if (!semanticOf(list[i], &sem)) return false;
    if (!seen.insert("in " + sem).second) {
      *errors += where + "two inputs have the semantic " + sem + "\n";
      return false;
    }
    spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationLocation);
    if (vertex) {
      std::string name = "a_" + sem;
      spvc_compiler_set_name(comp, list[i].id, name.c_str());
      code->attributes.emplace_back(name, sem);
      continue;
    }
    uint32_t components = 4;
    bool isFloat = true;
    if (!componentsOf(list[i], &components, &isFloat)) {
      *errors += where + "input " + sem + ": arrays and matrices between the stages are not supported\n";
      return false;
    }
    if (!isFloat) {
      spvc_compiler_set_name(comp, list[i].id, ("v_" + sem).c_str());
      continue;
    }
    Varying v{sem, "hv_" + sem, components, true};
    spvc_compiler_set_name(comp, list[i].id, v.inner.c_str());
    wrapped.push_back(v);
  }

  spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &n);
  for (size_t i = 0; i < n; i++) {
    std::string sem;
    if (!semanticOf(list[i], &sem)) return false;
    if (!seen.insert("out " + sem).second) {
      *errors += where + "two outputs have the semantic " + sem + "\n";
      return false;
    }
    if (!vertex) {
      if (sem.rfind("COLOR", 0) != 0 || sem.size() != 6 || sem[5] < '0' || sem[5] > '7') {
        *errors += where + "pixel output " + sem + " is not supported (COLOR0..COLOR7, DEPTH)\n";
        return false;
      }
      spvc_compiler_set_name(comp, list[i].id, ("o_" + sem).c_str());
      spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationLocation, (unsigned)(sem[5] - '0'));
      continue;
    }
    spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationLocation);
    uint32_t components = 4;
    bool isFloat = true;
    if (!componentsOf(list[i], &components, &isFloat)) {
      *errors += where + "output " + sem + ": arrays and matrices between the stages are not supported\n";
      return false;
    }
    if (!isFloat) {
      spvc_compiler_set_name(comp, list[i].id, ("v_" + sem).c_str());
      continue;
    }
    Varying v{sem, "ho_" + sem, components, true};
    spvc_compiler_set_name(comp, list[i].id, v.inner.c_str());
    if (sem == "POSITION0") positionOutput = true;
    wrapped.push_back(v);
  }

  spvc_compiler_options opts = nullptr;
  spvc_compiler_create_compiler_options(comp, &opts);
  spvc_compiler_options_set_uint(opts, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
  spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
  spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
  spvc_compiler_install_compiler_options(comp, opts);
  const char* out = nullptr;
  if (spvc_compiler_compile(comp, &out) != SPVC_SUCCESS || !out) {
    *errors += where + "GLSL generation failed: " + s.error + "\n";
    return false;
  }
  std::string glsl = out;

  // The stages' own interface: wrap every float varying into vec4 v_<semantic>.
  for (const Varying& v : wrapped) {
    if (!WrapDeclaration(&glsl, v, vertex)) {
      *errors += where + "internal: declaration of " + v.inner + " not found in the generated GLSL\n";
      return false;
    }
  }
  size_t mainPos = glsl.find("void main()");
  if (mainPos == std::string::npos) {
    *errors += where + "internal: no main() in the generated GLSL\n";
    return false;
  }
  glsl.replace(mainPos, strlen("void main()"), "void hlsl_main()");
  glsl += "\nvoid main()\n{\n";
  if (vertex) {
    glsl += "    hlsl_main();\n";
    for (const Varying& v : wrapped) glsl += "    v_" + v.semantic + " = " + Widen(v) + ";\n";
    if (positionOutput) glsl += "    gl_Position = v_POSITION0;\n";
  } else {
    for (const Varying& v : wrapped) glsl += "    " + v.inner + " = " + Narrow(v) + ";\n";
    glsl += "    hlsl_main();\n";
  }
  glsl += "}\n";
  code->glsl = std::move(glsl);
  return true;
}

// ---- the compiler's helper ----
//
// glslang runs in a helper program (vellmoor-shaderc, src/platform/shaderc) started from
// beside the game: a text it crashes, stalls or grows on costs that text's translation, never
// the game. One helper serves every translation and is started again after it ended; the
// includes it asks for are read here. The game never runs the compiler itself.

// One translation's time, from the helper's taking of the request to its result; a helper has
// as long again to take the request (a new one starts in that time). The slowest entry point
// of the shipped set takes about 0.1 s; this leaves room for a busy machine.
// The sanitizer and fuzz builds run the helper several times slower (its start alone, the
// runtime's set-up and glslang's tables, took over 4 s on a loaded machine there).
#ifdef VM_SANITIZED
constexpr int kDeadlineMs = 12000;
#else
constexpr int kDeadlineMs = 4000;
#endif
int g_DeadlineMs = kDeadlineMs;
std::string g_HelperProgram;  // empty: the default
// The helper belongs to the process that started it: a process forked from this one finds the
// object of its parent, which it may neither use, end nor wait for (it is not its child), and
// starts its own. The parent's object is left as it is there.
struct CompilerHelper {
  SysChildProcess* process = new SysChildProcess;
  int owner = (int)getpid();
  SysChildProcess& Get() {
    if (owner != (int)getpid()) {
      process = new SysChildProcess;
      owner = (int)getpid();
    }
    return *process;
  }
  ~CompilerHelper() {
    if (owner == (int)getpid()) delete process;
  }
};
CompilerHelper g_Helper;
bool g_HelperServed = false;  // the running helper has taken a request
// Helpers in a row that ended or stayed silent before they took their first request; at two,
// no helper is started any more (g_GivenUp, the reason; whether its message names the text)
// until the shaders are loaded again (ShaderForgetCompilerFailures).
int g_FailedStarts = 0;
std::string g_GivenUp;
bool g_GivenUpNamesText = false;
// Texts that ran out of the helper's time or memory, by TextKey: the entry point and how, and
// the includes that translation read. While the text and those includes read the same, its
// other entry points fail at once, without a deadline each; a changed include, or loading the
// shaders again (ShaderForgetCompilerFailures), sends them to the compiler anew.
struct LimitFailure {
  std::string why;
  IncludeDigests includes;
};
std::map<std::string, LimitFailure> g_LimitFailures;

void GiveUp(const std::string& why, bool namesText) {
  g_GivenUp = why;
  g_GivenUpNamesText = namesText;
  LogDebug("shader: no shader compiler (%s); shaders fail to translate", why.c_str());
}

void ResetHelperState() {
  g_Helper.Get().Stop();
  g_HelperServed = false;
  g_FailedStarts = 0;
  g_GivenUp.clear();
}

// The helper program: beside this program, else where this build made it.
std::string HelperProgram() {
  if (!g_HelperProgram.empty()) return g_HelperProgram;
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    const std::string beside = FileFolder(buf) + "/vellmoor-shaderc";
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
#ifdef VM_SHADERC_BUILD_PATH
  return VM_SHADERC_BUILD_PATH;
#else
  return "vellmoor-shaderc";
#endif
}

// A running helper: the one there is, unless it ended while idle, else a new one.
bool StartHelper(std::string* why) {
  std::string ended;
  g_Helper.Get().Ended(&ended);
  if (g_Helper.Get().Running()) return true;
  g_HelperServed = false;
  if (g_Helper.Get().Start(HelperProgram(), {"--serve", std::to_string(getpid())}, why)) return true;
  static bool logged = false;
  if (!logged) LogDebug("shader: cannot start the shader compiler (%s); shaders fail to translate", why->c_str());
  logged = true;
  return false;
}

// Whether a helper that ended so ended by a fault of its own code (a sanitizer's exit code, a
// crash outside the compiler, an exception) rather than by the text or from outside.
bool HelperFault(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT || sig == SIGTRAP ||
           sig == SIGSYS;
  }
  if (!WIFEXITED(status)) return false;
  const int code = WEXITSTATUS(status);
  return code != 0 && code != shaderc::kExitBadStart && code != shaderc::kExitOutOfMemory &&
         code != shaderc::kExitOutOfTime && code != shaderc::kExitCompilerReport &&
         !(code > shaderc::kExitCompilerSignal && code < shaderc::kExitCompilerSignal + 65);
}

// Whether a helper that ended so while it worked on a text stopped at one of its own limits:
// its memory or the request's processor time (the exit codes it ends with there). A signal,
// SIGXCPU too, comes from outside (a user, the system's out-of-memory killer) and says nothing
// of the text: the helper ends by SIGXCPU only when the request had not used up its time.
bool OverALimit(int status) {
  return WIFEXITED(status) &&
         (WEXITSTATUS(status) == shaderc::kExitOutOfMemory || WEXITSTATUS(status) == shaderc::kExitOutOfTime);
}

// Why a helper that ended so failed the text it worked on.
std::string HelperEnd(int status) {
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == shaderc::kExitOutOfMemory)
      return "it needs more memory than the compiler may use, " + std::to_string(shaderc::kMemoryLimitMb) + " MB";
    if (code == shaderc::kExitOutOfTime)
      return "it used up the compiler's processor time, " + std::to_string(shaderc::kCpuSecondsPerText) + " s";
    if (code == shaderc::kExitCompilerReport) return "the compiler crashed";
    if (code > shaderc::kExitCompilerSignal && code < shaderc::kExitCompilerSignal + 65) {
      const int sig = code - shaderc::kExitCompilerSignal;
      const char* name = strsignal(sig);
      return "the compiler crashed: signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : "");
    }
  }
  return SysDescribeWaitStatus(status);
}

// A fault of the helper's own code: the text fails as any other, and the fault is logged. In
// the sanitizer and fuzz builds it stops this process too, so that the test or fuzz run that
// met it fails as it would for a fault in this process.
bool HelperFaulted(const std::string& where, const std::string& how, std::string* errors) {
  LogDebug("shader: the shader compiler's helper failed in its own code (%s) on %s", how.c_str(), where.c_str());
  *errors += where + ": the shader compiler's helper failed in its own code (" + how + ")\n";
  g_Stats.compilerFailures++;
  g_Stats.helperFaults++;
#ifdef VM_SANITIZED
  fprintf(stderr, "shader: the shader compiler's helper failed in its own code (%s) on %s: stopping\n", how.c_str(),
          where.c_str());
  abort();
#endif
  return false;
}

// HLSL -> SPIR-V through the helper, with the includes the compile read (name, digest) and the
// names the texts declare with a register annotation.
bool Compile(const TranslateRequest& req, std::vector<uint32_t>* spirv, IncludeDigests* includes,
             std::set<std::string>* annotated, std::string* errors) {
  const std::string where = req.sourceName + ": " + req.entry;
  auto fail = [&](const std::string& why) {
    *errors += where + ": the shader compiler failed on this text (" + why + ")\n";
    g_Stats.compilerFailures++;
    return false;
  };
  auto noCompiler = [&](const std::string& why, bool namesText) {
    *errors += (namesText ? where + ": " : std::string()) + "no shader compiler (" + why + ")\n";
    g_Stats.compilerFailures++;
    return false;
  };
  if (!g_GivenUp.empty()) return noCompiler(g_GivenUp, g_GivenUpNamesText);
  if (!g_LimitFailures.empty()) {
    const auto limited = g_LimitFailures.find(TextKey(req));
    if (limited != g_LimitFailures.end()) {
      if (IncludesUnchanged(req, limited->second.includes)) return fail(limited->second.why);
      g_LimitFailures.erase(limited);
    }
  }
  if (req.source.size() > shaderc::kMaxPreprocessed) {
    *errors += TooLarge(req.sourceName, req.source.size()) + "\n";
    g_Stats.compilerFailures++;
    return false;
  }
  std::string request = "T";
  request.reserve(req.source.size() + req.sourceName.size() + req.entry.size() + 64);
  shaderc::Put(&request, req.stage == ShaderStage::Vertex ? "V" : "P");
  shaderc::Put(&request, req.fixedFunctionFog ? "1" : "0");
  shaderc::Put(&request, req.entry);
  shaderc::Put(&request, req.sourceName);
  shaderc::Put(&request, req.source);
  char secs[32];
  snprintf(secs, sizeof secs, "%.1f", g_DeadlineMs / 1000.0);
  const auto deadlineFromNow = [] {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(g_DeadlineMs);
  };
  for (int attempt = 0;; attempt++) {
    std::string why;
    if (!StartHelper(&why)) return noCompiler(why, true);
    includes->clear();
    bool accepted = false;  // the helper has the whole request
    // The helper takes the request within the deadline (a new one starts in that time); the
    // translation then has the deadline from there, so that a slow start is not the text's.
    auto deadline = deadlineFromNow();
    g_Helper.Get().Send(request);  // a helper that is gone shows at the first Receive
    for (;;) {
      std::string message;
      const SysChildProcess::Result r = g_Helper.Get().Receive(&message, deadline, shaderc::kMaxAnswer, &why);
      if (r == SysChildProcess::Result::TimedOut) {
        if (accepted) {
          // The text ran out of time: its other entry points would too.
          g_LimitFailures[TextKey(req)] = {"on " + req.entry + ": no answer within " + secs + " s", *includes};
          return fail(std::string("no answer within ") + secs + " s");
        }
        // A helper that served before and took no more (stopped, stalled while idle) fails this
        // text alone; one that never took a request is not a compiler the text can blame: the
        // request goes to a new one, and at the second such start in a row no more are made.
        if (g_HelperServed) return fail(std::string("no answer within ") + secs + " s");
        const std::string program = "the compiler program " + HelperProgram();
        if (++g_FailedStarts >= 2) {
          GiveUp(program + " does not answer", false);
          return noCompiler(g_GivenUp, false);
        }
        LogDebug("shader: %s took no request within %s s; starting it again", program.c_str(), secs);
        break;  // once more, with a new one
      }
      if (r == SysChildProcess::Result::TooLarge) return HelperFaulted(where, why, errors);
      if (r == SysChildProcess::Result::Ended) {
        const int status = g_Helper.Get().LastStatus();
        if (!accepted && !g_HelperServed) {
          // Whatever ended it, it ended before it took its first request: it cannot serve.
          const std::string reason = "the helper ended at its start: " + why;
          if (++g_FailedStarts >= 2) {
            GiveUp(reason, true);
            return noCompiler(reason, true);
          }
          break;  // once more, with a new one
        }
        if (HelperFault(status)) return HelperFaulted(where, why, errors);
        if (accepted) {
          const std::string end = HelperEnd(status);
          if (OverALimit(status)) g_LimitFailures[TextKey(req)] = {"on " + req.entry + ": " + end, *includes};
          return fail(end);
        }
        // The request never reached a live helper (it ended while idle): once more, with a new one.
        if (attempt == 0) break;
        return noCompiler("the helper " + why + " at its start", true);
      }
      size_t at = 1;
      std::string a, b, c, d;
      const char kind = message.empty() ? 0 : message[0];
      if (kind == 'A' && message.size() == 1 && !accepted) {
        accepted = true;
        deadline = deadlineFromNow();
        g_HelperServed = true;
        g_FailedStarts = 0;
      } else if (kind == 'I' && accepted && shaderc::Get(message, &at, &a) && shaderc::Get(message, &at, &b) &&
                 shaderc::Get(message, &at, &c)) {
        std::string name, answer;
        TextDigest digest;
        if (ReadInclude(req, b.c_str(), a == "1" ? c.c_str() : nullptr, &name, &answer, &digest, errors))
          includes->emplace_back(name, digest);
        else
          answer = "0";
        g_Helper.Get().Send(answer);
      } else if (kind == 'R' && accepted && shaderc::Get(message, &at, &a) && shaderc::Get(message, &at, &b) &&
                 shaderc::Get(message, &at, &c) && c.size() % sizeof(uint32_t) == 0 &&
                 shaderc::Get(message, &at, &d)) {
        *errors += b;
        if (a != "1") return false;
        spirv->resize(c.size() / sizeof(uint32_t));
        memcpy(spirv->data(), c.data(), c.size());
        for (size_t from = 0, to; (to = d.find('\n', from)) != std::string::npos; from = to + 1)
          annotated->insert(d.substr(from, to - from));
        return true;
      } else {
        g_Helper.Get().Stop();
        return HelperFaulted(where, "an answer that makes no sense", errors);
      }
    }
  }
}

}  // namespace


TextRead ReadShaderText(const std::string& path, std::string* text, std::string* why, uint64_t most) {
  const size_t limit = (size_t)std::min<uint64_t>(most, shaderc::kMaxPreprocessed);
  FILE* f = OpenFile(path, "rb");
  if (!f) {
    *why = path + ": cannot open the file";
    return TextRead::Missing;
  }
  struct stat st = {};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    *why = path + ": cannot open the file";
    return TextRead::Missing;
  }
  if ((uint64_t)st.st_size > limit) {
    fclose(f);
    *why = (uint64_t)st.st_size > shaderc::kMaxPreprocessed ? TooLarge(path, (uint64_t)st.st_size)
                                                            : TooLargeWithTheOthers(path);
    return TextRead::TooLarge;
  }
  // As much as the file holds now (it may have grown meanwhile), up to one byte past the limit.
  const size_t start = text->size();
  size_t got = 0, room = (size_t)st.st_size + 1;
  for (;;) {
    text->resize(start + room);
    for (size_t n; got < room && (n = fread(text->data() + start + got, 1, room - got, f)) > 0;) got += n;
    if (got < room || got > limit) break;
    room = std::min(room * 2, limit + 1);
  }
  const bool failed = ferror(f) != 0;
  fclose(f);
  text->resize(start + got);
  if (failed) {
    *why = path + ": cannot read the file";
    return TextRead::Missing;
  }
  if (got > limit) {
    text->resize(start);
    *why = got > shaderc::kMaxPreprocessed ? TooLarge(path, got) : TooLargeWithTheOthers(path);
    return TextRead::TooLarge;
  }
  return TextRead::Ok;
}

bool ReadShaderSourceFile(const char* path, std::string* text, std::string* resolved, std::string* folder,
                          std::string* errors) {
  std::string why;
  if (!path || ReadShaderText(path, text, &why) != TextRead::Ok) {
    *errors += (path ? why : std::string("(null): cannot open the file")) + "\n";
    return false;
  }
  *resolved = ResolvePath(path);
  size_t slash = resolved->find_last_of('/');
  *folder = slash == std::string::npos ? std::string() : resolved->substr(0, slash);
  return true;
}

bool ResolveInclude(const std::string& header, const std::string& includer, const std::string& includeFolder,
                    std::string* resolvedPath) {
  std::vector<std::string> roots;
  std::string here = FileFolder(includer);
  if (!here.empty()) roots.push_back(here);
  if (!includeFolder.empty()) roots.push_back(includeFolder);
  for (const std::string& root : roots) {
    std::string path;
    if (!JoinDataPath(root, header, &path)) return false;
    FILE* f = OpenFile(path, "rb");
    if (f) {
      fclose(f);
      *resolvedPath = path;
      return true;
    }
  }
  return false;
}

bool ParseProfile(const char* profile, ShaderStage* stage, bool* fixedFunctionFog) {
  if (!profile) return false;
  static const char* const kProfiles[] = {"vs_1_1", "vs_2_0", "vs_2_a", "vs_3_0",
                                          "ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0"};
  std::string p = profile;
  for (char& c : p) c = (char)tolower((unsigned char)c);
  for (const char* k : kProfiles) {
    if (p == k) {
      *stage = p[0] == 'v' ? ShaderStage::Vertex : ShaderStage::Pixel;
      *fixedFunctionFog = p[3] < '3';
      return true;
    }
  }
  return false;
}

std::shared_ptr<ShaderCode> Translate(const TranslateRequest& req, std::string* errors) {
  std::string key = CacheKey(req);
  auto hit = g_Cache.find(key);
  if (hit != g_Cache.end()) {
    if (IncludesUnchanged(req, hit->second.includes)) {
      g_Stats.cacheHits++;
      return hit->second.code;
    }
    g_Cache.erase(hit);
  }
  auto start = std::chrono::steady_clock::now();
  auto finish = [&] {
    g_Stats.translations++;
    g_Stats.translateMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<uint32_t> spirv;
  IncludeDigests includes;
  std::set<std::string> annotated;
  if (!Compile(req, &spirv, &includes, &annotated, errors)) {
    finish();
    return nullptr;
  }
  auto code = std::make_shared<ShaderCode>();
  code->stage = req.stage;
  code->entry = req.entry;
  code->fixedFunctionFog = req.fixedFunctionFog;
  if (!CrossCompile(spirv, req, annotated, code.get(), errors)) {
    finish();
    return nullptr;
  }
  code->id = g_NextCodeId++;
  finish();
  g_Cache[key] = CacheEntry{code, std::move(includes)};
  return code;
}

}  // namespace shader

void ShaderClearTranslationCache() {
  shader::g_Cache.clear();
  shader::g_LimitFailures.clear();
}

void ShaderForgetCompilerFailures() {
  shader::g_LimitFailures.clear();
  shader::g_FailedStarts = 0;
  shader::g_GivenUp.clear();
}

namespace shader {

int CompilerHelperPid() {
  std::string why;
  g_Helper.Get().Ended(&why);
  return g_Helper.Get().Running() ? g_Helper.Get().Pid() : 0;
}

void StopCompilerHelper() { g_Helper.Get().Stop(); }

void SetCompilerHelperProgram(const std::string& path) {
  ResetHelperState();
  g_HelperProgram = path;
}

void SetTranslationDeadlineMs(int ms) { g_DeadlineMs = ms > 0 ? ms : kDeadlineMs; }
int TranslationDeadlineMs() { return g_DeadlineMs; }

}  // namespace shader
