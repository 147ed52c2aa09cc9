// The pocket lamp's trace (the damage-free shot trace) on the demo level with all its props,
// from 100 views in room 1, against a plain loop in the same run that tests the same segments
// against every room face (IntersectSegmentFace, both triangles of a quad) and every triangle
// of every prop's finest meshes (LineFacet), unculled. Counters: microseconds per trace of
// each and their ratio (goal: at most 0.25).
#include <benchmark/benchmark.h>
#include <strings.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "headless.h"

#include "anim/anim.h"
#include "anim/lws.h"
#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "physics/physics.h"
#include "player/combat.h"
#include "player/player.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "world/geometry.h"
#include "world/levelload.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

constexpr int kViews = 100;
constexpr float kLength = 300.0f;

uint64_t g_Clock = 1000000;
uint64_t BenchClock() { return g_Clock; }

bool LoadLevel() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  g_UseShader = -1;
  if (!benchheadless::StartFolders("vm-shots-bench") || !benchheadless::OpenDevice(320, 240)) return false;
  g_GameMode = 1;
  g_PhysicsClock = BenchClock;
  g_ViewerObjectRecord.view = &g_Viewer;
  g_Viewer.m_Object = &g_ViewerObjectRecord;
  const std::string level = WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk";
  if (LoadLevelByName(level.c_str(), 0) != 1) return false;
  ready = 1;
  return true;
}

// View k of 100: from the start of room 1, headings round the room, pitches -20..20.
void SetView(int k) {
  ActorRecord& v = g_Viewer;
  v.m_Position[0] = 0.0f;
  v.m_Position[1] = 3.46f;
  v.m_Position[2] = -8.0f;
  v.m_CutsceneMode = 0;
  v.m_ViewAngles[1] = 3.6f * (float)k;
  v.m_ViewAngles[0] = -20.0f + 0.4f * (float)k;
}

// The view's segment in the negated frame, as the trace makes it.
void Segment(Point3* s, Point3* e) {
  const ActorRecord& v = g_Viewer;
  const float eye = v.m_Position[1] + (v.m_ViewHeight + v.m_BobOffset - std::sin(v.m_LandPhase) * v.m_LandDepth) *
                                          v.m_LifeFactor;
  Point3 d{0.0f, 0.0f, 1.0f};
  RotateVectorX(d, -v.m_ViewAngles[0] - v.m_BreathOffset, &d);
  RotateVectorY(d, -v.m_ViewAngles[1], &d);
  *s = {-v.m_Position[0], -eye, -v.m_Position[2]};
  *e = {s->x + d.x * kLength, s->y + d.y * kLength, s->z + d.z * kLength};
}

bool FinestMesh(const VorskLib* mesh) {
  const char* name = mesh && mesh->object ? mesh->object->fileName : "";
  if (!name[0]) return false;
  const char* mark = std::strstr(name, "LOD");
  return !mark || !strncasecmp(mark, "LOD1", 4);
}

// Everything tested, nothing culled: the count of hits keeps the loop from being dropped.
int PlainLoop(const Point3& s, const Point3& e) {
  int hits = 0;
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) {
    const Point3* pts = g_Rooms[r].points;
    for (const FaceRecord* f = g_Rooms[r].faces; f && f->p[0] != -1; ++f) {
      Point3 hit;
      float t;
      if (IntersectSegmentFace(s, e, pts[f->p[0]], &hit, f, 0, &t, nullptr))
        ++hits;
      else if (f->p[3] >= 0 && IntersectSegmentFace(s, e, pts[f->p[0]], &hit, f, 1, &t, nullptr))
        ++hits;
    }
  }
  for (int i = 0; i < kMaxObjects; ++i) {
    const ObjectRecord* o = g_ObjManager.Record(i);
    if (!o || o->type < 0 || o->type >= kPropModelSlots || !o->view) continue;
    const PropModel& model = g_PropModels[o->type];
    const float* p = o->view->m_Position;
    const float os[3] = {p[0] + s.x, p[1] + s.y, p[2] + s.z};
    const float oe[3] = {os[0] + (e.x - s.x), os[1] + (e.y - s.y), os[2] + (e.z - s.z)};
    for (int m = 0; m < kVorskMaxMeshes && model.meshes[m]; ++m) {
      if (!FinestMesh(model.meshes[m])) continue;
      for (const MeshSurface* surface : model.meshes[m]->surfaces) {
        if (!surface) break;
        for (int t = 0; t < surface->triangleCount; ++t) {
          const uint32_t* idx = &surface->indices[3 * t];
          float hit[3], normal[3];
          hits += LineFacet(os[0], os[1], os[2], oe[0], oe[1], oe[2], surface->vertices[idx[0]].position,
                            surface->vertices[idx[1]].position, surface->vertices[idx[2]].position, hit, normal);
        }
      }
    }
  }
  return hits;
}

void BM_PocketLampTraceVsPlainLoop(benchmark::State& state) {
  if (!LoadLevel()) {
    state.SkipWithError("the demo level does not load headless");
    return;
  }
  double traceNs = 0.0, plainNs = 0.0;
  int64_t traces = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    for (int k = 0; k < kViews; ++k) {
      SetView(k);
      float hit[3], normal[3], a[3], b[3];
      int material = -1;
      const auto t0 = Clock::now();
      HandleBulletHit(&g_Viewer, hit, normal, a, b, &material, 0);
      const auto t1 = Clock::now();
      Point3 s, e;
      Segment(&s, &e);
      benchmark::DoNotOptimize(PlainLoop(s, e));
      const auto t2 = Clock::now();
      benchmark::DoNotOptimize(material);
      traceNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
      plainNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
      ++traces;
    }
  }
  if (traces == 0) return;
  state.counters["trace_us"] = traceNs / 1000.0 / (double)traces;
  state.counters["plain_us"] = plainNs / 1000.0 / (double)traces;
  state.counters["ratio"] = plainNs > 0.0 ? traceNs / plainNs : 0.0;
}
BENCHMARK(BM_PocketLampTraceVsPlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace
