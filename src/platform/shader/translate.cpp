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
#define ENABLE_HLSL 1
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "platform/files/files.h"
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

bool CompileInProcess(const TranslateRequest& req, std::vector<uint32_t>* spirv,
                      std::vector<std::pair<std::string, std::string>>* includes, std::string* errors);

// The compiler set up in this process, its built-in tables made by one small shader of each
// stage, so that every helper process starts with them made.
void InitGlslangOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    glslang::InitializeProcess();
    for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Pixel}) {
      TranslateRequest warm;
      warm.stage = stage;
      warm.entry = "main";
      warm.sourceName = "warm-up";
      warm.source = stage == ShaderStage::Vertex ? "float4 main(float4 p : POSITION) : POSITION { return p; }\n"
                                                 : "float4 main() : COLOR { return float4(0, 0, 0, 1); }\n";
      std::vector<uint32_t> spirv;
      std::vector<std::pair<std::string, std::string>> includes;
      std::string errors;
      CompileInProcess(warm, &spirv, &includes, &errors);
    }
  });
}

// ---- includes ----

// Reads an #include for the compiler: header as written, includer the including file's name
// (null for the main source). Answers the resolved name and the text, or false.
using IncludeFn = std::function<bool(const char* header, const char* includer, std::string* name, std::string* text)>;

class Includer : public glslang::TShader::Includer {
public:
  explicit Includer(IncludeFn read) : m_Read(std::move(read)) {}
  IncludeResult* includeLocal(const char* header, const char* includer, size_t) override {
    return Find(header, includer);
  }
  IncludeResult* includeSystem(const char* header, const char* includer, size_t) override {
    return Find(header, includer);
  }
  void releaseInclude(IncludeResult* result) override {
    if (!result) return;
    delete static_cast<std::string*>(result->userData);
    delete result;
  }

private:
  IncludeResult* Find(const char* header, const char* includer) {
    std::string name, text;
    if (!m_Read(header, includer, &name, &text)) return nullptr;
    auto* keep = new std::string(std::move(text));
    return new IncludeResult(name, keep->data(), keep->size(), keep);
  }

  IncludeFn m_Read;
};

// The lookup the request asks for: its reader, else beside the including file and in the
// include folder.
bool ReadInclude(const TranslateRequest& req, const char* header, const char* includer, std::string* name,
                 std::string* text) {
  if (req.reader) return req.reader(header, includer ? includer : "", name, text);
  return ResolveInclude(header, includer ? includer : req.sourceName, req.includeFolder, name) &&
         ReadFileText(*name, text);
}

// ---- the translation cache ----

struct CacheEntry {
  std::shared_ptr<ShaderCode> code;
  std::vector<std::pair<std::string, std::string>> includes;  // name, text as read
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

bool IncludesUnchanged(const TranslateRequest& r, const CacheEntry& e) {
  for (const auto& [name, text] : e.includes) {
    std::string now;
    if (r.reader) {
      std::string resolved;
      // The effect reader answers by the resolved name it gave before.
      if (!r.reader(name, r.sourceName, &resolved, &now)) return false;
    } else if (!ReadFileText(name, &now)) {
      return false;
    }
    if (now != text) return false;
  }
  return true;
}

// ---- texts the compiler does not survive ----
//
// glslang's HLSL front end goes on past its first error with parts of the tree missing, and
// some of its steps then read through a null pointer. The checks below run on the preprocessed
// text (includes read, #if applied, macros expanded) and refuse, with a message of their own,
// the shapes found to lead there; every one is an error of the file anyway.

// Identifiers, "++", "--" and single punctuation characters; numbers become "0", strings "\"";
// preprocessor lines (#line, #pragma) are skipped.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tok;
  size_t i = 0, n = text.size();
  bool lineStart = true;
  while (i < n) {
    char c = text[i];
    if (c == '\n') {
      lineStart = true;
      i++;
      continue;
    }
    if (isspace((unsigned char)c)) {
      i++;
      continue;
    }
    if (c == '#' && lineStart) {
      while (i < n && text[i] != '\n') i++;
      continue;
    }
    lineStart = false;
    if (isalpha((unsigned char)c) || c == '_') {
      size_t b = i;
      while (i < n && (isalnum((unsigned char)text[i]) || text[i] == '_')) i++;
      tok.push_back(text.substr(b, i - b));
    } else if (isdigit((unsigned char)c) || c == '.') {
      if (c == '.' && (i + 1 >= n || !isdigit((unsigned char)text[i + 1]))) {
        tok.push_back(".");
        i++;
        continue;
      }
      while (i < n && (isalnum((unsigned char)text[i]) || text[i] == '.')) i++;
      tok.push_back("0");
    } else if (c == '"') {
      i++;
      while (i < n && text[i] != '"' && text[i] != '\n') i++;
      i++;
      tok.push_back("\"");
    } else if ((c == '+' || c == '-') && i + 1 < n && text[i + 1] == c) {
      tok.push_back(std::string(2, c));
      i += 2;
    } else {
      tok.push_back(std::string(1, c));
      i++;
    }
  }
  return tok;
}

