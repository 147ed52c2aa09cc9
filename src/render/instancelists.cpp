// The model instance lists and the instanced vertex buffers: QueueModelInstance and the lights
// and matrices of one instance (SetupInstanceTransform).
#include "render/instancelists.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/anim.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "render/render.h"
#include "render/roomrender.h"
#include "render/surfaceeffect.h"
#include "shell/fatal.h"
#include "shell/log.h"
#include "world/geometry.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/portals.h"
#include "world/records.h"

// Turns each placed model into the per-instance data its later batched draw needs.
// QueueModelInstance files the instance under its object's type and calls SetupInstanceTransform,
// which chooses the lights into the shared g_ModelLights and sets the device's world transform.
// The queue then copies both back out, so nothing may change them in between. The first instance
// queued in a slot also records the surfaces and fills missing vertex buffers. Entries pile up
// until ClearModelRenderLists empties them.
ModelRenderList g_ModelRenderLists[kModelRenderSlots];

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;
constexpr int kFirstProp = 97;
constexpr int kDynamicLightsTaken = 2;

// The light's distance from the instance lives in the record's last (runtime) field.
void SetLightDistance(LightRecord* l, float d) { std::memcpy(&l->Runtime52, &d, sizeof d); }
// Meaningful only after SetLightDistance has stored the float's bits in the same field; sorting
// before that would compare whatever the field held.
float LightDistance(const LightRecord& l) {
  float d;
  std::memcpy(&d, &l.Runtime52, sizeof d);
  return d;
}


bool HasObject(const ObjectRecord* o) { return o && o->type != -1; }

// Offers the switched-on lights of a table (ended by radius -1) until `taken` reaches limit.
void OfferLights(ActorRecord* actor, LightRecord* table, int size, int limit, int* taken) {
  // The count is shared by successive calls, so limit is a total and not a quota per table. With
  // one dynamic light taken, the static table can add at most seven to reach eight.
  for (int i = 0; i < size && *taken < limit; ++i) {
    if (IsEndLight(table[i])) break;
    if (table[i].state == 0) continue;
    if (AddLightToObject(actor, &table[i], g_ModelLights) != 0) ++*taken;
  }
}

// The first switched-on sun wins. Without one the loop keeps overwriting slot 0, so the last
// switched-on static light before the end marker stays.
void ChooseLightsWithoutObject() {
  g_ModelLights[0].radius = -1.0f;
  for (int i = 0; i < kMaxStaticLights; ++i) {
    const LightRecord& l = g_StaticLights[i];
    if (IsEndLight(l)) break;
    if (l.state == 0) continue;
    g_ModelLights[0] = l;
    if (l.type == kSunLightType) break;
  }
  // The radius is still the -1 set at the start when no light was copied, so a white light of very
  // large radius stands in.
  if (g_ModelLights[0].radius < 0.0f) {
    LightRecord d{};
    d.x = 1000.0f;
    d.y = -1000.0f;
    d.z = 1000.0f;
    d.radius = 100000.0f;
    d.colour[0] = d.colour[1] = d.colour[2] = 255;
    d.state = 1;
    g_ModelLights[0] = d;
  }
  // The slots after the first are closed as well: a light left there from the instance set up
  // before would otherwise be drawn by the later light passes of the batch.
  for (int i = 1; i < kInstanceLights; ++i) g_ModelLights[i].radius = -1.0f;
}

