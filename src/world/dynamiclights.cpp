/*
 * Keeps a table of scene lights packed from slot 0 up to an end mark, and lets them expire or
 * blink as time passes. Adding, updating and removing walk from the front and stop at the mark, so
 * the table must stay free of gaps. UpdateDynamicLights compares one clock reading with the start
 * times: a light with a lifetime is dropped once that is over, a blinking one switches between lit
 * and dark. Clock and random source are replaceable function pointers.
 */
#include "world/dynamiclights.h"

#include <cstdlib>

#include "shell/gameclock.h"
#include "shell/log.h"
#include "world/records.h"
#include "world/world.h"

namespace {

double GameClock() { return static_cast<double>(GameTimeMsFloat()); }
// 15-bit values from one source: the low bits of the C library's generator.
int Random15() { return std::rand() & 0x7FFF; }

DynamicLightClock g_Clock = GameClock;
DynamicLightRandom g_Random = Random15;

// The jitter of the regular blinkers: between -20 and 20 ms.
int Jitter() {
  // A draw of 0 gives 20, 16383 gives 0 and 32767 gives -20, as the cast cuts off the fraction.
  const int r = g_Random();
  return static_cast<int>((1.0 - r / 16383.0) * 20.0);
}
// Draws of 0 to 32767 give 1 to 501 ms, so a random phase never has length zero.
int RandomLength() { return 1 + static_cast<int>(static_cast<long>(g_Random()) * 500 / 32767); }

// The lengths of a blinking type's phases; jitter 0 for the first phase.
void SetLengths(LightRecord& light, int type, bool first) {
  // The jitter shifts time between the phases: with j = 20, type 2 gets 120 lit and 580 dark,
  // still 700 together.
  const int j = (type >= 2 && type <= 4 && !first) ? Jitter() : 0;
  switch (type) {
    case 2: light.litLength = 100 + j; light.darkLength = 600 - j; break;
    case 3: light.litLength = 600 + j; light.darkLength = 100 - j; break;
    case 4: light.litLength = 600 + j; light.darkLength = 600 - j; break;
    case 5: case 6: case 7:
      light.litLength = RandomLength();
      light.darkLength = RandomLength();
      break;
    default: break;
  }
}

// Closes the gap by moving the later lights down; a mark left in the middle would hide them from
// the walks. The last slot is marked because its light has just been copied down.
void RemoveSlot(int i) {
  for (int k = i; k < kMaxDynamicLights - 1; ++k) g_DynamicLights[k] = g_DynamicLights[k + 1];
  g_DynamicLights[kMaxDynamicLights - 1].radius = -1.0f;
}

}  // namespace

void SetDynamicLightSources(DynamicLightClock clock, DynamicLightRandom random) {
  g_Clock = clock ? clock : GameClock;
  g_Random = random ? random : Random15;
}

void ClearDynamicLights() {
  for (LightRecord& light : g_DynamicLights) light.radius = -1.0f;
}

bool AddDynamicLight(int owner, float x, float y, float z, float radius, const int16_t* colour, int lifetime,
                     int type) {
  // A radius of -1 would make the light the table's end mark, to be overwritten by the next.
  if (!(radius >= 0.0f)) {
    LogLevel(1, "Dynamic light of radius %g refused", (double)radius);
    return false;
  }
  for (int i = 0; i < kMaxDynamicLights; ++i) {
    LightRecord& light = g_DynamicLights[i];
    // With no gaps in the table, reaching the mark proves that no later slot holds this owner.
    if (IsEndLight(light)) {
      light.x = x;
      light.y = y;
      light.z = z;
      light.radius = radius;
      light.type = type;
      light.owner = owner;
      light.lifetime = lifetime;
      light.state = 1;
      light.startTime = static_cast<int64_t>(g_Clock());
      light.litLength = light.darkLength = 0;
      if (type >= 2 && type <= 7) {
        SetLengths(light, type, true);
        // UpdateDynamicLights tests the lifetime before the type, so a light with a lifetime would
        // not blink.
        light.lifetime = 0;
      }
      for (int c = 0; c < 3; ++c) light.colour[c] = colour ? colour[c] : 255;
      return true;
    }
    if (owner != -1 && light.owner == owner) {
      if (type >= 2 && type <= 7) {
        SetLengths(light, type, true);
        light.lifetime = 0;
        light.startTime = static_cast<int64_t>(g_Clock());
      }
      light.x = x;
      light.y = y;
      light.z = z;
      light.radius = radius;
      if (colour)
        for (int c = 0; c < 3; ++c) light.colour[c] = colour[c];
      return true;
    }
  }
  LogLevel(1, "No free Dynamic Light slot !");
  return false;
}

void UpdateDynamicLight(int owner, float x, float y, float z, float radius, const int16_t* colour) {
  if (!(radius >= 0.0f)) {
    LogLevel(1, "Dynamic light of radius %g refused", (double)radius);
    return;
  }
  for (int i = 0; i < kMaxDynamicLights && !IsEndLight(g_DynamicLights[i]); ++i) {
    LightRecord& light = g_DynamicLights[i];
    if (light.owner != owner) continue;
    light.x = x;
    light.y = y;
    light.z = z;
    light.radius = radius;
    if (colour)
      for (int c = 0; c < 3; ++c) light.colour[c] = colour[c];
    return;
  }
  AddDynamicLight(owner, x, y, z, radius, colour, 0, 0);
}

void RemoveDynamicLight(int owner) {
  for (int i = 0; i < kMaxDynamicLights && !IsEndLight(g_DynamicLights[i]); ++i)
    if (g_DynamicLights[i].owner == owner) {
      RemoveSlot(i);
      return;
    }
}

void UpdateDynamicLights() {
  const double now = g_Clock();
  int i = 0;
  while (i < kMaxDynamicLights && !IsEndLight(g_DynamicLights[i])) {
    LightRecord& light = g_DynamicLights[i];
    if (light.lifetime != 0) {
      if (now > static_cast<double>(light.startTime) + light.lifetime) {
        RemoveSlot(i);
        continue;  // the light that moved into this slot is next
      }
    } else if (light.type >= 2) {
      const int length = light.state ? light.litLength : light.darkLength;
      if (now > static_cast<double>(light.startTime) + length) {
        light.state = light.state ? 0 : 1;
        // The new phase counts from this call, not from the planned switch: a late call lengthens
        // the old phase, and one call switches a light at most once.
        light.startTime = static_cast<int64_t>(now);
        if (light.type <= 7) SetLengths(light, light.type, false);
      }
    }
    ++i;
  }
}

void ShowAllLightPos() {}
