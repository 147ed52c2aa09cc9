// The setters through which the level script's item settings tune the item classes: they
// only store values; the classes' behaviour reads them.
#include <cmath>

#include "items/items.h"
#include "shell/log.h"

void cItemHoldButton::SetHoldTime(float seconds) {
  m_HoldRemaining = m_HoldTotal = seconds;
  m_HoldDone = 0;
}

void cItemGOButton::SetHoldTime(float seconds) {
  m_HoldRemaining = m_HoldTotal = seconds;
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
