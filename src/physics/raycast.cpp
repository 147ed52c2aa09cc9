// The game's one line-of-sight and distance query: a closest-hit ray into the physics world
// that can hide one object's bodies or be restricted to one object.
#include "items/items.h"
#include "physics/physics.h"
#include "shell/gameclock.h"
#include "world/objmanager.h"

using physkit::Body;

namespace {

constexpr float kNoHit = 1e10f;
constexpr uint32_t kIgnoredLayer = 1;  // bodies the ray under way must not see
constexpr uint32_t kOnlyLayer = 2;     // the one body the ray under way may hit (and the ray)

// Filter infos changed for one cast, given back afterwards in reverse order (so a body changed
// twice ends with its first value).
class SavedInfos {
 public:
  void Set(Body* body, uint32_t info) {
    if (!body || m_Count == kSlots) return;
    m_Saved[m_Count++] = {body, physkit::FilterInfo(body)};
    physkit::SetFilterInfo(body, info);
  }
  ~SavedInfos() {
    while (m_Count > 0) {
      --m_Count;
      physkit::SetFilterInfo(m_Saved[m_Count].body, m_Saved[m_Count].info);
    }
  }

 private:
  static constexpr int kSlots = 2 + kMaxOwnBodies;
  struct Entry {
    Body* body;
    uint32_t info;
  };
  Entry m_Saved[kSlots] = {};
  int m_Count = 0;
};

class TimerScope {
 public:
  explicit TimerScope(ProfileTimer* timer) : m_Timer(timer) { m_Timer->Start(); }
  ~TimerScope() { m_Timer->Stop(); }
  TimerScope(const TimerScope&) = delete;
  TimerScope& operator=(const TimerScope&) = delete;

 private:
  ProfileTimer* m_Timer;
};

}  // namespace

float PhysicsThreadClass::RaycastHAVOK(const float* from, float dx, float dy, float dz, ObjectRecord* ignore,
                                       float length, RayCastResult* result, ObjectRecord* only) {
  static ProfileTimer* timer = CreateProfileTimer("g_TimeRaycastHAVOK");
  SysLockGuard guard(m_Lock);
  TimerScope timing(timer);

  // The only-target: its table body, else the first own mesh body of an item's object.
  Body* onlyBody = nullptr;
  if (only && m_WorldActive) {
    onlyBody = BodyOf(only);
    if (!onlyBody && only->item && only->m_NumOwnBodies >= 1) onlyBody = only->m_OwnBodies[0];
  }

  *result = RayCastResult{};
  result->m_HitIndex = -1;
  result->m_IgnoredBody = ignore && m_WorldActive ? BodyOf(ignore) : nullptr;
  result->m_Distance = kNoHit;
  result->m_OnlyBody = onlyBody;
  m_CurrentRayResult = result;
  if (!m_WorldActive || !m_World) return result->m_Distance;

  physkit::LockWorld(m_World);
  {
    physkit::Vec3 start{-from[0], from[1], -from[2]};
    physkit::Vec3 end{start.x + length * dx, start.y + length * dy, start.z + length * dz};
    uint32_t rayInfo = 0;

    SavedInfos saved;  // restores every info changed here when the block ends
    saved.Set(result->m_IgnoredBody, kIgnoredLayer);
    if (ignore)
      for (int i = 0; i < ignore->m_NumOwnBodies && i < kMaxOwnBodies; ++i)
        saved.Set(ignore->m_OwnBodies[i], kIgnoredLayer);
    if (onlyBody) {
      saved.Set(onlyBody, kOnlyLayer);
      rayInfo = kOnlyLayer;
    }

    physkit::RayHit hit{};
    bool cast = !only || onlyBody;  // an only-target without a body is never hit
    if (cast && physkit::CastRayClosest(m_World, start, end, rayInfo, &hit)) {
      result->m_Distance = hit.fraction * length;
      result->m_Normal[0] = hit.normal.x;
      result->m_Normal[1] = hit.normal.y;
      result->m_Normal[2] = hit.normal.z;
      void* value = physkit::UserValue(hit.body);
      char name = physkit::Name(hit.body);
      // The kind of body tells what the hit value is (a room surface or a polygon object).
      result->m_HitKind = name;
      if (value && name) {
        if (name == 's') {
          result->m_HitValue = value;
        } else if (name == 'i') {
          result->m_HitValue = value;
          if (cItem_class* item = GetItemManager()->FindItemByBody(hit.body)) result->m_HitObject = item->m_Object;
        } else if (name == 'p') {
          int row = FindRowByBody(hit.body);
          if (row >= 0) result->m_HitObject = m_Bodies[row].m_Owner;
        }
      }
    }
  }
  physkit::UnlockWorld(m_World);
  return result->m_Distance;
}
