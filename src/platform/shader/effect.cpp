// Effects: the pre-pass that takes the effect-only constructs out of an .fx source (glslang
// reads plain HLSL only) and the effect object that drives the passes on the device.
//
// The pre-pass reads techniques and passes (names, the entry points and profiles of their
// "compile" statements, render states), texture declarations, sampler_state blocks (the
// texture each sampler reads and its sampler states) and the default values of parameters,
// then blanks those constructs to spaces, keeping line ends, so the compiler's line numbers
// still point into the file. Constructs inside #if blocks are read as if they were enabled.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "platform/files/files.h"
#include "platform/shaderc/protocol.h"
#include "platform/shader/shader_local.h"
#include "platform/system/log.h"

namespace shader {
namespace {

// ---- tokens ----

struct Token {
  enum Kind { Ident, Number, String, Punct, End } kind = End;
  // The exact source text, so a string token still has its quotes and a number its suffix.
  std::string text;
  // Byte offsets into the source, end exclusive. PrePass blanks by these offsets, which works
  // because the blanked copy keeps the length of the source.
  size_t begin = 0, end = 0;
  int line = 1;
};

// Compares ASCII names without regard to case. The casts to unsigned char are needed because
// tolower is undefined for negative values, which a plain char may hold.
bool IEquals(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  return true;
}

// Splits text into tokens, skipping comments and preprocessor lines; the header names of
// #include lines go to includes.
std::vector<Token> Tokenize(const std::string& text, std::vector<std::string>* includes) {
  std::vector<Token> out;
  size_t i = 0, n = text.size();
  int line = 1;
  // True until the first token of a line. Spaces and comments leave it set, so an indented # still
  // opens a directive, while a # after other tokens becomes plain punctuation.
  bool lineStart = true;
  while (i < n) {
    char c = text[i];
    if (c == '\n') {
      line++;
      lineStart = true;
      i++;
      continue;
    }
    if (isspace((unsigned char)c)) {
      i++;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') i++;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      i += 2;
      // Line ends inside the comment are counted so that later error messages name the right line.
      // An unclosed comment runs to the last character, and the min below keeps i from passing the
      // end.
      while (i + 1 < n && !(text[i] == '*' && text[i + 1] == '/')) {
        if (text[i] == '\n') line++;
        i++;
      }
      i = std::min(n, i + 2);
      continue;
    }
    if (c == '#' && lineStart) {
      size_t start = i;
      std::string directive;
      // Gathers a whole directive, dropping each backslash and line end that continue it, so the
      // later lines of a long #define are not read as code. The closing line end is left for the
      // main loop to count.
      while (i < n && text[i] != '\n') {
        if (text[i] == '\\' && i + 1 < n && text[i + 1] == '\n') {
          line++;
          i += 2;
          continue;
        }
        directive += text[i++];
      }
      (void)start;
      size_t k = 1;
      while (k < directive.size() && isspace((unsigned char)directive[k])) k++;
      if (directive.compare(k, 7, "include") == 0) {
        // The opening character decides the closing one, so both "a.fxh" and <a.fxh> give a.fxh.
        // An include with neither form, such as one named through a macro, is passed over.
        size_t q = directive.find_first_of("\"<", k + 7);
        if (q != std::string::npos) {
          char close = directive[q] == '"' ? '"' : '>';
          size_t e = directive.find(close, q + 1);
          if (e != std::string::npos) includes->push_back(directive.substr(q + 1, e - q - 1));
        }
      }
      continue;
    }
    lineStart = false;
    Token t;
    t.begin = i;
    t.line = line;
    if (isalpha((unsigned char)c) || c == '_') {
      while (i < n && (isalnum((unsigned char)text[i]) || text[i] == '_')) i++;
      t.kind = Token::Ident;
    } else if (isdigit((unsigned char)c) || (c == '.' && i + 1 < n && isdigit((unsigned char)text[i + 1]))) {
      // Hexadecimal needs its own branch: the decimal one would stop after the 0 and leave x1F
      // behind as an identifier. A minus is not part of any number token; ParseStateValue and
      // InitValues apply it.
      if (c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
        while (i < n && isxdigit((unsigned char)text[i])) i++;
      } else {
        while (i < n && (isdigit((unsigned char)text[i]) || text[i] == '.')) i++;
        if (i < n && (text[i] == 'e' || text[i] == 'E')) {
          i++;
          if (i < n && (text[i] == '+' || text[i] == '-')) i++;
          while (i < n && isdigit((unsigned char)text[i])) i++;
        }
      }
      while (i < n && strchr("fFhHuUlL", text[i])) i++;
      t.kind = Token::Number;
    } else if (c == '"') {
      i++;
      while (i < n && text[i] != '"') {
        // Steps over the character after a backslash, so an escaped quote does not end the string.
        if (text[i] == '\\' && i + 1 < n) i++;
        if (text[i] == '\n') line++;
        i++;
      }
      i = std::min(n, i + 1);
      t.kind = Token::String;
    } else {
      i++;
      // Punctuation is one character a token, so <= arrives as two tokens and brackets can be
      // matched by comparing single characters.
      t.kind = Token::Punct;
    }
    t.end = i;
    t.text = text.substr(t.begin, t.end - t.begin);
    out.push_back(std::move(t));
  }
  // The list is never empty and ends with this token. Kind and At rely on that when they clamp an
  // index, and its offset n makes blanking an unclosed block run to the end of the text.
  Token end;
  end.kind = Token::End;
  end.begin = end.end = n;
  end.line = line;
  out.push_back(end);
  return out;
}

// ---- state tables (Direct3D 9 effect state names and values) ----

enum class ValueKind { Bool, Int, Float, Blend, Cmp, Cull, Fill, BlendOp, StencilOp, FogMode, Address, Filter };

// The words are split into one table for each kind because the same word has different numbers:
// None is 1 for culling but 0 for fog and filters, and Zero is 1 for blending but 2 for stencil
// operations.
struct NamedValue {
  const char* name;
  uint32_t value;
};
const NamedValue kBlendValues[] = {{"Zero", 1}, {"One", 2}, {"SrcColor", 3}, {"InvSrcColor", 4},
                                   {"SrcAlpha", 5}, {"InvSrcAlpha", 6}, {"DestAlpha", 7}, {"InvDestAlpha", 8},
                                   {"DestColor", 9}, {"InvDestColor", 10}, {"SrcAlphaSat", 11},
                                   {"BothSrcAlpha", 12}, {"BothInvSrcAlpha", 13}, {"BlendFactor", 14},
                                   {"InvBlendFactor", 15}};
const NamedValue kCmpValues[] = {{"Never", 1}, {"Less", 2}, {"Equal", 3}, {"LessEqual", 4},
                                 {"Greater", 5}, {"NotEqual", 6}, {"GreaterEqual", 7}, {"Always", 8}};
const NamedValue kCullValues[] = {{"None", 1}, {"CW", 2}, {"CCW", 3}};
const NamedValue kFillValues[] = {{"Point", 1}, {"Wireframe", 2}, {"Solid", 3}};
const NamedValue kBlendOpValues[] = {{"Add", 1}, {"Subtract", 2}, {"RevSubtract", 3}, {"Min", 4}, {"Max", 5}};
const NamedValue kStencilOpValues[] = {{"Keep", 1}, {"Zero", 2}, {"Replace", 3}, {"IncrSat", 4},
                                       {"DecrSat", 5}, {"Invert", 6}, {"Incr", 7}, {"Decr", 8}};
const NamedValue kFogModeValues[] = {{"None", 0}, {"Exp", 1}, {"Exp2", 2}, {"Linear", 3}};
const NamedValue kAddressValues[] = {{"Wrap", 1}, {"Mirror", 2}, {"Clamp", 3}, {"Border", 4}, {"MirrorOnce", 5}};
const NamedValue kFilterValues[] = {{"None", 0}, {"Point", 1}, {"Linear", 2}, {"Anisotropic", 3}};

// The kind decides how ParseStateValue reads the text after the equals sign and which table of
// words it may use.
struct StateName {
  const char* name;
  uint32_t state;
  ValueKind kind;
};
// A state has to be listed here to be used in a pass; PassStates reports any other name as an
// error. Those marked Int have no table of words, so ShadeMode and ColorWriteEnable, for example,
// must be given as numbers.
const StateName kRenderStates[] = {
    {"ZEnable", kGfxRsZEnable, ValueKind::Bool},
    {"FillMode", kGfxRsFillMode, ValueKind::Fill},
    {"ZWriteEnable", kGfxRsZWriteEnable, ValueKind::Bool},
    {"AlphaTestEnable", kGfxRsAlphaTestEnable, ValueKind::Bool},
    {"SrcBlend", kGfxRsSrcBlend, ValueKind::Blend},
    {"DestBlend", kGfxRsDestBlend, ValueKind::Blend},
    {"CullMode", kGfxRsCullMode, ValueKind::Cull},
    {"ZFunc", kGfxRsZFunc, ValueKind::Cmp},
    {"AlphaRef", kGfxRsAlphaRef, ValueKind::Int},
    {"AlphaFunc", kGfxRsAlphaFunc, ValueKind::Cmp},
    {"AlphaBlendEnable", kGfxRsAlphaBlendEnable, ValueKind::Bool},
    {"FogEnable", kGfxRsFogEnable, ValueKind::Bool},
    {"FogColor", kGfxRsFogColor, ValueKind::Int},
    {"FogTableMode", kGfxRsFogTableMode, ValueKind::FogMode},
    {"FogVertexMode", kGfxRsFogVertexMode, ValueKind::FogMode},
    {"FogStart", kGfxRsFogStart, ValueKind::Float},
    {"FogEnd", kGfxRsFogEnd, ValueKind::Float},
    {"FogDensity", kGfxRsFogDensity, ValueKind::Float},
    {"RangeFogEnable", kGfxRsRangeFogEnable, ValueKind::Bool},
    {"StencilEnable", kGfxRsStencilEnable, ValueKind::Bool},
    {"StencilFail", kGfxRsStencilFail, ValueKind::StencilOp},
    {"StencilZFail", kGfxRsStencilZFail, ValueKind::StencilOp},
    {"StencilPass", kGfxRsStencilPass, ValueKind::StencilOp},
    {"StencilFunc", kGfxRsStencilFunc, ValueKind::Cmp},
    {"StencilRef", kGfxRsStencilRef, ValueKind::Int},
    {"StencilMask", kGfxRsStencilMask, ValueKind::Int},
    {"StencilWriteMask", kGfxRsStencilWriteMask, ValueKind::Int},
    {"TextureFactor", kGfxRsTextureFactor, ValueKind::Int},
    {"Lighting", kGfxRsLighting, ValueKind::Bool},
    {"ColorWriteEnable", kGfxRsColorWriteEnable, ValueKind::Int},
    {"BlendOp", kGfxRsBlendOp, ValueKind::BlendOp},
    {"ScissorTestEnable", kGfxRsScissorTestEnable, ValueKind::Bool},
    {"DepthBias", kGfxRsDepthBias, ValueKind::Float},
    {"SlopeScaleDepthBias", kGfxRsSlopeScaleDepthBias, ValueKind::Float},
    {"ShadeMode", kGfxRsShadeMode, ValueKind::Int},
    {"DitherEnable", kGfxRsDitherEnable, ValueKind::Bool},
    {"SpecularEnable", kGfxRsSpecularEnable, ValueKind::Bool},
    {"MultiSampleAntialias", kGfxRsMultisampleAntialias, ValueKind::Bool},
    {"SeparateAlphaBlendEnable", kGfxRsSeparateAlphaBlendEnable, ValueKind::Bool},
    {"SrcBlendAlpha", kGfxRsSrcBlendAlpha, ValueKind::Blend},
    {"DestBlendAlpha", kGfxRsDestBlendAlpha, ValueKind::Blend},
    {"BlendOpAlpha", kGfxRsBlendOpAlpha, ValueKind::BlendOp},
};
// The same scheme for sampler_state blocks. Texture is not in the list because SamplerStates
// handles it before the lookup.
const StateName kSamplerStates[] = {
    {"AddressU", kGfxSampAddressU, ValueKind::Address},
    {"AddressV", kGfxSampAddressV, ValueKind::Address},
    {"AddressW", kGfxSampAddressW, ValueKind::Address},
    {"BorderColor", kGfxSampBorderColor, ValueKind::Int},
    {"MagFilter", kGfxSampMagFilter, ValueKind::Filter},
    {"MinFilter", kGfxSampMinFilter, ValueKind::Filter},
    {"MipFilter", kGfxSampMipFilter, ValueKind::Filter},
    {"MipMapLodBias", kGfxSampMipMapLodBias, ValueKind::Float},
    {"MaxMipLevel", kGfxSampMaxMipLevel, ValueKind::Int},
    {"MaxAnisotropy", kGfxSampMaxAnisotropy, ValueKind::Int},
    {"SRGBTexture", kGfxSampSrgbTexture, ValueKind::Bool},
};

template <size_t N>
bool LookupValue(const NamedValue (&table)[N], const std::string& text, uint32_t* value) {
  for (const NamedValue& v : table)
    if (IEquals(text, v.name)) {
      *value = v.value;
      return true;
    }
  return false;
}

// Success means that at least one character was read, so a suffix does no harm: 1.5f gives 1.5. A
// double holds each 32-bit colour exactly, for instance 0xFF000000 as 4278190080.
bool ParseNumber(const std::string& t, double* out) {
  const char* s = t.c_str();
  char* end = nullptr;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    *out = (double)strtoull(s, &end, 16);
  else
    *out = strtod(s, &end);
  return end != s;
}

// The value of a state from its tokens (parentheses allowed, a leading minus for numbers).
bool ParseStateValue(ValueKind kind, const std::vector<Token>& v, uint32_t* out) {
  // Parentheses are dropped wherever they stand, so (-1) is read like -1. After the sign is taken
  // off, exactly one token must be left, which turns away an expression such as A | B.
  std::vector<const Token*> t;
  for (const Token& k : v)
    if (!(k.kind == Token::Punct && (k.text == "(" || k.text == ")"))) t.push_back(&k);
  bool negative = false;
  if (!t.empty() && t[0]->kind == Token::Punct && t[0]->text == "-") {
    negative = true;
    t.erase(t.begin());
  }
  if (t.size() != 1) return false;
  const std::string& s = t[0]->text;
  if (t[0]->kind == Token::Number) {
    double d;
    if (!ParseNumber(s, &d)) return false;
    if (negative) d = -d;
    // A Float state carries the bit pattern of the float in its 32 bits, so 1.0 becomes
    // 0x3F800000. Other kinds convert through int64_t, which lets -1 become 0xFFFFFFFF and keeps
    // large unsigned values whole. A number is taken as it is even for a kind with a table:
    // CullMode = 2 means CW.
    if (kind == ValueKind::Float) {
      float f = (float)d;
      memcpy(out, &f, 4);
    } else {
      *out = (uint32_t)(int64_t)d;
    }
    return true;
  }
  if (t[0]->kind != Token::Ident) return false;
  // The two words work for all kinds but Float, as 1 and 0, and are tested before the tables.
  if (IEquals(s, "true")) {
    *out = 1;
    return kind != ValueKind::Float;
  }
  if (IEquals(s, "false")) {
    *out = 0;
    return kind != ValueKind::Float;
  }
  switch (kind) {
    case ValueKind::Blend: return LookupValue(kBlendValues, s, out);
    case ValueKind::Cmp: return LookupValue(kCmpValues, s, out);
    case ValueKind::Cull: return LookupValue(kCullValues, s, out);
    case ValueKind::Fill: return LookupValue(kFillValues, s, out);
    case ValueKind::BlendOp: return LookupValue(kBlendOpValues, s, out);
    case ValueKind::StencilOp: return LookupValue(kStencilOpValues, s, out);
    case ValueKind::FogMode: return LookupValue(kFogModeValues, s, out);
    case ValueKind::Address: return LookupValue(kAddressValues, s, out);
    case ValueKind::Filter: return LookupValue(kFilterValues, s, out);
    default: return false;
  }
}

// ---- what the pre-pass reads ----

struct PassInfo {
  std::string name;
  // An empty entry means that the pass has no shader for that stage, and the profile is then not
  // looked at.
  std::string vsEntry, vsProfile, psEntry, psProfile;
  // State and value pairs in source order. A state written twice stays twice, and the later value
  // wins when BeginPass applies them in turn.
  std::vector<std::pair<uint32_t, uint32_t>> states;
};
struct TechniqueInfo {
  std::string name;
  std::vector<PassInfo> passes;
};
struct SamplerInfo {
  std::string texture;  // the texture parameter it reads ("" none)
  std::vector<std::pair<uint32_t, uint32_t>> states;
};
struct ParamInfo {
  bool texture = false;
  std::vector<float> defaults;  // D3DX layout, empty when none was given
};
// One object gathers the results of the effect and of its includes. The effect itself is read
// first, so its techniques come before any that an include declares, and technique 0 is the one
// selected at the start.
struct EffectInfo {
  std::vector<TechniqueInfo> techniques;
  std::map<std::string, SamplerInfo> samplers;
  std::map<std::string, ParamInfo> params;
};

// A reader that makes one walk over the tokens. Each handler takes the index of the first token of
// a construct and returns the index after it, so it must always move forward or Run would not end.
// The first error clears m_Ok, which stops the walk. Source text is changed only in m_Blanked,
// never in the text that the token offsets refer to.
class PrePass {
public:
  PrePass(const std::string& text, const std::string& name, EffectInfo* info, std::string* errors)
      : m_Text(text), m_Name(name), m_Info(info), m_Errors(errors) {}

