// Vertex declarations, draw calls, the render-target framebuffer, the fixed-function programs
// and the GLSL programs with their injected epilogues.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/gfx/gfx_local.h"
#include "platform/system/log.h"

namespace gfx {

// ---- Attribute locations ----

namespace {

// Ties a semantic name and a declaration usage to one run of attribute locations. LocationOf
// searches by usage for vertex elements, while LinkProgram and GfxAttributeLocation go by name for
// shader inputs, so both sides meet at the same location without asking GL.
struct SemanticLocation {
  const char* name;  // upper case, without index
  uint8_t usage;
  int base;          // location of index 0
  int count;         // indices available
};
// The runs fill locations 0 to 15, and PrepareDraw loops over those 16. POSITION and POSITIONT
// share location 0, since a declaration feeds one or the other into the same shader input.
// TEXCOORD3 lands at 4 + 3 = 7.
const SemanticLocation kSemantics[] = {
    {"POSITION", kGfxDeclUsagePosition, 0, 1},
    {"POSITIONT", kGfxDeclUsagePositionT, 0, 1},
    {"NORMAL", kGfxDeclUsageNormal, 1, 1},
    {"COLOR", kGfxDeclUsageColor, 2, 2},
    {"TEXCOORD", kGfxDeclUsageTexCoord, 4, 8},
    {"TANGENT", kGfxDeclUsageTangent, 12, 1},
    {"BINORMAL", kGfxDeclUsageBinormal, 13, 1},
    {"BLENDWEIGHT", kGfxDeclUsageBlendWeight, 14, 1},
    {"BLENDINDICES", kGfxDeclUsageBlendIndices, 15, 1},
};

// Answers -1 both for a usage that is not in the table and for an index past its run: COLOR index
// 1 gives 2 + 1 = 3, COLOR index 2 gives -1.
int LocationOf(uint8_t usage, uint8_t index) {
  for (const SemanticLocation& s : kSemantics)
    if (s.usage == usage) return index < s.count ? s.base + index : -1;
  return -1;
}

// The size, type and normalized arguments that PrepareDraw hands to glVertexAttribPointer for one
// element.
struct DeclTypeInfo {
  // A component count, or GL_BGRA, which GL accepts in place of 4 for normalized unsigned bytes.
  GLint size;
  GLenum type;
  GLboolean normalized;
};
// Leaves *out untouched when it answers false. MakeDecl relies on that answer to reject an element
// before it can reach a draw.
bool DeclType(uint8_t t, DeclTypeInfo* out) {
  switch (t) {
    case kGfxDeclFloat1: *out = {1, GL_FLOAT, GL_FALSE}; return true;
    case kGfxDeclFloat2: *out = {2, GL_FLOAT, GL_FALSE}; return true;
    case kGfxDeclFloat3: *out = {3, GL_FLOAT, GL_FALSE}; return true;
    case kGfxDeclFloat4: *out = {4, GL_FLOAT, GL_FALSE}; return true;
    // GL_BGRA swaps the first and third bytes, so a colour stored as B, G, R, A in memory reaches
    // the shader as rgba. GL allows this size only together with GL_TRUE for normalization.
    case kGfxDeclColor: *out = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE}; return true;
    // Not normalized: the shader sees 0.0 to 255.0, where kGfxDeclUByte4N gives 0.0 to 1.0.
    case kGfxDeclUByte4: *out = {4, GL_UNSIGNED_BYTE, GL_FALSE}; return true;
    case kGfxDeclShort2: *out = {2, GL_SHORT, GL_FALSE}; return true;
    case kGfxDeclShort4: *out = {4, GL_SHORT, GL_FALSE}; return true;
    case kGfxDeclUByte4N: *out = {4, GL_UNSIGNED_BYTE, GL_TRUE}; return true;
    case kGfxDeclShort2N: *out = {2, GL_SHORT, GL_TRUE}; return true;
    case kGfxDeclShort4N: *out = {4, GL_SHORT, GL_TRUE}; return true;
    case kGfxDeclUShort2N: *out = {2, GL_UNSIGNED_SHORT, GL_TRUE}; return true;
    case kGfxDeclUShort4N: *out = {4, GL_UNSIGNED_SHORT, GL_TRUE}; return true;
    case kGfxDeclFloat16x2: *out = {2, GL_HALF_FLOAT, GL_FALSE}; return true;
    case kGfxDeclFloat16x4: *out = {4, GL_HALF_FLOAT, GL_FALSE}; return true;
    default: return false;
  }
}

// Turns a primitive count into the vertex or index count GL wants: 10 triangles need 30 as a list
// and 12 as a strip or fan. An unknown type gives 0 and leaves *mode alone; the draw calls reject
// a count of 0.
uint32_t VertexCount(GfxPrimitiveType type, uint32_t prims, GLenum* mode) {
  switch (type) {
    case kGfxPtPointList: *mode = GL_POINTS; return prims;
    case kGfxPtLineList: *mode = GL_LINES; return prims * 2;
    case kGfxPtLineStrip: *mode = GL_LINE_STRIP; return prims + 1;
    case kGfxPtTriangleList: *mode = GL_TRIANGLES; return prims * 3;
    case kGfxPtTriangleStrip: *mode = GL_TRIANGLE_STRIP; return prims + 2;
    case kGfxPtTriangleFan: *mode = GL_TRIANGLE_FAN; return prims + 2;
    default: return 0;
  }
}

// ---- GLSL texts ----

const char kVertexEpilogue[] = R"(
#undef main
uniform vec4 vm_ClipFix;
void main() {
  vm_user_main();
  vec4 p = gl_Position;
  // Direct3D samples pixels at integer positions, OpenGL at half-integer ones.
  p.xy += vm_ClipFix.xy * p.w;
  p.y *= vm_ClipFix.z;
  p.z = p.z * vm_ClipFix.w + (1.0 - vm_ClipFix.w) * p.w;
  gl_Position = p;
}
)";

// VM_ALPHA_FUNC (0 off, else the D3DCMP number) and VM_FOG_MODE (0 none, 1 exp, 2 exp2,
// 3 linear) are defined before this text: from uniforms for GLSL programs, as constants for
// the fixed-function programs (so that no discard is compiled in when the test is off).
const char kPixelFinish[] = R"(
#undef main
uniform vec4 vm_AlphaTest;
uniform vec4 vm_Fog;
uniform vec4 vm_FogColor;
vec4 vm_FinishPixel(vec4 c) {
  int f = VM_ALPHA_FUNC;
  if (f != 0 && f != 8) {
    float a = floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5);
    float r = vm_AlphaTest.y;
    bool pass = f == 2 ? a < r : f == 3 ? a == r : f == 4 ? a <= r : f == 5 ? a > r :
                f == 6 ? a != r : f == 7 ? a >= r : false;
    if (!pass) discard;
  }
  int m = VM_FOG_MODE;
  if (m != 0) {
    float d = vm_FogColor.a > 0.5 ? 1.0 / gl_FragCoord.w : gl_FragCoord.z;
    float k;
    if (m == 3) {
      float range = vm_Fog.z - vm_Fog.y;
      k = range != 0.0 ? (vm_Fog.z - d) / range : (d < vm_Fog.z ? 1.0 : 0.0);
    } else if (m == 1) {
      k = exp(-vm_Fog.w * d);
    } else {
      k = exp(-(vm_Fog.w * d) * (vm_Fog.w * d));
    }
    c.rgb = mix(vm_FogColor.rgb, c.rgb, clamp(k, 0.0, 1.0));
  }
  return c;
}
)";

// The fixed-function vertex program's body, shared by every generated vertex program.
const char kFixedVertexHead[] = R"(#version 330 core
in vec4 a_POSITION0;
in vec4 a_COLOR0;
in vec4 a_COLOR1;
in vec4 a_TEXCOORD0;
in vec4 a_TEXCOORD1;
in vec4 a_TEXCOORD2;
in vec4 a_TEXCOORD3;
in vec4 a_TEXCOORD4;
in vec4 a_TEXCOORD5;
in vec4 a_TEXCOORD6;
in vec4 a_TEXCOORD7;
uniform mat4 vm_Wvp;
uniform vec4 vm_PreT;
uniform vec4 vm_ScreenMap;
uniform vec4 vm_ZMap;
)";
// vm_ScreenMap holds the viewport's x and y, then 2/width and 2/height. In a viewport 800 wide at
// x 0, pixel 400 becomes 400 * 2/800 - 1 = 0, the centre. The result is multiplied by w because
// the hardware divides by it again, which keeps perspective-correct interpolation. A reciprocal w
// of 0 is taken as w = 1. The vertex epilogue still runs after this.
const char kFixedVertexPosition[] = R"(
  if (vm_PreT.x > 0.5) {
    // Pre-transformed: pixels from the viewport's top-left, depth as given, reciprocal w.
    float w = a_POSITION0.w != 0.0 ? 1.0 / a_POSITION0.w : 1.0;
    vec3 ndc = vec3((a_POSITION0.x - vm_ScreenMap.x) * vm_ScreenMap.z - 1.0,
                    1.0 - (a_POSITION0.y - vm_ScreenMap.y) * vm_ScreenMap.w,
                    (a_POSITION0.z - vm_ZMap.x) * vm_ZMap.y);
    gl_Position = vec4(ndc * w, w);
  } else {
    gl_Position = vm_Wvp * vec4(a_POSITION0.xyz, 1.0);
  }
)";

