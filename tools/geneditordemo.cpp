// Writes the level editor's demo objects into the data folder from the description in
// tools/demoeditor/demofan.h: the fan's numbered frames for the key-frame animation import.
// Only files that are missing or older than the tool are written.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "atomicwrite.h"
#include "demoeditor/demofan.h"
#include "lwo2/lwo2writer.h"

namespace {

std::string FanPart(const std::vector<demofan::P>& points, const std::vector<std::vector<unsigned>>& faces,
                    const char* surface) {
  lwo2::Writer w;
  w.Tags({surface});
  w.Layer(1, "");
  std::vector<lwo2::Vec3> out;
  for (const demofan::P& p : points) out.push_back({p.x, p.y, p.z});
  w.Points(out);
  std::vector<std::vector<uint32_t>> polygons;
  for (const auto& f : faces) polygons.push_back(std::vector<uint32_t>(f.begin(), f.end()));
  w.PolygonsOnSurface(polygons);
  lwo2::Surface s;
  s.name = surface;
  s.colour = {0.7f, 0.7f, 0.75f};
  w.AddSurface(s);
  return w.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: geneditordemo <data folder>\n");
    return 2;
  }
  const std::string data = argv[1];
  const std::string folder = data + "/" + demofan::kFolder + "/";
  for (const std::string& dir : {data, data + "/Objects", folder}) mkdir(dir.c_str(), 0755);
  std::vector<GeneratedFile> outputs;
  for (int f = 0; f < demofan::kFrames; ++f) {
    outputs.push_back({folder + demofan::FileName(1, f),
                       [f] { return FanPart(demofan::BladePoints(f), demofan::BladeFaces(), "fan_blade"); }});
    outputs.push_back({folder + demofan::FileName(2, f),
                       [] { return FanPart(demofan::HubPoints(), demofan::HubFaces(), "fan_hub"); }});
  }
  return WriteOutdatedFiles("geneditordemo", outputs, data) ? 0 : 1;
}
