// Stand-ins for the model instance lists until they land (removed with the merge).
#include "render/instancelists.h"
#include "world/records.h"

ModelRenderList g_ModelRenderLists[kModelRenderSlots];
void QueueModelInstance(ObjectRecord*, MeshSurface* const*, float, float, float, float, float, float, float, float,
                        float, int, int, int, GfxVertexBuffer**) {}
void ClearModelRenderLists() {}
void SetupInstanceTransform(float, float, float, float, float, float, const float*, D3DXMATRIX* world,
                            D3DXMATRIX* rotation) {
  D3DXMatrixIdentity(world);
  D3DXMatrixIdentity(rotation);
}
