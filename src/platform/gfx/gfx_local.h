// Insides of the graphics layer: the device record, the resource records and the helpers the
// .cpp files of this folder share. Nobody outside src/platform/gfx includes this.
#pragma once
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"

namespace gfx {

// Texture units beyond the game's samplers, used by the layer itself.
constexpr GLuint kUploadUnit = 29;       // binding for uploads and read-backs
constexpr GLuint kPresentSourceUnit = 30;
constexpr GLuint kPresentLutUnit = 31;
// Units 0..15 serve D3D samplers 0..15, units 16..19 the vertex samplers 257..260.
constexpr uint32_t kUnitCount = 20;
constexpr uint32_t kMaxColorTargets = 4;
constexpr uint32_t kSamplerStateCount = 14;
constexpr uint32_t kStageStateCount = 33;

// How a D3D format lives in OpenGL.
struct FormatInfo {
  GfxFormat format;
  GLenum internalFormat;
  GLenum glFormat;
  GLenum glType;
  uint32_t bytesPerPixel;  // 0 for block-compressed formats
  uint32_t blockBytes;     // bytes per 4x4 block, 0 for uncompressed formats
  GLint swizzle[4];        // what r, g, b, a sample as
  bool renderable;         // may be a colour render target
  bool depth;              // a depth(-stencil) format
  bool stencil;            // has stencil bits
  bool offeredToSearches;  // GfxCheckDeviceFormat says yes
};
const FormatInfo* FindFormat(GfxFormat format);

// One mip level's lock state.
struct Level {
  std::vector<uint8_t> lock;  // the whole level in D3D layout while locked
  bool locked = false;
  uint32_t lockFlags = 0;
  GfxBox box{};               // locked region (front/back used by volumes)
  bool hasContent = false;    // something was uploaded, generated or rendered into it
  bool written = false;       // uploaded by the game through a lock
  bool whole = false;         // the lock memory holds the whole level, not only the locked box
};

}  // namespace gfx

struct GfxTexture {
  GfxResourceType type = kGfxRtypeTexture;  // texture or volume texture
  GfxFormat format = kGfxFmtUnknown;
  const gfx::FormatInfo* info = nullptr;
  uint32_t usage = 0;
  GfxPool pool = kGfxPoolManaged;
  uint32_t width = 0, height = 0, depth = 1, levels = 1;
  GLuint name = 0;  // 0 after the device is gone
  GLenum target = GL_TEXTURE_2D;
  std::vector<gfx::Level> level;
  std::vector<std::unique_ptr<GfxSurface>> surfaces;  // per level, made on demand
  bool mipsPending = false;       // levels below 0 must be generated before sampling
  bool lowerLevelsWritten = false;
  // Level 0 as the game last wrote it, kept while mipsPending so that the lower levels are
  // made from it on the processor (empty: OpenGL generates them).
  std::vector<uint8_t> mipSource;
  bool internal = false;          // made by the layer (back buffer, surface storage)
};

struct GfxSurface {
  enum Kind { kLevel, kDepth, kPlain };
  Kind kind = kLevel;
  GfxTexture* texture = nullptr;  // kLevel: the texture whose level this is
  uint32_t level = 0;
  bool ownsTexture = false;       // a render-target surface made by GfxCreateRenderTarget
  bool owned = false;             // released by GfxReleaseSurface
  GfxFormat format = kGfxFmtUnknown;
  uint32_t width = 0, height = 0;
  GfxPool pool = kGfxPoolDefault;
  uint32_t usage = 0;
  GLuint renderbuffer = 0;        // kDepth
  std::vector<uint8_t> memory;    // kPlain, D3D layout
  bool locked = false;
};

