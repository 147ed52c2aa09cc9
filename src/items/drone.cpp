// The drone: a hovering prop that hunts the player by sight or along the AI path fields, rams
// and backs off, can be knocked out by a heavy fast hit and breaks up when its health runs out.
#include <algorithm>
#include <cmath>
#include <string>

#include "fx/fx.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "shell/utils.h"
#include "world/objmanager.h"

int32_t g_DroneBreakUpDelay = 0;

namespace {

constexpr int32_t kBreakUpSpacing = 5;     // drone updates between two break-ups
constexpr float kRevivedHealth = 250.0f;
constexpr float kRamDamage = 177.0f;
constexpr float kContactGap = 0.25f;       // s without contact before a ram or impact counts
constexpr float kChasePush = 25.0f;        // velocity per second of frame time
constexpr float kBackOffPush = 40.0f;
constexpr float kBackOffSeconds = 1.0f;
constexpr float kKnockOutShortest = 9.0f;  // s a recovered drone stays down the next time ...
constexpr float kKnockOutLongest = 11.0f;  // ... drawn between these
constexpr float kItemFrameLongest = 0.5f;  // an item's own frame time never exceeds this
constexpr float kKnockOutMass = 99.0f;     // a heavier object ...
constexpr float kKnockOutSpeed = 20.0f;    // ... faster than this knocks it out
constexpr float kKnockedOutSpeedLimit = 200.0f;
constexpr float kSightLength = 1000.0f;
constexpr float kSoundRange = 25.0f;
constexpr float kSpeedFactorRegain = 20.0f;  // s from no thrust to full thrust
const char* const kMoveSample = "Item_DroneMove";
const char* const kMoveEffect = "dronemove";

// Whether every linked item is on (no links is on); the scan stops at the first one that is
// off. A link whose item is gone (null) does not hold the drone off.
bool AllLinksActive(const std::vector<cItem_class*>& links) {
  for (const cItem_class* link : links)
    if (link && !link->m_Active) return false;
  return true;
}

// The point the actor looks from: its position raised by the eye offset, unless a cut-scene
// camera has the view.
void EyePoint(const ActorRecord* actor, float out[3]) {
  ItemActorPosition(actor, out);
  if (!actor->m_CutsceneMode)
    out[1] += (actor->m_ViewHeight + actor->m_BobOffset - std::sin(actor->m_LandPhase) * actor->m_LandDepth) *
              actor->m_LifeFactor;
}

// Pauses (or resumes) the object's attached move jets and their children.
void SuspendMoveEffects(ObjectRecord* object, bool pause) {
  if (!object) return;
  for (ParticleSystemInstance* system : object->AttachedPsys)
    if (system && system->m_Name.find(kMoveEffect) != std::string::npos) system->SetSuspended(pause ? 1 : 0);
}

}  // namespace

cItemDrone::~cItemDrone() { m_MoveSound.Stop(); }

void cItemDrone::ApplyState() { cItem_class::ApplyState(); }
bool cItemDrone::IsPresent() { return true; }
void cItemDrone::RelinkItems() { cItem_class::RelinkItems(); }

void cItemDrone::AttachObject(ObjectRecord* object) {
  m_Object = object;
  m_SpeedFactor = 1.0f;
  m_SinceContact = 0.0f;
  m_BreakUpPending = 0;
  m_Target = &g_Viewer;
  m_SpeedSet = 0;
  m_KnockedOut = 0;
  m_KnockOutTime = 10.0f;
  m_MoveSound.Stop();
  m_TargetField = -1;
  m_StruckPlayer = 0;
  m_BackOffTime = 0.0f;
}