// The cast is needed because isalnum is undefined for negative char values, which bytes above 127
// can be.
bool IsIdentChar(char c) { return isalnum((unsigned char)c) || c == '_'; }

// The top-level declarations of a GLSL text with the given storage qualifier ("in" or "out"):
// (qualifiers before it, type, name). Comments and function bodies are skipped.
struct Declaration {
  // The prefix is empty or ends in a space, so it can be put straight in front of "out".
  std::string prefix, type, name;
};
// A small scanner, not a GLSL parser. It collects identifier tokens outside braces and parentheses
// and judges them when a ';' ends the statement. Preprocessor lines are skipped without evaluating
// them, so declarations in both branches of an #if are found. Members of interface blocks are not
// reported, as they sit inside braces.
std::vector<Declaration> TopLevelDeclarations(const std::string& src, const char* storage) {
  std::vector<Declaration> out;
  std::vector<std::string> tokens;  // tokens of the current top-level statement
  int braces = 0, parens = 0;
  size_t i = 0, n = src.size();
  // For "flat in vec4 v_X" with storage "in", the match is at k = 1, the prefix becomes "flat ",
  // and the two tokens after it give type vec4 and name v_X.
  auto flush = [&]() {
    // [qualifiers...] storage type name
    for (size_t k = 0; k + 2 < tokens.size(); k++) {
      if (tokens[k] != storage) continue;
      Declaration d;
      for (size_t q = 0; q < k; q++)
        if (tokens[q] == "flat" || tokens[q] == "smooth" || tokens[q] == "noperspective" || tokens[q] == "centroid")
          d.prefix += tokens[q] + " ";
      size_t t = k + 1;
      while (t < tokens.size() && (tokens[t] == "highp" || tokens[t] == "mediump" || tokens[t] == "lowp")) t++;
      // Skipping precision words may have used up the tokens, so the type and name are checked for
      // again before they are read.
      if (t + 1 >= tokens.size()) break;
      d.type = tokens[t];
      d.name = tokens[t + 1];
      if (IsIdentChar(d.name[0])) out.push_back(d);
      break;
    }
    tokens.clear();
  };
  while (i < n) {
    char c = src[i];
    if (c == '/' && i + 1 < n && src[i + 1] == '/') {
      while (i < n && src[i] != '\n') i++;
    } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
      // An unterminated block comment ends the scan, as everything after it is comment text.
      size_t e = src.find("*/", i + 2);
      i = e == std::string::npos ? n : e + 2;
    } else if (c == '#') {  // preprocessor line
      while (i < n && src[i] != '\n') i++;
    } else if (c == '{') {
      braces++;
      i++;
    } else if (c == '}') {
      braces--;
      i++;
      // A function body has no ';' after it. Without this clear, the tokens of "void main" would
      // stay and become part of the next declaration's statement.
      if (braces == 0) tokens.clear();
    } else if (c == '(') {
      parens++;
      i++;
    } else if (c == ')') {
      parens--;
      i++;
    } else if (c == ';') {
      // A ';' inside a body, a struct or a for header does not end a top-level statement, so it
      // must not trigger a flush.
      if (braces == 0 && parens == 0) flush();
      i++;
    } else if (IsIdentChar(c)) {
      size_t s = i;
      while (i < n && IsIdentChar(src[i])) i++;
      // The contents of parentheses are dropped, so "layout(location = 0) out vec4 c" leaves the
      // tokens layout, out, vec4, c, and flush ignores the first as it is not an interpolation
      // qualifier.
      if (braces == 0 && parens == 0) tokens.push_back(src.substr(s, i - s));
    } else {
      i++;
    }
  }
  return out;
}

// Puts "#define main vm_user_main" after the #version line (adding "#version 330 core" when
// there is none) and keeps the line numbers of the rest.
std::string RenameMain(const char* source) {
  // A null source is treated as empty text, since constructing a std::string from null is
  // undefined.
  std::string src = source ? source : "";
  size_t v = src.find("#version");
  if (v == std::string::npos) return "#version 330 core\n#define main vm_user_main\n#line 1\n" + src;
  size_t eol = src.find('\n', v);
  if (eol == std::string::npos) {
    // The #version line is the last one and has no newline. One is added so that the #define
    // starts on a line of its own.
    src += '\n';
    eol = src.size() - 1;
  }
  int line = 1 + (int)std::count(src.begin(), src.begin() + (long)eol, '\n');
  return src.substr(0, eol + 1) + "#define main vm_user_main\n#line " + std::to_string(line + 1) + "\n" +
         src.substr(eol + 1);
}

// Writes a vertex program whose outputs are exactly the varyings the pixel program reads, with the
// same types and interpolation qualifiers, as the link needs them to match. The result still goes
// through GfxPrepareVertexSource, which adds the clip-space epilogue.
std::string FixedVertexSource(const std::vector<Declaration>& outputs) {
  std::string s = kFixedVertexHead;
  for (const Declaration& o : outputs) s += o.prefix + "out " + o.type + " " + o.name + ";\n";
  s += "void main() {\n";
  s += kFixedVertexPosition;
  for (const Declaration& o : outputs) {
    // Drops a two-character prefix, so v_TEXCOORD3 is compared as TEXCOORD3 and fed from
    // a_TEXCOORD3.
    std::string semantic = o.name.substr(2);
    for (char& c : semantic) c = (char)toupper((unsigned char)c);
    std::string src;
    if (semantic == "COLOR" || semantic == "COLOR0")
      src = "a_COLOR0";
    else if (semantic == "COLOR1")
      src = "a_COLOR1";
    else if (semantic == "TEXCOORD")
      src = "a_TEXCOORD0";
    else if (semantic.rfind("TEXCOORD", 0) == 0 && semantic.size() == 9 && semantic[8] >= '0' && semantic[8] <= '7')
      src = "a_" + semantic;
    // Narrows the vec4 attribute to the varying's type; a vec4 needs no swizzle.
    std::string swz = o.type == "float" ? ".x" : o.type == "vec2" ? ".xy" : o.type == "vec3" ? ".xyz" : "";
    // Outputs with an unknown semantic or a type that is not float or vecN, such as a flat int,
    // are written as zero, so that the pixel program does not read an undefined varying.
    if (!src.empty() && (o.type == "float" || o.type.rfind("vec", 0) == 0))
      s += "  " + o.name + " = " + src + swz + ";\n";
    else
      s += "  " + o.name + " = " + o.type + "(0);\n";
  }
  s += "}\n";
  return s;
}

}  // namespace

// ---- Framebuffer ----

void AttachToFramebuffer(GLenum target, GLenum attachment, GfxSurface* s) {
  // Attaching renderbuffer 0 removes whatever is attached at that point, a texture included, so
  // one call serves both kinds.
  if (!s) {
    glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, 0);
  } else if (s->kind == GfxSurface::kDepth) {
    glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, s->renderbuffer);
  } else if (s->texture) {
    // A surface that is neither a depth renderbuffer nor backed by a texture falls through and
    // leaves the attachment as it was.
    glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, s->texture->name, (GLint)s->level);
  }
}

// Brings drawFbo in line with the colour and depth targets set on the device. d.glColor and
// d.glDepth mirror what GL has attached, so only differences cause attachment calls. Answers false
// when GL reports the combination incomplete, and PrepareDraw then skips the draw.
bool EnsureDrawFramebuffer(Device& d) {
  // The early return does not bind drawFbo either. Code that binds another framebuffer or changes
  // a target has to set fboDirty, or the next draw goes to the wrong place.
  if (!d.fboDirty) return true;
  d.fboDirty = false;
  glBindFramebuffer(GL_FRAMEBUFFER, d.drawFbo);
  GLenum buffers[kMaxColorTargets];
  GLsizei count = 0;
  for (uint32_t i = 0; i < kMaxColorTargets; i++) {
    GfxSurface* s = d.colorTargets[i];
    Device::Attachment want;
    if (s && s->texture) want = Device::Attachment{s->texture->name, s->level, false};
    Device::Attachment& have = d.glColor[i];
    if (have.name != want.name || have.level != want.level) {
      AttachToFramebuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, s && s->texture ? s : nullptr);
      have = want;
    }
    // Unused slots get GL_NONE rather than being closed up, because the array position is the
    // fragment output number. With only target 1 bound the list is GL_NONE, GL_COLOR_ATTACHMENT1
    // and count is 2.
    buffers[i] = want.name ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    if (want.name) count = (GLsizei)i + 1;
  }
  // Without colour targets one entry is still passed. It is GL_NONE, which turns colour output off
  // for depth-only drawing.
  glDrawBuffers(count ? count : 1, buffers);
  GfxSurface* ds = d.depthTarget;
  Device::Attachment want;
  bool stencil = false;
  if (ds) {
    const FormatInfo* info = FindFormat(ds->format);
    stencil = info && info->stencil;
    if (ds->kind == GfxSurface::kDepth)
      want = Device::Attachment{ds->renderbuffer, 0, true};
    else if (ds->texture)
      want = Device::Attachment{ds->texture->name, ds->level, false};
  }
  if (want.name != d.glDepth.name || want.renderbuffer != d.glDepth.renderbuffer || stencil != d.glDepthHasStencil) {
    // Clears the depth and stencil points together before attaching. When a depth-only surface
    // follows a depth-stencil one, the new attachment replaces only the depth point and the old
    // stencil image would otherwise stay.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (want.name) AttachToFramebuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, ds);
    d.glDepth = want;
    d.glDepthHasStencil = stencil;
  }
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    // The status is part of the key, so different kinds of incompleteness are logged under
    // different keys.
    char key[64];
    snprintf(key, sizeof(key), "fbo%x", status);
    LogOnce(key, "gfx: the bound render target and depth surface cannot be drawn to together");
    return false;
  }
  return true;
}

