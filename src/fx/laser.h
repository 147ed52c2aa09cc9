// The laser beam: two thin crossed ribbons from the laser's emitter to the point the beam
// reaches, blended over the scene copy and drawn a second time into the bloom target.
#pragma once
#include "fx/fx.h"

struct TextureSlot;

class cFX_laser : public cFx_class {
public:
  // Both ends at the origin; the timer the game time in s; the two textures.
  cFX_laser();
  ~cFX_laser() override = default;
  // Draws the beam when one of its ends can be seen, then the fade step; a hidden beam does
  // neither.
  void Update() override;
  // Fade-out 1 s, fade-in 0.5 s, both ends at (x, y, z) (object coordinates), then the base
  // Start. p4 to p6 are not used.
  void Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) override;
  // Shows (true) or hides the beam.
  void SetBeamOn(bool on) { m_Hidden = !on; }

  bool m_Hidden = false;
  float m_Timer = 0.0f;                  // game time in s at the last shown update
  TextureSlot* m_BeamTexture = nullptr;  // "WaterStreamV2strong.tga", stage 0
  TextureSlot* m_ColorTexture = nullptr; // "laserBeamColor.tga", stage 2
  float m_BeamStart[3] = {};             // the emitter, object coordinates
  float m_BeamEnd[3] = {};               // where the beam reaches, object coordinates
};