  // Reads the text, blanks the effect constructs; false after errors.
  bool Run(std::vector<std::string>* includes) {
    m_Tok = Tokenize(m_Text, includes);
    m_Blanked = m_Text;
    size_t i = 0;
    while (Kind(i) != Token::End && m_Ok) i = TopLevel(i);
    return m_Ok;
  }
  const std::string& Blanked() const { return m_Blanked; }

private:
  // An index past the end is clamped to the End token, so the handlers can look several tokens
  // ahead without checking the length.
  Token::Kind Kind(size_t i) const { return m_Tok[std::min(i, m_Tok.size() - 1)].kind; }
  const Token& At(size_t i) const { return m_Tok[std::min(i, m_Tok.size() - 1)]; }
  bool IsPunct(size_t i, const char* p) const { return Kind(i) == Token::Punct && At(i).text == p; }

  void Error(size_t i, const std::string& message) {
    *m_Errors += m_Name + ":" + std::to_string(At(i).line) + ": " + message + "\n";
    m_Ok = false;
  }
  // Replaces characters one for one and leaves carriage returns and line feeds alone, so neither
  // offsets nor line numbers shift.
  void Blank(size_t from, size_t to) {
    for (size_t k = from; k < to && k < m_Blanked.size(); k++)
      if (m_Blanked[k] != '\n' && m_Blanked[k] != '\r') m_Blanked[k] = ' ';
  }
  // Index of the token that closes the bracket at i ({, (, [, <), or the end token.
  size_t Match(size_t i) const {
    // Counts only the kind of bracket it started on: for { { } } it goes to depth 2 and returns
    // the fourth token. Other brackets in between are not checked.
    const std::string open = At(i).text;
    const char* close = open == "{" ? "}" : open == "(" ? ")" : open == "[" ? "]" : ">";
    int depth = 0;
    for (size_t k = i; Kind(k) != Token::End; k++) {
      if (Kind(k) != Token::Punct) continue;
      if (At(k).text == open) depth++;
      if (At(k).text == close && --depth == 0) return k;
    }
    return m_Tok.size() - 1;
  }
  // Skips to the ';' that ends a statement at depth 0 (brackets skipped); returns its index.
  // Before an initialiser, '<' opens annotations or template arguments (which may hold ';').
  size_t StatementEnd(size_t i) const {
    // After an equals sign a < may be a comparison with no partner, and matching it could run past
    // the end of the statement. That is why the flag turns this case off.
    bool initialiser = false;
    for (size_t k = i; Kind(k) != Token::End; k++) {
      if (IsPunct(k, "=")) initialiser = true;
      if (Kind(k) == Token::Punct && (At(k).text == "{" || At(k).text == "(" || At(k).text == "[" ||
                                      (!initialiser && At(k).text == "<"))) {
        // Lands on the closing bracket and the loop steps past it, so a semicolon inside braces
        // does not end the statement.
        k = Match(k);
        continue;
      }
      if (IsPunct(k, ";")) return k;
    }
    return m_Tok.size() - 1;
  }

