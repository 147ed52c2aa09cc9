// The LightWave scene reader of animated models (LWSC version 3, text): frame range and
// rate, the scene items with their object models (lwo.h), the bones of each item and every
// motion as nine envelopes of keys. Outcomes go to the shared LightWave error state.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "anim/lwo.h"
#include "shell/filestamp.h"

constexpr int kLwsMaxObjects = 300;  // item slots; the last stays null
constexpr int kLwsChannels = 9;
// The most any float of a scene holds either way: a level lies within +-500 scene units, an
// angle is in radians, a scale, a bone's rest values and a key's time (s) are far smaller. A
// key of 1e37 turned infinite at the world scale and took a cut-scene player or an animated
// object's body with it.
constexpr float kLwsMostValue = 1000.0f;

struct LwsKey {
  float value = 0.0f;
  float time = 0.0f;  // seconds
  int32_t shape = 0;  // span type of the span that ends here: 0 TCB .. 5 2D Bezier
  float p[6] = {};
  float tension = 0.0f, continuity = 0.0f, bias = 0.0f;  // p1, p2, p3
  LwsKey* prev = nullptr;
  LwsKey* next = nullptr;
};

struct LwsEnvelope {
  LwsKey* keys = nullptr;  // keyCount keys in one block
  int32_t preBehavior = 0;
  int32_t postBehavior = 0;
  int32_t keyCount = 0;
};

// The value of a channel at time (seconds): the pre- and post-behaviours outside the keys,
// else the span holding the time interpolated by its end key's span type. Pure; allocates
// nothing; null or keyless envelopes give 0.
float EvalEnvelope(float time, const LwsEnvelope* envelope);

struct LwsMotion {
  LwsEnvelope channels[kLwsChannels];  // x, y, z, heading, pitch, bank, scale x, y, z
  LwsMotion() = default;
  ~LwsMotion();
  LwsMotion(const LwsMotion&) = delete;
  LwsMotion& operator=(const LwsMotion&) = delete;
};

struct LwsBone {
  char name[1024] = "";
  int32_t parent = -1;
  float restPosition[3] = {};
  float restDirection[3] = {};  // heading, pitch, bank
  float restLength = 0.0f;
  char weightMapName[1024] = "";
  float hLimits[2] = {}, pLimits[2] = {}, bLimits[2] = {};
  std::unique_ptr<LwsMotion> motion;
};

struct VorskLib;

struct LwsObject {
  char fileName[1024] = "";
  char itemName[1024] = "";
  VorskLib** attachedMeshes = nullptr;  // linked by the character manager; not owned here
  int32_t attachedMeshCount = 0;
  int32_t parentBone = -1;
  int32_t parentObject = 0;
  int32_t parentType = 0;
  Lwo* lwo = nullptr;  // owned unless shared
  std::unique_ptr<LwsMotion> motion;
  std::vector<std::unique_ptr<LwsBone>> bones;
  float pivotPosition[3] = {};
  float pivotRotation[3] = {};
  int32_t useBonesFrom = -1;
  int32_t shared = 0;
  LwsObject() = default;
  ~LwsObject();
  LwsObject(const LwsObject&) = delete;
  LwsObject& operator=(const LwsObject&) = delete;
};

class LwsScene {
public:
  LwsScene() = default;
  ~LwsScene();
  LwsScene(const LwsScene&) = delete;
  LwsScene& operator=(const LwsScene&) = delete;

  // Reads the scene at path. Object files are looked for as prefix + name, then under
  // "data/objects/Addons/" and "data/objects/SharedAnimStuff/" of WorkDir; with shareFrom,
  // an object whose file name it already holds (in any letter case) shares its model. The
  // outcome is in g_LwError and g_LwErrorText: 0 when the scene and its objects were read.
  void Load(const char* path, const char* prefix, LwsScene* shareFrom = nullptr, FILE* log = nullptr);
  // Frees every item with its motion, bones and (unless shared) model.
  void Release();

  // One motion block; null (with the code set) when the block is refused.
  LwsMotion* ReadMotion();
  // One bone block appended to the current item's bones; false when its motion is refused.
  bool ReadBone();
  // One token into buf (limit bytes, cut to limit - 1; null drops it), or with expected, one
  // token that must be that word (else code 4). True while the end of the file was not
  // reached.
  bool ReadToken(char* buf, int limit, const char* expected = nullptr);
  int32_t ReadInt();
  // One number; beyond +-kLwsMostValue it is held there, with a line naming what (the key).
  float ReadFloat(const char* what = nullptr);
  // The rest of the line into buf (null drops it).
  void ReadLine(char* buf, int limit);

  int32_t firstFrame = 0, lastFrame = 0, frameStep = 0;
  int32_t previewFirstFrame = 0, previewLastFrame = 0, previewFrameStep = 0;
  int32_t currentFrame = 0, framesPerSecond = 0;
  LwsObject* objects[kLwsMaxObjects] = {};
  LwsObject* currentObject = nullptr;
  LwsBone* currentBone = nullptr;
  // Every object file the last load looked for, found or not, in the order tried, with its
  // stamp taken before the read (an object shared from shareFrom is not looked for).
  std::vector<std::pair<std::string, FileStamp>> objectFiles;

private:
  bool NewItem();
  bool LoadObject(LwsObject* item, const char* prefix, LwsScene* shareFrom, FILE* log);
  void ParentItem();
  bool Stopped() const { return m_Stop; }

  std::vector<uint8_t> m_Text;  // the whole file while reading
  size_t m_Pos = 0;
  std::string m_Path;
  bool m_Stop = false;
  int m_ObjectCount = 0;
  std::string m_LayersError;  // the text of the first object of more than one layer, if any
};
