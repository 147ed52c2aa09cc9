// The graphics device: the Direct3D 9 subset the game draws with, over OpenGL 3.3 core.
//
// Model. There is one device, made on the game window (GfxCreateDevice) and used from the
// main thread only. Calls and numbers follow Direct3D 9: render states, sampler states and
// texture-stage states are set by their documented D3D9 numbers and values (the constants
// below), colours are D3DCOLOR words (0xAARRGGBB), matrices are row-major 4x4 floats used
// with row vectors (v' = v x M), the viewport has D3D's MinZ/MaxZ and clip-space depth is
// 0..1, pixel centres sit on integer coordinates (the half-pixel offset is handled inside)
// and the front face of a triangle is the clockwise one on screen. Every colour buffer -
// the back buffer included - is an off-screen image kept top row first, as Direct3D keeps
// it, so texture coordinate v = 0 is the top row of a render target as well as of an
// uploaded picture; GfxPresent shows the back buffer with a flipping, scaling blit that
// also applies the gamma ramp. Without a pixel program, the fixed-function subset (texture
// stages with MODULATE/SELECTARG/ADD..., fog, alpha test; lighting is always off) is
// emulated by generated GLSL, cached per state combination. Programs made from GLSL
// (GfxCreateProgram, for the HLSL translation) get D3D9-style constant register files and
// have fixed-function fog and the alpha test appended, as Direct3D 9 applies them after a
// ps_2_0 pixel shader. Resources are opaque handles made by GfxCreate* and released by the
// matching GfxRelease*; releasing the device deletes what is left (their handles stay safe
// to release afterwards). Everything answers a D3D9 HRESULT value (GfxResult) where the
// game reads one; calls made without a device do nothing and answer kGfxErrInvalidCall.
// No OpenGL or SDL type appears here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Results: Direct3D 9 HRESULT values ----
using GfxResult = int32_t;
constexpr GfxResult kGfxOk = 0;
constexpr GfxResult kGfxErrWrongTextureFormat = (int32_t)0x88760818;
constexpr GfxResult kGfxErrDriverInternalError = (int32_t)0x88760827;
constexpr GfxResult kGfxErrNotFound = (int32_t)0x88760866;
constexpr GfxResult kGfxErrMoreData = (int32_t)0x88760867;
constexpr GfxResult kGfxErrDeviceLost = (int32_t)0x88760868;
constexpr GfxResult kGfxErrDeviceNotReset = (int32_t)0x88760869;
constexpr GfxResult kGfxErrNotAvailable = (int32_t)0x8876086A;
constexpr GfxResult kGfxErrOutOfVideoMemory = (int32_t)0x8876017C;
constexpr GfxResult kGfxErrInvalidCall = (int32_t)0x8876086C;
constexpr GfxResult kGfxErrWasStillDrawing = (int32_t)0x8876021C;

// ---- Formats (D3DFORMAT numbers) ----
enum GfxFormat : uint32_t {
  kGfxFmtUnknown = 0,
  kGfxFmtR8G8B8 = 20,     // bytes B, G, R
  kGfxFmtA8R8G8B8 = 21,   // bytes B, G, R, A
  kGfxFmtX8R8G8B8 = 22,   // bytes B, G, R, X; alpha samples as 1
  kGfxFmtR5G6B5 = 23,
  kGfxFmtX1R5G5B5 = 24,
  kGfxFmtA1R5G5B5 = 25,
  kGfxFmtA4R4G4B4 = 26,
  kGfxFmtA8 = 28,         // samples as (0, 0, 0, a)
  kGfxFmtA8B8G8R8 = 32,   // bytes R, G, B, A
  kGfxFmtX8B8G8R8 = 33,
  kGfxFmtG16R16 = 34,
  kGfxFmtA16B16G16R16 = 36,
  kGfxFmtL8 = 50,         // samples as (l, l, l, 1)
  kGfxFmtA8L8 = 51,
  kGfxFmtD32 = 71,
  kGfxFmtD24S8 = 75,
  kGfxFmtD24X8 = 77,
  kGfxFmtD16 = 80,
  kGfxFmtL16 = 81,
  kGfxFmtIndex16 = 101,
  kGfxFmtIndex32 = 102,
  kGfxFmtR16F = 111,      // samples as (r, 1, 1, 1), like every format below with missing channels
  kGfxFmtG16R16F = 112,
  kGfxFmtA16B16G16R16F = 113,
  kGfxFmtR32F = 114,
  kGfxFmtG32R32F = 115,
  kGfxFmtA32B32G32R32F = 116,
  kGfxFmtDxt1 = 0x31545844,  // 'DXT1': 8 bytes per 4x4 block, 1-bit alpha
  kGfxFmtDxt3 = 0x33545844,  // 'DXT3': 16 bytes per block
  kGfxFmtDxt5 = 0x35545844,  // 'DXT5': 16 bytes per block
};

