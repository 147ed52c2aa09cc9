// The character action state machine: an action code chooses the animation a character
// object plays from its base pose or its current animation, and sets the action bookkeeping
// of the record and its actor.
#include <initializer_list>

#include "player/player.h"
#include "world/objmanager.h"

namespace {

constexpr int kDeathAnimation = 89;

bool In(int value, std::initializer_list<int> set) {
  for (int v : set)
    if (v == value) return true;
  return false;
}
bool Between(int value, int low, int high) { return value >= low && value <= high; }

// Table A: codes 103 and 116 by the pose. Sets *keepPose when the pose itself is the answer
// (also for a pose the table does not list).
int TurnByPose(int pose, int code, bool* keepPose) {
  *keepPose = false;
  const bool raise = code == 103;
  if (Between(pose, 0, 4)) return raise ? 4 : 85;
  if (pose == 5 || Between(pose, 7, 16)) return raise ? 16 : 85;
  if (Between(pose, 17, 21)) return raise ? 21 : 85;
  if (Between(pose, 22, 24) || pose == 36) return raise ? 24 : 85;
  if (Between(pose, 25, 32) || pose == 38) return raise ? 32 : 85;
  if (Between(pose, 33, 35) || In(pose, {39, 79, 87})) return raise ? 35 : 86;
  if (Between(pose, 40, 44) || Between(pose, 48, 51) || pose == 68) return raise ? 51 : 85;
  if (pose == 46 || Between(pose, 52, 61) || pose == 70 || Between(pose, 80, 83) || pose == 88)
    return raise ? 61 : 85;
  if (pose == 47 || Between(pose, 62, 65) || pose == 71 || Between(pose, 75, 78)) return raise ? 65 : 86;
  *keepPose = true;
  return pose;
}

// Table B (code 104, by the animation); *crouch where the table says crouch.
int TableB(int animation, bool* crouch) {
  *crouch = false;
  if (In(animation, {0, 6, 12, 17, 72})) return animation;
  if (In(animation, {36, 37})) {
    *crouch = true;
    return animation;
  }
  if (In(animation, {38, 88})) {
    *crouch = true;
    return 88;
  }
  if (In(animation, {39, 79, 84, 87})) {
    *crouch = true;
    return 87;
  }
  if (In(animation, {44, 68})) return 68;
  if (In(animation, {45, 69})) return 69;
  if (In(animation, {46, 66, 70}) || Between(animation, 80, 83)) return 70;
  return 71;
}

// Table C (code 105, by the animation).
int TableC(int animation) {
  if (In(animation, {0, 36, 44, 68})) return 68;
  if (In(animation, {6, 37, 45, 69})) return 69;
  if (In(animation, {12, 38, 46, 66, 70, 88}) || Between(animation, 80, 84)) return 70;
  if (animation == 72) return 72;
  return 71;
}

// Table D (codes 106 to 109, by the pose).
int TableD(int pose, int code) {
  static const int kRows[4][4] = {{44, 68, 0, 36}, {45, 69, 6, 37}, {46, 70, 12, 38}, {47, 71, 17, 39}};
  int row = 3;
  if (In(pose, {0, 36, 44, 68}))
    row = 0;
  else if (In(pose, {6, 37, 45, 69}))
    row = 1;
  else if (In(pose, {12, 38, 46, 66, 70, 88}) || Between(pose, 80, 84))
    row = 2;
  return kRows[row][code - 106];
}

// Table E (code 110, by the pose and the weapon kind in hand).
int TableE(int pose, int weaponKind) {
  const bool kind4 = weaponKind == 4;
  if (pose == 6) return kind4 ? 8 : 5;
  if (pose == 37) return kind4 ? 26 : 25;
  if (In(pose, {45, 69})) return kind4 ? 54 : 52;
  if (In(pose, {0, 12, 36, 38, 39, 44, 46, 47, 67, 68, 87, 88}) || Between(pose, 70, 72) || Between(pose, 75, 84))
    return pose;
  return 110;
}

// Table F (code 111, by the animation).
int TableF(int animation) {
  if (In(animation, {0, 6, 12, 17, 36, 37, 84})) return animation;
  if (In(animation, {38, 88})) return 88;
  if (In(animation, {39, 79, 87})) return 87;
  if (In(animation, {45, 69})) return 41;
  if (In(animation, {46, 66, 70}) || Between(animation, 80, 83)) return 42;
  if (In(animation, {47, 67, 71, 72}) || Between(animation, 75, 78)) return 43;
  return 40;
}

// Table G (code 113, by the pose); *crouch where the table says crouch.
int TableG(int pose, bool* crouch) {
  *crouch = false;
  if (In(pose, {0, 6, 12, 17})) return pose;
  if (In(pose, {36, 37, 39, 79, 87})) {
    *crouch = true;
    return 79;
  }
  if (In(pose, {38, 84, 88})) {
    *crouch = true;
    return 84;
  }
  if (In(pose, {46, 66, 70}) || Between(pose, 80, 83)) return 80;
  if (In(pose, {68, 71, 72, 77, 78})) return 77;
  return 75;
}

// Table H (code 114, by the animation).
int TableH(int animation) {
  switch (animation) {
    case 0: return 2;
    case 6: return 9;
    case 12: return 14;
    case 17: return 19;
    case 36: return 22;
    case 37: return 27;
    default: break;
  }
  if (In(animation, {38, 84, 88})) return 30;
  if (In(animation, {39, 79, 87})) return 33;
  if (In(animation, {44, 68})) return 49;
  if (In(animation, {45, 69})) return 55;
  if (In(animation, {47, 67, 71, 72}) || Between(animation, 75, 78)) return 63;
  return 59;
}

// Table I (code 115, by the pose).
int TableI(int pose) {
  if (In(pose, {0, 6, 12, 66, 88}) || Between(pose, 36, 38) || Between(pose, 44, 46) || Between(pose, 68, 70) ||
      Between(pose, 80, 84))
    return 66;
  return 67;
}

}  // namespace