  size_t TopLevel(size_t i) {
    const Token& t = At(i);
    if (t.kind == Token::Punct) {
      // A block met here belongs to no construct known to the walk. It is skipped whole, so
      // nothing inside it is taken for a global declaration.
      if (t.text == "{") return Match(i) + 1;
      return i + 1;
    }
    if (t.kind != Token::Ident) return i + 1;
    if (IEquals(t.text, "technique") || IEquals(t.text, "technique9")) return Technique(i);
    if (IEquals(t.text, "texture") || IEquals(t.text, "texture1D") || IEquals(t.text, "texture2D") ||
        IEquals(t.text, "texture3D") || IEquals(t.text, "textureCUBE")) {
      // The declaration is blanked up to and including its semicolon, but the name is kept in
      // params. That is how HasParameter can still find a texture the compiler no longer sees.
      size_t end = StatementEnd(i);
      if (Kind(i + 1) == Token::Ident) m_Info->params[At(i + 1).text].texture = true;
      Blank(t.begin, At(end).end);
      return end + 1;
    }
    if (t.text == "sampler" || t.text == "sampler1D" || t.text == "sampler2D" || t.text == "sampler3D" ||
        t.text == "samplerCUBE")
      return Sampler(i);
    // Moves to the closing brace and then to the semicolon, so variables declared right after the
    // body are passed over as well. Members are not recorded as parameters.
    if (t.text == "struct") {
      size_t k = i;
      while (Kind(k) != Token::End && !IsPunct(k, "{") && !IsPunct(k, ";")) k++;
      if (IsPunct(k, "{")) k = Match(k);
      return StatementEnd(k) + 1;
    }
    if (t.text == "typedef") return StatementEnd(i) + 1;
    // The buffer ends at its brace, since no semicolon has to follow. Its members stay in the text
    // for the compiler but do not enter params.
    if (t.text == "cbuffer" || t.text == "tbuffer") {
      size_t k = i;
      while (Kind(k) != Token::End && !IsPunct(k, "{")) k++;
      return Match(k) + 1;
    }
    return Declaration(i);
  }

