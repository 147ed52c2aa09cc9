// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "world/world.h"

// Nothing takes area damage until the damage handling of items, player and objects exists.
void ApplyAreaDamage(Point3*, float, float, int, float, Point3*, Point3*) {}