// Any index outside 0..1499 acts on the current object, whatever the flag; with no current
// object the action is refused.
int ObjManager::StartAction(int, int index, int code) {
  if (index >= 0 && index < kMaxObjects) SetCurrent(0, index);
  const int slot = m_Current;
  if (slot < 0 || slot >= kMaxObjects || !IsUsed(slot)) return -1;
  ObjectRecord& r = m_Objects[slot];
  ActorRecord* a = r.view;
  if (r.actionsBlocked) return -1;
  if ((r.Pose == kDeathAnimation || r.Animation == kDeathAnimation) && a && a->m_Dead) return -1;
  if (code != 101 && r.actionLock == 1) {
    if (In(code, {106, 107, 108, 115})) r.actionLock = 0;
    return -1;
  }
  if (code != r.lastAction && a) a->m_Changed = 1;

  const int32_t crouch = a ? a->m_CrouchKey : 0;
  if (a) a->m_CrouchKey = 0;
  r.actionRunning = 0;
  r.actionLock = 0;
  r.pendingAction = 0;

  if (code == 103 || code == 116) {
    r.lastAction = code;
    r.actionLock = 1;
    r.actionRunning = 1;
    if (a) {
      a->m_Busy = 1;
      a->m_CrouchKey = crouch;
    }
    bool keepPose = false;
    const int turned = TurnByPose(r.Pose, code, &keepPose);
    if (keepPose) {
      r.actionLock = 0;
      r.actionRunning = 0;
    }
    r.Animation = turned;  // the turned value takes the default rule
    return slot;
  }

  bool setCrouch = false;
  switch (code) {
    case 101:
      r.lastAction = 101;
      if (r.Animation != kDeathAnimation) {
        r.playOnce = 1;
        r.actionLock = 0;
        r.Animation = kDeathAnimation;
      } else {
        r.Animation = 101;
      }
      break;
    case 104:
    case 105:
      r.lastAction = code;
      if (a) a->m_Busy = 0;
      if (r.playOnce >= 0) r.playOnce = 1;
      r.Animation = code == 104 ? TableB(r.Animation, &setCrouch) : TableC(r.Animation);
      break;
    case 106:
    case 107:
    case 108:
    case 109:
      r.lastAction = code;
      r.playOnce = 0;
      if (a) a->m_Busy = 0;
      r.Animation = TableD(r.Pose, code);
      if (code == 108 && a) a->m_SpeedFactor = 2.0f;
      setCrouch = code == 109;
      break;
    case 110:
      r.lastAction = 110;
      r.actionLock = 1;
      r.actionRunning = 1;
      r.Animation = TableE(r.Pose, r.CurrentAction);
      break;
    case 111:
      r.lastAction = 111;
      r.actionLock = 1;
      r.Animation = TableF(r.Animation);
      break;
    case 113: {
      r.lastAction = 113;
      r.playOnce = 0;
      if (a) a->m_Busy = 0;
      int animation = TableG(r.Pose, &setCrouch);
      if (r.animVariant && In(animation, {75, 77, 80})) ++animation;
      r.Animation = animation;
      break;
    }
    case 114:
      r.lastAction = 114;
      r.actionLock = 2;
      r.actionRunning = 1;
      if (a) a->m_Busy = 1;
      r.pendingAction = 114;
      r.Animation = TableH(r.Animation);
      break;
    case 115:
      r.lastAction = 115;
      r.actionLock = 0;
      r.actionRunning = 0;
      r.playOnce = 0;
      for (ValueFader& fader : r.faders) {
        fader.target = fader.current;
        fader.start = 0.0f;
        fader.speed = 100.0f;
        fader.Update();
      }
      if (a) a->m_Busy = 0;
      r.Animation = TableI(r.Pose);
      break;
    default:
      r.Animation = code;
      break;
  }
  if (setCrouch && a) a->m_CrouchKey = 1;
  return slot;
}
