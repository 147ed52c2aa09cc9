// Shared pieces of the LightWave import tests: a fixture with its own work, user and
// temporary folders, small TGA images, and releasing what an import left in the tables.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "lwo2/lwo2writer.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "render/texturemanager.h"
#include "world/gametextures.h"
#include "world/lwoimport.h"
#include "world/objectfile.h"
#include "world/records.h"
#include "world/roomsurfaces.h"

namespace lwotest {

// An uncompressed 32-bit TGA (bottom-up rows, as most programs write them) of one colour.
inline std::string Tga(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  std::string s(18, '\0');
  s[2] = 2;
  s[12] = (char)(width & 0xFF);
  s[13] = (char)(width >> 8);
  s[14] = (char)(height & 0xFF);
  s[15] = (char)(height >> 8);
  s[16] = 32;
  s[17] = 8;
  for (int i = 0; i < width * height; ++i) {
    s.push_back((char)b);
    s.push_back((char)g);
    s.push_back((char)r);
    s.push_back((char)a);
  }
  return s;
}

// The log file (in UserDir) written for the scope; Text() gives what it holds so far.
struct ScopedLogFile {
  uint32_t old = g_MakeLogFile;
  ScopedLogFile() {
    LogCloseFile();
    g_MakeLogFile = 1;
  }
  ~ScopedLogFile() {
    LogCloseFile();
    g_MakeLogFile = old;
  }
  std::string Text() {
    LogCloseFile();
    return vmtest::ReadFile(UserDir + "/Vellmoor Logfile.txt");
  }
};

// Frees the rooms' geometry and surfaces, the lightmaps, level textures and the path object,
// and leaves every table empty.
inline void ReleaseLevel() {
  vmtest::ReleaseLevelTables();
  // The full release loads the static textures again; they go as the game's exit frees them.
  GetTextureManager()->ReleaseAll(false);
}

// Work, user and temporary folders of their own; empty world tables.
class ImportTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_Old[0] = WorkDir;
    m_Old[1] = UserDir;
    m_Old[2] = TempDir;
    m_Old[3] = TexturesDir;
    WorkDir = m_Dir.path();
    UserDir = m_Dir.path();
    TempDir = m_Dir / "temp";
    TexturesDir = m_Dir / "Textures/";
    mkdir(TempDir.c_str(), 0755);
    LogCloseFile();
    AllocImportBuffers();
    ClearImportWorkArea();
    ReleaseLevel();
    EditMode = 1;
    g_EditObjectType = 0;
    g_EditRoom = 0;
  }
  void TearDown() override {
    ReleaseLevel();
    ClearImportWorkArea();
    LogCloseFile();
    WorkDir = m_Old[0];
    UserDir = m_Old[1];
    TempDir = m_Old[2];
    TexturesDir = m_Old[3];
  }

  // Saves the writer's file under the work folder; returns its path.
  std::string Save(const std::string& relative, const lwo2::Writer& writer) {
    std::string path = m_Dir / relative;
    vmtest::WriteFile(path, writer.Bytes());
    return path;
  }
  std::string SaveBytes(const std::string& relative, const std::string& bytes) {
    std::string path = m_Dir / relative;
    vmtest::WriteFile(path, bytes);
    return path;
  }
  // Converts and loads the object into *type (released by the caller with FreeTextureSet).
  // Returns LoadObject's answer; *uvMaps gets the conversion's result.
  int ConvertAndLoad(const std::string& path, ObjectType* type, int* uvMaps = nullptr) {
    char out[1024] = "";
    int maps = ConvertLwoToObjectFile(path.c_str(), "obj", -1, out, sizeof out);
    if (uvMaps) *uvMaps = maps;
    if (maps < 0) return -1;
    return LoadObject(out, type, 0);
  }

  vmtest::TempDir m_Dir;
  std::string m_Old[4];
};

// The faces of a loaded object before its end face.
inline std::vector<FaceRecord> Faces(const ObjectType& type) {
  std::vector<FaceRecord> faces;
  for (int f = 0; type.faces && type.faces[f].p[0] != -1; ++f) faces.push_back(type.faces[f]);
  return faces;
}

// The lightmap object of a room from x0: its floor quad with a UV map and a square image.
inline lwo2::Writer LightmapObject(float x0, const std::string& image, const std::vector<float>& uv) {
  lwo2::Writer w;
  w.Tags({"lightmap"});
  w.Points({{x0, 0, 0}, {x0 + 10, 0, 0}, {x0 + 10, 0, 10}, {x0, 0, 10}});
  w.Polygons({{0, 1, 2, 3}});
  w.PolygonTags({{0, 0}});
  std::vector<lwo2::VMapEntry> entries;
  for (uint32_t i = 0; i < 4; ++i) entries.push_back({i, {uv[2 * i], uv[2 * i + 1]}});
  w.VertexMap("TXUV", 2, "lmuv", entries);
  w.Clip(1, image);
  w.AddSurface(lwo2::ImageSurface("lightmap", 1, "lmuv"));
  return w;
}

}  // namespace lwotest