// Usages (D3DUSAGE bits), pools (D3DPOOL), resource types (D3DRESOURCETYPE).
constexpr uint32_t kGfxUsageRenderTarget = 0x1;
constexpr uint32_t kGfxUsageDepthStencil = 0x2;
constexpr uint32_t kGfxUsageWriteOnly = 0x8;
constexpr uint32_t kGfxUsageDynamic = 0x200;
constexpr uint32_t kGfxUsageAutoGenMipMap = 0x400;
constexpr uint32_t kGfxUsageQueryPostPixelShaderBlending = 0x80000;
enum GfxPool : uint32_t { kGfxPoolDefault = 0, kGfxPoolManaged = 1, kGfxPoolSystemMem = 2, kGfxPoolScratch = 3 };
enum GfxResourceType : uint32_t {
  kGfxRtypeSurface = 1,
  kGfxRtypeVolume = 2,
  kGfxRtypeTexture = 3,
  kGfxRtypeVolumeTexture = 4,
  kGfxRtypeCubeTexture = 5,
  kGfxRtypeVertexBuffer = 6,
  kGfxRtypeIndexBuffer = 7,
};
// Lock flags (D3DLOCK).
constexpr uint32_t kGfxLockReadOnly = 0x10;
constexpr uint32_t kGfxLockNoSysLock = 0x800;
constexpr uint32_t kGfxLockNoOverwrite = 0x1000;
constexpr uint32_t kGfxLockDiscard = 0x2000;
constexpr uint32_t kGfxLockDoNotWait = 0x4000;
constexpr uint32_t kGfxLockNoDirtyUpdate = 0x8000;
// Clear flags (D3DCLEAR).
constexpr uint32_t kGfxClearTarget = 0x1;
constexpr uint32_t kGfxClearZBuffer = 0x2;
constexpr uint32_t kGfxClearStencil = 0x4;
// Present intervals (D3DPRESENT_INTERVAL).
constexpr uint32_t kGfxPresentIntervalDefault = 0;
constexpr uint32_t kGfxPresentIntervalOne = 1;
constexpr uint32_t kGfxPresentIntervalImmediate = 0x80000000u;
// Swap effect (D3DSWAPEFFECT).
constexpr uint32_t kGfxSwapEffectDiscard = 1;
// Texture filter types (D3DTEXTUREFILTERTYPE), for sampler states and GfxStretchRect.
enum GfxTextureFilter : uint32_t { kGfxTexfNone = 0, kGfxTexfPoint = 1, kGfxTexfLinear = 2, kGfxTexfAnisotropic = 3 };

// ---- Render states (D3DRENDERSTATETYPE) and their values ----
enum GfxRenderStateType : uint32_t {
  kGfxRsZEnable = 7,
  kGfxRsFillMode = 8,
  kGfxRsShadeMode = 9,
  kGfxRsZWriteEnable = 14,
  kGfxRsAlphaTestEnable = 15,
  kGfxRsLastPixel = 16,
  kGfxRsSrcBlend = 19,
  kGfxRsDestBlend = 20,
  kGfxRsCullMode = 22,
  kGfxRsZFunc = 23,
  kGfxRsAlphaRef = 24,
  kGfxRsAlphaFunc = 25,
  kGfxRsDitherEnable = 26,
  kGfxRsAlphaBlendEnable = 27,
  kGfxRsFogEnable = 28,
  kGfxRsSpecularEnable = 29,
  kGfxRsFogColor = 34,
  kGfxRsFogTableMode = 35,
  kGfxRsFogStart = 36,    // a float's bits
  kGfxRsFogEnd = 37,      // a float's bits
  kGfxRsFogDensity = 38,  // a float's bits
  kGfxRsRangeFogEnable = 48,
  kGfxRsStencilEnable = 52,
  kGfxRsStencilFail = 53,
  kGfxRsStencilZFail = 54,
  kGfxRsStencilPass = 55,
  kGfxRsStencilFunc = 56,
  kGfxRsStencilRef = 57,
  kGfxRsStencilMask = 58,
  kGfxRsStencilWriteMask = 59,
  kGfxRsTextureFactor = 60,
  kGfxRsClipping = 136,
  kGfxRsLighting = 137,
  kGfxRsAmbient = 139,
  kGfxRsFogVertexMode = 140,
  kGfxRsColorVertex = 141,
  kGfxRsNormalizeNormals = 143,
  kGfxRsMultisampleAntialias = 161,
  kGfxRsMultisampleMask = 162,
  kGfxRsColorWriteEnable = 168,
  kGfxRsBlendOp = 171,
  kGfxRsScissorTestEnable = 174,
  kGfxRsSlopeScaleDepthBias = 175,  // a float's bits
  kGfxRsAntialiasedLineEnable = 176,
  kGfxRsTwoSidedStencilMode = 185,
  kGfxRsCcwStencilFail = 186,
  kGfxRsCcwStencilZFail = 187,
  kGfxRsCcwStencilPass = 188,
  kGfxRsCcwStencilFunc = 189,
  kGfxRsColorWriteEnable1 = 190,
  kGfxRsColorWriteEnable2 = 191,
  kGfxRsColorWriteEnable3 = 192,
  kGfxRsBlendFactor = 193,
  kGfxRsSrgbWriteEnable = 194,
  kGfxRsDepthBias = 195,  // a float's bits
  kGfxRsSeparateAlphaBlendEnable = 206,
  kGfxRsSrcBlendAlpha = 207,
  kGfxRsDestBlendAlpha = 208,
  kGfxRsBlendOpAlpha = 209,
};
// Render-state numbers run below this bound (the renderer's cache has as many entries).
constexpr uint32_t kGfxRenderStateCount = 256;