  // A function (skipped) or a global declaration (parameters and their defaults recorded).
  size_t Declaration(size_t i) {
    // A function: an identifier directly followed by '(' before any ';', '=' or '{'.
    for (size_t k = i; Kind(k) != Token::End; k++) {
      // One of these before any parenthesis means a variable. In float4 main(float2 uv :
      // TEXCOORD0) : COLOR the parenthesis comes first, so the colons of a function do not reach
      // this test.
      if (IsPunct(k, ";") || IsPunct(k, "=") || IsPunct(k, "{") || IsPunct(k, ":") || IsPunct(k, "[")) break;
      if (IsPunct(k, "<")) {
        k = Match(k);
        continue;
      }
      if (IsPunct(k, "(") && k > i && Kind(k - 1) == Token::Ident) {
        size_t close = Match(k);
        // Passes over what stands between the parameters and the body, such as a return semantic.
        // A semicolon found first means a prototype, which ends there.
        size_t j = close + 1;
        while (Kind(j) != Token::End && !IsPunct(j, "{") && !IsPunct(j, ";")) j++;
        return IsPunct(j, "{") ? Match(j) + 1 : j + 1;
      }
    }
    size_t end = StatementEnd(i);
    ReadGlobal(i, end);
    return end + 1;
  }

  void ReadGlobal(size_t from, size_t end) {
    static const char* const kModifiers[] = {"uniform", "extern", "shared", "volatile", "row_major",
                                             "column_major", "precise", "nointerpolation", "inline"};
    size_t k = from;
    // Globals marked static or const are still parsed, to find their end, but are not recorded, so
    // they are not effect parameters.
    bool parameter = true;
    for (;; k++) {
      if (Kind(k) != Token::Ident) break;
      const std::string& s = At(k).text;
      if (s == "static" || s == "const") {
        parameter = false;
        continue;
      }
      bool modifier = false;
      for (const char* m : kModifiers) modifier = modifier || s == m;
      if (!modifier) break;
    }
    if (Kind(k) != Token::Ident) return;
    std::string type = At(k).text;
    k++;
    if (IsPunct(k, "<")) k = Match(k) + 1;  // vector<float, 4> and the like: no defaults
    uint32_t size = TypeSize(type);
    // Declarators: name [array] [: ...] [<annotations>] [= init], separated by commas.
    while (k < end && Kind(k) == Token::Ident) {
      std::string name = At(k).text;
      k++;
      // Only a single literal number between the brackets sets the count: float4 c[3] gives 3. Any
      // other size leaves 1, which then limits how many default values are kept.
      uint32_t elements = 1;
      if (IsPunct(k, "[")) {
        size_t close = Match(k);
        double d;
        if (close == k + 2 && Kind(k + 1) == Token::Number && ParseNumber(At(k + 1).text, &d)) elements = (uint32_t)d;
        k = close + 1;
      }
      // Passes over a semantic, a register and annotations. Jumping over whole bracket pairs keeps
      // a comma inside an annotation from being taken for the next declarator.
      while (k < end && !IsPunct(k, "=") && !IsPunct(k, ",")) {
        if (IsPunct(k, "<") || IsPunct(k, "(")) k = Match(k);
        k++;
      }
      std::vector<float> values;
      if (IsPunct(k, "=")) {
        k++;
        size_t stop = k;
        // Only a comma outside brackets ends the initialiser, so float3 a = float3(1, 2, 3), b = 4
        // splits after the closing parenthesis.
        while (stop < end && !IsPunct(stop, ",")) {
          if (IsPunct(stop, "{") || IsPunct(stop, "(")) stop = Match(stop);
          stop++;
        }
        values = InitValues(k, stop);
        k = stop;
      }
      if (parameter) {
        // The entry is made even when there is no default. ShaderCreateEffectFromSource copies all
        // these names to declared, so a parameter without a default is still known.
        ParamInfo& p = m_Info->params[name];
        if (!values.empty() && size > 0) {
          uint32_t total = size * elements;
          if (values.size() == 1) values.assign(total, values[0]);
          // Fits a list to the declared size: float4 c = {1, 2} becomes 1, 2, 0, 0, and surplus
          // numbers are cut.
          values.resize(total, 0.0f);
        }
        p.defaults = values;
      }
      if (IsPunct(k, ",")) k++;
    }
  }

  // Components of a type named like float, float3, float4x4, half2, int, bool3, matrix;
  // 0 when unknown (a structure).
  static uint32_t TypeSize(const std::string& type) {
    if (type == "matrix") return 16;
    if (type == "vector") return 4;
    static const char* const kBases[] = {"float", "half", "double", "int", "uint", "bool", "dword", "min16float"};
    for (const char* b : kBases) {
      size_t n = strlen(b);
      if (type.compare(0, n, b) != 0) continue;
      // What follows the base name gives the size: float3x4 leaves 3x4 and so 12, and int2 leaves
      // 2. A name that merely starts like a base, such as floatData, matches no form and ends at
      // 0.
      std::string rest = type.substr(n);
      if (rest.empty()) return 1;
      if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') return (uint32_t)(rest[0] - '0');
      if (rest.size() == 3 && rest[1] == 'x' && rest[0] >= '1' && rest[0] <= '4' && rest[2] >= '1' && rest[2] <= '4')
        return (uint32_t)((rest[0] - '0') * (rest[2] - '0'));
    }
    return 0;
  }