void cItemDrone::Update() {
  PhysicsThreadClass* physics = GetPhysics();
  ActorRecord* self = m_Object ? m_Object->view : nullptr;

  // Break-ups wait for the shared delay; meanwhile the drone lives on with fresh health.
  if (self && (m_BreakUpPending || ItemActorHealth(self) < 0.0f)) {
    if (g_DroneBreakUpDelay <= 0) {
      m_BreakUpPending = 0;
      SpawnDestructionProps(m_Object);
      physics->TouchObject(m_Object);
      g_DroneBreakUpDelay = kBreakUpSpacing;
    } else {
      ItemActorDead(self) = 0;
    }
    ItemActorHealth(self) = kRevivedHealth;
  }
  g_DroneBreakUpDelay = std::max(0, g_DroneBreakUpDelay - 1);

  if (self && ItemActorDead(self)) {
    m_MoveSound.Stop();
    return;
  }

  // An awake drone cannot be carried.
  if (!m_KnockedOut && m_Object && g_Viewer.m_HeldObject == m_Object) g_Viewer.m_HeldObject = nullptr;

  const bool on = AllLinksActive(m_LinkedItems);
  m_SinceContact += m_FrameTime;

  if (!m_KnockedOut) {
    if (!m_SpeedSet) {
      m_SpeedSet = 1;
      const float limit = RandomRange(7.0f, 8.0f);
      if (m_Object) physics->SetBodyMaxLinearVelocity(m_Object, limit);
    }
  } else {
    if (m_SpeedSet) {
      m_SpeedSet = 0;
      if (m_Object) physics->SetBodyMaxLinearVelocity(m_Object, kKnockedOutSpeedLimit);
    }
    SuspendMoveEffects(m_Object, true);
    m_MoveSound.Stop();
    m_KnockOutTime -= m_FrameTime;
    if (m_KnockOutTime < 0.0f) {
      m_KnockOutTime = RandomRange(kKnockOutShortest, kKnockOutLongest);
      m_KnockedOut = 0;  // it may chase again in this update
    }
  }

  if (on && m_Target && !m_KnockedOut && self) {
    float eye[3], pos[3];
    EyePoint(m_Target, eye);
    ItemActorPosition(self, pos);
    for (int a = 0; a < 3; ++a) m_MoveDir[a] = eye[a] - pos[a];

    // A loop the sound manager ended elsewhere (all sounds stopped) is started again.
    if (!m_MoveSound.Move(-pos[0], -pos[1], -pos[2])) {
      SuspendMoveEffects(m_Object, false);
      m_MoveSound.Start(kMoveSample, 1.0f, -pos[0], -pos[1], -pos[2], kSoundRange);
    }

    // Sight: the player, or anything beyond the player's side of a window pane.
    float toEye = std::sqrt(m_MoveDir[0] * m_MoveDir[0] + m_MoveDir[1] * m_MoveDir[1] + m_MoveDir[2] * m_MoveDir[2]);
    if (toEye < 0.00001f) toEye = 1e13f;
    physics->RaycastHAVOK(pos, -m_MoveDir[0] / toEye, m_MoveDir[1] / toEye, -m_MoveDir[2] / toEye, m_Object,
                          kSightLength, &m_SightHit, nullptr);
    const ObjectRecord* seen = m_SightHit.m_HitObject;
    const bool sees = seen && (seen->view == &g_Viewer ||
                               (seen->item && seen->item->m_ItemType == kItemTypeWindowGlass));

    // A new route whenever the target is out of sight on a field other than the one asked
    // for last; in between, straight flight.
    const int field = FindAISquare(m_Target, 0);
    bool followed = false;
    if (!sees && field != m_TargetField) {
      m_TargetField = field;
      FindSetPath(m_Object, field);
      followed = FollowPath();
    }
    if (!followed) {
      m_TargetField = -1;
      for (int a = 0; a < 3; ++a) m_MoveDir[a] = eye[a] - pos[a];
    }

    float length = std::sqrt(m_MoveDir[0] * m_MoveDir[0] + m_MoveDir[1] * m_MoveDir[1] + m_MoveDir[2] * m_MoveDir[2]);
    if (length < 0.00001f) length = 1e13f;
    for (float& d : m_MoveDir) d /= length;

    if (!m_StruckPlayer && m_BackOffTime <= 0.0f) {
      physics->AddBodyVelocity(m_Object, m_MoveDir[0], m_MoveDir[1], m_MoveDir[2],
                               kChasePush * m_FrameTime * m_SpeedFactor);
    } else {
      // Away from the player across the floor, still towards the eye in height.
      m_BackOffTime -= m_FrameTime;
      for (float& d : m_MoveDir) d = -d;
      m_StruckPlayer = 0;
      physics->AddBodyVelocity(m_Object, m_MoveDir[0], -m_MoveDir[1], m_MoveDir[2],
                               kBackOffPush * m_FrameTime * m_SpeedFactor);
    }
  }

  m_SpeedFactor = std::min(1.0f, m_SpeedFactor + m_FrameTime / kSpeedFactorRegain);
  cItem_class::Update();
}

