// The path finder over the level's AI path fields: the neighbour matrix of the fields, the
// bounded breadth-first route search, the route handed to a moving object, and the lookup of
// the field under an actor.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "player/player.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "world/objmanager.h"
#include "world/records.h"

cPathfinder g_Pathfinder;

namespace {

constexpr float kSnapHeight = 1.16f;   // the player is put this far above the field found
constexpr float kReach = 100.0f;       // a field further below or above is not under the actor
constexpr int kMaxRouteCopy = 199;     // fields of a route copied into an object

// One child of a search node: the field, the node that expands it (-1 none, -2 the child
// reaches the target) and whether the growth is done with it.
struct SearchChild {
  int16_t field = -1;
  int16_t link = -1;
  uint8_t done = 0;
};
struct SearchNode {
  SearchChild child[cPathfinder::kMaxChildren];
  int16_t depth = 0;
};

// The point of the path object, null for an index naming none.
const Point3* PathPoint(int index) {
  if (!g_PathObject.points || index < 0 || index >= g_PathObject.pointCount) return nullptr;
  return &g_PathObject.points[index];
}

// The height (path object space) of triangle abc at (x, z) when (x, z) lies in it; false
// outside it and for a triangle without area in x and z.
bool TriangleHeight(const Point3& a, const Point3& b, const Point3& c, float x, float z, float* y) {
  const double d = (double)(b.z - c.z) * (a.x - c.x) + (double)(c.x - b.x) * (a.z - c.z);
  if (std::fabs(d) < 1e-9) return false;
  const double l1 = ((double)(b.z - c.z) * (x - c.x) + (double)(c.x - b.x) * (z - c.z)) / d;
  const double l2 = ((double)(c.z - a.z) * (x - c.x) + (double)(a.x - c.x) * (z - c.z)) / d;
  const double l3 = 1.0 - l1 - l2;
  const double eps = -1e-6;
  if (l1 < eps || l2 < eps || l3 < eps) return false;
  *y = (float)(l1 * a.y + l2 * b.y + l3 * c.y);
  return true;
}

}  // namespace

cPathfinder::~cPathfinder() { FreeAdjacency(); }

void cPathfinder::FreeAdjacency() {
  std::vector<uint8_t>().swap(m_Adjacency);
  std::vector<uint8_t>().swap(m_Work);
  std::vector<int32_t>().swap(m_NeighbourStart);
  std::vector<int32_t>().swap(m_Neighbours);
  m_Routes.clear();
  m_Size = 0;
  m_FieldCount = 0;
  m_PairwiseCount = false;
  m_BuildPairs = 0;
  m_LoggedBadField = false;
}