enum GfxFillMode : uint32_t { kGfxFillPoint = 1, kGfxFillWireframe = 2, kGfxFillSolid = 3 };
// D3DCULL: NONE draws both faces; CW culls faces clockwise on screen (the front faces);
// CCW culls counter-clockwise ones (the back faces).
enum GfxCull : uint32_t { kGfxCullNone = 1, kGfxCullCw = 2, kGfxCullCcw = 3 };
enum GfxCmpFunc : uint32_t {
  kGfxCmpNever = 1,
  kGfxCmpLess = 2,
  kGfxCmpEqual = 3,
  kGfxCmpLessEqual = 4,
  kGfxCmpGreater = 5,
  kGfxCmpNotEqual = 6,
  kGfxCmpGreaterEqual = 7,
  kGfxCmpAlways = 8,
};
enum GfxBlend : uint32_t {
  kGfxBlendZero = 1,
  kGfxBlendOne = 2,
  kGfxBlendSrcColor = 3,
  kGfxBlendInvSrcColor = 4,
  kGfxBlendSrcAlpha = 5,
  kGfxBlendInvSrcAlpha = 6,
  kGfxBlendDestAlpha = 7,
  kGfxBlendInvDestAlpha = 8,
  kGfxBlendDestColor = 9,
  kGfxBlendInvDestColor = 10,
  kGfxBlendSrcAlphaSat = 11,
  kGfxBlendBothSrcAlpha = 12,
  kGfxBlendBothInvSrcAlpha = 13,
  kGfxBlendBlendFactor = 14,
  kGfxBlendInvBlendFactor = 15,
};
enum GfxBlendOp : uint32_t {
  kGfxBlendOpAdd = 1,
  kGfxBlendOpSubtract = 2,
  kGfxBlendOpRevSubtract = 3,
  kGfxBlendOpMin = 4,
  kGfxBlendOpMax = 5,
};
enum GfxStencilOp : uint32_t {
  kGfxStencilOpKeep = 1,
  kGfxStencilOpZero = 2,
  kGfxStencilOpReplace = 3,
  kGfxStencilOpIncrSat = 4,
  kGfxStencilOpDecrSat = 5,
  kGfxStencilOpInvert = 6,
  kGfxStencilOpIncr = 7,
  kGfxStencilOpDecr = 8,
};
enum GfxFogMode : uint32_t { kGfxFogNone = 0, kGfxFogExp = 1, kGfxFogExp2 = 2, kGfxFogLinear = 3 };
// COLORWRITEENABLE bits.
constexpr uint32_t kGfxColorWriteRed = 0x1;
constexpr uint32_t kGfxColorWriteGreen = 0x2;
constexpr uint32_t kGfxColorWriteBlue = 0x4;
constexpr uint32_t kGfxColorWriteAlpha = 0x8;

// ---- Sampler states (D3DSAMPLERSTATETYPE), per sampler 0..15 ----
enum GfxSamplerStateType : uint32_t {
  kGfxSampAddressU = 1,
  kGfxSampAddressV = 2,
  kGfxSampAddressW = 3,
  kGfxSampBorderColor = 4,   // D3DCOLOR
  kGfxSampMagFilter = 5,     // GfxTextureFilter
  kGfxSampMinFilter = 6,
  kGfxSampMipFilter = 7,     // NONE samples level 0 only
  kGfxSampMipMapLodBias = 8, // a float's bits
  kGfxSampMaxMipLevel = 9,   // the largest level (most detailed) sampled
  kGfxSampMaxAnisotropy = 10,
  kGfxSampSrgbTexture = 11,  // accepted, no effect
};
enum GfxTextureAddress : uint32_t {
  kGfxTaddressWrap = 1,
  kGfxTaddressMirror = 2,
  kGfxTaddressClamp = 3,
  kGfxTaddressBorder = 4,
  kGfxTaddressMirrorOnce = 5,
};
// Samplers: 0..15 for pixel programs and the fixed function (sampler n = texture stage n).
constexpr uint32_t kGfxMaxSamplers = 16;

// ---- Texture-stage states (D3DTEXTURESTAGESTATETYPE), stages 0..7 ----
enum GfxTextureStageStateType : uint32_t {
  kGfxTssColorOp = 1,
  kGfxTssColorArg1 = 2,
  kGfxTssColorArg2 = 3,
  kGfxTssAlphaOp = 4,
  kGfxTssAlphaArg1 = 5,
  kGfxTssAlphaArg2 = 6,
  kGfxTssTexCoordIndex = 11,
  kGfxTssTextureTransformFlags = 24,  // accepted, no effect (only 0 is supported)
  kGfxTssColorArg0 = 26,              // accepted, no effect
  kGfxTssAlphaArg0 = 27,              // accepted, no effect
  kGfxTssResultArg = 28,              // accepted, no effect (always CURRENT)
  kGfxTssConstant = 32,
};
constexpr uint32_t kGfxMaxTextureStages = 8;
// Operations (D3DTEXTUREOP). Emulated: DISABLE through BLENDCURRENTALPHA (1..16) and
// DOTPRODUCT3; the bump-mapping, premodulate and lerp operations draw as MODULATE (logged once).
enum GfxTextureOp : uint32_t {
  kGfxTopDisable = 1,
  kGfxTopSelectArg1 = 2,
  kGfxTopSelectArg2 = 3,
  kGfxTopModulate = 4,
  kGfxTopModulate2x = 5,
  kGfxTopModulate4x = 6,
  kGfxTopAdd = 7,
  kGfxTopAddSigned = 8,
  kGfxTopAddSigned2x = 9,
  kGfxTopSubtract = 10,
  kGfxTopAddSmooth = 11,
  kGfxTopBlendDiffuseAlpha = 12,
  kGfxTopBlendTextureAlpha = 13,
  kGfxTopBlendFactorAlpha = 14,
  kGfxTopBlendTextureAlphaPm = 15,
  kGfxTopBlendCurrentAlpha = 16,
  kGfxTopDotProduct3 = 24,
};
// Arguments (D3DTA): a selector plus modifier bits.
constexpr uint32_t kGfxTaSelectMask = 0x0F;
constexpr uint32_t kGfxTaDiffuse = 0;   // the vertex colour (white when the vertex has none)
constexpr uint32_t kGfxTaCurrent = 1;   // the previous stage's result (the diffuse colour in stage 0)
constexpr uint32_t kGfxTaTexture = 2;   // the stage's texture; a stage without one passes CURRENT on
constexpr uint32_t kGfxTaTFactor = 3;   // TEXTUREFACTOR
constexpr uint32_t kGfxTaSpecular = 4;  // the vertex's second colour (black when it has none)
constexpr uint32_t kGfxTaTemp = 5;      // treated as CURRENT
constexpr uint32_t kGfxTaConstant = 6;  // the stage's CONSTANT
constexpr uint32_t kGfxTaComplement = 0x10;
constexpr uint32_t kGfxTaAlphaReplicate = 0x20;