bool IsIdentifier(const std::string& t) { return isalpha((unsigned char)t[0]) || t[0] == '_'; }

// The first variable name made twice by the declarations at global scope, or "". (A constant
// redeclared with another type ends the process inside the compiler.) Function declarations
// (a name followed by "("), struct, typedef and buffer declarations add no names.
std::string GlobalDeclaredTwice(const std::vector<std::string>& tok) {
  // Index past the bracket group that opens at k ("{", "(", "[").
  auto skipGroup = [&](size_t k) {
    const std::string open = tok[k];
    const std::string close = open == "{" ? "}" : open == "(" ? ")" : "]";
    int depth = 0;
    for (; k < tok.size(); k++) {
      if (tok[k] == open) depth++;
      if (tok[k] == close && --depth == 0) return k + 1;
    }
    return tok.size();
  };
  std::set<std::string> names;
  size_t k = 0;
  while (k < tok.size()) {
    // One statement at global scope.
    const std::string& head = tok[k];
    const bool noNames = head == "struct" || head == "typedef" || head == "cbuffer" || head == "tbuffer" ||
                         head == "namespace" || head == "interface" || head == "class";
    std::vector<std::string> made;
    bool function = false, declarator = true;  // at the start of a declarator's name part
    std::string last;
    while (k < tok.size() && tok[k] != ";") {
      const std::string& t = tok[k];
      if (t == "{") {
        k = skipGroup(k);
        // A body (function, struct, buffer) that no "=" opened ends the statement, but a
        // struct's, whose declarators may follow.
        if (function || (declarator && head != "struct")) break;
        continue;
      }
      if (t == "(" || t == "[") {
        if (t == "(" && declarator && !last.empty()) function = true;
        if (declarator && !last.empty()) {
          made.push_back(last);
          declarator = false;
        }
        k = skipGroup(k);
        continue;
      }
      if (t == "<" && declarator && !last.empty()) {
        // A template argument or an annotation: skipped to its ">".
        while (k < tok.size() && tok[k] != ">" && tok[k] != ";") k++;
        if (k < tok.size() && tok[k] == ">") k++;
        continue;
      }
      if (declarator && (t == ":" || t == "=" || t == ",")) {
        if (!last.empty()) made.push_back(last);
        declarator = false;
      }
      if (t == ",") {
        declarator = true;
        last.clear();
      } else if (declarator && IsIdentifier(t)) {
        last = t;
      }
      k++;
    }
    if (k < tok.size() && tok[k] == ";") {
      if (declarator && !last.empty()) made.push_back(last);
      k++;
    }
    if (noNames || function) continue;
    for (const std::string& name : made)
      if (!names.insert(name).second) return name;
  }
  return std::string();
}

