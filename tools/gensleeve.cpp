// gensleeve <data folder>: writes the first-person arms of the demo game from the description
// in demosleeve/demosleeve.h:
//   Objects/FP_Sleeve/FPSleeveV2_Left.lwo    the left gloved forearm and hand, with a weight
//   Objects/FP_Sleeve/FPSleeveV2_Right.lwo   map per bone (arm, wrist, fingers, thumb)
//   Objects/FP_Sleeve/FPSleeve_*.lws         the fifteen animation scenes: both objects, each
//                                            with its bones and their keys
//   Textures/FPSleeve_*.tga                  the images the arms' surfaces name
//
// It refuses arms beyond the renderer's limits (more meshes in a scene than it draws, a surface
// with too many triangles). A file is written only when it is missing or older than this
// program, each through a temporary file renamed into place. The output depends on nothing but
// the sources, so every build writes the same bytes.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "atomicwrite.h"
#include "demosleeve/demosleeve.h"
#include "lwo2/lwo2writer.h"
#include "lws/lwswriter.h"
#include "tga/tgawriter.h"

namespace {

using namespace demosleeve;

constexpr double kPi = 3.14159265358979323846;

struct Vec {
  float x, y, z;
};
Vec Add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Scale(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// ---- The arm's build (the right arm; the left one is its mirror image) ----

// Bone indices into kBones.
enum BoneIndex { kArm = 0, kWrist = 1, kFirstFinger = 2, kThumb1 = 14 };

constexpr Vec kElbow = {0.16f, -0.22f, -0.06f};  // the arm bone's rest position
constexpr float kForearm = 0.21f;                 // elbow to wrist
constexpr float kPalmLength = 0.08f;
constexpr float kPalmHalfWidth = 0.034f, kPalmHalfThickness = 0.012f;
// Fingers 1 (index) to 4 (little): offset across the palm (the thumb's side negative on the
// right hand) and the lengths of their three bones.
constexpr float kFingerOffset[4] = {-0.025f, -0.008f, 0.009f, 0.025f};
constexpr float kFingerLength[4][3] = {
    {0.034f, 0.022f, 0.018f}, {0.038f, 0.025f, 0.019f}, {0.035f, 0.023f, 0.018f}, {0.027f, 0.018f, 0.015f}};
constexpr float kFingerHalfWidth = 0.0075f, kFingerHalfThickness = 0.0065f;
constexpr Vec kThumbBase = {-0.036f, -0.006f, 0.012f};  // from the wrist
constexpr float kThumbLength[3] = {0.030f, 0.024f, 0.020f};
constexpr float kThumbHalf = 0.0085f;
constexpr float kSleeveBack = -0.25f, kSleeveCuff = 0.13f;  // z of the sleeve's ends
constexpr int kSleeveSegments = 12, kSleeveRings = 4;
// The objects' place in every scene (before their half turn): the view gets (-x, y, -z - 0.075).
constexpr Vec kViewOffset = {0.0f, 0.045f, -0.425f};

// The rest position of each bone, relative to its parent (the object for the arm bone), on the
// right hand; the parent's index, -1 for none; the bone's length.
struct BoneRest {
  Vec position;
  int parent;
  float length;
};
BoneRest RestOf(int bone) {
  if (bone == kArm) return {kElbow, -1, kForearm};
  if (bone == kWrist) return {{0, 0, kForearm}, kArm, kPalmLength};
  if (bone >= kThumb1) {
    const int k = bone - kThumb1;
    return {k == 0 ? kThumbBase : Vec{0, 0, kThumbLength[k - 1]}, k == 0 ? kWrist : bone - 1, kThumbLength[k]};
  }
  const int f = (bone - kFirstFinger) / 3, k = (bone - kFirstFinger) % 3;
  if (k == 0) return {{kFingerOffset[f], 0, kPalmLength}, kWrist, kFingerLength[f][0]};
  return {{0, 0, kFingerLength[f][k - 1]}, bone - 1, kFingerLength[f][k]};
}
// The rest position in the object's space (every bone points along +z at rest).
Vec RestInObject(int bone) {
  const BoneRest r = RestOf(bone);
  return r.parent < 0 ? r.position : Add(RestInObject(r.parent), r.position);
}

std::string BoneName(int bone, int side) { return std::string(side < 0 ? "L_" : "R_") + kBones[bone]; }

struct Corner {
  Vec at;
  float u, v;
  // Up to two bones and their weights.
  int bone[2];
  float weight[2];
};

struct ObjectBuilder {
  int side = 1;  // +1 right, -1 left: x is mirrored
  std::vector<lwo2::Vec3> points;
  std::vector<lwo2::VMapEntry> uv;
  std::vector<std::vector<lwo2::VMapEntry>> weights = std::vector<std::vector<lwo2::VMapEntry>>(kBoneCount);
  std::vector<std::vector<uint32_t>> polygons;
  std::vector<std::pair<uint32_t, uint16_t>> tags;
  int triangles[2] = {0, 0};

  Vec Mirror(Vec v) const { return {v.x * (float)side, v.y, v.z}; }
  // A quad (surface 0 the sleeve, 1 the glove), turned to face outward (LightWave's normal is
  // (c1 - c0) x (c2 - c0)); corners and the outward direction are given on the right hand.
  void Quad(std::vector<Corner> corners, Vec outward, uint16_t surface) {
    for (Corner& c : corners) c.at = Mirror(c.at);
    outward = Mirror(outward);
    const Vec normal = Cross(Sub(corners[1].at, corners[0].at), Sub(corners[2].at, corners[0].at));
    if (Dot(normal, outward) < 0) std::reverse(corners.begin() + 1, corners.end());
    std::vector<uint32_t> polygon;
    for (const Corner& c : corners) {
      const uint32_t index = (uint32_t)points.size();
      points.push_back({c.at.x + 0.0f, c.at.y + 0.0f, c.at.z + 0.0f});
      uv.push_back({index, {c.u, c.v}});
      for (int k = 0; k < 2; ++k)
        if (c.bone[k] >= 0 && c.weight[k] > 0) weights[c.bone[k]].push_back({index, {c.weight[k]}});
      polygon.push_back(index);
    }
    polygons.push_back(polygon);
    tags.push_back({(uint32_t)polygons.size() - 1, surface});
    triangles[surface] += (int)corners.size() - 2;
  }
  // A box from lo to hi, every corner on one bone.
  void Box(Vec lo, Vec hi, int bone, uint16_t surface) {
    const Vec c = Scale(Add(lo, hi), 0.5f), h = Scale(Sub(hi, lo), 0.5f);
    const Vec axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float half[3] = {h.x, h.y, h.z};
    for (int k = 0; k < 3; ++k)
      for (float s : {-1.0f, 1.0f}) {
        const Vec n = Scale(axes[k], s);
        const Vec e1 = Scale(axes[(k + 1) % 3], half[(k + 1) % 3]), e2 = Scale(axes[(k + 2) % 3], half[(k + 2) % 3]);
        const Vec m = Add(c, Scale(n, half[k]));
        auto corner = [&](Vec at, float u, float v) { return Corner{at, u, v, {bone, -1}, {1.0f, 0.0f}}; };
        Quad({corner(Sub(Sub(m, e1), e2), 0, 0), corner(Sub(Add(m, e1), e2), 1, 0), corner(Add(Add(m, e1), e2), 1, 1),
              corner(Add(Sub(m, e1), e2), 0, 1)},
             n, surface);
      }
  }
  // A tube about the forearm's axis from z0 (radius r0) to z1 (radius r1), `rings` bands; the
  // weight on the wrist bone runs from w0 at z0 to w1 at z1, the rest on the arm bone.
  void Tube(float z0, float r0, float z1, float r1, int rings, float w0, float w1, float v0, float v1,
            uint16_t surface) {
    auto at = [&](int i, int j) {
      const float f = (float)j / (float)rings;
      const double t = 2 * kPi * (double)(i % kSleeveSegments) / kSleeveSegments;
      const float r = r0 + (r1 - r0) * f, z = z0 + (z1 - z0) * f, wrist = w0 + (w1 - w0) * f;
      const Vec p = {kElbow.x + r * (float)std::cos(t), kElbow.y + r * (float)std::sin(t), z};
      return Corner{p, (float)i / kSleeveSegments, v0 + (v1 - v0) * f, {kArm, kWrist}, {1.0f - wrist, wrist}};
    };
    for (int j = 0; j < rings; ++j)
      for (int i = 0; i < kSleeveSegments; ++i) {
        const double mid = 2 * kPi * (i + 0.5) / kSleeveSegments;
        Quad({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, {(float)std::cos(mid), (float)std::sin(mid), 0},
             surface);
      }
  }
};

// The bone segment as a box around its axis, from its base to its tip.
void Segment(ObjectBuilder& o, int bone, float halfWidth, float halfThickness) {
  const Vec base = RestInObject(bone);
  const float length = RestOf(bone).length;
  o.Box({base.x - halfWidth, base.y - halfThickness, base.z}, {base.x + halfWidth, base.y + halfThickness, base.z + length},
        bone, 1);
}

ObjectBuilder ArmObject(int side) {
  ObjectBuilder o;
  o.side = side;
  // The sleeve, from behind the eye to the cuff, and the glove's gauntlet from under the cuff
  // to the wrist, bending with the wrist at its end.
  o.Tube(kSleeveBack, 0.045f, kSleeveCuff, 0.036f, kSleeveRings, 0.0f, 0.0f, 0.0f, 1.0f, 0);
  o.Tube(kSleeveCuff - 0.01f, 0.031f, kElbow.z + kForearm + 0.005f, 0.029f, 1, 0.0f, 0.5f, 0.0f, 0.25f, 1);
  // The hand: the palm, the glove's emitter on its back, the fingers and the thumb.
  const Vec wrist = RestInObject(kWrist);
  o.Box({wrist.x - kPalmHalfWidth, wrist.y - kPalmHalfThickness, wrist.z},
        {wrist.x + kPalmHalfWidth, wrist.y + kPalmHalfThickness, wrist.z + kPalmLength}, kWrist, 1);
  o.Box({wrist.x - 0.018f, wrist.y + kPalmHalfThickness, wrist.z + 0.01f},
        {wrist.x + 0.018f, wrist.y + kPalmHalfThickness + 0.008f, wrist.z + 0.06f}, kWrist, 1);
  for (int bone = kFirstFinger; bone < kThumb1; ++bone) Segment(o, bone, kFingerHalfWidth, kFingerHalfThickness);
  for (int bone = kThumb1; bone < kBoneCount; ++bone) Segment(o, bone, kThumbHalf, kThumbHalf);
  return o;
}

lwo2::Writer ArmWriter(int side) {
  const ObjectBuilder o = ArmObject(side);
  lwo2::Writer w;
  w.Tags({kSleeveSurface.name, kGloveSurface.name});
  w.Layer(0, side < 0 ? "FPSleeveV2_Left" : "FPSleeveV2_Right");
  w.Points(o.points);
  w.VertexMap("TXUV", 2, "uv", o.uv);
  for (int b = 0; b < kBoneCount; ++b) w.VertexMap("WGHT", 1, BoneName(b, side), o.weights[b]);
  w.Polygons(o.polygons);
  w.PolygonTags(o.tags);
  w.Clip(1, std::string(kClipFolder) + kSleeveSurface.texture);
  w.Clip(2, std::string(kClipFolder) + kGloveSurface.texture);
  for (int k = 0; k < 2; ++k) {
    lwo2::Surface s;
    s.name = k == 0 ? kSleeveSurface.name : kGloveSurface.name;
    s.colour = {1.0f, 1.0f, 1.0f};
    s.hasSidedness = true;
    s.sidedness = 1;
    s.hasSmoothing = true;
    s.smoothAngle = (float)(60.0 * kPi / 180.0);
    lwo2::Block colour;
    colour.image = (uint32_t)k + 1;
    colour.uvMap = "uv";
    s.blocks.push_back(colour);
    w.AddSurface(s);
  }
  return w;
}

// ---- The animations ----

// A hand's pose: the arm's offset from its rest position and its turn, the wrist's turn, how
// far the fingers are closed (0 straight, 1 a fist) and spread, and the thumb's curl. Given
// for the right hand; the left hand mirrors heading, bank and the sideways offset.
struct Pose {
  float armX = 0, armY = 0, armZ = 0, armH = 0, armP = 0, armB = 0;
  float wristH = 0, wristP = 0, wristB = 0;
  float curl = 0, spread = 0, thumb = 0;
};

Pose Rest() {
  Pose p;
  p.armH = -0.12f, p.armP = -0.12f, p.armB = 0.3f;
  p.wristP = 0.05f;
  p.curl = 0.35f, p.thumb = 0.3f;
  return p;
}
Pose Raised() {  // pull charge: up and ahead, fingers spread
  Pose p;
  p.armY = 0.04f, p.armZ = 0.04f, p.armH = -0.2f, p.armP = -0.35f, p.armB = 0.5f;
  p.wristP = -0.3f;
  p.curl = -0.05f, p.spread = 1.0f;
  return p;
}
Pose DrawnBack() {  // push charge: back, the palm turning forward
  Pose p;
  p.armY = 0.02f, p.armZ = -0.05f, p.armH = -0.15f, p.armP = -0.25f, p.armB = 0.2f;
  p.wristP = -0.7f;
  p.curl = 0.05f, p.spread = 0.6f;
  return p;
}
Pose Thrust() {  // push release: forward, open
  Pose p;
  p.armY = 0.03f, p.armZ = 0.10f, p.armH = -0.25f, p.armP = -0.3f, p.armB = 0.1f;
  p.wristP = -0.8f;
  p.spread = 1.0f;
  return p;
}
Pose Fist() {  // pull release: snapped back, closed
  Pose p;
  p.armZ = -0.06f, p.armH = -0.1f, p.armP = -0.2f, p.armB = 0.4f;
  p.wristP = 0.1f;
  p.curl = 1.0f, p.thumb = 0.9f;
  return p;
}
Pose Carry() {  // both hands ahead, palms inward, half closed
  Pose p;
  p.armY = 0.03f, p.armZ = 0.05f, p.armH = -0.3f, p.armP = -0.3f, p.armB = 0.9f;
  p.curl = 0.55f, p.spread = 0.2f, p.thumb = 0.5f;
  return p;
}
// A small change of a pose: up (y) and the fingers' curl.
Pose Nudge(Pose p, float up, float curl = 0.0f) {
  p.armY += up;
  p.curl += curl;
  return p;
}

struct Key {
  float time;  // seconds
  Pose left, right;
};

// The keys of an action over `seconds`: a looping action ends where it began.
std::vector<Key> KeysOf(Action action, float seconds) {
  const Pose rest = Rest(), low = Nudge(Rest(), -0.01f);
  std::vector<Key> keys;
  auto at = [&](float fraction, Pose left, Pose right) { keys.push_back({fraction * seconds, left, right}); };
  switch (action) {
    case kWalk:
      at(0, rest, rest);
      at(0.25f, Nudge(rest, -0.008f), Nudge(rest, 0.008f));
      at(0.5f, rest, rest);
      at(0.75f, Nudge(rest, 0.008f), Nudge(rest, -0.008f));
      at(1, rest, rest);
      break;
    case kPullCharge:
      at(0, rest, rest);
      at(1, Raised(), low);
      break;
    case kPullHold:
      at(0, Raised(), low);
      at(0.25f, Nudge(Raised(), 0.004f, 0.08f), low);
      at(0.5f, Raised(), low);
      at(0.75f, Nudge(Raised(), -0.004f, -0.04f), low);
      at(1, Raised(), low);
      break;
    case kPullRelease:
      at(0, Raised(), low);
      at(0.3f, Fist(), low);
      at(1, rest, rest);
      break;
    case kPushCharge:
      at(0, rest, rest);
      at(1, low, DrawnBack());
      break;
    case kPushHold:
      at(0, low, DrawnBack());
      at(0.25f, low, Nudge(DrawnBack(), 0.004f, 0.08f));
      at(0.5f, low, DrawnBack());
      at(0.75f, low, Nudge(DrawnBack(), -0.004f, -0.04f));
      at(1, low, DrawnBack());
      break;
    case kPushRelease:
      at(0, low, DrawnBack());
      at(0.25f, low, Thrust());
      at(1, rest, rest);
      break;
    case kGoLoad:
      at(0, rest, rest);
      at(0.6f, Raised(), DrawnBack());
      at(0.8f, Nudge(Raised(), 0.005f, 0.1f), Nudge(DrawnBack(), 0.005f, 0.1f));
      at(1, Raised(), DrawnBack());
      break;
    case kGoHold:
      at(0, Raised(), DrawnBack());
      at(0.25f, Nudge(Raised(), 0.004f, 0.08f), Nudge(DrawnBack(), -0.004f, -0.04f));
      at(0.5f, Raised(), DrawnBack());
      at(0.75f, Nudge(Raised(), -0.004f, -0.04f), Nudge(DrawnBack(), 0.004f, 0.08f));
      at(1, Raised(), DrawnBack());
      break;
    case kGoRelease:
      at(0, Raised(), DrawnBack());
      at(0.25f, Thrust(), Thrust());
      at(1, rest, rest);
      break;
    case kCarry:
      at(0, Carry(), Carry());
      at(0.5f, Nudge(Carry(), 0.006f), Nudge(Carry(), 0.006f));
      at(1, Carry(), Carry());
      break;
    case kIdleBreathe:
      at(0, rest, rest);
      at(0.5f, Nudge(rest, 0.012f), Nudge(rest, 0.012f));
      at(1, rest, rest);
      break;
    case kIdleFlex: {
      Pose open = rest;
      open.curl = 0.0f, open.spread = 1.0f, open.thumb = 0.0f;
      at(0, rest, rest);
      at(0.25f, rest, Fist());
      at(0.55f, rest, open);
      at(1, rest, rest);
      break;
    }
    case kIdleTurn: {
      Pose turned = rest;
      turned.armB += 1.2f, turned.wristP = -0.3f, turned.armY += 0.02f, turned.armZ += 0.02f;
      at(0, rest, rest);
      at(0.4f, turned, rest);
      at(0.6f, turned, rest);
      at(1, rest, rest);
      break;
    }
    case kIdleShake: {
      at(0, rest, rest);
      for (int k = 1; k <= 10; ++k) {
        Pose shaken = rest;
        shaken.wristP += (k % 2 ? 0.3f : -0.3f);
        shaken.curl = 0.1f;
        at(0.125f + 0.065f * (float)(k - 1), shaken, shaken);
      }
      at(1, rest, rest);
      break;
    }
  }
  return keys;
}

// The nine channel values (x, y, z, heading, pitch, bank, scale) of a bone in a pose.
void BoneChannels(int bone, int side, const Pose& p, float out[9]) {
  const BoneRest rest = RestOf(bone);
  const float s = (float)side;
  Vec at = {rest.position.x * s, rest.position.y, rest.position.z};
  float h = 0, pitch = 0, bank = 0;
  if (bone == kArm) {
    at = Add(at, {p.armX * s, p.armY, p.armZ});
    h = p.armH * s, pitch = p.armP, bank = p.armB * s;
  } else if (bone == kWrist) {
    h = p.wristH * s, pitch = p.wristP, bank = p.wristB * s;
  } else if (bone >= kThumb1) {
    static constexpr float kCurl[3] = {0.5f, 0.6f, 0.5f};
    const int k = bone - kThumb1;
    h = p.thumb * kCurl[k] * s;  // toward the palm's middle
    pitch = k == 0 ? 0.2f + 0.3f * p.thumb : 0.0f;
  } else {
    static constexpr float kCurl[3] = {0.9f, 1.1f, 0.8f};
    const int f = (bone - kFirstFinger) / 3, k = (bone - kFirstFinger) % 3;
    pitch = p.curl * kCurl[k];
    if (k == 0) h = p.spread * 0.12f * ((float)f - 1.5f) * s;
  }
  const float values[9] = {at.x + 0.0f, at.y, at.z, h + 0.0f, pitch + 0.0f, bank + 0.0f, 1, 1, 1};
  std::copy(values, values + 9, out);
}

void WriteArm(lws::Writer& w, const Scene& scene, int side, int objectIndex) {
  const float seconds = (float)scene.lastFrame / (float)kFramesPerSecond;
  const std::vector<Key> keys = KeysOf(scene.action, seconds);
  w.ObjectLayer(std::string(kSceneObjectFolder) + (side < 0 ? kLeftObject : kRightObject));
  w.Line("ShowObject 6 7");
  // The arms' renderer turns the arms half round about y into the view and moves them 0.075
  // towards the eye; the object stands turned half round itself and moved by kViewOffset, so
  // that the arms' own space (x right, z ahead) is the view's, the gloves 0.5 ahead of the eye
  // and a little below, in the lower corners of the screen.
  const float placed[9] = {kViewOffset.x, kViewOffset.y, kViewOffset.z, (float)kPi, 0, 0, 1, 1, 1};
  w.MotionBlock("ObjectMotion", lws::NineChannels(placed));
  w.Line("");
  for (int b = 0; b < kBoneCount; ++b) {
    lws::Bone bone;
    bone.name = BoneName(b, side);
    const BoneRest rest = RestOf(b);
    bone.restPosition[0] = rest.position.x * (float)side + 0.0f;
    bone.restPosition[1] = rest.position.y;
    bone.restPosition[2] = rest.position.z;
    bone.restLength = rest.length;
    bone.weightMap = bone.name;
    if (rest.parent >= 0) bone.parentType = 4, bone.parentBone = rest.parent, bone.parentObject = objectIndex;
    for (int c = 0; c < 9; ++c) {
      lws::Channel channel;
      channel.number = c;
      for (const Key& k : keys) {
        float values[9];
        BoneChannels(b, side, side < 0 ? k.left : k.right, values);
        lws::Key key;
        key.value = values[c];
        key.time = k.time;
        channel.keys.push_back(key);
      }
      // A channel that never changes keeps one key.
      bool still = true;
      for (const lws::Key& k : channel.keys) still = still && k.value == channel.keys[0].value;
      if (still) channel.keys.resize(1), channel.keys[0].time = 0.0f;
      bone.motion.channels.push_back(channel);
    }
    w.AddBone(bone);
  }
}

std::string SceneText(const Scene& scene) {
  lws::Writer w(false, false);
  w.Key("FirstFrame", "0");
  w.Key("LastFrame", std::to_string(scene.lastFrame));
  w.Key("FrameStep", "1");
  w.Key("FramesPerSecond", std::to_string(kFramesPerSecond));
  w.Line("");
  WriteArm(w, scene, -1, 0);
  WriteArm(w, scene, 1, 1);
  return w.Text();
}

// ---- Textures ----

float Hash(int x, int y, int seed) {
  uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return (float)((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}
uint8_t Byte(float v) { return (uint8_t)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

// The sleeve: olive cloth in a fine weave with a dark band near the cuff.
tga::Rgba SleeveTexel(int x, int y) {
  const float v = ((float)y + 0.5f) / kTextureSize;
  float r = 0.34f, g = 0.36f, b = 0.24f;
  const float weave = ((x + y) % 4 < 2 ? 1.0f : 0.88f) * (0.9f + 0.1f * Hash(x, y, 1));
  if (std::fabs(v - 0.12f) < 0.04f) r = 0.16f, g = 0.17f, b = 0.14f;
  return {Byte(r * weave), Byte(g * weave), Byte(b * weave), 255};
}
// The glove: dark leather with seams and the emitter's blue lines.
tga::Rgba GloveTexel(int x, int y) {
  const float u = ((float)x + 0.5f) / kTextureSize, v = ((float)y + 0.5f) / kTextureSize;
  const float grain = 0.85f + 0.15f * Hash(x, y, 2);
  float r = 0.20f, g = 0.17f, b = 0.15f;
  const float edge = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
  if (edge < 0.06f) r = 0.12f, g = 0.10f, b = 0.09f;                       // seams
  if (std::fabs(u - 0.5f) < 0.04f && v > 0.2f && v < 0.8f) r = 0.25f, g = 0.55f, b = 0.95f;  // the energy line
  return {Byte(r * grain), Byte(g * grain), Byte(b * grain), 255};
}

// ---- The description's own checks ----

bool CheckDescription() {
  bool ok = true;
  auto fail = [&ok](const std::string& what) {
    fprintf(stderr, "gensleeve: %s\n", what.c_str());
    ok = false;
  };
  // Every scene holds the two arms; the renderer's limits.
  static_assert(2 <= kMaxMeshes, "a scene holds more objects than the arms' renderer draws");
  for (int side : {-1, 1}) {
    const ObjectBuilder o = ArmObject(side);
    for (int k = 0; k < 2; ++k)
      if (o.triangles[k] >= kMaxSurfaceTriangles)
        fail(std::string(side < 0 ? kLeftObject : kRightObject) + ": a surface has too many triangles");
    for (int b = 0; b < kBoneCount; ++b)
      if (o.weights[b].empty()) fail(BoneName(b, side) + " moves no point");
  }
  for (int i = 0; i < kSceneCount; ++i) {
    if (kScenes[i].lastFrame <= 0) fail(std::string(kScenes[i].file) + " has no length");
    for (int j = 0; j < i; ++j)
      if (!strcmp(kScenes[i].file, kScenes[j].file) || kScenes[i].state <= kScenes[j].state)
        fail(std::string(kScenes[i].file) + ": scenes come once each, in state order");
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: gensleeve <data folder>\n");
    return 2;
  }
  if (!CheckDescription()) return 1;
  const std::string data = argv[1];
  const std::string folder = data + "/" + kFolder + "/", textures = data + "/" + kTextureFolder + "/";
  for (const std::string& dir : {data, data + "/Objects", folder, textures}) mkdir(dir.c_str(), 0755);
  std::vector<GeneratedFile> outputs;
  outputs.push_back({folder + kLeftObject, [] { return ArmWriter(-1).Bytes(); }});
  outputs.push_back({folder + kRightObject, [] { return ArmWriter(1).Bytes(); }});
  for (const Scene& s : kScenes) outputs.push_back({folder + s.file, [&s] { return SceneText(s); }});
  for (const Surface* s : {&kSleeveSurface, &kGloveSurface})
    outputs.push_back({textures + s->texture, [s] {
                         const std::vector<uint8_t> bytes = tga::Bytes(
                             kTextureSize, kTextureSize, s == &kSleeveSurface ? SleeveTexel : GloveTexel);
                         return std::string(bytes.begin(), bytes.end());
                       }});
  return WriteOutdatedFiles("gensleeve", outputs, data) ? 0 : 1;
}
