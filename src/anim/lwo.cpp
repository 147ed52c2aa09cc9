// The LightWave object reader of animated models. The file is read whole and walked with a
// bounded cursor: every chunk and sub-chunk gets a cursor of its own size and the walk goes
// on at its end, so a field never reads into the next chunk or past the file.
#include "anim/lwo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files/files.h"
#include "shell/bytecursor.h"
#include "shell/log.h"
#include "shell/lwochannel.h"

int32_t g_LwError = 0;
char g_LwErrorText[1024] = "";

void SetLwError(int32_t code, const char* format, ...) {
  g_LwError = code;
  va_list args;
  va_start(args, format);
  vsnprintf(g_LwErrorText, sizeof g_LwErrorText, format, args);
  va_end(args);
}

namespace {
size_t g_LwoSmoothingSteps = 0;
size_t g_LwoObjectReads = 0;
}

size_t LwoSmoothingSteps() { return g_LwoSmoothingSteps; }
size_t LwoObjectReads() { return g_LwoObjectReads; }

namespace {

constexpr uint32_t kFORM = MakeId4("FORM"), kLWO2 = MakeId4("LWO2"), kLAYR = MakeId4("LAYR"),
                   kPNTS = MakeId4("PNTS"), kPOLS = MakeId4("POLS"), kPTAG = MakeId4("PTAG"),
                   kTAGS = MakeId4("TAGS"), kVMAP = MakeId4("VMAP"), kVMAD = MakeId4("VMAD"),
                   kCLIP = MakeId4("CLIP"), kSURF = MakeId4("SURF"), kFACE = MakeId4("FACE"),
                   kBONE = MakeId4("BONE"), kWGHT = MakeId4("WGHT"), kTXUV = MakeId4("TXUV"),
                   kMORF = MakeId4("MORF"), kSTIL = MakeId4("STIL"), kCOLR = MakeId4("COLR"),
                   kSIDE = MakeId4("SIDE"), kSMAN = MakeId4("SMAN"), kCMNT = MakeId4("CMNT"),
                   kBLOK = MakeId4("BLOK"), kIMAG = MakeId4("IMAG"), kIMAP = MakeId4("IMAP"),
                   kCHAN = MakeId4("CHAN");

// A-B, cross product and normalising; a vector of length 0 stays 0.
void Normalise(float* v) {
  float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 0.0f) || !std::isfinite(length)) {
    v[0] = v[1] = v[2] = 0.0f;
    return;
  }
  float inv = 1.0f / length;
  v[0] *= inv;
  v[1] *= inv;
  v[2] *= inv;
}

