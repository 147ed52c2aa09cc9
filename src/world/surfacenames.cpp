#include "world/surfacenames.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "render/materialtags.h"
#include "shell/log.h"
#include "world/geometry.h"
#include "world/lwoimport.h"
#include "world/records.h"

int g_SunroomFound = 0;

namespace {

constexpr int8_t kKeep = -128;  // the rule leaves the attribute as it is

enum TextureFlag : uint8_t { kTexFFlag = 1, kTexCol0 = 2, kTexTransparent = 4 };

// One line of a prefix chain. Patterns compare without regard to ASCII case over exactly their
// own length; 'X' and 'Y' stand for a digit 0 or 1: 0 in the X place makes the face passable
// (PassThrough 1), 0 in the Y place lets shots through (ShotThrough 1). An empty pattern
// matches every name (the last line of chain 1).
struct PrefixRule {
  uint8_t chain;
  const char* pattern;
  bool wholeName;  // the name must be the pattern, nothing more
  int8_t separatePass, shotThrough, passThrough, pierceLevel, passMode, surfaceClass, lFlag, fFlag, alphaFace,
      inactive;
  uint8_t textureFlags;
  bool sunroom;
  bool effectName;
};

// The nine chains, in order; within a chain only the first matching line acts.
// clang-format off
constexpr PrefixRule kPrefixRules[] = {
  //ch pattern    whole  sep    shot   pass   pierce passMd class  lFlag  fFlag  alpha  inact  texture          sun    effect
  {1, "f_",       false, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, 1,     kKeep, kKeep, kTexFFlag,       false, false},
  {1, "SUNROOM",  true,  kKeep, 1,     1,     kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, 1,     0,               true,  false},
  {1, "e_",       false, kKeep, 1,     1,     kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, 0,               false, true},
  {1, "aXY_",     false, 1,     kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {1, "b0",       false, 1,     1,     0,     1,     kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {1, "b1",       false, 1,     1,     0,     2,     kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {1, "b2",       false, 1,     1,     0,     3,     kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {1, "b3",       false, 1,     1,     0,     4,     kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {1, "",         false, 0,     0,     0,     kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {2, "aXY_",     false, 0,     kKeep, kKeep, kKeep, 0,     kKeep, kKeep, kKeep, 1,     kKeep, kTexCol0,        false, false},
  {3, "paXY_",    false, 1,     kKeep, kKeep, kKeep, 0,     kKeep, kKeep, kKeep, kKeep, kKeep, kTexTransparent, false, false},
  {4, "raXY_",    false, 1,     kKeep, kKeep, kKeep, 1,     kKeep, kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {5, "uaXY_",    false, 1,     kKeep, kKeep, kKeep, 10,    kKeep, kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {6, "uraXY_",   false, 1,     kKeep, kKeep, kKeep, 10,    kKeep, kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {7, "g100",     false, 1,     0,     1,     kKeep, kKeep, 99,    kKeep, kKeep, kKeep, kKeep, kTexTransparent, false, false},
  {7, "g25_",     false, 1,     0,     1,     kKeep, kKeep, 99,    kKeep, kKeep, kKeep, kKeep, kTexTransparent, false, false},
  {7, "g50_",     false, 1,     0,     1,     kKeep, kKeep, 99,    kKeep, kKeep, kKeep, kKeep, kTexTransparent, false, false},
  {7, "g75_",     false, 1,     0,     1,     kKeep, kKeep, 99,    kKeep, kKeep, kKeep, kKeep, kTexTransparent, false, false},
  {7, "g_",       false, 1,     0,     1,     kKeep, kKeep, 99,    kKeep, kKeep, kKeep, kKeep, kTexTransparent, false, false},
  {7, "rg_",      false, 1,     0,     1,     kKeep, 1,     99,    kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {7, "ug_",      false, 1,     0,     1,     kKeep, 10,    99,    kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {7, "urg_",     false, 1,     0,     1,     kKeep, 10,    99,    kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {8, "v_",       false, 1,     0,     1,     kKeep, kKeep, 99,    kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {8, "rv_",      false, 1,     0,     1,     kKeep, 1,     99,    kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {8, "uv_",      false, 1,     0,     1,     kKeep, 10,    99,    kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {8, "urv_",     false, 1,     0,     1,     kKeep, 10,    99,    kKeep, kKeep, kKeep, kKeep, 0,               false, false},
  {9, "l_",       false, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, 1,     kKeep, kKeep, kKeep, 0,               false, false},
  {9, "rl_",      false, kKeep, kKeep, kKeep, kKeep, 1,     kKeep, 1,     kKeep, kKeep, kKeep, 0,               false, false},
  {9, "ul_",      false, kKeep, kKeep, kKeep, kKeep, 10,    kKeep, 1,     kKeep, kKeep, kKeep, 0,               false, false},
  {9, "url_",     false, kKeep, kKeep, kKeep, kKeep, 10,    kKeep, 1,     kKeep, kKeep, kKeep, 0,               false, false},
};
// clang-format on
constexpr int kChainCount = 9;

inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Whether name matches the rule's pattern; *x and *y receive the digits' meaning (-1 none).
bool MatchRule(const char* name, const PrefixRule& rule, int* x, int* y) {
  *x = *y = -1;
  size_t n = strlen(rule.pattern);
  if (rule.wholeName && strlen(name) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    char p = rule.pattern[i];
    if (c == 0) return false;
    if (p == 'X' || p == 'Y') {
      if (c != '0' && c != '1') return false;
      (p == 'X' ? *x : *y) = (c == '0') ? 1 : 0;
    } else if (FoldAscii(c) != FoldAscii(p)) {
      return false;
    }
  }
  return true;
}

template <typename T>
void Apply(T* field, int8_t value) {
  if (value != kKeep) *field = (T)value;
}

void ApplyRule(const PrefixRule& rule, int x, int y, const char* name, FaceRecord* face, TextureRecord* texture,
               bool* effectNameCut) {
  Apply(&face->SeparatePass, rule.separatePass);
  Apply(&face->ShotThrough, rule.shotThrough);
  Apply(&face->PassThrough, rule.passThrough);
  Apply(&face->PierceLevel, rule.pierceLevel);
  Apply(&face->PassMode, rule.passMode);
  Apply(&face->SurfaceClass, rule.surfaceClass);
  Apply(&face->LFlag, rule.lFlag);
  Apply(&face->FFlag, rule.fFlag);
  Apply(&face->AlphaFace, rule.alphaFace);
  Apply(&face->Inactive, rule.inactive);
  if (x >= 0) face->PassThrough = (int16_t)x;
  if (y >= 0) face->ShotThrough = (int16_t)y;
  if (rule.sunroom) g_SunroomFound = 1;
  if (rule.effectName) {
    // The effect name field holds 23 characters and its terminator.
    size_t length = strlen(name);
    size_t keep = length < sizeof face->EffectName ? length : sizeof face->EffectName - 1;
    memcpy(face->EffectName, name, keep);
    face->EffectName[keep] = 0;
    if (keep < length) *effectNameCut = true;
  }
  if (texture) {
    if (rule.textureFlags & kTexFFlag) texture->FFlag = 1;
    if (rule.textureFlags & kTexCol0) texture->Col0 = 1;
    if (rule.textureFlags & kTexTransparent) texture->Transparent = 1;
  }
}

// Per axis: which point coordinate gives u and v, with its sign, and which component of the
// texture centre and size (and the centre's sign) goes with it.
struct AxisMapping {
  int uCoord;
  float uSign;
  int uComp;
  float uCentreSign;
  int vCoord;
  float vSign;
  int vComp;
};
constexpr AxisMapping kAxisMappings[3] = {
    {2, 1.0f, 2, -1.0f, 1, -1.0f, 1},  // x: a = z, centre -C.z, size S.z; b = -y, C.y, S.y
    {0, 1.0f, 0, 1.0f, 2, 1.0f, 2},    // y: a = x, C.x, S.x; b = z, C.z, S.z
    {0, 1.0f, 0, 1.0f, 1, -1.0f, 1},   // z: a = x, C.x, S.x; b = -y, C.y, S.y
};

inline float Coord(const Point3& p, int i) { return i == 0 ? p.x : (i == 1 ? p.y : p.z); }

// The corner texture coordinates of a planar or cubic projection; false when the face or the
// surface does not allow one.
bool ProjectFace(FaceRecord* face, const ImportSurface& surface, bool* badAxis) {
  int corners = 0;
  while (corners < 4 && face->p[corners] >= 0) ++corners;
  if (corners < 3) return false;
  const Point3* points = g_ImportPoints;
  int axis;
  if (surface.Projection == 0) {
    axis = surface.Axis;
    if (axis < 0 || axis > 2) {
      *badAxis = true;
      return false;
    }
  } else {
    const Point3& p0 = points[face->p[0]];
    const Point3& p1 = points[face->p[1]];
    const Point3& p2 = points[face->p[2]];
    Point3 a{p0.x - p1.x, p0.y - p1.y, p0.z - p1.z}, b{p0.x - p2.x, p0.y - p2.y, p0.z - p2.z}, n;
    CrossProduct(a, b, &n);
    NormalizeVector(n, &n);
    float ax = fabsf(n.x), ay = fabsf(n.y), az = fabsf(n.z);
    if (ax > ay && ax > az)
      axis = 0;
    else if (ay > ax && ay > az)
      axis = 1;
    else
      axis = 2;
  }
  const AxisMapping& m = kAxisMappings[axis];
  float su = surface.TextureSize[m.uComp], sv = surface.TextureSize[m.vComp];
  float cu = surface.TextureCentre[m.uComp] * m.uCentreSign, cv = surface.TextureCentre[m.vComp];
  for (int k = 0; k < corners; ++k) {
    const Point3& p = points[face->p[k]];
    float a = Coord(p, m.uCoord) * m.uSign;
    float b = Coord(p, m.vCoord) * m.vSign;
    // A texture size of 0 (a surface without an image block) gives 0 rather than infinity.
    face->UV[2 * k] = su != 0.0f ? a / su + (cu / su + 0.5f) : 0.0f;
    face->UV[2 * k + 1] = sv != 0.0f ? b / sv - (cv / sv + 0.5f) : 0.0f;
  }
  return true;
}

// The line of each chain that matches a name (null where none), with its digits.
struct MatchedRule {
  const PrefixRule* rule = nullptr;
  int x = -1, y = -1;
};

void FindPrefixRules(const char* name, MatchedRule (&found)[kChainCount]) {
  for (int chain = 1; chain <= kChainCount; ++chain) {
    found[chain - 1] = MatchedRule{};
    for (const PrefixRule& rule : kPrefixRules) {
      int x, y;
      if (rule.chain != chain || !MatchRule(name, rule, &x, &y)) continue;
      found[chain - 1] = {&rule, x, y};
      break;
    }
  }
}

struct Material {
  bool parsed = false;
  int kind = -1, impact = 0;
  bool prefixesFound = false;
  MatchedRule rules[kChainCount];
};

}  // namespace

void AssignImportSurfaces() {
  if (!g_ImportFaces || !g_ImportPoints) return;
  MaterialShaders* shaders = GetMaterialShaders();
  std::vector<uint8_t> reported((size_t)g_ImportSurfaceCount, 0);  // 1: cut name logged, 2: bad axis logged
  // The material tag and the matching prefix lines of each surface, found on its first face.
  std::vector<Material> materials((size_t)g_ImportSurfaceCount);
  int untagged = 0;

  for (int f = 0; f < kImportMaxFaces - 1 && g_ImportFaces[f].p[0] != -1; ++f) {
    FaceRecord& face = g_ImportFaces[f];
    if (face.SurfaceTag == -1) continue;
    ImportSurface* surface = ImportSurfaceForTag(face.SurfaceTag);
    if (!surface) {
      ++untagged;
      continue;
    }
    int surfaceIndex = (int)(surface - g_ImportSurfaces);

    face.ColourTexture = surface->ColourTexture;
    face.SpecularTexture = surface->SpecularTexture;
    face.BumpTexture = surface->BumpTexture;
    face.ReflectionTexture = surface->ReflectionTexture;
    face.SmoothAngle = surface->SmoothAngle;
    face.DoubleSided = surface->Sidedness == 3 ? 1 : 0;
    if (surface->Reflection > 0.02f) {
      face.ReflectionOn = 1;
      face.Reflection = surface->Reflection;
    } else {
      face.ReflectionOn = 0;
    }

    face.ProjectedUV = 0;
    memset(face.EffectName, 0, sizeof face.EffectName);
    face.SeparatePass = 0;
    face.AlphaFace = 0;
    face.FFlag = 0;
    face.ImpactMaterial = 0;
    Material& material = materials[(size_t)surfaceIndex];
    if (!material.parsed) {
      material.kind = shaders->ParseMaterialTag(surface->name, &material.impact);
      material.parsed = true;
    }
    face.SpecialShader = material.kind;
    face.ImpactMaterial = (int16_t)material.impact;

    TextureRecord* texture = nullptr;
    if (face.ColourTexture >= 0 && face.ColourTexture < kImportMaxTextures - 1) {
      texture = &g_ImportTextures[face.ColourTexture];
      texture->BumpTexture = surface->BumpTexture;
      texture->SpecularTexture = surface->SpecularTexture;
      if (texture->ReflectionTexture <= 0) texture->ReflectionTexture = surface->ReflectionTexture;
      texture->Transparent = 0;
    }

    Material& match = materials[(size_t)surfaceIndex];
    if (!match.prefixesFound) {
      FindPrefixRules(surface->name, match.rules);
      match.prefixesFound = true;
    }
    bool effectNameCut = false;
    for (const MatchedRule& m : match.rules)
      if (m.rule) ApplyRule(*m.rule, m.x, m.y, surface->name, &face, texture, &effectNameCut);
    if (effectNameCut && !(reported[surfaceIndex] & 1)) {
      reported[surfaceIndex] |= 1;
      LogLevel(1, "Surface name %s is longer than an effect name (23 characters); cut to %s\n", surface->name,
               face.EffectName);
    }

    face.HasUV = 1;
    for (int k = 0; k < 3; ++k) face.Colour[k] = surface->Colour[k];

    if (surface->Projection == 0 || surface->Projection == 3) {
      bool badAxis = false;
      if (ProjectFace(&face, *surface, &badAxis)) face.ProjectedUV = 1;
      if (badAxis && !(reported[surfaceIndex] & 2)) {
        reported[surfaceIndex] |= 2;
        LogLevel(1, "Surface %s: planar projection axis %d is not 0, 1 or 2; no projection\n", surface->name,
                 surface->Axis);
      }
    }
  }
  if (untagged) LogLevel(1, "%d polygons name no surface among the first %d; they keep no surface\n", untagged,
                         kImportSurfaceSearch);
}
