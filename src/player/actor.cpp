// The small setters of the actor record.
#include <cmath>

#include "player/player.h"

void ActorRecord::SetPosition(float nx, float ny, float nz, int keepVelocity) {
  if (std::fabs(nx - x) > 1.2f || std::fabs(nz - z) > 1.2f || std::fabs(ny - y) > 1.4f) changed = 1;
  x = nx;
  y = ny;
  z = nz;
  if (!keepVelocity) {
    velocity[0] = velocity[1] = velocity[2] = 0.0f;
    onGround = 0;
    prevPosition[0] = olderPosition[0] = nx;
    prevPosition[1] = olderPosition[1] = ny;
    prevPosition[2] = olderPosition[2] = nz;
  }
}

void ActorRecord::SetBodyAngles(float a, float b, float c) {
  bodyPitch = a;
  bodyHeading = b;
  bodyBank = c;
  changed = 1;
}

void ActorRecord::SetAngles(float a, float b, float c) {
  bodyPitch = viewPitch = a;
  bodyHeading = viewHeading = b;
  bodyBank = viewBank = c;
  changed = 1;
}