  // The numbers of an initialiser in order (type names, brackets and commas skipped).
  std::vector<float> InitValues(size_t from, size_t to) const {
    std::vector<float> v;
    bool negative = false;
    for (size_t k = from; k < to; k++) {
      const Token& t = At(k);
      if (t.kind == Token::Punct && t.text == "-") {
        negative = true;
        continue;
      }
      double d;
      if (t.kind == Token::Number && ParseNumber(t.text, &d)) {
        v.push_back((float)(negative ? -d : d));
      } else if (t.kind == Token::Ident && (t.text == "true" || t.text == "false")) {
        v.push_back(t.text == "true" ? 1.0f : 0.0f);
      }
      // The sign lasts for one token only: in float4(1, -2, 3, 4) it is cleared once -2 is stored,
      // so 3 stays positive.
      negative = false;
    }
    return v;
  }

  // sampler2D name [: register(sN)] [= sampler_state { ... }] ;
  size_t Sampler(size_t i) {
    size_t end = StatementEnd(i);
    if (Kind(i + 1) != Token::Ident) return end + 1;
    std::string name = At(i + 1).text;
    // A sampler without an initialiser gets an entry as well, with no texture and no states.
    // Upload then finds nothing to set for it and leaves the unit as it is.
    SamplerInfo& info = m_Info->samplers[name];
    for (size_t k = i + 2; k < end; k++) {
      if (!IsPunct(k, "=")) continue;
      if (!(Kind(k + 1) == Token::Ident && IEquals(At(k + 1).text, "sampler_state") && IsPunct(k + 2, "{"))) {
        Error(k, "sampler " + name + ": only sampler_state { ... } initialisers are supported");
        return end + 1;
      }
      size_t close = Match(k + 2);
      SamplerStates(k + 3, close, name, &info);
      // Blanks from the equals sign to the closing brace only. The type, name, register and
      // semicolon have to stay, because the shader code still refers to the sampler.
      Blank(At(k).begin, At(close).end);
      break;
    }
    return end + 1;
  }

  void SamplerStates(size_t from, size_t to, const std::string& sampler, SamplerInfo* info) {
    size_t k = from;
    while (k < to && m_Ok) {
      size_t end = k;
      while (end < to && !IsPunct(end, ";")) end++;
      // An empty statement, as left by two semicolons in a row, is allowed.
      if (end == k) {
        k++;
        continue;
      }
      if (Kind(k) != Token::Ident || !IsPunct(k + 1, "=")) {
        Error(k, "sampler " + sampler + ": expected 'State = value;'");
        return;
      }
      const std::string& state = At(k).text;
      // The tokens between the equals sign and the semicolon. They are copied, so ParseStateValue
      // sees this one value and cannot read into the next statement.
      std::vector<Token> value(m_Tok.begin() + (long)k + 2, m_Tok.begin() + (long)end);
      if (IEquals(state, "Texture")) {
        // Looks only at identifiers, so <name> and (name) both work without handling the brackets.
        // If there were several, the last would be kept.
        for (const Token& t : value)
          if (t.kind == Token::Ident) info->texture = t.text;
      } else {
        const StateName* found = nullptr;
        for (const StateName& s : kSamplerStates)
          if (IEquals(state, s.name)) found = &s;
        uint32_t v = 0;
        if (!found) {
          Error(k, "sampler " + sampler + ": unknown sampler state " + state);
          return;
        }
        if (!ParseStateValue(found->kind, value, &v)) {
          Error(k, "sampler " + sampler + ": bad value for " + state);
          return;
        }
        info->states.emplace_back(found->state, v);
      }
      k = end + 1;
    }
  }

  // technique name <annotations> { pass name <annotations> { states } ... }
  size_t Technique(size_t i) {
    TechniqueInfo tech;
    size_t k = i + 1;
    // The name may be left out and is then empty. The same holds for a pass.
    if (Kind(k) == Token::Ident) tech.name = At(k++).text;
    if (IsPunct(k, "<")) k = Match(k) + 1;
    if (!IsPunct(k, "{")) {
      Error(k, "technique " + tech.name + ": expected '{'");
      return k + 1;
    }
    size_t close = Match(k);
    k++;
    while (k < close && m_Ok) {
      if (Kind(k) == Token::Ident && IEquals(At(k).text, "pass")) {
        PassInfo pass;
        k++;
        if (Kind(k) == Token::Ident) pass.name = At(k++).text;
        if (IsPunct(k, "<")) k = Match(k) + 1;
        if (!IsPunct(k, "{")) {
          Error(k, "pass " + pass.name + ": expected '{'");
          break;
        }
        size_t passClose = Match(k);
        // Gets the range between the braces, both excluded, so PassStates needs no check for the
        // closing one.
        PassStates(k + 1, passClose, &pass);
        tech.passes.push_back(std::move(pass));
        k = passClose + 1;
      } else if (IsPunct(k, ";")) {
        k++;
      } else {
        Error(k, "technique " + tech.name + ": expected 'pass'");
        break;
      }
    }
    // Nothing of a technique is meant for the compiler, so it is blanked from the keyword through
    // its closing brace.
    Blank(At(i).begin, At(close).end);
    m_Info->techniques.push_back(std::move(tech));
    return close + 1;
  }

  void PassStates(size_t from, size_t to, PassInfo* pass) {
    size_t k = from;
    while (k < to && m_Ok) {
      size_t end = k;
      while (end < to && !IsPunct(end, ";")) end++;
      if (end == k) {
        k++;
        continue;
      }
      if (Kind(k) != Token::Ident) {
        Error(k, "pass " + pass->name + ": expected 'State = value;'");
        return;
      }
      const std::string& state = At(k).text;
      size_t eq = k + 1;
      if (IsPunct(eq, "[")) eq = Match(eq) + 1;
      if (!IsPunct(eq, "=")) {
        Error(k, "pass " + pass->name + ": expected '=' after " + state);
        return;
      }
      // The two shader assignments are taken out first because they have no entry in kRenderStates
      // and their value is a compile statement, not a number or a word.
      bool vertex = IEquals(state, "VertexShader");
      if (vertex || IEquals(state, "PixelShader")) {
        std::string* entry = vertex ? &pass->vsEntry : &pass->psEntry;
        std::string* profile = vertex ? &pass->vsProfile : &pass->psProfile;
        size_t v = eq + 1;
        // NULL clears the entry, which also undoes an earlier assignment in the same pass.
        if (Kind(v) == Token::Ident && (IEquals(At(v).text, "NULL"))) {
          entry->clear();
        } else if (Kind(v) == Token::Ident && At(v).text == "compile" && Kind(v + 1) == Token::Ident &&
                   Kind(v + 2) == Token::Ident && IsPunct(v + 3, "(")) {
          // Holds only when the closing parenthesis directly follows the opening one. Any argument
          // between them is reported, since a compile request carries just an entry point and a
          // profile.
          if (Match(v + 3) != v + 4) {
            Error(v, "pass " + pass->name + ": compile with arguments (" + At(v + 2).text + ") is not supported");
            return;
          }
          *profile = At(v + 1).text;
          *entry = At(v + 2).text;
        } else {
          Error(v, "pass " + pass->name + ": " + state + " must be 'compile <profile> <entry>()' or NULL");
          return;
        }
      } else {
        const StateName* found = nullptr;
        for (const StateName& s : kRenderStates)
          if (IEquals(state, s.name)) found = &s;
        if (!found) {
          Error(k, "pass " + pass->name + ": the state " + state + " is not supported");
          return;
        }
        std::vector<Token> value(m_Tok.begin() + (long)eq + 1, m_Tok.begin() + (long)end);
        uint32_t v = 0;
        if (!ParseStateValue(found->kind, value, &v)) {
          Error(k, "pass " + pass->name + ": bad value for " + state);
          return;
        }
        // Stored in the order read, and already converted, so BeginPass can hand the values to the
        // device without parsing anything.
        pass->states.emplace_back(found->state, v);
      }
      k = end + 1;
    }
  }