void cPathfinder::BuildAdjacency(FaceRecord* faces) {
  FreeAdjacency();
  if (!faces) return;
  int fields = 0;
  while (faces[fields].p[0] != -1) {
    if (++fields > kMaxFields) {
      LogLevel(1, "AI path field: more than %d fields; no routes are found\n", kMaxFields);
      return;
    }
  }
  const int n = fields + 1;
  m_Adjacency.assign((size_t)n * n, 0);
  m_Work.assign((size_t)n * n, 0);
  m_Size = n;
  m_FieldCount = fields;
  const size_t listLimit = (size_t)kListedPerField * (size_t)fields;
  m_NeighbourStart.assign((size_t)fields + 1, 0);
  bool listed = true;
  // Row j's neighbours come in ascending order; the lists are dropped once they grow too long.
  auto addNeighbour = [&](int j, int i) {
    m_Adjacency[(size_t)j * n + i] = 1;
    if (!listed) return;
    if (m_Neighbours.size() >= listLimit) {
      listed = false;
      std::vector<int32_t>().swap(m_Neighbours);
      std::vector<int32_t>().swap(m_NeighbourStart);
      return;
    }
    m_Neighbours.push_back(i);
  };

  // Point index -> the fields holding it, once per holding index: field i's first three
  // indices and its fourth unless that is -1 (a triangle). Negative indices hold no point.
  std::vector<std::pair<int32_t, int32_t>> holders;  // (point, field)
  holders.reserve((size_t)fields * 4);
  for (int i = 0; i < fields; ++i)
    for (int k = 0; k < 4; ++k) {
      const int32_t p = faces[i].p[k];
      if (p >= 0) holders.push_back({p, i});
    }
  std::sort(holders.begin(), holders.end());
  // Every index of a field looks at every holder of its point: the runs' squares summed.
  uint64_t indexPairs = 0;
  for (size_t at = 0; at < holders.size();) {
    size_t end = at;
    while (end < holders.size() && holders[end].first == holders[at].first) ++end;
    indexPairs += (uint64_t)(end - at) * (end - at);
    at = end;
  }
  const uint64_t allPairs = (uint64_t)fields * (uint64_t)fields;

  if (indexPairs > allPairs) {
    // Every ordered pair (i, j): the equal pairs of j's four indices and i's own points.
    m_PairwiseCount = true;
    m_BuildPairs = allPairs;
    for (int j = 0; j < fields; ++j) {
      if (listed) m_NeighbourStart[(size_t)j] = (int32_t)m_Neighbours.size();
      for (int i = 0; i < fields; ++i) {
        if (i == j) continue;
        int equal = 0;
        for (int k = 0; k < 4; ++k) {
          const int32_t p = faces[j].p[k];
          if (p < 0) continue;
          for (int m = 0; m < 4; ++m) equal += faces[i].p[m] == p;
        }
        if (equal > 1) addNeighbour(j, i);
      }
    }
  } else {
    m_BuildPairs = indexPairs;
    std::vector<int32_t> count((size_t)fields, 0);
    std::vector<int32_t> touched;
    for (int j = 0; j < fields; ++j) {
      touched.clear();
      for (int k = 0; k < 4; ++k) {
        const int32_t p = faces[j].p[k];
        if (p < 0) continue;
        auto it = std::lower_bound(holders.begin(), holders.end(), std::make_pair(p, (int32_t)-1));
        for (; it != holders.end() && it->first == p; ++it) {
          if (count[(size_t)it->second]++ == 0) touched.push_back(it->second);
        }
      }
      std::sort(touched.begin(), touched.end());
      if (listed) m_NeighbourStart[(size_t)j] = (int32_t)m_Neighbours.size();
      for (int32_t i : touched) {
        if (i != j && count[(size_t)i] > 1) addNeighbour(j, i);
        count[(size_t)i] = 0;
      }
    }
  }
  if (listed) m_NeighbourStart[(size_t)fields] = (int32_t)m_Neighbours.size();
}

bool cPathfinder::Adjacent(int a, int b) const {
  if (a < 0 || b < 0 || a >= m_FieldCount || b >= m_FieldCount) return false;
  return m_Adjacency[(size_t)a * m_Size + b] != 0;
}

bool cPathfinder::RouteShorter(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  return a.size() < b.size();
}

