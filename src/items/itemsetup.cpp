// The setters through which the level script's item settings tune the item classes: they
// only store values; the classes' behaviour reads them.
#include <cmath>
#include <string>

#include "items/items.h"
#include "items/items_local.h"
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

float HeldMoverValue(const char* setter, const std::string& name, const char* field, float value, float low,
                     float high) {
  if (value >= low && value <= high) return value;
  const float held = value != value ? (low > 0.0f ? low : high < 0.0f ? high : 0.0f) : value < low ? low : high;
  LogDebug("%s : %s: %s %g is held at %g", setter, name.c_str(), field, (double)value, (double)held);
  return held;
}

float MoverTimeToStepBy(const char* setter, const std::string& name, float time) {
  const float held = HeldMoverValue(setter, name, "a move time of", time, 0.0f, kMoverMaxTime);
  if (held > 0.0f && held < kMoverShortestTime) {
    LogDebug("%s : %s: a move time of %g is too small to step by: the path is crossed at once", setter,
             name.c_str(), (double)held);
    return kMoverShortestTime;
  }
  return held;
}

void cItemHoldButton::SetHoldTime(float seconds) {
  m_HoldRemaining = m_HoldTotal = HeldHoldTime(seconds, m_Name);
  m_HoldDone = 0;
}

void cItemGOButton::SetHoldTime(float seconds) {
  m_HoldRemaining = m_HoldTotal = HeldHoldTime(seconds, m_Name);
  m_HoldDone = 0;
}

void cItemMoveItem::SetMoveData(const float vector[3], float time, float endWait) {
  float path[3];
  for (int i = 0; i < 3; ++i) path[i] = HeldMoverValue("SetMoveData", m_Name, "a path of", vector[i], -kMoverMaxPath, kMoverMaxPath);
  // In double, so that the squares of the components stay exact enough.
  const double x = path[0], y = path[1], z = path[2];
  const double length = std::sqrt(x * x + y * y + z * z);
  const double divisor = length < 0.00001 ? 1e13 : length;
  for (int i = 0; i < 3; ++i) {
    m_MoveVector[i] = path[i];
    m_MoveDir[i] = (float)(path[i] / divisor);
  }
  m_MoveDistance = (float)length;
  if (time > 0.0f) {
    m_MoveTime = MoverTimeToStepBy("SetMoveData", m_Name, time);
    m_MoveSpeed = (float)(length / m_MoveTime);
  } else {
    // No time to travel in: the item keeps its path and stands still.
    m_MoveSpeed = 0.0f;
    m_MoveTime = 0.0f;
    LogDebug("SetMoveData : %s has a move time of %g, not above 0; it does not move", m_Name.c_str(),
             (double)time);
  }
  m_EndWait = HeldMoverValue("SetMoveData", m_Name, "an end wait of", endWait, 0.0f, kMoverMaxTime);
}

void cItemMoveItem::SetLoop(bool loop) { m_Loop = loop ? 1 : 0; }

void cItemMoveItem::SetStartPhase(float phase) {
  phase = HeldMoverValue("SetStartPhase", m_Name, "a start phase of", phase, 0.0f, kMoverMaxPhase);
  if (phase > 1.0f) {
    phase -= 1.0f;
    m_Advancing = 0;
    m_Returning = 1;
  }
  for (int i = 0; i < 3; ++i) m_TravelOffset[i] = m_MoveVector[i] * phase;
}

void cItemLaser::SetFollowPlayer(float value) { SetFollowSpeed(value); }

void cItemLaser::SetFollowSpeed(float speed) { m_FollowSpeed = speed; }