// Whether a postfix "++" or "--" stands where its value is taken: as an operand, an argument,
// a condition or a returned value. The compiler reads a null node there when the operand is
// not a variable it may change (a constant, a call, a sum). Allowed are the statement
// "x++;", the right side "= x++;" and the one increment of a for header.
bool PostfixValueTaken(const std::vector<std::string>& tok) {
  std::vector<bool> forHeader;  // per open "(": whether it opens a for header
  for (size_t k = 0; k < tok.size(); k++) {
    const std::string& t = tok[k];
    if (t == "(") {
      forHeader.push_back(k > 0 && tok[k - 1] == "for");
      continue;
    }
    if (t == ")") {
      if (!forHeader.empty()) forHeader.pop_back();
      continue;
    }
    if (t != "++" && t != "--") continue;
    if (k == 0) continue;
    const std::string& before = tok[k - 1];
    if (!IsIdentifier(before) && before != ")" && before != "]" && before != "0") continue;  // prefix
    // The start of the operand: a name or number with its members, indices, call brackets.
    size_t s = k;
    bool needPart = true;  // a name, number or bracketed group comes next (going back)
    while (s > 0) {
      const std::string& b = tok[s - 1];
      if (needPart && (b == ")" || b == "]")) {
        const std::string open = b == ")" ? "(" : "[";
        int depth = 0;
        size_t j = s - 1;
        for (;; j--) {
          if (tok[j] == b) depth++;
          if (tok[j] == open && --depth == 0) break;
          if (j == 0) return true;  // unbalanced: an error of the file in any case
        }
        s = j;
      } else if (needPart && (IsIdentifier(b) || b == "0")) {
        s--;
        needPart = false;
      } else if (!needPart && b == ".") {
        s--;
        needPart = true;
      } else {
        break;
      }
    }
    const std::string prev = s > 0 ? tok[s - 1] : ";";
    const std::string next = k + 1 < tok.size() ? tok[k + 1] : ";";
    const bool inFor = !forHeader.empty() && forHeader.back();
    // "=" of an assignment, not the end of "==", "!=", "<=" or ">=".
    const bool assigned = prev == "=" && s > 1 && tok[s - 2] != "=" && tok[s - 2] != "!" && tok[s - 2] != "<" &&
                          tok[s - 2] != ">";
    const bool statement = next == ";" && (prev == ";" || prev == "{" || prev == "}" || prev == ")" ||
                                           prev == "else" || assigned);
    const bool increment = inFor && next == ")" && prev == ";";
    if (!statement && !increment) return true;
  }
  return false;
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

// Names declared with ": register(cN)" in the texts (the main source and its includes).
std::set<std::string> AnnotatedConstants(const std::string& source,
                                         const std::vector<std::pair<std::string, std::string>>& includes) {
  static const std::regex re(R"(\b([A-Za-z_]\w*)\s*(\[[^\]]*\])?\s*:\s*register\s*\(\s*[cC]\d+\s*\))");
  std::set<std::string> names;
  auto scan = [&](const std::string& text) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
      names.insert((*it)[1].str());
  };
  scan(source);
  for (const auto& inc : includes) scan(inc.second);
  return names;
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

// ---- the compiler's steps ----
//
// glslang runs in a helper process (SysChildProcess): a text it dies on costs its translation,
// not the game. The helper is made once, after the compiler's built-in tables (InitGlslangOnce),
// and made again after it died; the includes it asks for are read here.

const EShMessages kMessages =
    (EShMessages)(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslDX9Compatible);

// What a TShader reads: the arrays it is given must outlive it.
struct ShaderInput {
  explicit ShaderInput(const TranslateRequest& req)
      : text(req.source.c_str()), length((int)req.source.size()), name(req.sourceName.c_str()) {}
  const char* text;
  int length;
  const char* name;
};

EShLanguage Language(const TranslateRequest& req) {
  return req.stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
}

void SetUp(glslang::TShader& sh, const TranslateRequest& req, ShaderInput& in) {
  sh.setStringsWithLengthsAndNames(&in.text, &in.length, &in.name, 1);
  sh.setEnvInput(glslang::EShSourceHlsl, Language(req), glslang::EShClientVulkan, 100);
  sh.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  sh.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  sh.setEntryPoint(req.entry.c_str());
  sh.setSourceEntryPoint(req.entry.c_str());
  sh.setEnvTargetHlslFunctionality1();
  // Unannotated samplers take the free registers; the block of globals keeps out of their way.
  sh.setAutoMapBindings(true);
  sh.setShiftBinding(glslang::EResUbo, 64);
  if (req.stage == ShaderStage::Pixel) sh.setPreamble("#define VPOS SV_Position\n");
}

// Includes read and #if applied. A text the preprocessor refuses is refused here: the compiler
// would go on past the error into a text it was never meant to read.
bool PreprocessHere(const TranslateRequest& req, const IncludeFn& read, std::string* preprocessed,
                    std::string* errors) {
  ShaderInput in(req);
  glslang::TShader pre(Language(req));
  SetUp(pre, req, in);
  Includer includer(read);
  if (!pre.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, kMessages, preprocessed, includer)) {
    *errors += pre.getInfoLog();
    if (errors->empty() || errors->back() != '\n') *errors += "\n";
    return false;
  }
  return true;
}

