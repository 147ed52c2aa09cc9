#include "lws/lwswriter.h"

#include <unistd.h>

#include <cstdio>

namespace lws {

std::string FormatFloat(float value) {
  char text[64];
  for (int precision = 6; precision <= 9; ++precision) {
    snprintf(text, sizeof text, "%.*g", precision, (double)value);
    float back = 0.0f;
    if (sscanf(text, "%f", &back) == 1 && back == value) break;
  }
  return text;
}

Writer::Writer(bool crlf) : m_End(crlf ? "\r\n" : "\n") {
  Line("LWSC");
  Line("3");
  Line("");
  Line("FirstFrame 1");
  Line("LastFrame 60");
  Line("FrameStep 1");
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
  int count = motion.channelCount < 0 ? 0 : motion.channelCount > 9 ? 9 : motion.channelCount;
  Line(header);
  Line("NumChannels " + std::to_string(count));
  for (int c = 0; c < count; ++c) {
    Line("Channel " + std::to_string(c));
    Line("{ Envelope");
    Line("  1");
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
  ok = (fclose(file) == 0) && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace lws