void FaceNormal(const float* p0, const float* p1, const float* p2, float* out) {
  float a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  float b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
  Normalise(out);
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Whether a triangle corner takes the face normal: the dot product of its smoothed normal
// and the face normal lies in [-1, 1] and twice its arc cosine passes the surface's
// smoothing angle. acos falls at least as fast as its argument rises, so a dot product
// farther than kBand from cos(angle / 2) is decided without it (kBand is thousands of times
// the error of acosf); the ones near the limit, and every one for an angle near 0 or 2 pi,
// take the arc cosine itself.
class FlatCorner {
public:
  explicit FlatCorner(float angle) : m_Angle(angle) {
    double half = (double)angle / 2.0;
    if (half > 0.01 && half < 3.13) {
      double limit = std::cos(half);
      m_Low = limit - kBand;
      m_High = limit + kBand;
    }
  }
  bool operator()(float dot) const {
    if (!(dot >= -1.0f && dot <= 1.0f)) return false;
    if ((double)dot < m_Low) return true;
    if ((double)dot > m_High) return false;
    return 2.0f * std::acos(dot) > m_Angle;
  }

private:
  static constexpr double kBand = 1e-3;
  float m_Angle;
  double m_Low = -2.0, m_High = 2.0;  // every dot product takes the arc cosine
};

// What corner smoothing may still spend on one object file beyond kLwoSmoothingStepsPerCorner
// steps per corner, and the points it left unsmoothed.
struct SmoothingBudget {
  uint64_t spare = kLwoSmoothingSpareSteps;
  size_t flatPoints = 0;
};

// The smoothed normals of the polygon corners at one point. entries names them (polygon << 2
// | corner) in polygon order, normals holds every polygon's face normal. A corner's normal is
// the normalised sum, in entry order, of the entries' face normals whose dot product with its
// own polygon's passes the limit. out(entry, normal) receives each corner's normal.
//
// Corners whose polygons' normals are equal bit for bit take the same entries, so their sum is
// worked out once: at a point of up to 64 corners for each set of entries taken (a bit mask),
// at a point of more for each distinct normal, whose dot products with the others' distinct
// normals pick the entries it takes. The sums are those of the straight loop over the entries,
// added in the same order. A point of d distinct normals and n corners costs d * (d + n) steps,
// one of up to 64 corners at most 2 * n * n; the cost is known before the sums are made, and
// where it passes the free steps given and the spare steps left, the point's corners keep their
// polygons' face normals (counted in budget.flatPoints).
template <class Out>
void SmoothCorners(const uint32_t* entries, size_t n, const float* normals, float limit, uint64_t free,
                   SmoothingBudget& budget, Out out) {
  constexpr size_t kMasked = 64;  // points in more polygons group their corners by normal
  size_t steps = 0;
  auto affordable = [&](uint64_t cost) { return cost <= free || cost - free <= budget.spare; };
  auto charge = [&](uint64_t cost) {
    if (cost > free) budget.spare -= std::min<uint64_t>(cost - free, budget.spare);
  };
  auto keepFaceNormals = [&] {
    ++budget.flatPoints;
    for (size_t j = 0; j < n; ++j) out(entries[j], normals + (size_t)(entries[j] >> 2) * 3);
  };
  if (n > kMasked) {
    // The distinct normals (by their bits) and each entry's among them: looked up in a short
    // list while there are few of them, else found by sorting the entries by their normals.
    std::vector<uint32_t> group(n);
    std::vector<float> distinct;  // 3 floats per distinct normal
    auto add = [&](const void* bits) {
      distinct.resize(distinct.size() + 3);
      memcpy(&distinct[distinct.size() - 3], bits, 3 * sizeof(float));
    };
    constexpr size_t kFew = 8;
    bool few = true;
    for (size_t j = 0; j < n && few; ++j) {
      const float* q = normals + (size_t)(entries[j] >> 2) * 3;
      size_t g = 0, known = distinct.size() / 3;
      while (g < known && memcmp(&distinct[g * 3], q, 3 * sizeof(float)) != 0) ++g;
      if (g == known) {
        few = known < kFew;
        if (few) add(q);
      }
      group[j] = (uint32_t)g;
    }
    if (!few) {
      struct Keyed {
        uint32_t bits[3];
        uint32_t entry;
      };
      std::vector<Keyed> keyed(n);
      for (size_t j = 0; j < n; ++j) {
        memcpy(keyed[j].bits, normals + (size_t)(entries[j] >> 2) * 3, sizeof keyed[j].bits);
        keyed[j].entry = (uint32_t)j;
      }
      std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.bits[0] != b.bits[0]   ? a.bits[0] < b.bits[0]
               : a.bits[1] != b.bits[1] ? a.bits[1] < b.bits[1]
                                        : a.bits[2] < b.bits[2];
      });
      distinct.clear();
      for (size_t i = 0; i < n; ++i) {
        if (i == 0 || memcmp(keyed[i].bits, keyed[i - 1].bits, sizeof keyed[i].bits) != 0) add(keyed[i].bits);
        group[keyed[i].entry] = (uint32_t)(distinct.size() / 3 - 1);
      }
    }
    const uint64_t d = distinct.size() / 3, cost = d * (d + n);
    if (!affordable(cost)) {
      keepFaceNormals();
      return;
    }
    charge(cost);
    std::vector<float> sums(d * 3);
    std::vector<uint8_t> takes(d);
    for (uint64_t g = 0; g < d; ++g) {
      const float* own = &distinct[g * 3];
      bool any = false;
      for (uint64_t h = 0; h < d; ++h) {
        takes[h] = Dot(own, &distinct[h * 3]) > limit;
        any = any || takes[h];
      }
      steps += d;
      float corner[3] = {0.0f, 0.0f, 0.0f};
      if (any) {
        for (size_t j = 0; j < n; ++j)
          if (takes[group[j]]) {
            const float* q = &distinct[group[j] * 3];
            corner[0] += q[0];
            corner[1] += q[1];
            corner[2] += q[2];
          }
        steps += n;
      }
      Normalise(corner);
      memcpy(&sums[g * 3], corner, sizeof corner);
    }
    for (size_t j = 0; j < n; ++j) out(entries[j], &sums[group[j] * 3]);
    g_LwoSmoothingSteps += steps;
    return;
  }

  if (!affordable(2 * (uint64_t)n * n)) {
    keepFaceNormals();
    return;
  }
  float near[kMasked][3];
  for (size_t j = 0; j < n; ++j) memcpy(near[j], normals + (size_t)(entries[j] >> 2) * 3, sizeof near[j]);
  struct Sum {
    uint64_t mask;
    float normal[3];
  } sums[4];
  int sumCount = 0, replace = 0;
  for (size_t e = 0; e < n; ++e) {
    const float* own = near[e];
    uint64_t mask = 0;
    steps += n;
    for (size_t j = 0; j < n; ++j)
      if (Dot(own, near[j]) > limit) mask |= 1ull << j;
    const Sum* known = nullptr;
    for (int c = 0; c < sumCount && !known; ++c)
      if (sums[c].mask == mask) known = &sums[c];
    if (!known) {
      float corner[3] = {0.0f, 0.0f, 0.0f};
      steps += (size_t)std::popcount(mask);
      for (uint64_t bits = mask; bits; bits &= bits - 1)
        for (int a = 0; a < 3; ++a) corner[a] += near[std::countr_zero(bits)][a];
      Normalise(corner);
      Sum& sum = sums[sumCount < 4 ? sumCount++ : replace++ % 4];
      sum.mask = mask;
      memcpy(sum.normal, corner, sizeof corner);
      known = &sum;
    }
    out(entries[e], known->normal);
  }
  charge(steps);
  g_LwoSmoothingSteps += steps;
}

// The part of a file name after its last backslash, or, without one, its last slash.
const char* StripFolder(const char* name) {
  const char* cut = strrchr(name, '\\');
  if (!cut) cut = strrchr(name, '/');
  return cut ? cut + 1 : name;
}