// HLSL -> SPIR-V.
bool CompileHere(const TranslateRequest& req, const IncludeFn& read, std::vector<uint32_t>* spirv,
                 std::string* errors) {
  ShaderInput in(req);
  glslang::TShader sh(Language(req));
  SetUp(sh, req, in);
  Includer includer(read);
  if (!sh.parse(GetDefaultResources(), 100, false, kMessages, includer)) {
    *errors += sh.getInfoLog();
    if (errors->empty() || errors->back() != '\n') *errors += "\n";
    return false;
  }
  glslang::TProgram program;
  program.addShader(&sh);
  if (!program.link(kMessages) || !program.mapIO()) {
    *errors += req.sourceName + ": " + req.entry + ": " + program.getInfoLog();
    if (errors->back() != '\n') *errors += "\n";
    return false;
  }
  glslang::SpvOptions options;
  options.disableOptimizer = false;  // drops unused inputs and constants, as the D3D compiler did
  spv::SpvBuildLogger logger;
  glslang::GlslangToSpv(*program.getIntermediate(Language(req)), *spirv, &logger, &options);
  if (spirv->empty()) {
    *errors += req.sourceName + ": " + req.entry + ": SPIR-V generation failed: " + logger.getAllMessages() + "\n";
    return false;
  }
  return true;
}

// The preprocessed text checked for what the compiler does not survive.
bool Survivable(const TranslateRequest& req, const std::string& preprocessed, std::string* errors) {
  const std::vector<std::string> tokens = Tokens(preprocessed);
  const std::string twice = GlobalDeclaredTwice(tokens);
  if (!twice.empty()) {
    *errors += req.sourceName + ": " + req.entry + ": the global '" + twice + "' is declared twice\n";
    return false;
  }
  if (PostfixValueTaken(tokens)) {
    *errors += req.sourceName + ": " + req.entry +
               ": the value of a postfix ++ or -- is taken (write the increment as a statement of its own)\n";
    return false;
  }
  return true;
}

// Messages between this process and the helper: a letter, then length-prefixed fields.
//   here -> helper  "T" stage fog entry sourceName includeFolder source   translate
//   helper -> here  "I" named header includer                             read an include
//   here -> helper  "1" name text | "0"                                   its answer
//   helper -> here  "P" ok log preprocessed                               preprocessed
//   here -> helper  "G" | "S"                                             go on, or stop
//   helper -> here  "R" ok log spirv                                      the result
void Put(std::string* out, const std::string& field) {
  const uint64_t n = field.size();
  out->append((const char*)&n, sizeof n);
  out->append(field);
}

bool Get(const std::string& in, size_t* at, std::string* field) {
  uint64_t n = 0;
  if (*at > in.size() || in.size() - *at < sizeof n) return false;
  memcpy(&n, in.data() + *at, sizeof n);
  *at += sizeof n;
  if (in.size() - *at < n) return false;
  field->assign(in, *at, (size_t)n);
  *at += (size_t)n;
  return true;
}

// The helper's loop: one request at a time, until this process closes the socket.
void ServeTranslations(SysChildProcess::Channel& channel) {
  std::string message;
  while (channel.Read(&message)) {
    TranslateRequest req;
    std::string stage, fog;
    size_t at = 1;
    const bool whole = !message.empty() && message[0] == 'T' && Get(message, &at, &stage) && Get(message, &at, &fog) &&
                       Get(message, &at, &req.entry) && Get(message, &at, &req.sourceName) &&
                       Get(message, &at, &req.includeFolder) && Get(message, &at, &req.source);
    req.stage = stage == "V" ? ShaderStage::Vertex : ShaderStage::Pixel;
    req.fixedFunctionFog = fog == "1";
    auto ask = [&](const char* header, const char* includer, std::string* name, std::string* text) {
      std::string q = "I", answer;
      Put(&q, includer ? "1" : "0");
      Put(&q, header ? header : "");
      Put(&q, includer ? includer : "");
      if (!channel.Write(q) || !channel.Read(&answer)) _exit(0);  // this process is gone
      size_t k = 1;
      return !answer.empty() && answer[0] == '1' && Get(answer, &k, name) && Get(answer, &k, text);
    };
    std::string preprocessed, log;
    const bool ok = whole && PreprocessHere(req, ask, &preprocessed, &log);
    std::string p = "P";
    Put(&p, ok ? "1" : "0");
    Put(&p, whole ? log : "the request is cut short\n");
    Put(&p, preprocessed);
    if (!channel.Write(p)) return;
    if (!ok) continue;
    std::string go;
    if (!channel.Read(&go)) return;
    if (go != "G") continue;
    std::vector<uint32_t> words;
    log.clear();
    const bool compiled = CompileHere(req, ask, &words, &log);
    std::string r = "R";
    Put(&r, compiled ? "1" : "0");
    Put(&r, log);
    Put(&r, std::string((const char*)words.data(), words.size() * sizeof(uint32_t)));
    if (!channel.Write(r)) return;
  }
}