void UseGlProgram(Device& d, GLuint program) {
  if (d.glProgram == program) return;
  glUseProgram(program);
  d.glProgram = program;
}

// Answers a shader the caller owns, or 0 after appending the compiler's messages to *log.
// Appending lets one string gather the vertex, pixel and link messages of a program.
GLuint CompileShader(GLenum type, const std::string& source, std::string* log) {
  GLuint s = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
    // GL may report a log length of 0, so the buffer is kept at one byte or more.
    std::string msg((size_t)std::max(len, 1), '\0');
    glGetShaderInfoLog(s, len, nullptr, msg.data());
    if (log) *log += msg;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Frees the GL objects but not the GfxProgram itself, which the caller deletes afterwards. Without
// a device it makes no GL calls.
void DeleteProgramObjects(GfxProgram* p) {
  if (!g_Device) return;
  if (p->program) {
    // GL may give the freed name to a later program. With the old name still in the mirror,
    // UseGlProgram would take that new program for the current one and skip glUseProgram.
    if (g_Device->glProgram == p->program) g_Device->glProgram = 0;
    glDeleteProgram(p->program);
  }
  for (GfxProgram::Block& b : p->blocks)
    if (b.buffer) glDeleteBuffers(1, &b.buffer);
  // Cleared so that a second call finds nothing to delete, and so that PrepareDraw refuses the
  // program.
  p->program = 0;
  p->blocks.clear();
}

namespace {

// Links a program from compiled shaders and finds the uniforms the layer feeds.
GfxProgram* LinkProgram(GLuint vs, GLuint fs, const GfxProgramDesc* desc, std::string* log) {
  Device& d = *g_Device;
  GLuint prog = glCreateProgram();
  glAttachShader(prog, vs);
  glAttachShader(prog, fs);
  // Inputs named after their semantic get its location; binding names that do not exist is harmless.
  for (const SemanticLocation& s : kSemantics) {
    for (int i = 0; i < s.count; i++) {
      std::string n = std::string("a_") + s.name + std::to_string(i);
      glBindAttribLocation(prog, (GLuint)(s.base + i), n.c_str());
    }
    // The name without an index stands for index 0: a_TEXCOORD and a_TEXCOORD0 are both bound to
    // location 4.
    glBindAttribLocation(prog, (GLuint)s.base, (std::string("a_") + s.name).c_str());
  }
  if (desc)
    for (uint32_t i = 0; i < desc->attributeCount; i++) {
      int loc = GfxAttributeLocation(desc->attributes[i].semantic);
      // Runs after the default names, and GL keeps the last binding given for a name, so the
      // description's choice wins.
      if (loc >= 0 && desc->attributes[i].name) glBindAttribLocation(prog, (GLuint)loc, desc->attributes[i].name);
    }
  // Attribute bindings take effect only at link time, which is why they are made above, while
  // uniform locations exist only after it and are looked up below.
  glLinkProgram(prog);
  // Once detached, the shaders do not depend on this program. The caller can delete its own, and a
  // cached fixed-function vertex shader can be linked into other programs.
  glDetachShader(prog, vs);
  glDetachShader(prog, fs);
  GLint ok = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetProgramiv(prog, GL_INFO_LOG_LENGTH, &len);
    std::string msg((size_t)std::max(len, 1), '\0');
    glGetProgramInfoLog(prog, len, nullptr, msg.data());
    if (log) *log += msg;
    glDeleteProgram(prog);
    return nullptr;
  }
  d.stats.programsBuilt++;
  auto* p = new GfxProgram;
  p->program = prog;
  // GL answers -1 for uniforms that are absent or optimized away. SetUniformGroups tests each
  // location for >= 0 before uploading.
  p->clipFix = glGetUniformLocation(prog, "vm_ClipFix");
  p->fog = glGetUniformLocation(prog, "vm_Fog");
  p->fogColor = glGetUniformLocation(prog, "vm_FogColor");
  p->alphaTest = glGetUniformLocation(prog, "vm_AlphaTest");
  p->wvp = glGetUniformLocation(prog, "vm_Wvp");
  p->preT = glGetUniformLocation(prog, "vm_PreT");
  p->screenMap = glGetUniformLocation(prog, "vm_ScreenMap");
  p->zMap = glGetUniformLocation(prog, "vm_ZMap");
  p->tfactor = glGetUniformLocation(prog, "vm_TFactor");
  p->stageConst = glGetUniformLocation(prog, "vm_StageConst");

  // glUniform1i writes to the current program, so the new one is made current for the setup and
  // the previous one is restored at the end.
  GLuint previous = d.glProgram;
  UseGlProgram(d, prog);
  // Uniforms: samplers get their units, the register arrays their sizes.
  GLint count = 0;
  glGetProgramiv(prog, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; i++) {
    char name[256];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(prog, (GLuint)i, sizeof(name), nullptr, &size, &type, name);
    std::string n = name;
    // GL reports an array by its first element, "vs_c[0]", so the suffix is removed before names
    // are compared.
    if (n.size() > 3 && n.compare(n.size() - 3, 3, "[0]") == 0) n.resize(n.size() - 3);
    // For a member of a uniform block this is -1, so a vs_c that lives in a block is not uploaded
    // as a plain uniform and is served by the vsBlock path.
    GLint loc = glGetUniformLocation(prog, n.c_str());
    if (n == "vs_c") {
      p->vsC = loc;
      // The size GL reports can be smaller than the declared array when the high elements are
      // unused. The limit on the other side keeps glUniform4fv from reading beyond the device's
      // register array.
      p->vsCCount = std::min<GLint>(size, (GLint)kGfxVertexConstantRegisters);
    } else if (n == "ps_c") {
      p->psC = loc;
      p->psCCount = std::min<GLint>(size, (GLint)kGfxPixelConstantRegisters);
    }
    bool sampler = type == GL_SAMPLER_2D || type == GL_SAMPLER_3D || type == GL_SAMPLER_CUBE ||
                   type == GL_SAMPLER_2D_SHADOW || type == GL_SAMPLER_1D;
    if (!sampler) continue;
    // A unit is looked for first in the description's sampler list, then in the digits that end
    // the name. Failing both, unit 0 is used.
    int unit = -1;
    if (desc)
      for (uint32_t k = 0; k < desc->samplerCount; k++)
        if (desc->samplers[k].name && n == desc->samplers[k].name) unit = (int)UnitOfSampler(desc->samplers[k].sampler);
    if (unit < 0) {
      // s<N>, ..._s<N> and the fixed function's vm_Tex<N>.
      size_t digits = n.size();
      while (digits > 0 && isdigit((unsigned char)n[digits - 1])) digits--;
      if (digits < n.size()) {
        // For "u_base_s3" the head is "u_base_s", which ends in "_s", so the unit is 3. "noise3"
        // matches none of the patterns and its digit is ignored.
        std::string head = n.substr(0, digits);
        if (head == "s" || head == "vm_Tex" || (head.size() >= 2 && head.compare(head.size() - 2, 2, "_s") == 0))
          unit = atoi(n.c_str() + digits);
      }
    }
    if (unit < 0 || unit >= (int)kUnitCount) {
      LogDebug("gfx: program %s: sampler %s has no register; it reads sampler 0", desc && desc->name ? desc->name : "",
               n.c_str());
      unit = 0;
    }
    glUniform1i(loc, unit);
  }
  // Uniform blocks: the register files, and blocks of the program's own.
  GLint blocks = 0;
  glGetProgramiv(prog, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
  for (GLint i = 0; i < blocks; i++) {
    char name[256];
    glGetActiveUniformBlockName(prog, (GLuint)i, sizeof(name), nullptr, name);
    GLint size = 0;
    glGetActiveUniformBlockiv(prog, (GLuint)i, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    // Blocks with these two names read the register files from buffers shared by the programs, at
    // binding points 0 and 1, so they get no buffer of their own.
    if (strcmp(name, "vs_c") == 0 || strcmp(name, "ps_c") == 0) {
      bool vs = name[0] == 'v';
      // A register is four floats, 16 bytes.
      GLint limit = (GLint)(vs ? kGfxVertexConstantRegisters : kGfxPixelConstantRegisters) * 16;
      if (size > limit) LogDebug("gfx: program %s: block %s is larger than the register file", p->name.c_str(), name);
      glUniformBlockBinding(prog, (GLuint)i, vs ? 0 : 1);
      (vs ? p->vsBlock : p->psBlock) = true;
      continue;
    }
    GfxProgram::Block b;
    b.name = name;
    b.size = size;
    // Read before push_back, so a program's first own block gets binding 2, just after the two
    // register files, and the next gets 3. Different programs use the same numbers, so PrepareDraw
    // has to rebind the buffers on a program switch.
    b.binding = 2 + (GLuint)p->blocks.size();
    glGenBuffers(1, &b.buffer);
    // The buffer starts as zeros, so a draw before the first GfxSetProgramUniformBlock reads
    // defined values.
    std::vector<uint8_t> zeros((size_t)std::max(size, 16), 0);
    glBindBuffer(GL_UNIFORM_BUFFER, b.buffer);
    glBufferData(GL_UNIFORM_BUFFER, (GLsizeiptr)zeros.size(), zeros.data(), GL_DYNAMIC_DRAW);
    glUniformBlockBinding(prog, (GLuint)i, b.binding);
    p->blocks.push_back(b);
  }
  // The program's own block buffers are bound when a draw switches to it.
  UseGlProgram(d, previous);
  return p;
}

// Builds the GLSL expression for one stage argument. The result must stay a vec4 that accepts a
// swizzle behind it, because FixedPixelSource appends ".rgb" or ".a".
std::string StageArg(uint32_t arg, uint32_t stage) {
  std::string s;
  switch (arg & kGfxTaSelectMask) {
    case kGfxTaDiffuse: s = "v_COLOR0"; break;
    case kGfxTaTexture: s = "tex"; break;
    case kGfxTaTFactor: s = "vm_TFactor"; break;
    case kGfxTaSpecular: s = "v_COLOR1"; break;
    case kGfxTaConstant: s = "vm_StageConst[" + std::to_string(stage) + "]"; break;
    default: s = "cur"; break;  // CURRENT, TEMP
  }
  if (arg & kGfxTaAlphaReplicate) s = "vec4(" + s + ".a)";
  // Complement is applied after alpha replication: a texture argument with both flags becomes
  // "(vec4(1.0) - vec4(tex.a))". The outer parentheses make the swizzle apply to the whole
  // difference.
  if (arg & kGfxTaComplement) s = "(vec4(1.0) - " + s + ")";
  return s;
}

// One stage operation on arguments a1, a2 (GLSL expressions of the component type).
std::string StageOp(uint32_t op, const std::string& a1, const std::string& a2, const std::string& sw) {
  // The results are not parenthesized and not limited in range. The caller wraps them in
  // clamp(..., 0.0, 1.0), which also settles operator precedence.
  switch (op) {
    case kGfxTopSelectArg1: return a1;
    case kGfxTopSelectArg2: return a2;
    case kGfxTopModulate2x: return a1 + " * " + a2 + " * 2.0";
    case kGfxTopModulate4x: return a1 + " * " + a2 + " * 4.0";
    case kGfxTopAdd: return a1 + " + " + a2;
    case kGfxTopAddSigned: return a1 + " + " + a2 + " - 0.5";
    case kGfxTopAddSigned2x: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case kGfxTopSubtract: return a1 + " - " + a2;
    // The same as a1 + a2 * (1 - a1): with 0.5 and 0.5 it gives 0.75.
    case kGfxTopAddSmooth: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // mix(x, y, t) gives y at t = 1, so a2 comes first and an alpha of 1 selects a1.
    case kGfxTopBlendDiffuseAlpha: return "mix(" + a2 + ", " + a1 + ", v_COLOR0.a)";
    case kGfxTopBlendTextureAlpha: return "mix(" + a2 + ", " + a1 + ", tex.a)";
    case kGfxTopBlendFactorAlpha: return "mix(" + a2 + ", " + a1 + ", vm_TFactor.a)";
    // Here a1 is taken as already multiplied by its alpha, so only a2 is scaled.
    case kGfxTopBlendTextureAlphaPm: return a1 + " + " + a2 + " * (1.0 - tex.a)";
    case kGfxTopBlendCurrentAlpha: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case kGfxTopDotProduct3: {
      // Colours in 0 to 1 stand for vectors in -1 to 1. Subtracting 0.5 from both sides leaves a
      // factor of 2 on each, hence the * 4.0. Two colours of (0.5, 0.5, 1.0) give 0.25 * 4 = 1.
      std::string dot = "clamp(dot((" + a1 + ").rgb - 0.5, (" + a2 + ").rgb - 0.5) * 4.0, 0.0, 1.0)";
      // The dot product is a scalar, and the colour result is assigned to a vec3, so it is widened
      // there.
      return sw == ".rgb" ? "vec3(" + dot + ")" : dot;
    }
    default: return a1 + " * " + a2;  // MODULATE and the operations not emulated
  }
}

// These tests must agree with StageOp: an argument reported as unused is passed to it as an empty
// string.
bool OpUsesArg1(uint32_t op) { return op != kGfxTopSelectArg2; }
bool OpUsesArg2(uint32_t op) { return op != kGfxTopSelectArg1; }
// These operations read tex.a whatever their arguments are, so the stage has to sample even when
// neither argument selects the texture.
bool OpUsesTexture(uint32_t op) { return op == kGfxTopBlendTextureAlpha || op == kGfxTopBlendTextureAlphaPm; }
// Used only to decide on the log message; StageOp has its own fallback. The range test relies on
// the constants from kGfxTopDisable to kGfxTopBlendCurrentAlpha being consecutive.
bool KnownOp(uint32_t op) { return (op >= kGfxTopDisable && op <= kGfxTopBlendCurrentAlpha) || op == kGfxTopDotProduct3; }

uint32_t FogMode(const Device& d) {
  const uint32_t* rs = d.rs;
  // The table mode wins over the vertex mode when both are set. Either way fog is computed per
  // pixel in vm_FinishPixel.
  uint32_t mode = rs[kGfxRsFogTableMode] != kGfxFogNone ? rs[kGfxRsFogTableMode] : rs[kGfxRsFogVertexMode];
  if (!rs[kGfxRsFogEnable] || mode > kGfxFogLinear) mode = kGfxFogNone;
  return mode;
}

// The state key of the fixed-function pixel program, with what does not change the result
// left out (unused arguments, textures of stages that do not read them).
std::string FixedFunctionKey(Device& d) {
  std::string key;
  for (uint32_t s = 0; s < kGfxMaxTextureStages; s++) {
    const uint32_t* t = d.tss[s];
    uint32_t cop = t[kGfxTssColorOp];
    // The first disabled or unset stage ends the chain, so settings of later stages do not enter
    // the key.
    if (cop == kGfxTopDisable || cop == 0) break;
    uint32_t aop = t[kGfxTssAlphaOp];
    // An unset alpha operation counts as disabled, which passes the current alpha on.
    if (aop == 0) aop = kGfxTopDisable;
    if (!KnownOp(cop) || !KnownOp(aop)) LogOnce("texop", "gfx: a texture-stage operation is drawn as MODULATE");
    // 0xFF marks an unused argument. Storing the real but irrelevant state instead would give
    // separate programs for identical results.
    uint8_t c1 = OpUsesArg1(cop) ? (uint8_t)t[kGfxTssColorArg1] : 0xFF;
    uint8_t c2 = OpUsesArg2(cop) ? (uint8_t)t[kGfxTssColorArg2] : 0xFF;
    uint8_t a1 = aop != kGfxTopDisable && OpUsesArg1(aop) ? (uint8_t)t[kGfxTssAlphaArg1] : 0xFF;
    uint8_t a2 = aop != kGfxTopDisable && OpUsesArg2(aop) ? (uint8_t)t[kGfxTssAlphaArg2] : 0xFF;
    bool usesTex = OpUsesTexture(cop) || OpUsesTexture(aop);
    for (uint8_t a : {c1, c2, a1, a2})
      if (a != 0xFF && (a & kGfxTaSelectMask) == kGfxTaTexture) usesTex = true;
    uint8_t kind = 0;
    // 0 is no usable texture, 1 a 2D sampler and 2 a 3D sampler. This is the only texture property
    // in the key, which is why GfxSetTexture marks it dirty only when the target changes.
    if (usesTex && s < kUnitCount && d.textures[s] && d.textures[s]->name)
      kind = d.textures[s]->target == GL_TEXTURE_3D ? 2 : 1;
    if (usesTex && !kind) {
      // A stage that reads a texture it does not have passes the current value on, as
      // Direct3D does: an empty stage 0 gives the plain vertex colour and alpha.
      auto readsTexture = [](uint32_t op, uint8_t x, uint8_t y) {
        return OpUsesTexture(op) || (x != 0xFF && (x & kGfxTaSelectMask) == kGfxTaTexture) ||
               (y != 0xFF && (y & kGfxTaSelectMask) == kGfxTaTexture);
      };
      // Colour and alpha are replaced separately. If only the colour operation reads the missing
      // texture, an alpha operation on the diffuse colour still runs as set.
      if (readsTexture(cop, c1, c2)) cop = kGfxTopSelectArg1, c1 = kGfxTaCurrent, c2 = 0xFF;
      if (aop != kGfxTopDisable && readsTexture(aop, a1, a2)) aop = kGfxTopSelectArg1, a1 = kGfxTaCurrent, a2 = 0xFF;
    }
    // Only the low three bits choose one of the eight coordinate sets. A stage that reads no
    // texture stores 0, so its index does not split the cache.
    uint8_t tci = usesTex ? (uint8_t)(t[kGfxTssTexCoordIndex] & 7) : 0;
    // Eight bytes per stage, in an order FixedPixelSource reads back by position: colour operation
    // and its two arguments, alpha operation and its two arguments, texture kind, coordinate set.
    // Two stages plus the trailer make 18 bytes.
    uint8_t rec[] = {(uint8_t)cop, c1, c2, (uint8_t)aop, a1, a2, kind, tci};
    key.append((const char*)rec, sizeof(rec));
  }
  // Trailer: the alpha-test function (0 off) and the fog mode.
  key += (char)(d.rs[kGfxRsAlphaTestEnable] ? (uint8_t)d.rs[kGfxRsAlphaFunc] : 0);
  key += (char)FogMode(d);
  return key;
}

// The fixed-function pixel program of a key; *inputs receives the varyings it reads.
std::string FixedPixelSource(const std::string& key, std::vector<Declaration>* inputs) {
  // Takes off the two trailer bytes: a key of 18 bytes has (18 - 2) / 8 = 2 stages. A key of just
  // the trailer has none, and the program then outputs the diffuse colour.
  size_t stages = (key.size() - 2) / 8;
  bool specular = false;
  std::set<int> coords;
  for (size_t i = 0; i < stages; i++) {
    const uint8_t* r = (const uint8_t*)key.data() + i * 8;
    // The positions of the four argument bytes in a stage record.
    for (int a : {1, 2, 4, 5})
      if (r[a] != 0xFF && (r[a] & kGfxTaSelectMask) == kGfxTaSpecular) specular = true;
    // A set, so two stages that sample with the same coordinates declare that varying once.
    if (r[6]) coords.insert(r[7]);
  }
  inputs->clear();
  // Needed whatever the stages do, since cur starts out as the diffuse colour.
  inputs->push_back({"", "vec4", "v_COLOR0"});
  if (specular) inputs->push_back({"", "vec4", "v_COLOR1"});
  for (int c : coords) inputs->push_back({"", "vec4", "v_TEXCOORD" + std::to_string(c)});
  std::string s = "#version 330 core\n";
  for (const Declaration& in : *inputs) s += "in vec4 " + in.name + ";\n";
  s += "uniform vec4 vm_TFactor;\nuniform vec4 vm_StageConst[8];\n";
  for (size_t i = 0; i < stages; i++) {
    uint8_t kind = (uint8_t)key[i * 8 + 6];
    if (kind) s += std::string("uniform ") + (kind == 2 ? "sampler3D" : "sampler2D") + " vm_Tex" + std::to_string(i) + ";\n";
  }
  // tex keeps the previous stage's sample when a stage has no texture. That value goes unread,
  // because FixedFunctionKey has already turned texture reads without a texture into reads of cur.
  s += "out vec4 o_COLOR0;\nvoid main() {\n  vec4 cur = v_COLOR0;\n  vec4 tex = vec4(1.0);\n";
  for (size_t i = 0; i < stages; i++) {
    const uint8_t* r = (const uint8_t*)key.data() + i * 8;
    std::string n = std::to_string(i);
    s += "  // stage " + n + "\n";
    if (r[6] == 1)
      s += "  tex = texture(vm_Tex" + n + ", v_TEXCOORD" + std::to_string(r[7]) + ".xy);\n";
    else if (r[6] == 2)
      s += "  tex = texture(vm_Tex" + n + ", v_TEXCOORD" + std::to_string(r[7]) + ".xyz);\n";
    std::string c1 = r[1] == 0xFF ? "" : StageArg(r[1], (uint32_t)i) + ".rgb";
    std::string c2 = r[2] == 0xFF ? "" : StageArg(r[2], (uint32_t)i) + ".rgb";
    // Colour goes into its own variable first, so that the alpha operation below still sees cur as
    // the previous stage left it. Clamping after each stage matters for the result: 0.8 * 0.9 *
    // 2.0 = 1.44 goes on as 1.0.
    s += "  vec3 c" + n + " = clamp(" + StageOp(r[0], c1, c2, ".rgb") + ", 0.0, 1.0);\n";
    if (r[3] == kGfxTopDisable) {
      s += "  float a" + n + " = cur.a;\n";
    } else {
      std::string a1 = r[4] == 0xFF ? "" : StageArg(r[4], (uint32_t)i) + ".a";
      std::string a2 = r[5] == 0xFF ? "" : StageArg(r[5], (uint32_t)i) + ".a";
      s += "  float a" + n + " = clamp(" + StageOp(r[3], a1, a2, ".a") + ", 0.0, 1.0);\n";
    }
    s += "  cur = vec4(c" + n + ", a" + n + ");\n";
  }
  s += "  o_COLOR0 = cur;\n}\n";
  return s;
}

// A fixed-function vertex program (compiled once per text).
GLuint FixedVertexShader(Device& d, const std::vector<Declaration>& outputs, std::string* log) {
  // The full prepared text is the cache key, so pixel programs that read the same varyings in the
  // same order share one vertex shader. The cache owns the shader and callers must not delete it.
  // A failed compile is not stored.
  std::string text = GfxPrepareVertexSource(FixedVertexSource(outputs).c_str());
  auto it = d.generatedVertexShaders.find(text);
  if (it != d.generatedVertexShaders.end()) return it->second;
  GLuint vs = CompileShader(GL_VERTEX_SHADER, text, log);
  if (vs) d.generatedVertexShaders[text] = vs;
  return vs;
}

// Finds or builds the program for the current stage state. The pixel text comes first, because the
// varyings it turns out to read decide the vertex program's outputs.
GfxProgram* FixedFunctionProgram(Device& d) {
  std::string key = FixedFunctionKey(d);
  auto it = d.ffPrograms.find(key);
  if (it != d.ffPrograms.end()) return it->second;
  std::string log;
  std::vector<Declaration> inputs;
  std::string pixel = FixedPixelSource(key, &inputs);
  GLuint vs = FixedVertexShader(d, inputs, &log);
  // The trailer bytes become decimal constants in the text; an alpha function of 5 ends up as
  // "#define VM_ALPHA_FUNC 5".
  std::string alpha = std::to_string((uint8_t)key[key.size() - 2]);
  std::string fog = std::to_string((uint8_t)key[key.size() - 1]);
  GLuint fs = CompileShader(GL_FRAGMENT_SHADER, PreparePixel(pixel.c_str(), alpha, fog), &log);
  GfxProgram* p = nullptr;
  if (vs && fs) p = LinkProgram(vs, fs, nullptr, &log);
  // Only the pixel shader is deleted here; the vertex shader stays in generatedVertexShaders.
  if (fs) glDeleteShader(fs);
  if (!p) LogDebug("gfx: fixed-function program failed: %s", log.c_str());
  if (p) p->name = "fixed function";
  d.ffPrograms[key] = p;  // a failure is not retried
  return p;
}

// Uploads the uniform groups that changed since this program last saw them. The device keeps a
// serial for a group and the program the last serial it took, so state set while another program
// was active still arrives. The program must already be current, since glUniform writes to the
// current one.
void SetUniformGroups(Device& d, GfxProgram* p, bool preTransformed) {
  if (p->seenClip != d.serClip) {
    p->seenClip = d.serClip;
    const GfxViewport& v = d.viewport;
    // A viewport side of 0 counts as 1, which avoids a division by zero.
    float w = (float)std::max(1u, v.width), h = (float)std::max(1u, v.height);
    // Clip space is 2 wide, so 1/width is half a pixel: 0.00125 for 800. The third value flips y
    // when clip control is not in use. The fourth maps depth: with 2 the epilogue computes 2z - w,
    // taking 0..w to -w..w, and with 1 it leaves z unchanged.
    if (p->clipFix >= 0)
      glUniform4f(p->clipFix, 1.0f / w, -1.0f / h, d.clipControl ? 1.0f : -1.0f, d.clipControl ? 1.0f : 2.0f);
    if (p->screenMap >= 0) glUniform4f(p->screenMap, (float)v.x, (float)v.y, 2.0f / w, 2.0f / h);
    // Undoes the viewport's depth range, which GL applies again later. With a range of 0.25 to
    // 0.75, depth 0.5 gives 0.25 * 2 = 0.5. An empty range uses a scale of 1 instead of dividing
    // by zero.
    if (p->zMap >= 0) glUniform4f(p->zMap, v.minZ, v.maxZ > v.minZ ? 1.0f / (v.maxZ - v.minZ) : 1.0f, 0, 0);
  }
  if (p->seenXf != d.serXf) {
    p->seenXf = d.serXf;
    if (p->wvp >= 0) glUniformMatrix4fv(p->wvp, 1, GL_FALSE, CurrentWvp(d));  // row vectors: M read as M^T
  }
  // This flag comes from the vertex declaration and has no device serial, so the value itself is
  // compared.
  if (p->seenPreT != (int)preTransformed) {
    p->seenPreT = preTransformed;
    if (p->preT >= 0) glUniform4f(p->preT, preTransformed ? 1.0f : 0.0f, 0, 0, 0);
  }
  if (p->seenFog != d.serFog) {
    p->seenFog = d.serFog;
    const uint32_t* rs = d.rs;
    uint32_t mode = FogMode(d);
    // Start, end and density are floats kept as bits in integer state. For linear fog from 10 to
    // 50, a distance of 20 gives (50 - 20) / 40 = 0.75, so a quarter of the colour is fog.
    if (p->fog >= 0)
      glUniform4f(p->fog, (float)mode, FloatBits(rs[kGfxRsFogStart]), FloatBits(rs[kGfxRsFogEnd]),
                  FloatBits(rs[kGfxRsFogDensity]));
    float c[4];
    FloatColor(rs[kGfxRsFogColor], c);
    // A projection that puts eye depth into w (perspective) fogs by w, anything else by depth.
    bool useW = d.proj[11] != 0.0f;
    // The alpha of the fog colour is not needed for mixing, so it carries the choice of distance;
    // the shader tests it against 0.5.
    if (p->fogColor >= 0) glUniform4f(p->fogColor, c[0], c[1], c[2], useW ? 1.0f : 0.0f);
  }
  if (p->seenAlpha != d.serAlpha) {
    p->seenAlpha = d.serAlpha;
    // The reference stays in 0 to 255 because the shader scales and rounds alpha to the same
    // range: an alpha of 0.5 becomes floor(128.0) = 128 and equals a reference of 128.
    float func = d.rs[kGfxRsAlphaTestEnable] ? (float)d.rs[kGfxRsAlphaFunc] : 0.0f;
    if (p->alphaTest >= 0) glUniform4f(p->alphaTest, func, (float)(d.rs[kGfxRsAlphaRef] & 0xFF), 0, 0);
  }
  // This serial covers the stage constants too, so code that changes kGfxTssConstant must advance
  // serTFactor for the change to be uploaded.
  if (p->seenTFactor != d.serTFactor) {
    p->seenTFactor = d.serTFactor;
    float c[4];
    FloatColor(d.rs[kGfxRsTextureFactor], c);
    if (p->tfactor >= 0) glUniform4fv(p->tfactor, 1, c);
    if (p->stageConst >= 0) {
      float k[kGfxMaxTextureStages][4];
      for (uint32_t s = 0; s < kGfxMaxTextureStages; s++) FloatColor(d.tss[s][kGfxTssConstant], k[s]);
      glUniform4fv(p->stageConst, kGfxMaxTextureStages, &k[0][0]);
    }
  }
  if (p->seenVsC != d.serVsC) {
    p->seenVsC = d.serVsC;
    if (p->vsC >= 0) glUniform4fv(p->vsC, p->vsCCount, &d.vsConst[0][0]);
  }
  if (p->seenPsC != d.serPsC) {
    p->seenPsC = d.serPsC;
    if (p->psC >= 0) glUniform4fv(p->psC, p->psCCount, &d.psConst[0][0]);
  }
  // The register buffer is shared by the programs that read it as a block, so its serial is kept
  // on the device. One upload serves them all, while plain uniforms are stored per program.
  if (p->vsBlock && d.vsUboSerial != d.serVsC) {
    d.vsUboSerial = d.serVsC;
    glBindBuffer(GL_UNIFORM_BUFFER, d.vsConstUbo);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(d.vsConst), d.vsConst);
  }
  if (p->psBlock && d.psUboSerial != d.serPsC) {
    d.psUboSerial = d.serPsC;
    glBindBuffer(GL_UNIFORM_BUFFER, d.psConstUbo);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(d.psConst), d.psConst);
  }
}

// Everything a draw needs: framebuffer, program, its uniforms, complete textures, attributes.
bool PrepareDraw(Device& d, GLuint buffer, uint32_t offset, uint32_t stride) {
  if (!EnsureDrawFramebuffer(d)) return false;
  GfxVertexDecl* decl = d.decl;
  if (!decl) {
    LogOnce("nodecl", "gfx: a draw without a vertex declaration is skipped");
    return false;
  }
  // A program set by the user replaces both fixed-function stages. The fixed-function program is
  // looked up again only after ffDirty was set or when there is none yet.
  GfxProgram* p = d.userProgram;
  if (!p) {
    if (d.ffDirty || !d.ffProgram) {
      d.ffProgram = FixedFunctionProgram(d);
      d.ffDirty = false;
    }
    p = d.ffProgram;
  }
  // Covers a fixed-function state whose program failed to build, which is cached as null.
  if (!p || !p->program) return false;
  if (d.glProgram != p->program) {
    UseGlProgram(d, p->program);
    // Binding points 2 and up are shared GL state, and another program's blocks may be bound
    // there. The buffers stay bound until the next switch, so this is not repeated for draws with
    // the same program.
    for (const GfxProgram::Block& b : p->blocks) glBindBufferBase(GL_UNIFORM_BUFFER, b.binding, b.buffer);
  }
  SetUniformGroups(d, p, decl->preTransformed);
  if (d.pendingMips > 0)
    for (uint32_t u = 0; u < kUnitCount; u++)
      if (d.textures[u]) PrepareTextureForSampling(d, d.textures[u]);
  // Attribute pointers depend on these four values together. A draw that repeats them skips the
  // whole setup, and a streamed draw usually differs in its offset.
  if (d.attrDecl != decl || d.attrBuffer != buffer || d.attrOffset != offset || d.attrStride != stride) {
    // glVertexAttribPointer records the buffer bound here, so the bind has to come before the
    // loop.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    uint32_t enabled = 0;
    for (size_t i = 0; i < decl->elements.size(); i++) {
      const GfxVertexElement& e = decl->elements[i];
      DeclTypeInfo t{};
      // The result is not tested because MakeDecl has already refused unknown types. It has also
      // dropped elements without a location, so the shift below is in range.
      DeclType(e.type, &t);
      GLuint loc = (GLuint)decl->locations[i];
      // With a buffer bound, the pointer argument is a byte offset into it.
      glVertexAttribPointer(loc, t.size, t.type, t.normalized, (GLsizei)stride, (const void*)(uintptr_t)(offset + e.offset));
      enabled |= 1u << loc;
    }
    // Switches only the arrays that differ. If 0 and 2 were on and 0 and 1 are needed, 1 is
    // enabled and 2 disabled.
    for (GLuint loc = 0; loc < 16; loc++) {
      uint32_t bit = 1u << loc;
      if ((enabled & bit) && !(d.attrEnabled & bit)) glEnableVertexAttribArray(loc);
      if (!(enabled & bit) && (d.attrEnabled & bit)) glDisableVertexAttribArray(loc);
    }
    d.attrEnabled = enabled;
    d.attrDecl = decl;
    d.attrBuffer = buffer;
    d.attrOffset = offset;
    d.attrStride = stride;
  }
  return true;
}

// Copies data into a streaming buffer, orphaning it when it is full. Answers the offset.
uint32_t Stream(GLuint buffer, uint32_t* size, uint32_t* offset, const void* data, uint32_t bytes) {
  // The copy target is used so that the array and element bindings, which the draw caches track,
  // are not disturbed.
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
  // Rounds up to a multiple of 64: an offset of 100 gives 163 & ~63 = 128.
  uint32_t aligned = (*offset + 63) & ~63u;
  if (bytes > *size) {
    *size = std::max(bytes, *size * 2);
    // glBufferData with null gives the buffer new storage, while draws already issued keep reading
    // the old one. Overwriting in place could make the driver wait for them.
    glBufferData(GL_COPY_WRITE_BUFFER, *size, nullptr, GL_STREAM_DRAW);
    aligned = 0;
  } else if (aligned + bytes > *size) {
    glBufferData(GL_COPY_WRITE_BUFFER, *size, nullptr, GL_STREAM_DRAW);
    aligned = 0;
  }
  glBufferSubData(GL_COPY_WRITE_BUFFER, aligned, bytes, data);
  *offset = aligned + bytes;
  // The start of the copied data, not the advanced offset; callers use it as the base of their
  // attributes or indices.
  return aligned;
}

void BindElements(Device& d, GLuint name) {
  // Avoids rebinding the same index buffer. ResetDrawCaches sets the mirror to ~0u so that the
  // next call binds.
  if (d.glElementBuffer == name) return;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
  d.glElementBuffer = name;
}

// Checks and copies an element list that ends at stream 0xFF, reading at most 64 entries. One
// unsupported element fails the whole list and gives null, so a declaration is not built partly.
// The caller owns the result.
GfxVertexDecl* MakeDecl(const GfxVertexElement* elements) {
  auto* decl = new GfxVertexDecl;
  for (int i = 0; i < 64 && elements[i].stream != 0xFF; i++) {
    const GfxVertexElement& e = elements[i];
    DeclTypeInfo t{};
    int loc = LocationOf(e.usage, e.usageIndex);
    // Point size and fog usages have no attribute location but are tolerated, and they are dropped
    // below. Their type still has to be a known one.
    if (!DeclType(e.type, &t) || (loc < 0 && e.usage != kGfxDeclUsagePSize && e.usage != kGfxDeclUsageFog)) {
      LogDebug("gfx: vertex element %d (type %u, usage %u index %u) is not supported", i, e.type, e.usage,
               e.usageIndex);
      delete decl;
      return nullptr;
    }
    // Elements of other streams are checked above but not kept, since GfxSetStreamSource accepts
    // only stream 0.
    if (e.stream != 0 || loc < 0) continue;
    if (e.usage == kGfxDeclUsagePositionT) decl->preTransformed = true;
    // elements and locations run in parallel: PrepareDraw reads both with the same index.
    decl->elements.push_back(e);
    decl->locations.push_back(loc);
  }
  return decl;
}

}  // namespace