// The taken lights of an object, moved into the instance's frame and sorted.
void ChooseObjectLights(ObjectRecord* o, float x, float y, float z, float bank, float heading, float pitch) {
  ActorRecord* actor = o->view;
  if (actor) {
    // The lookup takes the negated instance position. A negative answer leaves the actor's
    // previous room in place.
    const int room = FindRoomAt(-x, -y, -z, 0.0f, 0.0f, 0.0f);
    if (room >= 0) actor->m_RoomIndex = room;
  }
  // Closed before any light is offered, so slots that stay untaken reach the instance lists with
  // radius -1, meaning no light.
  for (int i = 0; i < kInstanceLights; ++i) g_ModelLights[i].radius = -1.0f;
  int taken = 0;
  if (actor) {
    OfferLights(actor, g_DynamicLights, kMaxDynamicLights, kDynamicLightsTaken, &taken);
    OfferLights(actor, g_StaticLights, kMaxStaticLights, kInstanceLights, &taken);
  }
  const bool characterRule = o->m_PhysicsRotation == 0 && o->type < kFirstProp;
  for (int i = 0; i < taken; ++i) {
    LightRecord& l = g_ModelLights[i];
    // The offset is zero for a light at (-x, -y, -z), the position given to FindRoomAt. With x =
    // 10 and a light at -4, p.x is -6.
    Point3 p = {-x - l.x, y + l.y, -z - l.z}, a, b;
    if (characterRule) {
      p.y += 3.15f;
      RotateVectorY(p, -heading, &a);
      RotateVectorX(a, pitch, &b);
      RotateVectorZ(b, bank, &p);
    } else {
      // Negated angles in the order bank, heading, pitch: the reverse of the pitch, heading, bank
      // sequence SetupInstanceTransform uses for m_PhysicsRotation.
      RotateVectorZ(p, -bank, &a);
      RotateVectorY(a, -heading, &b);
      RotateVectorX(b, -pitch, &p);
    }
    l.x = p.x;
    l.y = p.y;
    l.z = p.z;
    SetLightDistance(&l, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
  }
  // Only the taken slots are sorted, and only now that every one of them has its distance. Lights
  // that compare equal keep their table order.
  std::stable_sort(g_ModelLights, g_ModelLights + taken, CompareModelLights);
}

// Clamps before narrowing; a plain cast would wrap 300 round to 44.
uint8_t ColourByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The 20 copies of a surface: three vertices per triangle in surface order, the colour
// replaced (alpha 255) and the third texture coordinate the copy number.
void FillInstanced(const MeshSurface* s, SVertexT* out, uint32_t colour) {
  // A negative triangle count becomes 0 and writes nothing. Otherwise the output must have room
  // for kInstanceCopies x this many vertices, which is what SurfaceBufferBytes computes.
  const size_t vertices = static_cast<size_t>(std::max(s->triangleCount, 0)) * 3u;
  const char* base = reinterpret_cast<const char*>(s->vertices);
  for (int c = 0; c < kInstanceCopies; ++c) {
    for (size_t v = 0; v < vertices; ++v) {
      // Copies lie one after the other: with 2 triangles a copy has 6 vertices, so copy 3 starts
      // at vertex 18.
      SVertexT* o = out + static_cast<size_t>(c) * vertices + v;
      const uint32_t index = s->indices ? s->indices[v] : static_cast<uint32_t>(v);
      // A missing vertex array or an index past the last vertex gives a zeroed vertex instead of a
      // read outside the mesh. Colour and copy number are still set below.
      if (!s->vertices || index >= static_cast<uint32_t>(s->vertexCount)) {
        std::memset(o, 0, sizeof *o);
      } else {
        static_assert(sizeof(Vertex) >= sizeof(SVertexT), "a mesh vertex begins with the renderer's vertex");
        std::memcpy(o, base + index * sizeof(Vertex), sizeof(SVertexT));
      }
      o->color = colour;
      o->w = static_cast<float>(c);
    }
  }
}

void AppendMatrix(std::vector<float>* list, const D3DXMATRIX& m) {
  const float* f = m.Floats();
  list->insert(list->end(), f, f + 16);
}

}  // namespace

D3DXMATRIX RotX(float degrees) {
  D3DXMATRIX m;
  D3DXMatrixRotationX(&m, degrees * kDegToRad);
  return m;
}
D3DXMATRIX RotY(float degrees) {
  D3DXMATRIX m;
  D3DXMatrixRotationY(&m, degrees * kDegToRad);
  return m;
}
D3DXMATRIX RotZ(float degrees) {
  D3DXMATRIX m;
  D3DXMatrixRotationZ(&m, degrees * kDegToRad);
  return m;
}