template <class T>
void FreeVector(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace

// The state of one load.
struct Lwo::Reader {
  Lwo* lwo;
  const char* path;
  uint64_t budget = 0;       // bytes of records so far
  SmoothingBudget smoothing = {};  // corner smoothing's spare steps
  bool layerHasPoints = false, layerHasPolygons = false;
  bool loggedNoLayer = false, loggedTags = false, loggedClips = false, loggedSurfaces = false;

  // Charges count x size bytes against the record budget; false (code 6) past it.
  bool Charge(uint64_t count, uint64_t size) {
    if (size && count > (kLwoRecordBudget - budget) / size) {
      SetLwError(6, "\"%s\" needs more than %llu bytes of records\n", path, (unsigned long long)kLwoRecordBudget);
      LogDebug("Lwo::Load: \"%s\" needs more than %llu bytes of records; refused\n", path,
               (unsigned long long)kLwoRecordBudget);
      return false;
    }
    budget += count * size;
    return true;
  }

  LwoLayer* Layer(const char* what) {
    LwoLayer* layer = lwo->currentLayer;
    if (!layer && !loggedNoLayer) {
      LogLevel(1, "Lwo::Load: \"%s\" has %s before any LAYR; skipped\n", path, what);
      loggedNoLayer = true;
    }
    return layer;
  }

  void ReadLayer(ByteCursor c) {
    auto layer = std::make_unique<LwoLayer>();
    layer->number = c.U2();
    layer->flags = c.U2();
    for (float& f : layer->pivot) f = Lwo::ReadFloat(c);
    c.S0(layer->name, sizeof layer->name);
    layer->parent = c.Has(2) ? (int32_t)c.U2() : -1;
    if (lwo->layerCount >= kLwoMaxLayers) return;  // the read ends at the second layer anyway
    lwo->currentLayer = layer.get();
    lwo->layers[lwo->layerCount++] = layer.release();
    layerHasPoints = layerHasPolygons = false;
  }

  bool ReadPoints(ByteCursor c) {
    LwoLayer* layer = Layer("PNTS");
    if (!layer) return true;
    if (layerHasPoints) {
      LogLevel(1, "Lwo::Load: \"%s\": a second PNTS in one layer; skipped\n", path);
      return true;
    }
    if (c.n % 12) LogLevel(1, "Lwo::Load: \"%s\": PNTS of %zu bytes; the last %zu are skipped\n", path, c.n, c.n % 12);
    size_t count = c.n / 12;
    if (count > 0x7FFFFFFF || !Charge(count, 12)) return false;
    layer->points.resize(count * 3);
    for (float& f : layer->points) f = Lwo::ReadFloat(c);
    layer->pointCount = (int32_t)count;
    layerHasPoints = true;
    return true;
  }

  void ReadTags(ByteCursor c) {
    while (c.Has(1)) {
      if (lwo->tagCount >= kLwoMaxTags) {
        if (!loggedTags) LogLevel(1, "Lwo::Load: \"%s\": more than %d tags; the rest are refused\n", path, kLwoMaxTags);
        loggedTags = true;
        return;
      }
      if (lwo->tagCount == lwo->tagRoom) {
        // The list grows as the tags come (most objects name a few surfaces).
        const int32_t room = std::min(std::max(lwo->tagRoom * 2, 8), kLwoMaxTags);
        char(*grown)[512] = new char[room][512];
        if (lwo->tagCount) memcpy(grown, lwo->tags, sizeof grown[0] * (size_t)lwo->tagCount);
        delete[] lwo->tags;
        lwo->tags = grown;
        lwo->tagRoom = room;
      }
      c.S0(lwo->tags[lwo->tagCount++], 512);
    }
  }

  void ReadPolygonTags(ByteCursor c) {
    LwoLayer* layer = Layer("PTAG");
    if (!layer) return;
    if (Lwo::ReadId(c) != kSURF) return;
    if (!layerHasPolygons) {
      LogLevel(1, "Lwo::Load: \"%s\": PTAG before the layer's POLS; skipped\n", path);
      return;
    }
    layer->polygonSurfaceTags.assign(layer->polygons.size(), -1);
    uint32_t polygon;
    while (c.VX(&polygon)) {
      if (!c.Has(2)) break;
      uint16_t tag = c.U2();
      if (polygon < layer->polygonSurfaceTags.size()) layer->polygonSurfaceTags[polygon] = tag;
    }
  }

  // One entry of a vertex map: its point index and dimension values; false at the end of the
  // chunk. The usual two-byte index is read straight from the bytes.
  static bool MapEntry(ByteCursor& c, int dimension, uint32_t* point, float* values) {
    const size_t size = 2 + 4 * (size_t)dimension;
    if (c.n >= size && c.p[0] != 0xFF) {
      *point = (uint32_t)(c.p[0] << 8 | c.p[1]);
      for (int k = 0; k < dimension; ++k) {
        const uint8_t* q = c.p + 2 + 4 * k;
        uint32_t bits = (uint32_t)q[0] << 24 | (uint32_t)q[1] << 16 | (uint32_t)q[2] << 8 | q[3];
        memcpy(&values[k], &bits, 4);
      }
      c.Skip(size);
      return true;
    }
    if (!c.VX(point) || !c.Has(4 * (size_t)dimension)) return false;
    for (int k = 0; k < dimension; ++k) values[k] = Lwo::ReadFloat(c);
    return true;
  }

  bool ReadVertexMap(ByteCursor c) {
    LwoLayer* layer = Layer("VMAP");
    if (!layer) return true;
    uint32_t type = Lwo::ReadId(c);
    int dimension = c.U2();
    char name[1024];
    c.S0(name, sizeof name);
    if (!layerHasPoints) {
      LogLevel(1, "Lwo::Load: \"%s\": map \"%.100s\" before the layer's PNTS; skipped\n", path, name);
      return true;
    }
    size_t points = (size_t)layer->pointCount;
    uint32_t point;
    if (type == kWGHT && dimension == 1) {
      if (!Charge(points, 4)) return false;
      auto map = std::make_unique<LwoWeightMap>();
      snprintf(map->name, sizeof map->name, "%s", name);
      map->weights.assign(points, 0.0f);
      float w;
      while (MapEntry(c, 1, &point, &w))
        if (point < points) map->weights[point] = w;
      layer->weightMaps.push_back(std::move(map));
    } else if (type == kTXUV && dimension == 2) {
      if (!Charge(points, 8)) return false;
      auto map = std::make_unique<LwoUvMap>();
      snprintf(map->name, sizeof map->name, "%s", name);
      map->uvs.assign(points * 2, 0.0f);
      float uv[2];
      while (MapEntry(c, 2, &point, uv))
        if (point < points) {
          map->uvs[point * 2] = uv[0];
          map->uvs[point * 2 + 1] = uv[1];
        }
      layer->uvMaps.push_back(std::move(map));
    } else if (type == kMORF && dimension == 3) {
      if (layerHasPolygons) {
        LogLevel(1, "Lwo::Load: \"%s\": morph map \"%.100s\" after the layer's POLS; skipped\n", path, name);
        return true;
      }
      if (!Charge(points, 12)) return false;
      auto map = std::make_unique<LwoMorphMap>();
      snprintf(map->name, sizeof map->name, "%s", name);
      map->positions = layer->points;
      float d[3];
      while (MapEntry(c, 3, &point, d))
        if (point < points)
          for (int k = 0; k < 3; ++k) map->positions[point * 3 + k] += d[k];
      layer->morphMaps.push_back(std::move(map));
    }
    return true;
  }

  bool ReadDiscontinuousMap(ByteCursor c) {
    LwoLayer* layer = Layer("VMAD");
    if (!layer) return true;
    uint32_t type = Lwo::ReadId(c);
    int dimension = c.U2();
    char name[1024];
    c.S0(name, sizeof name);
    if (type != kTXUV || dimension != 2) return true;
    if (!layerHasPoints) {
      LogLevel(1, "Lwo::Load: \"%s\": map \"%.100s\" before the layer's PNTS; skipped\n", path, name);
      return true;
    }
    // An entry takes at least 12 bytes.
    if (!Charge(c.n / 12, 16)) return false;
    auto map = std::make_unique<LwoDiscUvMap>();
    snprintf(map->name, sizeof map->name, "%s", name);
    uint32_t point, polygon;
    while (c.VX(&point) && c.VX(&polygon) && c.Has(8)) {
      map->vertices.push_back((int32_t)point);
      map->polygons.push_back((int32_t)polygon);
      map->uvs.push_back(Lwo::ReadFloat(c));
      map->uvs.push_back(Lwo::ReadFloat(c));
    }
    map->count = (int32_t)map->vertices.size();
    layer->discUvMaps.push_back(std::move(map));
    return true;
  }

  void ReadClip(ByteCursor c) {
    LwoLayer* layer = Layer("CLIP");
    if (!layer) return;
    uint32_t index = c.U4();
    while (c.Has(6)) {
      uint32_t id = Lwo::ReadId(c);
      size_t size = c.U2();
      ByteCursor sub = c.Take(size);
      if (size % 2) c.Skip(1);
      if (id != kSTIL) continue;
      char name[1024];
      sub.S0(name, sizeof name);
      if (layer->clipCount >= kLwoMaxClips) {
        if (!loggedClips) LogLevel(1, "Lwo::Load: \"%s\": more than %d clips; the rest are refused\n", path, kLwoMaxClips);
        loggedClips = true;
        continue;
      }
      auto clip = std::make_unique<LwoClip>();
      clip->index = index;
      snprintf(clip->fileName, sizeof clip->fileName, "%s", StripFolder(name));
      layer->clips.push_back(std::move(clip));
      layer->clipCount++;
    }
  }

  // An image block: its header (IMAP) names the channel (CHAN; colour when it names none), IMAG
  // the clip and VMAP the UV map. The clip's image fills the slot of the block's channel while
  // that slot is empty; a colour block gives the surface its UV map as long as no earlier colour
  // block gave the colour image, so the image and its map come from one block. A block of
  // another header (procedural, gradient, shader) or channel fills nothing.
  void ReadBlock(LwoSurface* s, LwoLayer* layer, ByteCursor block) {
    LwoChannel channel = LwoChannel::kNone;
    uint32_t index = 0;
    bool hasImage = false;
    char uvMap[sizeof s->uvMapName];
    bool hasMap = false;
    while (block.Has(6)) {
      uint32_t id = Lwo::ReadId(block);
      size_t size = block.U2();
      ByteCursor b = block.Take(size);
      if (size % 2) block.Skip(1);
      if (id == kIMAP) {
        channel = LwoChannel::kColour;
        b.S0(nullptr, 0);  // the ordinal string
        while (b.Has(6)) {
          uint32_t hid = Lwo::ReadId(b);
          size_t hsize = b.U2();
          ByteCursor h = b.Take(hsize);
          if (hsize % 2) b.Skip(1);
          if (hid != kCHAN || !h.Has(4)) continue;
          char name[5];
          h.Id(name);
          channel = LwoChannelOf(name);
        }
      } else if (id == kIMAG) {
        hasImage = b.VX(&index);
      } else if (id == kVMAP) {
        b.S0(uvMap, sizeof uvMap);
        hasMap = true;
      }
    }
    char* slot = nullptr;
    switch (channel) {
      case LwoChannel::kColour: slot = s->colorTexture; break;
      case LwoChannel::kSpecular: slot = s->specularTexture; break;
      case LwoChannel::kReflection: slot = s->reflectionTexture; break;
      case LwoChannel::kBump: slot = s->bumpTexture; break;
      default: return;
    }
    if (slot[0]) return;
    if (channel == LwoChannel::kColour && hasMap) snprintf(s->uvMapName, sizeof s->uvMapName, "%s", uvMap);
    if (!hasImage) return;
    for (auto& clip : layer->clips)
      if (clip->index == index) {
        snprintf(slot, 1024, "%s", clip->fileName);
        return;
      }
  }

  bool ReadSurface(ByteCursor c) {
    LwoLayer* layer = Layer("SURF");
    if (!layer) return true;
    if (layer->surfaceCount >= kLwoMaxSurfaces) {
      if (!loggedSurfaces)
        LogLevel(1, "Lwo::Load: \"%s\": more than %d surfaces; the rest are refused\n", path, kLwoMaxSurfaces);
      loggedSurfaces = true;
      return true;
    }
    auto s = std::make_unique<LwoSurface>();
    c.S0(s->name, sizeof s->name);
    c.S0(s->sourceName, sizeof s->sourceName);
    while (c.Has(6)) {
      uint32_t id = Lwo::ReadId(c);
      size_t size = c.U2();
      ByteCursor sub = c.Take(size);
      if (size % 2) c.Skip(1);
      if (id == kCOLR) {
        if (sub.Has(12))
          for (float& f : s->color) f = Lwo::ReadFloat(sub);
      } else if (id == kSIDE) {
        if (sub.Has(2)) s->sides = sub.U2();
      } else if (id == kSMAN) {
        if (sub.Has(4)) s->smoothingAngle = Lwo::ReadFloat(sub);
      } else if (id == kCMNT) {
        sub.S0(s->comment, sizeof s->comment);
      } else if (id == kBLOK) {
        ReadBlock(s.get(), layer, sub);
      }
    }

    // The polygons that carry this surface's tag.
    int32_t polygons = layer->polygonCount;
    if (!layer->polygonSurfaceTags.empty())
      for (int32_t i = 0; i < polygons; ++i) {
        int32_t tag = layer->polygonSurfaceTags[i];
        if (tag >= 0 && tag < lwo->tagCount && strcmp(lwo->tags[tag], s->name) == 0) s->polygonList.push_back(i);
      }
    s->polygonCount = (int32_t)s->polygonList.size();
    if (!Charge(s->polygonList.size(), 4)) return false;

    // UVs: a map sets every polygon of the layer, a per-polygon map single corners.
    if (s->uvMapName[0]) {
      for (auto& map : layer->uvMaps) {
        if (strcmp(map->name, s->uvMapName) != 0) continue;
        for (LwoPolygon& p : layer->polygons)
          for (int k = 0; k < p.vertexCount; ++k) {
            size_t at = (size_t)p.vertices[k] * 2;
            if (at + 1 < map->uvs.size()) {
              p.uvs[k][0] = map->uvs[at];
              p.uvs[k][1] = map->uvs[at + 1];
            }
          }
        break;
      }
      for (auto& map : layer->discUvMaps) {
        if (strcmp(map->name, s->uvMapName) != 0) continue;
        for (int32_t e = 0; e < map->count; ++e) {
          int32_t q = map->polygons[e];
          if (q < 0 || q >= polygons) continue;
          LwoPolygon& p = layer->polygons[q];
          for (int k = 0; k < p.vertexCount; ++k)
            if (p.vertices[k] == map->vertices[e]) {
              p.uvs[k][0] = map->uvs[e * 2];
              p.uvs[k][1] = map->uvs[e * 2 + 1];
            }
        }
        break;
      }
    }

    // Triangles: a fan per polygon.
    size_t morphs = layer->morphMaps.size();
    uint64_t triangles = 0;
    for (int32_t i : s->polygonList) triangles += (uint64_t)(layer->polygons[i].vertexCount - 2);
    if (!Charge(triangles, sizeof(LwoTriangle) + morphs * 36)) return false;
    s->triangles.reserve(triangles);
    s->triangleMorphPool.assign(triangles * morphs * 9, 0.0f);
    float* pool = s->triangleMorphPool.data();
    const FlatCorner flat(s->smoothingAngle);
    for (int32_t i : s->polygonList) {
      const LwoPolygon& p = layer->polygons[i];
      for (int k = 2; k < p.vertexCount; ++k) {
        LwoTriangle t;
        const int corners[3] = {0, k - 1, k};
        for (int j = 0; j < 3; ++j) {
          int corner = corners[j];
          t.vertices[j] = p.vertices[corner];
          memcpy(t.normals[j], flat(Dot(p.normal, p.cornerNormals[corner])) ? p.normal : p.cornerNormals[corner],
                 sizeof t.normals[j]);
          t.uvs[j][0] = p.uvs[corner][0];
          t.uvs[j][1] = 1.0f - p.uvs[corner][1];
        }
        t.morphNormals = std::span<float>(pool, morphs * 9);
        pool += morphs * 9;
        float* out = t.morphNormals.data();
        const bool whole = p.morphCornerNormals.size() >= morphs * 12;
        for (size_t m = 0; m < morphs; ++m)
          for (int j = 0; j < 3; ++j, out += 3) {
            size_t at = (m * 4 + corners[j]) * 3;
            if (whole)
              memcpy(out, &p.morphCornerNormals[at], 3 * sizeof(float));
            else
              for (int a = 0; a < 3; ++a) out[a] = at + a < p.morphCornerNormals.size() ? p.morphCornerNormals[at + a] : 0.0f;
          }
        s->triangles.push_back(std::move(t));
      }
    }
    s->triangleCount = (int32_t)s->triangles.size();
    layer->surfaces.push_back(std::move(s));
    layer->surfaceCount++;
    return true;
  }
};

Lwo::Lwo() = default;

Lwo::~Lwo() {
  Release();
  delete[] tags;
}

uint32_t Lwo::ReadId(ByteCursor& c) { return c.Id4(); }
float Lwo::ReadFloat(ByteCursor& c) { return c.F4(); }

bool Lwo::read_pols(ByteCursor c, const char* path) {
  LwoLayer* layer = currentLayer;
  uint32_t type = ReadId(c);
  if (type != kFACE && type != kBONE) return true;

  // Counting pass: every polygon must have three or four corners.
  size_t count = 0;
  for (ByteCursor scan = c; scan.Has(2);) {
    int corners = scan.U2() & 0x3FF;
    if (corners < 3 || corners > 4) {
      SetLwError(6, "polygon consists of %d vertex exiting...", corners);
      LogDebug("WARNING! Lwo::read_pols polygon consists of %d vertices exiting...\n", corners);
      return false;
    }
    uint32_t index;
    int k = 0;
    while (k < corners && scan.VX(&index)) ++k;
    if (k < corners) break;  // cut off by the end of the chunk
    ++count;
  }

  // A second POLS in one layer replaces the first, with the tags a PTAG gave it.
  FreeVector(layer->polygons);
  FreeVector(layer->polygonMorphPool);
  FreeVector(layer->polygonSurfaceTags);
  layer->polygonCount = 0;
  size_t morphs = layer->morphMaps.size();
  uint64_t perPolygon = sizeof(LwoPolygon) + morphs * 64 + 8;
  if (!m_Reader->Charge(count, perPolygon)) return false;

  // Each record is written whole as it is read: value-initialising the array first costs a
  // string store per record that the parse overwrites anyway.
  layer->polygons.reserve(count);
  const size_t perMorphPolygon = morphs * 15;  // 4 corner normals and the face normal
  layer->polygonMorphPool.assign(count * perMorphPolygon, 0.0f);
  const float* points = layer->points.data();
  uint32_t pointCount = (uint32_t)layer->pointCount;
  for (size_t i = 0; i < count; ++i) {
    LwoPolygon p;
    p.vertexCount = c.U2() & 0x3FF;
    for (int k = 0; k < p.vertexCount; ++k) {
      uint32_t index = 0;
      c.VX(&index);
      if (index >= pointCount) {
        SetLwError(6, "\"%s\": polygon %zu names point %u of %u\n", path, i, index, pointCount);
        LogDebug("WARNING! Lwo::read_pols \"%s\": polygon %zu names point %u of %u\n", path, i, index, pointCount);
        FreeVector(layer->polygons);
        FreeVector(layer->polygonMorphPool);
        return false;
      }
      p.vertices[k] = (int32_t)index;
    }
    FaceNormal(points + p.vertices[0] * 3, points + p.vertices[1] * 3, points + p.vertices[2] * 3, p.normal);
    float* pool = layer->polygonMorphPool.data() + i * perMorphPolygon;
    p.morphCornerNormals = std::span<float>(pool, morphs * 12);
    p.morphNormals = std::span<float>(pool + morphs * 12, morphs * 3);
    for (size_t m = 0; m < morphs; ++m) {
      const float* mp = layer->morphMaps[m]->positions.data();
      FaceNormal(mp + p.vertices[0] * 3, mp + p.vertices[1] * 3, mp + p.vertices[2] * 3, &p.morphNormals[m * 3]);
    }
    layer->polygons.push_back(p);
  }
  layer->polygonCount = (int32_t)count;

  // Per point, the polygon corners at it (counting pass, then one range per point), each as
  // polygon << 2 | corner, in polygon order.
  static_assert(kLwoRecordBudget / sizeof(LwoPolygon) < (1u << 30), "a corner entry holds the polygon index");
  std::vector<uint32_t> start(pointCount + 1, 0);
  for (const LwoPolygon& p : layer->polygons)
    for (int k = 0; k < p.vertexCount; ++k) start[p.vertices[k] + 1]++;
  for (uint32_t i = 0; i < pointCount; ++i) start[i + 1] += start[i];
  std::vector<uint32_t> list(start[pointCount]);
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < count; ++i) {
      const LwoPolygon& p = layer->polygons[i];
      for (int k = 0; k < p.vertexCount; ++k) list[fill[p.vertices[k]]++] = (uint32_t)(i << 2 | k);
    }
  }

  // Corner smoothing, point by point: the face normals, then each morph map's. Each point has
  // kLwoSmoothingStepsPerCorner steps per corner for its sums of the face normals.
  const float kSmooth = 0.207f, kMorphSmooth = 0.07f;
  LwoPolygon* polygons = layer->polygons.data();
  float* morphPool = layer->polygonMorphPool.data();
  SmoothingBudget& budget = m_Reader->smoothing;
  std::vector<uint8_t> flat(pointCount, 0);
  auto smooth = [&](uint32_t point, const float* normals, float limit, uint64_t free, auto out) {
    const size_t flatBefore = budget.flatPoints;
    SmoothCorners(list.data() + start[point], start[point + 1] - start[point], normals, limit, free, budget, out);
    if (budget.flatPoints != flatBefore) flat[point] = 1;
  };
  auto perCorner = [&](uint32_t point) {
    return (uint64_t)kLwoSmoothingStepsPerCorner * (start[point + 1] - start[point]);
  };
  std::unique_ptr<float[]> faceNormals(new float[count * 3]);
  for (size_t i = 0; i < count; ++i) memcpy(&faceNormals[i * 3], polygons[i].normal, 3 * sizeof(float));
  for (uint32_t point = 0; point < pointCount; ++point)
    smooth(point, faceNormals.get(), kSmooth, perCorner(point), [&](uint32_t entry, const float* normal) {
      memcpy(polygons[entry >> 2].cornerNormals[entry & 3], normal, 3 * sizeof(float));
    });

  // A morph map turns the polygons whose morph face normal differs from the face normal; at a
  // point where it turns none its sums are those of the object's own shape over the morph
  // limit, worked out once for all maps when the first map needs them (with the per-corner
  // steps of the point once more), so maps without entries, or that move few points, cost
  // little. The sums at the points a map turns have the point's per-corner steps of that map,
  // as the object's own sums do, and take the spare steps only beyond them.
  if (morphs) {
    std::vector<float> shape(count * 12);
    std::vector<uint8_t> shapeDone(pointCount, 0);
    std::vector<uint32_t> turned(pointCount, 0);  // the number of the last map (from 1) that turns a polygon there
    std::unique_ptr<float[]> mapNormals(new float[count * 3]);
    for (size_t m = 0; m < morphs; ++m) {
      for (size_t i = 0; i < count; ++i) {
        const LwoPolygon& p = polygons[i];
        memcpy(&mapNormals[i * 3], &p.morphNormals[m * 3], 3 * sizeof(float));
        if (memcmp(&mapNormals[i * 3], p.normal, 3 * sizeof(float)) != 0)
          for (int k = 0; k < p.vertexCount; ++k) turned[p.vertices[k]] = (uint32_t)m + 1;
      }
      auto toMap = [&](uint32_t entry, const float* normal) {
        memcpy(morphPool + (entry >> 2) * perMorphPolygon + (m * 4 + (entry & 3)) * 3, normal, 3 * sizeof(float));
      };
      for (uint32_t point = 0; point < pointCount; ++point) {
        if (turned[point] == m + 1) {
          smooth(point, mapNormals.get(), kMorphSmooth, perCorner(point), toMap);
          continue;
        }
        if (!shapeDone[point]) {
          smooth(point, faceNormals.get(), kMorphSmooth, perCorner(point), [&](uint32_t entry, const float* normal) {
            memcpy(&shape[(size_t)entry * 3], normal, 3 * sizeof(float));
          });
          shapeDone[point] = 1;
        }
        for (uint32_t e = start[point]; e < start[point + 1]; ++e) toMap(list[e], &shape[(size_t)list[e] * 3]);
      }
    }
  }
  size_t flatPoints = 0;
  for (uint8_t f : flat) flatPoints += f;
  if (flatPoints)
    LogDebug("WARNING! Lwo::read_pols \"%s\": too many polygons of different directions meet at %zu of its points to "
             "smooth their corners; those keep the face normals\n",
             path, flatPoints);
  m_Reader->layerHasPolygons = true;
  return true;
}