// Zero-filled bytes whose pages the system hands out when they are first written: creating a
// buffer costs neither the time to clear it nor memory for the parts never filled (the device
// creates its vertex pools, tens of megabytes, before the first frame). Large blocks are
// mappings of their own, small ones come from the heap.
class ZeroedBytes {
 public:
  ZeroedBytes() = default;
  ZeroedBytes(const ZeroedBytes&) = delete;
  ZeroedBytes& operator=(const ZeroedBytes&) = delete;
  ~ZeroedBytes() { Release(); }
  // bytes zero bytes (the earlier contents go); false when the memory cannot be had.
  bool Zeroed(size_t bytes);
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void Release();
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

struct GfxVertexBuffer {
  ZeroedBytes shadow;  // the contents, as the game last wrote them
  GLuint name = 0;
  uint32_t usage = 0;
  uint32_t fvf = 0;
  bool locked = false;
  uint32_t lockOffset = 0, lockSize = 0, lockFlags = 0;
};

struct GfxIndexBuffer {
  ZeroedBytes shadow;
  GLuint name = 0;
  uint32_t usage = 0;
  GfxFormat format = kGfxFmtIndex16;
  bool locked = false;
  uint32_t lockOffset = 0, lockSize = 0, lockFlags = 0;
};

struct GfxVertexDecl {
  std::vector<GfxVertexElement> elements;  // stream 0 elements with a known location
  std::vector<int> locations;              // attribute location per element
  bool preTransformed = false;
  uint32_t stride = 0;                     // the FVF stride, when made from an FVF code
};

struct GfxProgram {
  GLuint program = 0;
  std::string name;
  bool fixedFunctionFog = true;
  // Locations of the layer's own uniforms (-1 when the program does not use one).
  GLint clipFix = -1, fog = -1, fogColor = -1, alphaTest = -1;
  GLint wvp = -1, preT = -1, screenMap = -1, zMap = -1, tfactor = -1, stageConst = -1;
  GLint vsC = -1, psC = -1;
  GLint vsCCount = 0, psCCount = 0;
  bool vsBlock = false, psBlock = false;
  struct Block {
    std::string name;
    GLuint binding = 0;
    GLuint buffer = 0;
    GLint size = 0;
  };
  std::vector<Block> blocks;
  // Serial numbers of the values last given to this program.
  uint64_t seenClip = 0, seenXf = 0, seenFog = 0, seenAlpha = 0, seenTFactor = 0, seenVsC = 0, seenPsC = 0;
  int seenPreT = -1;
};

namespace gfx {

enum class LostState { kOk, kLost };

// The one device.
struct Device {
  void* window = nullptr;   // SDL_Window*
  void* context = nullptr;  // SDL_GLContext
  GfxPresentParams params;
  GfxCaps caps{};
  bool clipControl = false;
  bool anisotropic = false;
  float maxAnisotropy = 0;
  bool s3tc = false;
  bool glFrontIsCw = true;  // the GL winding that Direct3D's front (clockwise) face has

  // Objects of the layer.
  GLuint vao = 0, presentVao = 0;
  GLuint samplers[kUnitCount] = {};
  GLuint drawFbo = 0, readFbo = 0, blitFbo = 0;
  GfxTexture* backBuffer = nullptr;  // internal texture; its level-0 surface is the back buffer
  GLuint frontName = 0;              // the texture holding the frame presented last
  uint32_t frontWidth = 0, frontHeight = 0;
  bool presentedOnce = false;
  GfxSurface* autoDepth = nullptr;
  GLuint presentProgram = 0;
  GLint presentSrcLoc = -1, presentLutLoc = -1;
  GLuint gammaLut = 0;
  GfxGammaRamp gamma{};
  bool keepWindow = false;
  std::vector<uint8_t> windowPicture;
  int windowPictureW = 0, windowPictureH = 0;
  GLuint vsConstUbo = 0, psConstUbo = 0;
  GLuint scratchVb = 0, scratchIb = 0;
  uint32_t scratchVbSize = 0, scratchVbOffset = 0, scratchIbSize = 0, scratchIbOffset = 0;

  // Direct3D state.
  uint32_t rs[kGfxRenderStateCount] = {};
  uint32_t ss[kUnitCount][kSamplerStateCount] = {};
  uint32_t tss[kGfxMaxTextureStages][kStageStateCount] = {};
  float world[16], view[16], proj[16], wvp[16];
  bool wvpDirty = true;
  GfxViewport viewport{};
  GfxRect scissor{};
  GfxTexture* textures[kUnitCount] = {};
  GfxSurface* colorTargets[kMaxColorTargets] = {};
  GfxSurface* depthTarget = nullptr;
  GfxProgram* userProgram = nullptr;
  GfxVertexDecl* decl = nullptr;
  GfxVertexBuffer* stream = nullptr;
  uint32_t streamOffset = 0, streamStride = 0;
  GfxIndexBuffer* indices = nullptr;
  float vsConst[kGfxVertexConstantRegisters][4] = {};
  float psConst[kGfxPixelConstantRegisters][4] = {};
  bool inScene = false;
  LostState lost = LostState::kOk;

