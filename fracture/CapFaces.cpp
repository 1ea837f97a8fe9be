#include "fracture/CapFaces.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "fracture/EdgeMap.h"
#include "fracture/Triangulate.h"
#include "fracture/V2.h"

namespace shc {

namespace {

using Loop = std::vector<std::int32_t>;

// The faces of a cell share their corner points, so a corner becomes one mesh vertex for every
// cap that uses it (matching corners by distance could join two corners of a small face and
// pinch the piece). A surface vertex that lies on every plane through a corner is that corner
// within the cut's tolerance: the surface passes through the corner there, the faces beside it
// end their chains at that vertex, and a cap that keeps the corner must meet them at it.
struct FaceCap {
  const VoronoiCell& cell;
  std::int32_t face;
  CellMesh& mesh;
  std::vector<std::int32_t>& pointVertex;
  const std::vector<std::int32_t>& boundaryVertices;
  const std::vector<std::vector<std::int32_t>>& pointFaces;
  float eps;

  std::int32_t Corner(std::int32_t i) {
    const std::int32_t point = cell.FaceCorner(face, i);
    std::int32_t& v = pointVertex[static_cast<std::size_t>(point)];
    if (v >= 0) return v;
    const V3& p = cell.Points()[static_cast<std::size_t>(point)];
    const float reach = 64.0f * eps;
    float best = reach * reach;
    for (std::int32_t candidate : boundaryVertices) {
      const V3& q = mesh.vertices[static_cast<std::size_t>(candidate)];
      const V3 d = q - p;
      const float distanceSq = V3::Dot(d, d);
      if (distanceSq > best) continue;
      bool onAll = true;
      for (std::int32_t f : pointFaces[static_cast<std::size_t>(point)]) {
        const float s = V3::Dot(cell.FaceNormal(f), q) - cell.FaceOffset(f);
        if (std::fabs(s) > 2.0f * eps) {
          onAll = false;
          break;
        }
      }
      if (onAll) {
        best = distanceSq;
        v = candidate;
      }
    }
    if (v < 0) {
      v = static_cast<std::int32_t>(mesh.vertices.size());
      mesh.vertices.push_back(p);
    }
    return v;
  }
};

// Joins the open chains along the face outline into closed loops; false when a chain could not
// be closed.
bool JoinChains(FaceCap& cap, const std::vector<Loop>& chains, std::vector<Loop>& loops) {
  const std::int32_t corners = cap.cell.FaceSize(cap.face);
  const float v = static_cast<float>(corners);
  std::vector<float> startParam(chains.size());
  std::vector<float> endParam(chains.size());
  for (std::size_t c = 0; c < chains.size(); ++c) {
    startParam[c] = BoundaryParameter(
        cap.cell, cap.face, cap.mesh.vertices[static_cast<std::size_t>(chains[c].front())]);
    endParam[c] = BoundaryParameter(cap.cell, cap.face,
                                    cap.mesh.vertices[static_cast<std::size_t>(chains[c].back())]);
  }
  auto forward = [v](float to, float from) { return std::fmod(to - from + 2.0f * v, v); };
  bool complete = true;
  std::vector<std::uint8_t> used(chains.size(), 0);
  std::vector<std::pair<float, std::int32_t>> between;
  for (std::size_t first = 0; first < chains.size(); ++first) {
    if (used[first] != 0) continue;
    used[first] = 1;
    Loop loop(chains[first]);
    std::size_t current = first;
    bool closed = false;
    for (std::size_t steps = 0; steps <= chains.size(); ++steps) {
      std::size_t pick = chains.size();
      float best = 0.0f;
      for (std::size_t k = 0; k < chains.size(); ++k) {
        if (used[k] != 0 && k != first) continue;
        const float distance = forward(startParam[k], endParam[current]);
        if (pick == chains.size() || distance < best) {
          pick = k;
          best = distance;
        }
      }
      between.clear();
      for (std::int32_t i = 0; i < corners; ++i) {
        const float x = forward(static_cast<float>(i), endParam[current]);
        if (x > 1e-5f && x < best - 1e-5f) between.emplace_back(x, i);
      }
      std::sort(between.begin(), between.end());
      for (const auto& corner : between) loop.push_back(cap.Corner(corner.second));
      if (pick == first) {
        closed = true;
        break;
      }
      used[pick] = 1;
      loop.insert(loop.end(), chains[pick].begin(), chains[pick].end());
      current = pick;
    }
    if (!closed) {
      complete = false;
      continue;
    }
    Loop clean;
    for (std::int32_t vertex : loop) {
      if (clean.empty() || clean.back() != vertex) clean.push_back(vertex);
    }
    while (clean.size() > 1 && clean.back() == clean.front()) clean.pop_back();
    if (clean.size() >= 3) {
      loops.push_back(std::move(clean));
    } else {
      complete = false;
    }
  }
  return complete;
}

}  // namespace

float BoundaryParameter(const VoronoiCell& cell, std::int32_t face, const V3& point) {
  const std::int32_t n = cell.FaceSize(face);
  if (n < 1) return 0.0f;
  float best = 0.0f;
  float bestDistance = 1e30f;
  for (std::int32_t i = 0; i < n; ++i) {
    const V3& a = cell.FacePoint(face, i);
    const V3 e = cell.FacePoint(face, (i + 1) % n) - a;
    const float t =
        std::clamp(V3::Dot(point - a, e) / std::fmax(V3::Dot(e, e), 1e-30f), 0.0f, 1.0f);
    const float distance = V3::Length(point - (a + e * t));
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<float>(i) + t;
    }
  }
  return best;
}

