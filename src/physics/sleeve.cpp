// The player's force glove as an item: made, run and deleted by the player's body.
#include "physics/physics.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "items/itemclasses.h"
#include "items/items.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "world/objmanager.h"

cItemSleeve::cItemSleeve(ActorRecord* owner) : m_Owner(owner) {
  m_LastActionTime = static_cast<int32_t>(GameTimeMs());
  m_Object = owner ? owner->m_Object : nullptr;
}

cItemSleeve::~cItemSleeve() = default;

// The glove shows no state prop: nothing happens, not even the base behaviour.
void cItemSleeve::ApplyState() {}

bool cItemSleeve::CanTarget(ObjectRecord* object) {
  if (!object) return false;
  if (cItem_class* item = object->item) {
    if (object->propIndex > 0 && object->propIndex < kMaxPropTypes && g_PropTypes[object->propIndex].NoUse) return false;
    switch (item->m_ItemType) {
      case 11: case 12: case 13: case 15: case 16: case 17:
        return true;
      case 10: case 25:
        return false;
      default:
        break;
    }
  }
  if (object->HasBody && GetPhysics()->IsObjectUnderWater(object)) return false;
  if (m_Owner && object == m_Owner->m_HeldObject) return false;
  if (!object->HasBody) return false;
  if (object->m_Mass >= 1001.0f) return false;
  if (object->item && object->item->m_ItemType == 9) {
    const auto* drone = dynamic_cast<const cItemDrone*>(object->item);
    return drone && drone->m_KnockedOut;
  }
  return true;
}

float cItemSleeve::UpdateAimTarget(float range) {
  PhysicsThreadClass* physics = GetPhysics();
  cItemViewerCapsule* body = physics->m_ViewerCapsule;
  if (!m_Owner || !body) return 1e10f;
  ActorRecord* a = m_Owner;
  float v[3];
  ViewDirectionVector(v, a);
  m_AimDir[0] = v[0];
  m_AimDir[1] = -v[1];
  m_AimDir[2] = v[2];
  float eye[3] = {a->m_Position[0], a->m_Position[1], a->m_Position[2]};
  if (!a->m_CutsceneMode)
    eye[1] += (a->m_ViewHeight + a->m_BobOffset - std::sin(a->m_LandPhase) * a->m_LandDepth) * a->m_LifeFactor;
  physics->RaycastHAVOK(eye, m_AimDir[0], m_AimDir[1], m_AimDir[2], a->m_Object, range, &body->m_AimResult, nullptr);
  m_AimDistance = body->m_AimResult.m_Distance;
  m_AimDir[1] = v[1];

  ObjectRecord* hit = body->m_AimResult.m_HitObject;
  const float distance = m_AimDistance;
  if (hit && distance < 10.0f) {
    if (CanTarget(hit)) hit->glowSwitch = 1.0f;
    if (!a->m_CutsceneMode) {
      if (hit->displayName[0]) {
        static const unsigned char kHintColour[4] = {0, 255, 0, 175};
        ScreenTexts.Print(hit->displayName, 520.0f, 395.0f, kHintColour, 3, g_UiScaleX, g_UiScaleY);
      }
      const char* propName =
          hit->propIndex > 0 && hit->propIndex < kMaxPropTypes ? g_PropTypes[hit->propIndex].Name : "";
      // The debug line is only shown (and only worth formatting) with g_sdt on.
      if (g_sdt && strnlen(propName, 32) < 32) {
        char line[256];
        if (hit->item && !hit->item->m_Name.empty())
          std::snprintf(line, sizeof line, "Target in aim : %s  distance %3.f  ItemName %s", propName, distance,
                        hit->item->m_Name.c_str());
        else
          std::snprintf(line, sizeof line, "Target in aim : %s  distance %3.f", propName, distance);
        ScreenTexts.PrintDebug(line, 50, 618, nullptr, 1, 0);
      }
    }
  }
  return distance;
}
