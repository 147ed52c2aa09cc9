// The setters through which the level script's item settings tune the item classes: they
// only store values; the classes' behaviour reads them.
#include <cmath>
#include <string>

#include "items/items.h"
#include "shell/log.h"

namespace {

// A hold time as the glove buttons keep it: within an hour either way (a negative one is no
// pending hold), with one log line when held; one that is not a number is none (-1).
float HeldHoldTime(float seconds, const std::string& name) {
  if (seconds != seconds) {
    LogDebug("SetHoldTime: %s: a hold time that is not a number is none", name.c_str());
    return -1.0f;
  }
  if (std::fabs(seconds) <= kHoldLongest) return seconds;
  const float held = seconds > 0.0f ? kHoldLongest : -kHoldLongest;
  LogDebug("SetHoldTime: %s: a hold time of %g s is held at %g", name.c_str(), (double)seconds, (double)held);
  return held;
}

}  // namespace

void cItemHoldButton::SetHoldTime(float seconds) {
  m_HoldRemaining = m_HoldTotal = HeldHoldTime(seconds, m_Name);
  m_HoldDone = 0;
}

void cItemGOButton::SetHoldTime(float seconds) {
  m_HoldRemaining = m_HoldTotal = HeldHoldTime(seconds, m_Name);
  m_HoldDone = 0;
}

void cItemMoveItem::SetMoveData(const float vector[3], float time, float endWait) {
  // In double, so that large finite components do not overflow the squares.
  const double x = vector[0], y = vector[1], z = vector[2];
  const double length = std::sqrt(x * x + y * y + z * z);
  const double divisor = length < 0.00001 ? 1e13 : length;
  for (int i = 0; i < 3; ++i) {
    m_MoveVector[i] = vector[i];
    m_MoveDir[i] = (float)(vector[i] / divisor);
  }
  m_MoveDistance = (float)length;
  if (time > 0.0f) {
    m_MoveSpeed = (float)(length / time);
  } else {
    // No time to travel in: the item keeps its path and stands still.
    m_MoveSpeed = 0.0f;
    LogDebug("SetMoveData : %s has a move time of %g, not above 0; it does not move", m_Name.c_str(),
             (double)time);
  }
  m_MoveTime = time;
  m_EndWait = endWait;
}

void cItemMoveItem::SetLoop(bool loop) { m_Loop = loop ? 1 : 0; }

void cItemMoveItem::SetStartPhase(float phase) {
  if (phase > 1.0f) {
    phase -= 1.0f;
    m_Advancing = 0;
    m_Returning = 1;
  }
  for (int i = 0; i < 3; ++i) m_TravelOffset[i] = m_MoveVector[i] * phase;
}

void cItemLaser::SetFollowPlayer(float value) { SetFollowSpeed(value); }

void cItemLaser::SetFollowSpeed(float speed) { m_FollowSpeed = speed; }
