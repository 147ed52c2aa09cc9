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

class Writer {
public:
  // Starts the scene with the "LWSC" header and the frame range.
  explicit Writer(bool crlf = false);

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