SysChildProcess g_Compiler;

// The translation in this process, when no helper can be made.
bool CompileInProcess(const TranslateRequest& req, std::vector<uint32_t>* spirv,
                      std::vector<std::pair<std::string, std::string>>* includes, std::string* errors) {
  auto read = [&](const char* header, const char* includer, std::string* name, std::string* text) {
    if (!ReadInclude(req, header, includer, name, text)) return false;
    includes->emplace_back(*name, *text);
    return true;
  };
  std::string preprocessed;
  if (!PreprocessHere(req, read, &preprocessed, errors) || !Survivable(req, preprocessed, errors)) return false;
  includes->clear();
  return CompileHere(req, read, spirv, errors);
}

// HLSL -> SPIR-V through the helper, with the includes the compile read (name, text).
bool Compile(const TranslateRequest& req, std::vector<uint32_t>* spirv,
             std::vector<std::pair<std::string, std::string>>* includes, std::string* errors) {
  InitGlslangOnce();
  if (!g_Compiler.Running() && !g_Compiler.Start(ServeTranslations)) {
    static bool logged = false;
    if (!logged) LogDebug("shader: no helper process for the compiler; translating in this process");
    logged = true;
    return CompileInProcess(req, spirv, includes, errors);
  }
  std::string request = "T";
  Put(&request, req.stage == ShaderStage::Vertex ? "V" : "P");
  Put(&request, req.fixedFunctionFog ? "1" : "0");
  Put(&request, req.entry);
  Put(&request, req.sourceName);
  Put(&request, req.includeFolder);
  Put(&request, req.source);
  g_Compiler.Send(request);  // a helper that is gone shows at the first Receive
  for (;;) {
    std::string message, why, preprocessed;
    if (!g_Compiler.Receive(&message, 60, &why)) {
      *errors += req.sourceName + ": " + req.entry + ": the shader compiler failed on this text (" + why + ")\n";
      g_Stats.compilerFailures++;
      return false;
    }
    size_t at = 1;
    std::string a, b, c;
    const char kind = message.empty() ? 0 : message[0];
    if (kind == 'I' && Get(message, &at, &a) && Get(message, &at, &b) && Get(message, &at, &c)) {
      std::string name, text, answer = "0";
      if (ReadInclude(req, b.c_str(), a == "1" ? c.c_str() : nullptr, &name, &text)) {
        includes->emplace_back(name, text);
        answer = "1";
        Put(&answer, name);
        Put(&answer, text);
      }
      g_Compiler.Send(answer);
    } else if (kind == 'P' && Get(message, &at, &a) && Get(message, &at, &b) && Get(message, &at, &preprocessed)) {
      *errors += b;
      if (a != "1") return false;
      if (!Survivable(req, preprocessed, errors)) {
        g_Compiler.Send("S");
        return false;
      }
      includes->clear();
      g_Compiler.Send("G");
    } else if (kind == 'R' && Get(message, &at, &a) && Get(message, &at, &b) && Get(message, &at, &c) &&
               c.size() % sizeof(uint32_t) == 0) {
      *errors += b;
      if (a != "1") return false;
      spirv->resize(c.size() / sizeof(uint32_t));
      memcpy(spirv->data(), c.data(), c.size());
      return true;
    } else {
      g_Compiler.Stop();
      *errors += req.sourceName + ": " + req.entry + ": the shader compiler's answer makes no sense\n";
      g_Stats.compilerFailures++;
      return false;
    }
  }
}

}  // namespace


bool ReadShaderSourceFile(const char* path, std::string* text, std::string* resolved, std::string* folder,
                          std::string* errors) {
  if (!path || !ReadFileText(path, text)) {
    *errors += std::string(path ? path : "(null)") + ": cannot open the file\n";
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
    if (IncludesUnchanged(req, hit->second)) {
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
  std::vector<std::pair<std::string, std::string>> includes;
  if (!Compile(req, &spirv, &includes, errors)) {
    finish();
    return nullptr;
  }
  auto code = std::make_shared<ShaderCode>();
  code->stage = req.stage;
  code->entry = req.entry;
  code->fixedFunctionFog = req.fixedFunctionFog;
  if (!CrossCompile(spirv, req, AnnotatedConstants(req.source, includes), code.get(), errors)) {
    finish();
    return nullptr;
  }
  code->id = g_NextCodeId++;
  finish();
  g_Cache[key] = CacheEntry{code, std::move(includes)};
  return code;
}

}  // namespace shader

void ShaderClearTranslationCache() { shader::g_Cache.clear(); }
