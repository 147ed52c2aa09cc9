// The physics manager: the level's rigid-body world, the player's body and the sleeve tool.
#pragma once
#include "shell/thread.h"

struct ActorRecord;
struct ObjectRecord;

// The sleeve tool worn by the player.
struct cItemSleeve {
  unsigned char holdFlag;
  float pullStrength;
  unsigned char pushRelease;
  float charge;
  // pull 0/1 (1 = push), release 1 releases a charged pull.
  void Use(int push, int release);
};

// The player's physical body.
struct cItemViewerCapsule {
  cItemSleeve* sleeve;
};

class PhysicsThreadClass : public CThread {
public:
  int Run() override { return 0; }
  // The fixed-step update; called once per main-loop turn.
  void Update();
  void UseObject(ActorRecord* actor, ObjectRecord* object);
  void SetHoldState(ActorRecord* actor, int state);

  cItemViewerCapsule* m_ViewerCapsule = nullptr;
};

// The one physics manager, created on first use.
PhysicsThreadClass* GetPhysics();
