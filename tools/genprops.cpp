// genprops <data folder>: writes the demo game's props from the description in
// demoprops/demoprops.h:
//   Props.txt                              every prop definition (CR LF lines, "//" comments)
//   Objects/Props/<name>Setup.lws          each prop's scene: its objects, the first one drawn
//   Objects/Props/<name>_LOD<n>.lwo        its objects, one layer each, triangles and quads
//   Textures/prop_*.tga                    the images the objects' surfaces name
//   Objects/ScriptAnims/Figure_*.lws       the figure's character scenes (its Setup scene walks;
//                                          these wave and stand idle), its object beside them
//
// It refuses a description in which one prop name begins another (ignoring case), a solid or
// surface of an unknown prop, and a surface without its image. A file is written only when it
// is missing or older than this program, each through a temporary file renamed into place. The
// output depends on nothing but the sources, so every build writes the same bytes.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "atomicwrite.h"
#include "demoprops/demoprops.h"
#include "lwo2/lwo2writer.h"
#include "lws/lwswriter.h"
#include "tga/tgawriter.h"

namespace {

using namespace demoprops;

constexpr double kPi = 3.14159265358979323846;

Vec Add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Scale(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// ---- Objects ----

struct Corner {
  Vec at;      // world units, around the model's origin
  float u, v;  // texture coordinates, v upwards (LightWave's way)
};

// One LightWave object: every polygon has corners of its own, so one continuous UV map serves.
struct ObjectBuilder {
  std::vector<lwo2::Vec3> points;
  std::vector<lwo2::VMapEntry> uv;
  std::vector<std::vector<uint32_t>> polygons;
  std::vector<std::pair<uint32_t, uint16_t>> tags;
  std::vector<std::string> tagNames;
  // A skinned prop's weight maps: each bone's points, weight 1 (one bone per solid).
  std::vector<std::pair<std::string, std::vector<lwo2::VMapEntry>>> weights;
  std::string bone;  // the bone of the solid being added ("" none)

  std::vector<lwo2::VMapEntry>& WeightMap(const std::string& name) {
    for (auto& [mapName, entries] : weights)
      if (mapName == name) return entries;
    weights.push_back({name, {}});
    return weights.back().second;
  }

  uint16_t Tag(const std::string& name) {
    for (size_t i = 0; i < tagNames.size(); ++i)
      if (tagNames[i] == name) return (uint16_t)i;
    tagNames.push_back(name);
    return (uint16_t)(tagNames.size() - 1);
  }
  // A triangle or quad, turned so that it faces `outward` (LightWave's normal is
  // (c1 - c0) x (c2 - c0)).
  void Polygon(std::vector<Corner> corners, Vec outward, const std::string& surface) {
    const Vec normal = Cross(Sub(corners[1].at, corners[0].at), Sub(corners[2].at, corners[0].at));
    if (Dot(normal, outward) < 0) std::reverse(corners.begin() + 1, corners.end());
    std::vector<uint32_t> polygon;
    for (const Corner& c : corners) {
      const uint32_t index = (uint32_t)points.size();
      points.push_back({c.at.x / kWorldScale, c.at.y / kWorldScale, c.at.z / kWorldScale});
      uv.push_back({index, {c.u, c.v}});
      if (!bone.empty()) WeightMap(bone).push_back({index, {1.0f}});
      polygon.push_back(index);
    }
    polygons.push_back(polygon);
    tags.push_back({(uint32_t)polygons.size() - 1, Tag(surface)});
  }
};

// The unit vectors of a solid's frame: `along` its axis, `a` and `b` across it.
void Frame(Axis axis, Vec* along, Vec* a, Vec* b) {
  const Vec x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1};
  *along = axis == kAxisX ? x : axis == kAxisY ? y : z;
  *a = axis == kAxisX ? y : axis == kAxisY ? z : x;
  *b = axis == kAxisX ? z : axis == kAxisY ? x : y;
}

void AddBox(ObjectBuilder& o, const Solid& p) {
  const Vec h = Scale(p.size, 0.5f);
  const Vec axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float half[3] = {h.x, h.y, h.z};
  for (int k = 0; k < 3; ++k)
    for (float side : {-1.0f, 1.0f}) {
      const Vec n = Scale(axes[k], side);
      const Vec e1 = Scale(axes[(k + 1) % 3], half[(k + 1) % 3]), e2 = Scale(axes[(k + 2) % 3], half[(k + 2) % 3]);
      const Vec c = Add(p.centre, Scale(n, half[k]));
      o.Polygon({{Sub(Sub(c, e1), e2), 0, 0}, {Sub(Add(c, e1), e2), 1, 0}, {Add(Add(c, e1), e2), 1, 1},
                 {Add(Sub(c, e1), e2), 0, 1}},
                n, p.surface);
    }
}

void AddCylinder(ObjectBuilder& o, const Solid& p) {
  Vec along, a, b;
  Frame(p.axis, &along, &a, &b);
  const float r = p.size.x / 2, half = p.size.y / 2;
  const int n = std::max(3, p.segments);
  auto rim = [&](int i, float end) {
    const double t = 2 * kPi * (double)(i % n) / n;
    return Add(Add(p.centre, Scale(along, end * half)),
               Add(Scale(a, r * (float)std::cos(t)), Scale(b, r * (float)std::sin(t))));
  };
  for (int i = 0; i < n; ++i) {
    const float u0 = (float)i / n, u1 = (float)(i + 1) / n;
    const double mid = 2 * kPi * (i + 0.5) / n;
    const Vec out = Add(Scale(a, (float)std::cos(mid)), Scale(b, (float)std::sin(mid)));
    o.Polygon({{rim(i, -1), u0, 0}, {rim(i + 1, -1), u1, 0}, {rim(i + 1, 1), u1, 1}, {rim(i, 1), u0, 1}}, out,
              p.surface);
  }
  // The ends: a fan of triangles about each end's middle.
  for (float end : {-1.0f, 1.0f}) {
    const Vec middle = Add(p.centre, Scale(along, end * half));
    auto cap = [&](int i) {
      const double t = 2 * kPi * (double)(i % n) / n;
      return Corner{rim(i, end), 0.5f + 0.5f * (float)std::cos(t), 0.5f + 0.5f * (float)std::sin(t)};
    };
    for (int i = 0; i < n; ++i) o.Polygon({{middle, 0.5f, 0.5f}, cap(i), cap(i + 1)}, Scale(along, end), p.surface);
  }
}

void AddSphere(ObjectBuilder& o, const Solid& p) {
  const float r = p.size.x / 2;
  const int around = std::max(3, p.segments), rings = std::max(2, p.segments / 2);
  auto at = [&](int i, int j) {
    const double lon = 2 * kPi * (double)(i % around) / around, lat = kPi * (double)j / rings - kPi / 2;
    const Vec d = {(float)(std::cos(lat) * std::cos(lon)), (float)std::sin(lat), (float)(std::cos(lat) * std::sin(lon))};
    return Corner{Add(p.centre, Scale(d, r)), (float)i / around, (float)j / rings};
  };
  for (int j = 0; j < rings; ++j)
    for (int i = 0; i < around; ++i) {
      const Corner c00 = at(i, j), c10 = at(i + 1, j), c11 = at(i + 1, j + 1), c01 = at(i, j + 1);
      const Vec out = Sub(Scale(Add(Add(c00.at, c10.at), Add(c11.at, c01.at)), 0.25f), p.centre);
      if (j == 0)
        o.Polygon({c00, c11, c01}, out, p.surface);  // the bottom pole: c00 and c10 coincide
      else if (j == rings - 1)
        o.Polygon({c00, c10, c11}, out, p.surface);  // the top pole
      else
        o.Polygon({c00, c10, c11, c01}, out, p.surface);
    }
}

std::vector<int> LodsOf(const Prop& prop) {
  std::vector<int> lods;
  for (const Solid& p : kSolids)
    if (!strcmp(p.prop, prop.name) && std::find(lods.begin(), lods.end(), p.lod) == lods.end()) lods.push_back(p.lod);
  std::sort(lods.begin(), lods.end());
  return lods;
}

std::string ObjectFile(const Prop& prop, int lod) { return std::string(prop.name) + "_LOD" + std::to_string(lod) + ".lwo"; }

lwo2::Writer PropObject(const Prop& prop, int lod) {
  ObjectBuilder o;
  // A skinned prop's weight maps come in its bones' order.
  if (!strcmp(prop.name, kFigureProp))
    for (const FigureBoneRest& b : kFigureBones) o.WeightMap(b.name);
  for (const Solid& p : kSolids) {
    if (strcmp(p.prop, prop.name) != 0 || p.lod != lod) continue;
    o.bone = p.bone;
    if (p.kind == kBox) AddBox(o, p);
    else if (p.kind == kCylinder) AddCylinder(o, p);
    else AddSphere(o, p);
  }
  lwo2::Writer w;
  w.Tags(o.tagNames);
  w.Layer(0, std::string(prop.name) + "_LOD" + std::to_string(lod));
  w.Points(o.points);
  w.VertexMap("TXUV", 2, "uv", o.uv);
  for (const auto& [name, entries] : o.weights) w.VertexMap("WGHT", 1, name, entries);
  w.Polygons(o.polygons);
  w.PolygonTags(o.tags);
  // One clip per image, numbered from 1 in the order the surfaces name them.
  std::vector<std::string> clips;
  std::vector<const Surface*> surfaces;
  for (const std::string& name : o.tagNames)
    for (const Surface& s : kSurfaces)
      if (!strcmp(s.prop, prop.name) && name == s.name) {
        surfaces.push_back(&s);
        for (const char* image : {s.texture, s.specular, s.glow})
          if (image[0] && std::find(clips.begin(), clips.end(), image) == clips.end()) clips.push_back(image);
      }
  auto clipOf = [&clips](const char* image) {
    return (uint32_t)(std::find(clips.begin(), clips.end(), image) - clips.begin()) + 1;
  };
  for (size_t i = 0; i < clips.size(); ++i) w.Clip((uint32_t)i + 1, std::string(kClipFolder) + clips[i]);
  for (const Surface* s : surfaces) {
    lwo2::Surface surface;
    surface.name = s->name;
    surface.colour = {1.0f, 1.0f, 1.0f};
    surface.hasSidedness = true;
    surface.sidedness = 1;
    lwo2::Block colour;
    colour.image = clipOf(s->texture);
    colour.uvMap = "uv";
    surface.blocks.push_back(colour);
    if (s->specular[0]) {
      lwo2::Block specular = colour;
      specular.channel = "SPEC";
      specular.image = clipOf(s->specular);
      surface.blocks.push_back(specular);
      surface.hasSpecular = true;
      surface.specular = 1.0f;
    }
    if (s->glow[0]) {
      // The loader places an image in the reflection slot when the surface has a reflection.
      lwo2::Block glow = colour;
      glow.channel = "REFL";
      glow.image = clipOf(s->glow);
      surface.blocks.push_back(glow);
      surface.hasReflection = true;
      surface.reflection = 1.0f;
    }
    w.AddSurface(surface);
  }
  return w;
}

// ---- Scenes ----

lws::Motion MotionAt(Vec world) {
  const Vec l = ToLightWave(world);
  lws::Motion m;
  m.x = l.x;
  m.y = l.y;
  m.z = l.z;
  return m;
}

std::string PropScene(const Prop& prop) {
  lws::Writer w;
  w.Key("FramesPerSecond", "30");
  w.Line("");
  const std::vector<int> lods = LodsOf(prop);
  for (size_t i = 0; i < lods.size(); ++i) {
    const std::string path = std::string(kSceneObjectFolder) + ObjectFile(prop, lods[i]);
    const lws::Motion at = MotionAt(prop.origin);
    if (i == 0 && prop.spin) {
      // Heading 0 to a full turn in one second, linear, repeated.
      const float still[9] = {at.x, at.y, at.z, 0, 0, 0, 1, 1, 1};
      lws::FullMotion motion = lws::NineChannels(still);
      lws::Channel& heading = motion.channels[3];
      heading.keys[0].shape = 3;
      lws::Key turned;
      turned.value = (float)(2 * kPi);
      turned.time = 1.0f;
      turned.shape = 3;
      heading.keys.push_back(turned);
      heading.post = 2;
      w.ObjectLayer(path);
      w.Line("ShowObject 6 7");
      w.MotionBlock("ObjectMotion", motion);
      w.Line("");
    } else {
      w.Object(path, at);
    }
  }
  for (const Null& n : kNulls)
    if (!strcmp(n.prop, prop.name)) w.Null(n.name, MotionAt(Add(prop.origin, n.position)));
  return w.Text();
}

// The figure's scene of a motion: its drawn object standing at the origin, then its bones with
// the motion's keys (see kFigureBones and kFigureKeys).
std::string FigureSceneText(const FigureScene& scene) {
  lws::Writer w(false, false);
  w.Key("FirstFrame", "0");
  w.Key("LastFrame", std::to_string(scene.lastFrame));
  w.Key("FrameStep", "1");
  // The prop animation and the character clock wrap at the preview range.
  w.Key("PreviewFirstFrame", "0");
  w.Key("PreviewLastFrame", std::to_string(scene.lastFrame));
  w.Key("PreviewFrameStep", "1");
  w.Key("FramesPerSecond", std::to_string(kFigureFramesPerSecond));
  w.Line("");
  w.ObjectLayer(std::string(kSceneObjectFolder) + kFigureProp + "_LOD1.lwo");
  w.Line("ShowObject 6 7");
  const float still[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
  w.MotionBlock("ObjectMotion", lws::NineChannels(still));
  w.Line("");
  for (int b = 0; b < kFigureBoneCount; ++b) {
    const FigureBoneRest& rest = kFigureBones[b];
    // Positions relative to the parent bone's head (the object for a root), in LightWave units.
    const Vec parentHead = rest.parent < 0 ? Vec{0, 0, 0} : kFigureBones[rest.parent].head;
    const Vec at = Scale(Sub(rest.head, parentHead), 1.0f / kWorldScale);
    lws::Bone bone;
    bone.name = rest.name;
    bone.restPosition[0] = at.x + 0.0f, bone.restPosition[1] = at.y + 0.0f, bone.restPosition[2] = at.z + 0.0f;
    bone.restLength = rest.length / kWorldScale;
    bone.weightMap = rest.name;
    if (rest.parent >= 0) bone.parentType = 4, bone.parentBone = rest.parent, bone.parentObject = 0;
    const float values[9] = {bone.restPosition[0], bone.restPosition[1], bone.restPosition[2], 0, 0, 0, 1, 1, 1};
    bone.motion = lws::NineChannels(values);
    for (int c = 0; c < 9; ++c) {
      lws::Channel& channel = bone.motion.channels[c];
      bool keyed = false;
      for (const FigureKey& k : kFigureKeys) {
        if (k.motion != scene.motion || k.bone != b || k.channel != c) continue;
        if (!keyed) channel.keys.clear();
        keyed = true;
        lws::Key key;
        key.value = k.value;
        key.time = k.time;
        channel.keys.push_back(key);
      }
      if (keyed) channel.post = 2;  // repeat
    }
    w.AddBone(bone);
  }
  return w.Text();
}

// ---- The characters' collision models ----

lwo2::Writer CollisionObject(const CollisionModel& model) {
  ObjectBuilder o;
  for (const CollisionBox& box : kCollisionBoxes) {
    Solid solid{"", 1, box.surface, kBox, box.centre, box.size};
    solid.centre.x *= model.widthScale;
    solid.size.x *= model.widthScale;
    AddBox(o, solid);
  }
  lwo2::Writer w;
  w.Tags(o.tagNames);
  w.Layer(0, model.object);
  w.Points(o.points);
  w.VertexMap("TXUV", 2, "uv", o.uv);
  w.Polygons(o.polygons);
  w.PolygonTags(o.tags);
  // The character loader always looks for a colour image, so each surface names the figure's
  // picture (the models are never drawn; a missing image would only be logged at every load).
  w.Clip(1, std::string(kClipFolder) + kCollisionModelImage);
  for (const std::string& name : o.tagNames) {
    lwo2::Surface surface;
    surface.name = name;
    surface.colour = {0.5f, 0.5f, 0.5f};
    lwo2::Block colour;
    colour.image = 1;
    colour.uvMap = "uv";
    surface.blocks.push_back(colour);
    w.AddSurface(surface);
  }
  return w;
}

std::string CollisionScene(const CollisionModel& model) {
  lws::Writer w;
  w.Key("FramesPerSecond", "30");
  w.Line("");
  w.Object(std::string(kCollisionSceneObjectFolder) + model.object, MotionAt({0, 0, 0}));
  return w.Text();
}

bool CheckCollisionModels() {
  bool ok = true;
  for (const CollisionModel& m : kCollisionModels)
    for (const Prop& p : kProps)
      if (!strncasecmp(m.object, p.name, strlen(p.name))) {
        fprintf(stderr, "genprops: the prop name %s begins the collision model %s\n", p.name, m.object);
        ok = false;
      }
  for (const CollisionBox& b : kCollisionBoxes)
    if (b.centre.y + b.size.y / 2 > kCollisionFigureHeight + 1e-4f || b.centre.y - b.size.y / 2 < -1e-4f) {
      fprintf(stderr, "genprops: a collision box of %s leaves the figure's height\n", b.surface);
      ok = false;
    }
  return ok;
}
// ---- end of the characters' collision models

// ---- Props.txt ----

std::string PropsText() {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  line("// Props.txt: the props of the demo game, one definition each: the name the level's");
  line("// Props.lws and the items use, then its keys between braces. Each prop's model is");
  line("// Objects/Props/<name>Setup.lws. Written by genprops from tools/demoprops/demoprops.h;");
  line("// change the props there, not here.");
  for (const Prop& p : kProps) {
    if (!p.defined) continue;
    line("");
    line(std::string("// ") + p.comment);
    line(p.name);
    line("{");
    line(std::string("\tName ") + p.displayName);
    std::string keys = p.keys;
    for (size_t at = 0; at <= keys.size();) {
      size_t end = keys.find('\n', at);
      if (end == std::string::npos) end = keys.size();
      if (end > at) line("\t" + keys.substr(at, end - at));
      at = end + 1;
    }
    line(std::string("\tCollisionSound ") + p.collisionSound);
    line("}");
  }
  return out;
}

// ---- Textures ----

float Hash(int x, int y, int seed) {
  uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return (float)((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

uint8_t Byte(float v) { return (uint8_t)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

tga::Rgba Texel(const Texture& t, int x, int y) {
  const float s = (float)t.size;
  const float u = ((float)x + 0.5f) / s, v = ((float)y + 0.5f) / s;
  const float grain = 0.92f + 0.08f * Hash(x, y, t.size);
  Colour c = t.tint;
  float alpha = 1.0f;
  auto mix = [](Colour a, Colour b, float k) { return Colour{a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k}; };
  const float edge = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
  switch (t.style) {
    case kPlanks:  // boards across, dark gaps and a frame
      if (std::fmod(v * 5.0f, 1.0f) < 0.08f || edge < 0.07f) c = t.accent;
      c = mix(c, t.accent, 0.25f * (0.5f + 0.5f * (float)std::sin(u * 40.0f + 7.0f * std::floor(v * 5.0f))));
      break;
    case kRibbed:  // hoops around
      if (std::fmod(v * 4.0f, 1.0f) < 0.12f) c = t.accent;
      break;
    case kSpecularBands:  // shiny metal, dull hoops
      if (std::fmod(v * 4.0f, 1.0f) < 0.12f) c = t.accent;
      break;
    case kChecker:
      if (((int)(u * 4) + (int)(v * 4)) % 2) c = t.accent;
      break;
    case kCross:
      if ((std::fabs(u - 0.5f) < 0.1f && std::fabs(v - 0.5f) < 0.3f) ||
          (std::fabs(v - 0.5f) < 0.1f && std::fabs(u - 0.5f) < 0.3f))
        c = t.accent;
      break;
    case kLabel:  // a band across the middle
      if (std::fabs(v - 0.5f) < 0.15f) c = t.accent;
      break;
    case kFabric:
      if ((x + y) % 4 < 2) c = t.accent;
      break;
    case kPanels:  // a frame and a cross seam
      if (edge < 0.05f || std::fabs(v - 0.5f) < 0.015f) c = t.accent;
      break;
    case kGlass:
      alpha = edge < 0.04f ? 1.0f : kGlassAlpha;
      c = mix(c, t.accent, 0.5f * std::max(0.0f, 1.0f - std::fabs(u - v - 0.2f) * 8.0f));
      break;
    case kBlades: {  // a blade with rounded ends: outside it, alpha 0
      const float across = std::fabs(v - 0.5f) * 2.0f, toEnd = std::min(u, 1 - u) * 2.0f;
      if (toEnd < 0.3f && across * across + (0.3f - toEnd) * (0.3f - toEnd) / 0.09f > 1.0f) alpha = 0.0f;
      if (across > 0.8f) c = t.accent;
      break;
    }
    case kFlat:
      c = mix(t.tint, t.accent, std::max(0.0f, 1.0f - 2.0f * std::hypot(u - 0.5f, v - 0.5f)));
      break;
    case kHazard:  // diagonal stripes around a plain middle
      if (edge < 0.2f && std::fmod(u + v, 0.25f) < 0.125f) c = t.accent;
      break;
    case kTread:  // raised diamonds
      if (std::fmod(std::fabs(u * 8.0f - std::floor(u * 8.0f) - 0.5f) + std::fabs(v * 8.0f - std::floor(v * 8.0f) - 0.5f),
                    1.0f) < 0.2f)
        c = t.accent;
      break;
    case kCard:  // a stripe near the top and a chip
      if (std::fabs(v - 0.25f) < 0.08f || (std::fabs(u - 0.3f) < 0.1f && std::fabs(v - 0.6f) < 0.08f)) c = t.accent;
      break;
  }
  return {Byte(c.r * grain), Byte(c.g * grain), Byte(c.b * grain), Byte(alpha)};
}

// ---- The description's own checks ----

bool KnownProp(const char* name) {
  for (const Prop& p : kProps)
    if (!strcmp(p.name, name)) return true;
  return false;
}
bool KnownTexture(const char* file) {
  for (const Texture& t : kTextures)
    if (!strcmp(t.file, file)) return true;
  return false;
}

bool CheckDescription() {
  bool ok = true;
  auto fail = [&ok](const std::string& what) {
    fprintf(stderr, "genprops: %s\n", what.c_str());
    ok = false;
  };
  std::vector<const char*> names;
  for (const Prop& p : kProps) names.push_back(p.name);
  std::string clash;
  if (FindPrefixClash(names.data(), names.size(), &clash))
    fail("prop names must not begin one another (ignoring case): " + clash);
  for (const Prop& p : kProps) {
    const std::vector<int> lods = LodsOf(p);
    if (lods.empty() || lods[0] != 1) fail(std::string(p.name) + " has no drawn object (LOD1)");
    if (p.defined && (!p.displayName[0] || !p.collisionSound[0]))
      fail(std::string(p.name) + " needs a display name and a collision sound");
  }
  for (const Solid& solid : kSolids) {
    if (!KnownProp(solid.prop)) fail(std::string("a solid names the unknown prop ") + solid.prop);
    bool surfaced = false;
    for (const Surface& s : kSurfaces) surfaced = surfaced || (!strcmp(s.prop, solid.prop) && !strcmp(s.name, solid.surface));
    if (!surfaced) fail(std::string(solid.prop) + ": no surface " + solid.surface);
  }
  for (const Surface& s : kSurfaces) {
    if (!KnownProp(s.prop)) fail(std::string("a surface names the unknown prop ") + s.prop);
    if (!KnownTexture(s.texture) || (s.specular[0] && !KnownTexture(s.specular)) || (s.glow[0] && !KnownTexture(s.glow)))
      fail(std::string(s.prop) + ": surface " + s.name + " names an image that is not drawn");
  }
  for (const Null& n : kNulls)
    if (!KnownProp(n.prop)) fail(std::string("a null object names the unknown prop ") + n.prop);
  // The figure's skeleton: bones only on the figure, each named once, parents before children,
  // every bone moving some solid, keys in time order per channel.
  for (const Solid& solid : kSolids) {
    if (!solid.bone[0]) continue;
    bool known = false;
    for (const FigureBoneRest& b : kFigureBones) known = known || !strcmp(b.name, solid.bone);
    if (strcmp(solid.prop, kFigureProp) != 0 || !known)
      fail(std::string(solid.prop) + ": a solid names the unknown bone " + solid.bone);
  }
  for (int b = 0; b < kFigureBoneCount; ++b) {
    if (kFigureBones[b].parent >= b) fail(std::string(kFigureBones[b].name) + ": a parent comes before its bone");
    bool moves = false;
    for (const Solid& solid : kSolids) moves = moves || !strcmp(solid.bone, kFigureBones[b].name);
    if (!moves) fail(std::string(kFigureBones[b].name) + " moves no solid");
    for (int c = 0; c < b; ++c)
      if (!strcasecmp(kFigureBones[b].name, kFigureBones[c].name)) fail(std::string(kFigureBones[b].name) + " comes twice");
  }
  for (size_t i = 1; i < std::size(kFigureKeys); ++i) {
    const FigureKey &a = kFigureKeys[i - 1], &k = kFigureKeys[i];
    if (a.motion == k.motion && a.bone == k.bone && a.channel == k.channel && a.time >= k.time)
      fail(std::string(kFigureBones[k.bone].name) + ": keys of a channel come in time order");
  }
  for (const FigureKey& k : kFigureKeys)
    if (k.bone < 0 || k.bone >= kFigureBoneCount || k.channel < 3 || k.channel > 5)
      fail("a figure key names an unknown bone or a channel other than a turn");
  for (const Texture& t : kTextures)
    if (strncmp(t.file, "prop_", 5) != 0 || t.size < 1 || (t.size & (t.size - 1)))
      fail(std::string("texture ") + t.file + ": names begin with prop_, sizes are powers of two");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: genprops <data folder>\n");
    return 2;
  }
  if (!CheckDescription()) return 1;
  const std::string data = argv[1];
  const std::string props = data + "/" + kPropFolder + "/", textures = data + "/" + kTextureFolder + "/";
  for (const std::string& dir : {data, data + "/Objects", props, textures}) mkdir(dir.c_str(), 0755);
  std::vector<GeneratedFile> outputs;
  outputs.push_back({data + "/Props.txt", PropsText});
  for (const Prop& p : kProps) {
    if (!strcmp(p.name, kFigureProp))
      outputs.push_back({props + p.name + "Setup.lws", [] { return FigureSceneText(kFigureWalkScene); }});
    else
      outputs.push_back({props + p.name + "Setup.lws", [&p] { return PropScene(p); }});
    for (int lod : LodsOf(p)) outputs.push_back({props + ObjectFile(p, lod), [&p, lod] { return PropObject(p, lod).Bytes(); }});
  }
  // The figure's character scenes: its prop scene and drawn object under the character
  // scenes' folder (a character scene's objects are looked for beside it).
  const std::string characters = data + "/" + kCharacterSceneFolder + "/";
  mkdir(characters.c_str(), 0755);
  for (const Prop& p : kProps)
    if (!strcmp(p.name, kFigureProp)) {
      for (const FigureScene& scene : kFigureScenes)
        outputs.push_back({characters + scene.file, [&scene] { return FigureSceneText(scene); }});
      outputs.push_back({characters + ObjectFile(p, 1), [&p] { return PropObject(p, 1).Bytes(); }});
    }
  // The characters' collision models.
  if (!CheckCollisionModels()) return 1;
  const std::string collision = data + "/" + kCollisionModelFolder + "/";
  mkdir(collision.c_str(), 0755);
  for (const CollisionModel& m : kCollisionModels) {
    outputs.push_back({collision + m.scene, [&m] { return CollisionScene(m); }});
    outputs.push_back({collision + m.object, [&m] { return CollisionObject(m).Bytes(); }});
  }
  for (const Texture& t : kTextures)
    outputs.push_back({textures + t.file, [&t] {
                         const std::vector<uint8_t> bytes =
                             tga::Bytes(t.size, t.size, [&t](int x, int y) { return Texel(t, x, y); });
                         return std::string(bytes.begin(), bytes.end());
                       }});

  return WriteOutdatedFiles("genprops", outputs, data) ? 0 : 1;
}
