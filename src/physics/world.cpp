// The level's physics world: set up from the rooms' render surfaces after a level load, and
// released with the level's resources.
#include <strings.h>

#include <cstring>

#include "anim/anim.h"
#include "physics/physics.h"
#include "platform/physkit/character_context.h"
#include "platform/window/window.h"
#include "shell/fatal.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "world/objmanager.h"
#include "world/records.h"
#include "world/world.h"

namespace {

constexpr int kLevelContactPool = 256;

// Names of collision surfaces the player passes through: no mesh is made of them.
bool PassThroughName(const char* name) {
  return strncasecmp(name, "pa00_", 5) == 0 || strncasecmp(name, "pa01_", 5) == 0;
}

// Every object's own mesh bodies went with the world.
void ForgetOwnBodies(ObjectRecord& record) {
  for (physkit::Body*& body : record.m_OwnBodies) body = nullptr;
  record.m_NumOwnBodies = 0;
}

}  // namespace


void PhysicsThreadClass::CountStaticMesh(const char* message) {
  ++m_NumStaticMeshes;
  if (m_NumStaticMeshes <= kMaxStaticMeshes) return;
  PlatMessageBox("ERROR", message, PlatBoxButtons::Ok, PlatBoxIcon::Error);
  LogDebug("%s", message);
  FatalExit("ERROR", message);
}

void PhysicsThreadClass::ReleaseWorld() {
  SysLockGuard lock(m_Lock);
  if (m_World) {
    // Removing every body tells their listeners, which delete themselves.
    physkit::DestroyWorld(m_World);
    m_World = nullptr;
    physkit::StopKit();
  }
  delete m_Filter;
  m_Filter = nullptr;
  g_VisualDebugger = nullptr;
  physkit::Release(m_StandShape);
  physkit::Release(m_CrouchShape);
  m_StandShape = m_CrouchShape = nullptr;
  m_CharacterBody = nullptr;  // went with the world
  m_CharacterContext.reset();
  m_LastSupport = physkit::SupportInfo{};
  m_UnsupportedSteps = 0;
  m_PendingBodies.clear();
  m_PendingMoves.clear();
  for (int i = 0; i < m_NumBodies; ++i) m_Bodies[i] = PhysicsBodyEntry{};
  m_NumBodies = 0;
  // Objects outlive the world: their own mesh bodies are gone with it.
  for (int i = 0; i < kObjectSlots; ++i) ForgetOwnBodies(g_ObjManager.m_Objects[i]);
  ForgetOwnBodies(g_ViewerObjectRecord);
}

void PhysicsThreadClass::InitWorld() {
  // 1. The level editor has no physics world.
  if (g_GameMode == 0) return;
  SysLockGuard lock(m_Lock);
  // A world left over from a level that was not shut down goes first, and the player's body
  // with it: its character body was part of that world.
  if (m_World) {
    ReleaseWorld();
    delete m_ViewerCapsule;
    m_ViewerCapsule = nullptr;
  }

  // 2.
  m_WaterRate = 0.0f;
  m_WorldActive = 1;
  m_HasWater = false;
  m_WaterHeight = m_WaterTarget = -500.0f;
  m_PendingBodies.clear();
  m_PendingMoves.clear();
  m_StandShape = m_CrouchShape = nullptr;
  m_CharacterBody = nullptr;
  m_LastSupport = physkit::SupportInfo{};
  m_Filter = nullptr;

  // 3-4. The kit and the world: gravity (0, -9.81, 0), a cube of 6000, continuous simulation,
  // expected speed 500, tolerance 0.01, 8 solver iterations.
  physkit::StartKit(PhysicsErrorReport);
  physkit::WorldSettings settings;
  settings.gravity = {0.0f, -9.81f, 0.0f};
  settings.extent = 2.0f * kWorldHalfExtent;
  settings.maxExpectedSpeed = 500.0f;
  settings.tolerance = 0.01f;
  settings.solverIterations = 8;
  // Contacts come only from pairs with a moving body in them: a level's props and characters
  // touch in a few hundred at most, and a busier moment takes more from the heap.
  settings.contactPoolSize = kLevelContactPool;
  m_Gravity[0] = settings.gravity.x;
  m_Gravity[1] = settings.gravity.y;
  m_Gravity[2] = settings.gravity.z;
  m_World = physkit::CreateWorld(settings);

  // 5.
  m_Filter = new MyCollisionFilter();
  physkit::SetCollisionFilter(m_World, m_Filter);
  physkit::RefilterWorld(m_World);

  // 6.
  std::memset(m_Bodies, 0, sizeof m_Bodies);
  std::memset(m_ActorSlots, 0, sizeof m_ActorSlots);
  m_NumBodies = 0;
  m_NumStaticMeshes = 0;
  if (g_PhysicsQuality < 1) g_PhysicsQuality = 1;
  if (g_PhysicsQuality > 20) g_PhysicsQuality = 20;

  // 7. The rooms' collision surfaces are their render surfaces. Each turns into physics axes
  // (y negated in place); surfaces the player passes through get no mesh.
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) {
    RoomRecord& room = g_Rooms[r];
    FlipRoomSurfacesY(&room);
    for (int s = 0; s < kRoomSurfaceRows && room.Surfaces[s]; ++s) {
      MeshSurface* surface = room.Surfaces[s];
      if (room.SurfaceZero[s] || room.SurfacePassThrough[s] || PassThroughName(surface->name)) continue;
      if (CreateMeshBody(surface, "s")) CountStaticMesh("Out of GeomBufs");
    }
  }

  // 8. The player's body: its character body becomes row 0.
  if (!m_ViewerCapsule) m_ViewerCapsule = new cItemViewerCapsule();
  // The glove uses no item of the new level yet.
  if (m_ViewerCapsule->m_Sleeve) m_ViewerCapsule->m_Sleeve->m_UsedItem = nullptr;
  // 9.
  g_VisualDebugger = nullptr;
}

void PhysicsThreadClass::Shutdown() {
  if (!m_WorldActive) return;
  // 1. A physics thread would be paused here (g_MultiThread); nothing starts one, so there is
  // nothing to wait for (waiting would never end).
  // 2-4.
  SysLockGuard lock(m_Lock);
  ReleaseWorld();
  delete m_ViewerCapsule;
  m_ViewerCapsule = nullptr;
  m_WorldActive = 0;
  m_NumBodies = 0;
}