// ---- Transforms (D3DTRANSFORMSTATETYPE) ----
enum GfxTransformType : uint32_t { kGfxTsView = 2, kGfxTsProjection = 3, kGfxTsWorld = 256 };

// ---- Primitives (D3DPRIMITIVETYPE) ----
enum GfxPrimitiveType : uint32_t {
  kGfxPtPointList = 1,
  kGfxPtLineList = 2,
  kGfxPtLineStrip = 3,
  kGfxPtTriangleList = 4,
  kGfxPtTriangleStrip = 5,
  kGfxPtTriangleFan = 6,
};

// ---- Vertex declarations (D3DVERTEXELEMENT9 and its enums) ----
enum GfxDeclType : uint8_t {
  kGfxDeclFloat1 = 0,
  kGfxDeclFloat2 = 1,
  kGfxDeclFloat3 = 2,
  kGfxDeclFloat4 = 3,
  kGfxDeclColor = 4,  // D3DCOLOR: bytes B, G, R, A; reaches the program as (r, g, b, a) in 0..1
  kGfxDeclUByte4 = 5,
  kGfxDeclShort2 = 6,
  kGfxDeclShort4 = 7,
  kGfxDeclUByte4N = 8,
  kGfxDeclShort2N = 9,
  kGfxDeclShort4N = 10,
  kGfxDeclUShort2N = 11,
  kGfxDeclUShort4N = 12,
  kGfxDeclFloat16x2 = 15,
  kGfxDeclFloat16x4 = 16,
  kGfxDeclUnused = 17,
};
enum GfxDeclUsage : uint8_t {
  kGfxDeclUsagePosition = 0,
  kGfxDeclUsageBlendWeight = 1,
  kGfxDeclUsageBlendIndices = 2,
  kGfxDeclUsageNormal = 3,
  kGfxDeclUsagePSize = 4,
  kGfxDeclUsageTexCoord = 5,
  kGfxDeclUsageTangent = 6,
  kGfxDeclUsageBinormal = 7,
  kGfxDeclUsagePositionT = 9,  // pre-transformed: x, y in pixels, z depth 0..1, reciprocal w
  kGfxDeclUsageColor = 10,
  kGfxDeclUsageFog = 11,
};
// One element, laid out as D3DVERTEXELEMENT9 (8 bytes). Only stream 0 is drawn from.
struct GfxVertexElement {
  uint16_t stream;
  uint16_t offset;
  uint8_t type;    // GfxDeclType
  uint8_t method;  // 0
  uint8_t usage;   // GfxDeclUsage
  uint8_t usageIndex;
};
// The end marker of an element list (D3DDECL_END).
constexpr GfxVertexElement kGfxDeclEnd = {0xFF, 0, kGfxDeclUnused, 0, 0, 0};

// Flexible vertex format bits (D3DFVF) understood by GfxSetFVF; texture coordinates are two
// floats each. XYZ|NORMAL|DIFFUSE|TEX3 (0x352) is the pools' code.
constexpr uint32_t kGfxFvfXyz = 0x002;
constexpr uint32_t kGfxFvfXyzRhw = 0x004;
constexpr uint32_t kGfxFvfNormal = 0x010;
constexpr uint32_t kGfxFvfDiffuse = 0x040;
constexpr uint32_t kGfxFvfSpecular = 0x080;
constexpr uint32_t kGfxFvfTexCountShift = 8;  // number of texture coordinate sets in bits 8..11

// Fixed attribute locations of the semantics, shared by the fixed function and GfxCreateProgram.
// semantic: "POSITION", "POSITION0", "NORMAL", "COLOR0", "COLOR1", "TEXCOORD0".."TEXCOORD7",
// "TANGENT", "BINORMAL", "BLENDWEIGHT", "BLENDINDICES" (a missing index means 0; case does not
// matter; POSITIONT is POSITION). -1 for an unknown name.
int GfxAttributeLocation(const char* semantic);

// ---- Records ----

struct GfxRect {
  int32_t left, top, right, bottom;  // pixels from the top-left; right and bottom exclusive
};
struct GfxBox {
  uint32_t left, top, right, bottom, front, back;
};
// D3DVIEWPORT9: pixels from the top-left of the render target; depth range minZ..maxZ.
struct GfxViewport {
  uint32_t x, y, width, height;
  float minZ, maxZ;
};
struct GfxLockedRect {
  int32_t pitch;  // bytes from one row to the next (for DXT formats: one row of 4x4 blocks)
  void* bits;
};
struct GfxLockedBox {
  int32_t rowPitch;
  int32_t slicePitch;
  void* bits;
};
// D3DSURFACE_DESC / D3DVOLUME_DESC in one.
struct GfxSurfaceDesc {
  GfxFormat format;
  GfxResourceType type;
  uint32_t usage;
  GfxPool pool;
  uint32_t multiSampleType;  // always 0
  uint32_t width, height, depth;
};
// D3DGAMMARAMP: 256 entries per channel, 0..65535.
struct GfxGammaRamp {
  uint16_t red[256];
  uint16_t green[256];
  uint16_t blue[256];
};
struct GfxDisplayMode {
  uint32_t width, height, refreshRate;
  GfxFormat format;
};

