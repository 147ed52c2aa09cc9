// The bullet item: a projectile object that breaks on its first contact, hurts what it hit and
// goes once its destruction props were spawned.
#include <cmath>

#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/utils.h"
#include "world/objmanager.h"

void cItemBullet::AttachObject(ObjectRecord* object) {
  cItem_class::AttachObject(object);
  m_SinceContact = 0.0f;
  m_Intact = 1;
  m_ReservedA = 10.0f;
  m_ReservedB = 100.0f;
}

void cItemBullet::Update() {
  if (m_Object && m_Object->view && m_Object->view->m_Health < 0.0f) {
    if (m_Intact) {
      m_Intact = 0;
      SpawnDestructionProps(m_Object);
      GetPhysics()->TouchObject(m_Object);
    } else {
      // Spawned an update ago: a bullet whose definition names no fragments goes as well.
      m_Object->removeFlag = 1;
    }
  }
  if (m_Object) GetPhysics()->SetBodyFloating(m_Object, 0);
  m_SinceContact += m_FrameTime;
  cItem_class::Update();
}

void cItemBullet::OnContact(const ContactNotice* contact) {
  cItem_class::OnContact(contact);
  ObjectRecord* other = contact ? contact->m_OtherObject : nullptr;
  // Its own object and the one that fired it are only compared, never read.
  if (other && m_Object && (other == m_Object || other == m_Object->m_ParentObject)) return;
  if (m_Object && m_Object->view) ItemActorHealth(m_Object->view) = -1.0f;  // breaks in its next update
  if (!other) return;

  PhysicsThreadClass* physics = GetPhysics();
  if (other->HasBody && other == g_Viewer.m_HeldObject) {
    // Knocked out of the glove in a random direction.
    g_Viewer.m_HeldObject = nullptr;
    float d[3];
    for (float& c : d) c = RandomRange(-1.0f, 1.0f);
    float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length < 0.00001f) length = 10000000000000.0f;
    for (float& c : d) c /= length;
    const float strength = RandomRange(10.0f, 30.0f);
    physics->LaunchBody(other, d, strength);
  }

  const float speed = physics->GetContactBodySpeed(contact);

  if (other->item && other->view) {
    switch (other->item->m_ItemType) {
      case kItemTypeBulletDamageBreakable: ItemActorTakeDamage(other->view, 101.0f); break;
      case kItemTypeWindowGlass: ItemActorTakeDamage(other->view, 301.0f); break;
      case kItemTypeTurretStatic: ItemActorHealth(other->view) = -1.0f; break;
      default: break;
    }
  }
  if (other->view == &g_Viewer) {
    ItemActorTakeDamage(&g_Viewer, 500.0f);
    if (!ItemActorDead(&g_Viewer) && ItemActorHealth(&g_Viewer) < 0.0f) ItemActorDead(&g_Viewer) = 1;
  }

  const float mass = other->m_Mass;
  const float damage = mass / 50.0f * std::fabs(speed);
  LogLevel(0, "cItemBullet was hit with %.3f Mass  and %.3f LinearVelocity   damage %.3f", mass, std::fabs(speed), damage);
  if (m_Object && m_Object->view) ItemActorTakeDamage(m_Object->view, damage);
  m_SinceContact = 0.0f;
}

bool cItemBullet::IsPresent() { return !m_Object || !m_Object->view || m_Object->view->m_Health > 0.0f; }

void cItemBullet::Serialize() {
  if (g_SaveGame.mode == 1) {
    SaveGameTransfer(&m_SinceContact, 4);
    SaveGameTransfer(&m_Intact, 1);
    SaveGameTransfer(&m_ReservedA, 4);
    SaveGameTransfer(&m_ReservedB, 4);
    cItem_class::Serialize();
    return;
  }
  // Read aside; the fields change only once the whole record was read and found sound.
  float since = 0.0f, reservedA = 0.0f, reservedB = 0.0f;
  uint8_t intact = 0;
  SaveGameTransfer(&since, 4);
  SaveGameTransfer(&intact, 1);
  SaveGameTransfer(&reservedA, 4);
  SaveGameTransfer(&reservedB, 4);
  if (!SaveGameOk()) return;
  if (!std::isfinite(since) || !std::isfinite(reservedA) || !std::isfinite(reservedB)) {
    LogDebug("Savegame: bullet %s holds a value that is not a number", m_Name.c_str());
    SaveGameRefuse();
    return;
  }
  cItem_class::Serialize();
  if (!SaveGameOk()) return;
  m_SinceContact = since;
  m_Intact = intact ? 1 : 0;
  m_ReservedA = reservedA;
  m_ReservedB = reservedB;
}
