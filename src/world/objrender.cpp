// The object render passes and the objects' visibility test.
#include "world/objrender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/anim.h"
#include "items/items.h"
#include "physics/physics.h"
#include "player/player.h"
#include "render/render.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "ui/ui.h"
#include "world/geometry.h"
#include "world/objmanager.h"
#include "world/portals.h"
#include "world/world.h"

// Draws the objects of one pass and decides which of them can be seen. ObjectRender walks the
// object table, makes each fitting record the manager's current one and calls AnimateObjects,
// which applies its script animation, tests its visibility, updates its glow and passes it to the
// prop or the object-type drawing. UpdateObjectBounds looks the object up among the visible rooms,
// so that list must be built before a pass runs.
int32_t g_ObjectsAnimatedThisPass = 0;
int32_t g_ObjectsExtrasThisPass = 0;

namespace {

bool IsPropOrBody(const ObjectRecord& o) { return o.HasBody || o.type >= kFirstPropModel; }

// Object types, and props whose index lies outside the table, count as opaque and so belong to
// pass 0. The range check has to come before the table is read.
bool AlphaStage(const ObjectRecord& o) {
  if (o.type < kFirstPropModel) return false;
  if (o.propIndex < 0 || o.propIndex >= kMaxPropTypes) return false;
  return g_PropTypes[o.propIndex].RenderStageAlpha != 0;
}

// Eight corners and an end point, overwritten by each UpdateObjectBounds call that gets as far as
// building a box.
Point3 s_ObjectCorners[9];

}  // namespace

void ObjectRender(int pass) {
  // The props queue their instances with the device's projection of that moment: the world's
  // perspective, not the 2D projection the previous frame's HUD left behind.
  if (g_Render) g_Render->SetPerspectiveProjection(0.3f, 500.0f, true);
  g_RenderPassMode = 2;
  g_ObjectsAnimatedThisPass = 0;
  g_ObjectsExtrasThisPass = 0;
  // The loop moves the manager's current index, so the caller's one is kept here and put back
  // after it.
  const int remembered = g_ObjManager.GetCurrentIndex();
  if (pass == 0 || pass == 1) {
    for (int i = 0; i < kMaxObjects; ++i) {
      ObjectRecord* o = g_ObjManager.Record(i);
      if (!o || o->type == -1) continue;
      const bool drawable = !o->item || o->HasBody || o->item->IsPresent();
      if (!drawable) continue;
      // The stage is 0 or 1, so a drawable object matches just one of the two passes and is not
      // animated twice in a frame.
      if ((AlphaStage(*o) ? 1 : 0) != pass) continue;
      g_ObjManager.SetCurrent(0, i);
      AnimateObjects();
    }
  }
  if (remembered < kMaxObjects) g_ObjManager.SetCurrent(0, remembered);
  RenderAnimatedPropPasses();
  g_RenderPassMode = 0;
}

void AnimateObjects() {
  ObjectRecord* o = g_ObjManager.GetCurrent();
  if (!o || o->type == -1 || o->Hidden) return;
  ActorRecord* a = o->view;
  // Instance 0 is a sound like any other (-1 is none). A loop that ended is not the object's
  // any more: its number may already belong to another sound.
  if (!SoundStillOwned(o->soundInstance, o->soundEnded)) o->soundInstance = -1;
  if (o->soundInstance != -1 && a && g_SoundManager)
    g_SoundManager->SetPosition(o->soundInstance, -a->m_Position[0], -a->m_Position[1], -a->m_Position[2]);
  if (o->scriptAnimRunning && o->scriptAnimSlot != -1) {
    float position[3] = {}, angles[3] = {};
    // The object keeps the scene item's name in its 32-byte state, not always terminated.
    char item[sizeof o->scriptAnimState + 1] = {};
    std::memcpy(item, o->scriptAnimState, sizeof o->scriptAnimState);
    bool found = false;
    // A true result ends the animation, but found is separate: the last pose is still applied
    // below in the call that ends it.
    if (QueryScriptAnimData(o->scriptAnimSlot, item, position, angles, o->scriptAnimMatrix, &found)) {
      o->scriptAnimRunning = 0;
      if (o->hideWhenScriptAnimEnds) o->Hidden = 1;
    }
    // Without the item nothing was written: the object stays where it is.
    if (!found) {
      if (!o->scriptAnimItemMissing)
        LogDebug("AnimateObjects: script animation %d has no item %s; the object stays where it is",
                 o->scriptAnimSlot, item);
      o->scriptAnimItemMissing = 1;
    } else {
      if (a) {
        a->SetBodyAngles(angles[0], angles[1], -angles[2]);
        a->SetPosition(position[0], position[1], position[2], 0);
      }
      if (o->HasBody) GetPhysics()->SetObjectBodyTransform(o, position, angles[0], angles[1], angles[2]);
    }
  }
  // This has to follow the script animation, so that the box is built at the object's new place.
  const bool visible = g_ObjManager.UpdateObjectBounds(1, o);
  const uint64_t now = GameTimeMs();
  const float dt = (float)((int64_t)now - (int64_t)o->m_GlowTick) / 1000.0f;
  o->m_GlowTick = (int32_t)now;
  if (o->glowSwitch != 0.0f) {
    o->glowLevel = 1.0f;
  } else {
    // A glow switched off fades from 1 to 0 in a third of a second: after 0.1 s the level is 0.7.
    o->glowLevel -= 3.0f * dt;
  }
  if (o->glowLevel < 0.0f) {
    o->glowLevel = 0.0f;
    o->glowIntensity = 0.0f;
  } else {
    const float t = (float)now;
    // The sine repeats about every 628 ms. At level 1 the intensity swings between about 0.17 and
    // 1.83; at level 0.5 its low point would be negative and is held at 0.
    o->glowIntensity = std::max(0.0f, o->glowLevel * (o->glowLevel + std::sin(t / 100.0f) / 1.2f));
  }
  g_RenderPassMode = 2;
  if (IsPropOrBody(*o)) {
    if (visible) {
      static ProfileTimer* timer = CreateProfileTimer("g_TimeAnimateObjectProps");
      timer->Start();
      ++g_ObjectsAnimatedThisPass;
      AnimateObjectProp(o, false);
      timer->Stop();
    }
    return;
  }
  ++g_ObjectsExtrasThisPass;
  RenderObjectExtras(o, visible, 0);
  static ProfileTimer* timer = CreateProfileTimer("g_TimeAnimateObjectBotsCollisionmodel");
  timer->Start();
  const int32_t type = o->type;
  // The second drawing reads the type from the record, so it is swapped for this call only and
  // must be put back before anything else looks at it.
  o->type = o->Male ? 35 : 36;
  RenderObjectExtras(o, visible, 0);
  o->type = type;
  timer->Stop();
}