namespace {

// The code of an object file of more than one layer.
void SetLayersError(const char* path) { SetLwError(10, "\"%s\" Object uses more than one layer!\n", path); }

thread_local LwoCopyScope* s_CopyScope = nullptr;

size_t HashOf(const std::vector<uint8_t>& bytes) {
  return std::hash<std::string_view>()(std::string_view((const char*)bytes.data(), bytes.size()));
}

// A view of the same place in the pool of a copy.
template <class T>
std::span<T> Rebase(std::span<T> view, const std::vector<T>& from, std::vector<T>& to) {
  if (view.empty()) return {};
  return std::span<T>(to.data() + (view.data() - from.data()), view.size());
}

std::unique_ptr<LwoLayer> CopyLayer(const LwoLayer& from) {
  auto to = std::make_unique<LwoLayer>();
  memcpy(to->name, from.name, sizeof to->name);
  to->number = from.number;
  to->flags = from.flags;
  to->parent = from.parent;
  to->parentObject = from.parentObject;
  to->parentType = from.parentType;
  memcpy(to->pivot, from.pivot, sizeof to->pivot);
  to->pointCount = from.pointCount;
  to->points = from.points;
  to->polygonCount = from.polygonCount;
  to->polygons = from.polygons;
  to->polygonMorphPool = from.polygonMorphPool;
  for (LwoPolygon& p : to->polygons) {
    p.morphCornerNormals = Rebase(p.morphCornerNormals, from.polygonMorphPool, to->polygonMorphPool);
    p.morphNormals = Rebase(p.morphNormals, from.polygonMorphPool, to->polygonMorphPool);
  }
  to->polygonSurfaceTags = from.polygonSurfaceTags;
  for (const auto& c : from.clips) to->clips.push_back(std::make_unique<LwoClip>(*c));
  to->clipCount = from.clipCount;
  for (const auto& s : from.surfaces) {
    auto copy = std::make_unique<LwoSurface>(*s);
    for (LwoTriangle& t : copy->triangles)
      t.morphNormals = Rebase(t.morphNormals, s->triangleMorphPool, copy->triangleMorphPool);
    to->surfaces.push_back(std::move(copy));
  }
  to->surfaceCount = from.surfaceCount;
  for (const auto& m : from.weightMaps) to->weightMaps.push_back(std::make_unique<LwoWeightMap>(*m));
  for (const auto& m : from.morphMaps) to->morphMaps.push_back(std::make_unique<LwoMorphMap>(*m));
  for (const auto& m : from.uvMaps) to->uvMaps.push_back(std::make_unique<LwoUvMap>(*m));
  for (const auto& m : from.discUvMaps) to->discUvMaps.push_back(std::make_unique<LwoDiscUvMap>(*m));
  return to;
}

}  // namespace

