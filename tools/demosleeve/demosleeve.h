// The first-person arms of the demo game in one place: the two gloved arms (one object each,
// data/Objects/FP_Sleeve/FPSleeveV2_Left.lwo and _Right.lwo), their bones and weight maps, the
// fifteen animation scenes the sleeve states play (FPSleeve_*.lws in the same folder) and the
// textures the arms' surfaces name (data/Textures/FPSleeve_*.tga, where the character
// manager's texture lookup finds them). gensleeve writes the files from these tables and the
// arm tests load the written files and check them against the tables.
//
// Everything here is in LightWave units of the arms' own space: x to the right, y up, z ahead
// of the eye; the right arm on +x, the left arm its mirror image on -x.
#pragma once

#include <cstddef>

namespace demosleeve {

// The folder below the Data folder, and the folder the scenes name their objects from (the
// engine keeps only the file name and looks beside the scene).
inline constexpr const char* kFolder = "Objects/FP_Sleeve";
inline constexpr const char* kSceneObjectFolder = "Objects\\FP_Sleeve\\";
inline constexpr const char* kTextureFolder = "Textures";
inline constexpr const char* kClipFolder = "Data\\Textures\\";

inline constexpr const char* kLeftObject = "FPSleeveV2_Left.lwo";
inline constexpr const char* kRightObject = "FPSleeveV2_Right.lwo";

// The limits the arms' renderer checks: at most kMaxMeshes named meshes in a scene and fewer
// than kMaxSurfaceTriangles triangles on any surface.
inline constexpr int kMaxMeshes = 10;
inline constexpr int kMaxSurfaceTriangles = 4200;

// ---- Bones ----

// The bones of each arm, in the order of its scene's bone blocks; the name is prefixed "L_"
// or "R_", and each bone's weight map has the bone's full name. The finger bones are the ones
// the finger effects look for.
inline constexpr const char* kBones[] = {
    "Arm",      "Wrist",    "Finger1a", "Finger1b", "Finger1c", "Finger2a", "Finger2b", "Finger2c", "Finger3a",
    "Finger3b", "Finger3c", "Finger4a", "Finger4b", "Finger4c", "Thumb1",   "Thumb2",   "Thumb3",
};
inline constexpr int kBoneCount = (int)(sizeof kBones / sizeof kBones[0]);
inline constexpr int kFingerBoneCount = 15;  // Finger1a .. Thumb3, the last 15 of kBones

// ---- Surfaces and textures ----

struct Surface {
  const char* name;
  const char* texture;  // in data/Textures
};
inline constexpr Surface kSleeveSurface = {"FPSleeve_Sleeve", "FPSleeve_Sleeve.tga"};
inline constexpr Surface kGloveSurface = {"FPSleeve_Glove", "FPSleeve_Glove.tga"};
inline constexpr int kTextureSize = 64;

// ---- Scenes ----

// What a scene shows: the pose of each hand at the start, the pose it moves to, and whether it
// comes back to the start at the end (a loop) or stays.
enum Action {
  kWalk,         // both arms swing gently with the step
  kPullCharge,   // the left hand rises, fingers spread
  kPullHold,     // the left hand held up, trembling
  kPullRelease,  // the left hand snaps back into a fist and settles
  kPushCharge,   // the right hand draws back, palm turning forward
  kPushHold,     // the right hand held back, trembling
  kPushRelease,  // the right hand thrusts forward, open, and settles
  kGoLoad,       // both hands rise and spread
  kGoHold,       // both held up, trembling
  kGoRelease,    // both thrust forward and settle
  kCarry,        // both hands ahead, fingers half closed, bobbing
  kIdleBreathe,  // the arms rise and fall
  kIdleFlex,     // the right hand opens and closes its fingers
  kIdleTurn,     // the left wrist turns over and back
  kIdleShake,    // both hands shake loose
};

struct Scene {
  const char* file;  // in kFolder
  int state;         // the sleeve state that plays it
  bool loops;
  int lastFrame;     // frames from 0 at kFramesPerSecond
  Action action;
};
inline constexpr int kFramesPerSecond = 30;
// The scenes in state order; the first is the walk scene, whose objects the others share.
inline constexpr Scene kScenes[] = {
    {"FPSleeve_walk.lws", 1, true, 30, kWalk},
    {"FPSleeve_ForceBuildup_Left.lws", 2, false, 15, kPullCharge},
    {"FPSleeve_ForceMax_Left.lws", 3, true, 30, kPullHold},
    {"FPSleeve_ForceRelease_Left.lws", 4, false, 12, kPullRelease},
    {"FPSleeve_ForceBuildup_Right.lws", 5, false, 15, kPushCharge},
    {"FPSleeve_ForceMax_Right.lws", 6, true, 30, kPushHold},
    {"FPSleeve_ForceRelease_Right.lws", 7, false, 12, kPushRelease},
    {"FPSleeve_GO_Load.lws", 8, false, 30, kGoLoad},
    {"FPSleeve_GO_Hold.lws", 9, true, 30, kGoHold},
    {"FPSleeve_GO_Release.lws", 10, false, 12, kGoRelease},
    {"FPSleeve_Carry.lws", 11, true, 30, kCarry},
    {"FPSleeve_idle1.lws", 13, true, 60, kIdleBreathe},
    {"FPSleeve_idle2.lws", 14, true, 75, kIdleFlex},
    {"FPSleeve_idle3.lws", 15, true, 90, kIdleTurn},
    {"FPSleeve_idle4.lws", 16, true, 120, kIdleShake},
};
inline constexpr int kSceneCount = (int)(sizeof kScenes / sizeof kScenes[0]);

}  // namespace demosleeve
