// The player's force glove as an item: made, run and deleted by the player's body.
#include "physics/physics.h"

#include "player/player.h"
#include "shell/gameclock.h"

cItemSleeve::cItemSleeve(ActorRecord* owner) : m_Owner(owner) {
  m_LastActionTime = static_cast<int32_t>(GameTimeMs());
  m_Object = owner ? owner->m_Object : nullptr;
}

cItemSleeve::~cItemSleeve() = default;

// The glove shows no state prop: nothing happens, not even the base behaviour.
void cItemSleeve::ApplyState() {}
