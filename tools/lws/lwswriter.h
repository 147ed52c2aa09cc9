// A writer of LightWave scene files (LWSC, text) for the subset the engine's scene loaders
// read: object layers (LoadObjectLayer), null objects (AddNullObject), lights (AddLight with
// LightName, LightColor, LightRange), the motion channels of each item as envelopes with
// their first key, and the fog keys. The data generators of tools/ write the demo level's
// scene files with it, and the tests and benchmarks build their scenes.
//
// Items are written in the order they are added, each with a motion block of
// `channelCount` channels (9 in LightWave: X, Y, Z, heading, pitch, bank, and the three
// scale channels); positions in LightWave units, angles in radians. Lines end with "\n"
// unless the writer is told to use "\r\n".
#pragma once
#include <string>
#include <vector>

namespace lws {

// The first keys of an item's motion channels.
struct Motion {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float heading = 0.0f, pitch = 0.0f, bank = 0.0f;  // radians
  int channelCount = 9;  // channels written (0..9); fewer make an item that ends early
};

struct Colour {
  float r = 1.0f, g = 1.0f, b = 1.0f;  // 0..1
};

// A key of a full motion block: value, time, span type and the six parameters.
struct Key {
  float value = 0.0f, time = 0.0f;
  int shape = 0;  // 0 TCB, 1 Hermite, 2 Bezier, 3 linear, 4 stepped, 5 2D Bezier
  float p[6] = {};
};
// One channel of a full motion block.
struct Channel {
  int number = 0;
  std::vector<Key> keys;
  int keyCount = -1;  // the count written; -1 writes keys.size()
  int pre = 1, post = 1;  // behaviours
};
// A motion block with any channels. NumChannels is channels.size() unless declared >= 0.
struct FullMotion {
  std::vector<Channel> channels;
  int declared = -1;
};
// Nine channels (LightWave's default), each with the one key (value, time 0, TCB).
FullMotion NineChannels(const float values[9]);

// A bone block and the keys that follow its motion.
struct Bone {
  std::string name;
  float restPosition[3] = {}, restDirection[3] = {};
  float restLength = 1.0f;
  std::string weightMap;  // "" writes no BoneWeightMapName
  FullMotion motion;      // written as BoneMotion
  int parentType = 0;     // ParentItem (type, bone, object) when type != 0
  int parentBone = 0, parentObject = 0;
  bool hasLimits = false;
  float hLimits[2] = {}, pLimits[2] = {}, bLimits[2] = {};
};

class Writer {
public:
  // Starts the scene with the "LWSC" header and, unless frames is false, the frame range.
  explicit Writer(bool crlf = false, bool frames = true);

  // "<key> <value>": frame keys ("FramesPerSecond 30", ...), pivots, any one-line key.
  void Key(const std::string& key, const std::string& value);
  // LoadObjectLayer <layer> <path> alone (no motion).
  void ObjectLayer(const std::string& path, int layer = 1);
  // A motion block under header ("ObjectMotion", "BoneMotion", "CameraMotion").
  void MotionBlock(const std::string& header, const FullMotion& motion);
  // AddBone and its block.
  void AddBone(const Bone& bone);
  // ParentItem of an item id built from (type, bone, object).
  void ParentItem(int type, int bone, int object);
  // "PivotPosition x y z" / "PivotRotation h p b".
  void Pivot(const char* key, float a, float b, float c);
  void UseBonesFrom(int item);
  // AddCamera, CameraName and its motion.
  void Camera(const std::string& name, const FullMotion& motion);

  // LoadObjectLayer <layer> <path>, its ShowObject line and motion.
  void Object(const std::string& path, const Motion& motion, int layer = 1);
  // AddNullObject <name> and its motion.
  void Null(const std::string& name, const Motion& motion);
  // AddLight, LightName <name>, its motion, then LightColor and LightRange when asked.
  void Light(const std::string& name, const Motion& motion, const Colour* colour, const float* range);
  // The same with both colour and range.
  void Light(const std::string& name, const Motion& motion, Colour colour, float range);
  // FogType, FogMinDistance, FogMaxDistance, FogColor (values as written).
  void Fog(int type, float minDistance, float maxDistance, Colour colour);
  // Text as it stands (for malformed scenes in tests); no line end is added.
  void Raw(const std::string& text);
  // One line of text with the writer's line end.
  void Line(const std::string& text);

  const std::string& Text() const { return m_Text; }
  // Writes Text() to path through a temporary file renamed into place. False when any
  // write, the close or the rename fails (the temporary file is removed).
  bool Save(const std::string& path) const;

private:
  void WriteMotion(const char* header, const Motion& motion);
  std::string m_Text;
  const char* m_End;
};

// A float as the scene files write it: shortest text that reads back to the same value.
std::string FormatFloat(float value);

}  // namespace lws