LwoCopyScope::LwoCopyScope() : m_Outer(s_CopyScope) {
  if (!m_Outer) s_CopyScope = this;
}

LwoCopyScope::~LwoCopyScope() {
  if (!m_Outer) s_CopyScope = nullptr;
}

LwoCopyScope* LwoCopyScope::Open() { return s_CopyScope; }

const Lwo* LwoCopyScope::Find(const std::vector<uint8_t>& bytes) const {
  auto [from, to] = m_Kept.equal_range(HashOf(bytes));
  for (auto it = from; it != to; ++it)
    if (it->second.bytes == bytes) return it->second.lwo.get();
  return nullptr;
}

void LwoCopyScope::Keep(std::vector<uint8_t> bytes, const Lwo& lwo) {
  auto copy = std::make_unique<Lwo>();
  copy->CopyFrom(lwo);
  const size_t hash = HashOf(bytes);
  m_Kept.emplace(hash, Kept{std::move(bytes), std::move(copy)});
}

void Lwo::CopyFrom(const Lwo& from) {
  if (&from == this) return;
  Release();
  delete[] tags;
  tags = from.tagRoom > 0 ? new char[from.tagRoom][512] : nullptr;
  tagRoom = from.tagRoom > 0 ? from.tagRoom : 0;
  tagCount = from.tagCount;
  if (tagCount > 0) memcpy(tags, from.tags, sizeof tags[0] * (size_t)tagCount);
  for (int i = 0; i < from.layerCount; ++i) {
    layers[i] = CopyLayer(*from.layers[i]).release();
    if (from.currentLayer == from.layers[i]) currentLayer = layers[i];
  }
  layerCount = from.layerCount;
}