// Sets the mirrors to values that cannot match real state, so the next draw issues its GL calls
// again. It makes no GL calls itself.
void ResetDrawCaches(Device& d) {
  d.glProgram = 0;
  d.fboDirty = true;
  // A name of ~0u differs from a real attachment and from none, so even an empty slot is
  // explicitly detached on the next framebuffer update.
  for (auto& a : d.glColor) a = Device::Attachment{~0u, 0, false};
  d.glDepth = Device::Attachment{~0u, 0, false};
  d.attrDecl = nullptr;
  d.glElementBuffer = ~0u;
}

// alphaFunc and fogMode are pasted in as GLSL text: plain numbers for fixed-function programs,
// expressions on uniforms for GLSL programs. Alpha test and fog are applied to one output only.
std::string PreparePixel(const char* source, const std::string& alphaFunc, const std::string& fogMode) {
  std::string src = source ? source : "";
  std::string output;
  for (const Declaration& d : TopLevelDeclarations(src, "out")) {
    if (d.type != "vec4") continue;
    // The first vec4 output is taken unless there is one called o_COLOR0, which wins wherever it
    // is declared.
    if (output.empty() || d.name == "o_COLOR0") output = d.name;
  }
  std::string text = RenameMain(source);
  if (output.empty()) {
    // Nothing to apply the alpha test and fog to.
    return text + "\n#undef main\nvoid main() { vm_user_main(); }\n";
  }
  // The two macros must be defined before vm_FinishPixel, whose body uses them.
  text += "\n#define VM_ALPHA_FUNC " + alphaFunc + "\n#define VM_FOG_MODE " + fogMode + "\n";
  text += kPixelFinish;
  text += "void main() {\n  vm_user_main();\n  " + output + " = vm_FinishPixel(" + output + ");\n}\n";
  return text;
}

