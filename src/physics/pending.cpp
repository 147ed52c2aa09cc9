// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "physics/physics.h"

#include "player/player.h"
#include "shell/gameclock.h"

// ---- Object use ----
void PhysicsThreadClass::UseObject(ActorRecord*, ObjectRecord*) {}
// Does nothing, so a carried object stays carried through it.
void PhysicsThreadClass::PickUpObject(ActorRecord*, ObjectRecord*) {}

// ---- The player's body and the sleeve tool ----
cItemViewerCapsule::cItemViewerCapsule() { m_Sleeve = new cItemSleeve(&g_Viewer); }
cItemViewerCapsule::~cItemViewerCapsule() { delete m_Sleeve; }
void cItemViewerCapsule::ApplyState() { cItem_class::ApplyState(); }
void cItemViewerCapsule::OnContact(const ContactNotice*) {}
void cItemViewerCapsule::Serialize() {}
void cItemViewerCapsule::UpdatePlayer(ActorRecord*) {}

cItemSleeve::cItemSleeve(ActorRecord* owner) : m_Owner(owner) {
  m_LastActionTime = static_cast<int32_t>(GameTimeMs());
  m_Object = owner ? owner->m_Object : nullptr;
}
cItemSleeve::~cItemSleeve() = default;
void cItemSleeve::ApplyState() {}
void cItemSleeve::Use(int, int) {}