// The presentation parameters (the D3DPRESENT_PARAMETERS fields the game fills).
struct GfxPresentParams {
  uint32_t backBufferWidth = 0, backBufferHeight = 0;  // 0: the window's client size
  GfxFormat backBufferFormat = kGfxFmtX8R8G8B8;        // X8R8G8B8 or A8R8G8B8
  uint32_t backBufferCount = 1;                        // kept; one back buffer is used
  uint32_t multiSampleType = 0;                        // must be 0
  uint32_t multiSampleQuality = 0;                     // must be 0
  uint32_t swapEffect = kGfxSwapEffectDiscard;
  bool windowed = true;
  bool enableAutoDepthStencil = true;
  GfxFormat autoDepthStencilFormat = kGfxFmtD24S8;  // D24S8, D24X8, D16 or D32
  uint32_t flags = 0;
  uint32_t presentationInterval = kGfxPresentIntervalImmediate;  // ONE: wait for the display
};

// Device capabilities (the D3DCAPS9 fields the game reads).
constexpr uint32_t kGfxPtexCapsPow2 = 0x2;                       // D3DPTEXTURECAPS_POW2
constexpr uint32_t kGfxPtexCapsNonPow2Conditional = 0x100;       // D3DPTEXTURECAPS_NONPOW2CONDITIONAL
constexpr uint32_t kGfxPmiscCapsMrtPostPixelShaderBlending = 0x80000;
struct GfxCaps {
  uint32_t pixelShaderVersion;   // 0xFFFF0200: ps_2_0 (the low 16 bits read 0x200)
  uint32_t vertexShaderVersion;  // 0xFFFE0200: vs_2_0
  uint32_t maxPixelShader30InstructionSlots;  // 0: no ps_3_0
  uint32_t numSimultaneousRTs;
  uint32_t maxTextureWidth, maxTextureHeight;
  uint32_t maxVolumeExtent;
  uint32_t maxAnisotropy;        // 0 when anisotropic filtering is not available
  uint32_t textureCaps;          // neither POW2 nor NONPOW2CONDITIONAL: any size is fine
  uint32_t primitiveMiscCaps;    // MRTPOSTPIXELSHADERBLENDING
  uint32_t maxVertexShaderConst; // vec4 registers of the vertex constant file
  uint32_t maxSimultaneousTextures;
  uint32_t maxTextureBlendStages;
};

// ---- Handles ----
struct GfxTexture;       // 2D or volume texture with its mip chain
struct GfxSurface;       // a texture level, a depth-stencil or render-target surface, a plain
                         // memory surface, or the back buffer
struct GfxVertexBuffer;
struct GfxIndexBuffer;
struct GfxVertexDecl;
struct GfxProgram;

// ---- Device life ----

// Makes the OpenGL context on window (the SDL_Window* of PlatWindowNativeHandle(); null
// takes that window) and the device on it: back buffer and automatic depth-stencil surface
// of the requested size and format, every state at its Direct3D default (lighting off).
// kGfxErrInvalidCall for parameters Direct3D would refuse (multisampling, a depth format
// that is not a depth format, no window), kGfxErrNotAvailable when no OpenGL 3.3 context can
// be made on the window (logged). A device that exists is destroyed first.
GfxResult GfxCreateDevice(void* window, const GfxPresentParams& params);
// Deletes every OpenGL object the device and its resources hold and the context. Handles the
// game still holds stay valid to release; they draw and read as nothing. Nothing without a device.
void GfxDestroyDevice();
bool GfxHasDevice();
// Direct3D's Reset: new presentation parameters (back-buffer size, interval), every state
// back at its default, the lost state cleared. Resources survive (OpenGL loses nothing).
GfxResult GfxResetDevice(const GfxPresentParams& params);
void GfxGetPresentParams(GfxPresentParams* params);
void GfxGetDeviceCaps(GfxCaps* caps);
// kGfxOk while the device works; kGfxErrDeviceLost while it is lost and cannot be reset (a
// full-screen window that is minimised); kGfxErrDeviceNotReset once it can be reset
// (GfxResetDevice or a re-creation clears it).
GfxResult GfxTestCooperativeLevel();
// Tests: the device is lost as after a display change; the cooperative test then answers
// kGfxErrDeviceNotReset and GfxPresent kGfxErrDeviceLost until the device is reset or re-made.
void GfxForceDeviceLoss();

// Adapter questions (answered without a device too).
// Multisampling: only type 0 is available (one quality level).
bool GfxCheckDeviceMultiSampleType(GfxFormat format, bool windowed, uint32_t type, uint32_t* qualityLevels);
// Whether format can be made with usage as a resource of that type (kGfxRtypeTexture,
// kGfxRtypeVolumeTexture, kGfxRtypeSurface). The 16- and 24-bit colour formats are refused, so
// a format search takes X8R8G8B8 / A8R8G8B8.
bool GfxCheckDeviceFormat(uint32_t usage, GfxResourceType type, GfxFormat format);
// The display modes of the primary display in format X8R8G8B8, in the system's order.
uint32_t GfxGetAdapterModeCount();
bool GfxEnumAdapterModes(uint32_t index, GfxDisplayMode* mode);
// The current mode of the primary display (the desktop's), format X8R8G8B8.
bool GfxGetAdapterDisplayMode(GfxDisplayMode* mode);

// ---- Frame ----