void cPathfinder::FindPath(int16_t start, int16_t target) {
  m_Routes.clear();
  if (start < 0 || target < 0 || start >= m_FieldCount || target >= m_FieldCount) {
    if (!m_LoggedBadField) {
      LogLevel(1, "Path finder: field %d or %d is not among the %d AI path fields\n", start, target, m_FieldCount);
      m_LoggedBadField = true;
    }
    return;
  }
  const size_t n = (size_t)m_Size;
  m_Work = m_Adjacency;
  uint8_t* work = m_Work.data();
  auto neighbours = [&](int a, int b) { return work[(size_t)a * n + b] != 0; };
  auto removeEdge = [&](int a, int b) { work[(size_t)a * n + b] = work[(size_t)b * n + a] = 0; };
  int depthLimit = (int16_t)m_Size;
  int wanted = kMaxRoutes;

  std::vector<SearchNode> nodes;
  // Fills a node's children for field f: f itself first when it neighbours the target, then
  // its other neighbours in ascending order (at most four children; every edge looked at is
  // consumed, recorded or not).
  auto fill = [&](SearchNode& node, int f, int depth) {
    int used = 0;
    if (neighbours(f, target)) {
      node.child[0] = {(int16_t)f, -2, 1};
      used = 1;
      depthLimit = std::min(depthLimit, depth);
      wanted = 0;
      removeEdge(f, target);
    }
    auto take = [&](int x) {
      removeEdge(f, x);
      if (used >= kMaxChildren) return;
      SearchChild& c = node.child[used++];
      c.field = (int16_t)x;
      if (neighbours(x, target)) {
        c.link = -2;
        c.done = 1;
        --wanted;
      }
    };
    // The matrix's row f in ascending order; consumed edges are cleared in the work copy.
    if (!m_NeighbourStart.empty()) {
      // Only the fields listed as f's neighbours can be set in it.
      for (int32_t k = m_NeighbourStart[(size_t)f]; k < m_NeighbourStart[(size_t)f + 1]; ++k) {
        const int x = m_Neighbours[(size_t)k];
        if (neighbours(f, x)) take(x);
      }
      return;
    }
    const uint8_t* row = work + (size_t)f * n;
    for (int x = 0; x < m_FieldCount;) {
      if (x + 8 <= m_FieldCount) {
        uint64_t eight;
        std::memcpy(&eight, row + x, sizeof eight);
        if (eight == 0) {
          x += 8;
          continue;
        }
      }
      if (row[x]) take(x);
      ++x;
    }
  };

  nodes.emplace_back();
  fill(nodes[0], start, 1);
  nodes[0].depth = 0;

  // Breadth-first growth: every child not yet done becomes a node of its own.
  for (bool expanded = true; expanded;) {
    expanded = false;
    for (long i = (long)nodes.size() - 1; i >= 0; --i) {
      for (int k = 0; k < kMaxChildren; ++k) {
        if (nodes[(size_t)i].child[k].done || nodes[(size_t)i].child[k].field < 0) continue;
        if (nodes.size() >= 32767) return;  // links are int16; never reached with edges consumed
        const int f = nodes[(size_t)i].child[k].field;
        const int depth = nodes[(size_t)i].depth + 1;
        nodes[(size_t)i].child[k].done = 1;
        nodes[(size_t)i].child[k].link = (int16_t)nodes.size();
        SearchNode node;
        node.depth = (int16_t)depth;
        if (depthLimit < depth || wanted <= 0) {
          for (SearchChild& c : node.child) c.done = 1;
        } else {
          fill(node, f, depth);
        }
        nodes.push_back(node);
        expanded = true;
      }
    }
  }

  // Routes: depth first from the root, always the lowest live child; a route ends at a child
  // that reaches the target, which is then cleared, and the walk starts again.
  auto allCleared = [&](const SearchNode& node) {
    for (const SearchChild& c : node.child)
      if (c.field >= 0) return false;
    return true;
  };
  while ((int)m_Routes.size() < kMaxRoutes) {
    std::vector<int16_t> route{start};
    size_t at = 0;
    bool finished = false;
    for (;;) {
      SearchNode& node = nodes[at];
      int k = 0;
      while (k < kMaxChildren && node.child[k].field < 0) {
        node.child[k].link = -1;
        ++k;
      }
      if (k == kMaxChildren) {
        finished = at == 0;
        break;  // a node without live children: start again from the root
      }
      SearchChild& c = node.child[k];
      if (c.link == -2) {
        route.push_back(c.field);
        if (route.back() != target) route.push_back(target);
        if (route.size() > 1 && route[0] == route[1]) route.erase(route.begin());
        m_Routes.push_back(route);
        c.field = c.link = -1;
        break;
      }
      if (c.link >= 0 && (size_t)c.link < nodes.size() && !allCleared(nodes[(size_t)c.link])) {
        route.push_back(c.field);
        at = (size_t)c.link;
        continue;
      }
      c.field = c.link = -1;  // a dead end
    }
    if (finished || allCleared(nodes[0])) break;
  }
}

