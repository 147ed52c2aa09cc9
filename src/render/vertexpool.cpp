// The vertex pools: four rings of fixed vertex buffers that every per-frame draw from memory
// streams through. Each request takes the next buffer of the pool that fits; the rings go
// back to their start at the end of every frame.
#include "platform/window/window.h"
#include "render/render.h"
#include "render/renderclass_local.h"
#include "shell/log.h"

// Each buffer holds three times its pool's exclusive upper bound (15000, 2500, 1000, 300).
const VertexPoolInfo kVertexPoolInfo[kVertexPoolCount] = {
    {"BIG", 5, 2500, 45000},
    {"MED", 5, 1000, 7500},
    {"SMA", 55, 300, 3000},
    {"MIN", 500, 0, 900},
};

VertexPoolTable g_VertexPools;
int g_MaxVertexRequest = 2000;

namespace {

// The code the pool buffers are created with (XYZ | NORMAL | DIFFUSE | TEX3); they are only
// ever drawn through the SVertexT declaration.
constexpr uint32_t kPoolFvf = 0x352;

const char* const kPoolFailure[kVertexPoolCount] = {
    "InitDirect3D : CreateVertexBuffer!",
    "InitDirect3D : CreateVertexBuffer MED!",
    "InitDirect3D : CreateVertexBuffer SMA!",
    "InitDirect3D : CreateVertexBuffer MIN!",
};

int PoolFor(int vertexCount) {
  for (int pool = 0; pool < kVertexPoolCount; pool++)
    if (vertexCount >= kVertexPoolInfo[pool].minRequest) return pool;
  return kPoolMin;
}

// A pool's buffer: false when the device cannot make it.
bool CreatePoolBuffer(int pool, GfxVertexBuffer** buffer) {
  const uint32_t bytes = (uint32_t)kVertexPoolInfo[pool].vertexCapacity * (uint32_t)sizeof(SVertexT);
  if (GfxCreateVertexBuffer(bytes, 0, kPoolFvf, kGfxPoolDefault, buffer) == kGfxOk) return true;
  *buffer = nullptr;
  return false;
}

}  // namespace

GfxVertexBuffer** VertexPoolTable::Buffers(int pool) {
  switch (pool) {
    case kPoolBig: return big;
    case kPoolMed: return med;
    case kPoolSma: return sma;
    default: return min;
  }
}

// Every pool's first buffer is made with the device, so that a device that cannot make them
// fails here; the others (615 buffers, 52 MB, most of them never used by a menu frame) when
// the ring first reaches them.
bool CreateVertexPools() {
  for (int pool = 0; pool < kVertexPoolCount; pool++) {
    GfxVertexBuffer** buffers = g_VertexPools.Buffers(pool);
    for (int i = 0; i < kVertexPoolInfo[pool].bufferCount; i++) buffers[i] = nullptr;
    if (!CreatePoolBuffer(pool, &buffers[0])) {
      PlatMessageBox("ERROR", kPoolFailure[pool], PlatBoxButtons::Ok, PlatBoxIcon::Warning);
      return false;
    }
  }
  return true;
}

void ReleaseVertexPools() {
  for (int pool = 0; pool < kVertexPoolCount; pool++) {
    GfxVertexBuffer** buffers = g_VertexPools.Buffers(pool);
    for (int i = 0; i < kVertexPoolInfo[pool].bufferCount; i++) {
      if (buffers[i]) GfxReleaseVertexBuffer(buffers[i]);
      buffers[i] = nullptr;
    }
  }
  if (g_Render) g_Render->m_CurrentVertexBuffer = nullptr;
}

void ResetVertexPools() {
  for (int& position : g_VertexPools.position) position = 0;
}

SVertexT* RenderClass::D3D_GetVertexBuffer(int vertexCount) {
  if (vertexCount > g_MaxVertexRequest) {
    g_MaxVertexRequest = vertexCount;
    LogLevel(0, "MaxNumVerst %d", vertexCount);
  }
  m_CurrentVertexBuffer = nullptr;
  // The pools hold at most kMaxVertexRequest - 1 vertices a request; a larger one is refused
  // and the caller skips its draw.
  if (vertexCount >= kMaxVertexRequest || vertexCount < 0) {
    LogLevel(0, "RenderClass::SVertexT *RenderClass::D3D_GetVertexBuffer  Buffersize not available (%d)\n",
             vertexCount);
    return nullptr;
  }
  const int pool = PoolFor(vertexCount);
  int& position = g_VertexPools.position[pool];
  GfxVertexBuffer*& slot = g_VertexPools.Buffers(pool)[position];
  if (++position >= kVertexPoolInfo[pool].bufferCount) position = 0;
  if (!slot && GfxHasDevice() && !CreatePoolBuffer(pool, &slot)) {
    LogLevel(0, "D3D_GetVertexBuffer: a %s buffer could not be made\n", kVertexPoolInfo[pool].name);
    return nullptr;
  }
  GfxVertexBuffer* buffer = slot;
  if (!buffer) return nullptr;

  GfxSetStreamSource(0, buffer, 0, sizeof(SVertexT));
  GfxSetVertexDeclaration(m_VertexDecl);
  // Only the vertices asked for are locked, so the upload at the unlock is as large as the
  // request, not as the buffer; and the lock discards, because no caller reads what a buffer
  // held before: a buffer that the ring hands out again in the same frame then gets fresh
  // storage instead of waiting for the draw that still reads the old.
  const uint32_t bytes = (uint32_t)(vertexCount > 0 ? vertexCount : 1) * (uint32_t)sizeof(SVertexT);
  void* data = nullptr;
  if (GfxLockVertexBuffer(buffer, 0, bytes, &data, kGfxLockDiscard) != kGfxOk) {
    LogLevel(0, "D3D_GetVertexBuffer: lock of a %s buffer failed\n", kVertexPoolInfo[pool].name);
    return nullptr;
  }
  m_CurrentVertexBuffer = buffer;
  return static_cast<SVertexT*>(data);
}

void RenderClass::UnlockVertexBuffer() {
  if (m_CurrentVertexBuffer) GfxUnlockVertexBuffer(m_CurrentVertexBuffer);
}