std::int32_t CapCellMesh(CellMesh& mesh, const VoronoiCell& cell, const InsideGrid& inside,
                         float eps, std::int32_t interiorMaterial) {
  const std::size_t corners = mesh.triangles.size();
  EdgeMap counts;
  counts.Reset(corners);
  std::vector<std::uint64_t> distinct;
  distinct.reserve(corners);
  for (std::size_t t = 0; t < corners; t += 3) {
    for (std::size_t k = 0; k < 3; ++k) {
      bool inserted = false;
      std::int32_t& count = counts.Insert(
          EdgeMap::PairKey(mesh.triangles[t + k], mesh.triangles[t + (k + 1) % 3]), 0, inserted);
      if (inserted)
        distinct.push_back(
            EdgeMap::PairKey(mesh.triangles[t + k], mesh.triangles[t + (k + 1) % 3]));
      ++count;
    }
  }
  std::vector<std::uint64_t> boundary;
  for (std::uint64_t key : distinct) {
    const std::uint64_t reversed = (key << 32) | (key >> 32);
    if (counts.Find(reversed) == nullptr) boundary.push_back(key);
  }
  std::sort(boundary.begin(), boundary.end());
  auto from = [](std::uint64_t key) { return static_cast<std::int32_t>(key >> 32); };
  auto to = [](std::uint64_t key) { return static_cast<std::int32_t>(key & 0xffffffffu); };

  std::int32_t failed = 0;
  const std::int32_t faces = cell.FaceCount();
  std::vector<std::int32_t> edgeFace(boundary.size(), -1);
  for (std::size_t e = 0; e < boundary.size(); ++e) {
    const V3& pf = mesh.vertices[static_cast<std::size_t>(from(boundary[e]))];
    const V3& pt = mesh.vertices[static_cast<std::size_t>(to(boundary[e]))];
    float best = 20.0f * eps;
    for (std::int32_t f = 0; f < faces; ++f) {
      if (cell.FaceSeed(f) < 0) continue;
      const V3& n = cell.FaceNormal(f);
      const float d = cell.FaceOffset(f);
      const float distance =
          std::fmax(std::fabs(V3::Dot(n, pf) - d), std::fabs(V3::Dot(n, pt) - d));
      if (distance <= best) {
        best = distance;
        edgeFace[e] = f;
      }
    }
  }
  if (std::count(edgeFace.begin(), edgeFace.end(), -1) > 0) ++failed;

  std::vector<std::int32_t> pointVertex(cell.Points().size(), -1);
  std::vector<std::int32_t> boundaryVertices;
  for (std::size_t e = 0; e < boundary.size(); ++e) {
    if (edgeFace[e] < 0) continue;
    boundaryVertices.push_back(from(boundary[e]));
    boundaryVertices.push_back(to(boundary[e]));
  }
  std::sort(boundaryVertices.begin(), boundaryVertices.end());
  boundaryVertices.erase(std::unique(boundaryVertices.begin(), boundaryVertices.end()),
                         boundaryVertices.end());
  std::vector<std::vector<std::int32_t>> pointFaces(cell.Points().size());
  for (std::int32_t f = 0; f < faces; ++f) {
    for (std::int32_t k = 0; k < cell.FaceSize(f); ++k) {
      pointFaces[static_cast<std::size_t>(cell.FaceCorner(f, k))].push_back(f);
    }
  }
  const std::size_t stepBudget = boundary.size() + 2;
  std::map<std::int32_t, std::vector<std::int32_t>> predecessors;
  std::map<std::int32_t, std::int32_t> outDegree;
  std::vector<Loop> chains;
  std::vector<Loop> loops;
  std::vector<V2> coords;
  std::vector<std::int32_t> triangles;
  for (std::int32_t f = 0; f < faces; ++f) {
    const std::int32_t faceSeed = cell.FaceSeed(f);
    if (faceSeed < 0) continue;
    const V3& normal = cell.FaceNormal(f);
    predecessors.clear();
    outDegree.clear();
    chains.clear();
    loops.clear();
    std::size_t assigned = 0;
    for (std::size_t e = 0; e < boundary.size(); ++e) {
      if (edgeFace[e] != f) continue;
      ++assigned;
      predecessors[to(boundary[e])].push_back(from(boundary[e]));
      ++outDegree[from(boundary[e])];
      outDegree.emplace(to(boundary[e]), 0);
    }
    bool complete = true;

    for (const auto& entry : outDegree) {
      if (entry.second != 0) continue;
      Loop chain{entry.first};
      std::int32_t current = entry.first;
      for (std::size_t steps = 0; steps < stepBudget; ++steps) {
        auto list = predecessors.find(current);
        if (list == predecessors.end() || list->second.empty()) break;
        current = list->second.back();
        list->second.pop_back();
        chain.push_back(current);
      }
      if (chain.size() >= 2) chains.push_back(std::move(chain));
    }
    for (auto& entry : predecessors) {
      while (!entry.second.empty()) {
        const std::int32_t start = entry.first;
        Loop loop;
        std::int32_t current = start;
        bool closed = false;
        for (std::size_t steps = 0; steps < stepBudget; ++steps) {
          loop.push_back(current);
          auto list = predecessors.find(current);
          if (list == predecessors.end() || list->second.empty()) break;
          current = list->second.back();
          list->second.pop_back();
          if (current == start) {
            closed = true;
            break;
          }
        }
        if (closed && loop.size() >= 3) {
          loops.push_back(std::move(loop));
        } else {
          complete = false;
        }
      }
    }

    V3 u;
    V3 v;
    PlaneBasis(normal, u, v);
    auto project = [&](const Loop& loop) {
      if (coords.size() < mesh.vertices.size()) coords.resize(mesh.vertices.size());
      for (std::int32_t vertex : loop) {
        const V3& p = mesh.vertices[static_cast<std::size_t>(vertex)];
        coords[static_cast<std::size_t>(vertex)] = V2{V3::Dot(u, p), V3::Dot(v, p)};
      }
    };

    FaceCap cap{cell, f, mesh, pointVertex, boundaryVertices, pointFaces, eps};
    const std::int32_t polygonSize = cell.FaceSize(f);
    if (chains.empty()) {
      // With closed loops on the face, their signed areas tell whether the outline itself
      // bounds solid (holes only) or not (islands); a point test near the middle of the face
      // could fall inside an island and cap the whole face over empty space.
      bool outlineSolid = false;
      bool decided = false;
      if (!loops.empty()) {
        double sum = 0.0;
        for (const Loop& loop : loops) {
          project(loop);
          sum += LoopArea2D(loop, coords);
        }
        Loop outline;
        for (std::int32_t i = 0; i < polygonSize; ++i) outline.push_back(i);
        std::vector<V2> outline2D;
        for (std::int32_t i = 0; i < polygonSize; ++i) {
          const V3& p = cell.FacePoint(f, i);
          outline2D.push_back(V2{V3::Dot(u, p), V3::Dot(v, p)});
        }
        const double faceArea = LoopArea2D(outline, outline2D);
        if (std::fabs(sum) > 1e-3 * std::fabs(faceArea)) {
          outlineSolid = sum < 0.0;
          decided = true;
        }
      }
      if (!decided) {
        V3 centre;
        for (std::int32_t i = 0; i < polygonSize; ++i) centre += cell.FacePoint(f, i);
        centre = centre * (1.0f / static_cast<float>(std::max(polygonSize, 1)));
        outlineSolid = InsideGrid::Contains(inside, centre - normal * (100.0f * eps));
      }
      if (outlineSolid) {
        Loop outline;
        for (std::int32_t i = 0; i < polygonSize; ++i) outline.push_back(cap.Corner(i));
        loops.push_back(std::move(outline));
      }
    } else if (!JoinChains(cap, chains, loops)) {
      complete = false;
    }

    if (!loops.empty()) {
      for (const Loop& loop : loops) project(loop);
      triangles.clear();
      if (!TriangulateLoops(loops, coords, triangles)) complete = false;
      for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        mesh.AddFace(triangles[t], triangles[t + 1], triangles[t + 2], interiorMaterial, faceSeed);
      }
    } else if (assigned > 0) {
      complete = false;
    }
    if (!complete) ++failed;
  }
  return failed;
}

}  // namespace shc