Lwo::Result Lwo::Load(const char* path, FILE* log) {
  Release();
  layerCount = 0;
  currentLayer = nullptr;
  if (log) fprintf(log, "  Loading            \"%s\"\n", path);

  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes)) {
    SetLwError(6, "can't open \"%s\" file\n", path);
    return kNotOpened;
  }
  LwoCopyScope* scope = LwoCopyScope::Open();
  if (const Lwo* kept = scope ? scope->Find(bytes) : nullptr) {
    CopyFrom(*kept);
    if (layerCount > 1) SetLayersError(path);
  } else {
    ++g_LwoObjectReads;
    const Result result = Read(bytes, path);
    if (result != kLoaded) return result;
    if (scope) scope->Keep(std::move(bytes), *this);
  }

  if (log) {
    fprintf(log, "  Layers:            %d\n", layerCount);
    for (int i = 0; i < layerCount; ++i) {
      const LwoLayer* layer = layers[i];
      printf("    Layer            %d\n", i);
      fprintf(log, "      Vertexes:      %d\n", layer->pointCount);
      fprintf(log, "      Weights:       %d\n", (int)layer->weightMaps.size());
      fprintf(log, "      Polygons:      %d\n", layer->polygonCount);
      fprintf(log, "      Surfaces:      %d\n", layer->surfaceCount);
      for (int s = 0; s < layer->surfaceCount; ++s) {
        const LwoSurface* surface = layer->surfaces[s].get();
        printf("        Surface      %d\n", s);
        fprintf(log, "          Name:      \"%s\"\n", surface->name);
        fprintf(log, "          Polygons:  %d\n", surface->polygonCount);
        fprintf(log, "          Texture:   \"%s\"\n", surface->colorTexture);
      }
    }
    fprintf(log, "\n");
  }
  return kLoaded;
}