void ReleaseFixedFunction(Device& d) {
  // Entries can be null, because failed builds are remembered as null.
  for (auto& kv : d.ffPrograms)
    if (kv.second) {
      DeleteProgramObjects(kv.second);
      delete kv.second;
    }
  d.ffPrograms.clear();
  // This pointed at one of the programs just deleted. Setting ffDirty as well makes the next
  // fixed-function draw build or look one up again.
  d.ffProgram = nullptr;
  d.ffDirty = true;
  for (auto& kv : d.generatedVertexShaders) glDeleteShader(kv.second);
  d.generatedVertexShaders.clear();
}

}  // namespace gfx

using gfx::g_Device;

// Accepts a semantic in either case, with or without an index: "TexCoord3" gives 4 + 3 = 7 and
// "normal" gives 1. Null, unknown names and indices past the run, such as "COLOR2", give -1.
int GfxAttributeLocation(const char* semantic) {
  if (!semantic) return -1;
  std::string s = semantic;
  for (char& c : s) c = (char)toupper((unsigned char)c);
  size_t digits = s.size();
  while (digits > 0 && isdigit((unsigned char)s[digits - 1])) digits--;
  int index = digits < s.size() ? atoi(s.c_str() + digits) : 0;
  std::string base = s.substr(0, digits);
  for (const gfx::SemanticLocation& sl : gfx::kSemantics)
    if (base == sl.name) return index < sl.count ? sl.base + index : -1;
  return -1;
}