  // Serial numbers of the uniform groups (bumped when a value changes).
  uint64_t serClip = 1, serXf = 1, serFog = 1, serAlpha = 1, serTFactor = 1, serVsC = 1, serPsC = 1;
  uint64_t vsUboSerial = 0, psUboSerial = 0;

  // Mirrors of what OpenGL has now, to skip redundant calls.
  GLuint glProgram = 0;
  GLuint glActiveUnit = 0;
  GLuint glUnit2d[kUnitCount] = {}, glUnit3d[kUnitCount] = {};
  bool fboDirty = true;
  struct Attachment {
    GLuint name = 0;
    uint32_t level = 0;
    bool renderbuffer = false;
  };
  Attachment glColor[kMaxColorTargets];
  Attachment glDepth;
  bool glDepthHasStencil = false;
  GLuint glElementBuffer = 0;
  GfxVertexDecl* attrDecl = nullptr;
  GLuint attrBuffer = 0;
  uint32_t attrOffset = ~0u, attrStride = ~0u;
  uint32_t attrEnabled = 0;

  // Fixed function.
  bool ffDirty = true;
  GfxProgram* ffProgram = nullptr;
  std::map<std::string, GfxProgram*> ffPrograms;
  std::map<std::string, GLuint> generatedVertexShaders;  // fixed-function vertex programs by text
  std::map<uint32_t, GfxVertexDecl*> fvfDecls;
  int pendingMips = 0;  // textures with mipsPending (skip the scan when 0)

  GfxStats stats{};
  std::set<std::string> loggedOnce;
};

// The device; null without one.
extern Device* g_Device;
// Live resources, so that destroying the device can delete their OpenGL objects.
extern std::set<GfxTexture*> g_Textures;
extern std::set<GfxSurface*> g_Surfaces;
extern std::set<GfxVertexBuffer*> g_VertexBuffers;
extern std::set<GfxIndexBuffer*> g_IndexBuffers;
extern std::set<GfxVertexDecl*> g_VertexDecls;
extern std::set<GfxProgram*> g_Programs;

// A log line the first time key is seen on this device.
void LogOnce(const std::string& key, const char* text);

// ---- state.cpp ----
void SetDefaultStates(Device& d);
// Gives OpenGL every render and sampler state of the record (after creation, reset, present).
void ApplyAllStates(Device& d);
void ApplyViewport(Device& d);
void ApplyScissor(Device& d);
void ApplyColorMasks(Device& d);
void FloatColor(uint32_t color, float out[4]);
float FloatBits(uint32_t bits);
uint32_t UnitOfSampler(uint32_t sampler);  // kUnitCount when not a sampler
const float* CurrentWvp(Device& d);

// ---- resources.cpp ----
void ActiveUnit(Device& d, GLuint unit);
void BindUnitTexture(Device& d, GLuint unit, GfxTexture* texture);
// Creates the GL storage of a texture (the record filled in).
bool MakeTextureStorage(GfxTexture* t);
GfxTexture* MakeInternalTexture(uint32_t width, uint32_t height, GfxFormat format, uint32_t usage);
void DeleteTexture(GfxTexture* t);
// Makes sure what is sampled from texture is complete (pending mip levels generated).
void PrepareTextureForSampling(Device& d, GfxTexture* t);
uint32_t LevelDim(uint32_t size, uint32_t level);
void UnbindEverywhere(Device& d, GfxTexture* t);
void UnbindSurface(Device& d, GfxSurface* s);

// ---- draw.cpp ----
// Attaches the bound targets to the drawing framebuffer when they changed. False when the
// combination is not complete (logged once).
bool EnsureDrawFramebuffer(Device& d);
void AttachToFramebuffer(GLenum target, GLenum attachment, GfxSurface* s);
void UseGlProgram(Device& d, GLuint program);
void DeleteProgramObjects(GfxProgram* p);
GLuint CompileShader(GLenum type, const std::string& source, std::string* log);
void ResetDrawCaches(Device& d);
// A pixel program's text with the epilogue; alphaFunc and fogMode are GLSL int expressions.
std::string PreparePixel(const char* source, const std::string& alphaFunc, const std::string& fogMode);
void ReleaseFixedFunction(Device& d);

}  // namespace gfx