  // A reference, not a copy: the text given to the constructor must outlive the object, or at
  // least its call to Run.
  const std::string& m_Text;
  std::string m_Name;
  EffectInfo* m_Info;
  std::string* m_Errors;
  std::vector<Token> m_Tok;
  std::string m_Blanked;
  bool m_Ok = true;
};

struct EffectPass {
  HlslShader* vs = nullptr;  // borrowed from Impl::shaders
  HlslShader* ps = nullptr;
  // A copy of the pairs from PassInfo, since the parse results are gone once the effect has been
  // created.
  std::vector<std::pair<uint32_t, uint32_t>> states;
};
struct EffectTechnique {
  std::string name;
  std::vector<EffectPass> passes;
};
struct Param {
  std::vector<float> data;
  // Tells ShaderConstantTable::Write how to index data. Defaults read from the source keep Packed;
  // a setter replaces it with its own layout.
  ShaderConstantTable::Input layout = ShaderConstantTable::Input::Packed;
  GfxTexture* texture = nullptr;
  // Speaks for data only. A parameter that has just a texture keeps this false, so Upload writes
  // no constant for it and GetValue reports none.
  bool hasValue = false;
};

}  // namespace
}  // namespace shader

using namespace shader;

struct ShaderEffect::Impl {
  std::vector<EffectTechnique> techniques;
  // Index into techniques. It can start at 0 because creation fails for an effect that has no
  // technique.
  int current = 0;
  std::map<std::string, SamplerInfo> samplers;
  // Names found in the source. params is no substitute, as it lacks those without a default and
  // gains any name a caller sets.
  std::set<std::string> declared;
  std::map<std::string, Param> params;
  std::vector<HlslShader*> shaders;  // owned
  bool begun = false;
  // Index of the pass now open, or -1 between passes.
  int pass = -1;
  HlslShader* savedVs = nullptr;
  HlslShader* savedPs = nullptr;
  // Device values from before the effect changed them, filled on first change and put back by End.
  // The sampler map is keyed by unit and state, the texture map by unit.
  std::map<uint32_t, uint32_t> savedRender;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> savedSampler;
  std::map<uint32_t, GfxTexture*> savedTexture;

  Param& Set(const char* name, const float* v, uint32_t count, ShaderConstantTable::Input layout) {
    Param& p = params[name];
    // A shorter write in the same layout changes only the front and keeps the tail: after
    // SetFloatArray with 8 values, SetFloat replaces the first and leaves the other 7. A new
    // layout replaces everything, because the old numbers would be indexed in a different way.
    if (p.hasValue && p.layout == layout && p.data.size() > count) {
      std::copy(v, v + count, p.data.begin());
    } else {
      p.data.assign(v, v + count);
    }
    p.layout = layout;
    p.hasValue = true;
    return p;
  }

  // Sends the stored parameters to the device for both shaders of the open pass, and does nothing
  // between passes. Setters only store values, so a change made inside a pass reaches the device
  // through CommitChanges.
  void Upload() {
    if (pass < 0) return;
    const EffectPass& ps = techniques[(size_t)current].passes[(size_t)pass];
    for (HlslShader* s : {ps.vs, ps.ps}) {
      if (!s) continue;
      const ShaderConstantTable& table = s->table;
      for (size_t i = 0; i < table.Count(); i++) {
        const ShaderConstantDesc& c = table.Constant(i);
        if (c.klass == ShaderConstantClass::Sampler) {
          auto si = samplers.find(c.name);
          if (si == samplers.end()) continue;
          uint32_t unit = c.registerIndex;
          if (!si->second.texture.empty()) {
            // The check keeps the first value saved. Without it a second pass would save the
            // texture set by the first, and End would restore that one instead of the caller's.
            if (!savedTexture.count(unit)) savedTexture[unit] = GfxGetTexture(unit);
            // A texture parameter that was never set clears the unit, so the pass does not sample
            // what an earlier draw left there.
            auto pi = params.find(si->second.texture);
            GfxSetTexture(unit, pi == params.end() ? nullptr : pi->second.texture);
          }
          for (const auto& [state, value] : si->second.states) {
            auto key = std::make_pair(unit, state);
            if (!savedSampler.count(key)) savedSampler[key] = GfxGetSamplerState(unit, state);
            GfxSetSamplerState(unit, state, value);
          }
          continue;
        }
        auto pi = params.find(c.name);
        // Without a value the constant is not written, and its registers keep what they held
        // before.
        if (pi == params.end() || !pi->second.hasValue) continue;
        table.Write(c, pi->second.data.data(), (uint32_t)pi->second.data.size(), pi->second.layout);
      }
    }
  }
};

ShaderEffect::ShaderEffect() : m(new Impl) {}
ShaderEffect::~ShaderEffect() {
  // End comes first: it restores the device and the caller's shaders while the effect's own
  // shaders still exist. Releasing them afterwards then finds them unbound, unless the caller had
  // bound them before Begin.
  if (m->begun) End();
  for (HlslShader* s : m->shaders) ShaderRelease(s);
  delete m;
}

namespace {

// Loads the includes of an effect recursively, each through the pre-pass; texts maps the
// resolved path to the blanked text. *used counts the bytes of the effect and the includes
// read so far: together they may not pass what the shader compiler takes, as the compiler
// would find once it put them into one text.
bool LoadEffectIncludes(const std::vector<std::string>& headers, const std::string& includer,
                        const std::string& includeFolder, int depth, EffectInfo* info,
                        std::map<std::string, std::string>* texts, uint64_t* used, std::string* errors) {
  for (const std::string& h : headers) {
    std::string path, text;
    if (!ResolveInclude(h, includer, includeFolder, &path)) continue;  // the compiler reports it
    // Each file is read once. Its path is entered before its own includes are followed, so two
    // headers that include each other do not recurse without end.
    if (texts->count(path)) continue;
    std::string why;
    // The test avoids an unsigned subtraction below zero, which would wrap round to a huge
    // allowance.
    const uint64_t room = *used < shaderc::kMaxPreprocessed ? shaderc::kMaxPreprocessed - *used : 0;
    // The first level has depth 1, so 16 levels of nesting are read and a file at level 17 is
    // reported as unreadable.
    const TextRead read = depth > 16 ? TextRead::Missing : ReadShaderText(path, &text, &why, room);
    if (read == TextRead::TooLarge) {
      *errors += why + "\n";
      return false;
    }
    *used += text.size();
    if (read != TextRead::Ok) {
      *errors += includer + ": cannot read the include " + h + "\n";
      return false;
    }
    // Each file has its own reader and blanked text, while info is shared, so parameters and
    // techniques declared in a header count for the whole effect.
    PrePass pre(text, path, info, errors);
    std::vector<std::string> nested;
    if (!pre.Run(&nested)) return false;
    (*texts)[path] = pre.Blanked();
    if (!LoadEffectIncludes(nested, path, includeFolder, depth + 1, info, texts, used, errors)) return false;
  }
  return true;
}

}  // namespace