// ---- Declarations ----

GfxVertexDecl* GfxCreateVertexDeclaration(const GfxVertexElement* elements) {
  if (!elements) return nullptr;
  GfxVertexDecl* decl = gfx::MakeDecl(elements);
  // The set records which handles are live. Setting and releasing check against it before the
  // pointer is used.
  if (decl) gfx::g_VertexDecls.insert(decl);
  return decl;
}

void GfxReleaseVertexDeclaration(GfxVertexDecl* decl) {
  // erase compares the pointer without following it, so an unknown or already released handle is
  // ignored. Declarations made by GfxSetFVF are not in the set and cannot be freed here.
  if (!decl || !gfx::g_VertexDecls.erase(decl)) return;
  if (g_Device) {
    if (g_Device->decl == decl) g_Device->decl = nullptr;
    // A later declaration may be allocated at the same address. Without this, PrepareDraw could
    // take it for the old one and keep stale attribute pointers.
    if (g_Device->attrDecl == decl) g_Device->attrDecl = nullptr;
  }
  delete decl;
}

void GfxSetVertexDeclaration(GfxVertexDecl* decl) {
  // Null clears the declaration, and draws are then skipped. No dirty flag is needed, as
  // PrepareDraw compares the pointer with the one it last set up.
  if (g_Device && (!decl || gfx::g_VertexDecls.count(decl))) g_Device->decl = decl;
}