// The object from the bytes of its file.
Lwo::Result Lwo::Read(const std::vector<uint8_t>& bytes, const char* path) {
  ByteCursor file{bytes.data(), bytes.size()};
  if (!file.Has(4) || ReadId(file) != kFORM) {
    SetLwError(7, "bad main chunk in \"%s\" file\n", path);
    return kFailed;
  }
  uint32_t formSize = file.U4();
  if (!file.Has(4) || ReadId(file) != kLWO2) {
    SetLwError(8, "\"%s\" is not lwo2 file format\n", path);
    return kFailed;
  }
  size_t chunksSize = formSize >= 4 ? formSize - 4 : 0;
  if (chunksSize > file.n)
    LogLevel(1, "Lwo::Load: \"%s\": the form runs %zu bytes past the file; cut\n", path, chunksSize - file.n);
  ByteCursor form = file.Take(chunksSize);

  Reader reader{this, path};
  m_Reader = &reader;
  Result result = kLoaded;
  while (form.Has(8)) {
    uint32_t id = ReadId(form);
    size_t size = form.U4();
    if (size > form.n) {
      char name[5];
      for (int i = 0; i < 4; ++i) {
        char ch = (char)(id >> (24 - 8 * i));
        name[i] = ch >= 32 && ch < 127 ? ch : '?';
      }
      name[4] = 0;
      LogLevel(1, "Lwo::Load: \"%s\": chunk %s runs %zu bytes past its form; cut\n", path, name, size - form.n);
    }
    ByteCursor chunk = form.Take(size);
    if (size % 2) form.Skip(1);
    bool ok = true;
    if (id == kLAYR)
      reader.ReadLayer(chunk);
    else if (id == kPNTS)
      ok = reader.ReadPoints(chunk);
    else if (id == kTAGS)
      reader.ReadTags(chunk);
    else if (id == kPOLS)
      ok = !reader.Layer("POLS") || read_pols(chunk, path);
    else if (id == kPTAG)
      reader.ReadPolygonTags(chunk);
    else if (id == kVMAP)
      ok = reader.ReadVertexMap(chunk);
    else if (id == kVMAD)
      ok = reader.ReadDiscontinuousMap(chunk);
    else if (id == kCLIP)
      reader.ReadClip(chunk);
    else if (id == kSURF)
      ok = reader.ReadSurface(chunk);
    if (!ok) {
      result = kFailed;
      break;
    }
    if (layerCount > 1) {
      SetLayersError(path);
      break;
    }
  }
  m_Reader = nullptr;
  if (result == kFailed) Release();
  return result;
}

void Lwo::ReleaseGeometry() {
  for (int i = 0; i < layerCount; ++i) {
    LwoLayer* layer = layers[i];
    FreeVector(layer->points);
    layer->pointCount = 0;
    FreeVector(layer->weightMaps);
    FreeVector(layer->uvMaps);
    FreeVector(layer->discUvMaps);
    FreeVector(layer->polygonSurfaceTags);
    FreeVector(layer->clips);
    layer->clipCount = 0;
    for (auto& s : layer->surfaces) {
      FreeVector(s->polygonList);
      s->polygonCount = 0;
      FreeVector(s->triangles);
      FreeVector(s->triangleMorphPool);
      s->triangleCount = 0;
    }
  }
}

void Lwo::Release() {
  ReleaseGeometry();
  for (int i = 0; i < layerCount; ++i) {
    delete layers[i];
    layers[i] = nullptr;
  }
  layerCount = 0;
  currentLayer = nullptr;
  tagCount = 0;
}