bool ObjManager::UpdateObjectBounds(int checkPortals, ObjectRecord* record) {
  ObjectRecord* o = record ? record : GetCurrent();
  if (!o || !o->view) return false;
  const ActorRecord& a = *o->view;
  Point3 t = {-a.m_Position[0], a.m_Position[1], -a.m_Position[2]};
  float lo[3], hi[3], extent[3];
  if (o->IsCharacter) {
    if (o->ragdoll.m_RagdollActive) t = {-o->ragdoll.m_PosePosition[0], o->ragdoll.m_PosePosition[1], -o->ragdoll.m_PosePosition[2]};
    const float mn[3] = {-2, -4, -2}, mx[3] = {2, 6, 2};
    for (int i = 0; i < 3; ++i) o->boxMin[i] = lo[i] = mn[i], o->boxMax[i] = hi[i] = extent[i] = mx[i];
  } else {
    // The box becomes a cube from its smallest to its largest value: (-1, -2, -0.5) to (1, 3, 0.5)
    // is tested as -2..3 on each axis. The record's own box stays as it is.
    const float l = std::min({o->boxMin[0], o->boxMin[1], o->boxMin[2]});
    const float h = std::max({o->boxMax[0], o->boxMax[1], o->boxMax[2]});
    for (int i = 0; i < 3; ++i) lo[i] = l, hi[i] = h, extent[i] = h;
  }
  for (int i = 0; i < 8; ++i) {
    const bool x = i == 1 || i == 2 || i == 5 || i == 6, y = (i & 3) >= 2, z = i >= 4;
    s_ObjectCorners[i] = {x ? hi[0] : lo[0], y ? hi[1] : lo[1], z ? hi[2] : lo[2]};
  }
  // Each corner is turned and moved on its own: a box of -1..1 has the corner (-1, -1, -1),
  // which a point-list routine would take for the end of the list.
  const float s2 = a.m_ShakeIntensity * a.m_ShakeIntensity * 15.0f;
  const float pitch = a.m_BodyAngles[0] + a.m_BreathOffset + s2 * a.m_ShakeOffset[0];
  const float heading = a.m_BodyAngles[1] + s2 * a.m_ShakeOffset[1];
  const bool prop = IsPropOrBody(*o);
  for (int i = 0; i < 8; ++i) {
    Point3 p = s_ObjectCorners[i];
    // Turns do not commute: props and bodies pitch before they turn to their heading, the others
    // afterwards and with the pitch negated.
    if (prop) {
      RotateVectorX(p, pitch, &p);
      RotateVectorY(p, heading, &p);
    } else {
      RotateVectorY(p, heading, &p);
      RotateVectorX(p, -pitch, &p);
    }
    RotateVectorZ(p, a.m_BodyAngles[2], &p);
    s_ObjectCorners[i] = {p.x + t.x, p.y + t.y, p.z + t.z};
  }
  s_ObjectCorners[8] = kEndPoint;
  // The result is an index into g_VisibleRooms, not a room number; -1 means that no visible room
  // holds the object.
  const int r = FindRoomBoundsAt(a.m_Position[0], a.m_Position[1], a.m_Position[2], extent[0], extent[1], extent[2]);
  if (r == -1) return false;
  if (checkPortals) return IsPointListVisible(s_ObjectCorners, r, 8);
  return true;
}