void GfxSetFVF(uint32_t fvf) {
  // A code of 0 keeps the current declaration.
  if (!g_Device || fvf == 0) return;
  gfx::Device& d = *g_Device;
  // One declaration is built per code and kept on the device, so repeated calls cost a lookup and
  // the pointer stays the same for the attribute cache.
  auto it = d.fvfDecls.find(fvf);
  if (it == d.fvfDecls.end()) {
    std::vector<GfxVertexElement> e;
    // Offsets follow the fixed order position, normal, diffuse, specular, texture coordinates.
    // Position, diffuse and one coordinate set sit at 0, 12 and 16, for a stride of 24.
    uint16_t off = 0;
    if (fvf & kGfxFvfXyzRhw) {
      e.push_back({0, off, kGfxDeclFloat4, 0, kGfxDeclUsagePositionT, 0});
      off += 16;
    } else if (fvf & kGfxFvfXyz) {
      e.push_back({0, off, kGfxDeclFloat3, 0, kGfxDeclUsagePosition, 0});
      off += 12;
    }
    if (fvf & kGfxFvfNormal) {
      e.push_back({0, off, kGfxDeclFloat3, 0, kGfxDeclUsageNormal, 0});
      off += 12;
    }
    if (fvf & kGfxFvfDiffuse) {
      e.push_back({0, off, kGfxDeclColor, 0, kGfxDeclUsageColor, 0});
      off += 4;
    }
    if (fvf & kGfxFvfSpecular) {
      e.push_back({0, off, kGfxDeclColor, 0, kGfxDeclUsageColor, 1});
      off += 4;
    }
    uint32_t tex = (fvf >> kGfxFvfTexCountShift) & 0xF;
    // The count field can hold up to 15, but there are locations for 8 sets. Each set is taken as
    // two floats.
    for (uint32_t i = 0; i < tex && i < 8; i++) {
      e.push_back({0, off, kGfxDeclFloat2, 0, kGfxDeclUsageTexCoord, (uint8_t)i});
      off += 8;
    }
    e.push_back(kGfxDeclEnd);
    GfxVertexDecl* decl = gfx::MakeDecl(e.data());
    // On failure nothing is cached and the previous declaration stays set.
    if (!decl) return;
    decl->stride = off;
    it = d.fvfDecls.emplace(fvf, decl).first;
  }
  d.decl = it->second;
}

// ---- Streams and draws ----

GfxResult GfxSetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offsetBytes, uint32_t stride) {
  // Only stream 0 exists here. A null buffer is accepted and unbinds the stream, after which the
  // buffer draws are refused.
  if (!g_Device || stream != 0 || (buffer && !gfx::g_VertexBuffers.count(buffer))) return kGfxErrInvalidCall;
  g_Device->stream = buffer;
  g_Device->streamOffset = offsetBytes;
  g_Device->streamStride = stride;
  return kGfxOk;
}

GfxResult GfxSetIndices(GfxIndexBuffer* buffer) {
  if (!g_Device || (buffer && !gfx::g_IndexBuffers.count(buffer))) return kGfxErrInvalidCall;
  g_Device->indices = buffer;
  return kGfxOk;
}

void GfxSetTexture(uint32_t stage, GfxTexture* texture) {
  uint32_t unit = gfx::UnitOfSampler(stage);
  if (!g_Device || unit >= gfx::kUnitCount) return;
  if (texture && !gfx::g_Textures.count(texture)) return;
  gfx::Device& d = *g_Device;
  GfxTexture* old = d.textures[unit];
  // Setting the same texture again does no GL work.
  if (old == texture) return;
  // 0 stands for no texture or one without a GL name. Swapping one 2D texture for another keeps
  // the kind, so the fixed-function program needs no new lookup.
  GLenum oldKind = old && old->name ? old->target : 0, newKind = texture && texture->name ? texture->target : 0;
  if (oldKind != newKind) d.ffDirty = true;
  d.textures[unit] = texture;
  gfx::BindUnitTexture(d, unit, texture);
}

GfxTexture* GfxGetTexture(uint32_t stage) {
  uint32_t unit = gfx::UnitOfSampler(stage);
  if (!g_Device || unit >= gfx::kUnitCount) return nullptr;
  return g_Device->textures[unit];
}

GfxResult GfxDrawPrimitive(GfxPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
  if (!g_Device) return kGfxErrInvalidCall;
  gfx::Device& d = *g_Device;
  GLenum mode = GL_TRIANGLES;
  uint32_t count = gfx::VertexCount(type, primitiveCount, &mode);
  if (!d.stream || d.streamStride == 0 || count == 0) return kGfxErrInvalidCall;
  // A buffer without a GL object draws nothing but still counts as success.
  if (!d.stream->name) return kGfxOk;
  uint64_t end = (uint64_t)d.streamOffset + (uint64_t)(startVertex + count) * d.streamStride;
  if (end > d.stream->shadow.size()) return kGfxErrInvalidCall;  // would read past the buffer
  // A draw that cannot be prepared is skipped and reported as success; the draw counter is not
  // advanced.
  if (!gfx::PrepareDraw(d, d.stream->name, d.streamOffset, d.streamStride)) return kGfxOk;
  glDrawArrays(mode, (GLint)startVertex, (GLsizei)count);
  d.stats.drawCalls++;
  return kGfxOk;
}

GfxResult GfxDrawIndexedPrimitive(GfxPrimitiveType type, int32_t baseVertex, uint32_t, uint32_t,
                                  uint32_t startIndex, uint32_t primitiveCount) {
  if (!g_Device) return kGfxErrInvalidCall;
  gfx::Device& d = *g_Device;
  GLenum mode = GL_TRIANGLES;
  uint32_t count = gfx::VertexCount(type, primitiveCount, &mode);
  if (!d.stream || !d.indices || d.streamStride == 0 || count == 0) return kGfxErrInvalidCall;
  uint32_t indexSize = d.indices->format == kGfxFmtIndex32 ? 4 : 2;
  if ((uint64_t)(startIndex + count) * indexSize > d.indices->shadow.size()) return kGfxErrInvalidCall;
  if (!d.stream->name || !d.indices->name) return kGfxOk;
  if (!gfx::PrepareDraw(d, d.stream->name, d.streamOffset, d.streamStride)) return kGfxOk;
  // Comes after PrepareDraw, so a draw that is skipped leaves the element binding alone.
  gfx::BindElements(d, d.indices->name);
  // GL takes the start as a byte offset, so index 6 of a 16-bit buffer is passed as 12. baseVertex
  // is added to each index after it is read.
  glDrawElementsBaseVertex(mode, (GLsizei)count, indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           (const void*)(uintptr_t)(startIndex * indexSize), baseVertex);
  d.stats.drawCalls++;
  return kGfxOk;
}

