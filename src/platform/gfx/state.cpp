// Render states, sampler states, texture-stage states, transforms, viewport and scissor: the
// Direct3D values are kept in the device record and handed to OpenGL when they change.
#include <cmath>
#include <cstring>

#include "platform/gfx/gfx_local.h"
#include "platform/system/log.h"

namespace gfx {

// Render and sampler states are stored as 32-bit words even when Direct3D passes a float through
// them, so this copies the bits and does no numeric conversion: 0x3F800000 comes back as 1.0f, not
// as a large integer. Going through memcpy avoids the undefined behaviour of reading a uint32_t
// through a float pointer.
float FloatBits(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// Unpacks a Direct3D ARGB colour, with alpha in the top byte, into the red, green, blue, alpha
// order that OpenGL takes. For example 0x80FF0000 gives {1, 0, 0, 128/255}, about half-transparent
// red.
void FloatColor(uint32_t color, float out[4]) {
  out[0] = (float)((color >> 16) & 0xFF) / 255.0f;
  out[1] = (float)((color >> 8) & 0xFF) / 255.0f;
  out[2] = (float)(color & 0xFF) / 255.0f;
  out[3] = (float)((color >> 24) & 0xFF) / 255.0f;
}

// Maps a Direct3D sampler number to an index into the device's unit arrays. Vertex samplers 257 to
// 260 land on units 16 to 19, so 258 gives 17. Anything else returns kUnitCount, one past the last
// valid index, and callers must test for that before they index with the result.
uint32_t UnitOfSampler(uint32_t sampler) {
  if (sampler < kGfxMaxSamplers) return sampler;
  if (sampler >= 257 && sampler <= 260) return 16 + (sampler - 257);  // vertex texture samplers
  return kUnitCount;
}

// ---- Defaults ----

namespace {

// Pairs a state with its starting value. The table built from it serves two purposes:
// SetDefaultStates copies the values into the record, and ApplyAllStates walks the same entries to
// decide which states to send. A state left out of the table resets to 0 and is not sent by
// ApplyAllStates.
struct StateDefault {
  uint32_t state;
  uint32_t value;
};

// Direct3D 9's documented defaults for the states the layer acts on (lighting starts off:
// nothing ever lights with the fixed pipeline).
const StateDefault kRenderStateDefaults[] = {
    {kGfxRsZEnable, 1},
    {kGfxRsFillMode, kGfxFillSolid},
    {kGfxRsShadeMode, 2},
    {kGfxRsZWriteEnable, 1},
    {kGfxRsAlphaTestEnable, 0},
    {kGfxRsLastPixel, 1},
    {kGfxRsSrcBlend, kGfxBlendOne},
    {kGfxRsDestBlend, kGfxBlendZero},
    {kGfxRsCullMode, kGfxCullCcw},
    {kGfxRsZFunc, kGfxCmpLessEqual},
    {kGfxRsAlphaRef, 0},
    {kGfxRsAlphaFunc, kGfxCmpAlways},
    {kGfxRsDitherEnable, 0},
    {kGfxRsAlphaBlendEnable, 0},
    {kGfxRsFogEnable, 0},
    {kGfxRsSpecularEnable, 0},
    {kGfxRsFogColor, 0},
    {kGfxRsFogTableMode, kGfxFogNone},
    {kGfxRsFogStart, 0x00000000},  // 0.0f
    {kGfxRsFogEnd, 0x3F800000},    // 1.0f
    {kGfxRsFogDensity, 0x3F800000},
    {kGfxRsRangeFogEnable, 0},
    {kGfxRsStencilEnable, 0},
    {kGfxRsStencilFail, kGfxStencilOpKeep},
    {kGfxRsStencilZFail, kGfxStencilOpKeep},
    {kGfxRsStencilPass, kGfxStencilOpKeep},
    {kGfxRsStencilFunc, kGfxCmpAlways},
    {kGfxRsStencilRef, 0},
    {kGfxRsStencilMask, 0xFFFFFFFF},
    {kGfxRsStencilWriteMask, 0xFFFFFFFF},
    {kGfxRsTextureFactor, 0xFFFFFFFF},
    {kGfxRsClipping, 1},
    {kGfxRsLighting, 0},
    {kGfxRsAmbient, 0},
    {kGfxRsFogVertexMode, kGfxFogNone},
    {kGfxRsColorVertex, 1},
    {kGfxRsNormalizeNormals, 0},
    {kGfxRsMultisampleAntialias, 1},
    {kGfxRsMultisampleMask, 0xFFFFFFFF},
    {kGfxRsColorWriteEnable, 0xF},
    {kGfxRsBlendOp, kGfxBlendOpAdd},
    {kGfxRsScissorTestEnable, 0},
    {kGfxRsSlopeScaleDepthBias, 0},
    {kGfxRsAntialiasedLineEnable, 0},
    {kGfxRsTwoSidedStencilMode, 0},
    {kGfxRsCcwStencilFail, kGfxStencilOpKeep},
    {kGfxRsCcwStencilZFail, kGfxStencilOpKeep},
    {kGfxRsCcwStencilPass, kGfxStencilOpKeep},
    {kGfxRsCcwStencilFunc, kGfxCmpAlways},
    {kGfxRsColorWriteEnable1, 0xF},
    {kGfxRsColorWriteEnable2, 0xF},
    {kGfxRsColorWriteEnable3, 0xF},
    {kGfxRsBlendFactor, 0xFFFFFFFF},
    {kGfxRsSrgbWriteEnable, 0},
    {kGfxRsDepthBias, 0},
    {kGfxRsSeparateAlphaBlendEnable, 0},
    {kGfxRsSrcBlendAlpha, kGfxBlendOne},
    {kGfxRsDestBlendAlpha, kGfxBlendZero},
    {kGfxRsBlendOpAlpha, kGfxBlendOpAdd},
};

// Serves both the depth and the stencil test. Values outside the known set, including 0, fall to
// GL_ALWAYS, so OpenGL never receives an invalid enum.
GLenum GlCompare(uint32_t f) {
  switch (f) {
    case kGfxCmpNever: return GL_NEVER;
    case kGfxCmpLess: return GL_LESS;
    case kGfxCmpEqual: return GL_EQUAL;
    case kGfxCmpLessEqual: return GL_LEQUAL;
    case kGfxCmpGreater: return GL_GREATER;
    case kGfxCmpNotEqual: return GL_NOTEQUAL;
    case kGfxCmpGreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// The names cross over between the two APIs: Direct3D's saturating increment is plain GL_INCR,
// while its plain increment wraps and needs GL_INCR_WRAP. The decrements follow the same pattern.
GLenum GlStencilOp(uint32_t op) {
  switch (op) {
    case kGfxStencilOpZero: return GL_ZERO;
    case kGfxStencilOpReplace: return GL_REPLACE;
    case kGfxStencilOpIncrSat: return GL_INCR;
    case kGfxStencilOpDecrSat: return GL_DECR;
    case kGfxStencilOpInvert: return GL_INVERT;
    case kGfxStencilOpIncr: return GL_INCR_WRAP;
    case kGfxStencilOpDecr: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// Used for colour and alpha factors alike. In the alpha slot OpenGL takes the alpha component of a
// colour factor, so no separate alpha table is needed.
GLenum GlBlendFactor(uint32_t b) {
  switch (b) {
    case kGfxBlendZero: return GL_ZERO;
    case kGfxBlendOne: return GL_ONE;
    case kGfxBlendSrcColor: return GL_SRC_COLOR;
    case kGfxBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case kGfxBlendSrcAlpha: return GL_SRC_ALPHA;
    case kGfxBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kGfxBlendDestAlpha: return GL_DST_ALPHA;
    case kGfxBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kGfxBlendDestColor: return GL_DST_COLOR;
    case kGfxBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case kGfxBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case kGfxBlendBlendFactor: return GL_CONSTANT_COLOR;
    case kGfxBlendInvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum GlBlendOp(uint32_t op) {
  switch (op) {
    case kGfxBlendOpSubtract: return GL_FUNC_SUBTRACT;
    case kGfxBlendOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case kGfxBlendOpMin: return GL_MIN;
    case kGfxBlendOpMax: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// OpenGL takes all the factors in one call and both equations in another, so a change to any one
// blend state resends the whole group from the record.
void ApplyBlend(Device& d) {
  const uint32_t* rs = d.rs;
  uint32_t src = rs[kGfxRsSrcBlend], dst = rs[kGfxRsDestBlend];
  // BOTHSRCALPHA / BOTHINVSRCALPHA set both factors from the source one.
  if (src == kGfxBlendBothSrcAlpha) src = kGfxBlendSrcAlpha, dst = kGfxBlendInvSrcAlpha;
  // At most one of these two tests can fire, because the first replaces src with a value that the
  // second does not match.
  if (src == kGfxBlendBothInvSrcAlpha) src = kGfxBlendInvSrcAlpha, dst = kGfxBlendSrcAlpha;
  // Alpha follows colour unless separate alpha blending is on. The copies are taken after the
  // combined factors above are resolved, so alpha inherits the resolved pair.
  uint32_t srcA = src, dstA = dst, opA = rs[kGfxRsBlendOp];
  if (rs[kGfxRsSeparateAlphaBlendEnable]) {
    srcA = rs[kGfxRsSrcBlendAlpha];
    dstA = rs[kGfxRsDestBlendAlpha];
    opA = rs[kGfxRsBlendOpAlpha];
  }
  glBlendFuncSeparate(GlBlendFactor(src), GlBlendFactor(dst), GlBlendFactor(srcA), GlBlendFactor(dstA));
  glBlendEquationSeparate(GlBlendOp(rs[kGfxRsBlendOp]), GlBlendOp(opA));
}

// Resends the stencil function and operations for both faces from the record. The reference value
// and read mask are shared by the two faces; only the compare function and the three operations
// can differ.
void ApplyStencil(Device& d) {
  const uint32_t* rs = d.rs;
  // Only the low eight bits of the reference are used, so 0x1FF is sent as 0xFF.
  GLint ref = (GLint)(rs[kGfxRsStencilRef] & 0xFF);
  GLuint mask = rs[kGfxRsStencilMask];
  // GL's front faces are Direct3D's (clockwise) ones; see the front-face set-up in device.cpp.
  glStencilFuncSeparate(GL_FRONT, GlCompare(rs[kGfxRsStencilFunc]), ref, mask);
  glStencilOpSeparate(GL_FRONT, GlStencilOp(rs[kGfxRsStencilFail]), GlStencilOp(rs[kGfxRsStencilZFail]),
                      GlStencilOp(rs[kGfxRsStencilPass]));
  // OpenGL keeps separate stencil state for back faces, so it has to be written even in one-sided
  // mode. In that case the back face gets the same values as the front; otherwise it takes the
  // counter-clockwise set.
  bool two = rs[kGfxRsTwoSidedStencilMode] != 0;
  glStencilFuncSeparate(GL_BACK, GlCompare(rs[two ? kGfxRsCcwStencilFunc : kGfxRsStencilFunc]), ref, mask);
  glStencilOpSeparate(GL_BACK, GlStencilOp(rs[two ? kGfxRsCcwStencilFail : kGfxRsStencilFail]),
                      GlStencilOp(rs[two ? kGfxRsCcwStencilZFail : kGfxRsStencilZFail]),
                      GlStencilOp(rs[two ? kGfxRsCcwStencilPass : kGfxRsStencilPass]));
}

// Any mode other than the two windings turns culling off.
void ApplyCull(Device& d) {
  uint32_t mode = d.rs[kGfxRsCullMode];
  if (mode == kGfxCullCw || mode == kGfxCullCcw) {
    glEnable(GL_CULL_FACE);
    // GL's front face is set to Direct3D's clockwise one, so CW culls GL's front faces.
    glCullFace(mode == kGfxCullCw ? GL_FRONT : GL_BACK);
  } else {
    glDisable(GL_CULL_FACE);
  }
}

// Both states hold float bits. Either one being nonzero turns the offset on, for filled and for
// line polygons, so wireframe fill mode gets the same bias. The scale is 2 to the power 24: a bias
// of 0.0001 becomes about 1678 units.
void ApplyDepthBias(Device& d) {
  float slope = FloatBits(d.rs[kGfxRsSlopeScaleDepthBias]);
  float bias = FloatBits(d.rs[kGfxRsDepthBias]);
  if (slope != 0.0f || bias != 0.0f) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_LINE);
    // Direct3D's bias is in depth units; OpenGL's unit is one step of a 24-bit buffer.
    glPolygonOffset(slope, bias * 16777216.0f);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
  }
}

void Enable(GLenum cap, bool on) {
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

// Hands one render state to OpenGL. Answers whether OpenGL was called.
bool ApplyRenderState(Device& d, uint32_t state) {
  // Reads the value back from the record, so the caller must store it there first. The grouped
  // helpers depend on this too, since they read neighbouring states as well as the one that
  // changed.
  uint32_t v = d.rs[state];
  switch (state) {
    case kGfxRsZEnable: Enable(GL_DEPTH_TEST, v != 0); return true;
    case kGfxRsZWriteEnable: glDepthMask(v ? GL_TRUE : GL_FALSE); return true;
    case kGfxRsZFunc: glDepthFunc(GlCompare(v)); return true;
    case kGfxRsFillMode:
      // The fill mode applies to both faces, and an unknown value draws solid.
      glPolygonMode(GL_FRONT_AND_BACK, v == kGfxFillWireframe ? GL_LINE : v == kGfxFillPoint ? GL_POINT : GL_FILL);
      return true;
    case kGfxRsCullMode: ApplyCull(d); return true;
    case kGfxRsAlphaBlendEnable: Enable(GL_BLEND, v != 0); return true;
    // Any of these states changes the same pair of OpenGL calls, so all of them go through the one
    // helper.
    case kGfxRsSrcBlend:
    case kGfxRsDestBlend:
    case kGfxRsBlendOp:
    case kGfxRsSeparateAlphaBlendEnable:
    case kGfxRsSrcBlendAlpha:
    case kGfxRsDestBlendAlpha:
    case kGfxRsBlendOpAlpha: ApplyBlend(d); return true;
    case kGfxRsBlendFactor: {
      float c[4];
      FloatColor(v, c);
      glBlendColor(c[0], c[1], c[2], c[3]);
      return true;
    }
    case kGfxRsStencilEnable: Enable(GL_STENCIL_TEST, v != 0); return true;
    // glStencilMask writes the mask for front and back faces together, so two-sided mode needs no
    // extra handling here.
    case kGfxRsStencilWriteMask: glStencilMask(v); return true;
    case kGfxRsStencilFail:
    case kGfxRsStencilZFail:
    case kGfxRsStencilPass:
    case kGfxRsStencilFunc:
    case kGfxRsStencilRef:
    case kGfxRsStencilMask:
    case kGfxRsTwoSidedStencilMode:
    case kGfxRsCcwStencilFail:
    case kGfxRsCcwStencilZFail:
    case kGfxRsCcwStencilPass:
    case kGfxRsCcwStencilFunc: ApplyStencil(d); return true;
    case kGfxRsColorWriteEnable:
    case kGfxRsColorWriteEnable1:
    case kGfxRsColorWriteEnable2:
    case kGfxRsColorWriteEnable3: ApplyColorMasks(d); return true;
    case kGfxRsScissorTestEnable: Enable(GL_SCISSOR_TEST, v != 0); return true;
    case kGfxRsSlopeScaleDepthBias:
    case kGfxRsDepthBias: ApplyDepthBias(d); return true;
    // From here on the states have no direct OpenGL call. They mark the fixed-function programs
    // stale or advance a change counter, and return false so that the caller does not count an
    // OpenGL call.
    case kGfxRsAlphaTestEnable:
    case kGfxRsAlphaFunc:
      d.ffDirty = true;  // the fixed-function programs have the test compiled in
      d.serAlpha++;
      return false;
    // The reference value only advances the counter. Unlike the alpha function, it does not mark
    // the programs stale.
    case kGfxRsAlphaRef: d.serAlpha++; return false;
    case kGfxRsFogEnable:
    case kGfxRsFogTableMode:
    case kGfxRsFogVertexMode:
      d.ffDirty = true;  // and the fog mode
      d.serFog++;
      return false;
    // Colour and distances advance the fog counter without touching ffDirty; only the enable and
    // the two modes above do that.
    case kGfxRsFogColor:
    case kGfxRsFogStart:
    case kGfxRsFogEnd:
    case kGfxRsFogDensity: d.serFog++; return false;
    case kGfxRsTextureFactor: d.serTFactor++; return false;
    case kGfxRsLighting:
      if (v) LogOnce("lighting", "gfx: fixed-function lighting is not emulated; vertices keep their colour");
      return false;
    default: return false;
  }
}

}  // namespace

// Each colour target has its own mask state, and all of them are resent whenever one changes. Bits
// 0 to 3 stand for red, green, blue and alpha, so a mask of 0x7 writes colour and leaves the
// target's alpha alone.
void ApplyColorMasks(Device& d) {
  static const uint32_t kStates[kMaxColorTargets] = {kGfxRsColorWriteEnable, kGfxRsColorWriteEnable1,
                                                      kGfxRsColorWriteEnable2, kGfxRsColorWriteEnable3};
  for (uint32_t i = 0; i < kMaxColorTargets; i++) {
    uint32_t m = d.rs[kStates[i]];
    glColorMaski(i, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
  }
}

// Sends the rectangle and depth range together, then advances serClip so that a holder of an older
// count can tell the viewport has moved.
void ApplyViewport(Device& d) {
  const GfxViewport& v = d.viewport;
  glViewport((GLint)v.x, (GLint)v.y, (GLsizei)v.width, (GLsizei)v.height);
  glDepthRange(v.minZ, v.maxZ);
  d.serClip++;
}

// Direct3D gives edges where OpenGL wants an origin and a size: left 10 and right 50 become x 10
// and width 40. An inverted or empty rectangle is sent with size 0, because glScissor rejects
// negative sizes and would keep the previous rectangle.
void ApplyScissor(Device& d) {
  const GfxRect& r = d.scissor;
  // Colour buffers are kept top row first, so window row y is Direct3D's row y.
  glScissor(r.left, r.top, r.right > r.left ? r.right - r.left : 0, r.bottom > r.top ? r.bottom - r.top : 0);
}

namespace {

// OpenGL folds the minification and mip filters into one enum, so both are read together whichever
// one changed. Linear minification with a point mip filter, for instance, becomes
// GL_LINEAR_MIPMAP_NEAREST.
void ApplySamplerFilter(Device& d, uint32_t unit) {
  const uint32_t* s = d.ss[unit];
  // The comparison is "at least linear" so that anisotropic, which Direct3D numbers above linear,
  // also gets linear filtering as its base.
  bool minLinear = s[kGfxSampMinFilter] >= kGfxTexfLinear;
  bool magLinear = s[kGfxSampMagFilter] >= kGfxTexfLinear;
  GLenum minFilter;
  switch (s[kGfxSampMipFilter]) {
    // With no mip filter the enum without a mipmap part is used, so only the base level is
    // sampled.
    case kGfxTexfNone: minFilter = minLinear ? GL_LINEAR : GL_NEAREST; break;
    case kGfxTexfPoint: minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
    default: minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
  }
  glSamplerParameteri(d.samplers[unit], GL_TEXTURE_MIN_FILTER, (GLint)minFilter);
  glSamplerParameteri(d.samplers[unit], GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  if (d.anisotropic) {
    bool aniso = s[kGfxSampMinFilter] == kGfxTexfAnisotropic || s[kGfxSampMagFilter] == kGfxTexfAnisotropic;
    // Without an anisotropic filter the level goes back to 1, which undoes any higher value set
    // earlier. The clamps keep it between 1, the lowest OpenGL accepts, and the device's maximum:
    // a request for 32 on a device limited to 16 sends 16.
    float level = aniso ? (float)s[kGfxSampMaxAnisotropy] : 1.0f;
    if (level < 1.0f) level = 1.0f;
    if (level > d.maxAnisotropy) level = d.maxAnisotropy;
    glSamplerParameterf(d.samplers[unit], GL_TEXTURE_MAX_ANISOTROPY, level);
  }
}

// Unknown modes, including 0, fall back to repeat, which is also the default address mode.
GLint GlAddress(uint32_t a) {
  switch (a) {
    case kGfxTaddressMirror: return GL_MIRRORED_REPEAT;
    case kGfxTaddressClamp: return GL_CLAMP_TO_EDGE;
    case kGfxTaddressBorder: return GL_CLAMP_TO_BORDER;
    case kGfxTaddressMirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

// Counterpart of ApplyRenderState for one sampler unit: it reads the value already stored in the
// record and answers whether OpenGL was called. The settings go to the unit's sampler object, so
// they hold whichever texture is bound there.
bool ApplySamplerState(Device& d, uint32_t unit, uint32_t type) {
  GLuint s = d.samplers[unit];
  uint32_t v = d.ss[unit][type];
  switch (type) {
    case kGfxSampAddressU: glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GlAddress(v)); return true;
    case kGfxSampAddressV: glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GlAddress(v)); return true;
    case kGfxSampAddressW: glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GlAddress(v)); return true;
    case kGfxSampBorderColor: {
      float c[4];
      FloatColor(v, c);
      glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, c);
      return true;
    }
    case kGfxSampMagFilter:
    case kGfxSampMinFilter:
    case kGfxSampMipFilter:
    case kGfxSampMaxAnisotropy: ApplySamplerFilter(d, unit); return true;
    case kGfxSampMipMapLodBias: glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, FloatBits(v)); return true;
    // Direct3D's maximum mip level names the most detailed level allowed, which is OpenGL's
    // minimum LOD. A value of 2 keeps levels 0 and 1 from being sampled.
    case kGfxSampMaxMipLevel: glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, (float)v); return true;
    default: return false;
  }
}

}  // namespace

// Resets the record only and calls no OpenGL. ApplyAllStates has to follow before the setters are
// used, because they compare against the record and would drop a value that matches it even though
// OpenGL still holds an older one.
void SetDefaultStates(Device& d) {
  // States without a documented default in the table read 0.
  memset(d.rs, 0, sizeof(d.rs));
  for (const StateDefault& s : kRenderStateDefaults) d.rs[s.state] = s.value;
  // Overrides the table's entry: depth testing starts on only when the device was created with an
  // automatic depth buffer.
  d.rs[kGfxRsZEnable] = d.params.enableAutoDepthStencil ? 1 : 0;
  for (uint32_t u = 0; u < kUnitCount; u++) {
    memset(d.ss[u], 0, sizeof(d.ss[u]));
    d.ss[u][kGfxSampAddressU] = d.ss[u][kGfxSampAddressV] = d.ss[u][kGfxSampAddressW] = kGfxTaddressWrap;
    d.ss[u][kGfxSampMagFilter] = d.ss[u][kGfxSampMinFilter] = kGfxTexfPoint;
    d.ss[u][kGfxSampMipFilter] = kGfxTexfNone;
    d.ss[u][kGfxSampMaxAnisotropy] = 1;
  }
  for (uint32_t t = 0; t < kGfxMaxTextureStages; t++) {
    memset(d.tss[t], 0, sizeof(d.tss[t]));
    // Only stage 0 starts active: it multiplies texture and current colour and takes its alpha
    // from the texture. The later stages start disabled.
    d.tss[t][kGfxTssColorOp] = t == 0 ? kGfxTopModulate : kGfxTopDisable;
    d.tss[t][kGfxTssAlphaOp] = t == 0 ? kGfxTopSelectArg1 : kGfxTopDisable;
    d.tss[t][kGfxTssColorArg1] = d.tss[t][kGfxTssAlphaArg1] = kGfxTaTexture;
    d.tss[t][kGfxTssColorArg2] = d.tss[t][kGfxTssAlphaArg2] = kGfxTaCurrent;
    d.tss[t][kGfxTssColorArg0] = d.tss[t][kGfxTssAlphaArg0] = d.tss[t][kGfxTssResultArg] = kGfxTaCurrent;
    // Each stage starts with the texture coordinate set of its own number, so stage 2 reads set 2.
    d.tss[t][kGfxTssTexCoordIndex] = t;
  }
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  memcpy(d.world, kIdentity, sizeof(kIdentity));
  memcpy(d.view, kIdentity, sizeof(kIdentity));
  memcpy(d.proj, kIdentity, sizeof(kIdentity));
  // Everything derived from the values just reset is marked stale here, since the direct writes
  // above bypass the setters that would normally do it.
  d.wvpDirty = true;
  d.serXf++;
  d.serFog++;
  d.serAlpha++;
  d.serTFactor++;
  d.ffDirty = true;
}

// Pushes the whole record to OpenGL without comparing, for when the two may disagree. Grouped
// states such as blending are sent several times over, which is harmless because each pass reads
// the same record.
void ApplyAllStates(Device& d) {
  for (const StateDefault& s : kRenderStateDefaults) ApplyRenderState(d, s.state);
  // Sampler state numbers begin at 1 in Direct3D, so slot 0 is skipped.
  for (uint32_t u = 0; u < kUnitCount; u++)
    for (uint32_t t = 1; t < kSamplerStateCount; t++) ApplySamplerState(d, u, t);
  ApplyViewport(d);
  ApplyScissor(d);
}

// Computes world * view * projection on demand and caches it, so several matrix changes between
// two uses cost one recomputation. Matrices are row by row with row vectors, as in Direct3D, so
// the order of the products matters. The pointer refers to the device record, and its contents
// change when a later call recomputes them.
const float* CurrentWvp(Device& d) {
  if (d.wvpDirty) {
    float wv[16];
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) {
        float s = 0;
        for (int k = 0; k < 4; k++) s += d.world[r * 4 + k] * d.view[k * 4 + c];
        wv[r * 4 + c] = s;
      }
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) {
        float s = 0;
        for (int k = 0; k < 4; k++) s += wv[r * 4 + k] * d.proj[k * 4 + c];
        d.wvp[r * 4 + c] = s;
      }
    d.wvpDirty = false;
  }
  return d.wvp;
}

}  // namespace gfx

using gfx::g_Device;

// Stores first, then applies, because ApplyRenderState reads the record. Calls with no device or
// an out-of-range state are ignored, and an unchanged value returns early. The statistic goes up
// by one per change that reached OpenGL, even when the helper made several calls.
void GfxSetRenderState(uint32_t state, uint32_t value) {
  if (!g_Device || state >= kGfxRenderStateCount) return;
  gfx::Device& d = *g_Device;
  if (d.rs[state] == value) return;
  d.rs[state] = value;
  if (gfx::ApplyRenderState(d, state)) d.stats.stateCalls++;
}

uint32_t GfxGetRenderState(uint32_t state) {
  if (!g_Device || state >= kGfxRenderStateCount) return 0;
  return g_Device->rs[state];
}

// Takes Direct3D sampler numbers, including the vertex range, and follows the same
// store-then-apply order as GfxSetRenderState. An unknown sampler maps to kUnitCount and is
// dropped by the range test.
void GfxSetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
  uint32_t unit = gfx::UnitOfSampler(sampler);
  if (!g_Device || unit >= gfx::kUnitCount || type >= gfx::kSamplerStateCount) return;
  gfx::Device& d = *g_Device;
  if (d.ss[unit][type] == value) return;
  d.ss[unit][type] = value;
  if (gfx::ApplySamplerState(d, unit, type)) d.stats.stateCalls++;
}

// Returns 0 for a missing device or an invalid sampler or type, which a caller cannot tell apart
// from a stored 0.
uint32_t GfxGetSamplerState(uint32_t sampler, uint32_t type) {
  uint32_t unit = gfx::UnitOfSampler(sampler);
  if (!g_Device || unit >= gfx::kUnitCount || type >= gfx::kSamplerStateCount) return 0;
  return g_Device->ss[unit][type];
}

// Makes no OpenGL call. A stage's constant colour only advances the counter shared with the
// texture factor, while any other change marks the fixed-function programs stale.
void GfxSetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
  if (!g_Device || stage >= kGfxMaxTextureStages || type >= gfx::kStageStateCount) return;
  gfx::Device& d = *g_Device;
  if (d.tss[stage][type] == value) return;
  d.tss[stage][type] = value;
  if (type == kGfxTssConstant)
    d.serTFactor++;
  else
    d.ffDirty = true;
}

uint32_t GfxGetTextureStageState(uint32_t stage, uint32_t type) {
  if (!g_Device || stage >= kGfxMaxTextureStages || type >= gfx::kStageStateCount) return 0;
  return g_Device->tss[stage][type];
}

// The matrix must hold 16 floats. Other transform types are ignored, and a bitwise identical
// matrix returns before the cached product is marked stale.
void GfxSetTransform(GfxTransformType type, const float* matrix) {
  if (!g_Device || !matrix) return;
  gfx::Device& d = *g_Device;
  float* dst = type == kGfxTsWorld ? d.world : type == kGfxTsView ? d.view : type == kGfxTsProjection ? d.proj : nullptr;
  if (!dst || memcmp(dst, matrix, sizeof(float) * 16) == 0) return;
  memcpy(dst, matrix, sizeof(float) * 16);
  d.wvpDirty = true;
  d.serXf++;
  if (type == kGfxTsProjection) d.serFog++;  // the fog distance follows the projection's kind
}

// Fills the output with the identity when there is no device or the type is not one of the three
// kept, so the caller gets a usable matrix whenever the pointer is not null.
void GfxGetTransform(GfxTransformType type, float* matrix) {
  if (!matrix) return;
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float* src = kIdentity;
  if (g_Device) {
    gfx::Device& d = *g_Device;
    if (type == kGfxTsWorld) src = d.world;
    if (type == kGfxTsView) src = d.view;
    if (type == kGfxTsProjection) src = d.proj;
  }
  memcpy(matrix, src, sizeof(float) * 16);
}

// Rejects an empty rectangle and a depth range that is reversed or outside 0 to 1, leaving the
// current viewport in place. Equal depths are accepted, so minZ = maxZ = 1 puts everything at the
// far plane. The origin is not checked.
GfxResult GfxSetViewport(const GfxViewport& viewport) {
  if (!g_Device) return kGfxErrInvalidCall;
  if (viewport.width == 0 || viewport.height == 0 || viewport.minZ < 0 || viewport.maxZ > 1 ||
      viewport.minZ > viewport.maxZ)
    return kGfxErrInvalidCall;
  gfx::Device& d = *g_Device;
  if (memcmp(&d.viewport, &viewport, sizeof(viewport)) == 0) return kGfxOk;
  d.viewport = viewport;
  gfx::ApplyViewport(d);
  return kGfxOk;
}

// Without a device the result is an empty rectangle with the full 0 to 1 depth range.
void GfxGetViewport(GfxViewport* viewport) {
  if (!viewport) return;
  *viewport = g_Device ? g_Device->viewport : GfxViewport{0, 0, 0, 0, 0, 1};
}

// Stored and sent even while the scissor test is off, so the rectangle is already in place when
// kGfxRsScissorTestEnable turns it on. Inverted edges are kept as given in the record; only the
// size passed to OpenGL is clamped.
GfxResult GfxSetScissorRect(const GfxRect& rect) {
  if (!g_Device) return kGfxErrInvalidCall;
  g_Device->scissor = rect;
  gfx::ApplyScissor(*g_Device);
  return kGfxOk;
}

void GfxGetScissorRect(GfxRect* rect) {
  if (!rect) return;
  *rect = g_Device ? g_Device->scissor : GfxRect{0, 0, 0, 0};
}

// Stops the build if padding or a changed field alters the element's size, since arrays of it laid
// out for Direct3D would then be read at the wrong stride.
static_assert(sizeof(GfxVertexElement) == 8, "D3DVERTEXELEMENT9 is 8 bytes");