// With row vectors the matrix multiplied in last acts last, so the order of the calls is the order
// in which the rotations and moves apply.
void Mul(D3DXMATRIX* top, const D3DXMATRIX& m) {
  D3DXMATRIX r;
  D3DXMatrixMultiply(&r, top, &m);
  *top = r;
}

void ChooseFirstPersonLights() {
  for (LightRecord& l : g_ModelLights) l.radius = -1.0f;
  int taken = 0;
  OfferLights(&g_Viewer, g_DynamicLights, kMaxDynamicLights, kDynamicLightsTaken, &taken);
  OfferLights(&g_Viewer, g_StaticLights, kMaxStaticLights, kInstanceLights, &taken);
  // Into the viewer's frame: the view's heading turned half round (the arms face the eye's
  // way from behind it), then its pitch, each with the breathing and shake of the view.
  float eye[3], view[3];
  // Only the angles are used here; the offsets below start from m_Position, without the eye
  // height.
  ComputeViewerPose(g_Viewer, eye, view);
  const float* v = g_Viewer.m_Position;
  for (int i = 0; i < taken; ++i) {
    LightRecord& l = g_ModelLights[i];
    Point3 p = {-v[0] - l.x, l.y + v[1], -v[2] - l.z}, a;
    RotateVectorY(p, view[1] + 180.0f, &a);
    RotateVectorX(a, view[0], &p);
    l.x = p.x;
    l.y = p.y;
    l.z = p.z;
    SetLightDistance(&l, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
  }
  std::stable_sort(g_ModelLights, g_ModelLights + taken, CompareModelLights);
}

bool CompareModelLights(const LightRecord& a, const LightRecord& b) {
  // Distance decides only between equal types: type 2 at distance 50 comes before type 1 at
  // distance 5.
  if (a.type != b.type) return a.type > b.type;
  return LightDistance(a) < LightDistance(b);
}

float ActorEyeY(const ActorRecord& actor) {
  if (actor.m_CutsceneMode) return actor.m_Position[1];
  return actor.m_Position[1] + EyeHeightTerm(actor);
}

void SetupInstanceTransform(float x, float y, float z, float bank, float heading, float pitch, const float* scale,
                            D3DXMATRIX* worldOut, D3DXMATRIX* rotationOut) {
  // Lights and rotation order follow the manager's current object, not an argument.
  // QueueModelInstance must therefore be called while its object is the current one, or the
  // instance gets another object's lights and rotation order.
  ObjectRecord* o = g_ObjManager.GetCurrent();
  const bool object = HasObject(o);
  if (object)
    ChooseObjectLights(o, x, y, z, bank, heading, pitch);
  else
    ChooseLightsWithoutObject();

  D3DXMATRIX world, rotation;
  // The scale goes into world only; rotation starts from the identity and stays free of scale and
  // translation.
  D3DXMatrixScaling(&world, scale[0] * g_WorldScale, scale[1] * g_WorldScale, scale[2] * g_WorldScale);
  D3DXMatrixIdentity(&rotation);
  int placementFlag = 0;
  auto both = [&](const D3DXMATRIX& m) {
    Mul(&world, m);
    Mul(&rotation, m);
  };
  // The branches differ in the order of the rotations, which changes the result as soon as two
  // angles are non-zero. m_PhysicsRotation takes precedence when m_SpecialRotation is set too.
  if (object && o->m_PhysicsRotation) {
    both(RotX(pitch));
    both(RotY(heading));
    both(RotZ(bank));
    placementFlag = 1;
  } else if (object && o->m_SpecialRotation) {
    both(RotX(pitch));
    both(RotZ(bank));
    both(RotY(heading));
    placementFlag = 1;
  } else if (!object || o->type < kFirstProp) {
    both(RotY(heading));
    both(RotX(-pitch));
    both(RotZ(bank));
  } else {
    if (o->m_RotationMatrix && (o->HasBody || o->m_ItemTurned)) {
      // The body's rotation rows (physics axes are the renderer's world axes) as a
      // row-vector matrix.
      D3DXMATRIX body;
      D3DXMatrixIdentity(&body);
      // The source has a stride of 4 floats per row, the fourth being skipped, and is transposed
      // on the way: body.m[2][1] comes from element 6.
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) body.m[r][c] = o->m_RotationMatrix[c * 4 + r];
      Mul(&world, body);
    } else {
      Mul(&world, RotZ(bank));
      Mul(&world, RotX(pitch));
      Mul(&world, RotY(heading));
    }
    Mul(&rotation, RotZ(bank));
    Mul(&rotation, RotX(pitch));
    Mul(&rotation, RotY(heading));
  }
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, -x, y, -z);
  Mul(&world, t);

  // The viewer's transform: the same eye and view angles as the rooms.
  float eye[3], view[3];
  ComputeViewerPose(g_Viewer, eye, view);
  // Together with the move above, the offset becomes viewer minus instance in x and z, and
  // instance minus eye in y. A viewer at x = 10 and an instance at x = 4 give 6.
  D3DXMatrixTranslation(&t, g_Viewer.m_Position[0], -ActorEyeY(g_Viewer), g_Viewer.m_Position[2]);
  Mul(&world, t);
  // Stored as pitch, heading, bank, whereas this function's parameters run bank, heading, pitch.
  g_InstancePlacement = {x, y, z, pitch, heading, bank, placementFlag};
  // Applied after the translation to the viewer, so the scene turns about the eye and not about
  // the model's origin.
  const D3DXMATRIX viewRotation[3] = {RotY(view[1]), RotX(-view[0]), RotZ(view[2])};
  for (const D3DXMATRIX& m : viewRotation) Mul(&world, m);
  if (rotationOut) *rotationOut = rotation;
  if (worldOut) *worldOut = world;
  GfxSetTransform(kGfxTsWorld, world.Floats());
}

