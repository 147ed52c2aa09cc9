// The player status display drawn over the 3D picture every frame (crosshair and its
// overlays, the glove's charge ring, hit indicator, health pulse, breath and gas-bottle bars,
// the dead notice) and the shot trails. The frame routine calls DisplayPlayerInfos and
// DrawShotTrails (ui/ui.h); the routines here are their steps, public for the tests.
//
// Positions are layout units of the 1024 x 768 frame turned into pixels with g_UiScaleX and
// g_UiScaleY. Pictures are menu texture slots; a slot without a texture is not drawn, and a
// bar whose shader is not registered is not drawn either (the registry logs the name once).
#pragma once
#include <cstdint>

// The player's full health.
constexpr float kPlayerFullHealth = 710.0f;

// The crosshair overlays, in the order of their levels and of their slots (19 .. 23).
enum AimOverlay { kAimCarry, kAimPull, kAimPush, kAimThrow, kAimUse, kAimOverlays };

// The aim display's state: it moves only while DrawAimDisplay runs.
struct AimDisplayState {
  float levels[kAimOverlays];  // opacity 0..1 of each overlay, drawn one frame after its update
  float baseLevel;             // the plain crosshair's opacity factor (1.0; nothing changes it)
  uint64_t lastAimTime;        // GameTimeMs at the end of the last update (at program start before)
};
extern AimDisplayState g_AimDisplay;

// Crosshair (slot 18), the overlays (19 .. 23, in slot 18's rectangle), the charge ring, then
// the update of the levels. Nothing while the physics world is not active.
void DrawAimDisplay();
// The glove's charge ring (slot 24) through "aim_energy_PS": "level_l", "level_r" and
// "level_m" are the pull, push and GO charges.
void DrawAimEnergyBar();
// The breath bar (slot 27 through "progressbar_PS") while the breath is at most 0.99.
void DrawBreathBar();
// The damage bar of a held red gas bottle ("DYN_GasBottleRed_DEST", any case). A definition
// whose HealthDest is 0 or less shows no bar.
void DrawGasBottleBar();

// One streak of a shot from its start point towards its hit point (32 bytes).
struct ShotTrail {
  float start[3];       // world coordinates
  float end[3];         // the hit point
  int32_t startGameMs;  // GameTimeMs (low 32 bits) when added
  int32_t active;       // 1 while the trail runs, 0 free
};
static_assert(sizeof(ShotTrail) == 32, "ShotTrail is a 32-byte record");

constexpr int kMaxShotTrails = 50;
extern ShotTrail g_ShotTrails[kMaxShotTrails];

// The lists handed to RenderClass::DrawQuads for all trails of a frame.
struct ShotTrailQuads {
  float positions[kMaxShotTrails * 4][4];  // eye space (x, y, z, unused)
  int corners[kMaxShotTrails * 4];
  float uvs[kMaxShotTrails * 4][2];
  float colours[kMaxShotTrails * 4][4];    // DrawQuads' order: blue, red, green, alpha
};
// Advances and expires the trails and builds the quads of those still running; answers the
// number of quads (4 corners each).
int BuildShotTrailQuads(ShotTrailQuads* quads);
