// Surface records of the model renderer. A room's surfaces are built by the room-surface
// code (world/roomsurfaces.cpp) and given back here.

#include "anim/anim.h"

void DeleteMeshSurface(MeshSurface* surface) {
  if (!surface) return;
  delete[] surface->vertices;
  delete[] surface->indices;
  delete surface->material;
  delete surface;
}