void QueueModelInstance(ObjectRecord* object, MeshSurface* const* surfaces, float x, float y, float z, float pitch,
                        float heading, float bank, float scaleX, float scaleY, float scaleZ, int red, int green,
                        int blue, GfxVertexBuffer** bufferSlots) {
  if (!object) return;
  // A type outside the slots returns before any list grows, and leaves the object's glowSwitch as
  // it was.
  const int slot = object->type;
  if (slot < 0 || slot >= kModelRenderSlots) return;
  ModelRenderList& lists = g_ModelRenderLists[slot];
  lists.position.insert(lists.position.end(), {x, y, z});
  lists.angles.insert(lists.angles.end(), {pitch, heading, bank});
  lists.highlights.push_back(object->glowIntensity);
  object->glowSwitch = 0.0f;

  const float scale[3] = {scaleX, scaleY, scaleZ};
  D3DXMATRIX world, rotation;
  // The angles are passed as bank, heading, pitch, the reverse of this function's own parameter
  // order.
  SetupInstanceTransform(x, y, z, bank, heading, pitch, scale, &world, &rotation);
  AppendMatrix(&lists.rotations, rotation);

  // All eight slots are copied, closed ones included, to keep a fixed stride: instance 3 starts at
  // light 24, which is float 96 of lightSpheres and float 72 of lightColours.
  for (int i = 0; i < kInstanceLights; ++i) {
    const LightRecord& l = g_ModelLights[i];
    lists.lightSpheres.insert(lists.lightSpheres.end(), {l.x, l.y, l.z, l.radius});
    lists.lightColours.insert(lists.lightColours.end(), {static_cast<float>(l.colour[0]),
                                                         static_cast<float>(l.colour[1]),
                                                         static_cast<float>(l.colour[2])});
  }

  const ActorRecord& v = g_Viewer;
  Point3 e = {v.m_Position[0] - x, ActorEyeY(v) - y, v.m_Position[2] - z}, a, b;
  RotateVectorZ(e, -bank, &a);
  RotateVectorY(a, -heading, &b);
  RotateVectorX(b, -pitch, &e);
  lists.viewers.insert(lists.viewers.end(), {e.x, e.y, e.z});

  D3DXMATRIX top, projection, wvp;
  // The world transform just set already contains the view, so multiplying by the projection
  // completes the matrix.
  GfxGetTransform(kGfxTsWorld, top.Floats());
  GfxGetTransform(kGfxTsProjection, projection.Floats());
  D3DXMatrixMultiply(&wvp, &top, &projection);
  AppendMatrix(&lists.matrices, wvp);

  // The per-instance lists are complete by now. What follows is per model, so later instances stop
  // here and share the first one's surfaces, buffers and modelFactor.
  if (!lists.surfaces.empty() || !surfaces || !surfaces[0]) return;
  lists.modelFactor = scaleX * g_WorldScale;
  // Packed as alpha, red, green, blue from the top byte down: 255, 128, 0 gives 0xFFFF8000.
  const uint32_t colour = 0xFF000000u | (uint32_t{ColourByte(red)} << 16) | (uint32_t{ColourByte(green)} << 8) |
                          uint32_t{ColourByte(blue)};
  for (int j = 0; surfaces[j]; ++j) {
    MeshSurface* s = surfaces[j];
    GfxVertexBuffer* buffer = nullptr;
    bool created = false;
    if (bufferSlots) {
      buffer = bufferSlots[j];
      uint32_t bytes = 0;
      if (!buffer && s->triangleCount > 0) {
        // Skipping here passes over both push_back calls, so surfaces and buffers keep matching
        // indices. A surface without triangles is still listed, with whatever its slot holds.
        if (!SurfaceBufferBytes(s, kInstanceCopies, &bytes)) continue;
        if (GfxCreateVertexBuffer(bytes, 0, 0, kGfxPoolDefault, &buffer) != kGfxOk || !buffer) {
          PlatMessageBox("ERROR", "ObjectVertexbuffer Can not get mem for vertexBuffer!", PlatBoxButtons::Ok,
                         PlatBoxIcon::Warning);
          FatalExit("ERROR", "ObjectVertexbuffer Can not get mem for vertexBuffer!");
        }
        bufferSlots[j] = buffer;
        created = true;
      }
    }
    lists.buffers.push_back(buffer);
    lists.surfaces.push_back(s);
    // A buffer found in its slot is not refilled, so it keeps the colour it was made with even if
    // this call asks for another.
    if (created) {
      void* data = nullptr;
      if (GfxLockVertexBuffer(buffer, 0, 0, &data, 0) == kGfxOk && data) {
        FillInstanced(s, static_cast<SVertexT*>(data), colour);
        GfxUnlockVertexBuffer(buffer);
      }
    }
  }
}