int cPathfinder::ReadFaceLines(const char* path) {
  FILE* file = path ? std::fopen(path, "r") : nullptr;
  if (!file) return -1;
  int added = 0;
  char line[101];
  bool lineStart = true;
  while (std::fgets(line, sizeof line, file)) {
    const bool wasStart = lineStart;
    lineStart = std::strchr(line, '\n') != nullptr;
    if (!wasStart || std::strncmp(line, "f ", 2) != 0) continue;
    std::array<int32_t, 4> record{};
    if (std::sscanf(line + 2, "%d %d %d %d", &record[0], &record[1], &record[2], &record[3]) != 4) continue;
    m_FaceLines.push_back(record);
    ++added;
  }
  std::fclose(file);
  return added;
}

int FindAISquare(ActorRecord* actor, int snap) {
  if (!g_PathObject.faces || !g_PathObject.points) {
    LogLevel(5, "No AI Paths available\n");
    return -1;
  }
  if (!actor) return -1;
  static ProfileTimer* timer = CreateProfileTimer("  g_TimeHandleBOTSFindAISquare");
  timer->Start();
  const FaceRecord* faces = g_PathObject.faces;
  // Only an empty list has the end marker at the stored field; the stored field itself is
  // not trusted as an index (it may come from another level), so field 0 is looked at.
  if (faces[0].p[0] == -1) {
    timer->Stop();
    return -1;
  }
  // The path object lies in the negated frame of game positions.
  const float x = -actor->m_Position[0], y = -actor->m_Position[1], z = -actor->m_Position[2];
  float best = 1000.0f;
  int result = -1;
  for (int i = 0; faces[i].p[0] != -1; ++i) {
    const FaceRecord& f = faces[i];
    const Point3* p0 = PathPoint(f.p[0]);
    const Point3* p1 = PathPoint(f.p[1]);
    const Point3* p2 = PathPoint(f.p[2]);
    if (!p0 || !p1 || !p2) continue;
    float h = 0.0f;
    bool hit = TriangleHeight(*p0, *p1, *p2, x, z, &h);
    if (!hit && f.p[3] != -1) {
      const Point3* p3 = PathPoint(f.p[3]);
      hit = p3 && TriangleHeight(*p2, *p3, *p0, x, z, &h);
    }
    if (!hit) continue;
    const float distance = std::fabs(h - y);
    if (distance > kReach || !(distance < best)) continue;
    best = distance;
    result = i;
    actor->m_AIField = i;
    if (snap && actor == &g_Viewer) actor->SetPosition(actor->m_Position[0], -h + kSnapHeight, actor->m_Position[2], 0);
    if (distance < 0.0001f) break;
  }
  timer->Stop();
  return result;
}

int FindSetPath(ObjectRecord* mover, int target) {
  if (target < 0) return target;
  if (!mover) return 0;
  mover->path[0] = -1;
  const int found = mover->view ? FindAISquare(mover->view, 0) : -1;
  int start = mover->m_LastPathField;
  if (found != -1) {
    mover->m_LastPathField = (int16_t)found;
    start = found;
  }
  mover->m_PathMove[0] = mover->m_PathMove[1] = mover->m_PathMove[2] = 0;
  mover->m_PathField = (int16_t)start;
  mover->m_PathStep = 0;
  if (start < 0) return 0;
  if (start == target) return target;

  static ProfileTimer* timer = CreateProfileTimer("  g_TimeFindSetPath");
  timer->Start();
  g_Pathfinder.FindPath((int16_t)start, (int16_t)std::min(target, 32767));
  timer->Stop();
  if (g_Pathfinder.m_Routes.empty()) return 0;
  const std::vector<int16_t>& route = g_Pathfinder.m_Routes[0];
  int copied = 0;
  for (int16_t field : route) {
    if (field == -1 || copied >= kMaxRouteCopy) break;
    mover->path[copied++] = field;
    mover->path[copied] = -1;
  }
  return copied;
}
