// The water effects: the falling band of a water stream and the spreading rings of water
// splashes (at a stream's foot and where something hits the water), all drawn in stage 1
// with refracting shaders over the scene copy. The laser beam (fx/laser.h) draws the same way.
#pragma once
#include <vector>

#include "fx/fx.h"

struct TextureSlot;

// What an own-drawing effect or a distortion quad (DrawEffectQuad) hands to
// RenderClass::DrawQuads, for tests.
struct FxDrawRecord {
  const cFx_class* effect;
  int corners;              // 4 per quad
  const float* positions;   // 4 floats per corner, eye space
  const float* colours;     // 4 floats per corner, alpha last
  bool bloomTarget;         // the draw goes into the bloom target
  float timer, fader;       // the "timer" and "fader" constants set for it (own-drawing effects)
};
// Called just before each of those draws; null in the game.
using FxDrawRecorder = void (*)(const FxDrawRecord& record);
extern FxDrawRecorder g_FxDrawRecorder;
// Hands the draw to g_FxDrawRecorder when one is set.
void RecordFxDraw(const cFx_class* effect, int corners, const float* positions, const float* colours, bool bloom);

// A band of falling water, 2 wide and 105 long below the point 1.2 above its position, fixed
// in the world (it does not turn toward the camera).
class cFX_waterStream : public cFx_class {
public:
  cFX_waterStream();
  ~cFX_waterStream() override = default;
  void Update() override;
  // Fade-out 1 s, fade-in 0.5 s, then the base Start.
  void Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) override;

  float m_TimerSeconds = 0.0f;          // game time in s at the last update
  TextureSlot* m_StreamTexture = nullptr;  // "WaterStreamV2strong.tga", stage 0
  TextureSlot* m_ColourTexture = nullptr;  // "WaterStreamColor.tga", stage 2
};

// The rings of a splash: squares on the water that grow, fade in, fade out and start again
// at a new spot nearby. Both splash classes keep one of these.
struct WaterRings {
  float frameStep = 0.0f;     // s between the last two updates
  float lastUpdate = 0.0f;    // GameTimeMs of the previous update; 0 before the first
  TextureSlot* bumpTexture = nullptr;    // "WaterSplashBumpMap.tga", stage 0
  TextureSlot* splashTexture = nullptr;  // "WaterSplash.tga", stage 2
  std::vector<float> angles;  // degrees about the vertical axis
  std::vector<float> phases;  // age; the half size is 2.5 x phase
  std::vector<float> speeds;  // phase per second
  std::vector<float> alphas;  // 0..1
  std::vector<float> offsets; // x, y, z per ring, from the effect's position
};

// The splash at a water stream's foot: 5 rings within 0.5 of its position.
class cFX_waterStreamSplash : public cFx_class {
public:
  cFX_waterStreamSplash();
  ~cFX_waterStreamSplash() override = default;
  void Update() override;
  void Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) override;
  WaterRings m_Rings;
};

// The splash where something moves through the water surface: 10 rings on the surface
// within 2.5 of its position, dimmed with the effect's fade.
class cFX_waterSplash : public cFx_class {
public:
  cFX_waterSplash();
  ~cFX_waterSplash() override = default;
  void Update() override;
  void Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) override;
  WaterRings m_Rings;
};

// ---- Shared by the own-drawing effects (water, laser) ----
struct ShaderEntry;
// The constants these effects set, in their order: "worldViewProjMatrix" (the device's
// projection, the corners being in eye space), "timer", "screendata" (vertex, then pixel
// table), "zfar" and "znear" (the renderer's planes), "fader".
void SetOwnDrawConstants(const ShaderEntry* entry, float timer, float fader);
// Stage 1 the scene copy, stage 2 the picture; sampler 0 wraps, sampler 1 clamps.
void BindOwnDrawTextures(const TextureSlot* stage2);
// The count points (effect coordinates) into the rolled eye space: the eye transform, then the
// view roll. No end point is read or written, so a corner on (-1, -1, -1) is turned as any other.
void ToRolledEyeSpace(struct Point3* points, int count);