// kGfxErrInvalidCall when a scene is already begun (BeginScene) or none is (EndScene).
GfxResult GfxBeginScene();
GfxResult GfxEndScene();
// Shows the back buffer in the window: scaled to the window's size, turned right way up,
// through the gamma ramp. kGfxErrDeviceLost (nothing shown) while the device is lost.
// Afterwards the back buffer's content is undefined (as with D3DSWAPEFFECT_DISCARD) and the
// frame just shown is what GfxCaptureFrame and GfxGetFrontBufferData read.
GfxResult GfxPresent();
// Clears the bound targets within the viewport (and within the scissor rectangle while the
// scissor test is on): colour (D3DCOLOR) on the colour targets, depth and stencil on the
// depth-stencil surface, as flags say. Write masks and depth-write state do not limit it.
GfxResult GfxClear(uint32_t flags, uint32_t color, float z, uint32_t stencil);
GfxResult GfxSetViewport(const GfxViewport& viewport);
void GfxGetViewport(GfxViewport* viewport);
// The scissor rectangle used while SCISSORTESTENABLE is on.
GfxResult GfxSetScissorRect(const GfxRect& rect);
void GfxGetScissorRect(GfxRect* rect);
// The ramp applied to the picture when it is presented (the device starts with the identity
// ramp, i * 257). Only the game's picture changes; the desktop keeps its own ramp.
void GfxSetGammaRamp(const GfxGammaRamp& ramp);
void GfxGetGammaRamp(GfxGammaRamp* ramp);

// The last presented frame, 8-bit RGB, top row first, back-buffer size (the gamma ramp not
// applied, as Direct3D's front-buffer copy). False when nothing was presented yet.
bool GfxCaptureFrame(std::vector<uint8_t>* rgb, int* width, int* height);
// Tests of the present itself: while keep is on, every GfxPresent also keeps the window's
// picture as shown (gamma applied, window size); GfxReadPresentedWindow hands it out, 8-bit
// RGB, top row first. False when none was kept.
void GfxKeepPresentedWindow(bool keep);
bool GfxReadPresentedWindow(std::vector<uint8_t>* rgb, int* width, int* height);

// ---- States ----

// Each setter remembers the value; the OpenGL state changes only when the value differs from
// the one in force. Unknown numbers are remembered and have no effect.
void GfxSetRenderState(uint32_t state, uint32_t value);
uint32_t GfxGetRenderState(uint32_t state);
// sampler 0..15 (stage n of the fixed function samples with sampler n).
void GfxSetSamplerState(uint32_t sampler, uint32_t type, uint32_t value);
uint32_t GfxGetSamplerState(uint32_t sampler, uint32_t type);
// stage 0..7.
void GfxSetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
uint32_t GfxGetTextureStageState(uint32_t stage, uint32_t type);
// matrix: 16 floats, row by row (D3DMATRIX). Fixed-function vertices are transformed by
// WORLD x VIEW x PROJECTION; programs get nothing from these (they read constants).
void GfxSetTransform(GfxTransformType type, const float* matrix);
void GfxGetTransform(GfxTransformType type, float* matrix);
// Binds texture (null: none) to sampler stage 0..15. A texture bound as a render target
// while it is sampled reads undefined values, as in Direct3D.
void GfxSetTexture(uint32_t stage, GfxTexture* texture);
GfxTexture* GfxGetTexture(uint32_t stage);

// ---- Vertex input and drawing ----

// A declaration from elements up to kGfxDeclEnd (at most 16). Null with a log line when an
// element uses a type or usage the layer does not know.
GfxVertexDecl* GfxCreateVertexDeclaration(const GfxVertexElement* elements);
void GfxReleaseVertexDeclaration(GfxVertexDecl* decl);
void GfxSetVertexDeclaration(GfxVertexDecl* decl);
// The declaration equivalent of an FVF code (cached by the device); 0 leaves the current one.
void GfxSetFVF(uint32_t fvf);

// usage: 0, or kGfxUsageDynamic / kGfxUsageWriteOnly; fvf is kept and not used. Contents
// start as zeros.
GfxResult GfxCreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, GfxPool pool,
                                GfxVertexBuffer** out);
void GfxReleaseVertexBuffer(GfxVertexBuffer* buffer);
// Locks bytes [offset, offset + size) (size 0: to the end) and answers a pointer to them,
// holding the buffer's current contents unless flags has kGfxLockDiscard (then the whole
// buffer's contents are undefined). kGfxLockNoOverwrite promises not to touch data a draw
// still uses. The data reaches the GPU at GfxUnlockVertexBuffer. A second lock without an
// unlock, or a range outside the buffer, is kGfxErrInvalidCall.
GfxResult GfxLockVertexBuffer(GfxVertexBuffer* buffer, uint32_t offset, uint32_t size, void** data,
                              uint32_t flags);
GfxResult GfxUnlockVertexBuffer(GfxVertexBuffer* buffer);
uint32_t GfxVertexBufferSize(const GfxVertexBuffer* buffer);
// format kGfxFmtIndex16 or kGfxFmtIndex32.
GfxResult GfxCreateIndexBuffer(uint32_t bytes, uint32_t usage, GfxFormat format, GfxPool pool,
                               GfxIndexBuffer** out);
void GfxReleaseIndexBuffer(GfxIndexBuffer* buffer);
GfxResult GfxLockIndexBuffer(GfxIndexBuffer* buffer, uint32_t offset, uint32_t size, void** data,
                             uint32_t flags);
GfxResult GfxUnlockIndexBuffer(GfxIndexBuffer* buffer);

// Stream 0 only (other streams answer kGfxErrInvalidCall): the buffer, the byte offset of
// vertex 0 and the stride in bytes.
GfxResult GfxSetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offsetBytes, uint32_t stride);
GfxResult GfxSetIndices(GfxIndexBuffer* buffer);