GfxResult GfxDrawPrimitiveUP(GfxPrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
  if (!g_Device) return kGfxErrInvalidCall;
  gfx::Device& d = *g_Device;
  GLenum mode = GL_TRIANGLES;
  uint32_t count = gfx::VertexCount(type, primitiveCount, &mode);
  if (!vertices || stride == 0 || count == 0) return kGfxErrInvalidCall;
  // As in Direct3D, drawing from user memory unsets the stream. The caller has to set it again
  // before GfxDrawPrimitive, which refuses to draw without one.
  d.stream = nullptr;
  d.streamOffset = d.streamStride = 0;
  uint32_t offset = gfx::Stream(d.scratchVb, &d.scratchVbSize, &d.scratchVbOffset, vertices, count * stride);
  if (!gfx::PrepareDraw(d, d.scratchVb, offset, stride)) return kGfxOk;
  // Starts at vertex 0 because the streamed offset is already part of the attribute pointers.
  glDrawArrays(mode, 0, (GLsizei)count);
  d.stats.drawCalls++;
  return kGfxOk;
}

GfxResult GfxDrawIndexedPrimitiveUP(GfxPrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                    uint32_t primitiveCount, const void* indices, GfxFormat indexFormat,
                                    const void* vertices, uint32_t stride) {
  if (!g_Device) return kGfxErrInvalidCall;
  gfx::Device& d = *g_Device;
  GLenum mode = GL_TRIANGLES;
  uint32_t count = gfx::VertexCount(type, primitiveCount, &mode);
  if (!indices || !vertices || stride == 0 || count == 0 || numVertices == 0 ||
      (indexFormat != kGfxFmtIndex16 && indexFormat != kGfxFmtIndex32))
    return kGfxErrInvalidCall;
  d.stream = nullptr;
  d.streamOffset = d.streamStride = 0;
  // The index buffer is unset too, so GfxDrawIndexedPrimitive needs both set again.
  d.indices = nullptr;
  uint32_t indexSize = indexFormat == kGfxFmtIndex32 ? 4 : 2;
  // Vertices minIndex .. minIndex + numVertices - 1 are the ones the indices name.
  const uint8_t* first = (const uint8_t*)vertices + (size_t)minIndex * stride;
  // Only the range the indices name is copied, so vertices before minIndex cost nothing.
  uint32_t vOffset = gfx::Stream(d.scratchVb, &d.scratchVbSize, &d.scratchVbOffset, first, numVertices * stride);
  uint32_t iOffset = gfx::Stream(d.scratchIb, &d.scratchIbSize, &d.scratchIbOffset, indices, count * indexSize);
  if (!gfx::PrepareDraw(d, d.scratchVb, vOffset, stride)) return kGfxOk;
  gfx::BindElements(d, d.scratchIb);
  // The indices are copied unchanged, and the negative base corrects for the missing vertices:
  // with minIndex 100, index 102 reads vertex 2 of the copied range.
  glDrawElementsBaseVertex(mode, (GLsizei)count, indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           (const void*)(uintptr_t)iOffset, -(GLint)minIndex);
  d.stats.drawCalls++;
  return kGfxOk;
}

// ---- Programs ----

std::string GfxPrepareVertexSource(const char* source) { return gfx::RenameMain(source) + gfx::kVertexEpilogue; }

std::string GfxPreparePixelSource(const char* source, bool fixedFunctionFog) {
  // The expressions are expanded inside vm_FinishPixel, after the uniforms they name are declared.
  // Adding 0.5 before truncation rounds the float back to the number that was stored. Without
  // fixed-function fog the mode is a constant 0, so the fog branch is not taken.
  return gfx::PreparePixel(source, "int(vm_AlphaTest.x + 0.5)", fixedFunctionFog ? "int(vm_Fog.x + 0.5)" : "0");
}

// Builds a program from the caller's pixel text and either its vertex text or a generated
// fixed-function one. On failure *out is null and *log, if given, receives the gathered messages;
// on success *log is not written.
GfxResult GfxCreateProgram(const GfxProgramDesc& desc, GfxProgram** out, std::string* log) {
  if (!out) return kGfxErrInvalidCall;
  *out = nullptr;
  if (!g_Device || !desc.pixelSource) return kGfxErrInvalidCall;
  gfx::Device& d = *g_Device;
  std::string messages;
  const char* name = desc.name ? desc.name : "";
  GLuint vs = 0;
  bool ownVs = true;
  if (desc.vertexSource && *desc.vertexSource) {
    vs = gfx::CompileShader(GL_VERTEX_SHADER, GfxPrepareVertexSource(desc.vertexSource), &messages);
  } else {
    // The fixed-function vertex program, its outputs named after the pixel program's inputs.
    vs = gfx::FixedVertexShader(d, gfx::TopLevelDeclarations(desc.pixelSource, "in"), &messages);
    // The shader belongs to the device's cache, where other programs may find it, so it must not
    // be deleted below.
    ownVs = false;
  }
  GLuint fs = gfx::CompileShader(GL_FRAGMENT_SHADER, GfxPreparePixelSource(desc.pixelSource, desc.fixedFunctionFog),
                                 &messages);
  GfxProgram* p = nullptr;
  if (vs && fs) p = gfx::LinkProgram(vs, fs, &desc, &messages);
  // LinkProgram has detached the shaders, so deleting them here frees them whether or not the link
  // worked.
  if (vs && ownVs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (!p) {
    LogDebug("gfx: program %s failed: %s", name, messages.c_str());
    if (log) *log = messages;
    return kGfxErrInvalidCall;
  }
  p->name = name;
  p->fixedFunctionFog = desc.fixedFunctionFog;
  // Registers the handle, without which GfxSetProgram, GfxReleaseProgram and
  // GfxSetProgramUniformBlock would ignore it.
  gfx::g_Programs.insert(p);
  *out = p;
  return kGfxOk;
}

void GfxReleaseProgram(GfxProgram* program) {
  if (!program || !gfx::g_Programs.erase(program)) return;
  // Later draws fall back to the fixed-function program instead of following a freed pointer.
  if (g_Device && g_Device->userProgram == program) g_Device->userProgram = nullptr;
  gfx::DeleteProgramObjects(program);
  delete program;
}

void GfxSetProgram(GfxProgram* program) {
  // Null goes back to the fixed-function program; an unknown handle leaves the current one in
  // place.
  if (!g_Device || (program && !gfx::g_Programs.count(program))) return;
  g_Device->userProgram = program;
}

GfxProgram* GfxGetProgram() { return g_Device ? g_Device->userProgram : nullptr; }

void GfxSetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
  if (!g_Device || !data || start >= kGfxVertexConstantRegisters) return;
  // Cuts the range at the end of the register file: starting two registers before the end with a
  // count of 4 writes 2.
  count = std::min(count, kGfxVertexConstantRegisters - start);
  memcpy(g_Device->vsConst[start], data, (size_t)count * 16);
  // Nothing is sent to GL here. The new serial makes SetUniformGroups upload the registers when a
  // program that reads them is next drawn with.
  g_Device->serVsC++;
}

void GfxSetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
  if (!g_Device || !data || start >= kGfxPixelConstantRegisters) return;
  count = std::min(count, kGfxPixelConstantRegisters - start);
  memcpy(g_Device->psConst[start], data, (size_t)count * 16);
  // Pixel registers have their own serial, so changing them does not resend the vertex registers.
  g_Device->serPsC++;
}

void GfxGetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) {
  if (!g_Device || !data || start >= kGfxVertexConstantRegisters) return;
  count = std::min(count, kGfxVertexConstantRegisters - start);
  // Reads the device's own copy, without asking GL. If the count was cut, the rest of the caller's
  // array is left as it was.
  memcpy(data, g_Device->vsConst[start], (size_t)count * 16);
}

void GfxGetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) {
  if (!g_Device || !data || start >= kGfxPixelConstantRegisters) return;
  count = std::min(count, kGfxPixelConstantRegisters - start);
  memcpy(data, g_Device->psConst[start], (size_t)count * 16);
}

// Writes into one of the program's own blocks and answers false for an unknown program or name.
// The vs_c and ps_c blocks are not in this list; they are filled through the register functions.
bool GfxSetProgramUniformBlock(GfxProgram* program, const char* blockName, const void* data, size_t bytes) {
  if (!g_Device || !program || !blockName || !data || !gfx::g_Programs.count(program)) return false;
  for (const GfxProgram::Block& b : program->blocks) {
    if (b.name != blockName) continue;
    glBindBuffer(GL_UNIFORM_BUFFER, b.buffer);
    // Data longer than the block is cut off, and shorter data leaves the remaining bytes at their
    // earlier values. The buffer keeps its binding point, so a program in use sees the change at
    // its next draw.
    glBufferSubData(GL_UNIFORM_BUFFER, 0, (GLsizeiptr)std::min(bytes, (size_t)b.size), data);
    return true;
  }
  return false;
}