bool ShaderCreateEffectFromSource(const std::string& source, const char* sourceName, const char* includeFolder,
                                  ShaderEffect** out, std::string* errors) {
  std::string ignored;
  if (!errors) errors = &ignored;
  if (!out) return false;
  *out = nullptr;
  std::string name = sourceName ? sourceName : "effect";
  std::string folder = includeFolder ? includeFolder : "";
  EffectInfo info;
  PrePass pre(source, name, &info, errors);
  std::vector<std::string> headers;
  if (!pre.Run(&headers)) return false;
  // Shared ownership, because the include reader below captures it by value and is copied into
  // each compile request.
  auto texts = std::make_shared<std::map<std::string, std::string>>();
  uint64_t used = source.size();
  if (!LoadEffectIncludes(headers, name, folder, 1, &info, texts.get(), &used, errors)) return false;
  if (info.techniques.empty()) {
    *errors += name + ": the effect has no technique\n";
    return false;
  }
  // The compiler reads the blanked includes.
  IncludeReader reader = [texts, folder](const std::string& header, const std::string& includer,
                                         std::string* resolved, std::string* text) {
    std::string path;
    // The header may already be a resolved path, so it is looked up as it stands before it is
    // resolved against the includer.
    if (texts->count(header)) {
      path = header;
    } else if (!ResolveInclude(header, includer, folder, &path)) {
      return false;
    }
    auto it = texts->find(path);
    // Only files that went through the pre-pass are served. Reading another from disk here would
    // give the compiler effect syntax that had not been blanked.
    if (it == texts->end()) return false;
    *resolved = path;
    *text = it->second;
    return true;
  };

  ShaderEffect* effect = new ShaderEffect();
  std::map<std::string, HlslShader*> compiled;  // "profile entry" -> shader
  auto compile = [&](const std::string& entry, const std::string& profile) -> HlslShader* {
    std::string key = profile + " " + entry;
    auto it = compiled.find(key);
    // Passes naming the same entry and profile share one shader. Failures are stored as null and
    // found here too, so the same error is not reported once for each pass.
    if (it != compiled.end()) return it->second;
    ShaderStage stage;
    bool fog;
    if (!ParseProfile(profile.c_str(), &stage, &fog)) {
      *errors += name + ": unknown profile " + profile + " for " + entry + "\n";
      compiled[key] = nullptr;
      return nullptr;
    }
    TranslateRequest req;
    req.source = pre.Blanked();
    req.sourceName = name;
    req.includeFolder = folder;
    req.entry = entry;
    req.stage = stage;
    req.fixedFunctionFog = fog;
    req.reader = reader;
    std::shared_ptr<ShaderCode> code = Translate(req, errors);
    HlslShader* s = code ? MakeShader(std::move(code)) : nullptr;
    // The effect owns the shader from this moment, so deleting the effect after a later failure
    // releases it as well.
    if (s) effect->m->shaders.push_back(s);
    compiled[key] = s;
    return s;
  };
  // A failure is noted but the loops go on, so one attempt collects the errors of all passes.
  bool ok = true;
  for (const TechniqueInfo& t : info.techniques) {
    EffectTechnique tech;
    tech.name = t.name;
    for (const PassInfo& p : t.passes) {
      EffectPass pass;
      pass.states = p.states;
      if (!p.vsEntry.empty() && !(pass.vs = compile(p.vsEntry, p.vsProfile))) ok = false;
      if (!p.psEntry.empty() && !(pass.ps = compile(p.psEntry, p.psProfile))) ok = false;
      // The stage comes from the profile, not from the assignment, so PixelShader = compile vs_3_0
      // main() compiles and has to be caught here.
      if (pass.ps && ShaderGetStage(pass.ps) != ShaderStage::Pixel) {
        *errors += name + ": technique " + t.name + ": PixelShader compiled with a vertex profile\n";
        ok = false;
      }
      if (pass.vs && ShaderGetStage(pass.vs) != ShaderStage::Vertex) {
        *errors += name + ": technique " + t.name + ": VertexShader compiled with a pixel profile\n";
        ok = false;
      }
      tech.passes.push_back(pass);
    }
    effect->m->techniques.push_back(std::move(tech));
  }
  if (!ok) {
    delete effect;
    return false;
  }
  effect->m->samplers = info.samplers;
  for (const auto& [pname, p] : info.params) {
    effect->m->declared.insert(pname);
    // Names without a default get no entry in params, so their constants are left alone until a
    // setter is called.
    if (p.defaults.empty()) continue;
    Param& param = effect->m->params[pname];
    param.data = p.defaults;
    param.hasValue = true;
  }
  *out = effect;
  return true;
}

bool ShaderCreateEffectFromFile(const char* path, ShaderEffect** out, std::string* errors) {
  std::string ignored;
  if (!errors) errors = &ignored;
  if (out) *out = nullptr;
  std::string text, resolved, folder;
  if (!ReadShaderSourceFile(path, &text, &resolved, &folder, errors)) return false;
  return ShaderCreateEffectFromSource(text, resolved.c_str(), folder.c_str(), out, errors);
}

void ShaderReleaseEffect(ShaderEffect* effect) { delete effect; }

int ShaderEffect::TechniqueCount() const { return (int)m->techniques.size(); }
const char* ShaderEffect::TechniqueName(int index) const {
  if (index < 0 || index >= (int)m->techniques.size()) return "";
  return m->techniques[(size_t)index].name.c_str();
}
// The first technique with this name wins. An unknown name returns false and leaves the current
// one selected.
bool ShaderEffect::SetTechnique(const char* name) {
  if (!name) return false;
  for (size_t i = 0; i < m->techniques.size(); i++)
    if (m->techniques[i].name == name) {
      m->current = (int)i;
      return true;
    }
  return false;
}
const char* ShaderEffect::CurrentTechnique() const { return m->techniques[(size_t)m->current].name.c_str(); }
int ShaderEffect::PassCount() const { return (int)m->techniques[(size_t)m->current].passes.size(); }
bool ShaderEffect::IsBegun() const { return m->begun; }