void cItemDrone::OnContact(const ContactNotice* contact) {
  cItem_class::OnContact(contact);
  // Only a knocked-out drone takes impact damage.
  if (m_KnockedOut && m_SinceContact > kContactGap) TakeImpactDamage(contact);

  ActorRecord* self = m_Object ? m_Object->view : nullptr;
  if (self && ItemActorHealth(self) < 0.0f && !ItemActorDead(self)) {
    ItemActorHealth(self) = -1.0f;
    m_BreakUpPending = 1;
    ItemActorDead(self) = 1;
  }

  if (contact) {
    ObjectRecord* other = contact->m_OtherObject;
    if (!m_KnockedOut && m_SinceContact > kContactGap && other && other == ItemViewerObject()) {
      m_BackOffTime = kBackOffSeconds;
      m_StruckPlayer = 1;
      if (g_Viewer.m_Health - kRamDamage < 0.0f && !g_Viewer.m_Dead) {
        g_Viewer.m_Health = -1.0f;
        g_Viewer.m_Dead = 1;
      } else {
        ItemActorTakeDamage(&g_Viewer, kRamDamage);
      }
    }
    // The speed it struck with: after the step the solver has already slowed it down.
    if (other && other->m_Mass > kKnockOutMass && GetPhysics()->GetContactStrikeSpeed(contact) > kKnockOutSpeed)
      m_KnockedOut = 1;
  }
  m_SinceContact = 0.0f;
}

void cItemDrone::Serialize() {
  const bool reading = g_SaveGame.mode != 1;
  // Read into copies: the drone's own fields change only once the whole record went through.
  float speedFactor = m_SpeedFactor;
  float sinceContact = m_SinceContact;
  uint8_t breakUpPending = m_BreakUpPending;
  float moveDir[3] = {m_MoveDir[0], m_MoveDir[1], m_MoveDir[2]};
  uint8_t knockedOut = m_KnockedOut ? 1 : 0;
  float knockOutTime = m_KnockOutTime;
  uint8_t struckPlayer = m_StruckPlayer;
  float backOffTime = m_BackOffTime;
  const std::string what = "drone " + m_Name;
  const char* w = what.c_str();
  // The ranges play produces: the speed factor grows from 0 (the glove) to 1; the knock-out
  // time counts down from at most 11 and is drawn again once below 0; the back-off time
  // counts down from 1 and stops up to one item frame (0.5 s) below 0.
  SaveGameTransferFloats(&speedFactor, 1, 0.0f, 1.0f, w);
  SaveGameTransferFloats(&sinceContact, 1, -kSaveAnyFloat, kSaveAnyFloat, w);
  SaveGameTransfer(&breakUpPending, 1);
  SaveGameTransferFloats(moveDir, 3, -kSaveAnyFloat, kSaveAnyFloat, w);
  SaveGameTransfer(&knockedOut, 1);
  SaveGameTransferFloats(&knockOutTime, 1, 0.0f, kKnockOutLongest, w);
  SaveGameTransfer(&struckPlayer, 1);
  SaveGameTransferFloats(&backOffTime, 1, -kItemFrameLongest, kBackOffSeconds, w);
  if (reading && !SaveGameOk()) return;
  cItem_class::Serialize();
  if (!reading || !SaveGameOk()) return;
  m_SpeedFactor = speedFactor;
  m_SinceContact = sinceContact;
  m_BreakUpPending = breakUpPending;
  for (int a = 0; a < 3; ++a) m_MoveDir[a] = moveDir[a];
  m_KnockedOut = knockedOut;
  m_KnockOutTime = knockOutTime;
  m_StruckPlayer = struckPlayer;
  m_BackOffTime = backOffTime;
}