bool SurfaceBufferBytes(const MeshSurface* surface, int copies, uint32_t* bytes) {
  constexpr uint64_t kLargestBuffer = 0x7FFFFFFFu;
  // A null surface counts as 0 triangles and succeeds with 0 bytes.
  const int64_t triangles = surface ? surface->triangleCount : 0;
  // Negative counts are turned into a size just over the limit, so they take the same refusal path
  // as oversized buffers.
  const uint64_t size =
      triangles < 0 || copies < 0 ? kLargestBuffer + 1
                                  : static_cast<uint64_t>(triangles) * static_cast<uint64_t>(copies) * 3u * sizeof(SVertexT);
  if (size > kLargestBuffer) {
    // Drawn every frame: the line is written once per surface in a row.
    static const MeshSurface* s_LastRefused = nullptr;
    if (surface != s_LastRefused)
      LogLevel(0, "The surface \"%s\" of %lld triangles does not fit a vertex buffer; it is not drawn\n",
               surface ? surface->name : "", static_cast<long long>(triangles));
    s_LastRefused = surface;
    *bytes = 0;
    return false;
  }
  *bytes = static_cast<uint32_t>(size);
  return true;
}

void ClearModelRenderLists() {
  for (ModelRenderList& l : g_ModelRenderLists) {
    l.position.clear();
    l.angles.clear();
    l.lightSpheres.clear();
    l.lightColours.clear();
    // Emptying surfaces is what lets the next first instance record them again. The buffers
    // themselves are not released, since the caller's slots own them.
    l.surfaces.clear();
    l.buffers.clear();
    l.matrices.clear();
    l.viewers.clear();
    l.rotations.clear();
    l.highlights.clear();
  }
}