// Remembers the caller's shaders before a pass replaces them; states and textures are saved later,
// when first changed. A second Begin without an End is refused, as it would overwrite the saved
// shaders. The second argument is not used.
GfxResult ShaderEffect::Begin(uint32_t* passes, uint32_t) {
  if (m->begun) return kGfxErrInvalidCall;
  m->begun = true;
  m->pass = -1;
  m->savedVs = ShaderGetVertexShader();
  m->savedPs = ShaderGetPixelShader();
  if (passes) *passes = (uint32_t)PassCount();
  return kGfxOk;
}

// Only one pass can be open, so EndPass has to come before the next BeginPass. A stage without a
// shader in the pass is unbound, not left over from the pass before.
GfxResult ShaderEffect::BeginPass(uint32_t pass) {
  if (!m->begun || m->pass >= 0 || pass >= (uint32_t)PassCount()) return kGfxErrInvalidCall;
  m->pass = (int)pass;
  const EffectPass& p = m->techniques[(size_t)m->current].passes[pass];
  ShaderSetShaders(p.vs, p.ps);
  for (const auto& [state, value] : p.states) {
    // Saved only on the first change since Begin: if pass 0 and pass 1 both set ZEnable, the value
    // kept is the one from before pass 0.
    if (!m->savedRender.count(state)) m->savedRender[state] = GfxGetRenderState(state);
    GfxSetRenderState(state, value);
  }
  m->Upload();
  return kGfxOk;
}

GfxResult ShaderEffect::CommitChanges() {
  if (m->pass < 0) return kGfxErrInvalidCall;
  m->Upload();
  return kGfxOk;
}

// Only marks the pass as closed. States, textures and shaders stay on the device, so what pass 0
// sets still holds in pass 1 unless that pass sets it again.
GfxResult ShaderEffect::EndPass() {
  if (m->pass < 0) return kGfxErrInvalidCall;
  m->pass = -1;
  return kGfxOk;
}

// Also closes a pass that is still open. The maps are emptied after restoring so that the next
// Begin saves fresh values. The shaders seen by Begin are bound again through plain pointers, so
// they must still exist at this point.
GfxResult ShaderEffect::End() {
  if (!m->begun) return kGfxErrInvalidCall;
  m->pass = -1;
  m->begun = false;
  for (const auto& [state, value] : m->savedRender) GfxSetRenderState(state, value);
  for (const auto& [key, value] : m->savedSampler) GfxSetSamplerState(key.first, key.second, value);
  for (const auto& [unit, texture] : m->savedTexture) GfxSetTexture(unit, texture);
  m->savedRender.clear();
  m->savedSampler.clear();
  m->savedTexture.clear();
  ShaderSetShaders(m->savedVs, m->savedPs);
  return kGfxOk;
}

// Like the other setters, it accepts any name that is not null, declared or not. True therefore
// means that the value was stored, not that a shader uses it.
bool ShaderEffect::SetFloat(const char* name, float value) {
  if (!name) return false;
  m->Set(name, &value, 1, ShaderConstantTable::Input::Packed);
  return true;
}
bool ShaderEffect::SetFloatArray(const char* name, const float* values, uint32_t count) {
  if (!name || !values) return false;
  m->Set(name, values, count, ShaderConstantTable::Input::Packed);
  return true;
}
bool ShaderEffect::SetVector(const char* name, const float* vector4) {
  if (!name || !vector4) return false;
  m->Set(name, vector4, 4, ShaderConstantTable::Input::Vector4);
  return true;
}
// Set counts floats, so the number of vectors is multiplied by 4, and the matrix arrays below
// multiply by 16.
bool ShaderEffect::SetVectorArray(const char* name, const float* vectors4, uint32_t count) {
  if (!name || !vectors4) return false;
  m->Set(name, vectors4, count * 4, ShaderConstantTable::Input::Vector4);
  return true;
}
bool ShaderEffect::SetMatrix(const char* name, const float* matrix) {
  if (!name || !matrix) return false;
  m->Set(name, matrix, 16, ShaderConstantTable::Input::Matrix);
  return true;
}
bool ShaderEffect::SetMatrixArray(const char* name, const float* matrices, uint32_t count) {
  if (!name || !matrices) return false;
  m->Set(name, matrices, count * 16, ShaderConstantTable::Input::Matrix);
  return true;
}
bool ShaderEffect::SetMatrixTranspose(const char* name, const float* matrix) {
  if (!name || !matrix) return false;
  m->Set(name, matrix, 16, ShaderConstantTable::Input::MatrixTransposed);
  return true;
}
bool ShaderEffect::SetMatrixTransposeArray(const char* name, const float* matrices, uint32_t count) {
  if (!name || !matrices) return false;
  m->Set(name, matrices, count * 16, ShaderConstantTable::Input::MatrixTransposed);
  return true;
}
bool ShaderEffect::SetBool(const char* name, bool value) {
  float f = value ? 1.0f : 0.0f;
  return SetFloat(name, f);
}
// Parameters are stored as floats, which hold whole numbers exactly up to 16777216 in size.
// Writing to an int constant turns the float back into an integer.
bool ShaderEffect::SetInt(const char* name, int32_t value) { return SetFloat(name, (float)value); }
// Stores the pointer and leaves any numeric value of the same name alone. A null texture is
// accepted and clears the unit at the next upload.
bool ShaderEffect::SetTexture(const char* name, GfxTexture* texture) {
  if (!name) return false;
  Param& p = m->params[name];
  p.texture = texture;
  return true;
}

bool ShaderEffect::HasParameter(const char* name) const { return name && m->declared.count(name) > 0; }
// Returns the numbers in the layout they were last stored in, so a matrix given to
// SetMatrixTranspose comes back just as the caller passed it.
bool ShaderEffect::GetValue(const char* name, std::vector<float>* values) const {
  if (!name || !values) return false;
  auto it = m->params.find(name);
  if (it == m->params.end() || !it->second.hasValue) return false;
  *values = it->second.data;
  return true;
}
GfxTexture* ShaderEffect::GetTexture(const char* name) const {
  auto it = name ? m->params.find(name) : m->params.end();
  return it == m->params.end() ? nullptr : it->second.texture;
}
// Null can mean an index out of range or a pass that has no vertex shader.
HlslShader* ShaderEffect::PassVertexShader(int technique, int pass) const {
  if (technique < 0 || technique >= TechniqueCount()) return nullptr;
  const auto& passes = m->techniques[(size_t)technique].passes;
  return pass >= 0 && pass < (int)passes.size() ? passes[(size_t)pass].vs : nullptr;
}
HlslShader* ShaderEffect::PassPixelShader(int technique, int pass) const {
  if (technique < 0 || technique >= TechniqueCount()) return nullptr;
  const auto& passes = m->techniques[(size_t)technique].passes;
  return pass >= 0 && pass < (int)passes.size() ? passes[(size_t)pass].ps : nullptr;
}
// Goes through all passes even after a failure, so log gathers every refusal. A pass without a
// pixel shader is left out, since it draws with the fixed function and has no program to link.
bool ShaderEffect::LinkPrograms(std::string* log) {
  bool ok = true;
  for (const EffectTechnique& t : m->techniques)
    for (const EffectPass& p : t.passes)
      if (p.ps && !ShaderLinkProgram(p.vs, p.ps, log)) ok = false;
  return ok;
}
