// Shared pieces of the model reader tests: a temporary folder, objects written through the
// LWO2 writer and loaded, and the real LightWave files beside the project.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "anim/lwo.h"
#include "lwo2/lwo2writer.h"
#include "support/testsupport.h"

namespace animtest {

inline std::string RealFile(const char* name) { return vmtest::SharedFixturesDir() + "/lightwave/" + name; }

// An object with one layer "body" of the given points and FACE polygons tagged "S", and a
// surface "S" given by the caller (its name is set here). maps, when given, writes the
// layer's vertex maps between the points and the polygons (where morph maps must stand).
inline lwo2::Writer OneLayer(const std::vector<lwo2::Vec3>& points, const std::vector<std::vector<uint32_t>>& polygons,
                             const std::function<void(lwo2::Writer&)>& maps = {}) {
  lwo2::Writer w;
  w.Tags({"S"});
  w.Layer(0, "body");
  w.Points(points);
  if (maps) maps(w);
  w.PolygonsOnSurface(polygons);
  return w;
}

class LwoTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_LwError = 0;
    g_LwErrorText[0] = 0;
  }
  // Writes the bytes to a file of the temporary folder and loads it.
  Lwo::Result LoadBytes(Lwo& lwo, const std::string& bytes, const std::string& name = "obj.lwo") {
    m_Path = m_Dir / name;
    vmtest::WriteFile(m_Path, bytes);
    return lwo.Load(m_Path.c_str());
  }
  Lwo::Result LoadWriter(Lwo& lwo, const lwo2::Writer& w) { return LoadBytes(lwo, w.Bytes()); }
  vmtest::TempDir m_Dir;
  std::string m_Path;
};

inline float Len(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace animtest