// Draws primitiveCount primitives from stream 0 starting at startVertex.
GfxResult GfxDrawPrimitive(GfxPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
// Indexed: index i of the index buffer (from startIndex) names vertex baseVertex + i.
// minIndex and numVertices are hints, as in Direct3D.
GfxResult GfxDrawIndexedPrimitive(GfxPrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                  uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount);
// From memory: the vertices are copied at the call. Afterwards stream 0 (and, for the indexed
// form, the index buffer) is unset, as Direct3D does.
GfxResult GfxDrawPrimitiveUP(GfxPrimitiveType type, uint32_t primitiveCount, const void* vertices,
                             uint32_t stride);
GfxResult GfxDrawIndexedPrimitiveUP(GfxPrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                    uint32_t primitiveCount, const void* indices, GfxFormat indexFormat,
                                    const void* vertices, uint32_t stride);

// ---- Textures ----

// A 2D texture; levels 0 makes the whole chain down to 1x1. usage 0, kGfxUsageDynamic,
// kGfxUsageRenderTarget (colour formats) or kGfxUsageDepthStencil (depth formats). A level
// whose lower levels are never written gets them generated from it when the texture is next
// drawn with (not for DXT formats: their unwritten levels are not sampled).
// kGfxErrInvalidCall for a zero size, an unknown format or a size above the maximum;
// kGfxErrNotAvailable for a usage the format cannot have.
GfxResult GfxCreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GfxFormat format,
                           GfxPool pool, GfxTexture** out);
// A volume texture (same rules; no render targets).
GfxResult GfxCreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                 GfxFormat format, GfxPool pool, GfxTexture** out);
// Releases the texture; where it is bound (stage, render target) it is unbound first (a bound
// render target falls back to the back buffer).
void GfxReleaseTexture(GfxTexture* texture);
uint32_t GfxGetLevelCount(const GfxTexture* texture);
GfxResult GfxGetLevelDesc(const GfxTexture* texture, uint32_t level, GfxSurfaceDesc* desc);
// Locks a level (rect null: the whole level; DXT rectangles lie on 4x4 block edges) and
// answers its memory in the D3D layout (top row first, bytes as the format says, pitch in
// bytes), holding the level's contents unless flags has kGfxLockDiscard. The data reaches the
// texture at the unlock. Render targets can be locked too (the content is read back).
GfxResult GfxLockRect(GfxTexture* texture, uint32_t level, GfxLockedRect* locked, const GfxRect* rect,
                      uint32_t flags);
GfxResult GfxUnlockRect(GfxTexture* texture, uint32_t level);
GfxResult GfxLockBox(GfxTexture* texture, uint32_t level, GfxLockedBox* locked, const GfxBox* box, uint32_t flags);
GfxResult GfxUnlockBox(GfxTexture* texture, uint32_t level);
// Kept for the game's call; the generated levels are always filtered linearly.
void GfxSetAutoGenFilterType(GfxTexture* texture, GfxTextureFilter filter);
// Regenerates every level below the top one from the top one now.
void GfxGenerateMipSubLevels(GfxTexture* texture);

// ---- Surfaces and render targets ----

// Level of a 2D texture as a surface. The surface belongs to the texture (valid as long as
// it); GfxReleaseSurface on it does nothing. Null for a bad level or a volume texture.
GfxSurface* GfxGetSurfaceLevel(GfxTexture* texture, uint32_t level);
// The back buffer (belongs to the device; valid until it is destroyed).
GfxSurface* GfxGetBackBuffer();
// Colour target index 0..3 (null when none is bound there) and the depth-stencil surface
// bound now. Both are borrowed references.
GfxSurface* GfxGetRenderTarget(uint32_t index);
GfxSurface* GfxGetDepthStencilSurface();
// A depth-stencil surface of its own (D24S8, D24X8, D16, D32), multiSample 0. discard is kept.
GfxResult GfxCreateDepthStencilSurface(uint32_t width, uint32_t height, GfxFormat format, uint32_t multiSample,
                                       uint32_t multiSampleQuality, bool discard, GfxSurface** out);
// A colour render-target surface (not a texture).
GfxResult GfxCreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format, uint32_t multiSample,
                                uint32_t multiSampleQuality, bool lockable, GfxSurface** out);
// A surface in memory (pool SYSTEMMEM or SCRATCH), lockable, the target of GfxGetRenderTargetData
// and GfxGetFrontBufferData.
GfxResult GfxCreateOffscreenPlainSurface(uint32_t width, uint32_t height, GfxFormat format, GfxPool pool,
                                         GfxSurface** out);
// Releases a surface made by one of the three calls above; borrowed surfaces are left alone.
void GfxReleaseSurface(GfxSurface* surface);
GfxResult GfxGetSurfaceDesc(const GfxSurface* surface, GfxSurfaceDesc* desc);
// Locks a plain surface or a texture level's surface (see GfxLockRect).
GfxResult GfxLockSurface(GfxSurface* surface, GfxLockedRect* locked, const GfxRect* rect, uint32_t flags);
GfxResult GfxUnlockSurface(GfxSurface* surface);

// Binds a colour surface as target index 0..3 (null unbinds indices 1..3; index 0 needs a
// surface). Setting target 0 sets the viewport and the scissor rectangle to its whole size.
GfxResult GfxSetRenderTarget(uint32_t index, GfxSurface* surface);
// Binds a depth-stencil surface (null: none).
GfxResult GfxSetDepthStencilSurface(GfxSurface* surface);
// Copies a rectangle (null: all) of one colour surface onto a rectangle (null: all) of another,
// scaled; filter NONE/POINT nearest, LINEAR linear. Both must be render targets, texture levels
// of render-target textures or the back buffer.
GfxResult GfxStretchRect(GfxSurface* source, const GfxRect* sourceRect, GfxSurface* dest, const GfxRect* destRect,
                         GfxTextureFilter filter);
