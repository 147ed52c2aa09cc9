// The physics manager's record, its one instance, the body-table lookups and the pause
// handshake of a physics thread.
#include <cstdio>
#include <cstdlib>

#include "physics/physics.h"
#include "platform/physkit/character_context.h"
#include "shell/log.h"
#include "world/objmanager.h"

// Keeps the single physics manager and the table that links bodies to level objects. GetPhysics
// builds the manager on first call and registers its deletion for program exit. The lookups scan
// the first m_NumBodies rows in order, and RemoveRow keeps those rows free of gaps. Run steps the
// world only while g_PhysicsPause is 0.
PhysicsThreadClass* g_Physics = nullptr;
int32_t g_PhysicsPause = 2;
void* g_VisualDebugger = nullptr;
int32_t g_CollisionGroupCounter = 1;

namespace {
void DeletePhysics() {
  // g_Physics stays set until the destructor returns, so a GetPhysics call during teardown gets
  // this object instead of building a second one.
  delete g_Physics;
  g_Physics = nullptr;
}
}  // namespace

PhysicsThreadClass* GetPhysics() {
  if (!g_Physics) {
    g_Physics = new PhysicsThreadClass();
    std::atexit(DeletePhysics);
  }
  return g_Physics;
}

PhysicsThreadClass::PhysicsThreadClass() = default;

PhysicsThreadClass::~PhysicsThreadClass() {
  // Comes first because Run's loop calls Update, which works on the members freed below.
  Stop();
  delete m_ViewerCapsule;
  m_ViewerCapsule = nullptr;
  if (m_World) {
    physkit::DestroyWorld(m_World);
    physkit::StopKit();
  }
  delete m_Filter;
  m_CharacterContext.reset();
  physkit::Release(m_StandShape);
  physkit::Release(m_CrouchShape);
  ReleaseAllModelShapes();
}

ObjectRecord* PhysicsThreadClass::TouchObject(ObjectRecord* object) {
  SysLockGuard lock(m_Lock);
  return object;
}

int PhysicsThreadClass::FindRowByOwner(const ObjectRecord* object) const {
  // A row may have no owner, so a null argument could otherwise match one.
  if (!object) return -1;
  for (int i = 0; i < m_NumBodies; ++i)
    if (m_Bodies[i].m_Owner == object) return i;
  return -1;
}

int PhysicsThreadClass::FindRowByBody(const physkit::Body* body) const {
  if (!body) return -1;
  for (int i = 0; i < m_NumBodies; ++i)
    if (m_Bodies[i].m_Body == body) return i;
  return -1;
}

physkit::Body* PhysicsThreadClass::BodyOf(const ObjectRecord* object) const {
  int row = FindRowByOwner(object);
  return row < 0 ? nullptr : m_Bodies[row].m_Body;
}

void PhysicsThreadClass::RemoveRow(int row) {
  SysLockGuard lock(m_Lock);
  if (row < 0 || row >= m_NumBodies) return;
  PhysicsBodyEntry& entry = m_Bodies[row];
  if (entry.m_Owner) entry.m_Owner->removeFlag = 1;
  DropPendingMoves(entry.m_Body);
  physkit::RemoveBody(entry.m_Body);
  // Row numbers above the removed one become stale: with 5 rows, removing row 2 moves 3 to 2 and 4
  // to 3, then clears row 4.
  for (int i = row; i + 1 < m_NumBodies; ++i) m_Bodies[i] = m_Bodies[i + 1];
  --m_NumBodies;
  m_Bodies[m_NumBodies] = PhysicsBodyEntry{};
}

int PhysicsThreadClass::Run() {
  stopRequested = false;
  LogDebug("Start Physicsthread %d", 0);
  while (!stopRequested) {
    if (g_PhysicsPause == 0) {
      GetPhysics()->Update();
      SysSleepMs(1);
    } else {
      // Answered between updates, so whoever sees 2 knows this loop is not inside Update.
      if (g_PhysicsPause == 1) g_PhysicsPause = 2;
      SysSleepMs(5);
    }
  }
  LogDebug("Exit Physicsthread %d", (int)stopRequested.load());
  return 0;
}

int PausePhysicsThread(int flag) {
  if (flag) {
    g_PhysicsPause = 1;
    while (g_PhysicsPause != 2) SysSleepMs(5);
  } else {
    g_PhysicsPause = 0;
  }
  return 1;
}

void PhysicsErrorReport(const char* text) {
  printf("%s", text);
  fflush(stdout);
}
