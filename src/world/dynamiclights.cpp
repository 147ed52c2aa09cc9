#include "world/dynamiclights.h"

#include "world/records.h"

void ClearDynamicLights() {
  for (LightRecord& light : g_DynamicLights) light.radius = -1.0f;
}