// Copies a render-target surface (or the back buffer) into a plain surface of the same size
// and format.
GfxResult GfxGetRenderTargetData(GfxSurface* renderTarget, GfxSurface* dest);
// Copies the last presented frame into a plain A8R8G8B8 surface (its top-left part when the
// sizes differ, the rest black).
GfxResult GfxGetFrontBufferData(GfxSurface* dest);

// ---- Programs (GLSL, for the HLSL translation) ----
//
// Sources are GLSL "#version 330 core" (extensions allowed). The layer renames the source's
// main() (a "#define main" after the #version line; a "#line" keeps error line numbers) and
// appends its own main() that calls it and then:
//  - vertex: moves gl_Position by the half-pixel offset of the viewport and into OpenGL's
//    depth and row conventions;
//  - pixel: applies the alpha test (ALPHATESTENABLE, ALPHAFUNC, ALPHAREF on round(a x 255))
//    and, when fixedFunctionFog is set, fixed-function fog (FOGENABLE, FOGCOLOR, the table or
//    vertex fog mode, FOGSTART/FOGEND/FOGDENSITY; the distance is the eye depth under a
//    perspective PROJECTION, else the depth value) to the colour output, which is the
//    "out vec4" named o_COLOR0 or, when there is none, the first "out vec4" declared.
// Names starting with vm_ are the layer's own. Vertex inputs named a_<SEMANTIC> (a_POSITION0,
// a_TEXCOORD0, a_COLOR0, ...) get the semantic's attribute location; other names through
// attributes[]. Interface variables between the stages link by name (v_<SEMANTIC> by the
// translation's convention).
// Constants: a "uniform vec4 vs_c[N]" array or a uniform block named vs_c is fed from the
// vertex constant registers (register r at element r / byte offset 16 r), and likewise ps_c
// from the pixel registers, when the program is drawn with. Samplers: by samplers[] (GLSL
// name -> sampler register), else a sampler uniform named s<N> or ending in "_s<N>" uses N.

constexpr uint32_t kGfxVertexConstantRegisters = 256;
constexpr uint32_t kGfxPixelConstantRegisters = 224;

struct GfxProgramSampler {
  const char* name;   // the GLSL uniform
  uint32_t sampler;   // 0..15
};
struct GfxProgramAttribute {
  const char* name;      // the GLSL vertex input
  const char* semantic;  // as GfxAttributeLocation takes it
};
struct GfxProgramDesc {
  // Null or "": the fixed-function vertex program (WORLD x VIEW x PROJECTION, or pre-transformed
  // vertices), its outputs made to match the pixel source's inputs: v_COLOR0 the vertex colour,
  // v_COLOR1 the second colour, v_TEXCOORDn texture coordinate set n; anything else zero.
  const char* vertexSource = nullptr;
  const char* pixelSource = nullptr;
  const GfxProgramSampler* samplers = nullptr;
  uint32_t samplerCount = 0;
  const GfxProgramAttribute* attributes = nullptr;
  uint32_t attributeCount = 0;
  bool fixedFunctionFog = true;  // ps_2_0 behaviour; false for ps_3_0 programs
  const char* name = nullptr;    // for log lines
};
// Compiles and links. On failure answers kGfxErrInvalidCall, *out null, and the compiler's
// messages in *log (when log is given) and in the debug log.
GfxResult GfxCreateProgram(const GfxProgramDesc& desc, GfxProgram** out, std::string* log);
void GfxReleaseProgram(GfxProgram* program);
// The program drawn with (null: the fixed function).
void GfxSetProgram(GfxProgram* program);
GfxProgram* GfxGetProgram();
// The constant register files (vec4 registers, D3D9's SetVertexShaderConstantF and
// SetPixelShaderConstantF). Registers past the file's end are ignored.
void GfxSetVertexShaderConstantF(uint32_t startRegister, const float* data, uint32_t vec4Count);
void GfxSetPixelShaderConstantF(uint32_t startRegister, const float* data, uint32_t vec4Count);
void GfxGetVertexShaderConstantF(uint32_t startRegister, float* data, uint32_t vec4Count);
void GfxGetPixelShaderConstantF(uint32_t startRegister, float* data, uint32_t vec4Count);
// Contents for a further uniform block of the program (std140 bytes, copied). False when the
// program has no block of that name.
bool GfxSetProgramUniformBlock(GfxProgram* program, const char* blockName, const void* data, size_t bytes);
// The text GfxCreateProgram compiles for a source (the hook above), for tests and log lines.
std::string GfxPrepareVertexSource(const char* source);
std::string GfxPreparePixelSource(const char* source, bool fixedFunctionFog);

// ---- Diagnostics ----

struct GfxStats {
  uint64_t drawCalls;          // draw calls that reached OpenGL
  uint64_t stateCalls;         // OpenGL state changes made by the state setters
  uint64_t programsBuilt;      // programs linked (fixed-function and GLSL)
  uint64_t textureUploads;     // level uploads (unlocks)
  // Not counters: the textures and surfaces alive when the stats are read.
  uint64_t liveTextures;
  uint64_t liveSurfaces;
};
void GfxGetStats(GfxStats* stats);
void GfxResetStats();
// Tests: whether devices made from now on may use OpenGL's clip control (upper-left origin,
// depth 0..1) where it is offered. Without it the vertex epilogue turns y over and maps the
// depth itself; the pictures are the same. On by default.
void GfxAllowClipControl(bool allow);
// Tests: whether devices made from now on are refused, as by a system that cannot give an
// OpenGL 3.3 context any more. Off by default.
void GfxRefuseDevices(bool refuse);
