/*
 * Builds a LightWave scene as text in m_Text. The constructor writes the file header, then each
 * call appends its lines at the end, so call order is file order. Everything but Raw goes through
 * Line, which adds the line end chosen at construction. Simple items get their motion from
 * WriteMotion, with one key per channel, while bones and cameras use MotionBlock, which takes any
 * channels and keys. Save writes the collected text to disk.
 */
#include "lws/lwswriter.h"

#include <unistd.h>

#include <cstdio>

namespace lws {

std::string FormatFloat(float value) {
  char text[64];
  // Tries 6 to 9 significant digits and stops at the first text that reads back equal; 9 digits
  // are enough for any finite float. 0.1f gives "0.1", while 1.0f / 3 needs 8 digits,
  // "0.33333334". NaN never compares equal and leaves the loop after the last try.
  for (int precision = 6; precision <= 9; ++precision) {
    snprintf(text, sizeof text, "%.*g", precision, (double)value);
    float back = 0.0f;
    if (sscanf(text, "%f", &back) == 1 && back == value) break;
  }
  return text;
}

// m_End is set in the initialiser list because the Line calls in the body already use it.
Writer::Writer(bool crlf, bool frames) : m_End(crlf ? "\r\n" : "\n") {
  Line("LWSC");
  Line("3");
  Line("");
  if (!frames) return;
  Line("FirstFrame 1");
  Line("LastFrame 60");
  Line("FrameStep 1");
  Line("");
}

FullMotion NineChannels(const float values[9]) {
  FullMotion m;
  for (int c = 0; c < 9; ++c) {
    Channel ch;
    ch.number = c;
    lws::Key k;
    k.value = values[c];
    ch.keys.push_back(k);
    m.channels.push_back(ch);
  }
  return m;
}

void Writer::Key(const std::string& key, const std::string& value) { Line(key + " " + value); }

void Writer::ObjectLayer(const std::string& path, int layer) {
  Line("LoadObjectLayer " + std::to_string(layer) + " " + path);
}

void Writer::MotionBlock(const std::string& header, const FullMotion& motion) {
  Line(header);
  // An explicit count changes only this line: the loop still writes every channel, so the two can
  // be made to disagree. The key count below works the same way.
  int declared = motion.declared >= 0 ? motion.declared : (int)motion.channels.size();
  Line("NumChannels " + std::to_string(declared));
  for (const Channel& ch : motion.channels) {
    Line("Channel " + std::to_string(ch.number));
    Line("{ Envelope");
    Line("  " + std::to_string(ch.keyCount >= 0 ? ch.keyCount : (int)ch.keys.size()));
    // Inside Writer the plain name Key finds the method, so the struct needs its namespace.
    for (const lws::Key& k : ch.keys) {
      // Value, time and span type come first, then the six parameters: value 1.5 at time 2 with
      // shape 3 gives "Key 1.5 2 3 0 0 0 0 0 0".
      std::string line = "  Key " + FormatFloat(k.value) + " " + FormatFloat(k.time) + " " + std::to_string(k.shape);
      for (float p : k.p) line += " " + FormatFloat(p);
      Line(line);
    }
    Line("  Behaviors " + std::to_string(ch.pre) + " " + std::to_string(ch.post));
    Line("}");
  }
}

void Writer::ParentItem(int type, int bone, int object) {
  char id[16];
  // Packs the type into the top 4 bits, the bone into the next 12 and the object into the low 16:
  // type 4, bone 2, object 1 gives 40020001. Shifting as unsigned keeps large types out of the
  // sign bit.
  snprintf(id, sizeof id, "%08X",
           ((unsigned)type << 28) | (((unsigned)bone & 0xFFFu) << 16) | ((unsigned)object & 0xFFFFu));
  Line(std::string("ParentItem ") + id);
}

void Writer::Pivot(const char* key, float a, float b, float c) {
  Line(std::string(key) + " " + FormatFloat(a) + " " + FormatFloat(b) + " " + FormatFloat(c));
}

void Writer::UseBonesFrom(int item) { Line("UseBonesFrom " + std::to_string(item)); }

// The parent and limit lines come after the motion block, and a blank line closes the bone.
void Writer::AddBone(const Bone& bone) {
  Line("AddBone");
  Line("BoneName " + bone.name);
  Line("ShowBone 1 -1");
  Pivot("BoneRestPosition", bone.restPosition[0], bone.restPosition[1], bone.restPosition[2]);
  Pivot("BoneRestDirection", bone.restDirection[0], bone.restDirection[1], bone.restDirection[2]);
  Line("BoneRestLength " + FormatFloat(bone.restLength));
  if (!bone.weightMap.empty()) Line("BoneWeightMapName " + bone.weightMap);
  MotionBlock("BoneMotion", bone.motion);
  if (bone.parentType) ParentItem(bone.parentType, bone.parentBone, bone.parentObject);
  if (bone.hasLimits) {
    Line("HLimits " + FormatFloat(bone.hLimits[0]) + " " + FormatFloat(bone.hLimits[1]));
    Line("PLimits " + FormatFloat(bone.pLimits[0]) + " " + FormatFloat(bone.pLimits[1]));
    Line("BLimits " + FormatFloat(bone.bLimits[0]) + " " + FormatFloat(bone.bLimits[1]));
  }
  Line("");
}

void Writer::Camera(const std::string& name, const FullMotion& motion) {
  Line("AddCamera");
  Line("CameraName " + name);
  Line("ShowCamera 1 -1");
  MotionBlock("CameraMotion", motion);
  Line("");
}

void Writer::Line(const std::string& text) {
  m_Text += text;
  m_Text += m_End;
}

void Writer::Raw(const std::string& text) { m_Text += text; }

void Writer::WriteMotion(const char* header, const Motion& motion) {
  const float keys[9] = {motion.x, motion.y, motion.z, motion.heading, motion.pitch, motion.bank,
                         1.0f, 1.0f, 1.0f};
  // Keeps the count within the nine entries of keys: 12 becomes 9, and -1 becomes 0, which writes
  // no channel at all.
  int count = motion.channelCount < 0 ? 0 : motion.channelCount > 9 ? 9 : motion.channelCount;
  Line(header);
  Line("NumChannels " + std::to_string(count));
  for (int c = 0; c < count; ++c) {
    Line("Channel " + std::to_string(c));
    Line("{ Envelope");
    Line("  1");
    // The eight zeros are the time, the span type and the six parameters, the same layout that
    // MotionBlock writes.
    Line("  Key " + FormatFloat(keys[c]) + " 0 0 0 0 0 0 0 0");
    Line("  Behaviors 1 1");
    Line("}");
  }
}

void Writer::Object(const std::string& path, const Motion& motion, int layer) {
  Line("LoadObjectLayer " + std::to_string(layer) + " " + path);
  Line("ShowObject 6 7");
  WriteMotion("ObjectMotion", motion);
  Line("");
}

void Writer::Null(const std::string& name, const Motion& motion) {
  Line("AddNullObject " + name);
  Line("ShowObject 6 7");
  WriteMotion("ObjectMotion", motion);
  Line("");
}

// A null colour leaves out LightColor; a null range leaves out both the falloff type and the
// range.
void Writer::Light(const std::string& name, const Motion& motion, const Colour* colour, const float* range) {
  Line("AddLight");
  Line("LightName " + name);
  Line("ShowLight 0 7");
  WriteMotion("LightMotion", motion);
  if (colour) Line("LightColor " + FormatFloat(colour->r) + " " + FormatFloat(colour->g) + " " + FormatFloat(colour->b));
  Line("LightIntensity 1");
  Line("LightType 1");
  if (range) {
    Line("LightFalloffType 1");
    Line("LightRange " + FormatFloat(*range));
  }
  Line("");
}

void Writer::Light(const std::string& name, const Motion& motion, Colour colour, float range) {
  // The pointers refer to this call's own parameters, which outlive the inner call.
  Light(name, motion, &colour, &range);
}

void Writer::Fog(int type, float minDistance, float maxDistance, Colour colour) {
  Line("FogType " + std::to_string(type));
  Line("FogMinDistance " + FormatFloat(minDistance));
  Line("FogMaxDistance " + FormatFloat(maxDistance));
  Line("FogColor " + FormatFloat(colour.r) + " " + FormatFloat(colour.g) + " " + FormatFloat(colour.b));
  Line("");
}

bool Writer::Save(const std::string& path) const {
  const std::string temp = path + ".tmp-lws";
  FILE* file = fopen(temp.c_str(), "wb");
  if (!file) return false;
  bool ok = fwrite(m_Text.data(), 1, m_Text.size(), file) == m_Text.size();
  // The file is closed whether or not the write succeeded, and a failed close also prevents the
  // rename.
  ok = (fclose(file) == 0) && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace lws
