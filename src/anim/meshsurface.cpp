// Surface records of the model renderer. A room's surfaces are built by the room-surface
// code (world/roomsurfaces.cpp) and given back here.

#include "anim/anim.h"
#include "platform/gfx/gfx.h"

void ReleaseMeshSurfaceBuffer(MeshSurface* surface) {
  if (!surface || !surface->deviceBuffer) return;
  GfxReleaseVertexBuffer(surface->deviceBuffer);
  surface->deviceBuffer = nullptr;
}

void DeleteMeshSurface(MeshSurface* surface) {
  if (!surface) return;
  ReleaseMeshSurfaceBuffer(surface);
  delete[] surface->vertices;
  delete[] surface->indices;
  delete surface->material;
  delete surface;
}
